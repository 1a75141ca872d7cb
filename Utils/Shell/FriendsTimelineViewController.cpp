#include "Utils/Shell/FriendsTimelineViewController.h"

#include "Engine/Model/KRConversationInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRTextFormat.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace friends_timeline_view_controller {
constexpr double kEntryTop = 80;
constexpr double kEntryWidth = 160;
constexpr double kEntryHeight = 36;
}  // namespace friends_timeline_view_controller

// Follows the unread count of "my messages" while the tab lives.
class FriendsTimelineViewController::Listener : public KRMessageListener {
 public:
  explicit Listener(FriendsTimelineViewController* owner) : owner_(owner) {}
  void conversationUnreadedNumChange(const ConversationPtr& c) override { refreshFor(c); }
  void msgsAdded(const std::vector<MsgPtr>&, const ConversationPtr& c) override { refreshFor(c); }
  void msgsDeleted(const std::vector<std::string>&, const ConversationPtr& c) override { refreshFor(c); }
  void conversationsClear() override { refreshFor(nullptr); }
  void forget() { owner_ = nullptr; }

 private:
  void refreshFor(const ConversationPtr& c) {
    if (owner_ && (!c || c->peerId == KRTabBarViewController::kMyMessagesPeer)) owner_->refreshMessageEntry();
  }
  FriendsTimelineViewController* owner_;
};

FriendsTimelineViewController::~FriendsTimelineViewController() {
  if (!listener_) return;
  listener_->forget();
  if (auto msg = KRMsgManager::shareInstancePtr()) msg->removeMessageListener(listener_.get());
}

void FriendsTimelineViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  namespace ftv = friends_timeline_view_controller;
  const double width = view()->bounds().width();
  messageButton = std::make_shared<ui::Button>(
      ui::Rect((width - ftv::kEntryWidth) / 2, ftv::kEntryTop, ftv::kEntryWidth, ftv::kEntryHeight));
  if (auto bg = ui::Image::named(std::string(kMessageButtonBackground))) {
    messageButton->setBackgroundImage(bg->stretchableImage(20, 20), ui::ControlState::Normal);
  }
  messageButton->setTitleColor(ui::Color::white(0.2), ui::ControlState::Normal);
  messageButton->setFont(ui::Font::systemFont(14));
  messageButton->setHidden(true);
  messageButton->addAction([this] { leftMessageAction(); }, ui::ControlEvent::TouchUpInside);
  view()->addSubview(messageButton);
  listener_ = std::make_shared<Listener>(this);
  KRMsgManager::shareInstance().addMessageListener(listener_);
  refreshMessageEntry();
}

void FriendsTimelineViewController::viewWillAppear(bool animated) {
  SuperMainViewController::viewWillAppear(animated);
  refreshMessageEntry();
}

void FriendsTimelineViewController::refreshMessageEntry() {
  if (!messageButton) return;
  auto c = KRMsgManager::shareInstance().getConversationByUserId(std::string(KRTabBarViewController::kMyMessagesPeer));
  const int32_t unread = c ? c->unreadedNum : 0;
  messageButton->setHidden(unread < 1);
  if (unread >= 1) messageButton->setTitle(KRTextFormat::withNumbers(kMessageTipFormat, {unread}), ui::ControlState::Normal);
}

void FriendsTimelineViewController::leftMessageAction() {
  KRScreenFactories::SysNotifyArgs args;
  args.uid = std::string(KRTabBarViewController::kMyMessagesPeer);
  auto screen = KRScreenFactories::make(KRScreenFactories::kSysNotify, args);
  auto nav = navigationController();
  if (!screen || !nav) return;
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

void FriendsTimelineViewController::tabBarControllerReSelectVc(KRTabBarViewController&, ui::ViewController&) {}

}  // namespace parlix
