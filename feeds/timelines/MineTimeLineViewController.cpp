// The multi-mode timeline: modes and their lists, pages, empty tips, the
// container's hooks, creating activities and the rows.

#include "feeds/timelines/MineTimeLineViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/GroupContainer.h"
#include "Utils/Feeds/FeedStickCell.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/FeedChooseButton.h"
#include "Utils/Views/ViewBuilders.h"
#include "data/KRGroupsManager.h"
#include "feeds/timelines/FriendsTimelineViewController.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ScrollView.h"

namespace parlix {
namespace mine_timeline {

using Screen = MineTimeLineViewController;
using FeedPtr = Screen::FeedPtr;
using FeedList = Screen::FeedList;

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }
// An id of "0" stands for no group, just like a missing or empty one. Row taps use this to choose
// between a group's page and a person's page.
bool isGroupId(const std::optional<std::string>& id) { return id && !id->empty() && *id != "0"; }

// Hands out a raw pointer that may be null; the callers here test it before sending anything.
KorvaleEngine* engine() { return KorvaleEngine::shareInstancePtr().get(); }

// Does nothing for a null view or one that has no superview, so callers can hide a view without
// knowing whether it is showing.
void removeFromSuperview(const ui::ViewPtr& v) {
  if (v && v->superview()) v->removeFromSuperview();
}

// Treats a list that was never loaded and a loaded list without rows alike. Code that must tell
// the two apart tests the optional itself.
bool isEmpty(const std::optional<FeedList>& list) { return !list || list->empty(); }

}  // namespace mine_timeline

namespace mtl = mine_timeline;

// Detaches the screen from the tables and the comment bar, so a view that something else still
// holds no longer refers to it. The tables are null if the view was never loaded, hence the test.
MineTimeLineViewController::~MineTimeLineViewController() {
  for (const auto& t : {feedTableView, joinTableView}) {
    if (!t) continue;
    t->setDataSource({});
    t->setDelegate({});
  }
  if (comments->commentBar) comments->commentBar->setDelegate({});
}

// ---- Loading -----------------------------------------------------------------------------------------

std::shared_ptr<ui::ViewController> MineTimeLineViewController::groupMainVc() const {
  // Gives the container only when its class name is that of the group main screen, and null for
  // another container or none. The owner is held weakly, so it may already be gone.
  auto owner = ownerViewController.lock();
  return owner && owner->className() == "KRGroupMainViewController" ? owner : nullptr;
}

// Sets the title, adds the publish button in group mode and, when bChoose is set, builds the
// two-segment chooser that switches between created and joined activities.
void MineTimeLineViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kMyStatusesTitle));
  if (acType == kGroupActivities) setRightButtonWithTitle(std::string(kPublishTitle), action(&mtl::Screen::publishAction));
  if (!bChoose) return;
  // Registered before the load, because the next call finds the chooser's layout by name.
  FeedChooseButton::registerInterfaces();
  feedChooseButton = std::dynamic_pointer_cast<FeedChooseButton>(
      utils::KRUIUtils::loadViewFromNibNamed(FeedChooseButton::kActivityInterfaceName));
  if (!feedChooseButton) return;
  // The chooser is centred at x 160, the middle of a 320-point bar. A chooser of 200 by 30 gets x
  // = 160 - 100 = 60 and y = 44 - 15 = 29, or y = 9 on the older systems.
  const double centreY = isSystem7OrLater() ? 44 : 24;
  const ui::Rect f = feedChooseButton->frame();
  feedChooseButton->setFrame(ui::Rect(160 - f.width() / 2, centreY - f.height() / 2, f.width(), f.height()));
  // The screen owns the chooser and the chooser keeps these handlers, so a strong reference here
  // would keep both alive for good.
  std::weak_ptr<mtl::Screen> weak = me<mtl::Screen>();
  // Paints both segments from one flag, so that exactly one looks selected: true selects the left
  // one (created), false the right one (joined).
  auto paint = [](FeedChooseButton& chooser, bool created) {
    const auto white = ui::Color::rgb255(255, 255, 255), grey = ui::Color::rgb255(132, 132, 132);
    if (auto left = chooser.friendsFeedButton()) {
      left->setBackgroundImage(ui::Image::named(created ? FeedChooseButton::kLeftSelectedSegment
                                                        : FeedChooseButton::kLeftNormalSegment),
                               ui::ControlState::Normal);
      left->setTitleColor(created ? white : grey, ui::ControlState::Normal);
    }
    if (auto right = chooser.groupFeedButton()) {
      right->setBackgroundImage(ui::Image::named(created ? FeedChooseButton::kRightNormalSegment
                                                         : FeedChooseButton::kRightSelectedSegment),
                                ui::ControlState::Normal);
      right->setTitleColor(created ? grey : white, ui::ControlState::Normal);
    }
  };
  feedChooseButton->friendsFeedButtonClick(
      [weak, paint](bool) {
        auto s = weak.lock();
        if (!s || !s->feedChooseButton) return;
        paint(*s->feedChooseButton, true);
        // The first page is fetched only if this list was never loaded. A list that was loaded and
        // came back empty is set, so switching back to it sends nothing.
        s->feedsTypeSwitch(kCreated, !s->feedInfos, false);
      },
      [weak, paint](bool) {
        auto s = weak.lock();
        if (!s || !s->feedChooseButton) return;
        paint(*s->feedChooseButton, false);
        s->feedsTypeSwitch(kJoined, !s->joinActivityInfos, false);
      });
  // The created side starts selected, matching the mode viewDidLoad switches to when there is a
  // chooser.
  paint(*feedChooseButton, true);
  if (titleNavBar) titleNavBar->addSubview(feedChooseButton);
}

