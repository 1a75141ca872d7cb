// A person's feed page and the meal list: pages, the header, the tips,
// publishing from the "today" entry and keeping rows in step with the
// detail screens.

#include "feeds/timelines/PersonDynamicViewController.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "Utils/Views/ViewBuilders.h"
#include "data/KRFeedPulishManager.h"
#include "feeds/timelines/FriendsTimelineViewController.h"
#include "media/KRPhotoPickers.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ScrollView.h"

namespace parlix {
namespace person_dynamic {

using Json = nlohmann::json;
using Screen = PersonDynamicViewController;
using FeedPtr = Screen::FeedPtr;

// How far, in points beyond the top inset, the meal list must be pulled to refresh. With an inset
// of 20 the offset has to drop below -80.
constexpr double kRefreshPull = 60;

// Hands out a borrowed pointer that can be null, which is why callers test it before sending
// anything.
KorvaleEngine* engine() { return KorvaleEngine::shareInstancePtr().get(); }

// Accepts a null or detached view, so refreshViewUIInfo can call it on each pass without knowing
// whether the tip was ever placed.
void removeFromSuperview(const ui::ViewPtr& v) {
  if (v && v->superview()) v->removeFromSuperview();
}

// Makes the local "today" row. Its empty id keeps it out of the id lookups here: it cannot be
// opened, removed by a detail screen or returned by recordsOf. Being dated now, it also counts as
// a row for today in addTopRubMealFeed.
FeedPtr topEntry(std::string_view text) {
  auto top = std::make_shared<KRFeedInfo>();
  top->isTop = true;
  top->crateAt = base::Date::now();
  top->feedId = std::string();
  top->text = std::string(text);
  return top;
}

// Decides by the formatted text and not by comparing times, so kToday has to stay the same wording
// that KRUIUtils returns for the current day.
bool isToday(const KRFeedInfo& f) {
  return utils::KRUIUtils::dateDiscriptionFromNowMonthAndDay(f.crateAt, true) == Screen::kToday;
}

}  // namespace person_dynamic

namespace pd = person_dynamic;

// The table may be held elsewhere and outlive the page, so it is cut off from the page first. It
// is null when the view was never loaded.
PersonDynamicViewController::~PersonDynamicViewController() {
  if (tableView) {
    tableView->setDataSource({});
    tableView->setDelegate({});
  }
}

// Until the view loads, the header shares the caller's record; viewDidLoad then swaps in a copy
// made from given_. Nothing is redrawn here.
void PersonDynamicViewController::setUserInfo(const std::shared_ptr<KRUserInfo>& user) {
  given_ = user;
  header->userInfo = user;
}

std::shared_ptr<KRUserInfo> PersonDynamicViewController::userInfo() const { return header->userInfo; }

// Worked out afresh on each call, so it follows both the header's record and the engine's
// signed-in uid. A missing engine, record or uid counts as a visitor, which means no "today" entry
// and the visitor's tip.
bool PersonDynamicViewController::isOwnerUser() const {
  auto* e = pd::engine();
  const auto& user = header->userInfo;
  return e && user && user->uid && *user->uid == e->uid();
}

// ---- Loading ---------------------------------------------------------------------------------------

void PersonDynamicViewController::initNormalTitleNavBarSubviews() {
  // The mode is read while the bar is being built, so vcType has to be set before then.
  if (vcType == kMealsMode) {
    setTitle(std::string(kMealTitle));
    setRightButtonWithTitle(std::string(kMealNotices), action(&PersonDynamicViewController::rubMealManage));
  } else {
    setTitle(std::string(kOwnTitle));
    setRightButtonWithImage(ui::Image::named(kMessagesPicture), action(&PersonDynamicViewController::leftMessageAction));
    if (titleNavBarRightBtn) titleNavBarRightBtn->setAccessibilityLabel("my messages");
  }
}

// Builds the table, header and tips, then fills the list twice: from the stored page, so there is
// something to show early, and from a live request. firstPageRespond settles which of the two
// wins. The meal list leaves halfway, without the person request, the refresh circle or the scroll
// bar inset.
void PersonDynamicViewController::viewDidLoad() {
  // The page's own copy: later answers change only this record.
  if (given_) {
    auto copy = std::make_shared<KRUserInfo>();
    copy->setUserInfoByJsonDic(given_->userInfoByJsonDic);
    // Assigned after the dictionary, so the copy ends up with the given uid whatever the
    // dictionary holds.
    copy->uid = given_->uid;
    header->userInfo = copy;
  }
  KRSuperViewController::viewDidLoad();
  auto self = me<PersonDynamicViewController>();
  std::weak_ptr<PersonDynamicViewController> weak = self;

  auto& center = base::NotificationCenter::defaultCenter();
  auto feedOf = [](const base::Notification& n) -> FeedPtr {
    // The pointer form of any_cast yields null for an object of another type instead of throwing,
    // so a notification with a different payload is ignored.
    const auto* feed = std::any_cast<FeedPtr>(&n.object);
    return feed ? *feed : nullptr;
  };
  // Registers one handler for a feed notification. The callback holds the page weakly, and calls
  // the handler only if the page still exists and the notification carries a feed that is not
  // null.
  auto observe = [&](std::string_view name, void (PersonDynamicViewController::*handler)(const FeedPtr&)) {
    observations_.emplace_back(center, center.addObserver(this, std::string(name), nullptr,
                                                           [weak, handler, feedOf](const base::Notification& n) {
                                                             auto s = weak.lock();
                                                             auto feed = feedOf(n);
                                                             if (s && feed) ((*s).*handler)(feed);
                                                           }));
  };
  observe(KRFeedPulishManager::kFeedStartNotification, &PersonDynamicViewController::handleStartPublicFeed);
  observe(KRFeedPulishManager::kFeedFinishNotification, &PersonDynamicViewController::handleFinishPublicFeed);

  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  tableView = std::make_shared<ui::TableView>(b, ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView->setBackgroundColor(ui::Color::whiteColor());
  tableView->setAccessibilityLabel("person feeds");
  // Inserted at index 0, so the table lies beneath whatever the base class has already put into
  // the view.
  root->insertSubview(tableView, 0);

  header->fadingCircle = true;
  header->coverHintWanted = false;
  header->buildHeader(b.width());
  // The height is fixed before the view becomes the table's header; refreshViewUIInfo later
  // measures the tips' positions from it.
  views::setHeight(*header->headView, kHeadHeight);

  footerView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, b.width(), 40));
  std::static_pointer_cast<ui::ImageView>(footerView)->setImage(ui::Image::named(kFooterPicture));
  std::static_pointer_cast<ui::ImageView>(footerView)->setContentMode(ui::ContentMode::Center);
  footerView->setAccessibilityLabel("end of feeds");
  noFeedTipImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 130, 80));
  noFeedTipImageView->setImage(ui::Image::named(kNoFeedPicture));
  noFeedTipImageView->setAccessibilityLabel("no feeds of mine yet");
  noFeedTipVisitorImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 230, 150));
  noFeedTipVisitorImageView->setImage(ui::Image::named(kNoFeedVisitorPicture));
  noFeedTipVisitorImageView->setAccessibilityLabel("no feeds to see");

  tableView->setTableHeaderView(header->headView);
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  // Has to follow setTableHeaderView: on the owner's meal list this call takes the header away
  // again, and the other order would bring it back.
  refreshDynamicInfoShow(true);

  auto more = [weak] {
    if (auto s = weak.lock()) s->loadMore();
  };
  if (vcType == kMealsMode) {
    getCacheRubMeal();
    refreshRubMeal();
    infiniteScroll = ui::InfiniteScrollView::attach(tableView, more);
    return;
  }
  requestPerson();
  if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(!isOwnerUser());
  header->makeCircle(*root, titleNavBar);
  const double barHeight = titleNavBar ? titleNavBar->frame().height() : 0;
  tableView->setScrollIndicatorInsets(ui::EdgeInsets{barHeight, 0, 0, 0});
  getCacheSelfFeeds();
  refreshFeeds();
  infiniteScroll = ui::InfiniteScrollView::attach(tableView, more);
  // A page that was answered before the line above called setPaging while infiniteScroll was still
  // null, so the paging state is applied once more.
  setPaging(nextCursor != kNoMorePages);
}

void PersonDynamicViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  disappeared_ = false;
}

void PersonDynamicViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  disappeared_ = true;
}

// Fetches the person's full record and redraws the header with it. The reply holds the page
// strongly, so the page lives at least until the answer arrives.
void PersonDynamicViewController::requestPerson() {
  auto* e = pd::engine();
  const auto& user = header->userInfo;
  if (!e || !user || !user->uid) return;
  auto self = me<PersonDynamicViewController>();
  // Copied out because header->userInfo may be another record by the time the reply needs the uid.
  const std::string uid = *user->uid;
  sendEngineRequest(
      *e,
      [self, uid](const KREngineReply& reply) {
        // Only while the page is still shown in a navigation stack.
        if (!self->navigationController()) return;
        if (isGoodReply(reply)) {
          const auto* result = base::json::find(*reply, "result");
          if (!result || !result->is_object()) return;
          auto fresh = std::make_shared<KRUserInfo>();
          fresh->setUserInfoByJsonDic(*result);
          // Without this, a reply that lacks a uid would make isOwnerUser false and turn the
          // owner's own page into a visitor's.
          if (!fresh->uid) fresh->uid = uid;
          self->header->userInfo = fresh;
          self->refreshDynamicInfoShow(false);
          return;
        }
        // A missing reply or an empty message stays silent, and the header keeps the record it
        // had.
        const auto error = reply ? KorvaleEngineCore::getErrorMsgWithReponseDic(reply) : std::nullopt;
        if (error && !error->empty()) utils::KRUIUtils::showAlertWithMsg(*error);
      },
      [&](int32_t tag, base::Error* error) { return e->getUserInfoWithUid(uid, tag, error); }, "person record");
}

