// Stand-ins for the comment and like half of the feed detail screen until it
// is merged; this file goes away then.
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "feeds/FeedDetailViewController.h"

namespace parlix {

// Empty bodies leave the screen's state alone: no request goes out, no list or count changes, and
// no callback is left waiting.
void FeedDetailViewController::refreshComments() {}
void FeedDetailViewController::requestNextCursorComments() {}
void FeedDetailViewController::commentMoreClickAction() {}
void FeedDetailViewController::refreshLikes() {}
void FeedDetailViewController::customReplyCommit() {}
void FeedDetailViewController::sendAction() {}
void FeedDetailViewController::likeAction() {}
// Null means no placeholder was made, so a caller has to check before using the result.
std::shared_ptr<KRFeedCommentInfo> FeedDetailViewController::addMendaciousComment(int) { return nullptr; }
void FeedDetailViewController::deleteMendaciousComment(const std::shared_ptr<KRFeedCommentInfo>&) {}
void FeedDetailViewController::addMendaciousLike(int) {}
void FeedDetailViewController::deleteMendaciousLike(const std::shared_ptr<KRFeedLikeInfo>&) {}
void FeedDetailViewController::doDeleteCommentSheetAction() {}
void FeedDetailViewController::doReplyCommentSheetAction() {}
void FeedDetailViewController::copyReplyTextAction() {}
void FeedDetailViewController::tableClicked() {}
// With zero rows the table has no comment to draw, whatever feedComments holds.
int FeedDetailViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return 0; }
// The table needs a real cell for any row it asks about, so this builds a plain one each time
// instead of returning null. It reads neither the index nor the comments.
ui::TableViewCellPtr FeedDetailViewController::tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
}
// One fixed height for every row, with no comment measured.
double FeedDetailViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return 44; }
void FeedDetailViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {}
void FeedDetailViewController::feedCommentCellActionBtnClickWithCell(FeedCommentCell&) {}
void FeedDetailViewController::feedCommentCellAvatarClickWithCell(FeedCommentCell&) {}
void FeedDetailViewController::feedCommentCellCommentLongPressWithCell(FeedCommentCell&) {}
void FeedDetailViewController::commentBarSend(FeedCommentBar&) {}
void FeedDetailViewController::commentBarDidMove(FeedCommentBar&, Move, double) {}
// Answers yes without looking at the navigation stack, so the bar follows the keyboard even when
// this screen is covered.
bool FeedDetailViewController::commentBarShouldFollowKeyboard(FeedCommentBar&) { return true; }

}  // namespace parlix