// Builds the tables, the tips and the bottom bar. Both tips and the bar stay detached here:
// refreshViewUI and refreshBottomNavView attach them when the data or the user's role calls for
// it.
void MineTimeLineViewController::buildViews() {
  auto root = view();
  const ui::Rect b = root->bounds();
  containerView = std::make_shared<ui::View>(b);
  containerView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // Index 0 puts the container beneath what the root view already holds, so a title bar there
  // stays on top of the rows.
  root->insertSubview(containerView, 0);
  auto table = [&](std::string label) {
    auto t = std::make_shared<ui::TableView>(containerView->bounds(), ui::TableViewStyle::Plain);
    t->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    t->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    t->setBackgroundColor(ui::Color::whiteColor());
    // A short list is still pulled to refresh.
    t->setAlwaysBounceVertical(true);
    t->setAccessibilityLabel(std::move(label));
    containerView->addSubview(t);
    return t;
  };
  // The two tables lie on top of each other with one hidden. The first serves created activities,
  // statuses and group activities; the second serves joined activities alone.
  feedTableView = table("feeds");
  joinTableView = table("joined activities");
  joinTableView->setHidden(true);
  // tableView points at the table in use, and feedsTypeSwitch moves it. Code that means one
  // particular list must use feedTableView or joinTableView instead.
  tableView = feedTableView;
  // The rows start below the title bar through an inset, so they can scroll under it. A bar that
  // is not attached takes no room.
  const double barHeight = titleNavBar && titleNavBar->superview() ? titleNavBar->frame().height() : 0;
  auto self = me<mtl::Screen>();
  for (const auto& t : {feedTableView, joinTableView}) {
    t->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    t->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    t->setContentInset(ui::EdgeInsets{barHeight, 0, 0, 0});
    t->setScrollIndicatorInsets(ui::EdgeInsets{barHeight, 0, 0, 0});
  }

  noFeedTipImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 275, 147));
  noFeedTipImageView->setImage(ui::Image::named(kNoStatusesPicture));
  noFeedTipImageView->setAccessibilityLabel("no statuses yet");
  noActivityTipView = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 269));
  noActivityTipView->setAccessibilityLabel("no activities tip");
  noActivityImageView = std::make_shared<ui::ImageView>(noActivityTipView->bounds());
  noActivityImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  noActivityTipView->addSubview(noActivityImageView);

  bottomNavContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), kBottomBarHeight));
  bottomNavContainerView->setBackgroundColor(ui::Color::rgb255(248, 248, 248));
  createButton = ui::Button::withType(ui::ButtonType::Custom);
  createButton->setFrame(ui::Rect(10, 6, b.width() - 20, kBottomBarHeight - 12));
  createButton->setTitle(std::string(kCreateTitle), ui::ControlState::Normal);
  createButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
  createButton->setAccessibilityLabel("create activity");
  std::weak_ptr<mtl::Screen> weak = self;
  createButton->addAction([weak] {
    if (auto s = weak.lock()) s->createActivity(s->createButton.get());
  }, ui::ControlEvent::TouchUpInside);
  bottomNavContainerView->addSubview(createButton);
}

// The views must exist before the rest runs: the comment set-up, the mode switch and the loading
// all follow buildViews, and replies reload the tables made there.
void MineTimeLineViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  view()->setBackgroundColor(ui::Color::whiteColor());
  buildViews();
  comments->setUp();
  if (!ownerViewController.expired()) {
    // The container shows its own bar.
    containerView->setFrame(ui::Rect(0, 0, view()->bounds().width(), view()->bounds().height()));
    // Without its own bar the screen needs no top inset, so the insets buildViews set are cleared
    // for both tables.
    mtl::removeFromSuperview(titleNavBar);
    for (const auto& t : {feedTableView, joinTableView}) {
      t->setContentInset({});
      t->setScrollIndicatorInsets({});
    }
  }
  if (bChoose) {
    if (feedChooseButton) feedChooseButton->setButtonSelectFriendsFeedButton(true);
    // This switch already sets the mode to created and loads its first page. The refreshDataSource
    // call below then just adds the paging footers for the created and joined modes.
    feedsTypeSwitch(kCreated, true, false);
  }
  refreshDataSource();
}

// Adds the paging footer to a table once; later calls find the footer and return, so
// refreshDataSource may run repeatedly.
void MineTimeLineViewController::installLoadMore(const std::shared_ptr<ui::TableView>& table) {
  if (!table) return;
  auto& footer = table == joinTableView ? joinInfiniteScroll : feedInfiniteScroll;
  if (footer) return;
  std::weak_ptr<mtl::Screen> weak = me<mtl::Screen>();
  // The raw table pointer is passed on as an identity to compare, from which loadMoreFeeds works
  // out the mode. It is not dereferenced there, so it need not keep the table alive.
  const ui::TableView* raw = table.get();
  footer = ui::InfiniteScrollView::attach(table, [weak, raw] {
    if (auto s = weak.lock()) s->loadMoreFeeds(raw);
  });
  // A first page may have arrived before the footer existed, when setFooterShown had nothing to
  // act on, so the state is taken from the cursor here.
  footer->setShown((table == joinTableView ? joinNextCursor : nextCursor) != kNoMorePages);
}

