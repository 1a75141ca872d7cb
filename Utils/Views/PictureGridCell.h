#pragma once
// A grid item showing one picture that fills it (aspect fill, clipped); the
// picture is the item's first subview and follows the item's size.
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/GridView.h"

namespace parlix::ui {
class ImageView;
}  // namespace parlix::ui

namespace parlix {

class PictureGridCell : public ui::GridViewCell {
 public:
  // Subviews need the item in a shared pointer, so items are made here.
  static std::shared_ptr<PictureGridCell> make(std::string identifier, ui::Size size);
  explicit PictureGridCell(std::string identifier) : ui::GridViewCell(std::move(identifier)) {}
  std::string className() const override { return "PictureGridCell"; }

  std::shared_ptr<ui::ImageView> picture;
};

}  // namespace parlix
