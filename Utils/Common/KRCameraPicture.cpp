#include "Utils/Common/KRCameraPicture.h"

#include <cmath>

#include "Utils/Common/KRUIUtils.h"
#include "platform/ui/Image.h"

namespace parlix {

std::shared_ptr<ui::Image> KRCameraPicture::noWiderThan(const std::shared_ptr<ui::Image>& photo, double maxWidth) {
  if (!photo || !photo->hasPixels()) return nullptr;
  const ui::Size size = photo->size();
  if (size.width > maxWidth)
    return utils::KRUIUtils::scaleImage(photo, {maxWidth, std::round(maxWidth / size.width * size.height)});
  return utils::KRUIUtils::scaleImage(photo, size);
}

}  // namespace parlix
