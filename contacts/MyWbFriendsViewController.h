#pragma once
// "我的微博好友": the Weibo friends of the user's bound account as the
// service reports them: accounts not yet followed ("添加"), friends without
// an account ("邀请" through Weibo), fetched from Weibo 50 at a time, one
// page after the other, and the accounts already followed last, once every
// page is in. Main thread.

#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include "contacts/FriendsMatchListViewController.h"
#include "platform/base/Error.h"
#include "data/WbUserInfo.h"

namespace parlix {

class MyWbFriendsViewController : public FriendsMatchListViewController<WbUserInfo> {
 public:
  using WbPtr = OtherPtr;

  static constexpr std::string_view kTitle = "我的微博好友";
  static constexpr std::string_view kMatchOffQuestion = "你尚未开启微博联系人匹配功能，是否开启?";
  static constexpr std::string_view kGroupHeadTitle = "邀请微博互粉";
  static constexpr std::string_view kHeadRowTitle = "邀请微博好友";
  static constexpr std::string_view kAlertTitle = "微博好友";
  static constexpr std::string_view kIdsFailedText = "获取微博好友失败";
  static constexpr std::string_view kNoFriendsText = "您还没有添加过微博好友";
  static constexpr std::string_view kSourceType = "weibo";
  static constexpr size_t kPageSize = 50;

  // The Weibo message inviting a friend into a group.
  static std::string groupInvitationText(const std::string& friendName, const std::string& myName,
                                         const std::string& groupName);

  std::string className() const override { return "MyWbFriendsViewController"; }
  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;
  void backAction(ui::Control* sender) override;

  void doStartMatchWeiBo();
  // Presents the Weibo invitation screen with every friend without an account.
  void headClickAction() override;

  std::vector<WbPtr> wbContacts;
  std::vector<std::string> wbUids;
  size_t wbUidIndex = 0;
  bool finishContactsFromWb = false;
  bool finishWbContacts = false;
  bool finishContactsFramWbError = false;

 protected:
  std::string_view sourceType() const override { return kSourceType; }
  std::string headRowTitle() const override { return std::string(kHeadRowTitle); }
  void composeShownList() override;
  void fillOtherRow(AddContactsMixedCell& cell, const WbPtr& friendInfo) override;
  bool inviteOther(const WbPtr& friendInfo) override;
  bool groupFailureNeedsText() const override { return true; }

 private:
  void matched(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error);
  void connectFinished();
  void getWeiboUserInfo();
  void pageArrived(size_t count, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error);
  // The paging is over: the followed accounts join the list.
  void appendFollowed();
  void hideHud();
  // An alert whose one button leaves the screen.
  void alertAndLeave(const std::string& title, const std::string& message);
};

}  // namespace parlix
