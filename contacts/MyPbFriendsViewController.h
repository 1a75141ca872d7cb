#pragma once
// "我的通讯录好友": matches the phone book against the service and lists the
// accounts not yet followed ("添加"), the entries without an account
// ("邀请", an SMS) and, last, the accounts already followed ("已添加"). Main
// thread; the address book answers its access request on another thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRMessageComposeVc.h"
#include "contacts/FriendsMatchListViewController.h"
#include "data/PbUserInfo.h"

namespace parlix {

class MyPbFriendsViewController : public FriendsMatchListViewController<PbUserInfo>, public KRMessageComposeDelegate {
 public:
  using PbPtr = OtherPtr;

  static constexpr std::string_view kTitle = "我的通讯录好友";
  static constexpr std::string_view kMatchOffQuestion = "你尚未开启手机通讯录匹配功能，是否开启?";
  static constexpr std::string_view kNoAccessText =
      "请在系统设置的“隐私-通讯录”选项中，选择允许Fenro访问你的通讯录";
  static constexpr std::string_view kInviteTitle = "邀请好友";
  static constexpr std::string_view kNoSmsText = "对不起, 您当前设备没有短信功能, 不能通过短信邀请好友。";
  static constexpr std::string_view kSourceType = "contact";
  static constexpr std::string_view kGroupTitle = "邀请通讯录好友";
  static constexpr std::string_view kGroupTemplateName = "invite_phone_friends_to_group.*";
  static constexpr std::string_view kHeadRowTitle = "短信邀请通讯录好友";

  // The SMS inviting into a group: the last configured template with texts
  // wins over the built-in text.
  static std::string groupInvitationBody(const std::string& groupName, const std::string& link,
                                         const nlohmann::json& config);

  std::string className() const override { return "MyPbFriendsViewController"; }
  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;

  void doCheckPb();
  void doStartMatchPb();
  // Presents the SMS invitation screen with every entry without an account.
  void headClickAction() override;

  std::vector<PbPtr> notFenroUserPbs;
  // The entry whose SMS composer is or was last open.
  PbPtr selUserInfo;

  void messageComposeViewControllerDidFinishWithResult(KRMessageComposeVc& controller,
                                                       social::MessageComposeResult result) override;

 protected:
  std::string_view sourceType() const override { return kSourceType; }
  std::string headRowTitle() const override { return std::string(kHeadRowTitle); }
  void composeShownList() override;
  void fillOtherRow(AddContactsMixedCell& cell, const PbPtr& entry) override;
  bool inviteOther(const PbPtr& entry) override;

 private:
  void alertCanNotAccessPhoneBook();
  void matched(const std::vector<PbPtr>& entries, const std::optional<nlohmann::json>& items);
  // Opens the SMS composer for `entry`; false when the device sends no text.
  bool composeInvitation(const PbPtr& entry);
  void recordInvitation(const PbPtr& entry);
};

}  // namespace parlix