// Sets the title and redraws the header from the current record. A visitor sees the person's
// nickname, or an empty title when there is none. The owner's meal list needs no header, so it
// takes its own branch and returns early.
void PersonDynamicViewController::refreshDynamicInfoShow(bool atLoad) {
  const auto& user = header->userInfo;
  const bool own = isOwnerUser();
  setTitle(own ? std::string(kOwnTitle) : (user && user->nickName() ? *user->nickName() : std::string()));
  if (own && vcType == kMealsMode) {
    setTitle(std::string(kMealTitle));
    if (tableView) {
      tableView->setTableHeaderView(nullptr);
      const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
      const ui::Rect b = view()->bounds();
      // With the header gone the table starts below the title bar: a bar ending at 64 in a view
      // 568 high leaves a table 504 high.
      tableView->setFrame(ui::Rect(0, top, b.width(), b.height() - top));
    }
    return;
  }
  // The cover hint waits for a later call than the one at load, and is meant for the owner alone.
  header->coverHintWanted = own && !atLoad;
  header->refreshUserInfoShow(user);
}

// ---- Pages -------------------------------------------------------------------------------------------

void PersonDynamicViewController::requestPage(int64_t cursor, int32_t tag, base::Error* error) {
  auto* e = pd::engine();
  if (!e) return;
  if (vcType == kMealsMode) {
    e->feedRubMealsWithUserCursor(cursor, kPageCount, tag, error);
    return;
  }
  const int32_t n = FriendsTimelineViewController::configuredCommentCount();
  const auto& user = header->userInfo;
  e->userTimelineWithFeature(0, n, n, cursor, kPageCount, std::nullopt, user ? user->uid : std::nullopt, false, tag,
                             error);
}

// Reads the reply with the keys of the current mode and gives nothing back when it cannot be read
// as a page. Callers then leave the list as it is.
std::optional<TimelineRows::Page> PersonDynamicViewController::pageOf(const nlohmann::json& reply) const {
  const bool meals = vcType == kMealsMode;
  auto page = meals ? TimelineRows::pageOf(reply, "CengfanActivity", "nextCursor") : TimelineRows::pageOf(reply);
  if (!page || !meals) return page;
  // Rows are dated by the meal's start; a text that is no meal keeps the post date.
  for (const auto& feed : page->feeds) {
    KRRubMealInfo meal;
    meal.setRubMealInfoByText(feed->text.value_or(""));
    // Overwriting crateAt here lets the date column, showsDate and isToday work on meals without
    // knowing about start times.
    if (meal.startTime) feed->crateAt = meal.startTime;
  }
  return page;
}

// Asks for the first page from the engine's store and hands it on marked as cached.
void PersonDynamicViewController::readStoredPage() {
  auto* e = pd::engine();
  if (!e) return;
  std::weak_ptr<PersonDynamicViewController> weak = me<PersonDynamicViewController>();
  readStoredEngineReply(
      *e,
      [this](int32_t tag, base::Error* error) {
        requestPage(kFirstPageCursor, tag, error);
        return true;
      },
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        // A missing stored page is normal and must stay quiet: passed on, it would raise the
        // load-failed tip while the live request is still running.
        if (!s || !reply || !reply->is_object()) return;
        s->firstPageRespond(reply, true);
      });
}

// Starts no indicator itself. refreshFeeds and refreshRubMeal do that before calling it, and
// firstPageRespond stops it, so a new caller has to keep that pair intact.
void PersonDynamicViewController::requestFirstPage() {
  auto* e = pd::engine();
  if (!e) return;
  std::weak_ptr<PersonDynamicViewController> weak = me<PersonDynamicViewController>();
  sendEngineRequest(
      *e,
      [weak](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->firstPageRespond(reply, false);
      },
      [this](int32_t tag, base::Error* error) {
        requestPage(kFirstPageCursor, tag, error);
        return true;
      },
      "person page");
}

// Both names lead to the same read, because requestPage picks the engine call by vcType.
void PersonDynamicViewController::getCacheSelfFeeds() { readStoredPage(); }
void PersonDynamicViewController::getCacheRubMeal() { readStoredPage(); }

void PersonDynamicViewController::refreshFeeds() {
  header->startCircle();
  requestFirstPage();
}

