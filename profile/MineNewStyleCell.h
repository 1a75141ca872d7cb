#pragma once
// The me tab's header row: the signed-in user's avatar, name and number.

#include <memory>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class MineNewStyleCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "MineNewStyleCell";
  static constexpr double kHeight = 79;

  MineNewStyleCell();
  std::string className() const override { return "MineNewStyleCell"; }

  std::shared_ptr<ui::ImageView> avatarImg;
  std::shared_ptr<ui::Label> namelabel;
  std::shared_ptr<ui::Label> uidlabel;
};

}  // namespace parlix
