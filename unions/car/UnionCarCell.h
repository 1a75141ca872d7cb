#pragma once
// A through-train row: its text, a line along the top (shown on a table's
// first row only) and a bottom line that is inset (type 0) or runs the whole
// width (type 1, the last row).

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace ui {
class ImageView;
class Label;
class TableView;
}  // namespace ui

class UnionCarCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kIdentifier = "UnionCarCell";
  static constexpr double kRowHeight = 44;
  static constexpr double kHeaderHeight = 19;
  static constexpr double kInsetLineX = 11, kInsetLineWidth = 317, kFullLineWidth = 328;

  static std::shared_ptr<UnionCarCell> make(std::string_view identifier = kIdentifier);
  // A cell of `table` for `row` of `count`, dequeued or made (by `make`
  // when given, a cell of a kind of its own), texted and lined.
  static std::shared_ptr<UnionCarCell> forRow(ui::TableView& table, std::string_view identifier,
                                              std::string_view text, int row, int count,
                                              const std::function<std::shared_ptr<UnionCarCell>()>& make = nullptr);
  std::string className() const override { return "UnionCarCell"; }

  std::shared_ptr<ui::Label> itemNameLabel;
  std::shared_ptr<ui::ImageView> topline;
  std::shared_ptr<ui::ImageView> sepline;
  // 0 inset, 1 full width; other values leave the line as it is.
  void setbottomLineWithType(int type);

 protected:
  explicit UnionCarCell(std::string identifier);
  void build();
};

}  // namespace parlix
