#pragma once
// An on/off switch; a tap flips it and sends value changed.

#include "platform/ui/Control.h"

namespace parlix::ui {

class Switch : public Control {
 public:
  Switch();
  explicit Switch(const Rect& frame);
  std::string className() const override { return "Switch"; }

  bool isOn() const { return on_; }
  // From code: no value-changed event.
  void setOn(bool on, bool animated = false);
  Color onTintColor = Color::rgb255(76, 217, 100);
  Color thumbTintColor = Color::whiteColor();

  Size sizeThatFits(Size) const override { return {51, 31}; }

 protected:
  void endTracking(const Touch* touch, const Event* event) override;

 private:
  bool on_ = false;
};


}  // namespace parlix::ui