// Starts loading for the current mode and makes sure its table can page. It runs from viewDidLoad
// and again from setSubViewTableViewDelHeight.
void MineTimeLineViewController::refreshDataSource() {
  // Without a chooser the joined table cannot be switched to by the user, so it leaves the view
  // tree. The member still holds it.
  if (!bChoose) mtl::removeFromSuperview(joinTableView);
  if (acType == kGroupActivities) {
    setTitle(std::string(kActivitiesTitle));
    getCacheFeeds(kGroupActivities);
    refreshFeeds(kGroupActivities);
    // Next pages ask for the group as it stands at this call. refreshGroupInfo may replace
    // groupInfo later without changing this id.
    loadMoreGroupId_ = groupInfo ? groupInfo->groupId() : std::nullopt;
    installLoadMore(feedTableView);
  } else if (acType == kCreated || acType == kJoined) {
    // No list is requested in these two modes: feedsTypeSwitch loads each one when it is chosen.
    installLoadMore(feedTableView);
    installLoadMore(joinTableView);
  } else if (acType == kStatuses) {
    auto* e = mtl::engine();
    if (userInfo) setTitle(statusesTitleFor(*userInfo, e ? std::optional<std::string>(e->uid()) : std::nullopt));
    // The stored copy is asked for before the live page, so old rows can fill the screen while the
    // request is on its way.
    getCacheFeeds(kStatuses);
    refreshFeeds(kStatuses);
    installLoadMore(feedTableView);
  }
}

std::string MineTimeLineViewController::statusesTitleFor(const KRUserInfo& user,
                                                         const std::optional<std::string>& signedInUid) {
  // With nobody signed in the right side is empty, and it can't equal a uid that has text, so the
  // title falls through to the named form.
  if (mtl::hasText(user.uid) && user.uid == signedInUid) return std::string(kMyStatusesTitle);
  // A user without a nickname gets the title with an empty name. By the measure below, three
  // Chinese characters and two letters count 3 × 2 + 2 = 8; a count equal to kWholeNameBelow is
  // already cut.
  const std::string name = const_cast<KRUserInfo&>(user).nickName().value_or("");
  // Counted with a Chinese character as two, any other as one.
  if (KRCommonUtils::getDistinctAsciiTextNum(name) < kWholeNameBelow)
    return KRTextFormat::withText(kStatusesTitleFormat, name);
  // The cutting helper counts in halves of that measure.
  return KRTextFormat::withText(kCutStatusesTitleFormat, KRCommonUtils::getHanziTextWithText(name, kNameCut / 2));
}

std::shared_ptr<ui::NavigationController> MineTimeLineViewController::timelineNavigationController() const {
  // Inside a container the owner's navigation controller comes first, and this screen's own is the
  // fallback. The result can still be null, so callers test it before pushing.
  if (auto owner = ownerViewController.lock()) {
    if (auto nav = owner->navigationController()) return nav;
  }
  return navigationController();
}

// The screen to pop back to: when embedded it is the container, which stands for this screen on
// the navigation stack.
std::shared_ptr<ui::ViewController> MineTimeLineViewController::timelineBackScreen() {
  if (auto owner = ownerViewController.lock()) return owner;
  return self();
}

// ---- Appearing -------------------------------------------------------------------------------------------

void MineTimeLineViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  auto v = view();
  // The full height is recorded at the first appearance and kept. The tiny threshold means "not
  // recorded yet" without comparing a double with zero exactly.
  if (originalFrameHeight <= 0.00003) originalFrameHeight = v->frame().height();
  // Always worked out from the recorded height, so repeated appearances don't shrink the view
  // further: with 568 and a cut of 50 it is 518 each time, not 468 on the second.
  views::setHeight(*v, originalFrameHeight - delFrameHeight);
  refreshViewUI();
  bViewDisappear = false;
}

void MineTimeLineViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  bViewDisappear = false;
}

void MineTimeLineViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  bViewDisappear = true;
  // An open keyboard or expression panel is closed along with its backdrop, so neither is left
  // over the next screen.
  if (comments->commentBar && (comments->commentBar->isEditing() || comments->commentBar->isExpressionOpen())) {
    comments->closeKeyboardOrExpressView();
    if (comments->bgMarkButtonView) comments->bgMarkButtonView->setHidden(true);
  }
}

// ---- Modes and lists --------------------------------------------------------------------------------------

int MineTimeLineViewController::modeOfTable(const ui::TableView* table) const {
  // The mode comes from the table rather than from acType alone, because a footer or reply may
  // concern the table that is hidden at the moment.
  if (table == joinTableView.get()) return kJoined;
  // The created list shares its table with the other modes.
  return acType == kJoined ? kCreated : acType;
}

std::shared_ptr<ui::TableView> MineTimeLineViewController::tableOfMode(int mode) const {
  return mode == kJoined ? joinTableView : feedTableView;
}

// Finds the list behind a table, or behind the current mode when the table is null. It returns a
// pointer to the optional so callers can still see "never loaded"; an unknown table or mode gives
// null, which the row methods treat as no rows.
std::optional<MineTimeLineViewController::FeedList>* MineTimeLineViewController::customFeedInfos(
    const ui::TableView* table) {
  if (table) {
    if (table == feedTableView.get()) return &feedInfos;
    if (table == joinTableView.get()) return &joinActivityInfos;
    return nullptr;
  }
  if (acType == kJoined) return &joinActivityInfos;
  if (acType == kStatuses || acType == kCreated || acType == kGroupActivities) return &feedInfos;
  return nullptr;
}

// Does nothing until installLoadMore has made the footer, which then reads the cursor for itself.
void MineTimeLineViewController::setFooterShown(int mode, bool shown) {
  if (auto f = mode == kJoined ? joinInfiniteScroll : feedInfiniteScroll) f->setShown(shown);
}

