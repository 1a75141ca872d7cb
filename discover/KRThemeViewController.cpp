// The topic page: its views, the stored and live topic, the timeline pages
// and the pull-to-refresh, the table's sections and what the rows open.

#include "discover/KRThemeViewController.h"

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRThemeItem.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "discover/ThemeHistoryViewController.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {
namespace kr_theme_view_controller {

using Json = nlohmann::json;

// A missing text and an empty one count the same. Callers rely on this check before they
// dereference the value.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// The pointer is not owned and may be null, so callers test it before each use.
KorvaleEngine* engine() { return KorvaleEngine::shareInstancePtr().get(); }

// Static, so that resultOf() can return a reference even when a reply has no result.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// The reply's "result" (an empty object when there is none).
const Json& resultOf(const Json& reply) {
  // The reference points into `reply`, so the reply has to outlive it; whoever needs it longer
  // takes a copy, as themeInfoAnswered() does.
  const Json* result = base::json::find(reply, "result");
  return result && result->is_object() ? *result : emptyObject();
}

// The topic without its feed list: the record keeps the rest, and the page
// reads the feeds straight from the reply (a large list is not copied).
Json topicWithoutFeeds(const Json& result) {
  Json topic = Json::object();
  for (const auto& [key, value] : result.items()) {
    // {"Dynamic": {"modulename": "x", "feedData": [...]}} becomes {"Dynamic": {"modulename":
    // "x"}}. The name has to stay, because the timeline's section header reads it. A "Dynamic"
    // that is no object is copied as it is.
    if (key != "Dynamic" || !value.is_object()) {
      topic[key] = value;
      continue;
    }
    Json dynamic = Json::object();
    for (const auto& [k, v] : value.items())
      if (k != "feedData") dynamic[k] = v;
    topic[key] = std::move(dynamic);
  }
  return topic;
}

// "result" → "Dynamic" → "feedData", when it is a list.
const Json* feedDataOf(const Json& result) {
  // Null when a step is missing or has the wrong type, so callers need one test only. The pointer
  // goes into `result` and lives as long as it does.
  const Json* dynamic = base::json::find(result, "Dynamic");
  const Json* data = dynamic && dynamic->is_object() ? base::json::find(*dynamic, "feedData") : nullptr;
  return data && data->is_array() ? data : nullptr;
}

}  // namespace kr_theme_view_controller

namespace ktv = kr_theme_view_controller;

// The table can be held by others for longer than the screen, so it is left without a data source
// and a delegate.
KRThemeViewController::~KRThemeViewController() {
  if (tableView) {
    tableView->setDataSource({});
    tableView->setDelegate({});
  }
}

// ---- Screen -------------------------------------------------------------------------------------------

void KRThemeViewController::initNormalTitleNavBarSubviews() {
  // The title given by whoever opened the page stands until showTopic() finds a name in the topic
  // itself.
  setTitle(themeTitle.value_or(""));
  if (!bHistory) setRightButtonWithTitle(std::string(kOldThemesTitle), action(&KRThemeViewController::gotoViewOldThemeList));
}

void KRThemeViewController::gotoViewOldThemeList(ui::Control*) { push(std::make_shared<ThemeHistoryViewController>()); }

// Builds the views without any content. The head view is made here but not yet put into the table;
// testScrollView() does that once there is a topic to show.
void KRThemeViewController::buildViews() {
  auto root = view();
  const ui::Rect b = root->bounds();
  containerView = std::make_shared<ui::View>(b);
  containerView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // Below the title bar, which stays on top.
  root->insertSubview(containerView, 0);
  tableView = std::make_shared<ui::TableView>(containerView->bounds(), ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView->setBackgroundColor(ui::Color::rgb255(248, 248, 248));
  tableView->setAlwaysBounceVertical(true);
  tableView->setAccessibilityLabel("topic");
  // Needs the screen to be owned by a shared pointer already, so this cannot run from the
  // constructor.
  auto self = me<KRThemeViewController>();
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  containerView->addSubview(tableView);

  headView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), kHeadHeight));
  headView->setBackgroundColor(ui::Color::rgb255(230, 230, 230));
  headImageView = std::make_shared<ui::ImageView>(headView->bounds());
  headImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  headImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  headImageView->setClipsToBounds(true);
  headImageView->setAccessibilityLabel("topic picture");
  headView->addSubview(headImageView);
}

void KRThemeViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  buildViews();
  comments->setUp();
  // The stored topic is asked for first, so the page can show something while the live request is
  // under way. Should the stored one come later than the live one, liveTopicAnswered_ keeps it
  // out.
  getCacheThemeInfo();
  getThemeInfoRefresh();
  // The controls live in the table and the table in this screen, so a strong pointer in their
  // callbacks would form a circle and keep the page alive for good.
  std::weak_ptr<KRThemeViewController> weak = me<KRThemeViewController>();
  themeControl = ui::PullToRefreshView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->themeBeginPull();
  });
  // The table reaches up under the title bar, so its content is moved down by the bar's height, or
  // by nothing when no bar is on the screen.
  const double barHeight = titleNavBar && titleNavBar->superview() ? titleNavBar->frame().height() : 0;
  setContentInsetForScrollView(tableView, ui::EdgeInsets{barHeight, 0, 0, 0});
  infiniteScroll = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreFeeds();
  });
}

void KRThemeViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  bViewDisappear = false;
  comments->removeExpressViewAndToolbarView(false);
  comments->closeKeyboardOrExpressView();
}

void KRThemeViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  if (bgMarkButtonView) bgMarkButtonView->removeFromSuperview();
  comments->closeKeyboardOrExpressView();
  if (commentBar) commentBar->moveToBottom(0.25);
  comments->removeExpressViewAndToolbarView(true);
  // Set last, so whatever the closing of the input runs directly still sees the page as shown.
  bViewDisappear = true;
}

// Does nothing without a navigation controller or a screen, so callers can pass on what a factory
// returned without testing it.
void KRThemeViewController::push(const ui::ViewControllerPtr& screen) {
  auto nav = navigationController();
  if (!nav || !screen) return;
  nav->pushViewController(screen, true);
}

// ---- Loading ------------------------------------------------------------------------------------------

KRThemeViewController::FeedList KRThemeViewController::feedsOfTopic(const nlohmann::json& result, size_t limit) {
  FeedList feeds;
  const ktv::Json* data = ktv::feedDataOf(result);
  if (!data) return feeds;
  for (const auto& dict : *data) {
    // Tested before the next entry is read, so no more than `limit` feeds are ever built. Broken
    // entries count towards the limit too.
    if (feeds.size() >= limit) break;
    // A broken entry is an empty feed, as the record makes it.
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic(dict.is_object() ? dict : ktv::Json::object());
    feeds.push_back(std::move(feed));
  }
  return feeds;
}

// Takes over everything in the topic but its feeds. The caller must have set the feeds to show
// beforehand, because this ends with a reload of the table.
void KRThemeViewController::showTopic(const nlohmann::json& result) {
  theme = std::make_shared<KRThemeItem>();
  theme->setThemeInfoByDic(ktv::topicWithoutFeeds(result));
  if (ktv::hasText(theme->themeName)) setTitle(*theme->themeName);
  // Has to be a list in any case: its size gives the number of module sections, and the rows and
  // headers index into it.
  sortGroupTypes = theme->moduleInfos.is_array() ? theme->moduleInfos : ktv::Json::array();
  testScrollView();
  if (tableView) tableView->reloadData();
}

void KRThemeViewController::testScrollView() {
  if (!headImageView || !tableView) return;
  // A topic without a picture address leaves the image view as it is, but the head view still
  // becomes the table's header.
  if (theme && ktv::hasText(theme->themePic)) KRImageLoader::shared().setImage(headImageView, *theme->themePic);
  tableView->setTableHeaderView(headView);
}

void KRThemeViewController::getCacheThemeInfo() {
  auto* e = ktv::engine();
  if (!e) return;
  std::weak_ptr<KRThemeViewController> weak = me<KRThemeViewController>();
  const auto id = themeid;
  // The request function captures local variables by reference, so it must have run before this
  // method returns. The reply function holds the page weakly, and a page closed in the meantime
  // ignores the answer.
  readStoredEngineReply(
      *e, [&](int32_t tag, base::Error* error) { return e->getGroupThemeWithTag(tag, id, kCommentCount, kLikeCount, error); },
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        // The stored topic never covers a live one already shown.
        if (!s || !reply || s->liveTopicAnswered_) return;
        const ktv::Json& result = ktv::resultOf(*reply);
        // Set before showTopic(), whose reload then counts these rows.
        s->feedInfos = feedsOfTopic(result, kFirstFeeds);
        s->showTopic(result);
      });
}

