/*
 * Lets the user choose a daily quiet period and turns it into the hours in which the push service
 * may deliver. The table shows the switch and, while it is on, the two bounds; the picker below
 * edits whichever bound mSelectIndex names. A picked hour goes straight into the settings store,
 * whose change callback redraws the rows, while the switch lives in bTempDisturb until the push
 * service accepts the window. The values read at the end of viewDidLoad decide whether leaving
 * needs a question and what cancelling restores.
 */
#include "profile/KRDisturbSetVc.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "platform/ui/View.h"
#include "profile/KRSettingsRows.h"

namespace parlix {

// ---- The push window ----

KRDisturbSetVc::PushWindow KRDisturbSetVc::pushWindow(bool quietHours, float from, float to) {
  // Delivery is the complement of the quiet hours, so the bounds swap places. Minutes are dropped:
  // quiet from 22.30 to 7.45 gives {7, 22}. Quiet hours within one day, 1.00 to 5.59, give {5, 1},
  // where the start is above the stop because the window runs past midnight.
  if (!quietHours) return {0, 24};
  return {hoursOf(to), hoursOf(from)};
}

std::optional<std::string> KRDisturbSetVc::deviceToken() {
  auto* shell = KRAppDelegateInterface::shared();
  return shell ? shell->deviceToken() : std::nullopt;
}

void KRDisturbSetVc::sendPushWindow(const std::string& token, PushWindow window, int32_t dataType,
                                    std::function<void(bool accepted)> done) {
  auto& engine = KorvaleEngine::shareInstance();
  // The reply handler owns done, moved in, so it does not depend on the caller's copy. The sending
  // callable holds engine and token by reference instead, so it may run only while the caller's
  // string is alive.
  sendEngineRequest(
      engine,
      [done = std::move(done)](const KREngineReply& reply) {
        // A missing reply, one that is not a JSON object and one with another code all count as a
        // refusal. The order of the tests matters: the reply is dereferenced only once it is known
        // to exist.
        const bool accepted =
            reply && reply->is_object() && base::json::stringForKey(*reply, "code") == kAcceptedCode;
        done(accepted);
      },
      [&engine, &token, window, dataType](int32_t tag, base::Error*) {
        return engine.setPushDeviceToken(token, window.start, window.stop, dataType, tag);
      },
      "push subscription");
}

// ---- Times ----

int KRDisturbSetVc::hoursOf(float time) { return static_cast<int>(time); }

int KRDisturbSetVc::minutesOf(float time) {
  // 8.15f is 8.14999...: the nearest minute, not the whole part.
  return static_cast<int>(std::lround((time - static_cast<float>(hoursOf(time))) * 100.0f));
}

std::string KRDisturbSetVc::timeText(float time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", hoursOf(time), minutesOf(time));
  return text;
}

// ---- Screen ----

KRDisturbSetVc::KRDisturbSetVc() : mSettingConfig(KRSettingConfig::staticInstancePtr()) {
  // Leaving goes through backAction only: a drag would pop the screen past the
  // unsaved-changes question.
  setDisablePan(true);
}

KRDisturbSetVc::~KRDisturbSetVc() {
  // Only this screen's own hold on the slot is given up; a screen that took
  // it since keeps it.
  if (!mSettingConfig) return;
  // The last shared_ptr is already gone here, so locking a weak_ptr to this object would give
  // null. Its control block can still be compared, which is why ownership is tested and not the
  // pointer.
  const std::weak_ptr<const void> self = weak_from_this();
  const auto& held = mSettingConfig->settingDelegater;
  // Same owner means that neither side orders before the other.
  if (!held.owner_before(self) && !self.owner_before(held)) mSettingConfig->settingDelegater.reset();
}

void KRDisturbSetVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kDoneButton), action(&KRDisturbSetVc::didSaveDisturb));
}

void KRDisturbSetVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // Set before the table exists, as the number of sections depends on it.
  bTempDisturb = mSettingConfig->bDisturbFlag();

  tdTable = profile_settings_rows::makeTable(*this, kRowHeight);
  const ui::Rect bounds = view()->bounds();
  ui::Rect tableFrame = tdTable->frame();
  // Room for the picker is kept even while it is hidden, so the table need not change size when
  // the switch is turned.
  tableFrame.size.height -= ui::PickerView::kDefaultHeight;
  tdTable->setFrame(tableFrame);
  tdTable->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);

  mTimerPicker = std::make_shared<ui::PickerView>(ui::Rect(0, bounds.height() - ui::PickerView::kDefaultHeight,
                                                           bounds.width(), ui::PickerView::kDefaultHeight));
  mTimerPicker->setBackgroundColor(ui::Color::whiteColor());
  // Stays at the bottom when the view takes its final height.
  mTimerPicker->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleWidth);
  auto self = sharedAs<KRDisturbSetVc>();
  mTimerPicker->setDataSource(std::static_pointer_cast<ui::PickerViewDataSource>(self));
  mTimerPicker->setDelegate(std::static_pointer_cast<ui::PickerViewDelegate>(self));
  mTimerPicker->setHidden(true);
  view()->addSubview(mTimerPicker);

  // Needs both the table and the picker, hence its place after them. Equal stored bounds are
  // corrected within this call.
  if (mSettingConfig->bDisturbFlag()) showPickerForStart();
  mSettingConfig->settingDelegater = std::static_pointer_cast<SettingConfigChangeD>(self);

  // Read only after that correction: with 9 to 9 stored and the switch on, bOriginalTo becomes 10.
  // The correction alone is then no unsaved change, and cancelling does not bring the equal bounds
  // back.
  bOriginalSwitch = mSettingConfig->bDisturbFlag();
  bOriginalFrom = mSettingConfig->timeFrom();
  bOriginalTo = mSettingConfig->timeTo();
}

void KRDisturbSetVc::SettingTimerChanged() { showEditedRow(); }

void KRDisturbSetVc::showEditedRow() {
  if (!tdTable) return;
  tdTable->reloadData();
  // Section 1 exists only while the switch is on, so there is no time row to select otherwise.
  if (bTempDisturb) tdTable->selectRowAtIndexPath(ui::IndexPath{1, mSelectIndex}, false, ui::TableViewScrollPosition::None);
}

// Call with bTempDisturb already true: the reload has to bring section 1 in before its first row
// can be selected. The picker is shown and mSelectIndex set ahead of the reload because the cells
// read both to choose the colour of the time.
void KRDisturbSetVc::showPickerForStart() {
  mTimerPicker->setHidden(false);
  mSelectIndex = 0;
  tdTable->reloadData();
  tdTable->selectRowAtIndexPath(ui::IndexPath{1, 0}, true, ui::TableViewScrollPosition::Top);
  pickTimeFor(0);
}

void KRDisturbSetVc::pickTimeFor(int index) {
  mSelectIndex = index;
  const float time = index == 0 ? mSettingConfig->timeFrom() : mSettingConfig->timeTo();
  mTimerPicker->setHidden(false);
  mTimerPicker->selectRow(hoursOf(time), 0, true);
  // The minute wheel has a single row: any stored minute stays on it.
  const int minuteRows = pickerViewNumberOfRowsInComponent(*mTimerPicker, 1);
  mTimerPicker->selectRow(std::min(minutesOf(time), minuteRows - 1), 1, true);
  // At most one more round: after the correction the end differs from the start, so the second
  // call finds nothing to correct and goes on to redraw.
  if (correctEqualTimes()) return pickTimeFor(1);
  showEditedRow();
}

// Returns true when it has moved the end; the caller must then point the picker at the end bound,
// as the wheel still stands where it was.
bool KRDisturbSetVc::correctEqualTimes() {
  auto& store = *mSettingConfig;
  if (store.timeFrom() != store.timeTo()) return false;
  utils::KRUIUtils::showAlertWithMsg(kEqualTimesAlert);
  // Saved, not only set: equal bounds left in the file read as quiet all
  // day once the application starts again.
  const int next = (hoursOf(store.timeTo()) + 1) % 24;
  // -1 leaves that part of the time as it is. Clearing the minutes turns 8:15 to 8:15 into 8:15 to
  // 9:00. The remainder wraps the hour: 23 goes to 0, and 24 goes to 25 % 24 = 1.
  if (minutesOf(store.timeTo()) != 0) store.setTimeTo(-1, 0);
  store.setTimeTo(next, -1);
  return true;
}

