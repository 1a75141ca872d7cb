/*
 * Makes a resized copy of a picture, either through the picture's own scaling or by drawing a
 * temporary image view into a bitmap, which leaves the content mode rules to the view.
 */
#include "platform/ui/ImageScaling.h"

#include <memory>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"

namespace parlix::ui {

ImagePtr ImageScaling::scaleImage(const ImagePtr& image, Size size) {
  return image ? image->scaledToSize(size) : nullptr;
}

ImagePtr ImageScaling::scaleImage(const ImagePtr& image, Size size, bool opaque, ContentMode mode) {
  if (size.width <= 0 || size.height <= 0) return nullptr;
  auto view = std::make_shared<ImageView>(Rect(0, 0, size.width, size.height));
  // A null picture is not refused: the canvas is still made and returned.
  view->setImage(image);
  view->setContentMode(mode);
  auto context = GraphicsContext::makeBitmap(size, Screen::mainScreen().scale(), opaque);
  Renderer::drawView(*context, *view);
  return context->image();
}

}  // namespace parlix::ui