// Serves both the first load and the pull. Without an engine or a topic id no answer will come, so
// a running pull control is stopped here; otherwise themeInfoAnswered() stops it.
void KRThemeViewController::getThemeInfoRefresh() {
  auto* e = ktv::engine();
  if (!e || !ktv::hasText(themeid)) {
    if (themeControl && themeControl->isLoading()) themeControl->stopLoading();
    return;
  }
  // Used up by this refresh: the next pull needs a new drag before themeBeginPull() accepts it.
  isScrollViewDrag = false;
  // The live topic keeps the page until it is answered.
  auto self = me<KRThemeViewController>();
  const auto id = themeid;
  sendEngineRequest(
      *e, [self](const KREngineReply& reply) { self->themeInfoAnswered(reply); },
      [&](int32_t tag, base::Error* error) { return e->getGroupThemeWithTag(tag, id, kCommentCount, kLikeCount, error); },
      "topic request");
}

// Handles three outcomes: no reply gives a tip on the page, a refusal is logged, and a good reply
// starts the path through topicFeedsParsed() and getThemeFeeds(). The pull control is stopped
// before any of the early returns.
void KRThemeViewController::themeInfoAnswered(const std::optional<nlohmann::json>& reply) {
  if (themeControl && themeControl->isLoading())
    themeControl->stopLoading(std::string(reply ? kRefreshDone : kRefreshFailed));
  if (!reply) {
    utils::KRUIUtils::showWarningTip(kLoadFailedText, view(), kLoadFailedDuration);
    return;
  }
  if (auto error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
    // The page keeps what it shows.
    PLX_LOG_INFO("topic refused: {}", error->empty() ? std::string(kTopicFailedText) : *error);
    return;
  }
  // Reached by a good reply only, so after a failed or refused request the stored topic may still
  // be shown.
  liveTopicAnswered_ = true;
  // Shared by both queues, never changed.
  auto result = std::make_shared<const ktv::Json>(ktv::resultOf(*reply));
  // At most kFirstFeeds entries are read on this queue. The whole list, which can be long, is left
  // to the global queue below.
  feedInfos = feedsOfTopic(*result, kFirstFeeds);
  // These belong to the topic before; left in place, they would be put in front of a timeline page
  // answered before the new ones are read.
  tempInfos.clear();
  // Numbers the replies so that a slow parse cannot overwrite a newer one: if reply 2 arrives
  // while reply 1 is being read, topicFeedsParsed(1) finds the counter at 2 and drops its list.
  const uint64_t generation = ++topicGeneration_;
  auto self = me<KRThemeViewController>();
  base::globalQueue().async([self, generation, result] {
    if (self->beforeParseForTesting) self->beforeParseForTesting();
    FeedList all;
    // An exception must not leave the queue's block, or the step back to the main queue would be
    // lost. The assignment happens only after a full read, so a failure halfway leaves the list
    // empty and not half filled.
    try {
      all = feedsOfTopic(*result);
    } catch (const std::exception& e) {
      // The page goes on to its timeline with no feeds of its own.
      PLX_LOG_WARN("topic feeds not read: {}", e.what());
    }
    // Back on the main queue, where the page's lists and views are changed. The block is mutable
    // so that the list can be moved on and not copied.
    base::mainQueue().async([self, generation, result, all = std::move(all)]() mutable {
      self->topicFeedsParsed(generation, *result, std::move(all));
    });
  });
}

void KRThemeViewController::topicFeedsParsed(uint64_t generation, const nlohmann::json& result, FeedList feeds) {
  // A newer topic reply is being read.
  if (generation != topicGeneration_) return;
  // The feeds must be in place before the timeline is asked for, because firstPageAnswered() puts
  // them in front of the page it receives.
  tempInfos = std::move(feeds);
  showTopic(result);
  getThemeFeeds();
}

