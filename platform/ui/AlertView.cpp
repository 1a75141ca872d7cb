/*
 * Builds a modal alert, shows it and reports its end. show() lets the delegate prepare, builds and
 * lays out the views, opens the window and registers observers for the text fields. A tap runs
 * clickButton(), which tells the delegate and then takes the same path as a dismissal from code.
 * The presentation flags guard that path, so one showing ends once. While shown, the alert is held
 * by a shared list, and observers and button actions refer back to it weakly.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"

namespace parlix::ui {

namespace alert_view {
// The list holds strong references, so a shown alert stays alive even if its creator drops the
// pointer.
ShownViews<AlertView>& shownAlerts() {
  static ShownViews<AlertView> alerts;
  return alerts;
}
constexpr double kButtonHeight = 44;
constexpr double kFieldHeight = 29;

// Centres an alert one types into in the part of the screen the keyboard
// leaves free, never above the status bar.
void placeAboveKeyboard(AlertView& alert, const Rect& keyboardFrame, double duration) {
  // With a free area from 20 to 480 and a keyboard top at 264, the centre falls at (20 + 264) / 2
  // = 142. An alert 300 high would then start above 20, so the maximum moves its centre to 20 +
  // 150 = 170. Clamping keeps a keyboard frame outside the free area from pulling the centre out
  // of it.
  const Rect free = Screen::mainScreen().applicationFrame();
  const double top = free.minY();
  const double bottom = std::clamp(keyboardFrame.minY(), top, free.maxY());
  const double y = std::max((top + bottom) / 2, top + alert.bounds().height() / 2);
  const Point c{free.midX(), y};
  if (duration <= 0) return alert.setCenter(c);
  std::weak_ptr<AlertView> weak = alert.sharedAs<AlertView>();
  View::animate(duration, [weak, c] {
    if (auto a = weak.lock()) a->setCenter(c);
  });
}
}  // namespace alert_view

AlertView::AlertView() = default;

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
  // With a cancel title the cancel button is index 0 and the others start at 1. Without one,
  // cancelIndex_ stays -1 and the others start at 0.
  if (!cancelButtonTitle.empty()) {
    buttonTitles_.push_back(std::move(cancelButtonTitle));
    cancelIndex_ = 0;
  }
  for (auto& t : otherButtonTitles) buttonTitles_.push_back(std::move(t));
}

AlertView::~AlertView() {
  // Observers are still registered here when the alert went away without a finished dismissal, as
  // after removeAllSilently().
  for (auto token : observations_) base::NotificationCenter::defaultCenter().removeObserver(token);
}

std::shared_ptr<AlertView> AlertView::make(std::string title, std::string message, std::string cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles,
                                           std::weak_ptr<AlertViewDelegate> delegate) {
  return std::make_shared<AlertView>(std::move(title), std::move(message), std::move(delegate),
                                     std::move(cancelButtonTitle), std::move(otherButtonTitles));
}

// Only the title list grows; the button itself is made by build() at the next show().
int AlertView::addButtonWithTitle(std::string title) {
  buttonTitles_.push_back(std::move(title));
  return int(buttonTitles_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
  if (index < 0 || index >= int(buttonTitles_.size())) return {};
  return buttonTitles_[size_t(index)];
}

// With Cancel at 0 and OK at 1 this gives 1; with no cancel button it gives 0. An alert holding
// only its cancel button gives -1.
int AlertView::firstOtherButtonIndex() const {
  for (int i = 0; i < int(buttonTitles_.size()); ++i) {
    if (i != cancelIndex_) return i;
  }
  return -1;
}

std::shared_ptr<Button> AlertView::buttonAtIndex(int index) const {
  if (index < 0 || index >= int(buttons_.size())) return nullptr;
  return buttons_[size_t(index)];
}

// Fields are made anew on each call, so text typed into earlier ones is lost. They join the view
// tree in build(), which makes this a call for before show().
void AlertView::setAlertViewStyle(AlertViewStyle s) {
  style_ = s;
  fields_.clear();
  auto field = [](std::string placeholder, bool secure) {
    auto f = std::make_shared<TextField>(Rect(0, 0, kWidth - 32, alert_view::kFieldHeight));
    f->setBorderStyle(TextBorderStyle::Line);
    f->setPlaceholder(std::move(placeholder));
    f->setSecureTextEntry(secure);
    f->setFont(Font::systemFont(13));
    return f;
  };
  switch (s) {
    case AlertViewStyle::Default: break;
    case AlertViewStyle::PlainTextInput: fields_.push_back(field("", false)); break;
    case AlertViewStyle::SecureTextInput: fields_.push_back(field("", true)); break;
    case AlertViewStyle::LoginAndPasswordInput:
      fields_.push_back(field("Login", false));
      fields_.push_back(field("Password", true));
      break;
  }
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
  if (index < 0 || index >= int(fields_.size())) return nullptr;
  return fields_[size_t(index)];
}

// Runs on every show(), so titles, message and fields changed since the last showing take effect.
// The alert must be owned by a shared_ptr, because sharedAs() is used for the button callbacks.
void AlertView::build() {
  removeAllSubviews();
  buttons_.clear();
  setBackgroundColor(Color::white(0.97));
  layer().cornerRadius = 7;
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::boldSystemFont(17));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setNumberOfLines(0);
  titleLabel_->setText(title_);
  addSubview(titleLabel_);
  messageLabel_ = std::make_shared<Label>();
  messageLabel_->setFont(Font::systemFont(14));
  messageLabel_->setTextAlignment(TextAlignment::Center);
  messageLabel_->setNumberOfLines(0);
  messageLabel_->setText(message_);
  addSubview(messageLabel_);
  for (auto& f : fields_) addSubview(f);
  // The alert owns the buttons, so a strong reference in their actions would form a cycle and keep
  // it alive for good.
  std::weak_ptr<AlertView> weak = sharedAs<AlertView>();
  buttons_ = makeChoiceButtons(buttonTitles_, cancelIndex_, [weak](int i) {
    if (auto a = weak.lock()) a->clickButton(i);
  });
  for (auto& b : buttons_) addSubview(b);
}

// Stacks everything downwards with y as the running edge. With a title 21 high, a message 17 high,
// no fields and two buttons, y goes 19, 46, 69, then 79 after the gap and 123 after the button
// row, which becomes the height of the alert. Empty labels are hidden and take no space.
void AlertView::layoutSubviews() {
  double w = kWidth, y = 19;
  double inner = w - 32;
  auto place = [&](const std::shared_ptr<Label>& l) {
    if (l->text().empty()) {
      l->setHidden(true);
      return;
    }
    l->setHidden(false);
    Size s = l->sizeThatFits({inner, 0});
    l->setFrame(Rect(16, y, inner, s.height));
    y += s.height + 6;
  };
  place(titleLabel_);
  place(messageLabel_);
  for (auto& f : fields_) {
    f->setFrame(Rect(16, y, inner, alert_view::kFieldHeight));
    y += alert_view::kFieldHeight + 4;
  }
  y += 10;
  // Two buttons side by side; otherwise one under the other, cancel last.
  if (buttons_.size() == 2) {
    buttons_[0]->setFrame(Rect(0, y, w / 2, alert_view::kButtonHeight));
    buttons_[1]->setFrame(Rect(w / 2, y, w / 2, alert_view::kButtonHeight));
    y += alert_view::kButtonHeight;
  } else {
    std::vector<int> order;
    for (int i = 0; i < int(buttons_.size()); ++i) {
      if (i != cancelIndex_) order.push_back(i);
    }
    // The cancel index can be set from outside, so it is checked against the buttons. Three
    // buttons with cancel at 0 are placed in the order 1, 2, 0.
    if (cancelIndex_ >= 0 && cancelIndex_ < int(buttons_.size())) order.push_back(cancelIndex_);
    for (int i : order) {
      buttons_[size_t(i)]->setFrame(Rect(0, y, w, alert_view::kButtonHeight));
      y += alert_view::kButtonHeight;
    }
  }
  // The bounds are set only when the size differs, so a settled layout does not resize itself
  // again. Putting the centre back makes the alert grow or shrink around the same point.
  if (bounds().height() != y || bounds().width() != w) {
    Point c = center();
    setBounds(Rect(0, 0, w, y));
    setCenter(c);
  }
}

void AlertView::updateFirstOtherButton() {
  int other = firstOtherButtonIndex();
  auto d = delegate();
  if (other < 0 || !d || other >= int(buttons_.size())) return;
  buttons_[size_t(other)]->setEnabled(d->shouldEnableFirstOtherButton(*this));
}

// The delegate is told before build(), so titles or fields it changes in that call still appear.
void AlertView::show() {
  if (isVisible()) return;
  auto self = sharedAs<AlertView>();
  if (auto d = delegate()) d->willPresentAlertView(*this);
  build();
  // A dismissal faded it out; shown again it must be seen.
  setAlpha(1);
  Rect screen = presentation_.open();
  // The height of 100 is provisional; the forced layout replaces it with the real one before the
  // alert is centred.
  setFrame(Rect(0, 0, kWidth, 100));
  setNeedsLayout();
  layoutIfNeeded();
  setCenter(screen.center());
  presentation_.present(self);
  alert_view::shownAlerts().add(self);
  if (!fields_.empty()) {
    // An alert one types into stays above the keyboard, as it comes and goes.
    std::weak_ptr<AlertView> weak = self;
    for (auto name : {kKeyboardWillShowNotification, kKeyboardWillHideNotification}) {
      observations_.push_back(base::NotificationCenter::defaultCenter().addObserver(
          std::string(name), nullptr, [weak](const base::Notification& n) {
            if (auto a = weak.lock())
              alert_view::placeAboveKeyboard(*a, Keyboard::endFrame(n.userInfo), Keyboard::animationDuration(n.userInfo));
          }));
    }
    // Covers a keyboard that is already up, for which no notification would come; duration 0
    // places the alert without animation.
    alert_view::placeAboveKeyboard(*this, Keyboard::frame(), 0);
  }
  for (auto& f : fields_) {
    std::weak_ptr<AlertView> weak = self;
    observations_.push_back(base::NotificationCenter::defaultCenter().addObserver(
        std::string(kTextFieldTextDidChangeNotification), f.get(), [weak](const base::Notification&) {
          if (auto a = weak.lock()) a->updateFirstOtherButton();
        }));
  }
  updateFirstOtherButton();
  // Focus comes after the observers are registered, so a keyboard raised by it finds the alert
  // listening.
  if (!fields_.empty()) fields_.front()->becomeFirstResponder();
  if (auto d = delegate()) d->didPresentAlertView(*this);
}

// Taps during the fade-out are ignored. The delegate may dismiss the alert itself from the click
// callback; the call below then returns at its own check.
void AlertView::clickButton(int index) {
  if (!presentation_.canDismiss()) return;
  auto self = sharedAs<AlertView>();
  if (auto d = delegate()) d->clickedButtonAtIndex(*this, index);
  dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
  if (!presentation_.canDismiss()) return;
  auto self = sharedAs<AlertView>();
  // Marked before the delegate is called, so a dismissal requested from within that callback does
  // nothing.
  presentation_.beginDismissing();
  if (auto d = delegate()) d->willDismissWithButtonIndex(*this, index);
  // The window, list entry and observers are gone before the delegate and handler hear of the end,
  // so either may show the alert again. Capturing self keeps the alert alive until a fade has
  // finished.
  auto finish = [self, index] {
    self->endEditing(true);
    self->presentation_.close(*self);
    alert_view::shownAlerts().remove(self);
    for (auto token : self->observations_) base::NotificationCenter::defaultCenter().removeObserver(token);
    self->observations_.clear();
    if (auto d = self->delegate()) d->didDismissWithButtonIndex(*self, index);
    callHandlerOnce(self->handler_, *self, index);
  };
  if (animated) {
    View::animate(kDismissDuration, [self] { self->setAlpha(0); }, [finish](bool) { finish(); });
  } else {
    finish();
  }
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return alert_view::shownAlerts().all(); }

void AlertView::removeAllSilently() {
  // takeAll() empties the list first, so the loop walks its own copy.
  for (auto& a : alert_view::shownAlerts().takeAll()) {
    a->handler_ = nullptr;
    a->presentation_.close(*a);
  }
}

}  // namespace parlix::ui
