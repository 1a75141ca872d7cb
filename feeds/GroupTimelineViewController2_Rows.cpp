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

constexpr std::string_view kShareType = "share";
constexpr std::string_view kNoticeHost = "showfeed";
// Where the picture of a row scrolled back for the browser's flight sits.
constexpr double kPictureLift = 120;

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// Records are matched by id; a feed still being published has none and
// matches nothing.
bool hasId(const FeedPtr& feed, const std::string& id) { return feed && !id.empty() && feed->feedId == id; }

std::string idOf(const FeedPtr& feed) { return feed ? feed->feedId.value_or("") : std::string(); }

std::optional<size_t> positionOf(const std::optional<FeedList>& list, const FeedPtr& feed) {
  if (!list || !feed) return std::nullopt;
  auto it = std::find(list->begin(), list->end(), feed);
  if (it == list->end()) return std::nullopt;
  return size_t(it - list->begin());
}

std::optional<size_t> firstWithId(const std::optional<FeedList>& list, const std::string& id) {
  if (!list) return std::nullopt;
  for (size_t i = 0; i < list->size(); ++i)
    if (hasId((*list)[i], id)) return i;
  return std::nullopt;
}

void reloadRow(const std::shared_ptr<ui::TableView>& table, size_t row) {
  if (table) table->reloadRowsAtIndexPaths({{0, int(row)}}, ui::TableViewRowAnimation::None);
}

// Text, or a number's decimal text.
std::string textForKey(const Json& dict, std::string_view key) { return base::json::stringForKey(dict, key); }

std::shared_ptr<KRUserInfo> signedInUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->userInfo() : nullptr;
}

}  // namespace group_timeline_rows

namespace gtr = group_timeline_rows;

// ---- Table -------------------------------------------------------------------------------------

int GroupTimelineViewController2::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  auto* list = customFeedInfos(&table);
  return list && *list ? int((*list)->size()) : 0;
}

namespace group_timeline_rows {
FeedPtr feedAt(std::optional<FeedList>* list, int row) {
  if (!list || !*list || row < 0 || size_t(row) >= (*list)->size()) return nullptr;
  return (**list)[size_t(row)];
}
}  // namespace group_timeline_rows

double GroupTimelineViewController2::tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) {
  auto feed = gtr::feedAt(customFeedInfos(&table), indexPath.row);
  if (!feed) return 0;
  return feed->isTop ? kPinnedRowHeight : FeedTimelineCell2::heightOfCellForFeedInfo(*feed, false, false);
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
  return std::max(0.0, table.bounds().height() - inset.top - inset.bottom -
                           (headView ? headView->bounds().height() : 0));
}

ui::TableViewCellPtr GroupTimelineViewController2::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto feed = gtr::feedAt(customFeedInfos(&table), indexPath.row);
  if (feed && feed->isTop) {
    auto cell = std::dynamic_pointer_cast<FeedStickCell>(
        table.dequeueReusableCell(std::string(FeedStickCell::kReuseIdentifier)));
    if (!cell) {
      cell = FeedStickCell::make();
      cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    cell->setFeedInfo(feed);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<FeedTimelineCell2>(
      table.dequeueReusableCell(std::string(FeedTimelineCell2::kReuseIdentifier)));
  if (!cell) {
    cell = FeedTimelineCell2::make();
    cell->setDelegate(me<FeedTimelineCellDelegate2>());
  }
  if (cell->likeAndCommentsBtn) cell->likeAndCommentsBtn->setHidden(false);
  if (cell->groupContainerView) cell->groupContainerView->setHidden(true);
  cell->isLikeAndCommentsLabelHidden = false;
  if (feed) cell->setFeedInfo(feed);
  return cell;
}

void GroupTimelineViewController2::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  auto feed = gtr::feedAt(customFeedInfos(&table), indexPath.row);
  // Still being published: nothing to open yet.
  if (!feed || !gtr::hasText(feed->feedId)) return;
  auto nav = timelineNavigationController();
  // The picture grid lets its touches through: the tap that opened the
  // browser selects the row as well, and must not open the detail over it.
  if (nav && nav->topViewController() != sharedAs<ui::ViewController>() &&
      nav->topViewController() != ownerViewController.lock()) {
    table.deselectRowAtIndexPath(indexPath, false);
    return;
  }
  if (FeedTimelineCell2::isShareLinkTypeFeed(*feed)) {
    auto link = FeedTimelineCell2::getShareFeedInfo(*feed);
    if (link && nav) {
      if (auto screen = KRMsgLinkerHandler::handleDealWithHref(link->href.value_or(""), nav))
        nav->pushViewController(screen, true);
    }
    return;
  }
  KRScreenFactories::FeedDetailArgs args;
  args.feedInfo = feed;
  args.delegate = me<FeedDetailViewControllerDelegate>();
  args.bShowGroupEntry = false;
  if (nav) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedDetail, args), true);
  table.deselectRowAtIndexPath(indexPath, true);
}

