#pragma once
// A row of up to four plug-in items, each an icon over its name: local items
// by "kr_imageName", "kr_name" and "kr_unreadCount", a group's installed
// plug-ins by "icon" and "display_name" (else "name"). Places without an item
// are hidden. A tap reports the item's place in the row (0 to 3).

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRBadgeView;
class KRPluginTableViewCell;

class KRPluginTableViewCellDelegate {
 public:
  virtual ~KRPluginTableViewCellDelegate() = default;
  virtual void didTapItemOfCell(KRPluginTableViewCell& cell, int index) = 0;
};

class KRPluginTableViewCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "KRPluginTableViewCell";
  static constexpr int kItemsPerRow = 4;
  static constexpr double kRowHeight = 115;

  // The cell with its item taps wired.
  static std::shared_ptr<KRPluginTableViewCell> make();
  KRPluginTableViewCell();
  std::string className() const override { return "KRPluginTableViewCell"; }

  void setPluginItemsArray(const std::vector<nlohmann::json>& items);
  std::weak_ptr<KRPluginTableViewCellDelegate> delegate;

  struct Item {
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::ImageView> icon;
    std::shared_ptr<ui::Label> name;
    std::shared_ptr<KRBadgeView> unread;
  };
  std::array<Item, kItemsPerRow> items;
};

}  // namespace parlix
