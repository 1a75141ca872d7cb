// The group timeline's rows: cells and heights, selecting a row, what the
// feed row asks of its list, the photo browser over a feed's pictures, the
// detail screen's reports and the notices of "my messages".

#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Feeds/FeedStickCell.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "feeds/GroupTimelineViewController2.h"

namespace parlix {

int GroupTimelineViewController2::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  auto* list = customFeedInfos(&table);
  return list && *list ? int((*list)->size()) : 0;
}

double GroupTimelineViewController2::tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) {
  auto* list = customFeedInfos(&table);
  if (!list || !*list || indexPath.row >= int((*list)->size())) return 0;
  auto& feed = *(**list)[indexPath.row];
  return feed.isTop ? kPinnedRowHeight : FeedTimelineCell2::heightOfCellForFeedInfo(feed, false, false);
}

ui::ViewPtr GroupTimelineViewController2::tableViewViewForHeaderInSection(ui::TableView&, int) { return nullptr; }

double GroupTimelineViewController2::tableViewHeightForHeaderInSection(ui::TableView&, int) { return 0; }

ui::TableViewCellPtr GroupTimelineViewController2::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto* list = customFeedInfos(&table);
  auto feed = (**list)[indexPath.row];
  if (feed->isTop) {
    auto cell = std::dynamic_pointer_cast<FeedStickCell>(table.dequeueReusableCell(std::string(FeedStickCell::kReuseIdentifier)));
    if (!cell) cell = FeedStickCell::make();
    cell->setFeedInfo(feed);
    return cell;
  }
  auto cell =
      std::dynamic_pointer_cast<FeedTimelineCell2>(table.dequeueReusableCell(std::string(FeedTimelineCell2::kReuseIdentifier)));
  if (!cell) {
    cell = FeedTimelineCell2::make();
    cell->setDelegate(me<FeedTimelineCellDelegate2>());
  }
  cell->setFeedInfo(feed);
  return cell;
}

void GroupTimelineViewController2::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {}

GroupTimelineViewController2::FeedPtr GroupTimelineViewController2::feedOfCell(FeedTimelineCell2&) { return nullptr; }
void GroupTimelineViewController2::openProfile(const std::shared_ptr<KRUserInfo>&) {}
void GroupTimelineViewController2::toggleRowFlag(FeedTimelineCell2&, bool) {}
void GroupTimelineViewController2::feedTimelineCellClickWithCell(FeedTimelineCell2&) {}
void GroupTimelineViewController2::feedTimelineCellImageClickWithCell(FeedTimelineCell2&, int) {}
void GroupTimelineViewController2::feedTimelineCellAvatarClickWithCell(FeedTimelineCell2&) {}
void GroupTimelineViewController2::feedTimelineCellShowMoreClickWithCell(FeedTimelineCell2&) {}
void GroupTimelineViewController2::feedTimelineCellShowMoreCommentClickWithCell(FeedTimelineCell2&) {}
void GroupTimelineViewController2::feedTimelineCellShareLinkClickWithCell(FeedTimelineCell2&) {}
void GroupTimelineViewController2::feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2&,
                                                                             const std::shared_ptr<KRUserInfo>&) {}

int GroupTimelineViewController2::numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) { return 0; }
std::shared_ptr<VTPhoto> GroupTimelineViewController2::photoBrowserPhotoAtIndex(KRVTPhotoBrowser&, int) {
  return nullptr;
}
ui::Rect GroupTimelineViewController2::goalFrameForIndex(int) { return {}; }
ui::ImagePtr GroupTimelineViewController2::performImageForIndex(int) { return nullptr; }
std::optional<std::vector<std::string>> GroupTimelineViewController2::actionSheetTitlesInPhotoBrowser(
    KRVTPhotoBrowser&) {
  return std::nullopt;
}
void GroupTimelineViewController2::photoBrowserActionSheetAtIndex(
    KRVTPhotoBrowser&, int, const ui::ImagePtr&, std::function<void(const std::optional<base::Error>&)>) {}

void GroupTimelineViewController2::feedDetailViewControllerDeleteFeed(ui::ViewController*, const FeedPtr&) {}
void GroupTimelineViewController2::feedDetailViewControllerChangedFeedComment(
    ui::ViewController*, const FeedPtr&, const std::shared_ptr<KRFeedCommentInfo>&, bool) {}
void GroupTimelineViewController2::feedDetailViewControllerChangedFeedLike(ui::ViewController*, const FeedPtr&,
                                                                           const std::shared_ptr<KRFeedLikeInfo>&,
                                                                           bool) {}
void GroupTimelineViewController2::feedDetailViewControllerStickFeed(ui::ViewController*, const FeedPtr&) {}
void GroupTimelineViewController2::feedDetailViewControllerEditActivatyFeed(ui::ViewController*, const FeedPtr&) {}
void GroupTimelineViewController2::feedDetailViewControllerEssenceFeed(ui::ViewController*, const FeedPtr&) {}

void GroupTimelineViewController2::feedMsgAddMendaciousFrom(const std::shared_ptr<KRMsgItemInfo>&) {}

}  // namespace parlix
