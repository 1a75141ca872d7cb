/*
 * Pushes the two stored title colours, with a fixed grey for the disabled state, into the button
 * whenever one of them changes, and reports new titles to a weakly held delegate.
 */
#include "Utils/Views/KRToolBarRightButton.h"

namespace parlix {

KRToolBarRightButton::KRToolBarRightButton() : ui::Button(ui::ButtonType::Custom) { setInitTextColor(); }

KRToolBarRightButton::KRToolBarRightButton(const ui::Rect& frame) : ui::Button(frame, ui::ButtonType::Custom) {
  setInitTextColor();
}

void KRToolBarRightButton::setInitTextColor() {
  setTitleColor(normalTextColor_, ui::ControlState::Normal);
  setTitleColor(hilightTextColor_, ui::ControlState::Highlighted);
  setTitleColor(ui::Color::gray(), ui::ControlState::Disabled);
}

void KRToolBarRightButton::setNormalTextColor(const ui::Color& c) {
  normalTextColor_ = c;
  setInitTextColor();
  setNeedsDisplay();
}

void KRToolBarRightButton::setHilightTextColor(const ui::Color& c) {
  hilightTextColor_ = c;
  setInitTextColor();
  setNeedsDisplay();
}

void KRToolBarRightButton::setTitle(std::string title, unsigned state) {
  ui::Button::setTitle(std::move(title), state);
  // The delegate is called after the text is stored because it measures the new title; a delegate
  // already gone is skipped.
  if (auto d = delegate()) d->titleLabelTextChanged(*this);
}

}  // namespace parlix
