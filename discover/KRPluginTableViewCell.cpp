/*
 * Lays out and fills a table row of plug-in icons, each slot with a button, a name and an unread
 * badge. A builder registered once under the interface name creates the row and wires its buttons;
 * setPluginItemsArray() then fills slots from the left and hides the rest. Views are found by slot
 * index, in parallel vectors or through a button's tag, and iconDownloads_ holds each slot's
 * running download, 0 meaning none. Since a cell is reused for other items, refilling or hiding a
 * slot first cancels its old download.
 */
#include "discover/KRPluginTableViewCell.h"

#include <algorithm>
#include <utility>

#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRBadgeView.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_plugin_table_view_cell {

constexpr double kSlotWidth = 80;
constexpr double kIconSide = 56;
constexpr double kIconY = 18;

std::shared_ptr<KRPluginTableViewCell> build() {
  auto cell = std::make_shared<KRPluginTableViewCell>();
  cell->setFrame(ui::Rect(0, 0, kSlotWidth * KRPluginTableViewCell::kItemsPerRow, KRPluginTableViewCell::kRowHeight));
  cell->contentView()->setFrame(cell->bounds());
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  // Centres the icon in its slot: (80 - 56) / 2 leaves 12 on either side.
  const double iconX = (kSlotWidth - kIconSide) / 2;
  for (int slot = 0; slot < KRPluginTableViewCell::kItemsPerRow; ++slot) {
    auto container = std::make_shared<ui::View>(ui::Rect(slot * kSlotWidth, 0, kSlotWidth, KRPluginTableViewCell::kRowHeight));
    // A picture under the icon; none is laid out, and hiding the slot clears it.
    auto tile = std::make_shared<ui::ImageView>(ui::Rect(iconX, kIconY, kIconSide, kIconSide));
    tile->setBackgroundColor(ui::Color::clear());
    auto button = std::make_shared<ui::Button>(ui::Rect(iconX, kIconY, kIconSide, kIconSide));
    // The tag is the only link from a button to its slot: itemButton() searches by it and
    // itemTapped() turns it back into an index.
    button->setTag(KRPluginTableViewCell::kItemTagBase + slot);
    button->layer().cornerRadius = 12;
    // Without clipping, the background image would cover the rounded corners.
    button->setClipsToBounds(true);
    auto name = std::make_shared<ui::Label>(ui::Rect(2, kIconY + kIconSide + 6, kSlotWidth - 4, 20));
    name->setFont(ui::Font::systemFont(13));
    name->setTextAlignment(ui::TextAlignment::Center);
    name->setTextColor(ui::Color::rgb255(80, 80, 80));
    name->setBackgroundColor(ui::Color::clear());
    // The badge starts at x 56 and ends at 78, overlapping the icon's top right corner while
    // staying inside the 80-wide slot. It is added last so that it draws above the button.
    auto badge = std::make_shared<KRBadgeView>(ui::Rect(iconX + kIconSide - 12, kIconY - 8, 22, 20));
    badge->setHidden(true);
    container->addSubview(tile);
    container->addSubview(button);
    container->addSubview(name);
    container->addSubview(badge);
    cell->contentView()->addSubview(container);
    // The four vectors must grow together, because later code uses one slot index for all of them.
    cell->viewContainers.push_back(container);
    cell->imageviews.push_back(tile);
    cell->labels.push_back(name);
    cell->badgeviews.push_back(badge);
  }
  return cell;
}

}  // namespace kr_plugin_table_view_cell

KRPluginTableViewCell::KRPluginTableViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

// Stops downloads that would otherwise go on for a cell that no longer exists. The list may still
// be empty, as it is sized on first use.
KRPluginTableViewCell::~KRPluginTableViewCell() {
  for (uint64_t download : iconDownloads_)
    if (download) KRImageLoader::shared().cancelDownload(download);
}

void KRPluginTableViewCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // make() calls this every time, so a repeat must leave the existing registration alone.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = kr_plugin_table_view_cell::build();
    // The cell owns the button and the button keeps the handler, so a strong pointer captured here
    // would keep the cell alive for good.
    std::weak_ptr<KRPluginTableViewCell> weak = cell;
    for (int slot = 0; slot < cell->numberOfSlots(); ++slot) {
      auto button = cell->itemButton(slot);
      if (!button) continue;
      button->addTarget(
          cell,
          [weak](ui::Control& control, const ui::ControlEventInfo&) {
            if (auto self = weak.lock()) self->itemTapped(control.tag());
          },
          ui::ControlEvent::TouchUpInside);
    }
    return cell;
  });
}

std::shared_ptr<KRPluginTableViewCell> KRPluginTableViewCell::make() {
  registerInterface();
  return ui::loadInterface<KRPluginTableViewCell>(kInterfaceName);
}

// Gives null when no view has the tag or the view is not a button, so callers check before use.
std::shared_ptr<ui::Button> KRPluginTableViewCell::itemButton(int slot) {
  return std::dynamic_pointer_cast<ui::Button>(contentView()->viewWithTag(kItemTagBase + slot));
}