void PersonDynamicViewController::refreshRubMeal() {
  if (loadingIndicator) loadingIndicator->startAnimating();
  requestFirstPage();
}

void PersonDynamicViewController::doRefreshFeedsRespond(const std::optional<nlohmann::json>& reply, bool isCache) {
  firstPageRespond(reply, isCache);
}

void PersonDynamicViewController::doRefreshRubMealRespond(const std::optional<nlohmann::json>& reply, bool isCache) {
  firstPageRespond(reply, isCache);
}

// Where stored and live first pages both land. A failed reply shows a message and leaves the list
// alone. A good one replaces the whole list, adds the owner's top entry, takes over the cursor and
// reloads.
void PersonDynamicViewController::firstPageRespond(const std::optional<nlohmann::json>& reply, bool isCache) {
  const bool meals = vcType == kMealsMode;
  if (meals) {
    // The stored page must not stop the indicator, since the live request it stands for is still
    // under way.
    if (!isCache && loadingIndicator) loadingIndicator->stopAnimating();
  } else {
    header->stopCircle();
  }
  if (!reply) {
    utils::KRUIUtils::showWarningTip(kLoadFailedText, view(), kWarningHUDDuration);
    return;
  }
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  // A live page came first: the stored copy is older.
  if (isCache && firstPages > 0) return;
  auto page = pageOf(*reply);
  if (!page) return;
  // Next pages still in flight continued the list being replaced.
  if (!isCache) ++firstPages;
  // Read before the move on the next line, which takes the feeds out of the page.
  const bool empty = page->feeds.empty();
  feedInfos = std::move(page->feeds);
  // The owner's feed page gets a top entry in any case, with the hint text when there are no
  // feeds. The meal list gets one only if no row is dated today. Visitors get none.
  if (isOwnerUser()) {
    if (meals) addTopRubMealFeed();
    else feedInfos->insert(feedInfos->begin(), pd::topEntry(empty ? kEmptyOwnText : ""));
  }
  nextCursor = page->cursor;
  setPaging(nextCursor != kNoMorePages);
  if (tableView) tableView->reloadData();
  // Tips wait for the live page, so an empty stored copy does not claim there are no feeds while
  // the real answer is on its way.
  if (!isCache) refreshViewUIInfo();
}

// Keeps the loader and the end picture exclusive: while more pages exist the footer is empty, and
// after the last one the footer returns and the loader hides. Either view may still be null.
void PersonDynamicViewController::setPaging(bool on) {
  if (infiniteScroll) infiniteScroll->setShown(on);
  if (!tableView) return;
  if (on) tableView->setTableFooterView(nullptr);
  else tableView->setTableFooterView(footerView);
}

// Asks for the page after the current list and appends it. It gives up early when there is nothing
// further to ask for or a first page is loading.
void PersonDynamicViewController::loadMore() {
  // A cursor of 0 is treated like the end marker: there is no position to continue from, so the
  // footer is shown and the loader hidden.
  if (nextCursor == kNoMorePages || nextCursor == 0) {
    if (tableView) tableView->setTableFooterView(footerView);
    if (infiniteScroll) {
      infiniteScroll->stopLoading();
      infiniteScroll->setShown(false);
    }
    return;
  }
  // A first page on its way will replace the list, so a page continuing the present one would be
  // thrown away.
  if (header->isLoading || (loadingIndicator && loadingIndicator->isAnimating())) {
    if (infiniteScroll) infiniteScroll->stopLoading();
    return;
  }
  auto* e = pd::engine();
  if (!e) return;
  std::weak_ptr<PersonDynamicViewController> weak = me<PersonDynamicViewController>();
  const int64_t cursor = nextCursor;
  // Remembers which list this request continues. If it is sent at count 1 and a refresh raises the
  // count to 2, the late reply no longer matches and is dropped.
  const uint64_t firstPage = firstPages;
  sendEngineRequest(
      *e,
      [weak, firstPage](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s) return;
        // Comes before the checks below, because the spinner has to stop whether the page is used,
        // dropped or failed.
        if (s->infiniteScroll) s->infiniteScroll->stopLoading();
        // A newer first page replaced the list this page continued.
        if (firstPage != s->firstPages) return;
        // On failure nextCursor keeps its value, so the next pull at the end of the list asks for
        // the same page again.
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s->view(), nullptr);
          return;
        }
        auto page = s->pageOf(*reply);
        if (!page) return;
        if (!s->feedInfos) s->feedInfos.emplace();
        for (auto& f : page->feeds) s->feedInfos->push_back(std::move(f));
        // Changes nothing when the list already has a row for today or a top entry at its front.
        if (s->vcType == kMealsMode && s->isOwnerUser()) s->addTopRubMealFeed();
        s->nextCursor = page->cursor;
        s->setPaging(page->cursor != kNoMorePages);
        if (s->tableView) s->tableView->reloadData();
      },
      [this, cursor](int32_t tag, base::Error* error) {
        requestPage(cursor, tag, error);
        return true;
      },
      "person page next");
}

