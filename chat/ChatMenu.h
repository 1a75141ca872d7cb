#pragma once
// The group chat's drop-down menu under the title bar's menu button: its
// items by the conversation's kind, the search item, and the group's notify
// type chosen in a sheet and applied to the chat at once (the service is
// not awaited). Owned by its ChatViewController, which hands it the menu's
// named actions. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parlix::ui {
class Responder;
}  // namespace parlix::ui

namespace parlix {

class ChatViewController;
class KRMsgNoticeActionSheet;
class KRNewPopMenu;

class ChatMenu {
 public:
  static constexpr std::string_view kGroupInfoItem = "群资料";
  static constexpr std::string_view kUnionInfoItem = "盟资料";
  static constexpr std::string_view kNoticeItem = "消息提醒";
  static constexpr std::string_view kSearchItem = "搜索聊天";
  static constexpr std::string_view kSettingsItem = "聊天设置";
  static constexpr std::string_view kExitRoomItem = "退出聊天室";
  static constexpr std::string_view kGroupHomeAction = "gotoGroupHomeAction:";
  static constexpr std::string_view kNoticeAction = "chatNoticeAction:";
  static constexpr std::string_view kSearchAction = "menuAction:";
  static constexpr std::string_view kSettingsAction = "setAction:";
  static constexpr std::string_view kExitRoomAction = "beforeExitChatRoomAction:";
  static constexpr std::string_view kSetDoneTip = "设置成功";

  explicit ChatMenu(ChatViewController& chat);
  ~ChatMenu();
  ChatMenu(const ChatMenu&) = delete;
  ChatMenu& operator=(const ChatMenu&) = delete;

  // The items for the chat as it is now ("menuName", "menuAction", "menuImage").
  nlohmann::json menuItems() const;
  // Builds the menu, or refills it, and shows its button unless embedded.
  void createPopMenu();
  // The menu button: shows the menu while the button is visible.
  void showOrHideChatMenu();
  void hideChatMenu();
  // The search item: closes the menu; pushes the search unless embedded.
  void menuAction();
  // The notify-type item: the sheet, except in chat rooms.
  void chatNoticeAction();
  // The sheet's answer: a mode index, or -1 when nothing changed.
  void changeMsgNotifyTypeActionBlock(int index, bool success, const std::optional<std::string>& error);

  // The menu's named actions, for its own buttons only.
  bool canPerformAction(std::string_view action, const ui::Responder* sender) const;
  bool performAction(std::string_view action, ui::Responder* sender);

  std::shared_ptr<KRNewPopMenu> menuView;
  std::shared_ptr<KRMsgNoticeActionSheet> msgNoticeActionSheet;

 private:
  bool isChatRoomKind() const;
  ChatViewController& chat_;
};

}  // namespace parlix
