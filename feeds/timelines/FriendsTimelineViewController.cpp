// The friends' timeline tab: sources and their lists, pages, the header's
// notices entry, the guide, publishing placeholders and the rows.

#include "feeds/timelines/FriendsTimelineViewController.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/AnnouncementFeedCell.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRTextFormat.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Views/FeedChooseButton.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "Utils/Views/ViewBuilders.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "media/KRPhotoPickers.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace friends_timeline {

using Json = nlohmann::json;
using Screen = FriendsTimelineViewController;
using FeedPtr = Screen::FeedPtr;
using FeedList = Screen::FeedList;

constexpr double kWidth = 320;
constexpr ui::Color kInk = ui::Color::rgb255(51, 51, 51);

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }
bool isGroupId(const std::optional<std::string>& id) { return id && !id->empty() && *id != "0"; }

KorvaleEngine* engine() { return KorvaleEngine::shareInstancePtr().get(); }

void removeFromSuperview(const ui::ViewPtr& v) {
  if (v && v->superview()) v->removeFromSuperview();
}

FeedPtr copyOf(KRFeedInfo& f) {
  auto n = std::make_shared<KRFeedInfo>();
  n->setFeedInfoByDic(base::json::parse(f.jsonString()).value_or(nullptr));
  n->feedId = f.feedId;
  n->userInfo = f.userInfo;
  n->setGroupInfo(f.groupInfo());
  return n;
}

}  // namespace friends_timeline

namespace ftl = friends_timeline;

FriendsTimelineViewController::~FriendsTimelineViewController() {
  for (const auto& t : {friendTableView, groupTableView}) {
    if (!t) continue;
    t->setDataSource({});
    t->setDelegate({});
  }
  if (comments->commentBar) comments->commentBar->setDelegate({});
}

// ---- Loading -----------------------------------------------------------------------------------------

void FriendsTimelineViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithImage(ui::Image::named(kCameraPicture), action(&FriendsTimelineViewController::rightCameraActionFrom));
  if (titleNavBarRightBtn) {
    if (auto hover = ui::Image::named(kCameraHoverPicture)) titleNavBarRightBtn->setImage(hover, ui::ControlState::Highlighted);
    titleNavBarRightBtn->setAccessibilityLabel("camera");
  }
  FeedChooseButton::registerInterfaces();
  feedChooseButton =
      std::dynamic_pointer_cast<FeedChooseButton>(utils::KRUIUtils::loadViewFromNibNamed(FeedChooseButton::kInterfaceName));
  if (!feedChooseButton) return;
  const double centreY = isSystem7OrLater() ? 44 : 24;
  const ui::Rect f = feedChooseButton->frame();
  feedChooseButton->setFrame(ui::Rect(160 - f.width() / 2, centreY - f.height() / 2, f.width(), f.height()));
  auto dot = [this](double x) {
    auto v = std::make_shared<ui::ImageView>(ui::Rect(x, 4, 8, 8));
    v->setImage(ui::Image::named(kBadgePicture));
    feedChooseButton->addSubview(v);
    return v;
  };
  friendBadgeImageView = dot(55);
  badgeImageView = dot(131);
  refreshBadges();
  std::weak_ptr<FriendsTimelineViewController> weak = me<FriendsTimelineViewController>();
  feedChooseButton->friendsFeedButtonClick(
      [weak](bool byTap) {
        auto s = weak.lock();
        if (!s) return;
        s->setPicturesOfSwitch(true);
        if (!s->friendFeedInfos) return s->feedsTypeSwitch(kFriendsSource, true, false);
        const bool refresh = byTap && KRSettingConfig::staticInstance().friendTimelineUnreadEvent();
        if (refresh && s->friendTableView) s->friendTableView->setContentOffset({0, 0}, true);
        s->feedsTypeSwitch(kFriendsSource, false, refresh);
      },
      [weak](bool byTap) {
        auto s = weak.lock();
        if (!s) return;
        s->setPicturesOfSwitch(false);
        if (!s->groupFeedInfos) return s->feedsTypeSwitch(kGroupsSource, true, false);
        auto groups = KRGroupsManager::shareInstancePtr();
        const bool refresh = byTap && groups && groups->groupFeedTimelineUnreadEvent();
        if (refresh && s->groupTableView) s->groupTableView->setContentOffset({0, 0}, true);
        s->feedsTypeSwitch(kGroupsSource, false, refresh);
      });
  setPicturesOfSwitch(true);
  if (titleNavBar) titleNavBar->addSubview(feedChooseButton);
}

void FriendsTimelineViewController::setPicturesOfSwitch(bool friends) {
  if (!feedChooseButton) return;
  auto showSwitchPicture = [](const std::shared_ptr<ui::Button>& b, std::string_view picture) {
    if (b) b->setImage(ui::Image::named(picture), ui::ControlState::Normal);
  };
  showSwitchPicture(feedChooseButton->friendsFeedButton(),
                    friends ? FeedChooseButton::kFriendsSelectedPicture : FeedChooseButton::kFriendsNormalPicture);
  showSwitchPicture(feedChooseButton->groupFeedButton(),
                    friends ? FeedChooseButton::kGroupNormalPicture : FeedChooseButton::kGroupSelectedPicture);
}

void FriendsTimelineViewController::rightCameraActionFrom(ui::Control*) { rightCameraAction(); }

