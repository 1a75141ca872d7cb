#pragma once
// What a feed row tells its list. Every operation is optional: the row
// sends one only when the list answers it (ui::OptionalOperations).

#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/OptionalOperations.h"

namespace parlix {

class FeedTimelineCell2;
class KRUserInfo;

class FeedTimelineCellDelegate2 : public ui::OptionalOperations {
 public:
  // A tap on the grid outside the pictures, or on a through-train picture.
  virtual void feedTimelineCellClickWithCell(FeedTimelineCell2&) { notImplemented(); }
  virtual void feedTimelineCellImageClickWithCell(FeedTimelineCell2&, int /*imageIndex*/) { notImplemented(); }
  virtual void feedTimelineCellAvatarClickWithCell(FeedTimelineCell2&) { notImplemented(); }
  // The likes line's background: the likers list. The row itself sends no
  // such tap (a tap there selects the row); a list may answer it all the same.
  virtual void feedTimelineCellLikesBgClickWithCell(FeedTimelineCell2&) { notImplemented(); }
  // The rect is the button in the cell's coordinates, for the action view.
  virtual void feedTimelineCellLikeCommentClickWithCell(FeedTimelineCell2&, ui::Rect /*inCellFrame*/) {
    notImplemented();
  }
  virtual void feedTimelineCellShowMoreClickWithCell(FeedTimelineCell2&) { notImplemented(); }
  virtual void feedTimelineCellGroupClickWithCell(FeedTimelineCell2&) { notImplemented(); }
  virtual void feedTimelineCellShareLinkClickWithCell(FeedTimelineCell2&) { notImplemented(); }
  // The index is into the comments shown; y is that line's bottom in the
  // cell, for placing the input bar.
  virtual void feedTimelineCellReplyCommentClickWithCell(FeedTimelineCell2&, int /*replyIndex*/,
                                                        double /*rectForCell*/) {
    notImplemented();
  }
  virtual void feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2&, const std::shared_ptr<KRUserInfo>&) {
    notImplemented();
  }
  virtual void feedTimelineCellShowMoreCommentClickWithCell(FeedTimelineCell2&) { notImplemented(); }
};

}  // namespace parlix
