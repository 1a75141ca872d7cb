// The group timeline's rows: cells and heights, selecting a row, what the
// feed row asks of its list, the photo browser over a feed's pictures, the
// detail screen's reports and the notices of "my messages".

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedStickCell.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRAlertView.h"
#include "feeds/GroupTimelineViewController2.h"
#include "media/VTPhoto.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "platform/ui/GridView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace parlix {
namespace group_timeline_rows {

using Json = nlohmann::json;
using FeedPtr = GroupTimelineViewController2::FeedPtr;
using FeedList = GroupTimelineViewController2::FeedList;


bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// Records are matched by id; a feed still being published has none and
// matches nothing.
bool hasId(const FeedPtr& feed, const std::string& id) { return feed && !id.empty() && feed->feedId == id; }

// A null feed and a feed without an id both give an empty string, which hasId refuses, so a lookup
// with the result finds nothing for them.
std::string idOf(const FeedPtr& feed) { return feed ? feed->feedId.value_or("") : std::string(); }

// The lowest matching index wins. A pinned row is a copy with the same id placed at the front, so
// in [f1 pinned, f0, f1] a search for f1 gives 0, the pinned copy. A caller that needs the
// ordinary row has to skip isTop itself. An unread list and an unknown id both give nullopt.
std::optional<size_t> firstWithId(const std::optional<FeedList>& list, const std::string& id) {
  if (!list) return std::nullopt;
  for (size_t i = 0; i < list->size(); ++i)
    if (hasId((*list)[i], id)) return i;
  return std::nullopt;
}

}  // namespace group_timeline_rows

namespace gtr = group_timeline_rows;

// ---- Table -------------------------------------------------------------------------------------

int GroupTimelineViewController2::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  auto* list = customFeedInfos(&table);
  return list && *list ? int((*list)->size()) : 0;
}

namespace group_timeline_rows {
// Checks a row number against its list: a table without a list, a list not read yet and a row
// below zero or past the end all give null, so callers must expect null.
FeedPtr feedAt(std::optional<FeedList>* list, int row) {
  if (!list || !*list || row < 0 || size_t(row) >= (*list)->size()) return nullptr;
  return (**list)[size_t(row)];
}
}  // namespace group_timeline_rows

double GroupTimelineViewController2::tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) {
  auto feed = gtr::feedAt(customFeedInfos(&table), indexPath.row);
  if (!feed) return 0;
  // isTop picks the fixed height here and FeedStickCell in tableViewCellForRowAtIndexPath. The two
  // choices have to stay in step, or a pinned row would be laid out with an ordinary row's height.
  return feed->isTop ? kPinnedRowHeight : rows->rowHeight(feed, false, false);
}

ui::ViewPtr GroupTimelineViewController2::tableViewViewForHeaderInSection(ui::TableView& table, int) {
  auto* list = customFeedInfos(&table);
  if (list && *list && !(*list)->empty()) return nullptr;
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 20));
  // The table keeps its headers above its other views: over a tip shown on
  // the empty list it stays clear, or it would hide the tip.
  bool tipShown = false;
  for (const ui::ViewPtr& tip : {ui::ViewPtr(noFeedNotifyView), ui::ViewPtr(privateLoserTipView),
                                 ui::ViewPtr(vipGroupVisitorTipView)}) {
    // The superview must be this very table: a tip can hang in the other list's table, and then
    // this header keeps the screen's background.
    tipShown = tipShown || (tip && tip->superview().get() == &table);
  }
  if (tipShown) header->setBackgroundColor(ui::Color::clear());
  else if (auto v = view()) header->setBackgroundColor(v->backgroundColor());
  return header;
}

double GroupTimelineViewController2::tableViewHeightForHeaderInSection(ui::TableView& table, int) {
  auto* list = customFeedInfos(&table);
  if (list && *list && !(*list)->empty()) return 0;
  // The empty list's header fills what the table shows below the timeline
  // header; the title bar's inset is not shown, or the list would scroll.
  const ui::EdgeInsets inset = table.contentInset();
  // A table 500 high with a top inset of 64, no bottom inset and a timeline header of 70 gives
  // 366. The lower bound keeps the height from going negative when insets and header exceed the
  // table.
  return std::max(0.0, table.bounds().height() - inset.top - inset.bottom -
                           (headView ? headView->bounds().height() : 0));
}