// ---- What a row asks -------------------------------------------------------------------------------

GroupTimelineViewController2::FeedPtr GroupTimelineViewController2::feedOfCell(FeedTimelineCell2& cell) {
  if (!tableView) return nullptr;
  auto indexPath = tableView->indexPathForCell(cell);
  if (!indexPath) return nullptr;
  return gtr::feedAt(customFeedInfos(nullptr), indexPath->row);
}

void GroupTimelineViewController2::openProfile(const std::shared_ptr<KRUserInfo>& user) {
  auto nav = timelineNavigationController();
  if (!nav || !user) return;
  KRScreenFactories::ProfileArgs args;
  args.userInfo = user;
  args.sourceType = groupInfo && groupInfo->cat2 == 1 ? "uni_group" : "group";
  if (groupInfo) args.sourceValue = groupInfo->groupId();
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, args), true);
}

void GroupTimelineViewController2::feedTimelineCellClickWithCell(FeedTimelineCell2& cell) {
  if (!tableView) return;
  if (auto indexPath = tableView->indexPathForCell(cell)) tableViewDidSelectRowAtIndexPath(*tableView, *indexPath);
}

void GroupTimelineViewController2::feedTimelineCellAvatarClickWithCell(FeedTimelineCell2& cell) {
  auto feed = feedOfCell(cell);
  if (!feed || !feed->userInfo || !gtr::hasText(feed->userInfo->uid)) return;
  openProfile(feed->userInfo);
}

void GroupTimelineViewController2::feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2&,
                                                                             const std::shared_ptr<KRUserInfo>& user) {
  openProfile(user);
}

void GroupTimelineViewController2::toggleRowFlag(FeedTimelineCell2& cell, bool comments) {
  if (!tableView) return;
  auto indexPath = tableView->indexPathForCell(cell);
  auto feed = indexPath ? gtr::feedAt(customFeedInfos(nullptr), indexPath->row) : nullptr;
  if (!feed) return;
  bool& flag = comments ? feed->bMoreCom : feed->bExpand;
  const bool collapsing = flag;
  double before = 0;
  ui::Point offset;
  if (collapsing) {
    before = tableViewHeightForRowAtIndexPath(*tableView, *indexPath);
    offset = tableView->contentOffset();
  }
  flag = !flag;
  tableView->reloadRowsAtIndexPaths({*indexPath}, ui::TableViewRowAnimation::None);
  if (!collapsing) return;
  // The row's top stays where the reader left it.
  const double after = tableViewHeightForRowAtIndexPath(*tableView, *indexPath);
  tableView->setContentOffset({offset.x, offset.y - (before - after)}, false);
}

void GroupTimelineViewController2::feedTimelineCellShowMoreClickWithCell(FeedTimelineCell2& cell) {
  toggleRowFlag(cell, false);
}

void GroupTimelineViewController2::feedTimelineCellShowMoreCommentClickWithCell(FeedTimelineCell2& cell) {
  toggleRowFlag(cell, true);
}

