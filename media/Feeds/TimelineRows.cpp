// Rows of a timeline: cell taps, the photo browser's pages and flight, and
// keeping the records of a feed in step with reports and notices.

#include "media/Feeds/TimelineRows.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Feeds/FeedStickCell.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Feeds/FeedTimelineCellDelegate2.h"
#include "Utils/KRAlertView.h"
#include "media/VTPhoto.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace timeline_rows {

using Json = nlohmann::json;
using FeedPtr = TimelineRows::FeedPtr;
using FeedList = TimelineRows::FeedList;

constexpr std::string_view kShareType = "share";
// Compared with a lower-cased host, so this text must itself stay in lower case.
constexpr std::string_view kNoticeHost = "showfeed";
constexpr std::string_view kCancelTitle = "取消";
constexpr std::string_view kOkTitle = "确定";

// Absent text and empty text count alike; across this code a feed without a feedId in this sense
// is one still being published.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// Records are matched by id; a feed still being published has none and
// matches nothing.
bool hasId(const FeedPtr& feed, const std::string& id) { return feed && !id.empty() && feed->feedId == id; }

// Gives an empty string for a null feed as well as for one without an id; the report handlers stop
// on an empty id, so neither can match a record.
std::string idOf(const FeedPtr& feed) { return feed ? feed->feedId.value_or("") : std::string(); }

// Compares the pointers, not the ids: it finds this very record, even one that has no id yet, and
// passes over another copy of the same feed. A missing list and an absent record both give no
// position.
std::optional<size_t> positionOf(const std::optional<FeedList>* list, const FeedPtr& feed) {
  if (!list || !*list || !feed) return std::nullopt;
  auto it = std::find((*list)->begin(), (*list)->end(), feed);
  if (it == (*list)->end()) return std::nullopt;
  return size_t(it - (*list)->begin());
}

// Unlike positionOf this goes by id, so it finds whichever record of the feed comes first in the
// list, not a particular object.
std::optional<size_t> firstWithId(const std::optional<FeedList>* list, const std::string& id) {
  if (!list || !*list) return std::nullopt;
  for (size_t i = 0; i < (*list)->size(); ++i)
    if (hasId((**list)[i], id)) return i;
  return std::nullopt;
}

// The row number must be a position in the feed list; the host supplies the section, since the
// feeds need not be in section 0.
void reloadRow(const TimelineHost& host, const std::shared_ptr<ui::TableView>& table, size_t row) {
  if (table) table->reloadRowsAtIndexPaths({{host.timelineFeedSection(), int(row)}}, ui::TableViewRowAnimation::None);
}

// Text, or a number's decimal text.
std::string textForKey(const Json& dict, std::string_view key) { return base::json::stringForKey(dict, key); }

std::shared_ptr<KRUserInfo> signedInUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->userInfo() : nullptr;
}

// Each record of a feed the host counts takes `change`, then its row is redrawn.
template <class F>
void forEachRecord(TimelineHost& host, const std::string& id, F&& change) {
  // An empty id reaches nothing, so a report about a feed still being published changes no record.
  if (id.empty()) return;
  for (const auto& r : host.recordsOf(id)) {
    // The host's positions are checked against the list before use. The entry itself is
    // dereferenced unchecked below, so lists must hold no null feeds.
    if (!r.list || !*r.list || r.row >= (*r.list)->size()) continue;
    // The record changes before its row is redrawn, so that the reload finds the new counts, likes
    // and comments.
    change(*(**r.list)[r.row]);
    reloadRow(host, r.table, r.row);
  }
}

}  // namespace timeline_rows

namespace tlr = timeline_rows;