// Picks the indicator for the mode in acType: the group container's if it has one, otherwise this
// screen's own. Created and joined have none, so the result may be null.
std::shared_ptr<ui::ActivityIndicator> MineTimeLineViewController::busyIndicator() const {
  if (acType == kGroupActivities) {
    if (auto container = std::dynamic_pointer_cast<GroupContainer>(groupMainVc()))
      if (auto indicator = container->refreshIndicator()) return indicator;
    return loadingIndicator;
  }
  if (acType == kStatuses) return loadingIndicator;
  return nullptr;
}

// Shows one of the two activity lists and loads it if asked. For the other modes it just updates
// the tips, as they have a single table.
void MineTimeLineViewController::feedsTypeSwitch(int type, bool needCacheFeeds, bool needRefreshFeeds) {
  if (type == kCreated || type == kJoined) {
    auto shown = tableOfMode(type);
    auto other = tableOfMode(type == kCreated ? kJoined : kCreated);
    if (shown && other) {
      // A deceleration rate of 0 stops the outgoing table from gliding on while hidden; the
      // incoming one gets its rate back.
      other->setDecelerationRate(0.0);
      shown->setDecelerationRate(1.0);
      other->setHidden(true);
      shown->setHidden(false);
      tableView = shown;
    }
    if (noActivityImageView) noActivityImageView->setHidden(true);
    setFooterShown(type, cursorOf(type) != kNoMorePages);
    // Set before the loads and refreshViewUI, which read it to choose the indicator and the tip.
    acType = type;
    // needCacheFeeds implies a live refresh too, so needRefreshFeeds matters only when it is
    // false. The tips are left to the replies here, since the list is about to change.
    if (needCacheFeeds) {
      getCacheFeeds(type);
      refreshFeeds(type);
      return;
    }
    if (needRefreshFeeds) refreshFeeds(type);
  }
  refreshViewUI();
}

// The one place where a mode becomes a request. The stored first page, the live first page and the
// next pages all pass through it, so their parameters stay in step. An unknown mode or a missing
// engine gives false.
bool MineTimeLineViewController::sendPage(int mode, int64_t cursor, const std::optional<std::string>& groupId,
                                          int32_t tag, base::Error* error) {
  auto* e = mtl::engine();
  if (!e) return false;
  // Read anew for every request.
  const int32_t n = FriendsTimelineViewController::configuredCommentCount();
  // Without a user the uid goes out empty. Group mode ignores it and uses groupId instead.
  const std::string uid = userInfo ? userInfo->uid.value_or("") : "";
  switch (mode) {
    case kStatuses:
      return e->userTimelineWithFeature(0, n, n, cursor, kPageCount, std::nullopt, uid, true, tag, error);
    case kCreated:
      return e->groupActivityCreateListWithUid(uid, cursor, kPageCount, n, n, 0, tag, error);
    case kJoined:
      return e->groupActivityJoinListWithUid(uid, cursor, kPageCount, n, n, 0, tag, error);
    case kGroupActivities:
      return e->feedTimelineWithGroupId(groupId, kActivityFeature, n, n, cursor, kPageCount, std::nullopt, tag, error);
    default:
      return false;
  }
}

void MineTimeLineViewController::getCacheFeeds(int mode) {
  auto* e = mtl::engine();
  if (!e) return;
  std::weak_ptr<mtl::Screen> weak = me<mtl::Screen>();
  const auto groupId = groupInfo ? groupInfo->groupId() : std::nullopt;
  // The sending callback borrows mode and groupId from this call's frame, so it has to run before
  // the method returns. The reply callback may come later, so it copies the mode and holds the
  // screen weakly.
  readStoredEngineReply(
      *e,
      [&](int32_t tag, base::Error* error) { return sendPage(mode, kFirstPageCursor, groupId, tag, error); },
      [weak, mode](const KREngineReply& reply) {
        auto s = weak.lock();
        // A stored copy that is absent or not an object is dropped silently, since having none is
        // normal; a live reply that is missing shows a warning instead.
        if (!s || !reply || !reply->is_object()) return;
        s->doRefreshFeedsRespond(mode, reply, true);
      });
}

void MineTimeLineViewController::refreshFeeds(int mode) {
  auto* e = mtl::engine();
  if (!e) return;
  // busyIndicator reads acType and takes no argument, so the mode is swapped in for that one call
  // and restored at once.
  const int saved = acType;
  // The indicator belongs to the mode refreshed.
  acType = mode;
  auto indicator = busyIndicator();
  acType = saved;
  if (indicator) indicator->startAnimating();
  std::weak_ptr<mtl::Screen> weak = me<mtl::Screen>();
  const auto groupId = groupInfo ? groupInfo->groupId() : std::nullopt;
  sendEngineRequest(
      *e,
      [weak, mode](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->doRefreshFeedsRespond(mode, reply, false);
      },
      [&](int32_t tag, base::Error* error) { return sendPage(mode, kFirstPageCursor, groupId, tag, error); },
      "multi-mode timeline page");
}

void MineTimeLineViewController::refreshCommonFeeds() {
  // The range test relies on kStatuses being the lowest mode value and kGroupActivities the
  // highest; a new mode outside them would not be refreshed by pulling.
  if (acType >= kStatuses && acType <= kGroupActivities) refreshFeeds(acType);
}

