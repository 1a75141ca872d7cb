/*
 * Turns typing, keyboard notices and panel taps into the field's text, the positions of the bar
 * and the panel, and calls to the owner. Impl receives the delegate calls of the field and of the
 * panel's pages and passes them to the bar, which it reaches through a weak pointer. Two pieces of
 * state tie the parts together: the cursor kept in Impl, because the panel edits a field that has
 * lost focus, and the selected flag of the expression button, which is the panel's open state.
 * make() builds the views; placeIn() has to follow before the keyboard or the expression button
 * can move anything.
 */
#include "Utils/Feeds/FeedCommentBar.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/StretchableBKButton.h"
#include "Utils/Views/EmoJiView.h"
#include "Utils/Views/ExpressionViewController.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"

namespace parlix {
namespace feed_comment_bar {

constexpr double kFieldX = 42;
constexpr double kFieldMargin = 5;
// Room for the send button and a gap of 6 on each side: 6 + 54 + 6. In a view 320 wide the field
// gets 320 - 42 - 66 = 212 and ends at 254, and the button starts at 260.
constexpr double kRightRoom = 66;
constexpr double kButtonSize = 34;
constexpr double kSendWidth = 54;
constexpr double kSendHeight = 30;
constexpr double kPlaceholderInset = 8;
constexpr ui::Color kPlaceholderInk = ui::Color::rgb255(170, 170, 170);
constexpr ui::Color kPanelPaper = ui::Color::rgb255(244, 244, 244);

std::shared_ptr<ui::Image> picture(std::string_view name) { return ui::Image::named(name); }

// Changes the vertical position alone, so a width set by autoresizing and a height set by the
// growing field survive a move.
void setTop(ui::View& view, double y) {
  ui::Rect f = view.frame();
  f.origin.y = y;
  view.setFrame(f);
}

// The number in the message is the bar's limit at this moment, so a limit changed by the owner
// shows in the next alert.
void showAlert(const FeedCommentBar& bar, std::string_view format) {
  KRAlertView::make(bar.limitAlertTitle, KRTextFormat::withNumbers(format, {bar.maxReplyTextLength}),
                    std::string(FeedCommentBar::kOk))
      ->show();
}

}  // namespace feed_comment_bar

namespace fcb = feed_comment_bar;

// What the field, the panel's pages and the keyboard tell the bar; held by
// the bar, pointing back weakly.
class FeedCommentBar::Impl : public KRGrowingTextViewDelegate,
                             public ExpressionViewControllerDelegate,
                             public IEmoJiViewDelegate {
 public:
  explicit Impl(std::weak_ptr<FeedCommentBar> bar) : bar_(std::move(bar)) {}

  std::weak_ptr<ui::View> host;
  // The cursor the panel works with. The field loses focus when the panel opens, so the position
  // is kept here and put back into the text view before an insertion or a deletion.
  ui::TextRange16 textRange{0, 0};

  // ---- The field ----
  bool growingTextViewShouldBeginEditing(KRGrowingTextView&) override {
    // Editing can also start with the panel open, by a tap on the field. Clearing the selected
    // flag here is what lets a later keyboardWillHide() take the bar down.
    if (auto b = bar_.lock()) {
      b->showFaceButton();
      b->refreshPlaceholder();
    }
    return true;
  }
  void growingTextViewDidBeginEditing(KRGrowingTextView&) override {
    auto b = bar_.lock();
    // A bar that is already gone gives a null delegate too, so one test covers both cases.
    if (auto d = b ? b->delegate_.lock() : nullptr) d->commentBarDidBeginEditing(*b);
  }
  void growingTextViewDidEndEditing(KRGrowingTextView& view) override {
    auto b = bar_.lock();
    if (!b) return;
    b->refreshPlaceholder();
    // Saved before the owner is told, so an owner that reads textRange() in its callback gets the
    // final cursor.
    textRange = view.selectedRange();
    if (auto d = b->delegate_.lock()) d->commentBarDidEndEditing(*b);
  }
  bool growingTextViewShouldChangeTextInRange(KRGrowingTextView& view, ui::TextRange16,
                                              const std::string& replacement) override {
    auto b = bar_.lock();
    if (!b) return true;
    // A text already past the limit (left by a composition) takes no more,
    // but deleting stays possible, or the field could never be mended.
    if (!replacement.empty() && KRCommonUtils::getHanziTextNum(view.text()) > b->maxReplyTextLength) {
      // This check comes before the one for the line break, so the return key on an overlong text
      // shows the alert and sends nothing.
      fcb::showAlert(*b, kLimitReachedFormat);
      return false;
    }
    // Matches a change that is exactly one line break; a pasted "a\nb" differs and goes in as
    // text. Returning false keeps the break out of the field, even when the owner has just emptied
    // it in commentBarSend().
    if (replacement == "\n") {
      b->sendAction();
      return false;
    }
    return true;
  }
  void growingTextViewDidChange(KRGrowingTextView& view) override {
    auto b = bar_.lock();
    if (!b) return;
    // Marked text is an unfinished composition, such as pinyin letters waiting to become
    // characters. It may run past the limit for a while; the length is checked again at the change
    // that ends the composition.
    const bool composing = view.internalTextView()->markedTextRange().found();
    if (!composing && KRCommonUtils::getHanziTextNum(view.text()) > b->maxReplyTextLength) {
      // Comes back here with the cut text.
      view.setText(KRCommonUtils::getHanziTextWithText(view.text(), b->maxReplyTextLength));
      // The nested call finds the text within the limit, so one cut raises one alert. It has also
      // saved the cursor and refreshed the placeholder, which is why this call returns without
      // doing so.
      fcb::showAlert(*b, kLimitCutFormat);
      return;
    }
    textRange = view.selectedRange();
    b->refreshPlaceholder();
  }
  void growingTextViewDidChangeSelection(KRGrowingTextView& view) override { textRange = view.selectedRange(); }
  // The line break itself sends (above); answering yes lets it reach there.
  bool growingTextViewShouldReturn(KRGrowingTextView&) override { return true; }
  void growingTextViewWillChangeHeight(KRGrowingTextView& view, double height) override {
    // The frame still has the old height here, so the bar can work out how much the field is about
    // to gain or lose.
    if (auto b = bar_.lock()) b->fieldWillChangeHeight(view.frame().height(), height);
  }

  // ---- The panel's pages ----
  void selectExpressionText(const std::string& text) override {
    if (auto b = bar_.lock()) b->selectExpressionText(text);
  }
  void deleteBtnClick() override {
    if (auto b = bar_.lock()) b->deleteBtnClick();
  }
  void selectedFacialView(const std::string& text) override {
    if (auto b = bar_.lock()) b->selectedFacialView(text);
  }

 private:
  std::weak_ptr<FeedCommentBar> bar_;
};

namespace {
// The constructor of FeedCommentBar is protected, while std::make_shared needs a public one; the
// implicit constructor of this subclass supplies it.
class MadeFeedCommentBar : public FeedCommentBar {};
}  // namespace

int32_t FeedCommentBar::configuredReplyTextLength() {
  // Zero stands for a missing entry, so an absent maximum and a non-positive one share the
  // fallback below.
  int64_t max = 0;
  if (auto limits = KRCommonUtils::getLimitDict()) {
    if (auto comment = dictionaryObjectForKey(*limits, "comment")) max = intValueForKey(*comment, "max");
  }
  // A maximum of 280 gives 140, and the shipped 140 gives 70. The result is compared with
  // getHanziTextNum(), where a Chinese character counts 1 and two Latin letters count 1 together.
  return int32_t((max > 0 ? max : kShippedCommentMax) / 2);
}

std::shared_ptr<FeedCommentBar> FeedCommentBar::make(double width) {
  using ui::Autoresizing::FlexibleHeight;
  using ui::Autoresizing::FlexibleLeftMargin;
  using ui::Autoresizing::FlexibleTopMargin;
  using ui::Autoresizing::FlexibleWidth;
  std::shared_ptr<FeedCommentBar> bar = std::make_shared<MadeFeedCommentBar>();
  // Impl needs a weak pointer to the bar, which can be had once a shared pointer owns it, so this
  // happens here and not in the constructor. It has to come before the field takes impl_ as its
  // delegate.
  bar->impl_ = std::make_shared<Impl>(bar);
  bar->maxReplyTextLength = configuredReplyTextLength();

  const double fieldWidth = width - fcb::kFieldX - fcb::kRightRoom;
  auto field = KRGrowingTextView::make(ui::Rect(fcb::kFieldX, fcb::kFieldMargin, fieldWidth, 36));
  field->setAutoresizingMask(FlexibleWidth);
  field->setBackgroundColor(ui::Color::clear());
  auto inner = field->internalTextView();
  inner->setBackgroundColor(ui::Color::clear());
  inner->setContentInset({4, 0, 4, 0});
  inner->returnKeyType = ui::ReturnKeyType::Send;
  field->setFont(ui::Font::systemFont(kFontSize));
  field->setMinNumberOfLines(1);
  field->setMaxNumberOfLines(kMaxLines);
  field->setDelegate(bar->impl_);
  bar->growingTextView = field;

  // Read back instead of reusing the 36 above, because the font and the line limits are set after
  // the frame. The bar and the placeholder are laid out from this value.
  const double fieldHeight = field->frame().height();
  const double barHeight = fieldHeight + 2 * fcb::kFieldMargin;
  bar->toolbarContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, width, barHeight));
  // The flexible top margin keeps the bar at its distance from the host's bottom edge when the
  // host changes height.
  bar->toolbarContainerView->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);

  bar->toolbarBgImageView = std::make_shared<ui::ImageView>(bar->toolbarContainerView->bounds());
  bar->toolbarBgImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  bar->toolbarBgImageView->setImage(utils::KRUIUtils::getTextViewToolBarBackground());
  bar->toolbarContainerView->addSubview(bar->toolbarBgImageView);

  // Starts on the field's frame and resizes with the bar, so the drawn box grows along with the
  // field.
  bar->inputViewBgImageView = std::make_shared<ui::ImageView>(field->frame());
  bar->inputViewBgImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  if (auto bg = fcb::picture(kFieldBackground)) bar->inputViewBgImageView->setImage(bg->stretchableImage(20, 15));
  // Later subviews are drawn above earlier ones: the field has to lie over its drawn box, and the
  // placeholder over the field.
  bar->toolbarContainerView->addSubview(bar->inputViewBgImageView);
  bar->toolbarContainerView->addSubview(field);

  const double lineHeight = ui::TextLayout::lineHeight(ui::Font::systemFont(kFontSize));
  bar->placeHolderLabel = std::make_shared<ui::Label>(
      ui::Rect(fcb::kFieldX + fcb::kPlaceholderInset, fcb::kFieldMargin + (fieldHeight - lineHeight) / 2,
               fieldWidth - 2 * fcb::kPlaceholderInset, lineHeight));
  bar->placeHolderLabel->setAutoresizingMask(FlexibleWidth);
  bar->placeHolderLabel->setFont(ui::Font::systemFont(kFontSize));
  bar->placeHolderLabel->setTextColor(fcb::kPlaceholderInk);
  bar->placeHolderLabel->setBackgroundColor(ui::Color::clear());
  // The label covers part of the field, so it has to let touches through for a tap on the
  // placeholder to start editing.
  bar->placeHolderLabel->setUserInteractionEnabled(false);
  bar->placeHolderLabel->setText(std::string(kCommentPlaceholder));
  bar->toolbarContainerView->addSubview(bar->placeHolderLabel);

  // Equal to (barHeight - kButtonSize) / 2, which centres the button: a bar 46 high gives 46 - 80
  // / 2 = 6. The flexible top margin then keeps the button near the bottom edge while the bar
  // grows.
  const double buttonTop = barHeight - (barHeight + fcb::kButtonSize) / 2;
  bar->expressionBtn = ui::Button::withType(ui::ButtonType::Custom);
  bar->expressionBtn->setFrame(ui::Rect(4, buttonTop, fcb::kButtonSize, fcb::kButtonSize));
  bar->expressionBtn->setAutoresizingMask(FlexibleTopMargin);
  bar->expressionBtn->setAccessibilityLabel("expression");
  bar->toolbarContainerView->addSubview(bar->expressionBtn);
  bar->showFaceButton();

  auto send = std::make_shared<StretchableBKButton>(ui::Rect(width - fcb::kSendWidth - 6,
                                                             barHeight - (barHeight + fcb::kSendHeight) / 2,
                                                             fcb::kSendWidth, fcb::kSendHeight));
  send->setAutoresizingMask(FlexibleLeftMargin | FlexibleTopMargin);
  send->setBackgroundImage(fcb::picture(kSendBackground), ui::ControlState::Normal);
  send->setBackgroundImage(fcb::picture(kSendHoverBackground), ui::ControlState::Highlighted);
  send->setTitle(std::string(kSendTitle));
  send->setTitleColor(ui::Color::whiteColor());
  send->setFont(ui::Font::systemFont(kFontSize));
  bar->emotionSendBtn = send;
  bar->toolbarContainerView->addSubview(send);

  // The panel: a page above, the page indicator with its two buttons below.
  const double tabTop = kPanelHeight - kPageTabHeight;
  bar->expressionView = std::make_shared<ui::View>(ui::Rect(0, 0, width, kPanelHeight));
  bar->expressionView->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
  bar->expressionView->setBackgroundColor(fcb::kPanelPaper);
  // The strip starts at 216 - 36 = 180, which leaves 180 for the page above it. It is added before
  // the two page buttons, so they lie over it and get the taps.
  bar->chatbgImageView = std::make_shared<ui::ImageView>(ui::Rect(0, tabTop, width, kPageTabHeight));
  bar->chatbgImageView->setImage(fcb::picture(kFacePage1Indicator));
  bar->expressionView->addSubview(bar->chatbgImageView);
  bar->face1Button = ui::Button::withType(ui::ButtonType::Custom);
  bar->face1Button->setFrame(ui::Rect(0, tabTop, width / 2, kPageTabHeight));
  bar->face1Button->setImage(fcb::picture(kFacePage1Icon));
  bar->expressionView->addSubview(bar->face1Button);
  bar->face2Button = ui::Button::withType(ui::ButtonType::Custom);
  bar->face2Button->setFrame(ui::Rect(width / 2, tabTop, width / 2, kPageTabHeight));
  bar->face2Button->setImage(fcb::picture(kFacePage2Icon));
  bar->expressionView->addSubview(bar->face2Button);

  // The bar owns the buttons and the buttons own these closures; a strong pointer in them would
  // form a cycle that keeps the bar alive.
  std::weak_ptr<FeedCommentBar> weak = bar;
  auto on = [weak](void (FeedCommentBar::*method)()) {
    return [weak, method] {
      if (auto b = weak.lock()) ((*b).*method)();
    };
  };
  bar->expressionBtn->addAction(on(&FeedCommentBar::expressionAction), ui::ControlEvent::TouchUpInside);
  bar->emotionSendBtn->addAction(on(&FeedCommentBar::sendAction), ui::ControlEvent::TouchUpInside);
  bar->face1Button->addAction(on(&FeedCommentBar::face1Change), ui::ControlEvent::TouchUpInside);
  bar->face2Button->addAction(on(&FeedCommentBar::face2Change), ui::ControlEvent::TouchUpInside);
  return bar;
}

