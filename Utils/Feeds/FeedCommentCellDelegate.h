#pragma once
// What a comment row tells its list. The action button and the avatar must
// be answered; the answered user's name and the long press are optional: the
// row sends them only when the list answers them (ui::OptionalOperations).

#include <memory>

#include "platform/ui/OptionalOperations.h"

namespace parlix {

class FeedCommentCell;
class KRUserInfo;

class FeedCommentCellDelegate : public ui::OptionalOperations {
 public:
  virtual void feedCommentCellActionBtnClickWithCell(FeedCommentCell& cell) = 0;
  virtual void feedCommentCellAvatarClickWithCell(FeedCommentCell& cell) = 0;
  // The user the comment answers, built from its "reply" → "user".
  virtual void feedCommentCellCommentToClickWithCell(FeedCommentCell&, const std::shared_ptr<KRUserInfo>&) {
    notImplemented();
  }
  virtual void feedCommentCellCommentLongPressWithCell(FeedCommentCell&) { notImplemented(); }
};

}  // namespace parlix
