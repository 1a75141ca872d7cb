#include "discover/FoundViewController.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Shell/KRLaunchTasks.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "data/KRMsgManager.h"
#include "discover/foundItemCell.h"
#include "platform/base/Date.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

namespace found_view_controller {

constexpr double kSearchBarWidth = 190, kSearchBarHeight = 44;
// The search bar's bottom above the title bar's bottom.
constexpr double kSearchBarBottomGap = 2;
constexpr double kPageControlHeight = 16;

std::string currentUid() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

int32_t unreadOf(const std::shared_ptr<KRConversationInfo>& conversation) {
  return conversation ? conversation->unreadedNum : 0;
}

}  // namespace found_view_controller

std::string FoundViewController::accountKey(std::string_view key, std::string_view uid) {
  return std::string(key) + "_" + std::string(uid);
}

FoundViewController::FoundViewController() = default;

FoundViewController::~FoundViewController() {
  if (myTimer_) myTimer_->invalidate();
}

// ---- Set-up --------------------------------------------------------------------------------

void FoundViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  using namespace found_view_controller;
  // The search field takes the title's place in the bar.
  ui::ViewController::setTitle(std::string(kTitle));
  auto self = sharedAs<FoundViewController>();
  std::weak_ptr<FoundViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(kBackgroundColor);
  const ui::Rect b = root->bounds();

  tableview = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()));
  tableview->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableview->setBackgroundColor(ui::Color::clear());
  tableview->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableview->registerClass([](const std::string&) -> ui::TableViewCellPtr { return foundItemCell::make(); },
                           std::string(foundItemCell::kReuseIdentifier));
  tableview->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableview->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  tableview->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 0)));
  if (titleNavBar && titleNavBar->superview() == root) root->insertSubviewBelow(tableview, titleNavBar);
  else root->addSubview(tableview);
  setContentInsetForScrollView(tableview);

  adsViewContainer = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), kAdsHeight));
  adsViewContainer->setBackgroundColor(ui::Color::whiteColor());
  adsViewContainer->setClipsToBounds(true);
  adsScrollView = std::make_shared<ui::ScrollView>(adsViewContainer->bounds());
  adsScrollView->setPagingEnabled(true);
  adsScrollView->setShowsHorizontalScrollIndicator(false);
  adsScrollView->setShowsVerticalScrollIndicator(false);
  adsScrollView->setScrollsToTop(false);
  adsScrollView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  adsViewContainer->addSubview(adsScrollView);
  adsPageControl = std::make_shared<ui::PageControl>();
  adsPageControl->setFrame(ui::Rect(0, kAdsHeight - kPageControlHeight, b.width(), kPageControlHeight));
  adsPageControl->addTarget(self, [weak](ui::Control&, const ui::ControlEventInfo&) {
    if (auto s = weak.lock()) s->pageControlTapped();
  }, ui::ControlEvent::ValueChanged);
  adsViewContainer->addSubview(adsPageControl);

  // The greetings and meal-invitation conversations, made when missing.
  auto& messages = KRMsgManager::shareInstance();
  cvs = messages.getAndCreateConversationByUserId(std::string(kGreetingsPeer));
  unreadMsgNum = unreadOf(cvs);
  unreadFreeFoodMsg = unreadOf(messages.getAndCreateConversationByUserId(std::string(kMealInvitationPeer)));
  messages.addMessageListener(std::static_pointer_cast<KRMessageListener>(self));

  // A stored footprint time still ahead means the position is still stored.
  const int64_t footprintTime =
      base::UserDefaults::standard().integerForKey(accountKey(kFootprintTimeKey, currentUid()));
  const bool askFootprint = base::Date::now().timeIntervalSince1970() - double(footprintTime) > 0;
  if (!askFootprint) isFootprintSaved = true;

  KRCommonUtils::recordEvent(kLoadEvent, nlohmann::json());

  refreshControl = ui::PullToRefreshView::attach(tableview, [weak] {
    if (auto s = weak.lock()) s->themeBeginPull();
  });

  // The tab may be the first screen shown: the service waits for that frame.
  KRLaunchTasks::afterFirstFrame("discovery tab", [weak, askFootprint] {
    auto s = weak.lock();
    if (!s) return;
    if (askFootprint) s->getFootprintBoolValue();
    s->getCacheThemeAds();
    s->getGroupThemeAds();
  });

  observeApplication();
}

