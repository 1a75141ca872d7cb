#pragma once
// "我的通讯录好友": matches the phone book against the service and lists the
// accounts not yet followed ("添加"), the entries without an account
// ("邀请") and, last, the accounts already followed ("已添加"). Main thread;
// the address book answers its access request on another thread.

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRMessageComposeVc.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/PersonalProfileVcDelegate.h"
#include "contacts/AddContactsMixedCell.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRGroupInfo;
class KRUserInfo;
class PbUserInfo;
namespace ui {
class ProgressHUD;
}

class MyPbFriendsViewController : public KRSuperViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public AddContactsMixedCellDelegate,
                                  public KRMessageComposeDelegate,
                                  public PersonalProfileVcDelegate {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;
  using PbPtr = std::shared_ptr<PbUserInfo>;
  using Entry = std::variant<UserPtr, PbPtr>;

  static constexpr std::string_view kTitle = "我的通讯录好友";
  static constexpr std::string_view kMatchOffQuestion = "你尚未开启手机通讯录匹配功能，是否开启?";
  static constexpr std::string_view kNoAccessText =
      "请在iPhone的“设置-隐私-通讯录”选项中，选择允许Fenro访问你的通讯录";
  static constexpr std::string_view kLoadingText = "正在加载请稍等";
  static constexpr std::string_view kInviteTitle = "邀请好友";
  static constexpr std::string_view kNoSmsText = "对不起, 您当前设备没有短信功能, 不能通过短信邀请好友。";
  static constexpr std::string_view kSourceType = "contact";
  static constexpr double kRowHeight = 61;
  static constexpr std::string_view kGroupTitle = "邀请通讯录好友";
  static constexpr std::string_view kGroupTemplateName = "invite_phone_friends_to_group.*";

  // The group's landing page; the id is encoded, as ids come from the service.
  static std::string groupLandingLink(const std::string& gid);
  // The SMS inviting into a group: the last configured template with texts
  // wins over the built-in text.
  static std::string groupInvitationBody(const std::string& groupName, const std::string& link,
                                         const nlohmann::json& config);

  std::string className() const override { return "MyPbFriendsViewController"; }
  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;

  void doCheckPb();
  void doStartMatchPb();
  // Composes the shown list from the three lists and reloads the table.
  void reloadTableViewData();
  bool isPending(const Entry& entry) const;

  std::shared_ptr<ui::ProgressHUD> hud;
  std::vector<UserPtr> fenroUsers;
  std::vector<PbPtr> notFenroUserPbs;
  std::vector<UserPtr> followedContacts;
  std::vector<Entry> mixedContacts;
  std::map<int32_t, Entry> tagAndInfoDic;
  // The entry whose SMS composer is or was last open.
  PbPtr selUserInfo;
  std::shared_ptr<ui::TableView> tableView;
  // Group-invite mode, set before the screen loads.
  std::shared_ptr<KRGroupInfo> groupInfo;
  std::vector<UserPtr> groupMembers;

  void addContactsMixedCellCell(AddContactsMixedCell& cell) override;
  void personalProfileVcUserFollowingChanged(ui::ViewController& page, const UserPtr& user) override;
  void messageComposeViewControllerDidFinishWithResult(KRMessageComposeVc& controller,
                                                       social::MessageComposeResult result) override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void alertCanNotAccessPhoneBook();
  void matched(const std::vector<PbPtr>& entries, const std::optional<nlohmann::json>& items);
  // "添加": follows the user, or in group-invite mode invites them into the group.
  void addUser(const UserPtr& user);
  // Opens the SMS composer for `entry`; false when the device sends no text.
  bool composeInvitation(const PbPtr& entry);
  void recordInvitation(const PbPtr& entry);
};

}  // namespace parlix
