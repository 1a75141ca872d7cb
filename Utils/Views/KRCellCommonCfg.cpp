/*
 * Turns JSON row descriptions into configured settings cells, row heights and performed actions.
 * The builder methods write a fixed set of keys; configCell, heightForCommonTableCellAt and
 * handleResponseAt find the row with rowAt and read those keys back, so a key changed on one side
 * must change on the other. Names stored in a row lead back to the screen through its
 * cellOperations or its named actions. Cell fitting and row height share one text measurement, but
 * the height comes from the stored text alone.
 */
#include "Utils/Views/KRCellCommonCfg.h"

#include <cmath>

#include "platform/base/Json.h"
#include "platform/base/SharedInstance.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace json = base::json;

// ---- KRCellOperations ----

void KRCellOperations::set(std::string name, std::function<Answer()> operation) {
  // Replaces an earlier operation of the same name, whichever of the two kinds it was.
  Operation op;
  op.plain = std::move(operation);
  operations_[std::move(name)] = std::move(op);
}

void KRCellOperations::setWithCell(std::string name, std::function<Answer(ui::TableViewCell&)> operation) {
  Operation op;
  op.takesCell = true;
  op.withCell = std::move(operation);
  operations_[std::move(name)] = std::move(op);
}

bool KRCellOperations::respondsTo(std::string_view name) const { return operations_.find(name) != operations_.end(); }

// Two kinds of nothing: nullopt means the name is unknown, an empty Answer that it is known but
// gave no value. A cell operation asked without a cell is not run yet counts as known, so
// callOwner does not go on to the named actions.
std::optional<KRCellOperations::Answer> KRCellOperations::perform(std::string_view name, ui::TableViewCell* cell) const {
  auto it = operations_.find(name);
  if (it == operations_.end()) return std::nullopt;
  const auto& op = it->second;
  if (!op.takesCell) return op.plain ? op.plain() : Answer{};
  if (!cell || !op.withCell) return Answer{};
  return op.withCell(*cell);
}

// ---- KRCellCommonCfg ----

KRCellCommonCfg& KRCellCommonCfg::shareInstance() {
  static auto& slot = base::SharedInstance<KRCellCommonCfg>::forProcess();
  return *slot.get();
}

nlohmann::json KRCellCommonCfg::settingModuleLabelCfg(const std::string& title, const std::string& labelCfg,
                                                      const std::string& action, int type) const {
  return {{"nameLabel", title}, {"bShowSwitch", 0}, {"labelConfig", labelCfg}, {"action", action}, {"cellType", type}};
}

nlohmann::json KRCellCommonCfg::settingModuleWith(const std::string& title, const std::string& rightLabel,
                                                  const std::string& rightCfg, bool forceShow, int align,
                                                  bool arrangeCell, const std::string& action, int type) const {
  // desc, align, desc_cfg and force_show sit inside rightLabel, while arrangeCell belongs to the
  // row itself; the readers look in exactly these places.
  nlohmann::json right = {{"desc", rightLabel}, {"align", align}, {"desc_cfg", rightCfg}, {"force_show", forceShow}};
  return {{"nameLabel", title}, {"bShowSwitch", 0},     {"rightLabel", right},
          {"arrangeCell", arrangeCell}, {"action", action}, {"cellType", type}};
}

nlohmann::json KRCellCommonCfg::settingModuleWithRightAvatar(const std::string& title, const std::string& imgName,
                                                             const std::string& action, int type) const {
  // The image name is wrapped in an object because configCell ignores a rightAvatar that is not
  // one.
  return {{"nameLabel", title},
          {"bShowSwitch", 0},
          {"rightAvatar", nlohmann::json{{"imgName", imgName}}},
          {"action", action},
          {"cellType", type}};
}

nlohmann::json KRCellCommonCfg::settingModuleWithSwitch(const std::string& title, int tag, const std::string& switchCfg,
                                                        int type) const {
  return {{"nameLabel", title}, {"bShowSwitch", 1}, {"switchTag", tag}, {"switch_cfg", switchCfg}, {"cellType", type}};
}

// Index path (1, 2) looks up "s1" and then "r2". The pointer leads into the table, so it must not
// outlive the table or a change to that row.
const nlohmann::json* KRCellCommonCfg::rowAt(const ui::IndexPath& ip, const nlohmann::json& table) {
  const auto* section = json::find(table, "s" + std::to_string(ip.section));
  if (!section) return nullptr;
  const auto* row = json::find(*section, "r" + std::to_string(ip.row));
  return row && row->is_object() ? row : nullptr;
}

std::optional<KRCellOperations::Answer> KRCellCommonCfg::callOwner(const std::shared_ptr<ui::Responder>& owner,
                                                                   std::string_view name, ui::TableViewCell* cell) {
  if (!owner || name.empty()) return std::nullopt;
  // cellOperations go first since they can give a value. A screen without them fails the cast and
  // falls through to its named actions, whose call is reported as an empty Answer.
  if (auto* ops = dynamic_cast<KRCellOperationsOwner*>(owner.get())) {
    if (auto answer = ops->cellOperations.perform(name, cell)) return answer;
  }
  if (owner->canPerformAction(name, cell)) {
    owner->performAction(name, cell);
    return KRCellOperations::Answer{};
  }
  return std::nullopt;
}

double KRCellCommonCfg::measure(const std::string& text) {
  // The height of 1e9 stands for no limit, so the result is the full wrapped height at a width of
  // 180.
  return ui::TextLayout::sizeWithFont(text, ui::Font::systemFont(kRightFontSize), ui::Size{kRightTextWidth, 1e9},
                                      ui::LineBreakMode::WordWrap)
      .height;
}

