#pragma once
// A currency package row: its amount, its price and a background picture
// that the page switches while the row is being bought.

#include <memory>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class CurrencyCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "CurrencyCell";
  static constexpr double kHeight = 55;

  CurrencyCell();
  std::string className() const override { return "CurrencyCell"; }

  std::shared_ptr<ui::Label> currencyLabel;
  std::shared_ptr<ui::Label> priceLabel;
  std::shared_ptr<ui::ImageView> currencyBgView;

  // Selection only sets the text colours again; the pressed look is the page's.
  void setSelected(bool selected, bool animated) override;
  void setHighlighted(bool highlighted, bool animated) override;

 private:
  void applyColours();
};

}  // namespace parlix