void FriendsTimelineViewController::buildViews() {
  auto root = view();
  const ui::Rect b = root->bounds();
  auto table = [&] {
    auto t = std::make_shared<ui::TableView>(b, ui::TableViewStyle::Plain);
    t->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    t->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    t->setBackgroundColor(ui::Color::whiteColor());
    root->insertSubview(t, 0);
    return t;
  };
  friendTableView = table();
  friendTableView->setAccessibilityLabel("friends feeds");
  groupTableView = table();
  groupTableView->setAccessibilityLabel("groups feeds");
  groupTableView->setHidden(true);
  tableView = friendTableView;

  header->buildHeader(b.width());
  auto head = header->headView;
  views::setHeight(*head, kHeadHeight);
  // The notices entry below the avatar, shown while "my messages" has unread items.
  messageContainerView = std::make_shared<ui::View>(ui::Rect((b.width() - 180) / 2, kHeadHeight + 12, 180, 44));
  messageButton = ui::Button::withType(ui::ButtonType::Custom);
  messageButton->setFrame(messageContainerView->bounds());
  if (auto bg = ui::Image::named(kMessageButtonBackground))
    messageButton->setBackgroundImage(bg->stretchableImage(20, 20), ui::ControlState::Normal);
  messageButton->setAccessibilityLabel("new notices");
  std::weak_ptr<FriendsTimelineViewController> weak = me<FriendsTimelineViewController>();
  messageButton->addAction([weak] {
    if (auto s = weak.lock()) s->leftMessageAction();
  }, ui::ControlEvent::TouchUpInside);
  messageContainerView->addSubview(messageButton);
  messageHeadImageView = std::make_shared<ui::ImageView>(ui::Rect(6, 6, 32, 32));
  messageHeadImageView->setUserInteractionEnabled(false);
  messageButton->addSubview(messageHeadImageView);
  messageTipLabel = std::make_shared<ui::Label>(ui::Rect(44, 0, 130, 44));
  messageTipLabel->setFont(ui::Font::systemFont(14));
  messageTipLabel->setTextColor(ftl::kInk);
  messageTipLabel->setUserInteractionEnabled(false);
  messageButton->addSubview(messageTipLabel);
  messageContainerView->setHidden(true);
  head->addSubview(messageContainerView);

  noFeedTipImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 275, 147));
  noFeedTipImageView->setImage(ui::Image::named(kNoFeedPicture));
  noFeedTipImageView->setAccessibilityLabel("no feeds yet");
}

void FriendsTimelineViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  auto self = me<FriendsTimelineViewController>();
  std::weak_ptr<FriendsTimelineViewController> weak = self;
  buildViews();
  disappearForTabSwitch = true;
  supFriendHeadView = std::make_shared<ui::View>(header->headView->frame());
  supFriendHeadView->setBackgroundColor(ui::Color::clear());
  supGroupHeadView = std::make_shared<ui::View>(header->headView->frame());
  supGroupHeadView->setBackgroundColor(ui::Color::clear());

  if (auto groups = KRGroupsManager::shareInstancePtr()) groups->addListener(me<KRGroupsManagerListener>());
  if (auto msg = KRMsgManager::shareInstancePtr()) msg->addMessageListener(me<KRMessageListener>());
  refreshBottomBadgeWithConversation(nullptr, false);
  view()->setBackgroundColor(ui::Color::whiteColor());
  observeNotifications();
  comments->setUp();

  if (titleNavBarRightBtn) {
    auto press = std::make_shared<ui::LongPressGestureRecognizer>();
    press->minimumPressDuration = kLongPressDuration;
    press->addTarget(weak_from_this(), [weak](ui::GestureRecognizer& r) {
      auto s = weak.lock();
      if (s && r.state() == ui::GestureRecognizerState::Began) s->longPressRecognizer();
    });
    titleNavBarRightBtn->addGestureRecognizer(press);
  }
  header->delYPos = int(utils::KRUIUtils::getDelYPos());
  header->makeCircle(*view(), titleNavBar);

  if (!KRSettingConfig::staticInstance().friendTimelineUnreadEvent()) {
    if (base::UserDefaults::standard().integerForKey(kFeedTypeKey) == kGroupsSource) {
      if (feedChooseButton) feedChooseButton->setButtonSelectFriendsFeedButton(false);
    } else {
      feedsTypeSwitch(kFriendsSource, true, false);
    }
  }
  const double barHeight = titleNavBar ? titleNavBar->frame().height() : 0;
  for (int type : {kFriendsSource, kGroupsSource}) {
    auto t = tableOf(type);
    t->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    t->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    t->setScrollIndicatorInsets(ui::EdgeInsets{barHeight, 0, 0, 0});
    auto scroll = ui::InfiniteScrollView::attach(t, [weak, type] {
      if (auto s = weak.lock()) s->loadMoreFeeds(type);
    });
    (type == kFriendsSource ? friendInfiniteScroll : groupInfiniteScroll) = scroll;
    scroll->setShown((type == kFriendsSource ? nextCursor : groupNextCursor) != kNoMorePages);
  }
  // Once the table exists the source decides who hosts the header.
  if (feedType == 0) rehostHeader();
  KRCommonUtils::recordEvent(kFeedEvent, nlohmann::json::object());
}

void FriendsTimelineViewController::observeNotifications() {
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<FriendsTimelineViewController> weak = me<FriendsTimelineViewController>();
  auto feedOf = [](const base::Notification& n) -> FeedPtr {
    const auto* feed = std::any_cast<FeedPtr>(&n.object);
    return feed ? *feed : nullptr;
  };
  using Screen = FriendsTimelineViewController;
  auto observe = [&](std::string_view name, std::function<void(Screen&, const base::Notification&)> f) {
    observations_.emplace_back(center, center.addObserver(this, std::string(name), nullptr,
                                                           [weak, f](const base::Notification& n) {
                                                             if (auto s = weak.lock()) f(*s, n);
                                                           }));
  };
  observe(ui::kApplicationDidEnterBackgroundNotification, [](Screen& s, const base::Notification&) { s.appDidEnterBackground(); });
  observe(KRSettingConfig::kFriendTimelineUnreadNotification,
          [](Screen& s, const base::Notification&) { s.handleFriendTimelineUreadEvent(); });
  observe(KRFeedPulishManager::kFeedStartNotification, [feedOf](Screen& s, const base::Notification& n) {
    if (auto feed = feedOf(n)) s.handleStartPublicFeed(feed);
  });
  observe(KRFeedPulishManager::kFeedFinishNotification, [feedOf](Screen& s, const base::Notification& n) {
    if (auto feed = feedOf(n)) s.handleFinishPublicFeed(feed);
  });
  observe(KRFeedPulishManager::kFeedFailedNotification, [feedOf](Screen& s, const base::Notification& n) {
    const auto* error = n.userInfo.is_object() ? base::json::find(n.userInfo, KRFeedPulishManager::kFeedFailedErrorKey) : nullptr;
    if (auto feed = feedOf(n)) s.handleFailedPublicFeed(feed, error && error->is_string() ? error->get<std::string>() : "");
  });
  observe(KRFeedPulishManager::kFeedAnimationFinishNotification,
          [](Screen& s, const base::Notification&) { s.tmpAnimationFinishPublicFeed(); });
}