// Keeps the space around a single line, 44 - 20 = 24, for taller texts: a text 60 high gives a
// label of 60 and a background of 84. configCell passes the returned frame on to the cell.
ui::Rect KRCellCommonCfg::arrangeCell(KRSettingCellInterface& cell, const std::string& text) const {
  double t = measure(text);
  double b = kRowHeight;
  if (auto label = cell.cellRightLabel()) {
    ui::Rect f = label->frame();
    f.size.height = t > kOneLineHeight ? t : kOneLineHeight;
    label->setFrame(f);
  }
  if (t > kOneLineHeight) b = t - kOneLineHeight + kRowHeight;
  ui::Rect frame = cell.settingContainer() ? cell.settingContainer()->frame() : ui::Rect();
  frame.size.width -= 20;
  frame.size.height = b;
  if (auto bg = cell.SettingBg()) bg->setFrame(frame);
  return frame;
}

void KRCellCommonCfg::calcuHeight4Content(const std::string& text, int* height) const {
  if (!height) return;
  double t = measure(text);
  // The same sum as in arrangeCell, but rounded down: a text 60.5 high turns 44 into 84. Texts up
  // to 20 high leave the height as it was.
  if (t > kOneLineHeight) *height = int(std::floor(t - kOneLineHeight + *height));
}

void KRCellCommonCfg::configCell(const std::shared_ptr<ui::TableViewCell>& tableCell, const ui::IndexPath& ip,
                                 const nlohmann::json& table, const std::shared_ptr<ui::Responder>& owner) const {
  auto* cell = tableCell ? KRSettingCellInterface::of(*tableCell) : nullptr;
  if (!cell) return;
  static const nlohmann::json empty = nlohmann::json::object();
  const auto* found = rowAt(ip, table);
  // A missing row is read as an empty object, so the cell is still written: empty name, no switch,
  // type 0.
  const nlohmann::json& row = found ? *found : empty;
  int type = json::intForKey(row, "cellType");
  cell->setBShowSwitch(json::boolForKey(row, "bShowSwitch"));
  if (auto label = cell->settingLabel()) label->setText(json::stringForKey(row, "nameLabel"));

  bool fitted = false;
  if (const auto* right = json::find(row, "rightLabel"); right && right->is_object()) {
    auto label = cell->cellRightLabel();
    std::string text = json::stringForKey(*right, "desc");
    // The screen's answer replaces the stored text, and an answer that is not a string empties it.
    // An empty or unknown name, or no owner, keeps the stored text.
    if (auto answer = callOwner(owner, json::stringForKey(*right, "desc_cfg"), tableCell.get())) {
      const auto* s = std::get_if<std::string>(&*answer);
      text = s ? *s : std::string();
    }
    if (label) {
      label->setHidden(false);
      label->setTextAlignment(static_cast<ui::TextAlignment>(json::intForKey(*right, "align")));
      label->setNumberOfLines(0);
      label->setText(text);
    }
    if (json::boolForKey(row, "arrangeCell")) {
      // Fits to the text just shown, which may be the screen's. Type and frame are set together
      // here, hence the flag that skips setCellType at the end.
      ui::Rect frame = arrangeCell(*cell, text);
      cell->setCellTypeWithFrame(type, frame);
      fitted = true;
    }
  }
  if (const auto* avatar = json::find(row, "rightAvatar"); avatar && avatar->is_object()) {
    if (auto iv = cell->cellRightAvatar()) {
      iv->setHidden(false);
      iv->setImage(ui::Image::named(json::stringForKey(*avatar, "imgName")));
    }
  }
  if (cell->bShowSwitch()) {
    if (auto sw = cell->settingSwitch()) {
      sw->setTag(json::intForKey(row, "switchTag"));
      // Without an operation the switch stays as it is; an answer other than true turns it off.
      if (auto answer = callOwner(owner, json::stringForKey(row, "switch_cfg"), tableCell.get())) {
        const auto* on = std::get_if<bool>(&*answer);
        sw->setOn(on && *on);
      }
    }
  }
  // Runs after the texts and the switch are set, so the screen's styling goes on top of them.
  callOwner(owner, json::stringForKey(row, "labelConfig"), tableCell.get());
  if (!fitted) cell->setCellType(type);
}

double KRCellCommonCfg::heightForCommonTableCellAt(const ui::IndexPath& ip, const nlohmann::json& table) const {
  const auto* row = rowAt(ip, table);
  if (!row) return kRowHeight;
  const auto* right = json::find(*row, "rightLabel");
  if (!right || !right->is_object()) return kRowHeight;
  std::string desc = json::stringForKey(*right, "desc");
  // The stored text decides: empty and not forced gives 0, even if desc_cfg names an operation
  // that would supply a text.
  if (!json::boolForKey(*right, "force_show") && desc.empty()) return 0;
  int height = int(kRowHeight);
  if (json::boolForKey(*row, "arrangeCell")) calcuHeight4Content(desc, &height);
  return height;
}

void KRCellCommonCfg::handleResponseAt(const ui::IndexPath& ip, const nlohmann::json& table,
                                       const std::shared_ptr<ui::Responder>& owner) const {
  const auto* row = rowAt(ip, table);
  if (!row) return;
  std::string action = json::stringForKey(*row, "action");
  if (action.empty() || !owner) return;
  // Named actions come first here, the reverse of callOwner. No cell is passed, so an operation
  // that needs one is found but not run.
  if (owner->canPerformAction(action, nullptr)) {
    owner->performAction(action, nullptr);
    return;
  }
  if (auto* ops = dynamic_cast<KRCellOperationsOwner*>(owner.get())) ops->cellOperations.perform(action, nullptr);
}

}  // namespace parlix