// Puts the "no meal today" entry first unless some row is dated today, that entry itself included.
void PersonDynamicViewController::addTopRubMealFeed() {
  if (!feedInfos) feedInfos.emplace();
  for (const auto& f : *feedInfos)
    if (f && pd::isToday(*f)) return;
  // Covers a page left open past midnight: the old top entry is dated yesterday and no longer
  // counts as today, yet a second one must not be added above it.
  if (!feedInfos->empty() && feedInfos->front()->isTop) return;
  feedInfos->insert(feedInfos->begin(), pd::topEntry(kNoMealToday));
}

// Brings the tips and the top entry's text in line with the number of rows. It changes feed text
// without reloading, so callers that changed the list also reload the table.
void PersonDynamicViewController::refreshViewUIInfo() {
  if (!tableView) return;
  const size_t count = feedInfos ? feedInfos->size() : 0;
  const double headHeight = header->headView ? header->headView->frame().height() : 0;
  auto place = [&](const std::shared_ptr<ui::ImageView>& tip, double x, double y) {
    // A tip that is already in the table stays where it is, so repeated calls neither move it nor
    // add it twice.
    if (tip->superview().get() == tableView.get()) return;
    const ui::Rect f = tip->frame();
    // y counts from the header's lower edge, and as a subview of the table the tip scrolls along
    // with the rows.
    tip->setFrame(ui::Rect(x, headHeight + y, f.width(), f.height()));
    tableView->addSubview(tip);
  };
  if (vcType == kMealsMode) {
    if (isOwnerUser() && count == 1 && nextCursor == kNoMorePages) tableView->setTableFooterView(footerView);
    return;
  }
  if (isOwnerUser()) {
    if (count == 0) return;
    // The owner's count includes the top entry, so 1 means no feeds of their own. The hint text,
    // the tip picture and an empty footer go together.
    if (count == 1 && nextCursor == kNoMorePages) {
      feedInfos->front()->text = std::string(kEmptyOwnText);
      tableView->setTableFooterView(nullptr);
      place(noFeedTipImageView, kNoFeedTipX, kNoFeedTipY);
    } else if (count > 1) {
      // Publishing a first feed takes the count from 1 to 2, and here the hint text and the tip
      // both go.
      feedInfos->front()->text = std::string();
      pd::removeFromSuperview(noFeedTipImageView);
    }
    return;
  }
  if (count > 0) {
    pd::removeFromSuperview(noFeedTipVisitorImageView);
  } else {
    // Visitors have no top entry, so 0 really means no feeds. The end picture is removed because
    // the tip takes its place.
    tableView->setTableFooterView(nullptr);
    place(noFeedTipVisitorImageView, kVisitorTipX, kVisitorTipY);
  }
}

// ---- Title bar ---------------------------------------------------------------------------------------

void PersonDynamicViewController::leftMessageAction(ui::Control*) {
  std::weak_ptr<PersonDynamicViewController> weak = me<PersonDynamicViewController>();
  // Buttons are numbered in the order they are added: "my messages" is 0, and cancel is 1, which
  // the callback ignores.
  auto sheet = KRActionSheet::make("", [weak](int index) {
    auto s = weak.lock();
    if (s && index == 0) s->pushMineMessage();
  });
  sheet->addButtonWithTitle(std::string(kMyMessages));
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(kCancelTitle)));
  sheet->showInView(view());
}

void PersonDynamicViewController::pushMineMessage() {
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::SysNotifyArgs args;
  // The system notice screen serves both lists. The uid decides which one it shows, and
  // rubMealManage passes a different one.
  args.uid = std::string(kMyMessagesPeer);
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kSysNotify, args)) nav->pushViewController(screen, true);
}

void PersonDynamicViewController::rubMealManage(ui::Control*) {
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::SysNotifyArgs args;
  args.uid = std::string(kMealNoticesPeer);
  auto screen = KRScreenFactories::make(KRScreenFactories::kSysNotify, args);
  if (!screen) return;
  // Set before the push, since the navigation controller looks at it when the screen goes on.
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

void PersonDynamicViewController::headerAvatarTapped() {
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::ProfileArgs args;
  // The profile gets the header's own record, not a copy, and reports a saved avatar back through
  // avatarSaveSuccess.
  args.userInfo = header->userInfo;
  args.delegate = me<PersonalProfileVcDelegate>();
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kProfile, args)) nav->pushViewController(screen, true);
}