std::shared_ptr<ui::NavigationController> FriendsTimelineViewController::timelineNavigationController() const {
  if (auto nav = navigationController()) return nav;
  if (auto tabs = KRTabBarViewController::tabController(*this)) return tabs->navigationController();
  return nullptr;
}

// ---- Appearing -------------------------------------------------------------------------------------------

void FriendsTimelineViewController::viewWillAppear(bool animated) {
  SuperMainViewController::viewWillAppear(animated);
  bViewDisappear = false;
}

void FriendsTimelineViewController::viewDidAppear(bool animated) {
  SuperMainViewController::viewDidAppear(animated);
  bViewDisappear = false;
  if (disappearForTabSwitch) {
    auto groups = KRGroupsManager::shareInstancePtr();
    if (KRSettingConfig::staticInstance().friendTimelineUnreadEvent()) {
      if (friendTableView) friendTableView->setContentOffset({0, 0}, false);
      if (feedChooseButton) feedChooseButton->setButtonSelectFriendsFeedButton(true);
      if (friendFeedInfos) refreshFeeds();
      else feedsTypeSwitch(kFriendsSource, true, false);
    } else if (groups && groups->groupFeedTimelineUnreadEvent()) {
      if (groupTableView) groupTableView->setContentOffset({0, 0}, false);
      if (feedChooseButton) feedChooseButton->setButtonSelectFriendsFeedButton(false);
      if (groupFeedInfos) refreshGroupCollectionFeeds(false);
    }
  }
  auto e = ftl::engine();
  header->refreshUserInfoShow(e ? e->userInfo() : nullptr);
  if (KRUserGuideConfig::newPeopleGuideShowForVcType(kGuideKey)) refreshNewGuide();
  disappearForTabSwitch = false;
}

void FriendsTimelineViewController::viewWillDisappear(bool animated) {
  SuperMainViewController::viewWillDisappear(animated);
  bViewDisappear = true;
  if (comments->commentBar && (comments->commentBar->isEditing() || comments->commentBar->isExpressionOpen())) {
    comments->closeKeyboardOrExpressView();
    if (comments->bgMarkButtonView) comments->bgMarkButtonView->setHidden(true);
  }
}

void FriendsTimelineViewController::viewDidDisappear(bool animated) {
  SuperMainViewController::viewDidDisappear(animated);
  auto tabs = KRTabBarViewController::tabController(*this);
  if (!tabs) {
    auto* app = KRAppDelegateInterface::shared();
    tabs = app ? app->mainTabViewController() : nullptr;
  }
  if (tabs && tabs->selectedViewController().get() != this) disappearForTabSwitch = true;
}

void FriendsTimelineViewController::appDidEnterBackground() {
  base::UserDefaults::standard().setInteger(feedType, kFeedTypeKey);
}

void FriendsTimelineViewController::tabBarControllerReSelectVc(KRTabBarViewController&, ui::ViewController& vc) {
  if (&vc != this) return;
  auto groups = KRGroupsManager::shareInstancePtr();
  if (KRSettingConfig::staticInstance().friendTimelineUnreadEvent()) {
    if (friendTableView) friendTableView->setContentOffset({0, 0}, true);
    if (feedChooseButton) feedChooseButton->setButtonSelectFriendsFeedButton(true);
    refreshFeeds();
  } else if (groups && groups->groupFeedTimelineUnreadEvent()) {
    if (groupTableView) groupTableView->setContentOffset({0, 0}, true);
    if (feedChooseButton) feedChooseButton->setButtonSelectFriendsFeedButton(false);
    refreshGroupCollectionFeeds(false);
  } else if (tableView) {
    tableView->setContentOffset({0, 0}, true);
  }
}

// ---- Sources -----------------------------------------------------------------------------------------------

std::shared_ptr<ui::TableView> FriendsTimelineViewController::tableOf(int type) const {
  return type == kGroupsSource ? groupTableView : friendTableView;
}

std::optional<FriendsTimelineViewController::FeedList>* FriendsTimelineViewController::customFeedInfos(
    const ui::TableView* table) {
  if (table) {
    if (table == friendTableView.get()) return &friendFeedInfos;
    if (table == groupTableView.get()) return &groupFeedInfos;
    return nullptr;
  }
  if (feedType == kFriendsSource) return &friendFeedInfos;
  if (feedType == kGroupsSource) return &groupFeedInfos;
  return nullptr;
}

void FriendsTimelineViewController::setShowsInfiniteScrolling(int type, bool shown) {
  if (auto s = type == kGroupsSource ? groupInfiniteScroll : friendInfiniteScroll) s->setShown(shown);
}

void FriendsTimelineViewController::rehostHeader() {
  auto head = header->headView;
  if (!head) return;
  const int type = feedType == kGroupsSource ? kGroupsSource : kFriendsSource;
  auto holder = type == kGroupsSource ? supGroupHeadView : supFriendHeadView;
  auto table = tableOf(type);
  if (!holder || !table) return;
  ftl::removeFromSuperview(head);
  holder->setFrame(head->frame());
  holder->addSubview(head);
  table->setTableHeaderView(holder);
}

void FriendsTimelineViewController::feedsTypeSwitch(int type, bool needCacheFeeds, bool needRefreshFeeds) {
  if (type == kFriendsSource || type == kGroupsSource) {
    auto shown = tableOf(type);
    auto other = tableOf(type == kFriendsSource ? kGroupsSource : kFriendsSource);
    if (shown && other) {
      other->setDecelerationRate(0.0);
      shown->setDecelerationRate(1.0);
      other->setHidden(true);
      shown->setHidden(false);
      tableView = shown;
      feedType = type;
      rehostHeader();
      setShowsInfiniteScrolling(type, (type == kFriendsSource ? nextCursor : groupNextCursor) != kNoMorePages);
      scrollViewDidScroll(*shown);
    }
    feedType = type;
    if (type == kFriendsSource) {
      if (needCacheFeeds) {
        getFriendCacheFeeds();
        refreshFeeds();
        return;
      }
      if (needRefreshFeeds) refreshFeeds();
    } else {
      if (needCacheFeeds) {
        getGroupCacheFeeds();
        refreshGroupCollectionFeeds(false);
        return;
      }
      if (needRefreshFeeds) refreshGroupCollectionFeeds(false);
    }
  }
  refreshViewUI();
}

