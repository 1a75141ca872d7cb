#include "Utils/Shell/KRTabBarViewController.h"

#include <map>

#include "Engine/Model/KRConversationInfo.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRTabBarItemView.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace parlix {
namespace kr_tab_bar_view_controller {

std::function<void()>& bannerHider() {
  static std::function<void()> hider;
  return hider;
}

// Tab roots do not own their tab controller; keyed by the root's address,
// checked against the root itself so a reused address finds nothing.
struct TabLink {
  std::weak_ptr<const ui::ViewController> root;
  std::weak_ptr<KRTabBarViewController> tab;
};
std::map<const ui::ViewController*, TabLink>& tabLinks() {
  static std::map<const ui::ViewController*, TabLink> links;
  return links;
}

int32_t unreadOf(std::string_view peerId) {
  auto conversation = KRMsgManager::shareInstance().getConversationByUserId(std::string(peerId));
  return conversation ? conversation->unreadedNum : 0;
}

std::shared_ptr<ui::NavigationController> stackOf(const ui::ViewControllerPtr& root) {
  if (!root) return nullptr;
  if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root)) return nav;
  return root->navigationController();
}

}  // namespace kr_tab_bar_view_controller

KRTabBarViewController::~KRTabBarViewController() { stopListening(); }

void KRTabBarViewController::setBannerHider(std::function<void()> hider) { kr_tab_bar_view_controller::bannerHider() = std::move(hider); }

std::shared_ptr<KRTabBarViewController> KRTabBarViewController::tabController(const ui::ViewController& vc) {
  auto& links = kr_tab_bar_view_controller::tabLinks();
  auto it = links.find(&vc);
  if (it == links.end()) return nullptr;
  if (it->second.root.expired()) {
    links.erase(it);
    return nullptr;
  }
  return it->second.tab.lock();
}

std::shared_ptr<ui::NavigationController> KRTabBarViewController::navigationForTabRoot(const ui::ViewController& vc) {
  if (auto nav = vc.navigationController()) return nav;
  if (auto tab = tabController(vc)) return tab->navigationController();
  return nullptr;
}

void KRTabBarViewController::setTabController(const ui::ViewController& vc,
                                              const std::shared_ptr<KRTabBarViewController>& tab) {
  auto& links = kr_tab_bar_view_controller::tabLinks();
  for (auto it = links.begin(); it != links.end();) {
    it = it->second.root.expired() ? links.erase(it) : std::next(it);
  }
  if (!tab) {
    links.erase(&vc);
    return;
  }
  links[&vc] = kr_tab_bar_view_controller::TabLink{std::dynamic_pointer_cast<const ui::ViewController>(vc.weak_from_this().lock()), tab};
}

void KRTabBarViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  tabBarHeight_ = kTabBarHeight;
  tabTopGap_ = kTabTopGap;
  auto v = view();
  v->setBackgroundColor(ui::Color::clear());
  containerView_ = v;
  v->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);

  const ui::Rect b = v->bounds();
  tabBar_ = std::make_shared<KRTabBarView>(ui::Rect(0, b.height() - tabBarHeight_, b.width(), tabBarHeight_));
  tabBar_->initialIndex = initialIndex;
  tabBar_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleRightMargin | ui::Autoresizing::FlexibleTopMargin);
  tabBar_->delegate = sharedAs<KRTabBarViewController>();
  v->addSubview(tabBar_);

  loadViewControllers();

  auto self = sharedAs<KRTabBarViewController>();
  auto msg = KRMsgManager::shareInstancePtr();
  auto groups = KRGroupsManager::shareInstancePtr();
  msg->addMessageListener(self);
  groups->addListener(self);
  msgManager_ = msg;
  groupsManager_ = groups;
  std::weak_ptr<KRTabBarViewController> weak = self;
  timelineObservation_ = base::NotificationCenter::defaultCenter().addObserver(
      this, std::string(KRSettingConfig::kFriendTimelineUnreadNotification), nullptr,
      [weak](const base::Notification&) {
        if (auto s = weak.lock()) s->handleFriendTimelineUreadEvent();
      });
  listening_ = true;
}