void PersonDynamicViewController::avatarSaveSuccess() {
  // The profile saved the engine's own record: its avatar is the new one.
  auto* e = pd::engine();
  // isOwnerUser being true also guarantees that header->userInfo is not null. The record is
  // refilled in place, so others holding it see the new data too.
  if (isOwnerUser() && e && e->userInfo()) header->userInfo->setUserInfoByJsonDic(e->userInfo()->userInfoByJsonDic);
  header->refreshUserInfoShow(header->userInfo);
}

// ---- Publishing --------------------------------------------------------------------------------------

void PersonDynamicViewController::feedTimelineCellPhotoClickWithCell(PersonDynamicCell&) {
  if (vcType == kMealsMode) {
    if (auto nav = navigationController()) nav->popViewController(true);
    return;
  }
  openPublishing();
}

// Offers camera or album. The indices follow the title list at the end of the call, so 0 is the
// camera and 1 the album; any other index does nothing. The navigation controller is looked up
// when a choice is made, as the page may have gone by then.
void PersonDynamicViewController::openPublishing() {
  std::weak_ptr<PersonDynamicViewController> weak = me<PersonDynamicViewController>();
  auto sheet = KRActionSheet::make(
      "",
      [weak](int index) {
        auto s = weak.lock();
        auto nav = s ? s->navigationController() : nullptr;
        if (!nav) return;
        if (index == 0) {
          // Without a usable or allowed camera the picker shows the denial alert.
          if (presentCameraPicker(nav, [weak](const ui::ImagePtr& photo) {
                if (auto p = weak.lock()) p->imagePickerControllerDidFinishPickingImage(photo);
              }))
            s->publishImagePicker = true;
        } else if (index == 1) {
          presentLibraryPicker(nav, kAlbumMaxPictures, [weak](const std::vector<ui::ImagePtr>& images) {
            if (auto p = weak.lock()) p->assetPickerControllerDidFinishPickingImages(images);
          });
        }
      },
      std::string(kCancelTitle), "", {std::string(kTakePhotoTitle), std::string(kFromAlbumTitle)});
  sheet->showInView(view());
}

namespace person_dynamic {
// Takes the pictures by value and moves them on to the composer. Without a navigation controller,
// or if no composer can be made, nothing happens.
void pushComposer(const std::shared_ptr<ui::NavigationController>& nav, std::vector<ui::ImagePtr> images) {
  if (!nav) return;
  KRScreenFactories::FeedPublicArgs args;
  args.images = std::move(images);
  args.noNeedPublishAnimation = true;
  if (auto composer = KRScreenFactories::make(KRScreenFactories::kFeedPublic, args)) nav->pushViewController(composer, true);
}
}  // namespace person_dynamic

void PersonDynamicViewController::imagePickerControllerDidFinishPickingImage(const ui::ImagePtr& image) {
  if (!image) return;
  const ui::Size size = image->size();
  // Shrinks wide photos and leaves narrower ones as they are. The height follows the same ratio,
  // rounded: if the limit were 1000, a photo of 3000 by 4001 would become 1000 by 1334.
  const ui::Size target = size.width > kCameraPictureWidth
                              ? ui::Size{kCameraPictureWidth, std::round(kCameraPictureWidth / size.width * size.height)}
                              : size;
  publishImagePicker = false;
  pd::pushComposer(navigationController(), {utils::KRUIUtils::scaleImage(image, target)});
  // The album receives the photo at its original size, while the composer got the scaled one.
  KRCommonUtils::saveImageToAlbum(KRCommonUtils::kPickerSourceCamera, image->jpegData(1.0));
}

void PersonDynamicViewController::assetPickerControllerDidFinishPickingImages(const std::vector<ui::ImagePtr>& images) {
  // An empty choice must not open a composer without pictures.
  if (images.empty()) return;
  pd::pushComposer(navigationController(), images);
}

void PersonDynamicViewController::mockInsertFeed(const FeedPtr& feed) {
  if (!feedInfos) feedInfos.emplace();
  if (!feed || feed->isTop) return;
  // The new feed goes below the top entry and above the rest: top, a, b becomes top, x, a, b. If
  // all rows are top entries, or there are none, it goes to the end.
  auto at = std::find_if(feedInfos->begin(), feedInfos->end(), [](const FeedPtr& f) { return !f->isTop; });
  feedInfos->insert(at, feed);
}

// Shows the feed as soon as publishing starts. The insert comes first so that refreshViewUIInfo
// counts the new row, and the notification goes out last, once the table has been told about it.
void PersonDynamicViewController::handleStartPublicFeed(const FeedPtr& feed) {
  if (!isOwnerUser() || vcType == kMealsMode) return;
  mockInsertFeed(feed);
  refreshViewUIInfo();
  if (tableView) tableView->reloadData();
  base::NotificationCenter::defaultCenter().post(KRFeedPulishManager::kTableScrollFinishNotification);
}