std::optional<TimelineRows::Page> TimelineRows::pageOf(const nlohmann::json& reply, std::string_view listKey,
                                                      std::string_view cursorKey) {
  const auto* result = base::json::find(reply, "result");
  const auto* statuses = result ? base::json::find(*result, listKey) : nullptr;
  const auto* cursor = result ? base::json::find(*result, cursorKey) : nullptr;
  // A missing list spoils the page just as a wrong type does. An empty array is still a page, with
  // no feeds, so a caller can tell the end of a timeline from a bad reply.
  if (!statuses || !statuses->is_array()) return std::nullopt;
  // Only a cursor that is present can be wrong: without one the page gets 0, while the text "12"
  // or the number 1.5 rejects the whole page, feeds included.
  if (cursor && !cursor->is_number_integer()) return std::nullopt;
  Page page;
  page.cursor = cursor ? cursor->get<int64_t>() : 0;
  for (const auto& dict : *statuses) {
    // A stray entry that is not an object is skipped without losing the page, so there may be
    // fewer feeds than entries in the reply.
    if (!dict.is_object()) continue;
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic(dict);
    page.feeds.push_back(std::move(feed));
  }
  return page;
}

TimelineRows::FeedPtr TimelineRows::feedAt(std::optional<FeedList>* list, int row) {
  // The test for a negative row must come before the cast to size_t, which would turn -1 into a
  // huge number.
  if (!list || !*list || row < 0 || size_t(row) >= (*list)->size()) return nullptr;
  return (**list)[size_t(row)];
}

void TimelineRows::insertBelowPinned(FeedList& list, const FeedPtr& feed) {
  // Counts on the pinned feeds forming one block at the front: with two pinned feeds before A and
  // B the new one lands at position 2. In an empty list, or one with nothing but pinned feeds, it
  // goes at the end.
  auto at = std::find_if(list.begin(), list.end(), [](const FeedPtr& f) { return !f->isTop; });
  list.insert(at, feed);
}

TimelineRows::HeightKey TimelineRows::heightKeyOf(const KRFeedInfo& feed, bool groupLinks, bool likeLabelHidden) {
  HeightKey k;
  // Hashes stand in for the text and the address, so the key stays small and comparing two keys
  // costs the same for long and short posts.
  k.text = std::hash<std::string>{}(feed.text.value_or(""));
  k.address = std::hash<std::string>{}(feed.address.value_or(""));
  k.pictures = feed.picIds ? feed.picIds->size() : 0;
  // The sending state shares this field with the number of local pictures: three pictures count as
  // 3 at rest and 1003 while sending. The two cannot be confused below 1000 pictures.
  k.localPictures = feed.images.size() + (feed.isAnimationSending ? 1000 : 0);
  // The addresses of the first and last like are kept only to be compared, never followed, so it
  // does no harm if those likes are gone later.
  if (const auto& likes = feed.likes(); likes && !likes->empty()) {
    k.likes = likes->size();
    k.firstLike = likes->front().get();
    k.lastLike = likes->back().get();
  }
  // An added or removed comment shows in the count; one replaced by another at the end shows in
  // the address of the last.
  if (const auto& comments = feed.comments(); comments && !comments->empty()) {
    k.comments = comments->size();
    k.lastComment = comments->back().get();
  }
  k.likeCount = feed.likeCount;
  k.commentCount = feed.commentCount;
  k.fflag = feed.fflag;
  k.expanded = feed.bExpand;
  k.moreComments = feed.bMoreCom;
  // These two come from the caller, not the record. There is one cached height per record, so
  // asking with other values measures again and replaces the entry.
  k.groupLinks = groupLinks;
  k.likeLabelHidden = likeLabelHidden;
  return k;
}

