#pragma once
// A screen to try the device view on without the application's screens: a
// button that counts its taps in a label, a text field and a scroll view
// of numbered rows. Main thread only.

#include <memory>

namespace parlix::ui {
class Window;
}

namespace parlix::view {

// Makes the window key and visible and returns it (the caller keeps it).
std::shared_ptr<ui::Window> showSampleScreen();

}  // namespace parlix::view