FeedCommentBar::~FeedCommentBar() = default;

void FeedCommentBar::placeIn(const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  impl_->host = view;
  const double h = view->bounds().height();
  // In a host 480 high, a bar 46 high goes to 434 and the panel to 480, its top edge on the host's
  // bottom edge.
  fcb::setTop(*toolbarContainerView, h - toolbarContainerView->frame().height());
  view->addSubview(toolbarContainerView);
  fcb::setTop(*expressionView, h);
  view->addSubview(expressionView);

  // Placing the bar again replaces the observations, so one keyboard notice does not move it
  // twice.
  keyboardObservations_.clear();
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<FeedCommentBar> weak = weak_from_this();
  keyboardObservations_.emplace_back(
      center, center.addObserver(this, std::string(ui::kKeyboardWillShowNotification), nullptr,
                                 [weak](const base::Notification& n) {
                                   if (auto b = weak.lock()) b->keyboardWillShow(n.userInfo);
                                 }));
  keyboardObservations_.emplace_back(
      center, center.addObserver(this, std::string(ui::kKeyboardWillHideNotification), nullptr,
                                 [weak](const base::Notification& n) {
                                   if (auto b = weak.lock()) b->keyboardWillHide(n.userInfo);
                                 }));
}

// ---- Text and placeholder ---------------------------------------------------------------------