double TimelineRows::rowHeight(const FeedPtr& feed, bool groupLinks, bool likeLabelHidden) {
  if (!feed) return 0;
  const HeightKey key = heightKeyOf(*feed, groupLinks, likeLabelHidden);
  // The raw address serves only for the lookup; the next line decides whether the entry found
  // really belongs to this feed.
  auto it = heights_.find(feed.get());
  // A new record can be allocated at the address of one that has died. The weak pointer tells them
  // apart: it locks to null for the dead record, so its height is not handed to the newcomer.
  if (it != heights_.end() && it->second.record.lock() == feed && it->second.key == key) return it->second.height;
  const double height = FeedTimelineCell2::heightOfCellForFeedInfo(*feed, groupLinks, likeLabelHidden);
  heights_[feed.get()] = Height{feed, key, height};
  // Records of replaced pages go now and then, not on every row.
  if (heights_.size() > 2 * heightsAtLastSweep_ + 64) {
    // The limit follows the number of survivors, which keeps sweeps rare as the table grows. The
    // first comes at 65 entries; if 40 are still alive, the next comes at 145, the first size
    // above 2 * 40 + 64.
    std::erase_if(heights_, [](const auto& entry) { return entry.second.record.expired(); });
    heightsAtLastSweep_ = heights_.size();
  }
  return height;
}

ui::TableViewCellPtr TimelineRows::feedCell(ui::TableView& table, const FeedPtr& feed, bool groupLinks,
                                            bool likeLabelHidden) {
  auto cell = std::dynamic_pointer_cast<FeedTimelineCell2>(
      table.dequeueReusableCell(std::string(FeedTimelineCell2::kReuseIdentifier)));
  // Also taken when the table hands back a cell of another class, since the cast then gives null.
  if (!cell) {
    cell = FeedTimelineCell2::make();
    // Set once, when the cell is made, and kept through reuse. The screen must implement
    // FeedTimelineCellDelegate2, or the cast leaves the cell without a delegate.
    cell->setDelegate(std::dynamic_pointer_cast<FeedTimelineCellDelegate2>(host_.timelineScreen().self()));
  }
  // A reused cell still carries the settings of its former row, so each of them is written again
  // on every call, the false ones too.
  if (cell->likeAndCommentsBtn) cell->likeAndCommentsBtn->setHidden(false);
  if (cell->groupContainerView) cell->groupContainerView->setHidden(!groupLinks);
  cell->isLikeAndCommentsLabelHidden = likeLabelHidden;
  if (feed) cell->setFeedInfo(feed);
  return cell;
}

void TimelineRows::openFeed(ui::TableView& table, const ui::IndexPath& indexPath, bool showGroupEntry,
                            bool linksOpenTheirPage) {
  // Looks in the list of the table that was tapped, which need not be the list on screen that
  // feedOfCell uses.
  auto feed = feedAt(host_.customFeedInfos(&table), indexPath.row);
  // Still being published: nothing to open yet.
  if (!feed || !tlr::hasText(feed->feedId)) return;
  auto nav = host_.timelineNavigationController();
  if (!nav) return;
  // The picture grid lets its touches through: the tap that opened the
  // browser selects the row as well, and must not open the detail over it.
  if (nav->topViewController() != host_.timelineBackScreen()) {
    table.deselectRowAtIndexPath(indexPath, false);
    return;
  }
  if (linksOpenTheirPage && FeedTimelineCell2::isShareLinkTypeFeed(*feed)) {
    if (auto link = FeedTimelineCell2::getShareFeedInfo(*feed)) {
      if (auto screen = KRMsgLinkerHandler::handleDealWithHref(link->href.value_or(""), nav))
        nav->pushViewController(screen, true);
    }
    // A link feed ends here even if no page could be made for its link; it does not fall back to
    // the detail.
    return;
  }
  KRScreenFactories::FeedDetailArgs args;
  args.feedInfo = feed;
  args.bShowGroupEntry = showGroupEntry;
  args.delegate = std::dynamic_pointer_cast<FeedDetailViewControllerDelegate>(host_.timelineScreen().self());
  auto detail = KRScreenFactories::make(KRScreenFactories::kFeedDetail, args);
  if (detail) detail->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(detail, true);
  table.deselectRowAtIndexPath(indexPath, true);
}

