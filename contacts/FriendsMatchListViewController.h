#pragma once
// What the phone-book and the Weibo friends lists share: accounts found for
// the user's people ("添加" follows them, or invites them into the group in
// group-invite mode), the people without an account (`Other`, invited by the
// screen), the accounts already followed last; the pending-request map and
// its spinner, the header with the search overlay, the letters index of
// group-invite mode, the profile page and its return. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/PersonalProfileVcDelegate.h"
#include "Utils/Contacts/AddContactsMixedCell.h"
#include "Utils/Contacts/ContactIndex.h"
#include "platform/ui/TableView.h"

namespace parlix {

class FriendsSearchOverlay;
class KRGroupInfo;
class KRUserInfo;
namespace ui {
class ProgressHUD;
}

// `Other` is PbUserInfo or WbUserInfo.
template <class Other>
class FriendsMatchListViewController : public KRSuperViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public AddContactsMixedCellDelegate,
                                       public PersonalProfileVcDelegate {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;
  using OtherPtr = std::shared_ptr<Other>;
  using Entry = std::variant<UserPtr, OtherPtr>;
  static constexpr std::string_view kLoadingText = "正在加载请稍等";
  // Told when a follow of a user who verifies waits for his approval.
  static constexpr std::string_view kFollowRequestSentText = "已发送";
  static constexpr double kRowHeight = 61;
  // The loading HUD sits this much lower and shorter than the screen's view.
  static constexpr double kHudTopOffset = 47;

  void viewDidLoad() override;

  // Composes the shown list, reloads the table and reruns a showing search.
  void reloadTableViewData();
  bool isPending(const Entry& entry) const;
  virtual void headClickAction() = 0;

  std::shared_ptr<ui::ProgressHUD> hud;
  // Accounts to add: not followed; in group-invite mode neither followed nor members.
  std::vector<UserPtr> fenroUsers;
  std::vector<UserPtr> followedContacts;
  std::vector<Entry> mixedContacts;
  std::vector<Entry> searchedFenroContacts;
  std::map<int32_t, Entry> tagAndInfoDic;
  std::shared_ptr<ui::TableView> tableView;
  // The header, the search overlay and its result table.
  std::shared_ptr<FriendsSearchOverlay> search;
  // Group-invite mode's index, rebuilt with its titles.
  ContactIndex::RowIndex characterIndexMap;
  // Group-invite mode, set before the screen loads.
  std::shared_ptr<KRGroupInfo> groupInfo;
  std::vector<UserPtr> groupMembers;

  void addContactsMixedCellCell(AddContactsMixedCell& cell) override;
  void personalProfileVcUserFollowingChanged(ui::ViewController& page, const UserPtr& user) override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView& table) override;
  int tableViewSectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int index) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

 protected:
  // The source type a follow from this list or its profile pages carries.
  virtual std::string_view sourceType() const = 0;
  virtual std::string headRowTitle() const = 0;
  // Fills `mixedContacts` from the lists.
  virtual void composeShownList() = 0;
  virtual void fillOtherRow(AddContactsMixedCell& cell, const OtherPtr& other) = 0;
  // "邀请" on a person without an account; false when nothing was started
  // and the row is left as it is.
  virtual bool inviteOther(const OtherPtr& other) = 0;
  // True: a refused group invitation is told only when it has an error text.
  virtual bool groupFailureNeedsText() const { return false; }

  // The group-invite order: letters first, then others, the nameless last.
  static void sortLettersFirst(std::vector<Entry>& entries);
  static std::string pinyinKey(const Entry& entry);
  // Places the accounts of a "/users/show_batch" reply.
  void placeMatchedUsers(const nlohmann::json& reply);
  void reloadBothTables();
  // Shows "正在加载请稍等" as `hud`, removed from the view when hidden.
  void showLoadingHud();
  std::vector<Entry>& entriesOf(const ui::TableView& table);
  // A request for `entry` under way: its row spins until `tag` is answered.
  void markPending(int32_t tag, const Entry& entry) { tagAndInfoDic[tag] = entry; }

 private:
  void addUser(const UserPtr& user);
  void searchEntries(const std::string& text);
};

}  // namespace parlix