void FoundViewController::observeApplication() {
  std::weak_ptr<FoundViewController> weak = sharedAs<FoundViewController>();
  auto& center = base::NotificationCenter::defaultCenter();
  observations_.emplace_back(
      center, center.addObserver(this, std::string(ui::kApplicationDidEnterBackgroundNotification), nullptr,
                                 [weak](const base::Notification&) {
                                   if (auto s = weak.lock()) s->stopTimer();
                                 }));
  // Started again even when the tab is not on screen, as on coming back.
  observations_.emplace_back(
      center, center.addObserver(this, std::string(ui::kApplicationWillEnterForegroundNotification), nullptr,
                                 [weak](const base::Notification&) {
                                   if (auto s = weak.lock()) s->startTimer();
                                 }));
}

void FoundViewController::initNormalTitleNavBarSubviews() {
  using namespace found_view_controller;
  setRightButtonWithTitle(std::string(kCreateTitle), [weak = std::weak_ptr<FoundViewController>(
                                                          sharedAs<FoundViewController>())](ui::Control&) {
    if (auto s = weak.lock()) s->createGroup();
  });
  if (!titleNavBar) return;
  const ui::Rect bar = titleNavBar->bounds();
  searchBar = std::make_shared<KRSearchBar>(
      ui::Rect((bar.width() - kSearchBarWidth) / 2, bar.height() - kSearchBarBottomGap - kSearchBarHeight,
               kSearchBarWidth, kSearchBarHeight));
  searchBar->setPlaceholder(std::string(kSearchPlaceholder));
  // Only the field shows, on the bar's own background.
  searchBar->setBackgroundColor(ui::Color::clear());
  if (!KRCommonUtils::isUpperSDK()) searchBar->setBackgroundImageViewHide(true);
  searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(sharedAs<FoundViewController>()));
  titleNavBar->addSubview(searchBar);
}

void FoundViewController::viewDidAppear(bool animated) {
  SuperMainViewController::viewDidAppear(animated);
  startTimer();
}

void FoundViewController::viewDidDisappear(bool animated) {
  SuperMainViewController::viewDidDisappear(animated);
  stopTimer();
}

// ---- Opening screens -----------------------------------------------------------------------

std::shared_ptr<ui::NavigationController> FoundViewController::navigation() const {
  return KRTabBarViewController::navigationForTabRoot(*this);
}

void FoundViewController::push(const ui::ViewControllerPtr& screen) {
  if (auto nav = navigation(); nav && screen) nav->pushViewController(screen, true);
}

void FoundViewController::openRow(const ui::IndexPath& indexPath) {
  using F = KRScreenFactories;
  if (indexPath.section < 0 || indexPath.section > 1 || indexPath.row < 0 ||
      indexPath.row >= tableViewNumberOfRowsInSection(*tableview, indexPath.section))
    return;
  const Row& row = kRows[indexPath.section][indexPath.row];
  if (indexPath.section == 0) {
    if (indexPath.row == 2) {
      push(F::make(F::kGroupNearbyNew, F::GroupNearbyNewArgs{}));
    } else {
      push(F::make(F::kGroupSort, F::GroupSortArgs{.bUnion = indexPath.row == 0}));
    }
  } else if (indexPath.row == 0) {
    if (!rubMealClicked()) {
      base::UserDefaults::standard().setBool(
          true, accountKey(kRubMealClickKey, found_view_controller::currentUid()));
      reloadRow(indexPath, ui::TableViewRowAnimation::Automatic);
    }
    auto meals = F::make(F::kRubMealMain);
    meals->setHidesBottomBarWhenPushed(true);
    push(meals);
  } else {
    F::NearByPeopleArgs args;
    args.newMsgNum = unreadMsgNum;
    args.delegate = std::static_pointer_cast<NearByPeopleViewControllerDelegate>(sharedAs<FoundViewController>());
    args.isFootprintSaved = isFootprintSaved;
    push(F::make(F::kNearByPeople, args));
  }
  if (!row.event.empty()) KRCommonUtils::recordEvent(row.event, nlohmann::json());
}