ui::TableViewCellPtr GroupTimelineViewController2::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto feed = gtr::feedAt(customFeedInfos(&table), indexPath.row);
  if (feed && feed->isTop) {
    // An empty reuse queue and a cell of another class both end as null here and lead to a new
    // cell. The feed is set on new and reused cells alike, since a reused one still carries its
    // former feed.
    auto cell = std::dynamic_pointer_cast<FeedStickCell>(
        table.dequeueReusableCell(std::string(FeedStickCell::kReuseIdentifier)));
    if (!cell) {
      cell = FeedStickCell::make();
      cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    cell->setFeedInfo(feed);
    return cell;
  }
  return rows->feedCell(table, feed, false, false);
}

void GroupTimelineViewController2::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  rows->openFeed(table, indexPath, false);
}

void GroupTimelineViewController2::openProfile(const std::shared_ptr<KRUserInfo>& user) {
  auto nav = timelineNavigationController();
  if (!nav || !user) return;
  KRScreenFactories::ProfileArgs args;
  args.userInfo = user;
  // The condition is the whole && test, so a timeline without a group reports "group" and leaves
  // sourceValue at its default.
  args.sourceType = groupInfo && groupInfo->cat2 == 1 ? "uni_group" : "group";
  if (groupInfo) args.sourceValue = groupInfo->groupId();
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, args), true);
}

void GroupTimelineViewController2::feedTimelineCellClickWithCell(FeedTimelineCell2& cell) {
  if (!tableView) return;
  // The tap is turned into a row of the list on show and goes through the table's own selection
  // method, so both ways of choosing a row do the same. A cell outside that list has no index path
  // and the tap is dropped.
  if (auto indexPath = tableView->indexPathForCell(cell)) tableViewDidSelectRowAtIndexPath(*tableView, *indexPath);
}

void GroupTimelineViewController2::feedTimelineCellAvatarClickWithCell(FeedTimelineCell2& cell) {
  auto feed = feedOfCell(cell);
  // The uid is checked here because openProfile itself tests only for a null user.
  if (!feed || !feed->userInfo || !gtr::hasText(feed->userInfo->uid)) return;
  openProfile(feed->userInfo);
}

void GroupTimelineViewController2::feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2&,
                                                                             const std::shared_ptr<KRUserInfo>& user) {
  openProfile(user);
}

// ---- What the shared rows ask --------------------------------------------------------------------------

std::shared_ptr<ui::ViewController> GroupTimelineViewController2::timelineBackScreen() {
  // The owner is held weakly and locked at each call. A timeline without an owner, or one whose
  // owner is gone, names itself.
  ui::ViewControllerPtr back = ownerViewController.lock();
  return back ? back : sharedAs<ui::ViewController>();
}

std::vector<TimelineHost::Listing> GroupTimelineViewController2::timelineListings() {
  // The pointers lead to the screen's own optional lists, so they follow later reloads and are
  // good only while the screen lives.
  return {{feedTableView, &feedInfos}, {essenceTableView, &essenceFeedInfos}};
}

// A pinned feed can sit in feedInfos twice under one id, so that list is searched to its end,
// while the essence list gives its first match. A feed that is pinned and also in the essence list
// yields three records. The indices hold until one of the lists changes.
std::vector<TimelineHost::Record> GroupTimelineViewController2::recordsOf(const std::string& id) {
  std::vector<Record> records;
  if (feedInfos) {
    for (size_t i = 0; i < feedInfos->size(); ++i)
      if (gtr::hasId((*feedInfos)[i], id)) records.push_back({feedTableView, &feedInfos, i});
  }
  if (auto at = gtr::firstWithId(essenceFeedInfos, id)) records.push_back({essenceTableView, &essenceFeedInfos, *at});
  return records;
}