// Takes in a first page, stored or live, and replaces the mode's list. The mode is the one that
// was requested, which may differ from the one on screen by the time the reply comes.
void MineTimeLineViewController::doRefreshFeedsRespond(int mode, const std::optional<nlohmann::json>& reply,
                                                       bool isCache) {
  {
    // Stopped before any of the returns below, so a failed reply doesn't leave it turning. A
    // turning indicator also blocks pull to refresh, so it must not stay on.
    const int saved = acType;
    acType = mode;
    auto indicator = busyIndicator();
    acType = saved;
    if (indicator) indicator->stopAnimating();
  }
  // No reply at all gets a fixed warning, while a refusal below is shown from the reply's own
  // content. Both leave the present rows alone.
  if (!reply) {
    utils::KRUIUtils::showWarningTip(kLoadFailedText, view(), kWarningHUDDuration);
    return;
  }
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  // A live reply came first: the stored copy is older.
  if (isCache && listOf(mode)) return;
  auto page = TimelineRows::pageOf(*reply);
  if (!page) return;
  // Next pages still in flight continued the list being replaced.
  if (!isCache) ++firstPagesOf(mode);
  // List, cursor and footer change together and before reloadData, because the table counts its
  // rows from the list during the reload.
  listOf(mode) = std::move(page->feeds);
  cursorOf(mode) = page->cursor;
  setFooterShown(mode, page->cursor != kNoMorePages);
  if (auto t = tableOfMode(mode)) t->reloadData();
  refreshViewUI();
}

// ---- Paging ---------------------------------------------------------------------------------------------------

void MineTimeLineViewController::loadMoreFeeds(const ui::TableView* table) {
  // Fetches the page after the last one and appends it. The cursor read here is both the stop sign
  // and the position the request continues from.
  const int mode = modeOfTable(table);
  auto footer = mode == kJoined ? joinInfiniteScroll : feedInfiniteScroll;
  const int64_t cursor = cursorOf(mode);
  // A cursor of 0 leaves nothing to continue from and is handled like the end marker: the footer
  // stops and hides, and no request goes out.
  if (cursor == kNoMorePages || cursor == 0) {
    if (footer) footer->stopLoading();
    setFooterShown(mode, false);
    return;
  }
  // While this screen's indicator shows a first page loading, the list is about to be replaced, so
  // the next page is not started. Group mode skips this test and relies on the first-page counter.
  if (mode != kGroupActivities && loadingIndicator && loadingIndicator->isAnimating()) {
    if (footer) footer->stopLoading();
    return;
  }
  auto* e = mtl::engine();
  if (!e) return;
  std::weak_ptr<mtl::Screen> weak = me<mtl::Screen>();
  // Remembers which first page this request continues. If the counter is 3 now and a refresh
  // raises it to 4 before the reply, the page is dropped rather than appended to a list it doesn't
  // follow.
  const uint64_t firstPage = firstPagesOf(mode);
  const auto groupId = mode == kGroupActivities ? loadMoreGroupId_ : std::nullopt;
  sendEngineRequest(
      *e,
      [weak, mode, firstPage](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s) return;
        // The footer stops before the checks below, so it doesn't keep turning when the page is
        // stale or refused.
        if (auto footer = mode == kJoined ? s->joinInfiniteScroll : s->feedInfiniteScroll) footer->stopLoading();
        // A newer first page replaced the list this page continued.
        if (firstPage != s->firstPagesOf(mode)) return;
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s->view(), nullptr);
          return;
        }
        auto page = TimelineRows::pageOf(*reply);
        if (!page) return;
        auto& list = s->listOf(mode);
        // The list may never have been set, so it is created before rows are appended.
        if (!list) list.emplace();
        for (auto& f : page->feeds) list->push_back(std::move(f));
        s->cursorOf(mode) = page->cursor;
        s->setFooterShown(mode, page->cursor != kNoMorePages);
        // In group mode the tips are left as they are after a next page; the other modes check
        // again whether rows or a tip should show.
        if (mode != kGroupActivities) s->refreshViewUI();
        if (auto t = s->tableOfMode(mode)) t->reloadData();
      },
      [&](int32_t tag, base::Error* error) { return sendPage(mode, cursor, groupId, tag, error); },
      "multi-mode timeline next page");
}

// ---- Tips -----------------------------------------------------------------------------------------------------

void MineTimeLineViewController::showTip(std::string_view picture, ui::Rect frame) {
  // One tip view serves the created, joined and group modes with different pictures and frames.
  // Removing it and adding it again also brings it in front of its siblings.
  mtl::removeFromSuperview(noActivityTipView);
  noActivityTipView->setFrame(frame);
  noActivityImageView->setImage(ui::Image::named(picture));
  // feedsTypeSwitch hides the picture when modes change, so it has to be unhidden each time a tip
  // is shown.
  noActivityImageView->setHidden(false);
  view()->addSubview(noActivityTipView);
}

void MineTimeLineViewController::hideTip() { mtl::removeFromSuperview(noActivityTipView); }

