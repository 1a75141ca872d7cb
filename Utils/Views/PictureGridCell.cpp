/*
 * Builds a grid item whose picture covers it at any size.
 */
#include "Utils/Views/PictureGridCell.h"

#include "platform/ui/ImageView.h"

namespace parlix {

std::shared_ptr<PictureGridCell> PictureGridCell::make(std::string identifier, ui::Size size) {
  auto item = std::make_shared<PictureGridCell>(std::move(identifier));
  item->setFrame(ui::Rect(0, 0, size.width, size.height));
  item->picture = std::make_shared<ui::ImageView>(item->bounds());
  item->picture->setContentMode(ui::ContentMode::ScaleAspectFill);
  // Aspect fill overflows when the shapes differ: a 200 by 100 picture in a 50 by 50 item is
  // scaled to 100 by 50.
  item->picture->setClipsToBounds(true);
  item->picture->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  item->addSubview(item->picture);
  return item;
}

}  // namespace parlix