// Writes only the part whose wheel was turned, so picking 23 for a stored 22:30 gives 23:30.
// Unless the bounds have met, no reload happens here: the new text arrives through
// SettingTimerChanged, which needs this screen to hold the store's delegate slot.
void KRDisturbSetVc::pickerViewDidSelectRow(ui::PickerView&, int row, int component) {
  auto& store = *mSettingConfig;
  const int hour = component == 0 ? row : -1;
  const int minute = component == 0 ? -1 : row;
  if (mSelectIndex == 0) {
    store.setTimeFrom(hour, minute);
  } else {
    store.setTimeTo(hour, minute);
  }
  if (correctEqualTimes()) {
    pickTimeFor(1);
    SettingTimerChanged();
  }
}

int KRDisturbSetVc::pickerViewNumberOfRowsInComponent(ui::PickerView&, int component) {
  // The row index is the hour itself, 0 to 24, so midnight can be picked as either end of the day.
  return component == 0 ? kHourRows : 1;
}

std::string KRDisturbSetVc::pickerViewTitleForRow(ui::PickerView&, int row, int component) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", component == 0 ? row : 0);
  return text;
}

void KRDisturbSetVc::toggleSetValue(ui::Switch& toggle) {
  // Must change before the reload, which asks for the section count. The store is left alone until
  // a save is accepted.
  bTempDisturb = toggle.isOn();
  tdTable->reloadData();
  if (bTempDisturb) {
    showPickerForStart();
  } else {
    mTimerPicker->setHidden(true);
  }
}

bool KRDisturbSetVc::isChanged() const {
  // Picked hours are already in the store, so the store is what gets compared. Exact float
  // comparison is enough, because the opening values were read from the same store.
  return bTempDisturb != bOriginalSwitch || mSettingConfig->timeTo() != bOriginalTo ||
         mSettingConfig->timeFrom() != bOriginalFrom;
}

// Goes to the base class directly. After a save with moved hours the store still differs from the
// opening values, so this class's own backAction would ask its question again.
void KRDisturbSetVc::leave() { KRSuperViewController::backAction(nullptr); }

void KRDisturbSetVc::didSaveDisturb(ui::Control*) {
  if (!isChanged()) return leave();
  auto& store = *mSettingConfig;
  // From 24 to 0 gives {0, 24}, the very window sent with quiet hours off. The switch is then
  // turned off to match, and the window needs no second computation.
  const PushWindow window = pushWindow(bTempDisturb, store.timeFrom(), store.timeTo());
  // Quiet from 24:00 to 00:00 covers no time.
  if (window == PushWindow{0, 24} && bTempDisturb) {
    bTempDisturb = false;
    mTimerPicker->setHidden(true);
    tdTable->reloadData();
  }
  // One subscription carries both the window and the data type, so the stored detail choice has to
  // go along with a change of hours.
  const int32_t dataType = pushDataType(store.bHideDetailFlag());
  const auto token = deviceToken();
  // Without a token nothing is sent and the switch is not stored, but hours already picked stay in
  // the store.
  if (!token) {
    utils::KRUIUtils::showAlertWithMsg(kNoTokenAlert);
    return leave();
  }
  // The reply handler can reach only the HUD held in progressHud, so one left from an earlier save
  // is hidden before it is replaced.
  if (progressHud) progressHud->hide(false);
  progressHud = utils::KRUIUtils::showProcessHud(kSavingHud, view());
  // The pending request must not keep the screen alive; once it is gone, a late reply stores
  // nothing.
  std::weak_ptr<KRDisturbSetVc> weak = sharedAs<KRDisturbSetVc>();
  sendPushWindow(*token, window, dataType, [weak](bool accepted) {
    auto self = weak.lock();
    if (!self) return;
    if (self->progressHud) self->progressHud->hide(false);
    self->progressHud.reset();
    // A refusal leaves the screen open with its edits, so the user can press the button again.
    if (!accepted) return utils::KRUIUtils::showWarningTip(kRefusedTip, self->view());
    self->mSettingConfig->setBDisturbFlag(self->bTempDisturb);
    self->leave();
  });
}

