#include "chat/ChatStickerPanels.h"

#include <nlohmann/json.hpp>

namespace parlix {

ChatStickerPanels::~ChatStickerPanels() {
  for (const auto& [type, panel] : panels_) panel->perpareDealloc();
}

void ChatStickerPanels::show(int type, const nlohmann::json& packInfo, const std::shared_ptr<ui::View>& area,
                             ui::Rect frame) {
  hideAll();
  if (type == 0 || !packInfo.is_object() || !area) return;
  auto& panel = panels_[type];
  if (!panel) {
    panel = std::make_shared<EmojiDaubBaseView>(frame);
    panel->setBackgroundColor(ui::Color::hex(0xF4F4F4));
    panel->setDelegate(std::weak_ptr<EmojiDaubDelegate>(shared_from_this()));
    area->addSubview(panel);
    panel->setEmojiPackageInfoDic(packInfo);
  } else if (panel->superview() != area) {
    area->addSubview(panel);
  }
  panel->setHidden(false);
}

void ChatStickerPanels::hideAll() {
  for (const auto& [type, panel] : panels_) panel->setHidden(true);
}

std::shared_ptr<EmojiDaubBaseView> ChatStickerPanels::panel(int type) const {
  auto it = panels_.find(type);
  return it == panels_.end() ? nullptr : it->second;
}

void ChatStickerPanels::selectedDaubEmojiName(const std::string& name, const std::optional<std::string>& packageUrl) {
  if (sink_) sink_(name, packageUrl);
}

}  // namespace parlix
