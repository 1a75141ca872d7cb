#pragma once
// A row of the me tab below its header: an icon, a title, an arrow and the
// row's own separator lines.

#include <memory>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class MineItemCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "MineItemCell";
  static constexpr double kHeight = 44;
  enum BottomLineType { kInsetLine = 0, kFullWidthLine = 1 };

  MineItemCell();
  std::string className() const override { return "MineItemCell"; }

  // 0: from under the title; 1: across the row; other values change nothing.
  void setbottomLineWithType(int type);

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::ImageView> avatarImg;
  std::shared_ptr<ui::View> topline;
  std::shared_ptr<ui::View> sepline;
};

}  // namespace parlix
