#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

// The member row of the list that picks the members of a moved Weibo group
// to invite; the list fills the name and avatar and switches the button's
// picture.
class KRConvenCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "KRConvenCell";
  explicit KRConvenCell(std::string reuseIdentifier = std::string(kInterfaceName));
  std::string className() const override { return "KRConvenCell"; }
  static void registerInterface();
  static std::shared_ptr<KRConvenCell> loadFromInterface();

  std::shared_ptr<ui::Button> chooseBtn;
  std::shared_ptr<ui::ImageView> avatarImg;
  std::shared_ptr<ui::Label> nameLabel;
};

}  // namespace parlix