int32_t FriendsTimelineViewController::configuredCommentCount() {
  auto e = ftl::engine();
  if (!e) return 0;
  const auto* variables = base::json::find(e->globalDefaultConfig(), "variables");
  const auto* n = variables ? base::json::find(*variables, "timeline_cmt_count") : nullptr;
  return n && n->is_number_integer() ? int32_t(std::max<int64_t>(0, n->get<int64_t>())) : 0;
}

namespace friends_timeline {
bool sendPage(KorvaleEngine& e, int type, int64_t cursor, int32_t tag, base::Error* error) {
  const int32_t n = Screen::configuredCommentCount();
  return type == Screen::kGroupsSource
             ? e.groupFeedCollectionTimelineWithFeature(0, n, n, cursor, Screen::kPageCount, std::nullopt, tag, error)
             : e.friendsTimelineWithFeature(0, n, n, cursor, Screen::kPageCount, std::nullopt, tag, error);
}
}  // namespace friends_timeline

void FriendsTimelineViewController::getFriendCacheFeeds() { readStoredPage(kFriendsSource); }
void FriendsTimelineViewController::getGroupCacheFeeds() { readStoredPage(kGroupsSource); }

void FriendsTimelineViewController::readStoredPage(int type) {
  auto* e = ftl::engine();
  if (!e) return;
  std::weak_ptr<FriendsTimelineViewController> weak = me<FriendsTimelineViewController>();
  readStoredEngineReply(
      *e, [&](int32_t tag, base::Error* error) { return ftl::sendPage(*e, type, kFirstPageCursor, tag, error); },
      [weak, type](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s || !reply || !reply->is_object()) return;
        s->firstPageRespond(type, reply, true);
      });
}

void FriendsTimelineViewController::refreshFeeds() {
  KRSettingConfig::staticInstance().setFriendTimelineUnreadEvent(false);
  header->startCircle();
  requestFirstPage(kFriendsSource);
}

void FriendsTimelineViewController::refreshGroupCollectionFeeds(bool silent) {
  if (!silent) header->startCircle();
  if (auto groups = KRGroupsManager::shareInstancePtr()) groups->setGroupFeedTimelineUnreadEvent(false);
  requestFirstPage(kGroupsSource);
}

void FriendsTimelineViewController::requestFirstPage(int type) {
  auto* e = ftl::engine();
  if (!e) return;
  // Held until the reply: the circle stops whatever happens.
  auto self = me<FriendsTimelineViewController>();
  sendEngineRequest(
      *e,
      [self, type](const KREngineReply& reply) {
        if (auto t = self->tableOf(type)) t->setContentOffset({0, 0}, false);
        self->firstPageRespond(type, reply, false);
      },
      [&](int32_t tag, base::Error* error) { return ftl::sendPage(*e, type, kFirstPageCursor, tag, error); },
      "friends timeline page");
}

void FriendsTimelineViewController::doRefreshFeedsRespond(const std::optional<nlohmann::json>& reply, bool isCache) {
  firstPageRespond(kFriendsSource, reply, isCache);
}

void FriendsTimelineViewController::doRefreshGroupCollectionFeedsRespond(const std::optional<nlohmann::json>& reply,
                                                                         bool isCache) {
  firstPageRespond(kGroupsSource, reply, isCache);
}

void FriendsTimelineViewController::firstPageRespond(int type, const std::optional<nlohmann::json>& reply,
                                                     bool isCache) {
  header->stopCircle();
  if (!reply) {
    utils::KRUIUtils::showWarningTip(kLoadFailedText, view(), kWarningHUDDuration);
    return;
  }
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  const bool groups = type == kGroupsSource;
  auto& list = groups ? groupFeedInfos : friendFeedInfos;
  // A live reply or a placeholder came first: the stored copy is older.
  if (isCache && list) return;
  auto page = TimelineRows::pageOf(*reply);
  if (!page) return;
  // Pages still in flight continued the list being replaced.
  if (!isCache) ++(groups ? groupFirstPages : friendFirstPages);
  list = std::move(page->feeds);
  if (!groups) {
    // Feeds still waiting in the publishing queue come back with every first page.
    if (auto queue = KRFeedPulishManager::shareInstancePtr())
      for (const auto& waiting : queue->getPublishingFeedsBygId(std::nullopt)) mockInsertFeed(waiting);
  }
  (groups ? groupNextCursor : nextCursor) = page->cursor;
  setShowsInfiniteScrolling(type, page->cursor != kNoMorePages);
  if (auto t = tableOf(type)) t->reloadData();
  if (!isCache) refreshViewUI();
}

// ---- Paging ---------------------------------------------------------------------------------------------------

void FriendsTimelineViewController::loadMoreFeeds(int type) {
  const bool groups = type == kGroupsSource;
  auto footer = groups ? groupInfiniteScroll : friendInfiniteScroll;
  const int64_t cursor = groups ? groupNextCursor : nextCursor;
  if (cursor == kNoMorePages || cursor == 0) {
    if (footer) footer->stopLoading();
    setShowsInfiniteScrolling(type, false);
    return;
  }
  if (header->isLoading) {
    if (footer) footer->stopLoading();
    return;
  }
  auto* e = ftl::engine();
  if (!e) return;
  std::weak_ptr<FriendsTimelineViewController> weak = me<FriendsTimelineViewController>();
  const uint64_t firstPage = groups ? groupFirstPages : friendFirstPages;
  sendEngineRequest(
      *e,
      [weak, type, firstPage](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s) return;
        const bool groups = type == kGroupsSource;
        if (auto footer = groups ? s->groupInfiniteScroll : s->friendInfiniteScroll) footer->stopLoading();
        if (firstPage != (groups ? s->groupFirstPages : s->friendFirstPages)) return;
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s->view(), nullptr);
          return;
        }
        auto page = TimelineRows::pageOf(*reply);
        if (!page) return;
        auto& list = groups ? s->groupFeedInfos : s->friendFeedInfos;
        if (!list) list.emplace();
        for (auto& f : page->feeds) list->push_back(std::move(f));
        (groups ? s->groupNextCursor : s->nextCursor) = page->cursor;
        s->setShowsInfiniteScrolling(type, page->cursor != kNoMorePages);
        s->refreshViewUI();
        if (auto t = s->tableOf(type)) t->reloadData();
      },
      [&](int32_t tag, base::Error* error) { return ftl::sendPage(*e, type, cursor, tag, error); },
      "friends timeline next page");
}

