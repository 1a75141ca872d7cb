#pragma once
// A plain row with an icon and a text (made from the interface file
// "SplitLeftCell"); the avatar views are for rows that show a person.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {
namespace ui {
class Image;
class ImageView;
class Label;
}  // namespace ui

class SplitLeftCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "SplitLeftCell";

  explicit SplitLeftCell(std::string reuseIdentifier = std::string(kInterfaceName));
  std::string className() const override { return "SplitLeftCell"; }
  static std::shared_ptr<SplitLeftCell> loadFromInterface();
  static void registerInterface();

  std::shared_ptr<ui::Label> showTextLabel;
  std::shared_ptr<ui::ImageView> iconView;
  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::ImageView> avatarBgView;

  // Hides the avatar, shows the icon with the picture and sets the text.
  void setValueWithImage(std::shared_ptr<const ui::Image> image, std::string text);
};

}  // namespace parlix