TimelineRows::FeedPtr TimelineRows::feedOfCell(FeedTimelineCell2& cell) {
  auto table = host_.timelineTable();
  if (!table) return nullptr;
  auto indexPath = table->indexPathForCell(cell);
  // Row numbers start again in each section, so a row of another section would otherwise pick an
  // unrelated feed.
  if (!indexPath || indexPath->section != host_.timelineFeedSection()) return nullptr;
  // Null asks for the list on screen, which has to be the one behind timelineTable() for the row
  // number to fit.
  return feedAt(host_.customFeedInfos(nullptr), indexPath->row);
}

void TimelineRows::toggleRowFlag(FeedTimelineCell2& cell, bool comments) {
  auto table = host_.timelineTable();
  if (!table) return;
  auto indexPath = table->indexPathForCell(cell);
  auto feed = feedOfCell(cell);
  if (!indexPath || !feed) return;
  // A reference into the record, so flipping it below changes the feed itself. Both flags are part
  // of the height key, which makes rowHeight measure the row anew on the reload.
  bool& flag = comments ? feed->bMoreCom : feed->bExpand;
  const bool collapsing = flag;
  // Height and offset have to be read before the reload; afterwards the old height is gone.
  const double before = table->rectForRowAtIndexPath(*indexPath).height();
  const ui::Point offset = table->contentOffset();
  flag = !flag;
  table->reloadRowsAtIndexPaths({*indexPath}, ui::TableViewRowAnimation::None);
  // An expanding row grows downwards from a top edge that stays in place, so the offset needs no
  // change.
  if (!collapsing) return;
  // The row's bottom edge, and the rows below, stay where the reader left them.
  const double after = table->rectForRowAtIndexPath(*indexPath).height();
  // Scrolls back by the height lost: a row shrinking from 500 to 200 at offset 900 leaves the
  // offset at 600.
  table->setContentOffset({offset.x, offset.y - (before - after)}, false);
}

void TimelineRows::openShareLink(FeedTimelineCell2& cell) {
  auto feed = feedOfCell(cell);
  if (!feed) return;
  KRShareLinkInfo link;
  link.setShareInfoByText(feed->text.value_or(""));
  // The type is read from the feed's own text, parsed just above. Text that yields another type
  // goes on to the alert.
  if (link.shareType == tlr::kShareType) {
    auto nav = host_.timelineNavigationController();
    if (!nav) return;
    if (auto screen = KRMsgLinkerHandler::handleDealWithHref(link.href.value_or(""), nav))
      nav->pushViewController(screen, true);
    return;
  }
  KRAlertView::make(std::string(kUnsupportedLinkTitle), std::string(kUnsupportedLinkMessage),
                    std::string(tlr::kCancelTitle), nullptr, std::string(tlr::kOkTitle), nullptr)
      ->show();
}

// ---- Photo browser ---------------------------------------------------------------------------------

void TimelineRows::openPictures(FeedTimelineCell2& cell, int imageIndex) {
  auto feed = feedOfCell(cell);
  if (!feed) return;
  // goalFrameForIndex compares against this feed to tell whether the browser has moved on to
  // another row.
  selectedFeedInfo = feed;
  browserPhotos.clear();
  int first = 0;
  if (tlr::hasText(feed->feedId)) {
    const auto urls = feed->picURLs();
    // Each page holds its feed by shared pointer, so the record stays alive while the browser
    // shows it, even if the list is replaced meanwhile.
    for (const auto& url : urls) browserPhotos.push_back({url, nullptr, feed});
    if (imageIndex >= 0 && size_t(imageIndex) < urls.size()) {
      // Finds the first picture equal to the one tapped: with A, B, A, a tap on the third opens
      // page 0. goalFrameForIndex searches the same way, so both settle on the same tile. An index
      // out of range leaves the first page.
      auto it = std::find(urls.begin(), urls.end(), urls[size_t(imageIndex)]);
      first = int(it - urls.begin());
    }
  } else {
    const auto& images = FeedTimelineCell2::localImagesOf(*feed);
    for (const auto& image : images) browserPhotos.push_back({std::nullopt, image, feed});
    if (imageIndex >= 0 && size_t(imageIndex) < images.size()) {
      auto it = std::find(images.begin(), images.end(), images[size_t(imageIndex)]);
      first = int(it - images.begin());
    }
  }
  auto nav = host_.timelineNavigationController();
  if (!nav) return;
  // The browser keeps the screen (and so this object) while it is up.
  std::shared_ptr<KRVTPhotoBrowserDataSource> source(host_.timelineScreen().self(), this);
  auto browser = KRVTPhotoBrowser::initWithDelegate(source);
  browser->setDisplayActionButton(false);
  browser->setInitialPageIndex(first);
  nav->pushViewController(browser, false);
}

