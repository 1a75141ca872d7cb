#pragma once
// One frame of the device view: the application's windows, the keyboard
// while it is up and the status bar over them, drawn on the main thread and
// encoded to PNG on another (the drawing is not touched again once made).

#include <memory>
#include <string>
#include <string_view>

namespace parlix::ui {
class GraphicsContext;
}

namespace parlix::view {

// The bundle picture of the keyboard, drawn at Keyboard::frame().
inline constexpr std::string_view kKeyboardPicture = "device_keyboard";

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
