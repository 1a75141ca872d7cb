#pragma once
// Redrawing a picture at another size and cutting a rectangle out of one, as
// the expression screens fit camera and album pictures into masks. Both give
// pictures of scale 1.
//
// Stateless; any thread.

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace parlix::ui {

class ReelviewExtras {
 public:
  // The picture drawn upright into exactly `size` (the aspect is not kept);
  // null for a picture without pixels or an empty size.
  static ImagePtr rescaleImageToSize(const Image& image, Size size);
  // The part inside `rect` (points, origin top left) of the stored bitmap
  // drawn at the picture's point size; the orientation flag is not applied.
  // Null for a picture without pixels or an empty rectangle.
  static ImagePtr cropImageToRect(const Image& image, const Rect& rect);
};

}  // namespace parlix::ui