void GroupTimelineViewController2::timelineRowScrolledIntoView() {
  if (tableView) scrollViewDidEndDecelerating(*tableView);
}

void GroupTimelineViewController2::timelineBrowserWillLand() {
  if (publishFeedNewView && publishFeedNewView->window()) setPublishViewsAlpha(1, false);
}

// ---- Detail reports ------------------------------------------------------------------------------------

void GroupTimelineViewController2::feedDetailViewControllerStickFeed(ui::ViewController*, const FeedPtr& feed) {
  if (!feed) return;
  if (auto at = gtr::firstWithId(feedInfos, gtr::idOf(feed))) {
    auto element = (*feedInfos)[*at];
    // The pinned copy stands before the ordinary row, so the first match tells whether the feed is
    // pinned in this list. Unpinning f1 in [f1 pinned, f0, f1] erases index 0 and leaves [f0, f1].
    if (element->isTop && !feed->isTop) {
      feedInfos->erase(feedInfos->begin() + long(*at));
    } else if (!element->isTop && feed->isTop) {
      // The pinned row is a record of its own; the ordinary row stays.
      auto copy = std::make_shared<KRFeedInfo>();
      // The copy is built anew from the feed's JSON text because a shared record would make both
      // rows pinned. Text that does not parse becomes a null JSON. isTop is set after the fill, so
      // the fill cannot undo it.
      copy->setFeedInfoByDic(base::json::parse(feed->jsonString()).value_or(nullptr));
      copy->isTop = true;
      feedInfos->insert(feedInfos->begin(), copy);
    }
    // A report that agrees with the list changes nothing: a second copy
    // would show the feed twice.
  }
  if (feedTableView) feedTableView->reloadData();
}

void GroupTimelineViewController2::feedDetailViewControllerEssenceFeed(ui::ViewController*, const FeedPtr& feed) {
  if (!feed) return;
  const std::string id = gtr::idOf(feed);
  FeedPtr ordinary;
  if (feedInfos) {
    for (const auto& f : *feedInfos) {
      // The pinned copy is passed over, because a record with isTop set would also be drawn as a
      // pinned row in the essence list.
      if (!gtr::hasId(f, id) || f->isTop) continue;
      f->props = feed->props;
      ordinary = f;
      break;
    }
  }
  if (feedTableView) feedTableView->reloadData();
  if (isEssence(*feed)) {
    // Both lists then hold the same record, so a later change to it reaches both. An essence list
    // not read yet is left unread, and the feed is not put into it.
    if (ordinary && essenceFeedInfos) essenceFeedInfos->insert(essenceFeedInfos->begin(), ordinary);
  } else if (auto at = gtr::firstWithId(essenceFeedInfos, id)) {
    // Removal goes by id, not by pointer, since a list read from the service holds records of its
    // own.
    essenceFeedInfos->erase(essenceFeedInfos->begin() + long(*at));
  }
  if (essenceTableView) essenceTableView->reloadData();
}

void GroupTimelineViewController2::feedDetailViewControllerEditActivatyFeed(ui::ViewController*,
                                                                           const FeedPtr& feed) {
  if (!feed) return;
  const std::string id = gtr::idOf(feed);
  if (auto at = gtr::firstWithId(feedInfos, id)) {
    refreshFeeds();
    // The position was taken before refreshFeeds ran, so it is checked against the size again. The
    // edited feed stands in the row until the refreshed page arrives.
    if (feedInfos && *at < feedInfos->size()) (*feedInfos)[*at] = feed;
    if (feedTableView) feedTableView->reloadData();
  }
  // The feed has a different position in each list, so the essence list is searched on its own and
  // refreshed only when it holds the feed.
  if (auto at = gtr::firstWithId(essenceFeedInfos, id)) {
    refreshEssenceFeeds();
    if (essenceFeedInfos && *at < essenceFeedInfos->size()) (*essenceFeedInfos)[*at] = feed;
    if (essenceTableView) essenceTableView->reloadData();
  }
}

}  // namespace parlix
