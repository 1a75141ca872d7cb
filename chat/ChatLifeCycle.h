#pragma once
// What one chat screen does as it comes on screen, leaves it, is closed with
// the back button and is torn down: it becomes (or stops being) the message
// manager's current conversation, tells the service the conversation was
// read, keeps the input as the conversation's draft, shows the chat
// background and lets go of the shared managers. Owned by its
// ChatViewController, whose life-cycle operations hand over here. Main thread.

#include <memory>
#include <string>
#include <string_view>

namespace parlix::ui {
class Control;
class ImageView;
}  // namespace parlix::ui

namespace parlix {

class ChatViewController;
class KRMsgManager;
class KRTabBarView;

class ChatLifeCycle {
 public:
  // Read notices: a group gets 100 then 1002, a one-to-one peer 1001.
  static constexpr int kNoticeGroupRead = 100;
  static constexpr int kNoticeGroupReadDone = 1002;
  static constexpr int kNoticePeerRead = 1001;
  // The background colour without a chat background: white 236/255.
  static constexpr int kPlainBackgroundWhite = 236;

  explicit ChatLifeCycle(ChatViewController& chat) : chat_(chat) {}
  ChatLifeCycle(const ChatLifeCycle&) = delete;
  ChatLifeCycle& operator=(const ChatLifeCycle&) = delete;

  // The first appearance has laid the views out.
  bool isScrollToLastLineAtInitial = false;
  // The picture behind the message table; made on the first appearance.
  std::shared_ptr<ui::ImageView> chatBgView;

  // After the keyboard observers are in place.
  void willAppear();
  void didAppear();
  void willDisappear();
  void didDisappear();
  void handleDisappareAction();
  void sendReadNotices();
  void saveDraft();
  void loadDraft();
  void backAction(ui::Control* sender);
  // From the screen's destructor: an opened conversation without messages
  // leaves the list (not a chat room's), a muted group stops receiving.
  void tearDown();

 private:
  void applyChatBackground();
  // The tab bar of the application's main tab screen around this chat.
  std::shared_ptr<KRTabBarView> mainTabBar() const;

  // A loaded draft waits for the chat to be on screen to open the keyboard.
  bool keyboardPending_ = false;
  // The message manager of the account the chat was shown for.
  std::weak_ptr<KRMsgManager> manager_;
  // The owning screen outlives this object.
  ChatViewController& chat_;
};

}  // namespace parlix
