/*
 * Builds and fills one grid cell for a gift. The constructor creates the views detached and make()
 * joins them, so a cell built any other way shows nothing. Each fill starts from resetLooks(),
 * then takes one of three ways: plain price, free badge, or reduced price with badge and strike.
 * The selection mark lies outside that cycle and changes only through isSelectGift(), which the
 * owner calls after filling.
 */
#include "gifts/GivingGiftsGridViewCell.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRGiftRules.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/SlashView.h"
#include "platform/base/Json.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace giving_gifts_grid_view_cell {

constexpr ui::Rect kContentFrame{0, 0, 77, 82};
constexpr ui::Rect kIconFrame{0, 0, 45, 45};
constexpr ui::Rect kTitleFrame{0, 50, 50, 12};
constexpr ui::Rect kBadgeInner{0, 0, 36, 10};

std::shared_ptr<ui::Label> label(const ui::Rect& frame, double size, ui::Color color) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(ui::Font::systemFont(size));
  l->setTextColor(color);
  l->setTextAlignment(ui::TextAlignment::Center);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

// Nothing is returned for a missing key or for a value that is neither number nor string, so an
// array under "origin_price" ends up as no badge instead of as a zero.
std::optional<float> number(const nlohmann::json& gift, std::string_view key) {
  const nlohmann::json* value = base::json::find(gift, key);
  if (!value || !(value->is_number() || value->is_string())) return std::nullopt;
  return static_cast<float>(base::json::toDouble(*value));
}

}  // namespace giving_gifts_grid_view_cell

GivingGiftsGridViewCell::GivingGiftsGridViewCell() : ui::GridViewCell(std::string(kReuseIdentifier)) {
  using namespace giving_gifts_grid_view_cell;
  contentView = std::make_shared<ui::View>(kContentFrame);
  contentView->setClipsToBounds(false);

  iconImage = std::make_shared<ui::ImageView>(kIconFrame);
  iconImage->setClipsToBounds(true);
  selectImageView = std::make_shared<ui::ImageView>(kIconFrame);
  selectImageView->setImage(ui::Image::named(kSelectedPicture));
  selectImageView->setHidden(true);

  titleLabel = label(kTitleFrame, 12, kTitleColor);
  priceLabel = label(kPriceFrame, 9, kPriceColor);

  discountView = std::make_shared<ui::View>(kBadgeFrame);
  discountView->setHidden(true);
  discountBackImage = std::make_shared<ui::ImageView>(kBadgeInner);
  discountBackImage->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  if (auto badge = ui::Image::named(kDiscountPicture)) discountBackImage->setImage(badge->resizableImage({0, 5, 0, 5}));
  discountLabel = label(kBadgeInner, 7, ui::Color::whiteColor());
}

std::shared_ptr<GivingGiftsGridViewCell> GivingGiftsGridViewCell::make() {
  auto cell = std::make_shared<GivingGiftsGridViewCell>();
  cell->addSubview(cell->contentView);
  // List order is drawing order: the selection picture shares the icon's frame and must come after
  // it to lie on top. The same goes for the badge picture and its text below.
  for (const auto& v : {std::static_pointer_cast<ui::View>(cell->iconImage), std::static_pointer_cast<ui::View>(cell->selectImageView),
                        std::static_pointer_cast<ui::View>(cell->titleLabel), std::static_pointer_cast<ui::View>(cell->priceLabel),
                        cell->discountView})
    cell->contentView->addSubview(v);
  cell->discountView->addSubview(cell->discountBackImage);
  cell->discountView->addSubview(cell->discountLabel);
  return cell;
}

