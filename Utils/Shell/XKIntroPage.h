#pragma once
// The pictures of one intro page, drawn over each other in the order
// desImage, detailImage, middleImage, image, footImage.

#include <memory>

#include "platform/ui/Image.h"

namespace parlix {

class XKIntroPage {
 public:
  static std::shared_ptr<XKIntroPage> page() { return std::make_shared<XKIntroPage>(); }

  std::shared_ptr<const ui::Image> desImage;
  std::shared_ptr<const ui::Image> detailImage;
  std::shared_ptr<const ui::Image> middleImage;
  std::shared_ptr<const ui::Image> image;
  std::shared_ptr<const ui::Image> footImage;
};

}  // namespace parlix
