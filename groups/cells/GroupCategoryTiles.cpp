/*
 * Builds a row of category tiles from a JSON list and reports taps on them by index. Each call to
 * setCategories drops the earlier tiles, then makes a button with a picture inside it and a label
 * below it for each place in the row. A category's icon path goes through pictureAddress first;
 * only an accepted path is handed to the image loader, and a refused one leaves the placeholder.
 * The tiles_ vector keeps the views of the current row so that the next call can remove them.
 */
#include "groups/cells/GroupCategoryTiles.h"

#include "Utils/Common/KRImageLoader.h"
#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace group_category_tiles {
constexpr double kLeft = 10;
constexpr double kLabelTop = 56;
constexpr double kLabelHeight = 15;

// Refusing an empty segment also rules out a leading, doubled or trailing slash in the whole path.
// "%" is not in the list, so text that is already encoded is refused too.
bool isPlainSegment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  // The bytes are read as unsigned: in a signed char, those beyond ASCII would be negative and the
  // test against 0x80 would miss them.
  for (unsigned char c : segment) {
    if (c >= 0x80) continue;  // characters beyond ASCII are encoded
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}
}  // namespace group_category_tiles

std::shared_ptr<GroupCategoryTiles> GroupCategoryTiles::make(const ui::Rect& frame) {
  return std::make_shared<GroupCategoryTiles>(frame);
}

std::optional<std::string> GroupCategoryTiles::pictureAddress(std::string_view baseUrl, std::string_view path) {
  if (baseUrl.empty() || path.empty()) return std::nullopt;
  std::string encoded;
  size_t from = 0;
  while (true) {
    const size_t slash = path.find('/', from);
    const std::string_view segment = path.substr(from, slash == std::string_view::npos ? path.npos : slash - from);
    if (!group_category_tiles::isPlainSegment(segment)) return std::nullopt;
    // Accepted segments are never empty, so this holds from the second one on.
    if (!encoded.empty()) encoded += '/';
    encoded += base::percentEncode(segment, base::CharacterSet::urlFormValueAllowed());
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  std::string address(baseUrl);
  // back() needs a non-empty string, which the check at the top ensures.
  if (address.back() != '/') address += '/';
  return address + encoded;
}

void GroupCategoryTiles::setCategories(const nlohmann::json& categories, const std::string& baseUrl) {
  // The parent view holds these views as well, so clearing the vector alone would leave them on
  // screen.
  for (const auto& tile : tiles_) {
    tile.button->removeFromSuperview();
    tile.label->removeFromSuperview();
  }
  tiles_.clear();
  const size_t count = categories.is_array() ? categories.size() : 0;
  // Two categories give 2 tiles, four give 4, and six give 5, the last being the "更多" tile.
  const size_t shown = count > size_t(kShownCategories) ? size_t(kShownCategories) + 1 : count;
  // The view holds its buttons and they hold their actions; a strong pointer in the action would
  // close a cycle and keep the view alive.
  std::weak_ptr<GroupCategoryTiles> weak = sharedAs<GroupCategoryTiles>();
  for (size_t i = 0; i < shown; ++i) {
    const bool more = count > size_t(kShownCategories) && i == size_t(kMoreTag);
    Tile tile;
    const double x = group_category_tiles::kLeft + kTileStep * double(i);
    tile.button = ui::Button::withType(ui::ButtonType::Custom);
    tile.button->setFrame(ui::Rect(x, 0, kTileSide, kTileSide));
    tile.button->setTag(int(i));
    tile.picture = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kTileSide, kTileSide));
    tile.picture->layer().cornerRadius = 6;
    tile.picture->setClipsToBounds(true);
    // The picture covers the whole button, so it must let touches through.
    tile.picture->setUserInteractionEnabled(false);
    tile.button->addSubview(tile.picture);
    // The label is 7 points wider than the tile on each side: 62 in a step of 63, so neighbours
    // stay 1 point apart.
    tile.label = std::make_shared<ui::Label>(ui::Rect(x - 7, group_category_tiles::kLabelTop, kTileSide + 14, group_category_tiles::kLabelHeight));
    tile.label->setFont(ui::Font::systemFont(12));
    tile.label->setTextAlignment(ui::TextAlignment::Center);
    tile.label->setTextColor(ui::Color::darkGray());
    if (more) {
      tile.picture->setImage(ui::Image::named(kMorePicture));
      tile.label->setText(std::string(kMoreTitle));
    } else {
      const nlohmann::json& category = categories[i];
      tile.label->setText(base::json::stringForKey(category, "name"));
      auto placeholder = ui::Image::named(kPlaceholder);
      tile.address = pictureAddress(baseUrl, base::json::stringForKey(category, "icon"));
      if (tile.address) {
        KRImageLoader::shared().setImage(tile.picture, *tile.address, placeholder);
      } else {
        tile.picture->setImage(placeholder);
      }
    }
    const int tag = int(i);
    tile.button->addAction(
        [weak, tag] {
          auto self = weak.lock();
          // onTap is looked up at the time of the tap, so it may be set or replaced after the
          // tiles are laid.
          if (self && self->onTap) self->onTap(tag);
        },
        ui::ControlEvent::TouchUpInside);
    addSubview(tile.button);
    addSubview(tile.label);
    // The move empties the local tile, so this comes after its last use.
    tiles_.push_back(std::move(tile));
  }
}

}  // namespace parlix