// Decides between rows and an empty tip for the mode on screen. It reads just the lists and
// cursors, so it can be called after any change to them.
void MineTimeLineViewController::refreshViewUI() {
  auto v = view();
  // A call before buildViews returns here, as there are no tips or tables yet.
  if (!v || !noActivityTipView || !tableView) return;
  const double h = v->bounds().height();
  const double barHeight = titleNavBar && titleNavBar->superview() ? titleNavBar->frame().height() : 0;
  // Empty needs both no rows and the end marker. While the cursor still allows another page, an
  // empty list shows no tip.
  auto empty = [](const std::optional<FeedList>& list, int64_t cursor) {
    return mtl::isEmpty(list) && cursor == kNoMorePages;
  };
  switch (acType) {
    case kStatuses: {
      if (empty(feedInfos, nextCursor)) {
        // Already in place, so it is not centred and added again.
        if (noFeedTipImageView->superview()) return;
        const ui::Rect f = noFeedTipImageView->frame();
        noFeedTipImageView->setFrame(ui::Rect((v->bounds().width() - f.width()) / 2, 0, f.width(), f.height()));
        // This tip sits inside the table, which stays visible, so it moves with the rows area. The
        // other modes put the tip on the screen's view and hide the table.
        tableView->addSubview(noFeedTipImageView);
      } else {
        mtl::removeFromSuperview(noFeedTipImageView);
      }
      return;
    }
    case kCreated:
      if (empty(feedInfos, nextCursor)) {
        // Centred in the room left under the bar: with a height of 568, a bar of 64 and no cut, y
        // = (568 - 64 - 180) / 2 = 162.
        showTip(kNoCreatedPicture, ui::Rect(20, (h - barHeight - 180 - delFrameHeight) / 2, 290, 180));
        tableView->setHidden(true);
      } else {
        tableView->setHidden(false);
        hideTip();
      }
      return;
    case kJoined:
      if (empty(joinActivityInfos, joinNextCursor)) {
        showTip(kNoJoinedPicture, ui::Rect(89, 190, 130, 170));
        joinTableView->setHidden(true);
      } else {
        joinTableView->setHidden(false);
        hideTip();
      }
      return;
    case kGroupActivities: {
      bool shown = false;
      // Unlike the created mode, group mode wants a list that was really loaded. An unset list
      // shows no such tip, because nothing is known about the group yet.
      if (feedInfos && feedInfos->empty() && nextCursor == kNoMorePages) {
        showTip(kNoGroupActivityPicture, ui::Rect(0, (h - 369 - delFrameHeight) / 2, 320, 269));
        tableView->setHidden(true);
        shown = true;
      } else {
        tableView->setHidden(false);
        hideTip();
      }
      auto groups = KRGroupsManager::shareInstancePtr();
      const std::string gid = groupInfo ? groupInfo->groupId().value_or("") : "";
      // Membership is judged by the groups manager knowing this id. A missing manager or an empty
      // id counts as not joined.
      const bool joined = groups && !gid.empty() && groups->getGroupInfoByGid(gid);
      // In a paid group a visitor with no rows gets the visitor picture, replacing the tip chosen
      // above. An unset list counts here too, so it can show before a reply arrives.
      if (isVIPGroup() && !joined && mtl::isEmpty(feedInfos)) {
        showTip(kVisitorPicture, ui::Rect(0, (h - 165 - delFrameHeight) / 2, 320, 232));
        tableView->setHidden(true);
      } else if (!shown) {
        // Reached only when no empty tip was chosen above; without the shown flag this branch
        // would undo that tip.
        tableView->setHidden(false);
        hideTip();
      }
      return;
    }
    default:
      return;
  }
}

// ---- Rights and creating activities ------------------------------------------------------------------------

bool MineTimeLineViewController::isAllowNormalPublishFeed() const {
  // No group means no right; this holds for both publishing checks.
  return groupInfo && groupInfo->roleReaches(kStatusWriteKey);
}

bool MineTimeLineViewController::isAllowNormalPublishActivity() const {
  return groupInfo && groupInfo->roleReaches(kActivityWriteKey);
}

// Decides which groups can show the visitor picture in refreshViewUI; no group counts as not paid.
bool MineTimeLineViewController::isVIPGroup() const { return groupInfo && groupInfo->needPay == 1; }

// Opens the creation screen; both ways in check the user's rights first. Without a navigation
// controller or a screen from the factory nothing happens.
void MineTimeLineViewController::pushCreator() {
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::CreateActivityArgs args;
  args.groupInfo = groupInfo;
  std::weak_ptr<mtl::Screen> weak = me<mtl::Screen>();
  // The creation screen keeps this callback, so it holds the timeline weakly. If no activity is
  // handed over, the id is empty and the join step is skipped.
  args.didCreate = [weak](ui::ViewController& creator, const std::shared_ptr<KRFeedInfo>& activity) {
    if (auto s = weak.lock()) s->createActivityViewController(creator, activity ? activity->feedId : std::nullopt);
  };
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kCreateActivity, args)) nav->pushViewController(screen, true);
}

void MineTimeLineViewController::publishAction(ui::Control*) {
  // This button is shown without regard to rights, so both rights are checked when it is pressed.
  if (isAllowNormalPublishFeed() && isAllowNormalPublishActivity()) return pushCreator();
  utils::KRUIUtils::showCommonTip(kNoRightTip, view());
}

void MineTimeLineViewController::createActivity(ui::Control*) {
  // Only the status right is tested here, because refreshBottomNavView enables the button
  // according to the activity right. A press on the button therefore needs both.
  if (isAllowNormalPublishFeed()) return pushCreator();
  utils::KRUIUtils::showCommonTip(kNoRightTip, view());
}

void MineTimeLineViewController::createActivityViewController(ui::ViewController&,
                                                              const std::optional<std::string>& feedId) {
  // Leaves the creation screen first, so the join and the refresh happen with the timeline back in
  // front.
  if (auto nav = timelineNavigationController()) nav->popToViewController(timelineBackScreen(), true);
  auto* e = mtl::engine();
  if (e && mtl::hasText(feedId)) {
    // The creator joins the new activity; the answer is not looked at.
    base::Error error;
    if (!e->activityFeedJoinWithActivityId(*feedId, e->getConnectTag(), &error))
      PLX_LOG_WARN("activity join not sent: {}", error.description);
  }
  // Runs whether or not the join was sent, so the new activity can appear in the list even if
  // joining failed.
  refreshGroupActivityFeeds();
}

// ---- The bottom bar and the container's hooks -----------------------------------------------------------------