void FeedCommentBar::setReplyCommentInfo(std::shared_ptr<KRFeedCommentInfo> comment) {
  replyCommentInfo_ = std::move(comment);
  refreshPlaceholder();
}

void FeedCommentBar::refreshPlaceholder() {
  const bool empty = !growingTextView->hasText();
  if (replyCommentInfo_ && empty) {
    std::string name;
    // The author and the nickname can each be absent; the name is then empty and the label reads
    // "回复 :".
    if (auto& user = replyCommentInfo_->userInfo) name = user->nickName().value_or("");
    placeHolderLabel->setText(KRTextFormat::withText(kReplyPlaceholderFormat, name));
    placeHolderLabel->setHidden(false);
    return;
  }
  placeHolderLabel->setText(std::string(kCommentPlaceholder));
  placeHolderLabel->setHidden(!empty);
}

std::string FeedCommentBar::text() const { return growingTextView->text(); }

void FeedCommentBar::clearText() {
  growingTextView->setText("");
  // Set explicitly, so the next insertion from the panel starts at the beginning whatever
  // selection the field reported while it was emptied.
  impl_->textRange = {0, 0};
  refreshPlaceholder();
}

bool FeedCommentBar::isEditing() const { return growingTextView->isFirstResponder(); }
bool FeedCommentBar::isExpressionOpen() const { return expressionBtn->isSelected(); }
void FeedCommentBar::beginEditing() { growingTextView->becomeFirstResponder(); }
double FeedCommentBar::barTop() const { return toolbarContainerView->frame().origin.y; }
ui::TextRange16 FeedCommentBar::textRange() const { return impl_->textRange; }