// Inserts nothing, because handleStartPublicFeed already added the row; the reload redraws it from
// the record in the list.
void PersonDynamicViewController::handleFinishPublicFeed(const FeedPtr&) {
  if (!isOwnerUser() || vcType == kMealsMode) return;
  if (tableView) tableView->reloadData();
}

// ---- Rows --------------------------------------------------------------------------------------------

int PersonDynamicViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return feedInfos ? int(feedInfos->size()) : 0;
}

// Compares the displayed texts of neighbouring rows, so rows of 5, 5 and 4 March give true, false,
// true. A row's answer depends on the one above it and can change when a row is inserted or
// removed there.
bool PersonDynamicViewController::showsDate(size_t row) const {
  if (!feedInfos || row >= feedInfos->size()) return false;
  if (row == 0) return true;
  const bool after = vcType == kMealsMode;
  return PersonDynamicCell::dateTexts(*(*feedInfos)[row], after) !=
         PersonDynamicCell::dateTexts(*(*feedInfos)[row - 1], after);
}

double PersonDynamicViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  return indexPath.row < 0 ? 0 : rowHeight(size_t(indexPath.row));
}

// Measures a row once and reuses the result while its inputs stay the same. Whatever else
// heightOfCellForFeedInfo comes to depend on has to join the key and the comparison, or rows would
// keep an outdated height.
double PersonDynamicViewController::rowHeight(size_t row) {
  auto feed = TimelineRows::feedAt(&feedInfos, int(row));
  if (!feed) return 0;
  Height key;
  // The map is keyed by address, which a new feed may reuse after an old one is freed. The weak
  // record tells the two apart.
  key.record = feed;
  // Catches text changed in place, as refreshViewUIInfo does with the top entry. A missing text
  // and an empty one count as equal.
  key.text = std::hash<std::string>{}(feed->text.value_or(""));
  key.pictures = PersonDynamicCell::pictureCount(*feed);
  key.fflag = feed->fflag;
  key.top = feed->isTop;
  key.date = showsDate(row);
  auto& cached = heights_[feed.get()];
  if (cached.record.lock() == feed && cached.text == key.text && cached.pictures == key.pictures &&
      cached.fflag == key.fflag && cached.top == key.top && cached.date == key.date)
    return cached.height;
  key.height = PersonDynamicCell::heightOfCellForFeedInfo(*feed, key.date, vcType == kMealsMode);
  // Stored before the sweep below, which cannot remove this entry because feed keeps its record
  // alive. With 20 rows the sweep starts above 56 entries.
  cached = key;
  // Records gone from the list drop out now and then.
  if (heights_.size() > 2 * feedInfos->size() + 16)
    std::erase_if(heights_, [](const auto& entry) { return entry.second.record.expired(); });
  return key.height;
}

ui::TableViewCellPtr PersonDynamicViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PersonDynamicCell>(
      table.dequeueReusableCell(std::string(PersonDynamicCell::kReuseIdentifier)));
  if (!cell) cell = PersonDynamicCell::make();
  cell->setDelegate(me<IPersonDynamicCellDelegate>());
  // Both flags are set before setFeedInfo, because their setters just store a value that the cell
  // needs when it lays out the feed.
  if (vcType == kMealsMode) cell->setIsRubMeal(true);
  cell->setIsShowDate(showsDate(size_t(indexPath.row)));
  cell->setFeedInfo(TimelineRows::feedAt(&feedInfos, indexPath.row));
  return cell;
}

// Merely clears the highlight. Opening a feed goes through the cell's own buttons and
// feedTimelineCellClickWithCell.
void PersonDynamicViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
}

void PersonDynamicViewController::feedTimelineCellClickWithCell(PersonDynamicCell& cell) {
  if (!tableView) return;
  auto indexPath = tableView->indexPathForCell(cell);
  auto nav = navigationController();
  // The row is looked up at the time of the tap, since inserts and deletions may have moved the
  // cell since it was filled.
  auto feed = indexPath ? TimelineRows::feedAt(&feedInfos, indexPath->row) : nullptr;
  // Without an id there is nothing to open, which leaves out the top entry and a feed still being
  // published.
  if (!feed || !nav || !feed->feedId || feed->feedId->empty()) return;
  ui::ViewControllerPtr screen;
  if (vcType == kMealsMode) {
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = feed;
    std::weak_ptr<PersonDynamicViewController> weak = me<PersonDynamicViewController>();
    args.deleteFeed = [weak](const FeedPtr& deleted) {
      if (auto s = weak.lock()) s->rubMealDetailViewControllerDeleteFeed(deleted);
    };
    screen = KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args);
  } else if (feed->picIds && !feed->picIds->empty()) {
    KRScreenFactories::PersonAlbumPreviewArgs args;
    // The album gets its own copy of the list with shared records: edits to a feed show in both,
    // while rows added or removed here do not reach it.
    args.feedInfoArray = *feedInfos;
    args.delegate = me<FeedDetailViewControllerDelegate>();
    args.firstShowFeedId = feed->feedId;
    screen = KRScreenFactories::make(KRScreenFactories::kPersonAlbumPreview, args);
  } else {
    KRScreenFactories::FeedDetailArgs args;
    args.feedInfo = feed;
    args.delegate = me<FeedDetailViewControllerDelegate>();
    screen = KRScreenFactories::make(KRScreenFactories::kFeedDetail, args);
  }
  if (screen) nav->pushViewController(screen, true);
}

