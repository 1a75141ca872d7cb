#pragma once
// Invites the user's friends into a group, one tap per friend: the
// followings who follow back, less the group's members, in pinyin order with
// a letters index and a search. A row's "添加" sends the invitation; the row
// opens the friend's profile. Replies that arrive while another screen is on
// top only clear the row's spinner. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Contacts/AddContactsMixedCell.h"
#include "Utils/Contacts/ContactIndex.h"
#include "platform/ui/TableView.h"

namespace parlix {

class FriendsSearchOverlay;
class KRGroupInfo;
class KRUserInfo;

class AddGroupMemViewController : public KRSuperViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public AddContactsMixedCellDelegate {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;
  static constexpr std::string_view kTitle = "邀请Fenro好友";
  static constexpr double kRowHeight = 61;

  static std::shared_ptr<AddGroupMemViewController> make();
  std::string className() const override { return "AddGroupMemViewController"; }

  // The friends offered, from the followings (whose `invited` marks are
  // cleared): with `bInvited` and a group only the mutual followers; never a
  // member (uids compared ignoring case); in pinyin order.
  static std::vector<UserPtr> eligibleFriends(const std::vector<UserPtr>& followings,
                                              const std::vector<UserPtr>& groupMembers, bool bInvited,
                                              bool hasGroup);
  // "Fenro联系人(%d)" with the number of friends listed.
  static std::string sectionTitle(size_t count) { return "Fenro联系人(" + std::to_string(count) + ")"; }
  // "邀请你加入群(%@)" with the group's name.
  static std::string invitationMessage(const std::string& groupName);

  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo) { groupInfo_ = std::move(groupInfo); }
  void setGroupMembers(std::vector<UserPtr> members) { groupMembers_ = std::move(members); }
  void setBInvited(bool invited) { bInvited_ = invited; }

  std::vector<UserPtr> allContacts;
  std::vector<UserPtr> filteredListContent;
  // Invitations waiting for their reply.
  std::map<int32_t, UserPtr> tagAndInfoDic;
  ContactIndex::RowIndex characterIndexMap;
  std::shared_ptr<ui::TableView> tableView;
  // The header with the search bar and the section label, and the search.
  std::shared_ptr<FriendsSearchOverlay> search;
  bool isPending(const UserPtr& user) const;

  void addContactsMixedCellCell(AddContactsMixedCell& cell) override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView& table) override;
  int tableViewSectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int index) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  AddGroupMemViewController() = default;
  void loadContacts();
  void searchContacts(const std::string& text);
  void inviteFinished(int32_t tag, const UserPtr& user, const std::optional<nlohmann::json>& reply);
  void reloadBothTables();
  std::vector<UserPtr>& usersOf(const ui::TableView& table);
  bool isOnTop() const;

  std::shared_ptr<KRGroupInfo> groupInfo_;
  std::vector<UserPtr> groupMembers_;
  bool bInvited_ = true;
};

}  // namespace parlix
