/*
 * Small helpers that keep no state between calls, apart from Hud, which remembers the one
 * indicator it shows. The cell and request helpers take callbacks, and when these run is decided
 * by the control or the engine they are handed to.
 */
#include "chat/KRSettingsTableSupport.h"

#include "Engine/KorvaleEngine.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"

namespace parlix::settings_table {

// Replaces each space on its own, so two in a row give the word twice: "a b" with "X" becomes
// "aXb".
std::string fillBlanks(std::string_view text, std::string_view word) {
  std::string out;
  for (char c : text) {
    if (c == ' ')
      out += word;
    else
      out += c;
  }
  return out;
}

std::string errorText(const std::optional<nlohmann::json>& reply) {
  if (auto local = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply)) return *local;
  return KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("");
}

// Section 2 reads the entry "s2"; a missing entry or one that is not an object counts as 0 rows.
int rowCount(const nlohmann::json& table, int section) {
  auto* rows = base::json::find(table, "s" + std::to_string(section));
  return rows && rows->is_object() ? int(rows->size()) : 0;
}

std::shared_ptr<ChatSettingCell> settingCell(ui::TableView& table, std::function<void(ChatSettingCell&)> rowTapped,
                                             std::function<void(ui::Switch&)> switched) {
  auto cell =
      std::dynamic_pointer_cast<ChatSettingCell>(table.dequeueReusableCell(std::string(ChatSettingCell::kReuseIdentifier)));
  // A reused cell already carries its actions; adding them again would make one tap fire twice.
  if (cell) return cell;
  cell = ChatSettingCell::loadFromInterface();
  // The action is stored inside the cell, so a strong pointer would keep the cell alive through
  // itself.
  std::weak_ptr<ChatSettingCell> weakCell = cell;
  cell->SettingBg->addAction(
      [weakCell, rowTapped] {
        if (auto c = weakCell.lock()) rowTapped(*c);
      },
      ui::ControlEvent::TouchUpInside);
  std::weak_ptr<ui::Switch> weakSwitch = cell->settingSwitch;
  cell->settingSwitch->addAction(
      [weakSwitch, switched] {
        if (auto w = weakSwitch.lock()) switched(*w);
      },
      ui::ControlEvent::TouchUpInside);
  return cell;
}

void request(std::function<void(const std::optional<nlohmann::json>& reply)> answered,
             const std::function<bool(KorvaleEngine&, int32_t tag)>& send) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  // Registered before sending, so the reply cannot come before its handler.
  engine->addOnAppServiceBlock(
      [answered = std::move(answered)](int32_t, const std::optional<nlohmann::json>& reply,
                                       const std::optional<base::Error>&) { answered(reply); },
      tag);
  if (!send(*engine, tag)) engine->removeOnAppServiceBlockForTag(tag);
}

void Hud::show(const std::shared_ptr<ui::View>& view, const std::string& label) {
  // Drops the earlier indicator first; its pointer would otherwise be overwritten and it could no
  // longer be hidden.
  hide();
  hud = ui::ProgressHUD::showHUDAddedTo(view, false);
  hud->setLabelText(label);
}

void Hud::hide() {
  if (hud) hud->hide(false);
  hud.reset();
}

}  // namespace parlix::settings_table
