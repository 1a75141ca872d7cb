#pragma once
// What the conversation settings and the management settings share: the
// group word filled into titles, the error text of a group reply, settings
// cells whose background tap and switch reach the screen, requests answered
// through a block, and the screen's one progress HUD.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Utils/Common/KREngineRequests.h"

namespace parlix {

namespace ui {
class ProgressHUD;
class Switch;
class TableView;
class View;
}  // namespace ui

class ChatSettingCell;
class KorvaleEngine;

namespace settings_table {

// Every blank of `text` becomes `word`.
std::string fillBlanks(std::string_view text, std::string_view word);
using ::parlix::isGoodReply;
// The local text of the reply's error code, else the server's.
std::string errorText(const std::optional<nlohmann::json>& reply);
// Rows of the "s%d" entry of a section table.
int rowCount(const nlohmann::json& table, int section);
// A reused or new settings cell; a new one sends its background taps and its
// switch's touch-ups to the callbacks.
std::shared_ptr<ChatSettingCell> settingCell(ui::TableView& table, std::function<void(ChatSettingCell&)> rowTapped,
                                             std::function<void(ui::Switch&)> switched);
// Sends through `send` with a fresh tag; `answered` gets the reply.
void request(std::function<void(const std::optional<nlohmann::json>& reply)> answered,
             const std::function<bool(KorvaleEngine&, int32_t tag)>& send);

// The screen's progress HUD, shown with a label and hidden on every reply.
class Hud {
 public:
  void show(const std::shared_ptr<ui::View>& view, const std::string& label);
  void hide();
  std::shared_ptr<ui::ProgressHUD> hud;
};

}  // namespace settings_table
}  // namespace parlix
