#pragma once
// A button whose background pictures always stretch with 10 x 10 caps, also
// those an interface file gave it.

#include <memory>
#include <string>

#include "platform/ui/Button.h"

namespace parlix {

class StretchableBKButton : public ui::Button {
 public:
  static constexpr int kCap = 10;
  using ui::Button::Button;
  std::string className() const override { return "StretchableBKButton"; }

  // Stretched with 10 x 10 caps.
  void setBackgroundImage(const std::shared_ptr<const ui::Image>& image, unsigned state = ui::ControlState::Normal);
  // After an interface file set the pictures: stretches the normal one and
  // the selected one (when it is not the normal one) again.
  void awakeFromNib();
};

}  // namespace parlix