void FoundViewController::createGroup() {
  auto screen = KRScreenFactories::make(KRScreenFactories::kSetGroupName, {.highGroupType = 0});
  screen->setHidesBottomBarWhenPushed(true);
  push(screen);
  KRCommonUtils::recordEvent(kCreateEvent, nlohmann::json());
}

bool FoundViewController::searchBarShouldBeginEditing(ui::SearchBar& bar) {
  bar.resignFirstResponder();
  push(KRScreenFactories::make(KRScreenFactories::kGroupSearch, KRScreenFactories::GroupSearchArgs{}));
  return false;
}

// ---- Table ---------------------------------------------------------------------------------

void FoundViewController::reloadTable() {
  ++tableReloads_;
  if (tableview) tableview->reloadData();
}

void FoundViewController::reloadRow(const ui::IndexPath& indexPath, ui::TableViewRowAnimation animation) {
  ++tableReloads_;
  if (tableview) tableview->reloadRowsAtIndexPaths({indexPath}, animation);
}

bool FoundViewController::rubMealClicked() const {
  return base::UserDefaults::standard().boolForKey(accountKey(kRubMealClickKey, found_view_controller::currentUid()));
}

ui::TableViewCellPtr FoundViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                         const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<foundItemCell>(
      table.dequeueReusableCell(std::string(foundItemCell::kReuseIdentifier)));
  if (!cell) cell = foundItemCell::make();
  fillCell(*cell, indexPath);
  return cell;
}

void FoundViewController::fillCell(foundItemCell& cell, const ui::IndexPath& indexPath) {
  const bool known = indexPath.section >= 0 && indexPath.section <= 1 && indexPath.row >= 0 && indexPath.row <= 2;
  const Row row = known ? kRows[indexPath.section][indexPath.row] : Row{};
  const bool meal = indexPath.section == 1 && indexPath.row == 0;
  const bool people = indexPath.section == 1 && indexPath.row == 1;
  cell.titleLabel->setText(std::string(row.title));
  cell.avatarImg->setImage(row.icon.empty() ? nullptr : ui::Image::named(row.icon));
  cell.featureLabel->setText(std::string(kNewFeatureText));
  cell.setBShowNewFeature(meal && !rubMealClicked());
  cell.rightimage->setImage(people && isFootprintSaved ? ui::Image::named(kFootprintMark) : nullptr);
  // A count below 1 leaves the badge hidden.
  const int32_t count = meal ? unreadFreeFoodMsg : people ? unreadMsgNum : 0;
  cell.badgeview->setUnreadNum(std::max(count, 0));
  cell.badgeview->setHidden(true);
  if (indexPath.section == 0 && indexPath.row == 0 && !hotUnionImageUrlsArray.empty()) {
    cell.setImageUrls(hotUnionImageUrlsArray);
  } else {
    cell.setImageUrls(std::nullopt);
  }
  cell.topline->setHidden(indexPath.row != 0);
  const bool last = indexPath.row == tableViewNumberOfRowsInSection(*tableview, indexPath.section) - 1;
  cell.setbottomLineWithType(last ? foundItemCell::kFullWidthLine : foundItemCell::kInsetLine);
}