// ---- Detail reports ----------------------------------------------------------------------------------

namespace person_dynamic {
// Removes the first row of `id`; whether one went.
bool removeFirst(std::optional<Screen::FeedList>& list, const FeedPtr& feed) {
  // The top entry has an empty id and a feed being published has none, so matching such ids could
  // remove the wrong row.
  if (!list || !feed || !feed->feedId || feed->feedId->empty()) return false;
  auto at = std::find_if(list->begin(), list->end(), [&](const FeedPtr& f) { return f && f->feedId == feed->feedId; });
  if (at == list->end()) return false;
  list->erase(at);
  return true;
}
}  // namespace person_dynamic

void PersonDynamicViewController::feedDetailViewControllerDeleteFeed(ui::ViewController* screen, const FeedPtr& feed) {
  // The detail goes back to the page; the album (no screen) moves on to the
  // next feed by itself and closes after the last.
  auto nav = navigationController();
  if (screen && nav) nav->popToViewController(self(), true);
  // The row goes before the tips are refreshed. An owner deleting their last feed drops to a count
  // of 1, and gets the hint text and tip before the reload draws them.
  pd::removeFirst(feedInfos, feed);
  refreshViewUIInfo();
  if (tableView) tableView->reloadData();
}

void PersonDynamicViewController::rubMealDetailViewControllerDeleteFeed(const FeedPtr& feed) {
  pd::removeFirst(feedInfos, feed);
  if (feedInfos && !feedInfos->empty()) {
    // Deleting today's only meal may leave no row for today, so the "no meal today" entry is put
    // back if needed.
    if (isOwnerUser()) addTopRubMealFeed();
    if (tableView) tableView->reloadData();
  } else {
    // Nothing is left to show, so the first page is asked for again, and its reply reloads the
    // table.
    refreshRubMeal();
  }
}

// Lists all rows with this id, each with a pointer to the live list and an index. The indices hold
// only until the list next changes. An empty id finds nothing, so top entries are not matched.
std::vector<TimelineHost::Record> PersonDynamicViewController::recordsOf(const std::string& id) {
  std::vector<Record> records;
  if (!feedInfos || id.empty()) return records;
  for (size_t i = 0; i < feedInfos->size(); ++i)
    if ((*feedInfos)[i] && (*feedInfos)[i]->feedId == id) records.push_back({tableView, &feedInfos, i});
  return records;
}

// ---- Scrolling ---------------------------------------------------------------------------------------

void PersonDynamicViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  if (vcType == kFeedsMode) header->scrollViewWillBeginDragging(scrollView);
}

void PersonDynamicViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) {
  if (vcType == kFeedsMode) {
    header->scrollViewDidEndDragging(scrollView, willDecelerate);
    return;
  }
  // The meal list: a release past the threshold refreshes at once.
  if (loadingIndicator && loadingIndicator->isAnimating()) return;
  // The offset turns negative as the list is pulled down. With no inset, -61 refreshes on release
  // and -60 does not.
  if (scrollView.contentOffset().y < -(scrollView.contentInset().top + pd::kRefreshPull)) {
    // Disarms scrollViewDidScroll, so the same pull does not refresh a second time.
    readyForMealRefresh = false;
    refreshRubMeal();
  }
}

// On the meal list this works in two steps: a scroll past the threshold with no finger down arms
// the refresh, and a later one still past it fires. The indicator check holds both back while a
// load is running.
void PersonDynamicViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (vcType == kFeedsMode) {
    header->scrollViewDidScroll(scrollView);
    return;
  }
  if (loadingIndicator && loadingIndicator->isAnimating()) return;
  const double y = scrollView.contentOffset().y;
  const double threshold = scrollView.contentInset().top + pd::kRefreshPull;
  if (readyForMealRefresh && y < -threshold) {
    readyForMealRefresh = false;
    refreshRubMeal();
  } else if (!readyForMealRefresh && y < -threshold && !scrollView.isDragging()) {
    readyForMealRefresh = true;
  }
}

}  // namespace parlix
