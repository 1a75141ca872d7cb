#pragma once
// A row of the group's plug-in tab: up to four items, each an icon over its
// name with an unread badge. Built-in items are named by "kr_imageName",
// "kr_name" and "kr_unreadCount"; a group's server plug-ins by "icon" and
// "display_name" (else "name"). Items fill the slots from the left, one per
// dictionary; the slots left over are hidden. A tap reports the slot.
// Main thread.

#include <memory>
#include <string>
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
  // Optional. `index` is the slot, 0 at the left.
  virtual void didTapItemOfCell(KRPluginTableViewCell& cell, int index) {}
};

class KRPluginTableViewCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "KRPluginTableViewCell";
  static constexpr std::string_view kReuseIdentifier = "KRPluginTableViewCell";
  static constexpr std::string_view kIconPlaceholder = "plugin_item_icon_default";
  // The item button of slot s carries the tag kItemTagBase + s.
  static constexpr int kItemTagBase = 1200;
  // The slots the interface file lays out.
  static constexpr int kItemsPerRow = 4;
  static constexpr double kRowHeight = 115;

  KRPluginTableViewCell();
  ~KRPluginTableViewCell() override;
  std::string className() const override { return "KRPluginTableViewCell"; }

  // Registers the interface file's builder (once).
  static void registerInterface();
  // A new cell from the interface file, its item taps wired.
  static std::shared_ptr<KRPluginTableViewCell> make();

  void setPluginItemsArray(const std::vector<nlohmann::json>& items);
  // Fill one slot with a bundle picture, or with a picture loaded from a web
  // address (the default icon for none); a slot out of range is ignored.
  void setItemImageNameContentUnreadCount(int slot, const std::string& imageName, const std::string& content,
                                          int unreadCount);
  void setItemImageUrlContentUnreadCount(int slot, const std::string& imageUrl, const std::string& content,
                                         int unreadCount);
  // Hides the slots from `first` to the last.
  void hideItems(int first);
  int numberOfSlots() const { return int(viewContainers.size()); }
  // The item button of a slot (found by its tag), or null.
  std::shared_ptr<ui::Button> itemButton(int slot);

  std::weak_ptr<KRPluginTableViewCellDelegate> delegate;

  // Outlets, by slot.
  std::vector<std::shared_ptr<ui::View>> viewContainers;
  std::vector<std::shared_ptr<ui::Label>> labels;
  std::vector<std::shared_ptr<ui::ImageView>> imageviews;
  std::vector<std::shared_ptr<KRBadgeView>> badgeviews;

 private:
  void itemTapped(int tag);
  // Shows the slot with its name and count; false for a slot out of range.
  bool showSlot(int slot, const std::string& content, int unreadCount);
  void cancelIconDownload(int slot);

  // Each slot's running icon download, 0 for none.
  std::vector<uint64_t> iconDownloads_;
};

}  // namespace parlix
