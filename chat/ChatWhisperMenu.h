#pragma once
// Sending whispers from one chat screen: the whisper menu that slides up
// over the whole window (one overlay, out of the window whenever hidden),
// the three composers (picture, sound, GIF) opened for the chat's group or
// peer with what they return handed to the message manager, and the status
// bar hidden while a received whisper is viewed. Owned by its
// ChatViewController; the composers' blocks hold the screen weakly. Main
// thread.

#include <functional>
#include <memory>
#include <string_view>

namespace parlix {

namespace base {
struct Notification;
}
namespace ui {
class Button;
class View;
class ViewController;
}  // namespace ui
class ChatViewController;

class ChatWhisperMenu {
 public:
  static constexpr std::string_view kPictureItem = "图片密语";
  static constexpr std::string_view kSoundItem = "语音密语";
  static constexpr std::string_view kGifItem = "表情密语";
  static constexpr std::string_view kCloseItem = "取消";
  static constexpr std::string_view kNoTargetAlert = "无法获取群组或联系人信息,请刷新联系人";
  static constexpr double kSlide = 0.3;

  explicit ChatWhisperMenu(ChatViewController& chat) : chat_(chat) {}
  ~ChatWhisperMenu();
  ChatWhisperMenu(const ChatWhisperMenu&) = delete;
  ChatWhisperMenu& operator=(const ChatWhisperMenu&) = delete;

  // The full-window overlay, its sliding panel and the panel's items.
  std::shared_ptr<ui::View> whisperSecondMenuView;
  std::shared_ptr<ui::View> whisperSecondMenuContainerView;
  std::shared_ptr<ui::View> whisperSecondMenuItemContainerView;
  bool isHideStatusBar = false;

  void showWhisperSecondMenu();
  void hideWhisperSecondMenu(bool animated);
  void hideWhisperSecondMenuActon() { hideWhisperSecondMenu(true); }

  void sendCryptolaliaAction();
  void sendSoundWispher();
  void sendGifWispher();

  void viewWhisperNeedChangeStatusBarState(const base::Notification* notification);
  void changeStatusBarState(bool hide);

 private:
  void buildMenu();
  // Presents `composer` from the chat's navigation (the host's when embedded).
  void present(const std::shared_ptr<ui::ViewController>& composer, std::function<void()> completion = nullptr);

  ChatViewController& chat_;
};

}  // namespace parlix