ui::ViewPtr FoundViewController::tableViewViewForHeaderInSection(ui::TableView& table, int) {
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, table.bounds().width(), kSectionHeaderHeight));
  header->setBackgroundColor(ui::Color::clear());
  return header;
}

void FoundViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  openRow(indexPath);
  table.deselectRowAtIndexPath(indexPath, true);
}

// ---- Footprint -----------------------------------------------------------------------------

void FoundViewController::getFootprintBoolValue() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  auto self = sharedAs<FoundViewController>();
  sendEngineRequest(
      *engine,
      [self](const KREngineReply& reply) {
        const nlohmann::json result = reply ? base::json::dictForKey(*reply, "result") : nlohmann::json::object();
        self->isFootprintSaved = isGoodReply(reply) && base::json::boolForKey(result, "footprint");
        if (self->isFootprintSaved) {
          const double until = base::json::doubleForKey(result, "leftMin") * 60 + base::Date::now().timeIntervalSince1970();
          base::UserDefaults::standard().setDouble(
              until, accountKey(kFootprintTimeKey, found_view_controller::currentUid()));
        }
        self->reloadTable();
      },
      [&](int32_t tag, base::Error* error) { return engine->getUserNearbyFootprintWithtag(tag, error); },
      "footprint query");
}

void FoundViewController::handleFootprint(bool saved) {
  isFootprintSaved = saved;
  if (saved) {
    getFootprintBoolValue();
    return;
  }
  // Cleared by the user: a stored time still ahead would show it as stored
  // again at the next start.
  base::UserDefaults::standard().removeObjectForKey(accountKey(kFootprintTimeKey, found_view_controller::currentUid()));
  reloadTable();
}

// ---- Featured unions -----------------------------------------------------------------------

void FoundViewController::getTopRecommendUnionInfo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<FoundViewController> weak = sharedAs<FoundViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s || !isGoodReply(reply)) return;
        std::vector<std::string> urls;
        for (const auto& dict : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "result")) {
          if (!dict.is_object()) continue;
          KRGroupInfo group;
          group.setGroupInfoByDic(dict);
          if (auto url = group.smallAvatarUrl(); url && !url->empty()) urls.push_back(*url);
        }
        s->hotUnionImageUrlsArray = std::move(urls);
        if (!s->hotUnionImageUrlsArray.empty()) s->reloadRow({0, 0}, ui::TableViewRowAnimation::None);
      },
      [&](int32_t tag, base::Error*) { return engine->getHandpickUnionInfo(tag); }, "featured unions");
}

// ---- Unread counts -------------------------------------------------------------------------

void FoundViewController::conversationUnreadedNumChange(const ConversationPtr& conversation) {
  using found_view_controller::unreadOf;
  if (conversation) {
    if (conversation->peerId == kGreetingsPeer) {
      unreadMsgNum = conversation->unreadedNum;
    } else if (conversation->peerId == kMealInvitationPeer) {
      unreadFreeFoodMsg = conversation->unreadedNum;
    } else {
      return;
    }
  } else {
    auto& messages = KRMsgManager::shareInstance();
    unreadMsgNum = unreadOf(messages.getConversationByUserId(std::string(kGreetingsPeer)));
    unreadFreeFoodMsg = unreadOf(messages.getConversationByUserId(std::string(kMealInvitationPeer)));
  }
  reloadTable();
}

// ---- Banner: replies -----------------------------------------------------------------------

void FoundViewController::getCacheThemeAds() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<FoundViewController> weak = sharedAs<FoundViewController>();
  readStoredEngineReply(
      *engine, [&](int32_t tag, base::Error*) { return engine->getGroupADSWithTag(tag, std::string(kAdsId)); },
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        // A live list taken meanwhile is newer than anything stored.
        if (!s || !isGoodReply(reply) || s->liveBannerTaken_) return;
        s->applyBannerReply(reply);
      });
}