// Undoes what the discount and free branches change. Removing a single tagged slash is enough
// because a fill adds at most one, and adds it after this call. The price text is left alone,
// since the caller overwrites it.
void GivingGiftsGridViewCell::resetLooks() {
  if (auto slash = priceLabel->viewWithTag(kSlashTag)) slash->removeFromSuperview();
  priceLabel->setFrame(kPriceFrame);
  priceLabel->setTextColor(kPriceColor);
  discountView->setHidden(true);
  discountBackImage->setFrame(giving_gifts_grid_view_cell::kBadgeInner);
  discountLabel->setFrame(giving_gifts_grid_view_cell::kBadgeInner);
  discountLabel->setText("");
}

std::optional<int> GivingGiftsGridViewCell::discountTenths(const std::optional<float>& price,
                                                           const std::optional<float>& origin) {
  // Without an origin above 0 there is nothing to divide by: no badge.
  if (!price || !origin || !(*origin > 0.0f)) return std::nullopt;
  // A price of 38 against an origin of 50 gives 7.6, which the cast cuts to 7. The finite test
  // comes before the cast because converting infinity or NaN to int is undefined.
  const float tenths = *price / *origin * 10.0f;
  if (!std::isfinite(tenths)) return std::nullopt;
  return static_cast<int>(tenths);
}

void GivingGiftsGridViewCell::setCellValueStyle(const nlohmann::json& gift) {
  using namespace giving_gifts_grid_view_cell;
  resetLooks();

  // The picture: only a plain effect name is asked for; anything else keeps the placeholder.
  const std::string meta = base::json::stringForKey(base::json::dictForKey(gift, "images"), "effect_meta");
  auto engine = KorvaleEngine::shareInstancePtr();
  auto address = KRGiftRules::giftPictureAddress(engine ? engine->baseUrl() : std::string(), meta);
  auto placeholder = ui::Image::named(kPlaceholderPicture);
  // Cancelled ahead of both branches, so a load begun for the cell's previous gift is also dropped
  // when this gift only gets the placeholder.
  KRImageLoader::shared().cancel(*iconImage);
  pictureAddress_ = address.value_or("");
  if (address)
    KRImageLoader::shared().setImage(iconImage, *address, placeholder);
  else
    iconImage->setImage(placeholder);

  titleLabel->setText(base::json::stringForKey(gift, "name"));
  const std::string price = base::json::stringForKey(gift, "price");
  priceLabel->setText(KRTextFormat::withText(kPriceFormat, price));

  if (base::json::stringForKey(gift, "discount") != "1") return;
  // Compared as text and tested before the division, so a free gift needs no "origin_price" to get
  // its badge.
  if (price == "0") {
    priceLabel->setText("");
    discountLabel->setText(std::string(kFreeText));
    discountView->setHidden(false);
    return;
  }
  const auto tenths = discountTenths(number(gift, "price"), number(gift, "origin_price"));
  if (!tenths) return;
  discountLabel->setText(KRTextFormat::withNumbers(kDiscountFormat, {*tenths}));
  // The price loses its currency text here because the narrow frame is 27 wide and the badge
  // starts at 7 + 18 = 25 in the same row.
  priceLabel->setText(price);
  priceLabel->setFrame(kNarrowPriceFrame);
  discountBackImage->setFrame(kDiscountBadgeInner);
  discountLabel->setFrame(kDiscountBadgeInner);
  discountView->setHidden(false);
  // Must follow the new text and frame: the slash is centred by the label's current width, so a
  // text 9 wide in the 27 wide frame starts at 9.
  drawSlashWithSize(ui::TextLayout::sizeWithFont(price, priceLabel->font()), priceLabel);
}

void GivingGiftsGridViewCell::isSelectGift(bool selected) { selectImageView->setHidden(!selected); }

void GivingGiftsGridViewCell::drawSlashWithSize(ui::Size size, const std::shared_ptr<ui::Label>& label) {
  if (!label) return;
  auto slash = std::make_shared<SlashView>(
      ui::Rect((label->frame().width() - size.width) * 0.5, 0, size.width, size.height));
  slash->setTag(kSlashTag);
  label->addSubview(slash);
}

}  // namespace parlix
