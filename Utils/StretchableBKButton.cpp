/*
 * Passes each picture set through this class on to the base button as a stretchable one, with null
 * going through unchanged.
 */
#include "Utils/StretchableBKButton.h"

#include "platform/ui/Image.h"

namespace parlix {

void StretchableBKButton::setBackgroundImage(const std::shared_ptr<const ui::Image>& image, unsigned state) {
  ui::Button::setBackgroundImage(image ? image->stretchableImage(kCap, kCap) : nullptr, state);
}

void StretchableBKButton::awakeFromNib() {
  // Both are read before either is replaced, so the comparison sees the original pictures.
  auto normal = backgroundImageForState(ui::ControlState::Normal);
  auto selected = backgroundImageForState(ui::ControlState::Selected);
  if (normal) setBackgroundImage(normal, ui::ControlState::Normal);
  if (selected && selected != normal) setBackgroundImage(selected, ui::ControlState::Selected);
}

}  // namespace parlix
