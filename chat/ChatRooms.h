#pragma once
// A chat's way into and out of chat rooms: a union's chat opens the union's
// room (joining it first when the user is not in it), and a room's menu
// leaves it after a confirmation and closes the chat without awaiting the
// service. Owned by its ChatViewController. Main thread.

#include <string_view>

namespace parlix {

class ChatViewController;

class ChatRooms {
 public:
  static constexpr std::string_view kExitTitleFormat = "是否退出聊天室[%@]";
  static constexpr std::string_view kExitMessage = "退出后您将不再接受本聊天室的任何消息";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kConfirm = "确定";
  // The chat closes this long after the leave was sent.
  static constexpr double kCloseDelay = 0.3;

  explicit ChatRooms(ChatViewController& chat) : chat_(chat) {}
  ChatRooms(const ChatRooms&) = delete;
  ChatRooms& operator=(const ChatRooms&) = delete;

  // A union opens its room (joined first unless entered); another group
  // opens the group's chat.
  void showJoinChatRoomNotice();
  // Unions only: joins the room on the service, then opens it.
  void joinChatRoom();
  // Pushes a chat for the union's room ("G" + its group id).
  void openChatView(bool isChatRoom);
  // The menu's leave item: asks, then leaves and closes the chat.
  void beforeExitChatRoomAction();
  void exitChatRoom();

 private:
  bool isUnion() const;
  ChatViewController& chat_;
};

}  // namespace parlix
