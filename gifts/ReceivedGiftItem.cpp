/*
 * Lays out a cell once and rewrites its contents for each entry shown. make() constructs the cell
 * and runs build(), which tags the picture and the two labels; fill() then reaches them through
 * the tag lookups, so the class keeps no pointers of its own to them.
 */
#include "gifts/ReceivedGiftItem.h"

#include <nlohmann/json.hpp>

#include "gifts/GiftPageRules.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

ReceivedGiftItem::ReceivedGiftItem(std::string reuseIdentifier) : ui::GridViewCell(std::move(reuseIdentifier)) {}

std::shared_ptr<ReceivedGiftItem> ReceivedGiftItem::make(std::string reuseIdentifier, Style style) {
  auto item = std::make_shared<ReceivedGiftItem>(std::move(reuseIdentifier));
  item->build(style);
  return item;
}

void ReceivedGiftItem::build(Style style) {
  setFrame(ui::Rect{0, 0, kSize.width, kSize.height});
  auto picture = std::make_shared<ui::ImageView>(kPictureFrame);
  picture->setTag(kPictureTag);
  addSubview(picture);

  auto name = std::make_shared<ui::Label>(kNameFrame);
  name->setTag(kNameTag);
  name->setFont(ui::Font::systemFont(14));
  name->setTextAlignment(ui::TextAlignment::Center);
  addSubview(name);

  auto count = std::make_shared<ui::Label>(kCountFrame);
  count->setTag(kCountTag);
  count->setFont(ui::Font::systemFont(13));
  count->setTextColor(ui::Color::hex(0x808080));
  count->setTextAlignment(ui::TextAlignment::Center);
  addSubview(count);

  // Only List sets these colours. With MyGifts the name keeps the label's defaults, while the
  // count is grey in both styles.
  if (style == Style::List) {
    name->setBackgroundColor(ui::Color::clear());
    name->setTextColor(ui::Color::hex(0x222222));
    count->setBackgroundColor(ui::Color::clear());
  }
}

// Null when no view carries the tag or when it is of another type, which is why fill() tests the
// labels before using them.
std::shared_ptr<ui::ImageView> ReceivedGiftItem::pictureView() {
  return std::dynamic_pointer_cast<ui::ImageView>(viewWithTag(kPictureTag));
}
std::shared_ptr<ui::Label> ReceivedGiftItem::nameLabel() {
  return std::dynamic_pointer_cast<ui::Label>(viewWithTag(kNameTag));
}
std::shared_ptr<ui::Label> ReceivedGiftItem::countLabel() {
  return std::dynamic_pointer_cast<ui::Label>(viewWithTag(kCountTag));
}

void ReceivedGiftItem::fill(const nlohmann::json& entry) {
  const nlohmann::json gift = base::json::dictForKey(entry, "gift");
  GiftPageRules::loadGiftPicture(pictureView(), gift);
  if (auto name = nameLabel()) name->setText(base::json::stringForKey(gift, "name"));
  if (auto count = countLabel()) {
    // A missing or null count writes an empty text, so a reused cell does not go on showing the
    // number of its previous entry.
    const nlohmann::json* received = base::json::find(entry, "received_count");
    count->setText(received && !received->is_null() ? base::json::toString(*received) : std::string());
  }
}

}  // namespace parlix
