#pragma once
// A row of the place-picking list: the place's name, its address, its
// distance and the mark of the chosen place. Made from the interface
// "LocationInfoCell" and reused under that identifier; the screen fills it.

#include <memory>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class LocationInfoCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "LocationInfoCell";
  static constexpr std::string_view kReuseIdentifier = "LocationInfoCell";

  LocationInfoCell();
  std::string className() const override { return "LocationInfoCell"; }

  // From the interface file (registered on first use when nobody registered another).
  static std::shared_ptr<LocationInfoCell> make();
  // Registers the standard layout under kInterfaceName unless one is registered.
  static void registerInterface();

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> detailLabel;
  std::shared_ptr<ui::ImageView> chooseImgView;
  std::shared_ptr<ui::Label> distanceLabel;
};

}  // namespace parlix
