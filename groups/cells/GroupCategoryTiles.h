#pragma once
// The row of group category tiles above the list of groups to join: up to
// four categories, and a "更多" tile in place of the fifth when there are
// more. A tile's picture is the category's "icon" on the picture host.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class GroupCategoryTiles : public ui::View {
 public:
  static constexpr std::string_view kMoreTitle = "更多";
  static constexpr std::string_view kPlaceholder = "group_avatar_default_sort.png";
  static constexpr std::string_view kMorePicture = "s_contact_add_group_more.png";
  static constexpr int kShownCategories = 4;
  // The tag of the "更多" tile.
  static constexpr int kMoreTag = 4;
  static constexpr double kTileSide = 48;
  static constexpr double kTileStep = 63;

  static std::shared_ptr<GroupCategoryTiles> make(const ui::Rect& frame);
  explicit GroupCategoryTiles(const ui::Rect& frame) : ui::View(frame) {}
  std::string className() const override { return "GroupCategoryTiles"; }

  // The address of a service path on the picture host: only a relative path
  // of plain segments (letters, digits, "-", "_", ".", characters beyond
  // ASCII; no "." or ".." segment) is taken, percent-encoded, so a path
  // like "@other.host/x" can never change the host. Nothing otherwise.
  static std::optional<std::string> pictureAddress(std::string_view baseUrl, std::string_view path);

  // Lays the tiles of `categories` ("name", "icon") anew.
  void setCategories(const nlohmann::json& categories, const std::string& baseUrl);
  // The tapped tile's tag: a category's index, or kMoreTag.
  std::function<void(int tag)> onTap;

  struct Tile {
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::ImageView> picture;
    std::shared_ptr<ui::Label> label;
    std::optional<std::string> address;  // the picture loaded, if any
  };
  const std::vector<Tile>& tiles() const { return tiles_; }

 private:
  std::vector<Tile> tiles_;
};

}  // namespace parlix