void FriendsTimelineViewController::refreshViewUI() {
  const int64_t cursor = feedType == kGroupsSource ? groupNextCursor : feedType == kFriendsSource ? nextCursor : 0;
  auto* list = customFeedInfos(nullptr);
  const bool hasRows = list && *list && !(*list)->empty();
  if (!noFeedTipImageView) return;
  if (hasRows || cursor != kNoMorePages) {
    ftl::removeFromSuperview(noFeedTipImageView);
    return;
  }
  if (!tableView || !header->headView) return;
  const ui::Rect f = noFeedTipImageView->frame();
  const double width = view() ? view()->bounds().width() : ftl::kWidth;
  noFeedTipImageView->setFrame(ui::Rect((width - f.width()) / 2, header->headView->frame().height(), f.width(), f.height()));
  ftl::removeFromSuperview(noFeedTipImageView);
  tableView->addSubview(noFeedTipImageView);
}

void FriendsTimelineViewController::refreshBadges() {
  if (friendBadgeImageView) friendBadgeImageView->setHidden(!KRSettingConfig::staticInstance().friendTimelineUnreadEvent());
  auto groups = KRGroupsManager::shareInstancePtr();
  if (badgeImageView) badgeImageView->setHidden(!(groups && groups->groupFeedTimelineUnreadEvent()));
}

void FriendsTimelineViewController::handleFriendTimelineUreadEvent() { refreshBadges(); }

void FriendsTimelineViewController::groupFeedTimelineUnreadEventChangeWithGid(const std::optional<std::string>&) {
  refreshBadges();
}

// ---- The notices entry -------------------------------------------------------------------------------------

void FriendsTimelineViewController::refreshBottomBadgeWithConversation(
    const std::shared_ptr<KRConversationInfo>& conversation, bool isMendacious) {
  if (conversation && conversation->peerId != kMyMessagesPeer) return;
  auto c = conversation;
  if (!c) {
    if (auto msg = KRMsgManager::shareInstancePtr()) c = msg->getConversationByUserId(std::string(kMyMessagesPeer));
  }
  if (c && c->unreadedNum >= 1) refreshHeadView(true, c);
  else refreshHeadView(false, nullptr);
  if (isMendacious && c && c->latestMsg()) rows->feedMsgAddMendaciousFrom(c->latestMsg());
}

void FriendsTimelineViewController::refreshHeadView(bool shown, const std::shared_ptr<KRConversationInfo>& conversation) {
  auto head = header->headView;
  if (!head || !messageContainerView) return;
  if (shown && conversation) {
    if (messageHeadImageView) {
      messageHeadImageView->layer().cornerRadius = 2;
      messageHeadImageView->setClipsToBounds(true);
      const auto latest = conversation->latestMsg();
      const auto avatar = latest ? latest->srcAvatar() : std::nullopt;
      KRImageLoader::shared().setImage(messageHeadImageView, avatar.value_or(""), ui::Image::named(kMessageAvatarPlaceholder));
    }
    if (messageTipLabel) messageTipLabel->setText(KRTextFormat::withNumbers(kMessageTipFormat, {conversation->unreadedNum}));
    views::setHeight(*head, kHeadHeightWithMessages);
    if (header->headEdgeview) views::setHeight(*header->headEdgeview, kHeadEdgeHeight + kHeadHeightWithMessages - kHeadHeight);
    messageContainerView->setHidden(false);
  } else {
    views::setHeight(*head, kHeadHeight);
    messageContainerView->setHidden(true);
    if (header->headEdgeview) views::setHeight(*header->headEdgeview, kHeadEdgeHeight);
  }
  if (feedType != 0) rehostHeader();
  refreshViewUI();
}