void GroupTimelineViewController2::feedTimelineCellShareLinkClickWithCell(FeedTimelineCell2& cell) {
  auto feed = feedOfCell(cell);
  if (!feed) return;
  KRShareLinkInfo link;
  link.setShareInfoByText(feed->text.value_or(""));
  if (link.shareType == gtr::kShareType) {
    auto nav = timelineNavigationController();
    if (!nav) return;
    if (auto screen = KRMsgLinkerHandler::handleDealWithHref(link.href.value_or(""), nav))
      nav->pushViewController(screen, true);
    return;
  }
  KRAlertView::make(std::string(kUnsupportedLinkTitle), std::string(kUnsupportedLinkMessage),
                    std::string(kCancelTitle), nullptr, std::string(kOkTitle), nullptr)
      ->show();
}

// ---- Photo browser ---------------------------------------------------------------------------------

void GroupTimelineViewController2::feedTimelineCellImageClickWithCell(FeedTimelineCell2& cell, int imageIndex) {
  auto feed = feedOfCell(cell);
  if (!feed) return;
  selectedFeedInfo = feed;
  browserPhotos.clear();
  int first = 0;
  if (gtr::hasText(feed->feedId)) {
    const auto urls = feed->picURLs();
    for (const auto& url : urls) browserPhotos.push_back({url, nullptr, feed});
    if (imageIndex >= 0 && size_t(imageIndex) < urls.size()) {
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
  auto nav = timelineNavigationController();
  if (!nav) return;
  auto browser = KRVTPhotoBrowser::initWithDelegate(me<KRVTPhotoBrowserDataSource>());
  browser->setDisplayActionButton(false);
  browser->setInitialPageIndex(first);
  nav->pushViewController(browser, false);
}

int GroupTimelineViewController2::numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) { return int(browserPhotos.size()); }

std::shared_ptr<VTPhoto> GroupTimelineViewController2::photoBrowserPhotoAtIndex(KRVTPhotoBrowser&, int index) {
  if (index < 0 || size_t(index) >= browserPhotos.size()) return nullptr;
  const auto& entry = browserPhotos[size_t(index)];
  if (entry.feedInfo && gtr::hasText(entry.feedInfo->feedId)) return VTPhoto::initWithURL(entry.url.value_or(""));
  return VTPhoto::initWithImage(entry.image);
}

ui::ImagePtr GroupTimelineViewController2::performImageForIndex(int index) {
  if (index < 0 || size_t(index) >= browserPhotos.size()) return nullptr;
  const auto& entry = browserPhotos[size_t(index)];
  auto* list = customFeedInfos(nullptr);
  if (!list || !gtr::positionOf(*list, entry.feedInfo)) return nullptr;
  const auto& feed = *entry.feedInfo;
  if (!gtr::hasText(feed.feedId)) return entry.image;
  std::string key;
  if (feed.picIds && feed.picIds->size() == 1) {
    // The very picture the row shows, so the browser opens on it.
    const auto raw = feed.picSize();
    const ui::Size size = FeedTimelineCell2::disposePicSize({raw.width, raw.height});
    key = KRCommonUtils::getPicUrlWithPicId(feed.picIds->front(), int(std::max(size.width, size.height)) * 2)
              .value_or("");
  } else {
    const auto urls = feed.picURLs();
    auto it = std::find(urls.begin(), urls.end(), entry.url.value_or(""));
    if (!entry.url || it == urls.end()) return nullptr;
    const auto thumbnails = feed.thumbnailPicURLs();
    const size_t at = size_t(it - urls.begin());
    if (at < thumbnails.size()) key = thumbnails[at];
  }
  return key.empty() ? nullptr : KRCommonUtils::getImageFromSDImageCache(key);
}

ui::Rect GroupTimelineViewController2::goalFrameForIndex(int index) {
  if (index < 0 || size_t(index) >= browserPhotos.size() || !tableView) return {};
  const auto& entry = browserPhotos[size_t(index)];
  auto* list = customFeedInfos(nullptr);
  auto row = list ? gtr::positionOf(*list, entry.feedInfo) : std::nullopt;
  if (!row) return {};
  const auto& feed = entry.feedInfo;
  const ui::IndexPath indexPath{0, int(*row)};
  auto pictureArea = [&](const ui::TableViewCellPtr& cell) -> std::shared_ptr<ui::View> {
    if (auto stick = std::dynamic_pointer_cast<FeedStickCell>(cell)) return stick->attachImageView;
    if (auto row = std::dynamic_pointer_cast<FeedTimelineCell2>(cell)) return row->imageGridView;
    return nullptr;
  };
  if (feed->isTop || gtr::idOf(feed) != gtr::idOf(selectedFeedInfo)) {
    // The browser moved to another feed's pictures: bring that row back.
    tableView->scrollToRowAtIndexPath(indexPath, ui::TableViewScrollPosition::Middle, true);
    double areaTop = 0;
    auto cell = tableView->cellForRowAtIndexPath(indexPath);
    if (auto area = pictureArea(cell)) areaTop = area->convertRect(area->bounds(), cell.get()).y();
    const ui::Rect rowRect = tableView->rectForRowAtIndexPath(indexPath);
    tableView->setContentOffset({0, rowRect.y() + areaTop - gtr::kPictureLift}, false);
  }
  std::optional<size_t> position;
  if (gtr::hasText(feed->feedId)) {
    const auto urls = feed->picURLs();
    auto it = std::find(urls.begin(), urls.end(), entry.url.value_or(""));
    if (entry.url && it != urls.end()) position = size_t(it - urls.begin());
  } else {
    const auto& images = FeedTimelineCell2::localImagesOf(*feed);
    auto it = std::find(images.begin(), images.end(), entry.image);
    if (entry.image && it != images.end()) position = size_t(it - images.begin());
  }
  if (!position) return {};
  auto cell = tableView->cellForRowAtIndexPath(indexPath);
  if (!cell) return {};
  ui::Rect frame;
  if (feed->isTop) {
    auto stick = std::dynamic_pointer_cast<FeedStickCell>(cell);
    if (!stick || !stick->attachImageView) return {};
    frame = stick->attachImageView->convertRect(stick->attachImageView->bounds(), view().get());
  } else {
    auto row = std::dynamic_pointer_cast<FeedTimelineCell2>(cell);
    auto tile = row && row->imageGridView ? row->imageGridView->cellForItemAtIndex(int(*position)) : nullptr;
    if (!tile) return {};
    frame = tile->convertRect(tile->bounds(), view().get());
  }
  if (!KRCommonUtils::isUpperSDK()) frame = frame.offsetBy(0, utils::KRUIUtils::getStatusBarHeight());
  if (publishFeedNewView && publishFeedNewView->window()) setPublishViewsAlpha(1, false);
  return frame;
}

std::optional<std::vector<std::string>> GroupTimelineViewController2::actionSheetTitlesInPhotoBrowser(
    KRVTPhotoBrowser&) {
  return std::vector<std::string>{std::string(KRVTPhotoBrowser::kForwardTitle)};
}

void GroupTimelineViewController2::photoBrowserActionSheetAtIndex(
    KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr&,
    std::function<void(const std::optional<base::Error>&)> completion) {
  browser.answerForwardSheet(buttonIndex, completion);
}

// ---- Detail reports ------------------------------------------------------------------------------------

void GroupTimelineViewController2::feedDetailViewControllerDeleteFeed(ui::ViewController*, const FeedPtr& feed) {
  if (auto nav = timelineNavigationController()) {
    ui::ViewControllerPtr back = ownerViewController.lock();
    if (!back) back = sharedAs<ui::ViewController>();
    nav->popToViewController(back, true);
  }
  const std::string id = gtr::idOf(feed);
  if (feedInfos) {
    std::erase_if(*feedInfos, [&](const FeedPtr& f) { return gtr::hasId(f, id); });
    if (feedTableView) feedTableView->reloadData();
  }
  if (essenceFeedInfos) {
    if (auto at = gtr::firstWithId(essenceFeedInfos, id)) essenceFeedInfos->erase(essenceFeedInfos->begin() + long(*at));
    if (essenceTableView) essenceTableView->reloadData();
  }
}

namespace group_timeline_rows {
// Each of the timeline's records of a feed: every one in the feed list, the
// first in the essence list.
template <class F>
void forEachRecord(std::optional<FeedList>& feeds, const std::shared_ptr<ui::TableView>& feedTable,
                   std::optional<FeedList>& essence, const std::shared_ptr<ui::TableView>& essenceTable,
                   const std::string& id, F&& change) {
  if (feeds) {
    for (size_t i = 0; i < feeds->size(); ++i) {
      if (!hasId((*feeds)[i], id)) continue;
      change(*(*feeds)[i]);
      reloadRow(feedTable, i);
    }
  }
  if (auto at = firstWithId(essence, id)) {
    change(*(*essence)[*at]);
    reloadRow(essenceTable, *at);
  }
}
}  // namespace group_timeline_rows

void GroupTimelineViewController2::feedDetailViewControllerChangedFeedComment(
    ui::ViewController*, const FeedPtr& feed, const std::shared_ptr<KRFeedCommentInfo>& comment, bool add) {
  if (!feed) return;
  gtr::forEachRecord(feedInfos, feedTableView, essenceFeedInfos, essenceTableView, gtr::idOf(feed),
                     [&](KRFeedInfo& record) {
                       record.commentCount = feed->commentCount;
                       if (!comment || !gtr::hasText(comment->commentId)) return;
                       std::shared_ptr<KRFeedCommentInfo> same;
                       if (const auto& comments = record.comments()) {
                         for (const auto& c : *comments)
                           if (c && c->commentId == comment->commentId) {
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

void GroupTimelineViewController2::feedDetailViewControllerChangedFeedLike(ui::ViewController*, const FeedPtr& feed,
                                                                           const std::shared_ptr<KRFeedLikeInfo>& like,
                                                                           bool add) {
  if (!feed) return;
  gtr::forEachRecord(feedInfos, feedTableView, essenceFeedInfos, essenceTableView, gtr::idOf(feed),
                     [&](KRFeedInfo& record) {
                       record.likeCount = feed->likeCount;
                       if (!like || !gtr::hasText(like->likeId)) return;
                       record.isLiked = add;
                       if (add) {
                         record.insertLike(like);
                         return;
                       }
                       if (const auto& likes = record.likes()) {
                         for (const auto& l : *likes)
                           if (l && l->likeId == like->likeId) {
                             record.removeLike(l);
                             break;
                           }
                       }
                     });
}

void GroupTimelineViewController2::feedDetailViewControllerStickFeed(ui::ViewController*, const FeedPtr& feed) {
  if (!feed) return;
  if (auto at = gtr::firstWithId(feedInfos, gtr::idOf(feed))) {
    auto element = (*feedInfos)[*at];
    if (element->isTop && !feed->isTop) {
      feedInfos->erase(feedInfos->begin() + long(*at));
    } else if (!element->isTop && feed->isTop) {
      // The pinned row is a record of its own; the ordinary row stays.
      auto copy = std::make_shared<KRFeedInfo>();
      copy->setFeedInfoByDic(gtr::Json::parse(feed->jsonString(), nullptr, false));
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
      if (!gtr::hasId(f, id) || f->isTop) continue;
      f->props = feed->props;
      ordinary = f;
      break;
    }
  }
  if (feedTableView) feedTableView->reloadData();
  if (isEssence(*feed)) {
    if (ordinary && essenceFeedInfos) essenceFeedInfos->insert(essenceFeedInfos->begin(), ordinary);
  } else if (auto at = gtr::firstWithId(essenceFeedInfos, id)) {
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
    if (feedInfos && *at < feedInfos->size()) (*feedInfos)[*at] = feed;
    if (feedTableView) feedTableView->reloadData();
  }
  if (auto at = gtr::firstWithId(essenceFeedInfos, id)) {
    refreshEssenceFeeds();
    if (essenceFeedInfos && *at < essenceFeedInfos->size()) (*essenceFeedInfos)[*at] = feed;
    if (essenceTableView) essenceTableView->reloadData();
  }
}

void GroupTimelineViewController2::reloadRowsOfRecord(const FeedPtr& feed) {
  if (auto at = gtr::positionOf(feedInfos, feed)) gtr::reloadRow(feedTableView, *at);
  if (auto at = gtr::positionOf(essenceFeedInfos, feed)) gtr::reloadRow(essenceTableView, *at);
}

// ---- Notices ---------------------------------------------------------------------------------------------

void GroupTimelineViewController2::feedMsgAddMendaciousFrom(const std::shared_ptr<KRMsgItemInfo>& message) {
  if (!message) return;
  const gtr::Json body = message->msgBodyDic();
  if (!body.is_object()) return;
  const gtr::Json object = base::json::dictForKey(body, "object");
  const auto url = base::Url::parse(base::json::stringForKey(object, "href"));
  if (!url) return;
  const gtr::Json params = KRCommonUtils::getParamDictFrom(url->query);
  if (!params.is_object() || params.empty()) return;
  std::string feedId;
  if (base::text::lowercase(url->host) == gtr::kNoticeHost) feedId = gtr::textForKey(params, "feedid");
  if (feedId.empty()) return;

  std::optional<FeedList>* list = &feedInfos;
  std::shared_ptr<ui::TableView> table = feedTableView;
  auto at = gtr::firstWithId(feedInfos, feedId);
  if (!at) {
    list = &essenceFeedInfos;
    table = essenceTableView;
    at = gtr::firstWithId(essenceFeedInfos, feedId);
  }
  if (!at) return;
  FeedPtr record = (**list)[*at];

  const gtr::Json source = base::json::dictForKey(body, "source");
  const std::string actorId = gtr::textForKey(source, "id");
  const std::string actorName = gtr::textForKey(source, "desc");
  const std::string kind = gtr::textForKey(body, "type");
  const gtr::Json actor = {{"nickname", actorName}, {"id", actorId}};
  if (kind == "like") {
    if (const auto& likes = record->likes()) {
      for (const auto& l : *likes)
        if (l && l->userId == actorId) return;
    }
    record->likeCount += 1;
    record->addNewLikeWithDic({{"user", actor}, {"uid", actorId}});
  } else if (kind == "comment" || kind == "friend_comment") {
    const std::string commentId = gtr::textForKey(params, "commentid");
    if (const auto& comments = record->comments()) {
      for (const auto& c : *comments)
        if (c && c->commentId == commentId) return;
    }
    gtr::Json dict = {{"uid", actorId}, {"id", commentId}, {"text", gtr::textForKey(body, "desc")}, {"user", actor}};
    const gtr::Json ext = base::json::dictForKey(body, "ext");
    if (gtr::textForKey(ext, "type") == "reply") {
      const gtr::Json to = base::json::dictForKey(ext, "reply_to");
      std::string name = gtr::textForKey(to, "nickname");
      if (name.empty()) {
        if (auto me = gtr::signedInUser()) name = me->nickName().value_or("");
      }
      dict["reply"] = {{"user", {{"nickname", name}, {"id", gtr::textForKey(to, "id")}}}};
    }
    auto comment = std::make_shared<KRFeedCommentInfo>();
    comment->setCommentInfoByDic(dict);
    record->appendComment(comment);
    record->commentCount += 1;
  } else {
    return;
  }
  if (auto now = gtr::positionOf(*list, record)) gtr::reloadRow(table, *now);
}

}  // namespace parlix
