#pragma once
// The new-message banner's manager. It listens to the message manager and
// raises a banner (name and unread count, never the content) for a message
// that arrives while the user is somewhere else; a tap opens that chat. A
// banner that cannot show now (a screen presented over the user, or the
// status bar hidden) waits for showDelayStatusBar.
//
// Utils sits below the chat screen, so the screens the banner looks at are
// told apart by class name; the chat screen is made through the screen
// factories.
//
// Main thread.

#include <any>
#include <memory>
#include <mutex>
#include <string>

#include "data/KRMessageListener.h"
#include "Utils/MyStatusBarOverlay.h"

namespace parlix {

namespace ui {
class NavigationController;
class ViewController;
}  // namespace ui

// A screen of a conversation (chat screen, group home page) tells which one
// it shows; the banner reads it without including the screen's folder.
class KRConversationScreen {
 public:
  virtual ~KRConversationScreen() = default;
  // The chat's peer id ("G" + group id for a group chat); empty when none.
  virtual std::string conversationPeerId() const { return {}; }
  // The group shown; empty when none.
  virtual std::string conversationGroupId() const { return {}; }

  // The same of any screen: a real one answers itself, a placeholder from
  // the arguments it was made with (a chat's, a group home page's).
  static std::string peerIdOf(const ui::ViewController& screen);
  static std::string groupIdOf(const ui::ViewController& screen);
};

class MyStatusBarManager : public KRMessageListener,
                           public MyStatusBarOverlayDelegate,
                           public std::enable_shared_from_this<MyStatusBarManager> {
 public:
  static constexpr std::string_view kChatScreen = "ChatViewController";
  static constexpr std::string_view kGroupHomeScreen = "GroupHomePageViewController";
  static constexpr std::string_view kCallScreen = "PhoneCallsViewController";
  static constexpr std::string_view kTabBarScreen = "KRTabBarViewController";
  static constexpr std::string_view kConversationListScreen = "MsgMainViewController";
  static constexpr std::string_view kGroupChatName = "群聊";
  // What the banner reads instead of the sender while message details are hidden.
  static constexpr std::string_view kHiddenDetailName = "新消息";
  static constexpr double kOverlayX = 190;
  static constexpr double kOverlayWidth = 130;
  static constexpr int32_t kNotifyShielded = 2;
  static constexpr int32_t kUnionConversationType = 3;

  MyStatusBarManager();
  static MyStatusBarManager& shareInstance();
  static std::shared_ptr<MyStatusBarManager> shareInstancePtr();
  // The manager the engine logs in and out (its sign-out discards the shared one).
  static void registerService();

  // Listens to the message manager.
  void login();
  // Hides the banner, stops listening and discards the shared manager; the
  // overlay window lives on.
  static void logout();

  void hideStatusBar();
  void hideStatusBarTemporary();
  void showStatusBarFormTemporaryHide();
  void showDelayStatusBar();
  void showStatusBarWithMsg(const MsgPtr& msg, const ConversationPtr& conversation);
  void openChatView(const ConversationPtr& conversation);
  std::shared_ptr<ui::NavigationController> navigationController() const;

  std::shared_ptr<MyStatusBarOverlay> overlayView() const { return overlay_; }
  const MsgPtr& needShowMsg() const { return needShowMsg_; }
  const ConversationPtr& needShowConversation() const { return needShowConversation_; }

  // KRMessageListener
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void conversationsClear() override;
  void conversationClearAllMsgs(const ConversationPtr& conversation) override;
  void conversationUnreadedNumChange(const ConversationPtr& conversation) override;

  // MyStatusBarOverlayDelegate
  void statusBarOverlayDidRecognizeGesture(ui::GestureRecognizer& recognizer, MyStatusBarOverlay& overlay,
                                           const std::any& object) override;
  void statusBarOverlayDidHide(MyStatusBarOverlay& overlay) override;

 private:
  void checkHideStatusBar(const ConversationPtr& conversation, bool isNeedCompare);
  std::string nameForConversation(const ConversationPtr& conversation) const;

  std::mutex mutex_;
  std::shared_ptr<MyStatusBarOverlay> overlay_;
  MsgPtr needShowMsg_;
  ConversationPtr needShowConversation_;
};

}  // namespace parlix