int TimelineRows::numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) { return int(browserPhotos.size()); }

std::shared_ptr<VTPhoto> TimelineRows::photoBrowserPhotoAtIndex(KRVTPhotoBrowser&, int index) {
  if (index < 0 || size_t(index) >= browserPhotos.size()) return nullptr;
  const auto& entry = browserPhotos[size_t(index)];
  // The feed's id decides the kind of page, by the same test that openPictures used to fill in
  // either the URL or the local picture.
  if (entry.feedInfo && tlr::hasText(entry.feedInfo->feedId)) return VTPhoto::initWithURL(entry.url.value_or(""));
  return VTPhoto::initWithImage(entry.image);
}

ui::ImagePtr TimelineRows::performImageForIndex(int index) {
  if (index < 0 || size_t(index) >= browserPhotos.size()) return nullptr;
  const auto& entry = browserPhotos[size_t(index)];
  // The feed must still be in the list on screen, as this very record; once a refresh has replaced
  // it there is no picture to start from.
  if (!tlr::positionOf(host_.customFeedInfos(nullptr), entry.feedInfo)) return nullptr;
  const auto& feed = *entry.feedInfo;
  if (!tlr::hasText(feed.feedId)) return entry.image;
  std::string key;
  if (feed.picIds && feed.picIds->size() == 1) {
    // The very picture the row shows, so the browser opens on it.
    const auto raw = feed.picSize();
    const ui::Size size = FeedTimelineCell2::disposePicSize({raw.width, raw.height});
    // The key has to match the one the picture was cached under, size included. The longer side is
    // cut to a whole number before doubling, so 90 by 120.5 asks for 240.
    key = KRCommonUtils::getPicUrlWithPicId(feed.picIds->front(), int(std::max(size.width, size.height)) * 2)
              .value_or("");
  } else {
    const auto urls = feed.picURLs();
    auto it = std::find(urls.begin(), urls.end(), entry.url.value_or(""));
    if (!entry.url || it == urls.end()) return nullptr;
    const auto thumbnails = feed.thumbnailPicURLs();
    // Full pictures and thumbnails are matched by position, so both lists must run in the same
    // order. If there are fewer thumbnails the key stays empty and the result is null.
    const size_t at = size_t(it - urls.begin());
    if (at < thumbnails.size()) key = thumbnails[at];
  }
  // Looks in the image cache only and starts no download here; no key means no picture.
  return key.empty() ? nullptr : KRCommonUtils::getImageFromSDImageCache(key);
}