void KRThemeViewController::getThemeFeeds() {
  auto* e = ktv::engine();
  if (!e) return;
  // Marks older timeline answers as stale, both an earlier first page and any next page that was
  // asked for before this one.
  const uint64_t firstPage = ++firstPages_;
  auto self = me<KRThemeViewController>();
  const auto id = themeid;
  sendEngineRequest(
      *e, [self, firstPage](const KREngineReply& reply) { self->firstPageAnswered(firstPage, reply); },
      [&](int32_t tag, base::Error* error) {
        return e->getGroupADSThemeFeedsWithThemeID(id, 0, kPageCount, kCommentCount, kLikeCount, tag, error);
      },
      "topic timeline request");
}

void KRThemeViewController::firstPageAnswered(uint64_t firstPage, const std::optional<nlohmann::json>& reply) {
  if (firstPage != firstPages_) return;
  auto page = isGoodReply(reply) ? TimelineRows::pageOf(*reply) : std::nullopt;
  // The rows and the cursor stay as they were; the failure is logged and not shown to the reader.
  if (!page) {
    const auto error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
    PLX_LOG_INFO("topic timeline not read: {}", error && !error->empty() ? *error : std::string(kTimelineFailedText));
    return;
  }
  // Starts from the topic's own feeds and not from the rows on show, so refreshing does not pile
  // up pages: 3 topic feeds and a page of 20 give 23 rows each time. A feed found in both parts
  // appears twice.
  FeedList list = tempInfos;
  list.insert(list.end(), page->feeds.begin(), page->feeds.end());
  feedInfos = std::move(list);
  nextCursor = page->cursor;
  setFooterShown(nextCursor != kNoMorePages);
  if (tableView) tableView->reloadData();
}

void KRThemeViewController::loadMoreFeeds() {
  auto* e = ktv::engine();
  // Cursor 0 would ask for the first page again and add its rows a second time, so it is treated
  // like the end of the list. The control is stopped here because no answer will do it.
  if (!e || nextCursor == kNoMorePages || nextCursor == 0) {
    if (infiniteScroll) infiniteScroll->stopLoading();
    setFooterShown(false);
    return;
  }
  std::weak_ptr<KRThemeViewController> weak = me<KRThemeViewController>();
  // The counter's value at the time of asking, which nextPageAnswered() compares with the current
  // one.
  const uint64_t firstPage = firstPages_;
  const auto id = themeid;
  const int64_t cursor = nextCursor;
  sendEngineRequest(
      *e,
      [weak, firstPage](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->nextPageAnswered(firstPage, reply);
      },
      [&](int32_t tag, base::Error* error) {
        return e->getGroupADSThemeFeedsWithThemeID(id, cursor, kPageCount, kCommentCount, kLikeCount, tag, error);
      },
      "topic next page request");
}

void KRThemeViewController::nextPageAnswered(uint64_t firstPage, const std::optional<nlohmann::json>& reply) {
  // Stopped before the checks, so that a failed or outdated answer ends the loading state as well.
  if (infiniteScroll) infiniteScroll->stopLoading();
  if (!isGoodReply(reply)) {
    // The cursor stays: the next pull asks for the same page.
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  auto page = TimelineRows::pageOf(*reply);
  // A next page asked for while the counter was 1 is dropped once a refresh has made it 2: its
  // rows continue a list that is being replaced, and its cursor would overwrite the new one.
  if (!page || firstPage != firstPages_ || !feedInfos) return;
  feedInfos->insert(feedInfos->end(), page->feeds.begin(), page->feeds.end());
  nextCursor = page->cursor;
  setFooterShown(nextCursor != kNoMorePages);
  if (tableView) tableView->reloadData();
}

// The control is attached at the end of viewDidLoad(), so it may not exist yet when this is
// called.
void KRThemeViewController::setFooterShown(bool shown) {
  if (infiniteScroll) infiniteScroll->setShown(shown);
}

void KRThemeViewController::themeBeginPull() {
  // Only a pull the reader made: a table moved by the keyboard refreshes nothing.
  if (!isScrollViewDrag) {
    if (themeControl) themeControl->stopLoading();
    return;
  }
  getThemeInfoRefresh();
}

// ---- Table --------------------------------------------------------------------------------------------

bool KRThemeViewController::hasGroup(const KRFeedInfo& feed) {
  // Group id "12" gives true; "0", an empty id and a missing one give false.
  return ktv::hasText(feed.groupId) && *feed.groupId != "0";
}

// Two modules give three sections: 0 and 1 for the modules and the last one for the timeline. The
// timeline's section is there even before any topic has loaded.
int KRThemeViewController::numberOfSectionsInTableView(ui::TableView&) { return int(sortGroupTypes.size()) + 1; }

int KRThemeViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  // A module is one row, whose cell shows all of its groups.
  if (section < timelineFeedSection()) return 1;
  return feedInfos ? int(feedInfos->size()) : 0;
}

double KRThemeViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  if (indexPath.section < timelineFeedSection()) return kModuleRowHeight;
  auto feed = TimelineRows::feedAt(&feedInfos, indexPath.row);
  // The flags have to match those given to feedCell() below, so that the height is worked out for
  // the same kind of cell. A row without a feed gets no height.
  return feed ? rows->rowHeight(feed, hasGroup(*feed), false) : 0;
}

double KRThemeViewController::tableViewHeightForHeaderInSection(ui::TableView&, int) { return kSectionHeaderHeight; }

ui::ViewPtr KRThemeViewController::tableViewViewForHeaderInSection(ui::TableView&, int section) {
  // The fallback width serves for a header asked for while the page has no view.
  const double width = view() ? view()->bounds().width() : 320;
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, width, kSectionHeaderHeight));
  header->setBackgroundColor(ui::Color::clear());
  auto background = std::make_shared<ui::ImageView>(header->bounds());
  background->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  background->setImage(ui::Image::named(kSectionBackground)->stretchableImage(2, 3));
  header->addSubview(background);
  std::string title;
  if (section < timelineFeedSection()) {
    // A module or a topic without a name gives an empty title; the header keeps its height all the
    // same.
    title = base::json::stringForKey(sortGroupTypes[size_t(section)], "modulename");
  } else if (theme && theme->dynamic) {
    title = base::json::stringForKey(*theme->dynamic, "modulename");
  }
  auto label = std::make_shared<ui::Label>(ui::Rect(10, 0, 200, kSectionHeaderHeight));
  label->setBackgroundColor(ui::Color::clear());
  label->setFont(ui::Font::systemFont(14));
  label->setTextColor(ui::Color::rgb255(80, 80, 80));
  label->setText(title);
  header->addSubview(label);
  return header;
}

ui::TableViewCellPtr KRThemeViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                           const ui::IndexPath& indexPath) {
  if (indexPath.section < timelineFeedSection()) {
    auto cell = std::dynamic_pointer_cast<SortGroupViewCell>(
        table.dequeueReusableCell(std::string(SortGroupViewCell::kIdentifier)));
    // What is the same for all module rows is set once, when the cell is made. The groups are set
    // on each use, because a reused cell still shows those of another module.
    if (!cell) {
      cell = std::make_shared<SortGroupViewCell>();
      cell->setBTheme(true);
      cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
      cell->setDelegate(me<SortGroupViewCellDelegate>());
    }
    const ktv::Json& module = sortGroupTypes[size_t(indexPath.section)];
    const ktv::Json* groups = base::json::find(module, "groupInfo");
    // A module without a usable list gets an empty one, which clears the groups left from the
    // cell's last use.
    cell->setSortGroups(groups && groups->is_array() ? *groups : ktv::Json::array());
    return cell;
  }
  auto feed = TimelineRows::feedAt(&feedInfos, indexPath.row);
  // The feed may be null here, so it is tested before hasGroup() reads it, and feedCell() is
  // called in either case.
  auto cell = rows->feedCell(table, feed, feed && hasGroup(*feed), false);
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  return cell;
}

void KRThemeViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  // A module row opens nothing as a whole. Taps on its groups arrive through
  // sortGroupCellImageClickWithCell().
  if (indexPath.section < timelineFeedSection()) {
    table.deselectRowAtIndexPath(indexPath, true);
    return;
  }
  auto feed = TimelineRows::feedAt(&feedInfos, indexPath.row);
  rows->openFeed(table, indexPath, feed && hasGroup(*feed), false);
}

// Marks the movement as the reader's own, which themeBeginPull() asks for before it refreshes. It
// also drops the reply being written and closes the input.
void KRThemeViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  comments->resetReply();
  isScrollViewDrag = true;
  comments->closeKeyboardOrExpressView();
}

