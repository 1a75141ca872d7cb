/*
 * Limits a photo's width through KRUIUtils::scaleImage, returning nothing when there are no pixels
 * to draw.
 */
#include "Utils/Common/KRCameraPicture.h"

#include <cmath>

#include "Utils/Common/KRUIUtils.h"
#include "platform/ui/Image.h"

namespace parlix {

std::shared_ptr<ui::Image> KRCameraPicture::noWiderThan(const std::shared_ptr<ui::Image>& photo, double maxWidth,
                                                        bool roundHeight) {
  if (!photo || !photo->hasPixels()) return nullptr;
  const ui::Size size = photo->size();
  // A width equal to the limit is not scaled. For 3000x2000, 640 / 3000 * 2000 = 426.67, rounded
  // to 427.
  if (size.width > maxWidth) {
    const double height = maxWidth / size.width * size.height;
    return utils::KRUIUtils::scaleImage(photo, {maxWidth, roundHeight ? std::round(height) : height});
  }
  return utils::KRUIUtils::scaleImage(photo, size);
}

}  // namespace parlix