ui::Rect TimelineRows::goalFrameForIndex(int index) {
  auto table = host_.timelineTable();
  // An empty rectangle is the answer wherever there is no place to land: a bad index, no table, a
  // feed no longer listed, a picture no longer in it, or a row without a cell.
  if (index < 0 || size_t(index) >= browserPhotos.size() || !table) return {};
  const auto& entry = browserPhotos[size_t(index)];
  auto row = tlr::positionOf(host_.customFeedInfos(nullptr), entry.feedInfo);
  if (!row) return {};
  const auto& feed = entry.feedInfo;
  const ui::IndexPath indexPath{host_.timelineFeedSection(), int(*row)};
  // Pinned rows and ordinary rows use different cell classes with different picture views. A null
  // cell fails both casts and gives null.
  auto pictureArea = [&](const ui::TableViewCellPtr& cell) -> std::shared_ptr<ui::View> {
    if (auto stick = std::dynamic_pointer_cast<FeedStickCell>(cell)) return stick->attachImageView;
    if (auto row = std::dynamic_pointer_cast<FeedTimelineCell2>(cell)) return row->imageGridView;
    return nullptr;
  };
  if (feed->isTop || tlr::idOf(feed) != tlr::idOf(selectedFeedInfo)) {
    // The browser moved to another feed's pictures: bring that row back.
    table->scrollToRowAtIndexPath(indexPath, ui::TableViewScrollPosition::Middle, true);
    double areaTop = 0;
    // The cell may be missing here; areaTop then stays 0 and the row's top edge is lined up
    // instead of its pictures.
    auto cell = table->cellForRowAtIndexPath(indexPath);
    if (auto area = pictureArea(cell)) areaTop = area->convertRect(area->bounds(), cell.get()).y();
    const ui::Rect rowRect = table->rectForRowAtIndexPath(indexPath);
    // Sets the final offset at once, so that the frame measured below fits it. A row at 1000 with
    // its pictures 60 further down gives 1000 + 60 - 120 = 940, which puts the pictures 120 below
    // the table's top edge.
    table->setContentOffset({0, rowRect.y() + areaTop - kPictureLift}, false);
  }
  std::optional<size_t> position;
  if (tlr::hasText(feed->feedId)) {
    const auto urls = feed->picURLs();
    auto it = std::find(urls.begin(), urls.end(), entry.url.value_or(""));
    if (entry.url && it != urls.end()) position = size_t(it - urls.begin());
  } else {
    const auto& images = FeedTimelineCell2::localImagesOf(*feed);
    auto it = std::find(images.begin(), images.end(), entry.image);
    if (entry.image && it != images.end()) position = size_t(it - images.begin());
  }
  if (!position) return {};
  // Fetched after the scrolling above, because a row that was off screen has a cell only once it
  // has been brought back.
  auto cell = table->cellForRowAtIndexPath(indexPath);
  if (!cell) return {};
  auto screenView = host_.timelineScreen().view();
  ui::Rect frame;
  // A pinned row has a single picture view, so every picture of its feed lands there; the position
  // found above only proves that the picture still belongs to the feed.
  if (feed->isTop) {
    auto stick = std::dynamic_pointer_cast<FeedStickCell>(cell);
    if (!stick || !stick->attachImageView) return {};
    frame = stick->attachImageView->convertRect(stick->attachImageView->bounds(), screenView.get());
  } else {
    auto rowCell = std::dynamic_pointer_cast<FeedTimelineCell2>(cell);
    auto tile = rowCell && rowCell->imageGridView ? rowCell->imageGridView->cellForItemAtIndex(int(*position)) : nullptr;
    if (!tile) return {};
    frame = tile->convertRect(tile->bounds(), screenView.get());
  }
  // The two answers being equal covers both cases: a host that says false gets the shift when
  // isUpperSDK() is false, and one that says true gets it when isUpperSDK() is true.
  if (KRCommonUtils::isUpperSDK() == host_.timelineLandsBelowStatusBar())
    frame = frame.offsetBy(0, utils::KRUIUtils::getStatusBarHeight());
  // Told only once a frame has been found; the early returns above leave the host unaware.
  host_.timelineBrowserWillLand();
  return frame;
}

std::optional<std::vector<std::string>> TimelineRows::actionSheetTitlesInPhotoBrowser(KRVTPhotoBrowser&) {
  return std::vector<std::string>{std::string(KRVTPhotoBrowser::kForwardTitle)};
}