void FeedCommentBar::sendAction() {
  if (auto d = delegate_.lock()) d->commentBarSend(*this);
}

// ---- Moving -----------------------------------------------------------------------------------

double FeedCommentBar::hostHeight() const {
  auto host = impl_->host.lock();
  return host ? host->bounds().height() : 0;
}

// The callers run this inside an animation block, which is what makes the owner's changes animate
// along. The views move before the owner is told, so barTop() already gives the new value in the
// callback.
void FeedCommentBar::moveBar(double top, double panelTop, FeedCommentBarDelegate::Move move) {
  fcb::setTop(*toolbarContainerView, top);
  fcb::setTop(*expressionView, panelTop);
  if (auto d = delegate_.lock()) d->commentBarDidMove(*this, move, top);
}

void FeedCommentBar::keyboardWillShow(const nlohmann::json& userInfo) {
  auto host = impl_->host.lock();
  auto d = delegate_.lock();
  // An owner that answers false leaves the bar where it is; without an owner the bar follows the
  // keyboard.
  if (!host || (d && d->commentBarShouldFollowKeyboard(*this) == false)) return;
  nlohmann::json end;
  // value() throws on JSON that is not an object, so a notice without user info has to leave the
  // end frame null.
  if (userInfo.is_object()) end = userInfo.value(std::string(ui::kKeyboardFrameEndUserInfoKey), nlohmann::json());
  const ui::Rect keyboard = host->convertRectFrom(ui::Keyboard::rectFromUserInfo(end), nullptr);
  std::weak_ptr<FeedCommentBar> weak = weak_from_this();
  const double keyboardHeight = keyboard.height();
  ui::View::animate(ui::Keyboard::animationDuration(userInfo), 0,
                    ui::AnimationOption::BeginFromCurrentState | ui::Keyboard::animationCurveOptions(userInfo),
                    [weak, keyboardHeight] {
                      auto b = weak.lock();
                      if (!b) return;
                      // Read when the block runs, so a field of several lines counts with its full
                      // height. In a host 480 high, a keyboard of 216 and a bar of 46 give a top
                      // of 480 - 262 = 218 and a panel top of 264, right under the bar.
                      const double barHeight = b->toolbarContainerView->frame().height();
                      const double top = b->hostHeight() - (barHeight + keyboardHeight);
                      b->moveBar(top, top + barHeight, FeedCommentBarDelegate::Move::kKeyboardShow);
                    });
}

