/*
 * Builds a table of five sections with one row each, whose texts come from the settings store and
 * the push flag. Selecting a row either opens a further screen or does nothing, depending on its
 * section. The one switch shown takes a longer way: its event reaches setHideMsgDetail, which
 * sends a new push subscription and writes the store only when the answer is positive. After a
 * refusal the table is reloaded from the unchanged store, and the same reload on each appearance
 * picks up changes made elsewhere.
 */
#include "profile/NewMsgNotifySetVc.h"

#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "profile/KRDisturbSetVc.h"
#include "profile/KRNotifyVoiceSet.h"
#include "profile/KRSettingsRows.h"

namespace parlix {
namespace new_msg_notify_set_vc {

// The values are the table's section indexes, so they must agree with the 5 that
// numberOfSectionsInTableView returns; the footer, cell and selection switches depend on them.
enum Section { kReceive = 0, kGroups = 1, kQuiet = 2, kHideDetail = 3, kSound = 4 };

// The footer's height and its view both ask here, so they agree on which sections have one;
// nullopt means the table's default height and no view.
std::optional<std::string> footerOf(int section) {
  using V = NewMsgNotifySetVc;
  switch (section) {
    case kReceive: return std::string(V::kReceiveFooter);
    case kHideDetail: return std::string(V::kHideDetailFooter);
    case kSound: return std::string(V::kSoundFooter);
    default: return std::nullopt;
  }
}

}  // namespace new_msg_notify_set_vc

namespace nmns = new_msg_notify_set_vc;

NewMsgNotifySetVc::NewMsgNotifySetVc() : mSettingConfig(KRSettingConfig::staticInstancePtr()) {}

void NewMsgNotifySetVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  msgNotifyTable = profile_settings_rows::makeTable(*this, kRowHeight);
}

void NewMsgNotifySetVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  if (msgNotifyTable) msgNotifyTable->reloadData();
}

void NewMsgNotifySetVc::toggleSetValue(ui::Switch& toggle) {
  // The other rows' switches carry tag 0, so an event from one of them changes nothing.
  if (toggle.tag() == kHideDetailTag) setHideMsgDetail(toggle.isOn());
}

void NewMsgNotifySetVc::setHideMsgDetail(bool hide) {
  const auto token = KRDisturbSetVc::deviceToken();
  if (!token) return;
  auto store = mSettingConfig;
  // The subscription carries the quiet hours together with the detail setting, so the stored
  // window is sent along unchanged.
  const auto window = KRDisturbSetVc::pushWindow(store->bDisturbFlag(), store->timeFrom(), store->timeTo());
  std::weak_ptr<NewMsgNotifySetVc> weak = sharedAs<NewMsgNotifySetVc>();
  // The store is held, not the screen: an accepted change is kept even
  // when the user has left before the answer.
  KRDisturbSetVc::sendPushWindow(*token, window, KRDisturbSetVc::pushDataType(hide), [weak, store, hide](bool accepted) {
    if (accepted) {
      store->setBHideDetailFlag(hide);
      return;
    }
    auto self = weak.lock();
    if (!self) return;
    utils::KRUIUtils::showWarningTip(kRefusedTip, self->view());
    // The store still has the old value, so the reload turns the switch back: with false stored
    // and the switch turned on, the cell runs setOn(false).
    if (self->msgNotifyTable) self->msgNotifyTable->reloadData();
  });
}

double NewMsgNotifySetVc::tableViewHeightForHeaderInSection(ui::TableView& table, int section) {
  return section == 0 ? kFirstHeaderHeight : table.sectionHeaderHeight();
}

double NewMsgNotifySetVc::tableViewHeightForFooterInSection(ui::TableView& table, int section) {
  const auto footer = nmns::footerOf(section);
  return footer ? utils::KRUIUtils::heightForFootString(footer) : table.sectionFooterHeight();
}

ui::ViewPtr NewMsgNotifySetVc::tableViewViewForFooterInSection(ui::TableView&, int section) {
  const auto footer = nmns::footerOf(section);
  return footer ? utils::KRUIUtils::footViewFor(footer) : nullptr;
}

ui::TableViewCellPtr NewMsgNotifySetVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) {
  std::weak_ptr<NewMsgNotifySetVc> weak = sharedAs<NewMsgNotifySetVc>();
  auto cell = profile_settings_rows::cell(
      table,
      [weak](const ui::IndexPath& path) {
        // A tap reported by the cell takes the same path as a selection reported by the table.
        auto self = weak.lock();
        if (self && self->msgNotifyTable) self->tableViewDidSelectRowAtIndexPath(*self->msgNotifyTable, path);
      },
      [weak](ui::Switch& toggle) {
        if (auto self = weak.lock()) self->toggleSetValue(toggle);
      });
  cell->setCellType(ChatSettingCell::kOnlyRow);
  cell->setBHideAll(true);
  // Set for each row, so that a cell used earlier for the detail row does not keep tag 202 and get
  // past the test in toggleSetValue.
  cell->settingSwitch->setTag(0);
  const auto& store = *mSettingConfig;
  auto showRightText = [&](std::string_view text) {
    cell->cellRightLabel->setText(std::string(text));
    cell->cellRightLabel->setHidden(false);
  };
  switch (indexPath.section) {
    case nmns::kReceive:
      cell->settingLabel->setText(std::string(kReceiveRow));
      showRightText(KRSettingConfig::bPushFlag() ? kPushOn : kPushOff);
      break;
    case nmns::kGroups:
      cell->settingLabel->setText(std::string(kGroupRow));
      cell->setBShowSwitch(false);
      break;
    case nmns::kQuiet:
      cell->settingLabel->setText(std::string(kQuietRow));
      cell->setBShowSwitch(false);
      showRightText(store.bDisturbFlag() ? kQuietOn : kQuietOff);
      break;
    case nmns::kHideDetail:
      cell->settingLabel->setText(std::string(kHideDetailRow));
      cell->setBShowSwitch(true);
      cell->settingSwitch->setTag(kHideDetailTag);
      cell->settingSwitch->setOn(store.bHideDetailFlag());
      break;
    default:
      cell->settingLabel->setText(std::string(kSoundRow));
      cell->setBShowSwitch(false);
      break;
  }
  return cell;
}

void NewMsgNotifySetVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  auto nav = navigationController();
  if (!nav) return;
  ui::ViewControllerPtr next;
  switch (indexPath.section) {
    case nmns::kGroups: next = KRScreenFactories::make(KRScreenFactories::kGroupNotifySet); break;
    case nmns::kQuiet: next = std::make_shared<KRDisturbSetVc>(); break;
    case nmns::kSound: next = std::make_shared<KRNotifyVoiceSet>(); break;
    // The receive and hide-detail rows lead to no other screen, so a tap on them only clears the
    // selection.
    default: return;
  }
  if (next) nav->pushViewController(next, true);
}

}  // namespace parlix
