#pragma once
// The wide green button the creating screens move on with. Main thread.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace parlix::ui {
class Button;
}  // namespace parlix::ui

namespace parlix {

inline constexpr std::string_view kGreenActionBackground = "s_new_green_action.png";

// White title on the button's frame; `tapped` runs on every tap.
std::shared_ptr<ui::Button> makeGreenActionButton(const ui::Rect& frame, std::string_view title,
                                                  std::function<void()> tapped);

// The stretched green picture behind it, set once the screen has loaded.
void paintGreenActionButton(ui::Button& button);

}  // namespace parlix
