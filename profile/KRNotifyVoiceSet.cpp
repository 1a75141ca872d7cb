/*
 * Shows four switches in two sections, vibration first and sound second, each with a one-to-one
 * row above a group row. A row's position gives its label and tag, and from there the tag alone
 * links a switch to its flag: the cell reads the flag from the shared settings when it is built,
 * and a toggle writes it back by the same tag. The screen keeps no copy of the flags.
 */
#include "profile/KRNotifyVoiceSet.h"

#include "Utils/ChatSettingCell.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "profile/KRSettingsRows.h"

namespace parlix {
namespace kr_notify_voice_set {

struct Row {
  std::string_view label;
  int place;
  int tag;
};

// Section 1, row 0 gives the sound row with tag 203 and the rounding of a first row. Any row but 0
// counts as the last, which fits only sections of two rows.
Row rowAt(const ui::IndexPath& path) {
  using V = KRNotifyVoiceSet;
  const bool first = path.row == 0;
  const int place = first ? ChatSettingCell::kFirstRow : ChatSettingCell::kLastRow;
  if (path.section == 0) return first ? Row{V::kVibRow, place, V::kVibTag} : Row{V::kGroupVibRow, place, V::kGroupVibTag};
  return first ? Row{V::kVoiceRow, place, V::kVoiceTag} : Row{V::kGroupVoiceRow, place, V::kGroupVoiceTag};
}

// Must pair tags and flags just as toggleSetValue1 does, or a switch would show one flag and store
// another.
bool flagOf(const KRSettingConfig& store, int tag) {
  switch (tag) {
    case KRNotifyVoiceSet::kVoiceTag: return store.bVoiceFlag();
    case KRNotifyVoiceSet::kVibTag: return store.bVibFlag();
    case KRNotifyVoiceSet::kGroupVoiceTag: return store.bGvoiceFlag();
    case KRNotifyVoiceSet::kGroupVibTag: return store.bGvibFlag();
    default: return false;
  }
}

}  // namespace kr_notify_voice_set

void KRNotifyVoiceSet::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  voiceSetTable = profile_settings_rows::makeTable(*this, kRowHeight);
}

void KRNotifyVoiceSet::toggleSetValue1(ui::Switch& toggle) {
  auto& store = KRSettingConfig::staticInstance();
  const bool on = toggle.isOn();
  switch (toggle.tag()) {
    case kVoiceTag: return store.setBVoiceFlag(on);
    case kVibTag: return store.setBVibFlag(on);
    case kGroupVoiceTag: return store.setBGvoiceFlag(on);
    case kGroupVibTag: return store.setBGvibFlag(on);
    default: return;
  }
}

double KRNotifyVoiceSet::tableViewHeightForHeaderInSection(ui::TableView& table, int section) {
  return section == 0 ? kFirstHeaderHeight : table.sectionHeaderHeight();
}

ui::TableViewCellPtr KRNotifyVoiceSet::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& indexPath) {
  // Weak, because the screen owns the table and its cells can hold this handler; a strong pointer
  // would keep the screen alive in a cycle.
  std::weak_ptr<KRNotifyVoiceSet> weak = sharedAs<KRNotifyVoiceSet>();
  auto cell = profile_settings_rows::cell(
      table, [](const ui::IndexPath&) {},
      [weak](ui::Switch& toggle) {
        if (auto self = weak.lock()) self->toggleSetValue1(toggle);
      });
  const auto row = kr_notify_voice_set::rowAt(indexPath);
  cell->setCellType(row.place);
  cell->settingLabel->setText(std::string(row.label));
  cell->setBShowSwitch(true);
  cell->settingSwitch->setTag(row.tag);
  cell->settingSwitch->setOn(kr_notify_voice_set::flagOf(KRSettingConfig::staticInstance(), row.tag));
  return cell;
}

}  // namespace parlix