void FriendsTimelineViewController::leftMessageAction() {
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::SysNotifyArgs args;
  args.uid = std::string(kMyMessagesPeer);
  auto screen = KRScreenFactories::make(KRScreenFactories::kSysNotify, args);
  if (!screen) return;
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

void FriendsTimelineViewController::msgsAdded(const std::vector<MsgPtr>&, const ConversationPtr& conversation) {
  refreshBottomBadgeWithConversation(conversation, true);
}

void FriendsTimelineViewController::msgsDeleted(const std::vector<std::string>&, const ConversationPtr& conversation) {
  refreshBottomBadgeWithConversation(conversation, false);
}

void FriendsTimelineViewController::conversationUnreadedNumChange(const ConversationPtr& conversation) {
  refreshBottomBadgeWithConversation(conversation, false);
}

void FriendsTimelineViewController::conversationsClear() { refreshHeadView(false, nullptr); }

// ---- The guide -------------------------------------------------------------------------------------------------

// The finish button shows on the guide's last page only.
class FriendsTimelineViewController::GuidePager : public ui::ScrollViewObserver {
 public:
  explicit GuidePager(std::weak_ptr<FriendsTimelineViewController> screen) : screen_(std::move(screen)) {}
  void observedScrollViewDidScroll(ui::ScrollView&) override {
    auto s = screen_.lock();
    if (s && s->newsGuideFinishBtn) s->newsGuideFinishBtn->setHidden(s->guidePage() != kGuidePages - 1);
  }

 private:
  std::weak_ptr<FriendsTimelineViewController> screen_;
};

void FriendsTimelineViewController::refreshNewGuide() {
  auto window = ui::Application::shared().keyWindow();
  auto root = window ? std::static_pointer_cast<ui::View>(window) : view();
  if (!root) return;
  const ui::Rect b = root->bounds();
  newsGuideView = std::make_shared<ui::View>(b);
  newsGuideView->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.85));
  newsGuideView->setAccessibilityLabel("friends timeline guide");
  swipePage = std::make_shared<ui::ScrollView>(newsGuideView->bounds());
  swipePage->setPagingEnabled(true);
  swipePage->setShowsHorizontalScrollIndicator(false);
  swipePage->setContentSize({b.width() * kGuidePages, b.height()});
  const bool tall = view() && view()->bounds().height() > kTallScreen;
  for (int i = 0; i < kGuidePages; ++i) {
    auto page = std::make_shared<ui::ImageView>(ui::Rect(b.width() * i, 0, b.width(), b.height()));
    page->setContentMode(ui::ContentMode::ScaleAspectFit);
    page->setImage(ui::Image::named(KRTextFormat::withNumbers(tall ? kGuideTallPageFormat : kGuidePageFormat, {i + 1})));
    swipePage->addSubview(page);
  }
  std::weak_ptr<FriendsTimelineViewController> weak = me<FriendsTimelineViewController>();
  guidePager_ = std::make_shared<GuidePager>(weak);
  swipePage->addObserver(guidePager_);
  newsGuideView->addSubview(swipePage);
  auto button = [&](ui::Rect frame, std::string title, void (FriendsTimelineViewController::*method)()) {
    auto btn = ui::Button::withType(ui::ButtonType::Custom);
    btn->setFrame(frame);
    btn->setTitle(title, ui::ControlState::Normal);
    btn->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    btn->titleLabel()->setFont(ui::Font::boldSystemFont(15));
    btn->setBackgroundColor(ui::Color::rgb255(67, 178, 103));
    btn->layer().cornerRadius = 18;
    btn->addAction([weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    }, ui::ControlEvent::TouchUpInside);
    newsGuideView->addSubview(btn);
    return btn;
  };
  newsGuideFinishBtn = button(ui::Rect((b.width() - 160) / 2, b.height() - 90, 160, 36), "去找朋友",
                              &FriendsTimelineViewController::newGuideFinishAction);
  newsGuideFinishBtn->setHidden(true);
  newsGuideCancelBtn = button(ui::Rect(b.width() - 70, 30, 56, 28), "跳过", &FriendsTimelineViewController::newGuideCancelAction);
  newsGuideCancelBtn->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.4));
  newsGuideCancelBtn->layer().cornerRadius = 14;
  newsGuideCancelBtn->titleLabel()->setFont(ui::Font::systemFont(13));
  root->addSubview(newsGuideView);
  KRUserGuideConfig::setNewGuideShowYES(kGuideKey);
}

int FriendsTimelineViewController::guidePage() const {
  if (!swipePage) return 0;
  const double w = swipePage->bounds().width();
  return w > 0 ? int(std::lround(swipePage->contentOffset().x / w)) : 0;
}

void FriendsTimelineViewController::newGuideFinishAction() {
  newGuideCancelAction();
  auto nav = timelineNavigationController();
  auto screen = KRScreenFactories::make(KRScreenFactories::kAddContactsEntry, KRScreenFactories::NoArgs{});
  if (!nav || !screen) return;
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

void FriendsTimelineViewController::newGuideCancelAction() {
  ftl::removeFromSuperview(newsGuideView);
  newsGuideView.reset();
  swipePage.reset();
}

// ---- Publishing ---------------------------------------------------------------------------------------------

void FriendsTimelineViewController::rightCameraAction() {
  std::weak_ptr<FriendsTimelineViewController> weak = me<FriendsTimelineViewController>();
  auto sheet = KRActionSheet::make(
      "",
      [weak](int index) {
        auto s = weak.lock();
        if (!s) return;
        if (index == 0) s->publishFeedFromCameraAction();
        else if (index == 1) s->pulishFeedFromLibraryAction();
      },
      std::string(kCancelTitle), "", {std::string(kTakePhotoTitle), std::string(kFromAlbumTitle)});
  sheet->showInWindow();
  KRCommonUtils::recordEvent(kFeedPhotoEvent, nlohmann::json::object());
}

void FriendsTimelineViewController::longPressRecognizer() { publishTextAction(); }

void FriendsTimelineViewController::publishFeedFromCameraAction() {
  auto nav = timelineNavigationController();
  if (!nav) return;
  std::weak_ptr<FriendsTimelineViewController> weak = me<FriendsTimelineViewController>();
  // Without a usable or allowed camera the picker shows the denial alert.
  if (presentCameraPicker(nav, [weak](const ui::ImagePtr& photo) {
        if (auto s = weak.lock()) s->imagePickerControllerDidFinishPickingImage(photo);
      }))
    publishImagePicker = true;
}

void FriendsTimelineViewController::pulishFeedFromLibraryAction() {
  auto nav = timelineNavigationController();
  if (!nav) return;
  std::weak_ptr<FriendsTimelineViewController> weak = me<FriendsTimelineViewController>();
  presentLibraryPicker(nav, kAlbumMaxPictures, [weak](const std::vector<ui::ImagePtr>& images) {
    if (auto s = weak.lock()) s->assetPickerControllerDidFinishPickingImages(images);
  });
}

void FriendsTimelineViewController::publishTextAction() {
  auto tabs = KRTabBarViewController::tabController(*this);
  ui::ViewControllerPtr presenter = tabs ? std::static_pointer_cast<ui::ViewController>(tabs) : self();
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = kPublishTypeChooseGroup;
  auto composer = KRScreenFactories::make(KRScreenFactories::kFeedPublic, args);
  if (!composer) return;
  auto nav = KRNavigationController::make(composer);
  nav->setNavigationBarHidden(true, false);
  presenter->presentViewController(nav, true, nullptr);
}

void FriendsTimelineViewController::imagePickerControllerDidFinishPickingImage(const ui::ImagePtr& image) {
  if (!image) return;
  ui::ImagePtr picture = image;
  const ui::Size size = image->size();
  if (size.width > kCameraPictureWidth)
    picture = utils::KRUIUtils::scaleImage(image, {kCameraPictureWidth, std::round(kCameraPictureWidth / size.width * size.height)});
  else
    picture = utils::KRUIUtils::scaleImage(image, size);
  publishImagePicker = false;
  if (auto nav = timelineNavigationController()) {
    KRScreenFactories::FeedPublicArgs args;
    args.images = {picture};
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedPublic, args), true);
  }
  KRCommonUtils::saveImageToAlbum(KRCommonUtils::kPickerSourceCamera, image->jpegData(1.0));
}