void MineTimeLineViewController::refreshBottomNavView() {
  // Keeps the bottom bar and the table's height in step: the bar is there for a non-zero role and
  // gone otherwise.
  auto v = view();
  if (!v || !bottomNavContainerView || !tableView) return;
  if (groupInfo && groupInfo->role() != 0) {
    // A bar already in this view is left as it stands, and so are its button and the table height.
    if (bottomNavContainerView->superview().get() == v.get()) return;
    const double barHeight = bottomNavContainerView->frame().height();
    // The table ends where the bar begins: with a view of 568 and a bar of 50, the bar sits at y =
    // 518 and the table is 518 high.
    const double top = v->bounds().height() - barHeight;
    bottomNavContainerView->setFrame(ui::Rect(0, top, v->bounds().width(), barHeight));
    bottomNavContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
    views::setHeight(*tableView, top);
    v->addSubview(bottomNavContainerView);
    if (auto bg = ui::Image::named(kCreatePicture))
      createButton->setBackgroundImage(bg->stretchableImage(37, 19), ui::ControlState::Normal);
    if (auto bg = ui::Image::named(kCreateDisabledPicture))
      createButton->setBackgroundImage(bg->stretchableImage(5, 5), ui::ControlState::Disabled);
    createButton->setEnabled(isAllowNormalPublishActivity());
  } else {
    mtl::removeFromSuperview(bottomNavContainerView);
    // The table takes back the room the bar used; otherwise a gap would stay at the bottom.
    views::setHeight(*tableView, v->bounds().height());
  }
}

void MineTimeLineViewController::switchViewToShow(bool shown) {
  // Several pages can live in one container, so just the page being shown should answer the
  // scroll-to-top gesture.
  if (tableView) tableView->setScrollsToTop(shown);
}

// The container may hand over the group before the view is loaded, when there is no bar to update
// yet.
void MineTimeLineViewController::refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) {
  groupInfo = group;
  if (isViewLoaded()) refreshBottomNavView();
}

// A positive height means the container takes that much room and the user is a visitor; zero or
// less means the content may be loaded. The new height itself is applied to the frame in
// viewWillAppear.
void MineTimeLineViewController::setSubViewTableViewDelHeight(double height) {
  delFrameHeight = height;
  if (height > 0) {
    // A visitor: nothing of the group is listed.
    if (feedInfos) feedInfos->clear();
    // Ends paging along with the cleared list, which is also the pair of conditions the empty tip
    // requires.
    nextCursor = kNoMorePages;
    // Changes the shared group object, so whoever else holds it sees role 0 too.
    // refreshBottomNavView then removes the bar.
    if (groupInfo) groupInfo->setRole(0);
    // Skipped while the screen is away; viewWillAppear updates the tips when it returns.
    if (isViewLoaded() && !bViewDisappear) {
      refreshViewUI();
      refreshBottomNavView();
    }
    return;
  }
  refreshDataSource();
}

// Moves the start of the rows when the area above them changes height: with 40 for that area and a
// bar of 44, the top inset becomes 84.
void MineTimeLineViewController::titleButtonFrameChanged(double height) {
  if (!tableView) return;
  const double barHeight = titleNavBar ? titleNavBar->frame().height() : 0;
  // Read before the new inset is set, because the last step needs the old resting position.
  const ui::EdgeInsets old = tableView->contentInset();
  const double top = height + barHeight;
  tableView->setContentInset(ui::EdgeInsets{top, old.left, 0, old.right});
  const ui::EdgeInsets oldIndicator = tableView->scrollIndicatorInsets();
  tableView->setScrollIndicatorInsets(ui::EdgeInsets{top, oldIndicator.left, 0, oldIndicator.right});
  const double y = tableView->contentOffset().y;
  // A table at rest or pulled past it moves to the new resting place: with the inset going from 44
  // to 84, an offset of -44 becomes -84. One scrolled down to 100 stays, so the reader keeps their
  // place.
  if (y <= -top || y <= -old.top) tableView->setContentOffset({tableView->contentOffset().x, -top});
}

// ---- Rows ------------------------------------------------------------------------------------------------------

int MineTimeLineViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  // A list that was never loaded, or a table this screen doesn't know, has no rows.
  auto* list = customFeedInfos(&table);
  return list && *list ? int((*list)->size()) : 0;
}

double MineTimeLineViewController::tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  auto feed = TimelineRows::feedAt(customFeedInfos(&table), indexPath.row);
  if (!feed) return 0;
  // Pinned rows have a fixed height. This test must match the one in
  // tableViewCellForRowAtIndexPath, or a row would get the height of the other kind of cell.
  if (feed->isTop) return kPinnedRowHeight;
  return rows->rowHeight(feed, true, feed->fflag != KRFeedInfo::kFlagActivity);
}

ui::TableViewCellPtr MineTimeLineViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& indexPath) {
  auto feed = TimelineRows::feedAt(customFeedInfos(&table), indexPath.row);
  if (feed && feed->isTop) {
    // Pinned cells have their own reuse identifier, so they are not mixed with ordinary ones. A
    // recycled cell still carries its old feed until setFeedInfo replaces it.
    auto cell = std::dynamic_pointer_cast<FeedStickCell>(table.dequeueReusableCell(std::string(FeedStickCell::kReuseIdentifier)));
    if (!cell) cell = FeedStickCell::make();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFeedInfo(feed);
    return cell;
  }
  return rows->feedCell(table, feed, true, true);
}

void MineTimeLineViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                  const ui::IndexPath& indexPath) {
  // The last argument tells the opener whether the feed belongs to a real group; a missing feed
  // counts as no group.
  auto feed = TimelineRows::feedAt(customFeedInfos(&table), indexPath.row);
  rows->openFeed(table, indexPath, feed && mtl::isGroupId(feed->groupId));
}

void MineTimeLineViewController::feedTimelineCellClickWithCell(FeedTimelineCell2& cell) {
  // The cell is looked up in the table on screen, then handled like a tap on its row. A cell that
  // has no row there any more is ignored.
  if (!tableView) return;
  if (auto indexPath = tableView->indexPathForCell(cell)) tableViewDidSelectRowAtIndexPath(*tableView, *indexPath);
}

