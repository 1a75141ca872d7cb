#pragma once
// The chooser of a group's push mode (push all, smart, shielded): an action
// sheet over a view with the current mode ticked. A new choice is sent to the
// service and applied to the local copies (the group record, the manager's
// group table, the joined groups and the group conversation), at once or
// once the service agreed (isWaitServer). Main thread; request blocks hold
// the chooser weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parlix {

namespace ui {
class ProgressHUD;
class View;
}  // namespace ui

class KRActionSheet;
class KRGroupInfo;

class KRMsgNoticeActionSheet : public std::enable_shared_from_this<KRMsgNoticeActionSheet> {
 public:
  static constexpr std::string_view kTitleFormat = "选择 \"%@\" 的消息提醒方式";
  static constexpr std::string_view kRemindAll = "提醒:推送全部提醒";
  static constexpr std::string_view kRemindSmart = "智能:仅推送1条提醒";
  static constexpr std::string_view kRemindShield = "屏蔽:仅接收消息无推送";
  static constexpr std::string_view kCurrentMark = " √";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kSetting = "正在设置";

  // (new mode or -1, success, error text).
  using StateBlock = std::function<void(int mode, bool success, const std::optional<std::string>& error)>;

  static std::shared_ptr<KRMsgNoticeActionSheet> initWithOwnerView(const std::shared_ptr<ui::View>& ownerView,
                                                                   bool isWaitServer, StateBlock stateBlock);

  // Shows the chooser; nothing without an owner view or a group.
  void showWithGroupInfo(const std::shared_ptr<KRGroupInfo>& group);
  // A tapped button of the sheet.
  void changeMsgNotifyTypeActionBlock(int index);

  std::shared_ptr<KRActionSheet> sheet() const { return sheet_; }
  int oldNotifyType() const { return oldNotifyType_; }

 private:
  void sendRemindRequest(int mode);
  void applyChange(int mode, bool success, const std::optional<std::string>& error);

  std::weak_ptr<ui::View> ownerView_;
  bool isWaitServer_ = false;
  StateBlock stateBlock_;
  std::shared_ptr<KRGroupInfo> groupinfo_;
  int oldNotifyType_ = -1;
  std::shared_ptr<ui::ProgressHUD> prepareHud_;
  std::shared_ptr<KRActionSheet> sheet_;
};

}  // namespace parlix