void FoundViewController::getGroupThemeAds() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  auto self = sharedAs<FoundViewController>();
  sendEngineRequest(
      *engine,
      [self](const KREngineReply& reply) {
        if (self->refreshControl && self->refreshControl->isLoading()) {
          self->refreshControl->stopLoading(std::string(isGoodReply(reply) ? kRefreshDoneText : kRefreshFailedText));
        }
        if (!reply) {
          utils::KRUIUtils::showWarningTip(kLoadFailedText, self->view(), kLoadFailedDelay);
          return;
        }
        if (KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) return;
        self->liveBannerTaken_ = true;
        self->applyBannerReply(reply);
      },
      [&](int32_t tag, base::Error*) { return engine->getGroupADSWithTag(tag, std::string(kAdsId)); }, "banner");
}

void FoundViewController::applyBannerReply(const std::optional<nlohmann::json>& reply) {
  adsThemeArray.clear();
  const nlohmann::json result = reply ? base::json::dictForKey(*reply, "result") : nlohmann::json::object();
  for (const auto& entry : base::json::arrayForKey(result, "info")) {
    if (!entry.is_object()) continue;
    auto item = std::make_shared<KRThemeItem>();
    item->setThemeDicInfo(entry);
    adsThemeArray.push_back(std::move(item));
  }
  refreshAdsScrollView();
}

void FoundViewController::themeBeginPull() {
  if (isScrollViewDrag) {
    getGroupThemeAds();
    return;
  }
  // Nothing is fetched: the band must not stay open waiting for a reply.
  if (refreshControl && refreshControl->isLoading()) refreshControl->stopLoading();
}

// ---- Banner: pages -------------------------------------------------------------------------

void FoundViewController::refreshAdsScrollView() {
  stopTimer();
  if (!tableview || !adsScrollView) return;
  const int n = int(adsThemeArray.size());
  if (n == 0) {
    tableview->setTableHeaderView(nullptr);
    return;
  }
  const auto pages = adsScrollView->subviews();
  for (const auto& page : pages) page->removeFromSuperview();
  isScrollViewDrag = false;
  adsPageControl->setCurrentPage(0);

  const double w = adsViewContainer->bounds().width(), h = adsViewContainer->bounds().height();
  std::weak_ptr<FoundViewController> weak = sharedAs<FoundViewController>();
  for (int position = 0; position < n + 2; ++position) {
    const int index = position == 0 ? n - 1 : position == n + 1 ? 0 : position - 1;
    auto page = std::make_shared<ui::View>(ui::Rect(w * position, 0, w, h));
    page->setClipsToBounds(true);
    auto button = std::make_shared<ui::Button>(ui::Rect(0, 0, w, h));
    button->setBackgroundColor(ui::Color::clear());
    button->setTag(kAdsButtonTagBase + index);
    // The picture carries no text: the page is named by the topic it shows.
    button->setAccessibilityLabel(adsThemeArray[size_t(index)]->themeTitle.value_or(""));
    button->addTarget(weak, [weak](ui::Control& sender, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) s->handleClickAtAdsButton(static_cast<const ui::Button&>(sender));
    }, ui::ControlEvent::TouchUpInside);
    page->addSubview(button);
    // Over the button, letting its touches through.
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(0, 0, w, h));
    picture->setContentMode(ui::ContentMode::ScaleAspectFill);
    picture->setClipsToBounds(true);
    picture->setUserInteractionEnabled(false);
    KRImageLoader::shared().setImage(picture, adsThemeArray[size_t(index)]->themeImageUrl.value_or(""),
                                     ui::Image::named(kAdsPlaceholder));
    page->addSubview(picture);
    adsScrollView->addSubview(page);
  }
  adsScrollView->setContentSize(ui::Size{w * (n + 2), h});
  adsPageControl->setNumberOfPages(n);
  scrollBannerTo(1, false);
  tableview->setTableHeaderView(adsViewContainer);
  reloadTable();
  startTimer();
}

