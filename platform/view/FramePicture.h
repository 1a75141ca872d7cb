#pragma once
// One frame of the device view: the application's windows, the keyboard
// while it is up and the status bar over them, drawn on the main thread and
// encoded to PNG on another (the drawing is not touched again once made).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/TextInput.h"

namespace parlix::ui {
class GraphicsContext;
struct Overlay;
}

namespace parlix::view {

// The bundle picture of the keyboard, drawn at Keyboard::frame(): its
// return key titled for the line break, or for the typing target's return
// key type (keyboardPictureFor).
inline constexpr std::string_view kKeyboardPicture = "device_keyboard";
std::string_view keyboardPictureFor(ui::ReturnKeyType type);

// Main thread: what the device view draws over the application's windows
// (the keyboard while it is up, the status bar), each with the state whose
// change redraws it.
std::vector<ui::Overlay> frameOverlays();

class FramePicture {
 public:
  // Main thread: every visible window, lowest level first, then the status bar.
  static std::shared_ptr<FramePicture> render(double scale);

  int pixelWidth() const;
  int pixelHeight() const;
  // PNG, RGB without alpha, made for speed over size: it only crosses
  // loopback. Empty when it cannot be encoded.
  std::string png() const;

 private:
  std::shared_ptr<ui::GraphicsContext> context_;
};

}  // namespace parlix::view
