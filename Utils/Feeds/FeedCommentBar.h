#pragma once
// The comment bar at the foot of a feed screen: a growing text field with
// its placeholder ("评论", or "回复 name:" while answering a comment), the
// expression button, the send button, and the expression panel under the
// bar (built-in expressions and emoji on two pages). It follows the keyboard
// and the panel, keeps the comment length limit, and sends on the return key
// or a typed line break. The owner places it in its view and fits its list
// to the bar's top whenever the bar moves.
//
// Main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/OptionalOperations.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class EmoJiView;
class ExpressionViewController;
class FeedCommentBar;
class KRFeedCommentInfo;
class KRGrowingTextView;

class FeedCommentBarDelegate : public ui::OptionalOperations {
 public:
  enum class Move { kKeyboardShow, kKeyboardHide, kPanelOpen, kPanelClose, kFieldGrow };

  // The send button, the return key or a typed line break.
  virtual void commentBarSend(FeedCommentBar& bar) = 0;
  // The bar moved; runs inside the move's animation, so the owner's list
  // changes animate with it. barTop is in the view the bar was placed in.
  virtual void commentBarDidMove(FeedCommentBar& bar, Move move, double barTop) = 0;
  // Whether a keyboard notice concerns this bar (the owner's screen is the
  // one on top); answered yes when not implemented.
  virtual bool commentBarShouldFollowKeyboard(FeedCommentBar& bar) {
    notImplemented();
    return true;
  }
  virtual void commentBarDidBeginEditing(FeedCommentBar& bar) { notImplemented(); }
  virtual void commentBarDidEndEditing(FeedCommentBar& bar) { notImplemented(); }
};

class FeedCommentBar : public std::enable_shared_from_this<FeedCommentBar> {
 public:
  static constexpr double kPanelAnimation = 0.2;

  // Builds the bar and the panel for a view of this width.
  static std::shared_ptr<FeedCommentBar> make(double width);
  virtual ~FeedCommentBar();

  void setDelegate(std::weak_ptr<FeedCommentBarDelegate> d) { delegate_ = std::move(d); }

  // Adds the bar at the bottom of `view` and the panel just below its
  // visible area, and starts following the keyboard.
  void placeIn(const std::shared_ptr<ui::View>& view);

  // The comment length limit in getHanziTextNum units; 0 cuts everything.
  int32_t maxReplyTextLength = 0;

  // The comment being answered (none for a plain comment); the placeholder
  // follows.
  void setReplyCommentInfo(std::shared_ptr<KRFeedCommentInfo> comment);
  const std::shared_ptr<KRFeedCommentInfo>& replyCommentInfo() const { return replyCommentInfo_; }

  std::string text() const;
  // Empties the field and forgets the cursor position.
  void clearText();
  bool isEditing() const;
  bool isExpressionOpen() const;
  // Opens the keyboard.
  void beginEditing();
  // Closes the panel and the keyboard; the bar goes back to the bottom.
  void closeInput();
  // The bar's top in its view.
  double barTop() const;

  // Views (the owner hides the whole bar when it shows something else).
  std::shared_ptr<ui::View> toolbarContainerView;
  std::shared_ptr<ui::ImageView> toolbarBgImageView;
  std::shared_ptr<ui::ImageView> inputViewBgImageView;
  std::shared_ptr<KRGrowingTextView> growingTextView;
  std::shared_ptr<ui::Label> placeHolderLabel;
  std::shared_ptr<ui::Button> expressionBtn;
  std::shared_ptr<ui::Button> emotionSendBtn;
  std::shared_ptr<ui::View> expressionView;
  std::shared_ptr<ui::ImageView> chatbgImageView;

 protected:
  FeedCommentBar() = default;

 private:
  class Impl;
  std::weak_ptr<FeedCommentBarDelegate> delegate_;
  std::shared_ptr<KRFeedCommentInfo> replyCommentInfo_;
  std::shared_ptr<Impl> impl_;
  std::vector<base::ScopedObservation> keyboardObservations_;
};

}  // namespace parlix