void FriendsTimelineViewController::assetPickerControllerDidFinishPickingImages(const std::vector<ui::ImagePtr>& images) {
  if (images.empty()) return;
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::FeedPublicArgs args;
  args.images = images;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedPublic, args), true);
}

void FriendsTimelineViewController::mockInsertFeed(const FeedPtr& feed) {
  if (!friendFeedInfos) {
    friendFeedInfos.emplace();
    if (friendTableView) friendTableView->reloadData();
  }
  if (feed && !feed->isTop) TimelineRows::insertBelowPinned(*friendFeedInfos, feed);
}

void FriendsTimelineViewController::mockInsertGroupFeed(const FeedPtr& feed) {
  if (!groupFeedInfos) {
    groupFeedInfos.emplace();
    if (groupTableView) groupTableView->reloadData();
  }
  if (feed && !feed->isTop) TimelineRows::insertBelowPinned(*groupFeedInfos, feed);
}

void FriendsTimelineViewController::handleStartPublicFeed(const FeedPtr& feed) {
  if (!feed) return;
  if (feedChooseButton) feedChooseButton->setButtonSelectFriendsFeedButton(true);
  if (feed->bShareToFriends != 0) {
    feed->isAnimationSending = true;
    mockInsertFeed(feed);
    refreshViewUI();
    if (friendTableView) friendTableView->reloadData();
    if (!bViewDisappear && !feed->images.empty() && tableView) {
      double y = (header->headView ? header->headView->frame().height() : 0) - kInsertScrollLift;
      if (friendFeedInfos)
        for (const auto& f : *friendFeedInfos)
          if (f->isTop) y += kPinnedRowHeight;
      tableView->setContentOffset({0, y}, false);
      base::NotificationCenter::defaultCenter().post(KRFeedPulishManager::kTableScrollFinishNotification);
    }
  }
  if (ftl::isGroupId(feed->groupId)) {
    if (feed->bShareToFriends == 0 && feedChooseButton) feedChooseButton->setButtonSelectFriendsFeedButton(false);
    FeedPtr placeholder = feed;
    if (feed->bShareToFriends == 2) {
      placeholder = ftl::copyOf(*feed);
      groupPlaceholders_.emplace_back(feed, placeholder);
    }
    mockInsertGroupFeed(placeholder);
    refreshViewUI();
    if (groupTableView) groupTableView->reloadData();
  }
}

void FriendsTimelineViewController::handleFinishPublicFeed(const FeedPtr& feed) {
  if (!feed) return;
  auto published = ftl::copyOf(*feed);
  published->isAnimationSending = feed->isAnimationSending;
  published->bShareToFriends = feed->bShareToFriends;
  const std::string id = feed->feedId.value_or("");
  auto replaceIn = [&](std::optional<FeedList>& list) {
    if (!list || id.empty()) return;
    for (auto& f : *list)
      if (f && f->feedId == id) {
        f = published;
        return;
      }
  };
  if (feed->bShareToFriends != 0) {
    replaceIn(friendFeedInfos);
    if (friendTableView) friendTableView->reloadData();
  }
  const auto groupId = feed->groupInfo() ? feed->groupInfo()->groupId() : feed->groupId;
  if (ftl::isGroupId(groupId)) {
    if (feed->bShareToFriends == 2) {
      refreshGroupCollectionFeeds(true);
    } else {
      replaceIn(groupFeedInfos);
      if (groupTableView) groupTableView->reloadData();
    }
  }
}

void FriendsTimelineViewController::handleFailedPublicFeed(const FeedPtr& feed, std::string_view error) {
  if (!feed) return;
  // The placeholders are the queue's own record and, for a feed shared to
  // friends from no group screen, the groups' copy made at the start.
  FeedPtr copy;
  for (const auto& [original, placeholder] : groupPlaceholders_)
    if (original.lock() == feed) copy = placeholder.lock();
  std::erase_if(groupPlaceholders_, [](const auto& p) { return p.first.expired(); });
  bool removed = false;
  auto drop = [&](std::optional<FeedList>& list, const std::shared_ptr<ui::TableView>& table) {
    if (!list) return;
    const auto before = list->size();
    std::erase_if(*list, [&](const FeedPtr& f) { return f == feed || (copy && f == copy); });
    if (list->size() != before) {
      removed = true;
      if (table) table->reloadData();
    }
  };
  drop(friendFeedInfos, friendTableView);
  drop(groupFeedInfos, groupTableView);
  if (!removed) return;
  refreshViewUI();
  utils::KRUIUtils::showWarningTip(error.empty() ? kLoadFailedText : error, view());
}

void FriendsTimelineViewController::tmpAnimationFinishPublicFeed() {
  if (friendFeedInfos && !friendFeedInfos->empty()) {
    for (const auto& f : *friendFeedInfos)
      if (f->isAnimationSending) f->isAnimationSending = false;
    if (friendTableView) friendTableView->reloadData();
  }
  if (groupFeedInfos && !groupFeedInfos->empty()) {
    for (const auto& f : *groupFeedInfos) f->isAnimationSending = false;
    if (groupTableView) groupTableView->reloadData();
  }
  if (tableView) tableView->reloadData();
}

// ---- Rows ------------------------------------------------------------------------------------------------------

int FriendsTimelineViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  auto* list = customFeedInfos(&table);
  return list && *list ? int((*list)->size()) : 0;
}

double FriendsTimelineViewController::tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& indexPath) {
  auto feed = TimelineRows::feedAt(customFeedInfos(&table), indexPath.row);
  if (!feed) return 0;
  if (feed->isTop) return kPinnedRowHeight;
  return rows->rowHeight(feed, true, feed->fflag != KRFeedInfo::kFlagActivity);
}

