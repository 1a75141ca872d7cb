/*
 * Builds a table with the two matching rows in section 0 and the clear row in section 1, and
 * routes taps through rowTapped to one of three actions. The state texts are cached in two
 * strings, which updateMatchLabel refills from the settings store before it reloads the table; the
 * cells read only the strings. An action either pushes the binding screen with a mode tag or shows
 * an alert whose confirm block does the work.
 */
#include "profile/FriendRecSetVc.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "profile/BindingWbViewController.h"
#include "profile/KRSettingsRows.h"

namespace parlix {

void FriendRecSetVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  tableView = profile_settings_rows::makeTable(*this, kRowHeight);
  updateMatchLabel();
}

void FriendRecSetVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  updateMatchLabel();
}

// The strings are refilled before the reload because the cells copy their text from them. The null
// check allows a call before viewDidLoad has made the table.
void FriendRecSetVc::updateMatchLabel() {
  auto& store = KRSettingConfig::staticInstance();
  pbMatchText_ = std::string(store.bMatchPb() ? kEnabled : kDisabled);
  wbMatchText_ = std::string(store.bMatchWb() ? kEnabled : kDisabled);
  if (tableView) tableView->reloadData();
}

void FriendRecSetVc::matchContact() { openBinding(BindingWbViewController::kPhoneBookMatching); }

void FriendRecSetVc::matchWeibo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto user = engine ? engine->userInfo() : nullptr;
  // An unset wbUid and an empty one both count as unbound, and so does a missing engine or user;
  // all of these lead to the alert.
  if (user && user->wbUid && !user->wbUid->empty()) return openBinding(BindingWbViewController::kWeiboMatching);
  std::weak_ptr<FriendRecSetVc> weak = sharedAs<FriendRecSetVc>();
  KRAlertView::make(std::string(kNoWeiboTitle), std::string(kNoWeiboMessage), std::string(kCancel), nullptr,
                    std::string(kConfirm),
                    [weak] {
                      if (auto self = weak.lock()) self->openBinding(BindingWbViewController::kWeiboBinding);
                    })
      ->show();
}

void FriendRecSetVc::matchCleanHistory() {
  // The id is copied into the block, so confirming clears the conversation that was set when the
  // question was asked, whether or not this screen still exists. An empty id clears nothing.
  const std::string peer = fromID_;
  KRAlertView::make(std::string(kCleanTitle), std::string(kCleanMessage), std::string(kCancel), nullptr,
                    std::string(kConfirm),
                    [peer] {
                      if (!peer.empty()) KRMsgManager::shareInstance().clearAllMsgsByUserId(peer);
                    })
      ->show();
}

void FriendRecSetVc::openBinding(int32_t queryTag) {
  KRScreenFactories::BindingWbArgs args;
  args.queryTag = queryTag;
  // The labels are read again when this screen appears.
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBindingWb, std::move(args)), true);
}

ui::TableViewCellPtr FriendRecSetVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  std::weak_ptr<FriendRecSetVc> weak = sharedAs<FriendRecSetVc>();
  // The block sits in a cell of the screen's own table, so a strong pointer here would form a
  // cycle that keeps the screen alive.
  auto cell = profile_settings_rows::cell(table, [weak](const ui::IndexPath& path) {
    if (auto self = weak.lock()) self->rowTapped(path);
  });
  // A dequeued cell may last have served the other section, so it is reset here before each branch
  // sets what its row needs.
  cell->setBHideAll(true);
  if (indexPath.section == 0) {
    const bool phoneBook = indexPath.row == 0;
    cell->setCellType(phoneBook ? ChatSettingCell::kFirstRow : ChatSettingCell::kLastRow);
    cell->settingLabel->setText(std::string(phoneBook ? kPhoneBookRow : kWeiboRow));
    cell->setBShowSwitch(false);  // the arrow, and taps
    cell->cellRightLabel->setText(phoneBook ? pbMatchText_ : wbMatchText_);
    cell->cellRightLabel->setHidden(false);
  } else {
    cell->setCellType(ChatSettingCell::kOnlyRow);
    cell->settingLabel->setText(std::string(kCleanRow));
    cell->setBShowSwitch(false);
    // An action in place, not a page: no arrow.
    cell->settingDisClosure->setHidden(true);
  }
  return cell;
}

double FriendRecSetVc::tableViewHeightForHeaderInSection(ui::TableView& table, int section) {
  return section == 0 ? kFirstHeaderHeight : table.sectionHeaderHeight();
}

// The height and the view below are both derived from kFooterNote, and must stay that way for the
// note to fit its space.
double FriendRecSetVc::tableViewHeightForFooterInSection(ui::TableView& table, int section) {
  return section == 0 ? utils::KRUIUtils::heightForFootString(std::string(kFooterNote)) : table.sectionFooterHeight();
}

ui::ViewPtr FriendRecSetVc::tableViewViewForFooterInSection(ui::TableView&, int section) {
  return section == 0 ? utils::KRUIUtils::footViewFor(std::string(kFooterNote)) : nullptr;
}

void FriendRecSetVc::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  rowTapped(indexPath);
}

void FriendRecSetVc::rowTapped(const ui::IndexPath& indexPath) {
  if (tableView) tableView->deselectRowAtIndexPath(indexPath, true);
  // The section is tested first because row 0 exists in both sections.
  if (indexPath.section == 1) return matchCleanHistory();
  if (indexPath.row == 0) return matchContact();
  matchWeibo();
}

}  // namespace parlix
