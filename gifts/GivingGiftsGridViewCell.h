#pragma once
// One gift of the panel's catalogue grid: picture, name and price, the
// selection mark, and for a discounted or free gift a badge (a discounted
// price is also struck through). A reused cell first undoes what an earlier
// gift left.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/Color.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Geometry.h"

namespace parlix {
namespace ui {
class ImageView;
class Label;
}  // namespace ui

class GivingGiftsGridViewCell : public ui::GridViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "GivingGiftsGridViewCell";
  static constexpr std::string_view kSelectedPicture = "gift_selected";
  static constexpr std::string_view kDiscountPicture = "gift_discount";
  static constexpr std::string_view kPlaceholderPicture = "s_n_feed_img_small.png";
  static constexpr std::string_view kPriceFormat = "%@Fenro币";
  static constexpr std::string_view kDiscountFormat = "%d折";
  static constexpr std::string_view kFreeText = "限时免费";
  static constexpr int kSlashTag = 101;
  static constexpr ui::Rect kPriceFrame{-2, 64, 54, 10};
  static constexpr ui::Rect kNarrowPriceFrame{0, 64, 27, 10};
  static constexpr ui::Rect kBadgeFrame{7, 64, 36, 10};
  static constexpr ui::Rect kDiscountBadgeInner{18, 0, 23, 10};
  static constexpr ui::Color kTitleColor = ui::Color::hex(0x222222);
  static constexpr ui::Color kPriceColor = ui::Color::hex(0x808080);

  // Use make(): the views are put together once the cell is shared.
  GivingGiftsGridViewCell();
  static std::shared_ptr<GivingGiftsGridViewCell> make();
  std::string className() const override { return "GivingGiftsGridViewCell"; }

  // Fills the cell from a gift dictionary ("name", "price", "discount",
  // "origin_price", "images"."effect_meta"); keys missing or of another type
  // are drawn without.
  void setCellValueStyle(const nlohmann::json& gift);
  void isSelectGift(bool selected);
  // Strikes the text of `size` centred in `label` (a slash view tagged 101).
  static void drawSlashWithSize(ui::Size size, const std::shared_ptr<ui::Label>& label);

  // The whole number of tenths price is of origin ("8" for 8 of 10); nothing
  // when either is missing or origin is not above 0.
  static std::optional<int> discountTenths(const std::optional<float>& price, const std::optional<float>& origin);

  std::shared_ptr<ui::View> contentView;
  std::shared_ptr<ui::ImageView> iconImage;
  std::shared_ptr<ui::ImageView> selectImageView;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> priceLabel;
  std::shared_ptr<ui::View> discountView;
  std::shared_ptr<ui::ImageView> discountBackImage;
  std::shared_ptr<ui::Label> discountLabel;
  // The picture address asked for last; empty when none was.
  const std::string& pictureAddress() const { return pictureAddress_; }

 private:
  void resetLooks();
  std::string pictureAddress_;
};

}  // namespace parlix