// Does nothing once the delegate is gone. The delegate receives the slot index, not the tag.
void KRPluginTableViewCell::itemTapped(int tag) {
  auto d = delegate.lock();
  if (d) d->didTapItemOfCell(*this, tag - kItemTagBase);
}

void KRPluginTableViewCell::setPluginItemsArray(const std::vector<nlohmann::json>& items) {
  int filled = 0;
  for (const auto& item : items) {
    // Only dictionaries take a slot.
    if (!item.is_object()) continue;
    // The presence of this key, even with an empty value, selects a bundled image and an unread
    // count. Other records load their icon from the web and show no badge.
    if (item.contains("kr_imageName")) {
      setItemImageNameContentUnreadCount(filled, base::json::stringForKey(item, "kr_imageName"),
                                         base::json::stringForKey(item, "kr_name"),
                                         int(base::json::intForKey(item, "kr_unreadCount", 0)));
    } else {
      std::string name = base::json::stringForKey(item, "display_name");
      if (name.empty()) name = base::json::stringForKey(item, "name");
      setItemImageUrlContentUnreadCount(filled, base::json::stringForKey(item, "icon"), name, 0);
    }
    ++filled;
  }
  // Skipped entries leave no gap: an object, a string and an object fill slots 0 and 1, and hiding
  // starts at 2. Objects beyond the last slot are refused by showSlot(), and nothing is left to
  // hide.
  hideItems(filled);
}

// The step shared by both setters, which stop when it returns false for a slot out of range. A
// count below 1 hides the badge.
bool KRPluginTableViewCell::showSlot(int slot, const std::string& content, int unreadCount) {
  if (slot < 0 || slot >= numberOfSlots()) return false;
  viewContainers[size_t(slot)]->setHidden(false);
  labels[size_t(slot)]->setText(content);
  auto& badge = *badgeviews[size_t(slot)];
  badge.setHidden(unreadCount < 1);
  if (unreadCount >= 1) badge.setUnreadNum(unreadCount);
  // An earlier item's icon could otherwise arrive late and replace the new one.
  cancelIconDownload(slot);
  return true;
}

void KRPluginTableViewCell::cancelIconDownload(int slot) {
  // Sizes the list on first use. The setter for web icons writes to iconDownloads_ by index and
  // relies on showSlot() having come through here.
  if (iconDownloads_.size() < size_t(numberOfSlots())) iconDownloads_.resize(size_t(numberOfSlots()), 0);
  // The entry is set to 0 before the cancel call runs, so the same download is not cancelled
  // twice.
  if (uint64_t& download = iconDownloads_[size_t(slot)]) KRImageLoader::shared().cancelDownload(std::exchange(download, 0));
}

void KRPluginTableViewCell::setItemImageNameContentUnreadCount(int slot, const std::string& imageName,
                                                               const std::string& content, int unreadCount) {
  if (!showSlot(slot, content, unreadCount)) return;
  // An empty name clears the background, since a reused button would otherwise keep its previous
  // picture.
  if (auto button = itemButton(slot)) button->setBackgroundImage(imageName.empty() ? nullptr : ui::Image::named(imageName));
}

void KRPluginTableViewCell::setItemImageUrlContentUnreadCount(int slot, const std::string& imageUrl,
                                                              const std::string& content, int unreadCount) {
  if (!showSlot(slot, content, unreadCount)) return;
  auto button = itemButton(slot);
  if (!button) return;
  // Shown until the download ends, and left in place if the address is refused or no image
  // arrives.
  button->setBackgroundImage(ui::Image::named(kIconPlaceholder));
  // Addresses come from the service: only web ones are loaded.
  if (!KRImageLoader::isWebAddress(imageUrl)) return;
  // The cell may be gone before the reply comes, so the callback holds it weakly and gives up if
  // it cannot be locked.
  std::weak_ptr<KRPluginTableViewCell> weak = sharedAs<KRPluginTableViewCell>();
  iconDownloads_[size_t(slot)] = KRImageLoader::shared().downloadImage(
      imageUrl, nullptr, [weak, slot](std::shared_ptr<ui::Image> image, std::optional<base::Error>) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared on failure too, so a finished download is not cancelled later.
        self->iconDownloads_[size_t(slot)] = 0;
        if (!image) return;
        if (auto b = self->itemButton(slot)) b->setBackgroundImage(image);
      });
}

// Resets the slots from first onward, counting a negative first as 0. The button keeps its old
// background, which is hidden with the container and replaced by either setter when the slot is
// shown again.
void KRPluginTableViewCell::hideItems(int first) {
  for (int slot = std::max(first, 0); slot < numberOfSlots(); ++slot) {
    viewContainers[size_t(slot)]->setHidden(true);
    labels[size_t(slot)]->setText("");
    imageviews[size_t(slot)]->setImage(nullptr);
    badgeviews[size_t(slot)]->setUnreadNum(0);
    badgeviews[size_t(slot)]->setHidden(true);
    cancelIconDownload(slot);
  }
}

}  // namespace parlix