void FeedCommentBar::keyboardWillHide(const nlohmann::json& userInfo) {
  // Opening the panel also hides the keyboard, by taking focus from the field. The panel then
  // decides where the bar goes, and sliding down here would work against it.
  if (!impl_->host.lock() || isExpressionOpen()) return;
  slideToBottom(ui::Keyboard::animationDuration(userInfo),
                ui::AnimationOption::BeginFromCurrentState | ui::Keyboard::animationCurveOptions(userInfo));
}

void FeedCommentBar::moveToBottom(double duration) {
  if (!impl_->host.lock()) return;
  slideToBottom(duration, ui::AnimationOption::BeginFromCurrentState | ui::AnimationOption::CurveEaseInOut);
}

// Serves both the keyboard's hiding and moveToBottom(), so the owner hears kKeyboardHide in either
// case.
void FeedCommentBar::slideToBottom(double duration, unsigned options) {
  std::weak_ptr<FeedCommentBar> weak = weak_from_this();
  ui::View::animate(duration, 0, options, [weak] {
    auto b = weak.lock();
    if (!b) return;
    const double h = b->hostHeight();
    b->moveBar(h - b->toolbarContainerView->frame().height(), h, FeedCommentBarDelegate::Move::kKeyboardHide);
  });
}

void FeedCommentBar::fieldWillChangeHeight(double oldHeight, double newHeight) {
  ui::Rect f = toolbarContainerView->frame();
  // The top rises by what the height gains, so the bottom edge stays put: from 36 to 54 the top
  // moves by -18 and the height grows by 18. The panel below therefore needs no move.
  f.origin.y += oldHeight - newHeight;
  f.size.height += newHeight - oldHeight;
  toolbarContainerView->setFrame(f);
  if (auto d = delegate_.lock()) d->commentBarDidMove(*this, FeedCommentBarDelegate::Move::kFieldGrow, f.y());
}

