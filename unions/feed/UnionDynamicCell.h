#pragma once
// A row of the through-train feed screen: its name, a hairline on top (the
// first row) and one below, inset or across the whole row (type 1, the last).

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace ui {
class Label;
}

class UnionDynamicCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "UnionDynamicCell";
  static constexpr double kHeight = 44;

  static std::shared_ptr<UnionDynamicCell> make();
  UnionDynamicCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}
  std::string className() const override { return "UnionDynamicCell"; }

  std::shared_ptr<ui::Label> itemNameLabel;
  std::shared_ptr<ui::View> topline;
  std::shared_ptr<ui::View> sepline;

  // 1: the line runs the whole width; anything else: inset like the text.
  void setbottomLineWithType(int type);
};

}  // namespace parlix