void FoundViewController::scrollBannerTo(int position, bool animated) {
  const double w = adsScrollView->bounds().width();
  adsScrollView->setContentOffset(ui::Point{w * position, 0}, animated);
}

void FoundViewController::scrollToNextPage() {
  const int n = int(adsThemeArray.size());
  if (n == 0 || !adsScrollView) return;
  const int p = adsPageControl->currentPage();
  scrollBannerTo(p + 2, true);
  if (p + 1 == n) {
    // After the last topic the first slides in from the right.
    scrollBannerTo(0, false);
    scrollBannerTo(1, true);
  }
}

void FoundViewController::startTimer() {
  stopTimer();
  if (adsThemeArray.empty()) return;
  std::weak_ptr<FoundViewController> weak = sharedAs<FoundViewController>();
  myTimer_ = base::Timer::scheduled(kAdsInterval, true, [weak](base::Timer&) {
    if (auto s = weak.lock()) s->scrollToNextPage();
  });
}

void FoundViewController::stopTimer() {
  if (!myTimer_) return;
  myTimer_->invalidate();
  myTimer_.reset();
}

int FoundViewController::dotForPosition(int position) const {
  const int n = int(adsThemeArray.size());
  if (n == 0) return 0;
  if (position <= 0) return n - 1;
  if (position >= n + 1) return 0;
  return position - 1;
}

int FoundViewController::nearestPosition() const {
  const double w = adsScrollView->bounds().width();
  if (w <= 0) return 1;
  return int(std::floor((adsScrollView->contentOffset().x - w / 2) / w)) + 1;
}

void FoundViewController::bannerSettled() {
  const int n = int(adsThemeArray.size());
  if (n == 0) return;
  const int c = nearestPosition();
  if (c >= n + 1) {
    scrollBannerTo(1, false);
    adsPageControl->setCurrentPage(0);
  } else if (c <= 0) {
    scrollBannerTo(n, false);
    adsPageControl->setCurrentPage(n - 1);
  } else {
    adsPageControl->setCurrentPage(c - 1);
  }
}

void FoundViewController::pageControlTapped() {
  scrollBannerTo(adsPageControl->currentPage() + 1, false);
  stopTimer();
}

void FoundViewController::handleClickAtAdsButton(const ui::Button& button) {
  const int index = button.tag() - kAdsButtonTagBase;
  if (index < 0 || index >= int(adsThemeArray.size())) return;
  const KRThemeItem& topic = *adsThemeArray[size_t(index)];
  if (!topic.themeActionUrl || topic.themeActionUrl->empty()) return;
  // A topic page names itself once loaded; until then it shows the banner's title.
  KRScreenArgsEdits edits;
  if (topic.themeTitle && !topic.themeTitle->empty()) {
    edits.add(KRScreenFactories::kTheme, [title = *topic.themeTitle](KRScreenFactories::ThemeArgs& args) {
      if (!args.themeTitle) args.themeTitle = title;
    });
  }
  push(KRMsgLinkerHandler::handleDealWithHref(*topic.themeActionUrl, navigation(), &edits));
}

// ---- Scrolling -----------------------------------------------------------------------------

void FoundViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (&scrollView != adsScrollView.get() || adsThemeArray.empty()) return;
  adsPageControl->setCurrentPage(dotForPosition(nearestPosition()));
}

void FoundViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  if (&scrollView == adsScrollView.get()) {
    stopTimer();
  } else {
    isScrollViewDrag = true;
  }
}

void FoundViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) {
  if (&scrollView != adsScrollView.get()) return;
  startTimer();
  // Released at rest: no deceleration will end, so it settles now.
  if (!willDecelerate) bannerSettled();
}

void FoundViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
  if (&scrollView == adsScrollView.get()) bannerSettled();
}

}  // namespace parlix