void KRDisturbSetVc::backAction(ui::Control*) {
  if (!isChanged()) return leave();
  std::weak_ptr<KRDisturbSetVc> weak = sharedAs<KRDisturbSetVc>();
  KRAlertView::make(
      "", std::string(kUnsavedMessage), std::string(kUnsavedCancel),
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& store = *self->mSettingConfig;
        store.setTimeFrom(self->bOriginalFrom);
        store.setTimeTo(self->bOriginalTo);
        // Saves the whole store, the bounds with it.
        store.setBDisturbFlag(self->bOriginalSwitch);
        self->leave();
      },
      std::string(kUnsavedSave),
      [weak] {
        // Takes the same path as the done button, so a refused window still leaves the screen
        // open.
        if (auto self = weak.lock()) self->didSaveDisturb(nullptr);
      })
      ->show();
}

// ---- Table ----

int KRDisturbSetVc::numberOfSectionsInTableView(ui::TableView&) { return bTempDisturb ? 2 : 1; }

int KRDisturbSetVc::tableViewNumberOfRowsInSection(ui::TableView&, int section) { return section == 0 ? 1 : 2; }

double KRDisturbSetVc::tableViewHeightForHeaderInSection(ui::TableView& table, int section) {
  return section == 0 ? kFirstHeaderHeight : table.sectionHeaderHeight();
}

double KRDisturbSetVc::tableViewHeightForFooterInSection(ui::TableView& table, int section) {
  // Measured from the same text that tableViewViewForFooterInSection shows; the two have to change
  // together.
  if (section == 0) return utils::KRUIUtils::heightForFootString(std::string(kFooter));
  return table.sectionFooterHeight();
}

ui::ViewPtr KRDisturbSetVc::tableViewViewForFooterInSection(ui::TableView&, int section) {
  return section == 0 ? utils::KRUIUtils::footViewFor(std::string(kFooter)) : nullptr;
}

ui::TableViewCellPtr KRDisturbSetVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) {
  std::weak_ptr<KRDisturbSetVc> weak = sharedAs<KRDisturbSetVc>();
  auto cell = profile_settings_rows::cell(
      table,
      [weak](const ui::IndexPath& path) {
        auto self = weak.lock();
        if (self && self->tdTable) self->tableViewDidSelectRowAtIndexPath(*self->tdTable, path);
      },
      [weak](ui::Switch& toggle) {
        // The handler is attached to the time rows as well, so the tag decides: only the switch
        // row carries kSwitchTag, and the time rows set theirs to 0.
        if (auto self = weak.lock(); self && toggle.tag() == kSwitchTag) self->toggleSetValue(toggle);
      });
  cell->setBHideAll(true);
  if (indexPath.section == 0) {
    cell->setCellType(ChatSettingCell::kOnlyRow);
    cell->settingLabel->setText(std::string(kSwitchRow));
    cell->setBShowSwitch(true);
    cell->settingSwitch->setTag(kSwitchTag);
    cell->settingSwitch->setOn(bTempDisturb);
    return cell;
  }
  const bool start = indexPath.row == 0;
  cell->setCellType(start ? ChatSettingCell::kFirstRow : ChatSettingCell::kLastRow);
  cell->settingLabel->setText(std::string(start ? kStartRow : kEndRow));
  cell->setBShowSwitch(false);
  cell->settingSwitch->setTag(0);
  cell->cellRightLabel->setText(timeText(start ? mSettingConfig->timeFrom() : mSettingConfig->timeTo()));
  cell->cellRightLabel->setHidden(false);
  // The settings row draws no selection: the time on the picker is marked.
  const bool edited = mTimerPicker && !mTimerPicker->isHidden() && indexPath.row == mSelectIndex;
  // The picker can be null here because viewDidLoad makes the table first. With it hidden, neither
  // time is marked.
  cell->cellRightLabel->setTextColor(edited ? kEditedTimeColor : kTimeColor);
  return cell;
}

void KRDisturbSetVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  if (indexPath.section != 1) return;
  table.selectRowAtIndexPath(indexPath, false, ui::TableViewScrollPosition::None);
  pickTimeFor(indexPath.row);
}

}  // namespace parlix