ui::TableViewCellPtr FriendsTimelineViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                   const ui::IndexPath& indexPath) {
  auto feed = TimelineRows::feedAt(customFeedInfos(&table), indexPath.row);
  if (feed && feed->isTop) {
    auto cell = std::dynamic_pointer_cast<AnnouncementFeedCell>(
        table.dequeueReusableCell(std::string(AnnouncementFeedCell::kReuseIdentifier)));
    if (!cell) cell = AnnouncementFeedCell::make();
    if (cell->anouncementTextLabel) cell->anouncementTextLabel->setText(feed->text.value_or(""));
    return cell;
  }
  return rows->feedCell(table, feed, true, true);
}

void FriendsTimelineViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& indexPath) {
  auto feed = TimelineRows::feedAt(customFeedInfos(&table), indexPath.row);
  rows->openFeed(table, indexPath, feed && ftl::isGroupId(feed->groupId));
}

void FriendsTimelineViewController::feedTimelineCellClickWithCell(FeedTimelineCell2& cell) {
  if (!tableView) return;
  if (auto indexPath = tableView->indexPathForCell(cell)) tableViewDidSelectRowAtIndexPath(*tableView, *indexPath);
}

void FriendsTimelineViewController::openAuthor(const std::shared_ptr<KRUserInfo>& user, const FeedPtr& feed) {
  auto nav = timelineNavigationController();
  if (!nav || !user) return;
  ui::ViewControllerPtr screen;
  if (feedType == kGroupsSource) {
    KRScreenFactories::ProfileArgs args;
    args.userInfo = user;
    const bool unionGroup = feed && feed->groupInfo() && feed->groupInfo()->cat2 == 1;
    args.sourceType = unionGroup ? "uni_group" : "group";
    if (feed) args.sourceValue = feed->groupId;
    screen = KRScreenFactories::make(KRScreenFactories::kProfile, args);
  } else {
    const bool groupNamed = feed && feed->groupInfo() && feed->groupInfo()->name() && !feed->groupInfo()->name()->empty();
    const bool friendsOnly = feed && (feed->bShareToFriends == 2 || (!groupNamed && !ftl::isGroupId(feed->groupId)));
    if (friendsOnly) {
      KRScreenFactories::PersonDynamicArgs args;
      args.userInfo = user;
      screen = KRScreenFactories::make(KRScreenFactories::kPersonDynamic, args);
    } else {
      KRScreenFactories::MineTimeLineArgs args;
      args.acType = 0;
      args.userInfo = user;
      screen = KRScreenFactories::make(KRScreenFactories::kMineTimeLine, args);
    }
  }
  if (!screen) return;
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

void FriendsTimelineViewController::feedTimelineCellAvatarClickWithCell(FeedTimelineCell2& cell) {
  auto feed = rows->feedOfCell(cell);
  if (!feed || !feed->userInfo || !ftl::hasText(feed->userInfo->uid)) return;
  openAuthor(feed->userInfo, feed);
}

void FriendsTimelineViewController::feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2& cell,
                                                                              const std::shared_ptr<KRUserInfo>& user) {
  auto nav = timelineNavigationController();
  if (!nav || !user) return;
  KRScreenFactories::ProfileArgs args;
  args.userInfo = user;
  auto feed = rows->feedOfCell(cell);
  if (feedType == kGroupsSource && feed) {
    args.sourceType = feed->groupInfo() && feed->groupInfo()->cat2 == 1 ? "uni_group" : "group";
    args.sourceValue = feed->groupId;
  }
  auto screen = KRScreenFactories::make(KRScreenFactories::kProfile, args);
  if (!screen) return;
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

// ---- Scrolling -------------------------------------------------------------------------------------------------

void FriendsTimelineViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  if (feedType != 0 && &scrollView != tableView.get()) return;
  header->scrollViewWillBeginDragging(scrollView);
  comments->resetReply();
  comments->closeKeyboardOrExpressView();
}

void FriendsTimelineViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) {
  if (feedType != 0 && &scrollView != tableView.get()) return;
  header->scrollViewDidEndDragging(scrollView, willDecelerate);
}

void FriendsTimelineViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (feedType != 0 && &scrollView != tableView.get()) return;
  header->scrollViewDidScroll(scrollView);
  comments->actionsBkBtnClick(nullptr);
}

// ---- What the shared machinery asks -----------------------------------------------------------------------------

std::vector<TimelineHost::Listing> FriendsTimelineViewController::timelineListings() {
  return {{friendTableView, &friendFeedInfos}, {groupTableView, &groupFeedInfos}};
}

std::vector<TimelineHost::Record> FriendsTimelineViewController::recordsOf(const std::string& id) {
  std::vector<Record> records;
  auto first = [&](std::optional<FeedList>& list) -> std::optional<size_t> {
    if (!list || id.empty()) return std::nullopt;
    for (size_t i = 0; i < list->size(); ++i)
      if ((*list)[i] && (*list)[i]->feedId == id) return i;
    return std::nullopt;
  };
  std::optional<std::string> groupId;
  if (auto at = first(friendFeedInfos)) {
    records.push_back({friendTableView, &friendFeedInfos, *at});
    groupId = (*friendFeedInfos)[*at]->groupId;
  }
  if (auto at = first(groupFeedInfos)) {
    // A feed met in the friends' list reaches the groups' list only when it belongs to a group.
    if (records.empty() || ftl::isGroupId(groupId)) records.push_back({groupTableView, &groupFeedInfos, *at});
  }
  return records;
}

std::shared_ptr<ui::ViewController> FriendsTimelineViewController::timelineBackScreen() {
  if (auto tabs = KRTabBarViewController::tabController(*this)) return tabs;
  return self();
}

void FriendsTimelineViewController::headerRefresh() {
  if (feedType == kGroupsSource) refreshGroupCollectionFeeds(false);
  else refreshFeeds();
}

void FriendsTimelineViewController::headerAvatarTapped() {
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::PersonDynamicArgs args;
  args.userInfo = header->userInfo;
  auto screen = KRScreenFactories::make(KRScreenFactories::kPersonDynamic, args);
  if (!screen) return;
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

}  // namespace parlix
