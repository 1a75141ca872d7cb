#pragma once
// The bottom bar of a union's conversation (type 3): a menu bar of two
// items ("聊天室", "盟动态") that the user switches with the input bar, and
// the voice of such a chat, collected piece by piece while recording and
// sent as one message at the end. Owned by its ChatViewController; does
// nothing in any other conversation. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"

namespace parlix {

namespace ui {
class Button;
class ImageView;
class View;
}  // namespace ui
class ChatViewController;
class KRMsgItemInfo;

class ChatUnionMenuBar {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  static constexpr std::string_view kNameKey = "custom_menu_name";
  static constexpr std::string_view kActionKey = "custom_menu_action";
  static constexpr std::string_view kSubmenuKey = "custom_menu_submenu";
  static constexpr std::string_view kChatRoomItem = "聊天室";
  static constexpr std::string_view kTimelineItem = "盟动态";
  static constexpr std::string_view kChatRoomAction = "showJoinChatRoomNotice";
  static constexpr std::string_view kTimelineAction = "timeLineAction:";
  static constexpr std::string_view kBarPicture = "subscibe_btn_bg@2x.png";
  static constexpr std::string_view kShowMenuIcon = "subscibe_show_custom_icon";
  static constexpr std::string_view kSubmenuIcon = "subscibe_menu_icon";
  static constexpr int kSwitchTag = 50000;
  static constexpr int kSubmenuTagBase = 51000;
  static constexpr size_t kBufferCapacity = 60;
  // The recorder's marks: the first piece, the length limit, the end.
  static constexpr int kFirstPiece = 1, kLimitPiece = 119, kLastPiece = -1;

  explicit ChatUnionMenuBar(ChatViewController& chat) : chat_(chat) {}
  ~ChatUnionMenuBar();
  ChatUnionMenuBar(const ChatUnionMenuBar&) = delete;
  ChatUnionMenuBar& operator=(const ChatUnionMenuBar&) = delete;

  nlohmann::json customButtonsArray = nlohmann::json::array();
  std::shared_ptr<ui::View> customViewContainer;
  std::shared_ptr<ui::View> customButtonViewContainer;
  std::shared_ptr<ui::Button> customChangeButton;
  std::shared_ptr<ui::ImageView> customChangeButtonBGImageView;

  std::optional<std::vector<base::Data>> subscribeAudioBuffer;
  int subscribeAudioSequence = 0;
  MsgPtr subscribeAudioMsg;

  bool isUnion() const;
  void initCustomButtons();
  void createCustomMenus();
  void changeCustomMenuState(bool showMenu, bool animated);
  void showCustomButtonsAction() { changeCustomMenuState(true, true); }
  void hideCustomButtonsAction() { changeCustomMenuState(false, true); }
  void showCustomSecondMenu() {}

  // A recorded piece of a union conversation (span id, number, bytes).
  void receivePiece(const std::string& spanId, int sequenceNo, const std::optional<base::Data>& content);
  void sendSubscribeAudioMsg();
  // The finger left the button: the collected voice is dropped.
  void dropBufferedVoice();

 private:
  void performItemAction(const std::string& action);
  void watchKeyboardThenShowMenu();

  ChatViewController& chat_;
  uint64_t keyboardObservation_ = 0;
};

}  // namespace parlix
