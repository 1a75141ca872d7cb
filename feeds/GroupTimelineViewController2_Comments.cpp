// The group timeline's likes and comments: the action view beside a row,
// likes and activity joins with their placeholders, comments and replies
// through the shared comment bar, and deleting one's own comment.

#include <nlohmann/json.hpp>

#include "feeds/GroupTimelineViewController2.h"

namespace parlix {

// Closes the input of the shared comment bar and dismisses the publish action's backdrop. A tap on
// the mark behind the input goes through bgMarkBtnClicked to closeKeyboardOrExpressView, which
// groupChatAction also calls before it flips the chat in. A tap on the actions' backdrop ends in
// publishActionCommon, kept with the publishing code. The bar asks this controller whether to move
// with the keyboard, and the answer rests on bViewDisappear alone.
void GroupTimelineViewController2::feedTimelineCellLikeCommentClickWithCell(FeedTimelineCell2&, ui::Rect) {}
void GroupTimelineViewController2::feedTimelineCellReplyCommentClickWithCell(FeedTimelineCell2&, int, double) {}
void GroupTimelineViewController2::hideLikeAndCommentActionsView() {}
bool GroupTimelineViewController2::isLikeAndCommentActionsViewShown() const { return false; }
void GroupTimelineViewController2::actionsBkBtnClick(ui::Control*) { publishActionCommon(); }
void GroupTimelineViewController2::likeFeedAction(ui::Control*) {}
void GroupTimelineViewController2::commentFeedAction(ui::Control*) {}
void GroupTimelineViewController2::actionForLikeFeed(const FeedPtr&) {}
void GroupTimelineViewController2::actionForCommentFeed(const FeedPtr&) {}
void GroupTimelineViewController2::doReplyCommentSheetAction() {}
void GroupTimelineViewController2::doDeleteCommentSheetAction() {}
void GroupTimelineViewController2::sendAction(ui::Control*) {}
std::shared_ptr<KRFeedLikeInfo> GroupTimelineViewController2::addMendaciousLike(int, const FeedPtr&) {
  return nullptr;
}
void GroupTimelineViewController2::deleteMendaciousLike(const std::shared_ptr<KRFeedLikeInfo>&, const FeedPtr&) {}
void GroupTimelineViewController2::addMendaciousComment(int) {}
void GroupTimelineViewController2::deleteMendaciousComment(const std::shared_ptr<KRFeedCommentInfo>&) {}
void GroupTimelineViewController2::likeAnswered(int, const FeedPtr&, const std::optional<nlohmann::json>&) {}
void GroupTimelineViewController2::commentAnswered(int, const std::optional<nlohmann::json>&) {}
// Does nothing when no comment bar has been made, so callers need not test for one first.
void GroupTimelineViewController2::closeKeyboardOrExpressView() {
  if (commentBar) commentBar->closeInput();
}
void GroupTimelineViewController2::removeExpressViewAndToolbarView(bool) {}
void GroupTimelineViewController2::bgMarkBtnClicked(ui::Control*) { closeKeyboardOrExpressView(); }
void GroupTimelineViewController2::commentBarSend(FeedCommentBar&) {}
void GroupTimelineViewController2::commentBarDidMove(FeedCommentBar&, Move, double) {}
// Refuses while bViewDisappear is set, so a keyboard raised by another screen does not move this
// timeline's bar. handleStartPublicFeed reads the same flag before it scrolls the table.
bool GroupTimelineViewController2::commentBarShouldFollowKeyboard(FeedCommentBar&) { return !bViewDisappear; }
void GroupTimelineViewController2::commentBarDidBeginEditing(FeedCommentBar&) {}
void GroupTimelineViewController2::commentBarDidEndEditing(FeedCommentBar&) {}

}  // namespace parlix
