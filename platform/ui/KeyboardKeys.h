#pragma once
// The keys of the device's drawn keyboard, in the points of its picture: the
// picture generator draws the keys from this list and the device view finds
// the key under a click in it, so what is seen is what is typed.

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace parlix::ui {

struct KeyboardKey {
  enum class Kind { Letter, Shift, Delete, Numbers, Globe, Space, Return };
  Kind kind = Kind::Letter;
  // Where the key is drawn.
  Rect frame;
  // Where a finger still hits it: the key and half the gaps around it.
  Rect hitFrame;
  // The letter, or the caption drawn on the key ("123", "空格", "换行").
  std::string label;
};

class KeyboardKeys {
 public:
  // The size of the keyboard's picture; on screen it is stretched to Keyboard::frame().
  static constexpr Size kPictureSize{320, 216};

  // Three rows of lower-case letters (shift and delete beside the last),
  // then "123", the globe, "空格" and "换行".
  static const std::vector<KeyboardKey>& keys();
  // The key under `point` of a keyboard drawn at `frame` (both in screen
  // points); none in the tray's margins.
  static std::optional<KeyboardKey> keyAt(Point point, const Rect& frame);
};

}  // namespace parlix::ui