void TimelineRows::photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr&,
                                                  std::function<void(const std::optional<base::Error>&)> completion) {
  // The browser itself carries out the choice and is given the completion along with it; nothing
  // is done with the picture here.
  browser.answerForwardSheet(buttonIndex, completion);
}

// ---- Detail reports ----------------------------------------------------------------------------------

void TimelineRows::feedDeleted(const FeedPtr& feed) {
  // Leaving the detail comes before the check of the id, so the screen returns to the timeline
  // even for a feed that has none.
  if (auto nav = host_.timelineNavigationController()) {
    if (auto back = host_.timelineBackScreen()) nav->popToViewController(back, true);
  }
  const std::string id = tlr::idOf(feed);
  if (id.empty()) return;
  // Rows go from the bottom up so the positions found stay right.
  std::map<std::optional<FeedList>*, std::vector<size_t>> rows;
  // Positions are gathered per list, because each list shifts on its own. The host must name a row
  // only once, or the feed that moves up into its place would be erased too.
  for (const auto& r : host_.recordsOf(id))
    if (r.list) rows[r.list].push_back(r.row);
  for (auto& [list, at] : rows) {
    // Sorting through reverse iterators puts the largest first: with rows 2 and 5, erasing 5
    // leaves 2 where it was, while the other way round the second feed would have moved to 4.
    std::sort(at.rbegin(), at.rend());
    for (size_t row : at)
      if (*list && row < (*list)->size()) (*list)->erase((*list)->begin() + long(row));
  }
  for (const auto& l : host_.timelineListings())
    if (l.table) l.table->reloadData();
}

void TimelineRows::commentChanged(const FeedPtr& feed, const std::shared_ptr<KRFeedCommentInfo>& comment, bool add) {
  if (!feed) return;
  tlr::forEachRecord(host_, tlr::idOf(feed), [&](KRFeedInfo& record) {
    // The total is copied from the report, not counted up, so a record that a notice has already
    // raised does not count the comment twice.
    record.commentCount = feed->commentCount;
    // Without a comment id there is nothing to match, so only the total is brought up to date.
    if (!comment || !tlr::hasText(comment->commentId)) return;
    std::shared_ptr<KRFeedCommentInfo> same;
    if (const auto& comments = record.comments()) {
      for (const auto& c : *comments)
        if (c && c->commentId == comment->commentId) {
          // The record may hold its own object for the same comment, so the match is by id and it
          // is this object, not the reported one, that a removal takes out.
          same = c;
          break;
        }
    }
    if (add) {
      // A notice may have brought it already.
      if (!same) record.appendComment(comment);
    } else if (same) {
      record.removeComment(same);
    }
  });
}

void TimelineRows::likeChanged(const FeedPtr& feed, const std::shared_ptr<KRFeedLikeInfo>& like, bool add) {
  if (!feed) return;
  tlr::forEachRecord(host_, tlr::idOf(feed), [&](KRFeedInfo& record) {
    record.likeCount = feed->likeCount;
    // Comes before isLiked is set: a report without a like id corrects the total but leaves the
    // liked state and the list of likes alone.
    if (!like || !tlr::hasText(like->likeId)) return;
    record.isLiked = add;
    if (add) {
      record.insertLike(like);
      return;
    }
    if (const auto& likes = record.likes()) {
      for (const auto& l : *likes)
        if (l && l->likeId == like->likeId) {
          record.removeLike(l);
          // Stops at once, so at most one like goes and the loop does not walk on through a list
          // that has just changed.
          break;
        }
    }
  });
}

void TimelineRows::reloadRowsOfRecord(const FeedPtr& feed) {
  // Goes by the record itself, not its id, so it also redraws a feed still being published. One
  // record may sit in several lists, so every one is searched.
  for (const auto& l : host_.timelineListings())
    if (auto at = tlr::positionOf(l.list, feed)) tlr::reloadRow(host_, l.table, *at);
}

// ---- Notices -------------------------------------------------------------------------------------------

