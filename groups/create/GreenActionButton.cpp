/*
 * Builds a button in two steps: creation sets frame, title and tap action, and a separate call
 * adds the background picture later.
 */
#include "groups/create/GreenActionButton.h"

#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace parlix {

std::shared_ptr<ui::Button> makeGreenActionButton(const ui::Rect& frame, std::string_view title,
                                                  std::function<void()> tapped) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(std::string(title));
  button->setTitleColor(ui::Color::whiteColor());
  button->addAction(std::move(tapped), ui::ControlEvent::TouchUpInside);
  return button;
}

void paintGreenActionButton(ui::Button& button) {
  // If the picture cannot be found, the button keeps its present background and still works.
  if (auto picture = ui::Image::named(kGreenActionBackground)) button.setBackgroundImage(picture->stretchableImage(37, 19));
}

}  // namespace parlix