void KRTabBarViewController::viewDidUnload() {
  stopListening();
  ui::ViewController::viewDidUnload();
}

void KRTabBarViewController::stopListening() {
  if (!listening_) return;
  listening_ = false;
  base::NotificationCenter::defaultCenter().removeObserver(timelineObservation_);
  // By address: this also runs from the destructor, when no shared pointer is left.
  if (auto msg = msgManager_.lock()) msg->removeMessageListener(static_cast<KRMessageListener*>(this));
  auto self = std::dynamic_pointer_cast<KRTabBarViewController>(weak_from_this().lock());
  if (auto groups = groupsManager_.lock(); groups && self) groups->removeListener(self);
}

void KRTabBarViewController::loadViewControllers() {
  std::vector<std::shared_ptr<KRTabBarItemView>> items;
  auto self = sharedAs<KRTabBarViewController>();
  for (size_t i = 0; i < viewControllers.size(); ++i) {
    auto item = KRTabBarItemView::loadFromInterface();
    if (!item) continue;
    if (i < 5 && item->itemIconImageView) {
      item->itemIconImageView->setImage(ui::Image::named(kItemImages[i][0]));
      item->itemIconImageView->setHighlightedImage(ui::Image::named(kItemImages[i][1]));
    }
    items.push_back(item);
    addChildViewController(viewControllers[i]);
    setTabController(*viewControllers[i], self);
  }
  tabBar_->setItems(std::move(items));
  refreshBottomBadgeForConversation(nullptr);
  handleFriendTimelineUreadEvent();
}

void KRTabBarViewController::tabBarDidSelectTabAtIndex(KRTabBarView& bar, unsigned index) {
  if (index >= viewControllers.size()) return;
  auto keep = sharedAs<KRTabBarViewController>();
  auto next = viewControllers[index];
  // Every tap leaves the shown tab's stack at its root.
  if (auto nav = kr_tab_bar_view_controller::stackOf(selected_)) nav->popToRootViewController(true);
  if (next == selected_) {
    if (auto nav = kr_tab_bar_view_controller::stackOf(selected_)) nav->popToRootViewController(true);
    if (!bar.simulateSelected()) {
      if (auto sub = std::dynamic_pointer_cast<KRTabBarControllerSubVcProtocol>(selected_)) {
        sub->tabBarControllerReSelectVc(*this, *selected_);
      }
    }
  } else {
    // The leaving root hears it disappear with the new tab already chosen,
    // so it can tell a tab switch from a screen pushed over it.
    auto leaving = selected_;
    selected_ = next;
    selectedIndex_ = index;
    // On screen, the roots hear the switch as their own disappearing and appearing.
    const bool shown = isVisible();
    if (shown && leaving) leaving->beginAppearanceTransition(false, false);
    if (shown) next->beginAppearanceTransition(true, false);
    if (leaving) {
      if (auto old = leaving->viewIfLoaded()) old->removeFromSuperview();
    }
    auto v = view();
    auto content = next->view();
    containerView_ = content;
    content->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight | ui::Autoresizing::FlexibleBottomMargin);
    const ui::Rect b = v->bounds();
    content->setFrame(ui::Rect(b.x(), b.y(), b.width(), b.height() - (tabBar_->frame().height() - tabTopGap_)));
    v->addSubview(content);
    v->sendSubviewToBack(content);
    if (shown && leaving) leaving->endAppearanceTransition();
    if (shown) next->endAppearanceTransition();
  }
  if (auto d = delegate.lock()) d->tabBarControllerDidSelectViewController(*this, *selected_);
}

