#pragma once
// A camera picture as it joins a feed or a message: wider than the limit it
// is scaled down to that width keeping its proportions (height rounded to a
// whole point); narrower, it is redrawn at its own size.

#include <memory>

namespace parlix {
namespace ui {
class Image;
}

class KRCameraPicture {
 public:
  static constexpr double kMaxWidth = 640;
  // nullptr for a missing or empty picture. Without `roundHeight` the
  // scaled height keeps its fraction.
  static std::shared_ptr<ui::Image> noWiderThan(const std::shared_ptr<ui::Image>& photo, double maxWidth = kMaxWidth,
                                                bool roundHeight = true);
};

}  // namespace parlix
