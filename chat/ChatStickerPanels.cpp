/*
 * Keeps the panels it has made and switches between them by hiding and unhiding, so choosing a
 * pack again reuses its view. Both ways of showing a panel start from `hideAll`, which leaves at
 * most one visible. Choices come back through delegates held weakly and go on to the sinks given
 * at construction; an empty sink drops the choice.
 */
#include "chat/ChatStickerPanels.h"

#include <nlohmann/json.hpp>

namespace parlix {

// The panel keeps its delegate weakly: the relay lives with the panels.
class ChatStickerPanels::DiyRelay : public CustomEmojiVcDelegate {
 public:
  // Holds a reference to the owner's `diy_`, so the relay must not be used after the
  // `ChatStickerPanels` that made it is gone.
  explicit DiyRelay(const DiySinks& sinks) : sinks_(sinks) {}
  void selectDiyEmojiUrl(const std::string& url) override {
    if (sinks_.send) sinks_.send(url);
  }
  void creatDIYEmojiBtnClick() override {
    if (sinks_.make) sinks_.make();
  }
  void editDIYEmojiBtnClick() override {
    if (sinks_.edit) sinks_.edit();
  }

 private:
  const DiySinks& sinks_;
};

ChatStickerPanels::~ChatStickerPanels() {
  for (const auto& [type, panel] : panels_) panel->perpareDealloc();
}

void ChatStickerPanels::show(int type, const nlohmann::json& packInfo, const std::shared_ptr<ui::View>& area,
                             ui::Rect frame) {
  hideAll();
  if (type == 0 || !packInfo.is_object() || !area) return;
  // The lookup adds an empty slot for a new type, filled just below, so `hideAll` and the
  // destructor can use each entry unchecked.
  auto& panel = panels_[type];
  if (!panel) {
    panel = std::make_shared<EmojiDaubBaseView>(frame);
    panel->setBackgroundColor(ui::Color::hex(0xF4F4F4));
    // `shared_from_this` needs this object to be owned by a `shared_ptr` already. The weak link
    // avoids a cycle, as `panels_` owns the panel.
    panel->setDelegate(std::weak_ptr<EmojiDaubDelegate>(shared_from_this()));
    area->addSubview(panel);
    panel->setEmojiPackageInfoDic(packInfo);
  } else if (panel->superview() != area) {
    area->addSubview(panel);
  }
  panel->setHidden(false);
}

void ChatStickerPanels::showDiy(const std::shared_ptr<ui::ViewController>& host,
                                const std::shared_ptr<ui::View>& area, ui::Rect frame) {
  hideAll();
  if (!host || !area) return;
  if (!diyPanel_) {
    diyRelay_ = std::make_shared<DiyRelay>(diy_);
    diyPanel_ = std::make_shared<CustomEmojiVc>();
    diyPanel_->setDelegate(diyRelay_);
    host->addChildViewController(diyPanel_);
  }
  auto view = diyPanel_->view();
  if (view->superview() != area) area->addSubview(view);
  view->setFrame(frame);
  view->setHidden(false);
}

void ChatStickerPanels::hideAll() {
  for (const auto& [type, panel] : panels_) panel->setHidden(true);
  // `view()` is called only once the view is loaded, so hiding never asks an unopened screen for
  // it.
  if (diyPanel_ && diyPanel_->isViewLoaded()) diyPanel_->view()->setHidden(true);
}

std::shared_ptr<EmojiDaubBaseView> ChatStickerPanels::panel(int type) const {
  auto it = panels_.find(type);
  return it == panels_.end() ? nullptr : it->second;
}

void ChatStickerPanels::selectedDaubEmojiName(const std::string& name, const std::optional<std::string>& packageUrl) {
  if (sink_) sink_(name, packageUrl);
}

}  // namespace parlix