// ---- Expression panel -------------------------------------------------------------------------

void FeedCommentBar::showFaceButton() {
  expressionBtn->setSelected(false);
  expressionBtn->setImage(fcb::picture(kFacePicture), ui::ControlState::Normal);
  expressionBtn->setImage(fcb::picture(kFaceHoverPicture), ui::ControlState::Highlighted);
}

void FeedCommentBar::expressionAction() {
  auto host = impl_->host.lock();
  if (!host) return;
  if (isExpressionOpen()) {
    showFaceButton();
    // The keyboard comes up and carries the bar; the panel slides away.
    growingTextView->becomeFirstResponder();
    std::weak_ptr<FeedCommentBar> weak = weak_from_this();
    ui::View::animate(kPanelAnimation, [weak] {
      auto b = weak.lock();
      if (!b) return;
      const double h = b->hostHeight();
      // With focus back in the field, the keyboard notice places the bar, and this block just
      // sends the panel away without a report to the owner. Without focus no keyboard will carry
      // the bar, so it goes to the bottom here.
      if (b->isEditing()) {
        fcb::setTop(*b->expressionView, h);
      } else {
        b->moveBar(h - b->toolbarContainerView->frame().height(), h, FeedCommentBarDelegate::Move::kPanelClose);
      }
    });
    return;
  }
  // Has to come before resignFirstResponder() below. That call hides the keyboard, and
  // keyboardWillHide() leaves the bar alone because this flag is set; in the other order the bar
  // would be sent down first.
  expressionBtn->setSelected(true);
  expressionBtn->setImage(fcb::picture(kKeyboardPicture), ui::ControlState::Normal);
  expressionBtn->setImage(fcb::picture(kKeyboardHoverPicture), ui::ControlState::Highlighted);
  growingTextView->resignFirstResponder();
  if (!expressionViewController) {
    const double width = expressionView->bounds().width();
    expressionViewController = std::make_shared<ExpressionViewController>(ui::Size{width, kPanelHeight - kPageTabHeight});
    auto page = expressionViewController->view();
    page->setFrame(ui::Rect(0, 0, width, kPanelHeight - kPageTabHeight));
    expressionView->addSubview(page);
    expressionViewController->setDelegate(impl_);
  }
  // A view added to the host after placeIn() would otherwise cover the panel.
  host->bringSubviewToFront(expressionView);
  std::weak_ptr<FeedCommentBar> weak = weak_from_this();
  ui::View::animate(kPanelAnimation, [weak] {
    auto b = weak.lock();
    if (!b) return;
    const double panelTop = b->hostHeight() - b->expressionView->frame().height();
    b->moveBar(panelTop - b->toolbarContainerView->frame().height(), panelTop,
               FeedCommentBarDelegate::Move::kPanelOpen);
  });
}

