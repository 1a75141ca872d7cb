#pragma once
// The chat's sticker panels: one EmojiDaubBaseView per offered pack, made when
// its pack button is first chosen, shown in the expression area while its
// pack is selected, and relaying a chosen sticker to the chat; likewise the
// DIY expression panel.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "chat/CustomEmojiVc.h"
#include "chat/EmojiDaubBaseView.h"

namespace parlix {

class ChatStickerPanels : public EmojiDaubDelegate, public std::enable_shared_from_this<ChatStickerPanels> {
 public:
  using Sink = std::function<void(const std::string& name, const std::optional<std::string>& packageUrl)>;

  // What the DIY panel's buttons ask of the chat.
  struct DiySinks {
    std::function<void(const std::string& url)> send;
    std::function<void()> make;
    std::function<void()> edit;
  };

  explicit ChatStickerPanels(Sink sink, DiySinks diy = {}) : sink_(std::move(sink)), diy_(std::move(diy)) {}
  // Every panel stops listening to the pack manager.
  ~ChatStickerPanels() override;

  // Shows the panel of pack `type` (made from `packInfo` on first use) in
  // `area` at `frame`, hiding the others; type 0 or no record hides them all.
  void show(int type, const nlohmann::json& packInfo, const std::shared_ptr<ui::View>& area, ui::Rect frame);
  // Shows the DIY panel (made on first use) in `area` at `frame`, hiding the
  // sticker panels; `host` keeps it as a child screen.
  void showDiy(const std::shared_ptr<ui::ViewController>& host, const std::shared_ptr<ui::View>& area,
               ui::Rect frame);
  void hideAll();
  std::shared_ptr<EmojiDaubBaseView> panel(int type) const;
  std::shared_ptr<CustomEmojiVc> diyPanel() const { return diyPanel_; }

  void selectedDaubEmojiName(const std::string& name, const std::optional<std::string>& packageUrl) override;

 private:
  class DiyRelay;
  Sink sink_;
  DiySinks diy_;
  std::shared_ptr<CustomEmojiVcDelegate> diyRelay_;
  std::shared_ptr<CustomEmojiVc> diyPanel_;
  std::map<int, std::shared_ptr<EmojiDaubBaseView>> panels_;
};

}  // namespace parlix
