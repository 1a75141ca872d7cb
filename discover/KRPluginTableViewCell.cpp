#include "discover/KRPluginTableViewCell.h"

#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRBadgeView.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_plugin_table_view_cell {

constexpr double kItemWidth = 80;
constexpr double kIconSize = 56;
constexpr std::string_view kPlaceholder = "s_n_feed_img_small";

}  // namespace kr_plugin_table_view_cell

KRPluginTableViewCell::KRPluginTableViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  for (int i = 0; i < kItemsPerRow; ++i) {
    Item& item = items[size_t(i)];
    item.button = std::make_shared<ui::Button>(ui::Rect(i * kr_plugin_table_view_cell::kItemWidth, 0, kr_plugin_table_view_cell::kItemWidth, kRowHeight));
    item.icon = std::make_shared<ui::ImageView>(ui::Rect((kr_plugin_table_view_cell::kItemWidth - kr_plugin_table_view_cell::kIconSize) / 2, 18, kr_plugin_table_view_cell::kIconSize, kr_plugin_table_view_cell::kIconSize));
    item.icon->layer().cornerRadius = 12;
    item.icon->setClipsToBounds(true);
    item.icon->setUserInteractionEnabled(false);
    item.name = std::make_shared<ui::Label>(ui::Rect(2, 80, kr_plugin_table_view_cell::kItemWidth - 4, 20));
    item.name->setFont(ui::Font::systemFont(13));
    item.name->setTextAlignment(ui::TextAlignment::Center);
    item.name->setTextColor(ui::Color::rgb255(80, 80, 80));
    item.unread = std::make_shared<KRBadgeView>(ui::Rect(kr_plugin_table_view_cell::kItemWidth / 2 + kr_plugin_table_view_cell::kIconSize / 2 - 12, 10, 22, 20));
    item.button->addSubview(item.icon);
    item.button->addSubview(item.name);
    item.button->addSubview(item.unread);
    contentView()->addSubview(item.button);
  }
}

std::shared_ptr<KRPluginTableViewCell> KRPluginTableViewCell::make() {
  auto cell = std::make_shared<KRPluginTableViewCell>();
  std::weak_ptr<KRPluginTableViewCell> weak = cell;
  for (int i = 0; i < kItemsPerRow; ++i) {
    cell->items[size_t(i)].button->addTarget(cell, [weak, i](ui::Control&, const ui::ControlEventInfo&) {
      auto c = weak.lock();
      if (!c) return;
      if (auto d = c->delegate.lock()) d->didTapItemOfCell(*c, i);
    }, ui::ControlEvent::TouchUpInside);
  }
  return cell;
}

void KRPluginTableViewCell::setPluginItemsArray(const std::vector<nlohmann::json>& list) {
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    const bool shown = i < list.size();
    item.button->setHidden(!shown);
    if (!shown) continue;
    const nlohmann::json& data = list[i];
    const std::string local = base::json::stringForKey(data, "kr_imageName");
    if (!local.empty()) {
      KRImageLoader::shared().cancel(*item.icon);
      item.icon->setImage(ui::Image::named(local));
      item.name->setText(base::json::stringForKey(data, "kr_name"));
    } else {
      const std::string icon = base::json::stringForKey(data, "icon");
      if (KRImageLoader::isWebAddress(icon)) {
        KRImageLoader::shared().setImage(item.icon, icon, ui::Image::named(kr_plugin_table_view_cell::kPlaceholder));
      } else {
        KRImageLoader::shared().cancel(*item.icon);
        item.icon->setImage(ui::Image::named(kr_plugin_table_view_cell::kPlaceholder));
      }
      std::string name = base::json::stringForKey(data, "display_name");
      item.name->setText(name.empty() ? base::json::stringForKey(data, "name") : name);
    }
    const int unread = int(base::json::intForKey(data, "kr_unreadCount", 0));
    item.unread->setHidden(unread < 1);
    if (unread > 0) item.unread->setText(std::to_string(unread));
  }
}

}  // namespace parlix
