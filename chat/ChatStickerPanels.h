#pragma once
// The chat's sticker panels: one EmojiDaubBaseView per offered pack, made when
// its pack button is first chosen, shown in the expression area while its
// pack is selected, and relaying a chosen sticker to the chat.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "chat/EmojiDaubBaseView.h"

namespace parlix {

class ChatStickerPanels : public EmojiDaubDelegate, public std::enable_shared_from_this<ChatStickerPanels> {
 public:
  using Sink = std::function<void(const std::string& name, const std::optional<std::string>& packageUrl)>;

  explicit ChatStickerPanels(Sink sink) : sink_(std::move(sink)) {}
  // Every panel stops listening to the pack manager.
  ~ChatStickerPanels() override;

  // Shows the panel of pack `type` (made from `packInfo` on first use) in
  // `area` at `frame`, hiding the others; type 0 or no record hides them all.
  void show(int type, const nlohmann::json& packInfo, const std::shared_ptr<ui::View>& area, ui::Rect frame);
  void hideAll();
  std::shared_ptr<EmojiDaubBaseView> panel(int type) const;

  void selectedDaubEmojiName(const std::string& name, const std::optional<std::string>& packageUrl) override;

 private:
  Sink sink_;
  std::map<int, std::shared_ptr<EmojiDaubBaseView>> panels_;
};

}  // namespace parlix