int32_t KRTabBarViewController::countForTab(unsigned index) const {
  switch (index) {
    case 0:
      return KRMsgManager::shareInstance().getUnreadedMsgCount();
    case 1:
      return kr_tab_bar_view_controller::unreadOf(kGreetingsPeer) + kr_tab_bar_view_controller::unreadOf(kMealInvitationPeer);
    case 2:
      return kr_tab_bar_view_controller::unreadOf(kMyMessagesPeer);
    case 3:
      return kr_tab_bar_view_controller::unreadOf(kNewFriendsPeer);
    default:
      return 0;
  }
}

void KRTabBarViewController::refreshBottomBadgeForConversation(const ConversationPtr& conversation) {
  if (!conversation) {
    for (unsigned index : {0u, 3u, 2u, 1u}) refreshBadge(index);
    return;
  }
  const std::string& peer = conversation->peerId;
  if (peer == kNewFriendsPeer) {
    refreshBadge(3);
  } else if (peer == kMyMessagesPeer) {
    refreshBadge(2);
  } else if (peer == kGreetingsPeer || peer == kMealInvitationPeer) {
    refreshBadge(1);
  } else {
    refreshBadge(0);
  }
}

void KRTabBarViewController::refreshBadge(unsigned index) {
  if (!tabBar_ || index >= tabBar_->items().size()) return;
  auto badge = tabBar_->items()[index]->badgeView;
  if (!badge) return;
  if (index > 3) {
    badge->setHidden(true);
    return;
  }
  const int32_t count = countForTab(index);
  if (index == 2) {
    if (count < 1) {
      handleFriendTimelineUreadEvent();
    } else if (auto dot = redDot()) {
      dot->setHidden(true);
    }
  }
  if (count < 1) {
    badge->setHidden(true);
  } else {
    badge->setHidden(false);
    badge->setUnreadNum(count);
  }
}

std::shared_ptr<ui::View> KRTabBarViewController::redDot() const {
  if (!tabBar_ || tabBar_->items().size() <= 2) return nullptr;
  auto badge = tabBar_->items()[2]->badgeView;
  auto holder = badge ? badge->superview() : nullptr;
  return holder ? holder->viewWithTag(kRedDotTag) : nullptr;
}

void KRTabBarViewController::handleFriendTimelineUreadEvent() {
  if (kr_tab_bar_view_controller::unreadOf(kMyMessagesPeer) >= 1 || !tabBar_ || tabBar_->items().size() <= 2) return;
  auto badge = tabBar_->items()[2]->badgeView;
  auto holder = badge ? badge->superview() : nullptr;
  if (!holder) return;
  auto dot = holder->viewWithTag(kRedDotTag);
  if (!dot) {
    auto image = std::make_shared<ui::ImageView>(
        ui::Rect(badge->frame().x(), badge->frame().y(), kRedDotSize, kRedDotSize));
    image->setImage(ui::Image::named(kRedDotImageName));
    image->setTag(kRedDotTag);
    holder->addSubview(image);
    dot = image;
  }
  const bool friends = KRSettingConfig::staticInstance().friendTimelineUnreadEvent();
  const bool groups = KRGroupsManager::shareInstance().groupFeedTimelineUnreadEvent();
  dot->setHidden(!(friends || groups));
}

void KRTabBarViewController::conversationUnreadedNumChange(const ConversationPtr& conversation) {
  refreshBottomBadgeForConversation(conversation);
}

void KRTabBarViewController::msgsDeleted(const std::vector<std::string>&, const ConversationPtr& conversation) {
  refreshBottomBadgeForConversation(conversation);
}

void KRTabBarViewController::conversationsClear() { refreshBottomBadgeForConversation(nullptr); }

void KRTabBarViewController::groupFeedTimelineUnreadEventChangeWithGid(const std::optional<std::string>&) {
  handleFriendTimelineUreadEvent();
}

void KRTabBarViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // The messages tab lives in a feature folder above this one: known by its class name.
  if (selected_ && selected_->className() == "MsgMainViewController") {
    if (auto& hide = kr_tab_bar_view_controller::bannerHider()) hide();
  }
}

}  // namespace parlix
