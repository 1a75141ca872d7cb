#pragma once
// Redrawing a picture at another size, as the picture helpers of the screens
// and the data layer's share thumbnails need it. The result is drawn at the
// main screen's scale; its size is in points.

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace parlix::ui {

class ImageScaling {
 public:
  // Stretched to exactly `size`; null for a null picture.
  static ImagePtr scaleImage(const ImagePtr& image, Size size);
  // Drawn into a `size` canvas as an image view with `mode` would show it
  // (ScaleAspectFill covers the canvas and cuts the overflow). An opaque
  // canvas has no transparency. Null for an empty size.
  static ImagePtr scaleImage(const ImagePtr& image, Size size, bool opaque, ContentMode mode);
};

}  // namespace parlix::ui