void FeedCommentBar::closeInput() {
  // With the panel open the keyboard is already down, so no hide notice would bring the bar back
  // and it is moved here. With the panel closed, dropping focus below hides the keyboard, and
  // keyboardWillHide() makes the move.
  if (isExpressionOpen()) {
    showFaceButton();
    std::weak_ptr<FeedCommentBar> weak = weak_from_this();
    ui::View::animate(kPanelAnimation, [weak] {
      auto b = weak.lock();
      if (!b) return;
      const double h = b->hostHeight();
      b->moveBar(h - b->toolbarContainerView->frame().height(), h, FeedCommentBarDelegate::Move::kPanelClose);
    });
  }
  growingTextView->resignFirstResponder();
}

void FeedCommentBar::face1Change() {
  if (expressionViewController) expressionViewController->view()->setHidden(false);
  if (emoJiView) emoJiView->setHidden(true);
  chatbgImageView->setImage(fcb::picture(kFacePage1Indicator));
}

void FeedCommentBar::face2Change() {
  if (!emoJiView) {
    // The height of 165 fits into the 180 above the page buttons.
    emoJiView = EmoJiView::make(ui::Rect(0, 0, kEmojiWidth, kEmojiHeight));
    emoJiView->setEmojiDelegate(impl_);
    expressionView->addSubview(emoJiView);
  }
  chatbgImageView->setImage(fcb::picture(kFacePage2Indicator));
  if (expressionViewController) expressionViewController->view()->setHidden(true);
  emoJiView->setHidden(false);
}

void FeedCommentBar::insertAtCursor(const std::string& text) {
  auto inner = growingTextView->internalTextView();
  // The kept cursor is put back first and read again after the insertion, so the next face follows
  // the one just added. Without the second step, tapping A and then B would leave "BA".
  inner->setSelectedRange(impl_->textRange);
  utils::KRUIUtils::insertText(text, inner);
  impl_->textRange = inner->selectedRange();
  // At its full height the field cannot grow for a new line, so it has to scroll for the cursor to
  // stay in view.
  if (growingTextView->frame().height() >= growingTextView->maxHeight()) inner->setScrollEnabled(true);
  inner->scrollRangeToVisible(inner->selectedRange());
}

void FeedCommentBar::selectExpressionText(const std::string& text) { insertAtCursor(text); }

void FeedCommentBar::deleteBtnClick() {
  auto inner = growingTextView->internalTextView();
  inner->setSelectedRange(impl_->textRange);
  utils::KRUIUtils::deleteBackword(inner);
  // One press can take away more than one character, such as a whole "[name]", so the cursor is
  // read back and not computed.
  impl_->textRange = inner->selectedRange();
  inner->scrollRangeToVisible(inner->selectedRange());
}

void FeedCommentBar::selectedFacialView(const std::string& text) {
  // The emoji page reports its delete key through the same call as its emoji, with this word as
  // the text. Without the check the word itself would land in the comment.
  if (text == EmoJiView::kDeleteText) {
    deleteBtnClick();
    return;
  }
  insertAtCursor(text);
}

}  // namespace parlix
