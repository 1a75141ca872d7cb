/*
 * Lays out a package row once, in the constructor, and leaves the texts and the background picture
 * to the page that fills it. The selection overrides both end in applyColours, so the labels look
 * the same in every state.
 */
#include "store/CurrencyCell.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

CurrencyCell::CurrencyCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {
  setFrame(ui::Rect(0, 0, 320, kHeight));
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundColor(ui::Color::clear());
  auto content = contentView();
  content->setBackgroundColor(ui::Color::clear());
  // The picture spans 10 to 310; the amount runs from 25 to 185 and the price from there to 295,
  // which leaves 15 points inside each edge.
  currencyBgView = std::make_shared<ui::ImageView>(ui::Rect(10, 5, 300, 45));
  content->addSubview(currencyBgView);
  currencyLabel = std::make_shared<ui::Label>(ui::Rect(25, 5, 160, 45));
  currencyLabel->setFont(ui::Font::systemFont(16));
  currencyLabel->setBackgroundColor(ui::Color::clear());
  content->addSubview(currencyLabel);
  priceLabel = std::make_shared<ui::Label>(ui::Rect(185, 5, 110, 45));
  priceLabel->setFont(ui::Font::boldSystemFont(16));
  priceLabel->setTextAlignment(ui::TextAlignment::Right);
  priceLabel->setBackgroundColor(ui::Color::clear());
  content->addSubview(priceLabel);
  applyColours();
}

void CurrencyCell::applyColours() {
  currencyLabel->setTextColor(ui::Color::hex(0x555555));
  priceLabel->setTextColor(ui::Color::hex(0x0F9DF4));
}

void CurrencyCell::setSelected(bool selected, bool animated) {
  // The base class goes first, so that the colours set afterwards have the last word.
  ui::TableViewCell::setSelected(selected, animated);
  applyColours();
}

void CurrencyCell::setHighlighted(bool highlighted, bool animated) {
  ui::TableViewCell::setHighlighted(highlighted, animated);
  applyColours();
}

}  // namespace parlix