void MineTimeLineViewController::feedTimelineCellAvatarClickWithCell(FeedTimelineCell2& cell) {
  // Opens the author's profile through the same method as a name in a comment, once it is clear
  // there is a uid to open.
  auto feed = rows->feedOfCell(cell);
  if (!feed || !feed->userInfo || !mtl::hasText(feed->userInfo->uid)) return;
  feedCommentCellCommentToClickLinkWithCell(cell, feed->userInfo);
}

void MineTimeLineViewController::feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2& cell,
                                                                           const std::shared_ptr<KRUserInfo>& user) {
  auto nav = timelineNavigationController();
  if (!nav || !user) return;
  KRScreenFactories::ProfileArgs args;
  args.userInfo = user;
  auto feed = rows->feedOfCell(cell);
  // Records which group the profile was reached from. A feed outside a group leaves both source
  // fields unset.
  if (feed && feed->groupInfo() && mtl::isGroupId(feed->groupInfo()->groupId())) {
    args.sourceType = feed->groupInfo()->cat2 == 1 ? "uni_group" : "group";
    args.sourceValue = feed->groupInfo()->groupId();
  }
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kProfile, args)) nav->pushViewController(screen, true);
}

void MineTimeLineViewController::feedTimelineCellGroupClickWithCell(FeedTimelineCell2& cell) {
  auto nav = timelineNavigationController();
  auto feed = rows->feedOfCell(cell);
  if (!nav || !feed) return;
  ui::ViewControllerPtr screen;
  // A feed without a real group leads to its author's page instead of a group home.
  if (!mtl::isGroupId(feed->groupId)) {
    KRScreenFactories::PersonDynamicArgs args;
    args.userInfo = feed->userInfo;
    screen = KRScreenFactories::make(KRScreenFactories::kPersonDynamic, args);
  } else {
    KRScreenFactories::GroupHomeArgs args;
    args.groupInfo = feed->groupInfo();
    // The feed may carry just the group's id, so a bare group object with that id is made for the
    // home screen to start from.
    if (!args.groupInfo) {
      args.groupInfo = std::make_shared<KRGroupInfo>();
      args.groupInfo->setGroupId(feed->groupId);
    }
    screen = KRScreenFactories::make(KRScreenFactories::kGroupHome, args);
  }
  if (screen) nav->pushViewController(screen, true);
}

// ---- Scrolling -------------------------------------------------------------------------------------------------

void MineTimeLineViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  // Marks that the user's finger moved the list. pullRefreshStep needs this mark and clears it, so
  // one drag starts at most one refresh.
  isScrollViewDrag = true;
  comments->resetReply();
  comments->closeKeyboardOrExpressView();
}

// Pull to refresh in two steps: one call past the threshold arms it, and a later one starts the
// refresh. It returns true only when a refresh was started.
bool MineTimeLineViewController::pullRefreshStep(ui::ScrollView& scrollView, bool released) {
  auto indicator = busyIndicator();
  // Nothing is armed or started while a load is showing.
  if (indicator && indicator->isAnimating()) return false;
  const double y = scrollView.contentOffset().y;
  // Offsets are negative above the rows. With an inset of 64 and a pull distance of 60 the
  // threshold is -124: an offset of -130 counts as pulled, -100 does not.
  const double pulled = -(scrollView.contentInset().top + kPullDistance);
  if (y >= pulled) return false;
  if (readyForRefresh && isScrollViewDrag) {
    readyForRefresh = false;
    isScrollViewDrag = false;
    refreshCommonFeeds();
    return true;
  }
  // Arms only once the finger is off, so a pull still held down does not refresh yet.
  if (!readyForRefresh && (released || !scrollView.isDragging())) readyForRefresh = true;
  return false;
}

void MineTimeLineViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  pullRefreshStep(scrollView, false);
  // The like and comment popup belongs to a row's position, so it goes away as soon as the rows
  // move.
  if (comments->isLikeAndCommentActionsViewShown()) comments->hideLikeAndCommentActionsView();
}

// On a pull past the threshold the first call arms and the second refreshes. If the pull was armed
// already, the first call refreshes and the second is skipped.
void MineTimeLineViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
  // The table comes to rest at once on release, so the released pull is
  // judged here as the spring back would judge it: ready, then refresh.
  if (!pullRefreshStep(scrollView, true)) pullRefreshStep(scrollView, true);
}

// ---- What the shared machinery asks -----------------------------------------------------------------------------

std::vector<TimelineHost::Listing> MineTimeLineViewController::timelineListings() {
  // Pairs each table with its list by pointer, so the shared code works on the live lists; the
  // pointers are good for as long as this screen exists.
  return {{feedTableView, &feedInfos}, {joinTableView, &joinActivityInfos}};
}

// Finds every row that shows a feed, in both lists, since an activity can be created and joined by
// the same user. The positions hold until a list changes, and an empty id matches nothing.
std::vector<TimelineHost::Record> MineTimeLineViewController::recordsOf(const std::string& id) {
  std::vector<Record> records;
  if (id.empty()) return records;
  for (size_t i = 0; feedInfos && i < feedInfos->size(); ++i)
    if ((*feedInfos)[i] && (*feedInfos)[i]->feedId == id) records.push_back({feedTableView, &feedInfos, i});
  for (size_t i = 0; joinActivityInfos && i < joinActivityInfos->size(); ++i)
    if ((*joinActivityInfos)[i] && (*joinActivityInfos)[i]->feedId == id)
      records.push_back({joinTableView, &joinActivityInfos, i});
  return records;
}

}  // namespace parlix
