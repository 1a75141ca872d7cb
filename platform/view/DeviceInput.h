#pragma once
// Turns a browser's input into the application's: pointer events become one
// touch (began, moved, ended) through Application::sendEvent, so hit testing,
// gesture recognizers and controls decide as they do for a finger; the wheel
// scrolls the scroll view under the pointer; keys, typed and pasted text go
// to the first responder; a click on the drawn keyboard types its key there
// as a tap on the phone's keyboard would (unless a control or text input of
// the application lies under it: the keyboard cannot be put away, and that
// control would be out of reach); Home sends the application to the background and
// back. Main thread only.

#include <memory>
#include <optional>

#include "platform/ui/Event.h"
#include "platform/ui/KeyboardKeys.h"
#include "platform/view/ViewRequest.h"

namespace parlix::view {

class DeviceInput {
 public:
  // False when the event reached nothing (no text input for a key, no
  // scroll view under the wheel, a move without a touch down).
  bool apply(const InputEvent& event);

  // The touch between a pointer down and up; null otherwise.
  const ui::TouchPtr& activeTouch() const { return touch_; }

 private:
  bool pointer(const InputEvent& event);
  // A pointer that went down on the drawn keyboard: the key types on release
  // over the same key.
  bool keyboardPointer(const InputEvent& event);
  bool press(const ui::KeyboardKey& key);
  bool wheel(const InputEvent& event);
  bool key(Key key);
  bool insert(const std::string& text);
  int nextTapCount(ui::Point p, double now);

  ui::TouchPtr touch_;
  std::optional<ui::KeyboardKey> pressedKey_;
  bool keyboardPointerDown_ = false;
  double lastTapTime_ = -1;
  ui::Point lastTapPoint_;
  int lastTapCount_ = 0;
};

}  // namespace parlix::view