// Returns each place where the feed is shown, not just the first: one that is both in the topic
// and in the timeline gives two records, say rows 1 and 7. A record holds the list's address and a
// row number, so it is out of date once the list changes.
std::vector<TimelineHost::Record> KRThemeViewController::recordsOf(const std::string& id) {
  std::vector<Record> records;
  if (!feedInfos || id.empty()) return records;
  for (size_t i = 0; i < feedInfos->size(); ++i)
    if ((*feedInfos)[i] && (*feedInfos)[i]->feedId == id) records.push_back({tableView, &feedInfos, i});
  return records;
}

// ---- Rows ---------------------------------------------------------------------------------------------

void KRThemeViewController::sortGroupCellImageClickWithCell(SortGroupViewCell&, int,
                                                            const std::shared_ptr<KRGroupInfo>& groupInfo) {
  // A group without an id cannot be opened, so the tap is ignored.
  if (!groupInfo || !ktv::hasText(groupInfo->groupId())) return;
  KRScreenFactories::GroupHomeArgs args;
  args.groupInfo = groupInfo;
  auto home = KRScreenFactories::make(KRScreenFactories::kGroupHome, args);
  if (home) home->setHidesBottomBarWhenPushed(true);
  push(home);
}

void KRThemeViewController::feedTimelineCellClickWithCell(FeedTimelineCell2& cell) {
  if (!tableView) return;
  // Treated like a tap on the row itself. A cell that has left the table has no index path, and
  // nothing happens.
  if (auto indexPath = tableView->indexPathForCell(cell)) tableViewDidSelectRowAtIndexPath(*tableView, *indexPath);
}

void KRThemeViewController::openProfile(const std::shared_ptr<KRUserInfo>& user, const FeedPtr& feed) {
  if (!user || !ktv::hasText(user->uid)) return;
  KRScreenFactories::ProfileArgs args;
  args.userInfo = user;
  // The page the person was found in: the feed's group, when it has one.
  if (feed) {
    const auto& group = feed->groupInfo();
    // Id "0" stands for no group here as in hasGroup(), and the profile then opens without a
    // source.
    if (group && ktv::hasText(group->groupId()) && *group->groupId() != "0") {
      // Here cat2 decides the kind of source: 1 gives kUnionGroupSource, any other value
      // kGroupSource. The group's id goes along as the source's value.
      args.sourceType = std::string(group->cat2 == 1 ? kUnionGroupSource : kGroupSource);
      args.sourceValue = group->groupId();
    }
  }
  push(KRScreenFactories::make(KRScreenFactories::kProfile, args));
}

void KRThemeViewController::feedTimelineCellAvatarClickWithCell(FeedTimelineCell2& cell) {
  auto feed = rows->feedOfCell(cell);
  if (feed) openProfile(feed->userInfo, feed);
}

void KRThemeViewController::feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2& cell,
                                                                      const std::shared_ptr<KRUserInfo>& user) {
  // The person is the one tapped in the comment, who need not be the feed's author; the feed
  // supplies just the source group.
  openProfile(user, rows->feedOfCell(cell));
}

void KRThemeViewController::feedTimelineCellLikesBgClickWithCell(FeedTimelineCell2& cell) {
  auto feed = rows->feedOfCell(cell);
  if (!feed) return;
  KRScreenFactories::FeedLikeMembersArgs args;
  args.feedInfo = feed;
  push(KRScreenFactories::make(KRScreenFactories::kFeedLikeMembers, args));
}

void KRThemeViewController::feedTimelineCellGroupClickWithCell(FeedTimelineCell2& cell) {
  auto feed = rows->feedOfCell(cell);
  if (!feed) return;
  // Either mark is enough: a feed with group id "12" and bShareToFriends 2 still leads to its
  // author's feeds and not to the group.
  if (feed->groupId == "0" || feed->bShareToFriends == 2) {
    // Shared to friends: the author's own feeds.
    KRScreenFactories::PersonDynamicArgs args;
    args.userInfo = feed->userInfo;
    push(KRScreenFactories::make(KRScreenFactories::kPersonDynamic, args));
    return;
  }
  KRScreenFactories::GroupHomeArgs args;
  args.groupInfo = feed->groupInfo();
  push(KRScreenFactories::make(KRScreenFactories::kGroupHome, args));
}

}  // namespace parlix