void TimelineRows::feedMsgAddMendaciousFrom(const std::shared_ptr<KRMsgItemInfo>& message) {
  if (!message) return;
  const tlr::Json body = message->msgBodyDic();
  if (!body.is_object()) return;
  const tlr::Json object = base::json::dictForKey(body, "object");
  const auto url = base::Url::parse(base::json::stringForKey(object, "href"));
  if (!url) return;
  const tlr::Json params = KRCommonUtils::getParamDictFrom(url->query);
  if (!params.is_object() || params.empty()) return;
  std::string feedId;
  // The host is compared without regard to case. Any other host leaves feedId empty, so the next
  // line turns away both a foreign link and one without a feed id.
  if (base::text::lowercase(url->host) == tlr::kNoticeHost) feedId = tlr::textForKey(params, "feedid");
  if (feedId.empty()) return;

  TimelineHost::Listing listing;
  std::optional<size_t> at;
  for (const auto& l : host_.timelineListings()) {
    // Assigns and tests in one go: the search stops at the first list with a match, and after a
    // search without one the position is empty.
    if ((at = tlr::firstWithId(l.list, feedId))) {
      listing = l;
      break;
    }
  }
  if (!at) return;
  // A copy of the pointer, so the record stays alive and can be found again by identity once the
  // changes are made.
  FeedPtr record = (**listing.list)[*at];

  const tlr::Json source = base::json::dictForKey(body, "source");
  const std::string actorId = tlr::textForKey(source, "id");
  const std::string actorName = tlr::textForKey(source, "desc");
  const std::string kind = tlr::textForKey(body, "type");
  // Nobody to credit: the notice changes nothing.
  if (actorId.empty()) return;
  const tlr::Json actor = {{"nickname", actorName}, {"id", actorId}};
  if (kind == "like") {
    // The like built below carries a user but no like id, so a repeated notice is recognised by
    // who liked. Returning here keeps both the total and the list as they are.
    if (const auto& likes = record->likes()) {
      for (const auto& l : *likes)
        if (l && l->userId == actorId) return;
    }
    // No total is read from the notice, so it is counted up by one; likeChanged later overwrites
    // it with the total of the detail.
    record->likeCount += 1;
    record->addNewLikeWithDic({{"user", actor}, {"uid", actorId}});
  } else if (kind == "comment" || kind == "friend_comment") {
    const std::string commentId = tlr::textForKey(params, "commentid");
    // Comments are told apart by their own id, not by author, since one person may comment many
    // times.
    if (const auto& comments = record->comments()) {
      for (const auto& c : *comments)
        if (c && c->commentId == commentId) return;
    }
    tlr::Json dict = {{"uid", actorId}, {"id", commentId}, {"text", tlr::textForKey(body, "desc")}, {"user", actor}};
    const tlr::Json ext = base::json::dictForKey(body, "ext");
    if (tlr::textForKey(ext, "type") == "reply") {
      const tlr::Json to = base::json::dictForKey(ext, "reply_to");
      std::string name = tlr::textForKey(to, "nickname");
      // A reply that does not name its addressee is shown as addressed to the signed-in user; with
      // nobody signed in the name stays empty.
      if (name.empty()) {
        if (auto me = tlr::signedInUser()) name = me->nickName().value_or("");
      }
      dict["reply"] = {{"user", {{"nickname", name}, {"id", tlr::textForKey(to, "id")}}}};
    }
    auto comment = std::make_shared<KRFeedCommentInfo>();
    comment->setCommentInfoByDic(dict);
    record->appendComment(comment);
    // Reached only for a comment not yet in the list, so total and list grow together, say from 4
    // to 5.
    record->commentCount += 1;
  } else {
    return;
  }
  // The position is looked up again through the record itself, and the reload is skipped if it is
  // no longer listed. Only the list where the feed was found is redrawn.
  if (auto now = tlr::positionOf(listing.list, record)) tlr::reloadRow(host_, listing.table, *now);
}

}  // namespace parlix
