/*
 * Keeps the expression bar and panel of one text box in step with the keyboard. Button taps and
 * keyboard notifications both end in calls on the panel, which does the moving; this class decides
 * which move applies from whether the panel is open and whether the box has the focus. The last
 * keyboard frame is remembered between notifications, because moving the focus between fields
 * sends none. Host, box and delegates are held weakly, so handlers check the host before they move
 * the panel.
 */
#include "meals/MealExpressionInput.h"

#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace parlix {
namespace meal_expression_input {

// Gives the keyboard's own animation time so the bar moves along with it, or 0.25 seconds when the
// notification carries none.
double duration(const base::Notification& note) {
  return base::json::doubleForKey(note.userInfo, std::string(ui::kKeyboardAnimationDurationUserInfoKey), 0.25);
}

}  // namespace meal_expression_input

std::shared_ptr<MealExpressionInput> MealExpressionInput::make(
    const std::shared_ptr<ui::View>& host, std::weak_ptr<ui::Responder> box,
    std::weak_ptr<ExpressionViewControllerDelegate> expressionDelegate,
    std::weak_ptr<IEmoJiViewDelegate> emojiDelegate, Hooks hooks) {
  auto input = std::make_shared<MealExpressionInput>();
  input->host_ = host;
  input->box_ = std::move(box);
  input->expressionDelegate_ = std::move(expressionDelegate);
  input->emojiDelegate_ = std::move(emojiDelegate);
  input->hooks_ = std::move(hooks);
  // The width is taken once from the host's current bounds, so the host needs its final width
  // before make is called.
  input->panel = KRExpressionPanel::make(host->bounds().width());
  input->panel->placeBelow(*host);

  // The input owns the panel, and the panel's buttons hold these actions. A strong pointer in them
  // would form a cycle and the input would never be freed.
  std::weak_ptr<MealExpressionInput> weak = input;
  auto on = [weak](void (MealExpressionInput::*method)()) {
    return [weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    };
  };
  input->panel->iconButton->addAction(on(&MealExpressionInput::expressionIconClick), ui::ControlEvent::TouchUpInside);
  input->panel->face1Button->addAction(on(&MealExpressionInput::face1Change), ui::ControlEvent::TouchUpInside);
  input->panel->face2Button->addAction(on(&MealExpressionInput::face2Change), ui::ControlEvent::TouchUpInside);

  auto& center = base::NotificationCenter::defaultCenter();
  auto observe = [&](std::string_view name, void (MealExpressionInput::*method)(const base::Notification&)) {
    auto call = [weak, method](const base::Notification& n) {
      if (auto s = weak.lock()) ((*s).*method)(n);
    };
    // The observations live in the input itself, so they end with it.
    input->observations_.emplace_back(center, center.addObserver(input.get(), std::string(name), nullptr, call));
  };
  observe(ui::kKeyboardWillShowNotification, &MealExpressionInput::keyboardWillShow);
  observe(ui::kKeyboardWillHideNotification, &MealExpressionInput::keyboardWillHide);
  return input;
}

bool MealExpressionInput::isOpen() const { return panel && panel->isOpen(); }

bool MealExpressionInput::boxEditing() const {
  auto box = box_.lock();
  return box && box->isFirstResponder();
}

// Does nothing when the box is already gone.
void MealExpressionInput::focusBox(bool take) {
  auto box = box_.lock();
  if (!box) return;
  if (take) {
    box->becomeFirstResponder();
  } else {
    box->resignFirstResponder();
  }
}

void MealExpressionInput::expressionIconClick() {
  auto host = host_.lock();
  if (!host || (hooks_.iconAllowed && !hooks_.iconAllowed())) return;
  // Runs before the open check, and passes the existing controller in so the panel can hand it
  // back for later taps.
  if (auto delegate = expressionDelegate_.lock())
    expressionViewController = panel->expressions(expressionViewController, delegate);
  // With the panel open, the icon only returns the focus to the box; keyboardWillShow then moves
  // the bar.
  if (isOpen()) {
    panel->icon->setHighlighted(false);
    focusBox(true);
    return;
  }
  // The focus goes first: if the keyboard announces its hiding during this call, keyboardGone runs
  // before slideUp, and the panel's rise has the last word.
  focusBox(false);
  panel->slideUp(*host, hooks_.duringSlideUp);
}

void MealExpressionInput::face1Change() { panel->showExpressions(expressionViewController, emoJiView); }

void MealExpressionInput::face2Change() {
  // The returned view is stored and passed back in on the next switch.
  emoJiView = panel->showEmoji(expressionViewController, emoJiView, emojiDelegate_.lock());
}

void MealExpressionInput::close() {
  auto host = host_.lock();
  if (host && isOpen()) panel->slideDown(*host);
}

void MealExpressionInput::hideBar() {
  auto host = host_.lock();
  if (!host) return;
  if (isOpen()) return panel->slideDown(*host);
  panel->keyboardGone(*host, KRExpressionPanel::kSlideDuration);
}

void MealExpressionInput::boxBeganEditing() {
  panel->icon->setHighlighted(false);
  auto host = host_.lock();
  // keyboardBounds is not cleared when the keyboard hides, so a non-empty frame alone does not
  // prove it is up; isVisible settles that. Before the first keyboard the frame is empty and the
  // bar stays put.
  if (host && ui::Keyboard::isVisible() && !keyboardBounds.isEmpty())
    panel->followKeyboard(*host, keyboardBounds.height(), ui::Keyboard::kAnimationDuration, hooks_.duringShow);
}

void MealExpressionInput::keyboardWillShow(const base::Notification& note) {
  auto host = host_.lock();
  if (!host) return;
  const nlohmann::json endInfo = note.userInfo.value(std::string(ui::kKeyboardFrameEndUserInfoKey), nlohmann::json());
  const ui::Rect end = host->convertRectFrom(ui::Keyboard::rectFromUserInfo(endInfo), nullptr);
  const double bar = KRExpressionPanel::kToolbarHeight;
  // The bar sits on top of the keyboard, so the frame starts higher by its height and grows by the
  // same amount. With a bar of 40, a keyboard at y 500 and 300 high becomes y 460 and 340 high.
  keyboardBounds = ui::Rect(end.x(), end.y() - bar, end.width(), end.height() + bar);
  if (hooks_.keyboardShowing) hooks_.keyboardShowing();
  // Another field has the focus, so the bar leaves. The frame is stored before this return because
  // boxBeganEditing needs it if the focus then moves to the box.
  if (!boxEditing()) return hideBar();
  panel->followKeyboard(*host, keyboardBounds.height(), meal_expression_input::duration(note), hooks_.duringShow);
}

void MealExpressionInput::keyboardWillHide(const base::Notification& note) {
  if (auto host = host_.lock()) panel->keyboardGone(*host, meal_expression_input::duration(note));
}

}  // namespace parlix
