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
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/OptionalOperations.h"
#include "platform/ui/TextInput.h"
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
  static constexpr double kPanelHeight = 216;
  static constexpr double kPageTabHeight = 36;
  static constexpr double kEmojiWidth = 320;
  static constexpr double kEmojiHeight = 165;
  static constexpr int kMaxLines = 3;
  static constexpr double kFontSize = 15;

  static constexpr std::string_view kCommentPlaceholder = "评论";
  static constexpr std::string_view kReplyPlaceholderFormat = "回复 %@:";
  static constexpr std::string_view kLimitReachedFormat = "回复文字不可以超过%d个字符";
  static constexpr std::string_view kLimitCutFormat = "回复文字不可以超过%d个字符,已截断";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kSendTitle = "发送";

  static constexpr std::string_view kFieldBackground = "s_n_chat_bottom_input_bg.png";
  static constexpr std::string_view kFacePicture = "s_n_chat_bottom_btn_face@2x.png";
  static constexpr std::string_view kFaceHoverPicture = "s_n_chat_bottom_btn_face_hover@2x.png";
  static constexpr std::string_view kKeyboardPicture = "s_n_chat_bottom_btn_text@2x.png";
  static constexpr std::string_view kKeyboardHoverPicture = "s_n_chat_bottom_btn_text_hover@2x.png";
  static constexpr std::string_view kFacePage1Indicator = "15_chat_face_di1@2x.png";
  static constexpr std::string_view kFacePage2Indicator = "15_chat_face_di2@2x.png";
  static constexpr std::string_view kFacePage1Icon = "15_chat_face1_p";
  static constexpr std::string_view kFacePage2Icon = "15_chat_face19_p";
  static constexpr std::string_view kSendBackground = "s_n_chat_bottom_btn_send";
  static constexpr std::string_view kSendHoverBackground = "s_n_chat_bottom_btn_send_hover";

  // The comment maximum the service ships, for a configuration without a
  // usable one (a limit of 0 would cut every character).
  static constexpr int32_t kShippedCommentMax = 140;
  // The configuration's "limits" -> "comment" -> "max", halved; the shipped
  // maximum's half when it is missing or not positive.
  static int32_t configuredReplyTextLength();

  // Builds the bar and the panel for a view of this width.
  static std::shared_ptr<FeedCommentBar> make(double width);
  virtual ~FeedCommentBar();

  void setDelegate(std::weak_ptr<FeedCommentBarDelegate> d) { delegate_ = std::move(d); }

  // Adds the bar at the bottom of `view` and the panel just below its
  // visible area, and starts following the keyboard.
  void placeIn(const std::shared_ptr<ui::View>& view);

  // The comment length limit in getHanziTextNum units; 0 cuts everything.
  // make() reads it from the configuration; the owner may set another.
  int32_t maxReplyTextLength = 0;
  // The title of the two limit alerts (none by default).
  std::string limitAlertTitle;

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
  // Takes the bar to the bottom in the owner's own animation (ease in and
  // out), for systems whose keyboard notices do not carry it down.
  void moveToBottom(double duration);
  // The bar's top in its view.
  double barTop() const;
  // The cursor as the field last left it (kept while the panel is open).
  ui::TextRange16 textRange() const;

  // ---- Controls (public so owners and tests reach what a finger reaches) ----
  // The expression button: opens or closes the panel.
  void expressionAction();
  // The panel's page buttons: built-in expressions, emoji.
  void face1Change();
  void face2Change();
  // The send button and the return key.
  void sendAction();
  // What the panel's pages hand over: "[name]" markup, the delete key, an
  // emoji (or "删除").
  void selectExpressionText(const std::string& text);
  void deleteBtnClick();
  void selectedFacialView(const std::string& text);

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
  std::shared_ptr<ui::Button> face1Button;
  std::shared_ptr<ui::Button> face2Button;
  // The panel's pages, made on first use.
  std::shared_ptr<ExpressionViewController> expressionViewController;
  std::shared_ptr<EmoJiView> emoJiView;

 protected:
  FeedCommentBar() = default;

 private:
  class Impl;
  void refreshPlaceholder();
  void showFaceButton();
  double hostHeight() const;
  // Puts the bar and the panel at these tops and tells the owner.
  void moveBar(double top, double panelTop, FeedCommentBarDelegate::Move move);
  void keyboardWillShow(const nlohmann::json& userInfo);
  void keyboardWillHide(const nlohmann::json& userInfo);
  // The bar at the host's bottom, panels below it, in one animation (ui::AnimationOption bits).
  void slideToBottom(double duration, unsigned options);
  void fieldWillChangeHeight(double oldHeight, double newHeight);
  void insertAtCursor(const std::string& text);
  std::weak_ptr<FeedCommentBarDelegate> delegate_;
  std::shared_ptr<KRFeedCommentInfo> replyCommentInfo_;
  std::shared_ptr<Impl> impl_;
  std::vector<base::ScopedObservation> keyboardObservations_;
};

}  // namespace parlix
