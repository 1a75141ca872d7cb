/*
 * Both helpers draw the picture into a new bitmap, placed so that the wanted part fills it, and
 * return that bitmap's image.
 */
#include "platform/ui/ReelviewExtras.h"

#include "platform/ui/GraphicsContext.h"

namespace parlix::ui {

ImagePtr ReelviewExtras::rescaleImageToSize(const Image& image, Size size) {
  if (!image.hasPixels() || size.width <= 0 || size.height <= 0) return nullptr;
  auto context = GraphicsContext::makeBitmap(size, 1);
  context->drawImage(image, Rect(0, 0, size.width, size.height));
  return context->image();
}

ImagePtr ReelviewExtras::cropImageToRect(const Image& image, const Rect& rect) {
  if (!image.hasPixels() || rect.width() <= 0 || rect.height() <= 0) return nullptr;
  // The stored pixels as an upright picture of the same scale.
  ImagePtr stored = Image::fromSurface(image.surface(), image.scale());
  if (!stored) return nullptr;
  Size points = image.size();
  auto context = GraphicsContext::makeBitmap(rect.size, 1);
  // Shifting by the rectangle's origin puts its corner at 0, 0: for one at 30, 20 the picture
  // starts at -30, -20.
  context->drawImage(*stored, Rect(-rect.x(), -rect.y(), points.width, points.height));
  return context->image();
}

}  // namespace parlix::ui
