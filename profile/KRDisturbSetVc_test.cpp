/*
 * Exercises the quiet-hours screen as a user would, after two plain tests of its time functions.
 * The fixture fills the store, pushes a new screen onto a navigation controller, and then taps,
 * turns the wheel and answers alerts. The results are read from the cells, the store, its archived
 * values and the subscriptions sent. The store has to be filled before open(), since the screen
 * reads its opening values while loading. Helpers that assert are wrapped in
 * ASSERT_NO_FATAL_FAILURE, because a failed ASSERT returns only from the helper itself.
 */
#include "profile/KRDisturbSetVc.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/ChatSettingCell.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Switch.h"
#include "profile/test/NotifySettingsTest.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_disturb_set_vc_test {

using V = KRDisturbSetVc;

TEST(KRDisturbSetVcTimes, ShownAsHoursAndTheNearestMinute) {
  // Several of these have no exact float and lie just below the written value: cutting off the
  // fraction would show 8.15f as 08:14 and 9.29f as 09:28. 24.0f has to stay 24:00 and not turn
  // into 00:00.
  const struct {
    float time;
    const char* text;
  } cases[] = {{22.0f, "22:00"}, {8.15f, "08:15"}, {22.30f, "22:30"}, {7.45f, "07:45"},
               {0.01f, "00:01"}, {23.59f, "23:59"}, {24.0f, "24:00"}, {9.29f, "09:29"}};
  for (const auto& c : cases) EXPECT_EQ(V::timeText(c.time), c.text) << c.time;
}

TEST(KRDisturbSetVcTimes, PushWindowRunsFromTheEndsWholeHourToTheStartsWholeHour) {
  // The cases cover a night across midnight, minutes being dropped, the switch overriding the
  // bounds, 24 to 0 matching the switched-off window, and a period within one day, whose window
  // has its start above its stop.
  const struct {
    bool quiet;
    float from, to;
    V::PushWindow window;
  } cases[] = {{true, 22.0f, 8.0f, {8, 22}},  {true, 22.30f, 7.45f, {7, 22}}, {false, 22.0f, 8.0f, {0, 24}},
               {true, 24.0f, 0.0f, {0, 24}},  {true, 1.0f, 5.59f, {5, 1}}};
  for (const auto& c : cases) {
    const auto w = V::pushWindow(c.quiet, c.from, c.to);
    EXPECT_EQ(w, c.window) << c.quiet << " " << c.from << "-" << c.to << " gave " << w.start << "-" << w.stop;
  }
}

class KRDisturbSetVcTest : public test::NotifySettingsTest {
 public:  // the case table's edits reach the helpers
  // The store as the screen should find it.
  void storeQuietHours(bool on, int fromHour, int toHour, bool hideDetail = false) {
    // Each bound takes two calls, as -1 leaves the other part alone; the second clears minutes
    // that an earlier case may have left.
    auto& s = store();
    s.setTimeFrom(fromHour, -1);
    s.setTimeFrom(-1, 0);
    s.setTimeTo(toHour, -1);
    s.setTimeTo(-1, 0);
    s.setBDisturbFlag(on);
    s.setBHideDetailFlag(hideDetail);
  }
  void open() {
    // A new screen each time, so the opening values are read afresh from the store.
    screen_ = std::make_shared<KRDisturbSetVc>();
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  bool isOpen() { return nav_->topViewController() == screen_; }
  std::shared_ptr<ChatSettingCell> cell(int section, int row) { return cellOf(screen_->tdTable, section, row); }
  std::string startText() { return rightTextOf(cell(1, 0)); }
  std::string endText() { return rightTextOf(cell(1, 1)); }
  int sections() { return screen_->tdTable->numberOfSections(); }
  void toggle() {
    ASSERT_TRUE(driver_.tap(cell(0, 0)->settingSwitch)) << driver_.lastMiss();
    driver_.settle();
  }
  void tapTimeRow(int row) {
    // Taps a view inside the row instead of calling the table's delegate, so the route from the
    // cell's handler to pickTimeFor is covered too.
    ASSERT_TRUE(driver_.tap(cell(1, row)->SettingBg)) << driver_.lastMiss();
    driver_.settle();
  }
  // A choice on the picker's wheel, as a person turns it.
  void pick(int hour) {
    // A hidden wheel cannot be turned by a person. The hour doubles as the row index on component
    // 0.
    ASSERT_FALSE(screen_->mTimerPicker->isHidden());
    screen_->mTimerPicker->userSelectRow(hour, 0);
    driver_.settle();
  }
  int pickerRow(int component) { return screen_->mTimerPicker->selectedRowInComponent(component); }
  std::vector<ui::IndexPath> selectedRows() { return screen_->tdTable->indexPathsForSelectedRows(); }
  void tapDone() {
    ASSERT_TRUE(driver_.tap(screen_->titleNavBarRightBtn)) << driver_.lastMiss();
    driver_.settle();
  }
  void tapBack() {
    ASSERT_TRUE(driver_.tap(screen_->titleNavBarLeftButton)) << driver_.lastMiss();
    driver_.settle();
  }
  void dismissAlert(std::string_view message, std::string_view button) {
    // The message is checked before the button is pressed, so a different alert with the same
    // button cannot pass unnoticed.
    ASSERT_TRUE(driver_.isShowing(message)) << driver_.dump();
    ASSERT_TRUE(driver_.tapAlertButton(button));
    driver_.settle();
  }

  std::shared_ptr<KRDisturbSetVc> screen_;
};

TEST_F(KRDisturbSetVcTest, DefaultStoreOpensOffAndTheSwitchShowsTheTimesWithThePickerOnTheStart) {
  open();
  EXPECT_EQ(cell(0, 0)->settingLabel->text(), V::kSwitchRow);
  EXPECT_EQ(cell(0, 0)->settingSwitch->tag(), V::kSwitchTag);
  EXPECT_FALSE(cell(0, 0)->settingSwitch->isOn());
  EXPECT_EQ(sections(), 1);
  EXPECT_TRUE(screen_->mTimerPicker->isHidden());

  // Switching on adds the section with the times and puts the start under edit, so the wheel
  // should stand at 22 and the first time row be both selected and coloured.
  ASSERT_NO_FATAL_FAILURE(toggle());
  ASSERT_EQ(sections(), 2);
  EXPECT_EQ(cell(1, 0)->settingLabel->text(), V::kStartRow);
  EXPECT_EQ(cell(1, 1)->settingLabel->text(), V::kEndRow);
  EXPECT_EQ(startText(), "22:00");
  EXPECT_EQ(endText(), "08:00");
  EXPECT_FALSE(screen_->mTimerPicker->isHidden());
  EXPECT_EQ(pickerRow(0), 22);
  EXPECT_EQ(pickerRow(1), 0);
  EXPECT_EQ(selectedRows(), (std::vector<ui::IndexPath>{{1, 0}}));
  EXPECT_EQ(cell(1, 0)->cellRightLabel->textColor(), V::kEditedTimeColor);
  EXPECT_EQ(cell(1, 1)->cellRightLabel->textColor(), V::kTimeColor);
  EXPECT_FALSE(store().bDisturbFlag()) << "the switch waits for the push service";
  uitest::keepScreenshot(driver_, "quiet-hours-picker");

  // Moving to the other bound has to move all three together: the wheel, the selection and the
  // colour.
  ASSERT_NO_FATAL_FAILURE(tapTimeRow(1));
  EXPECT_EQ(pickerRow(0), 8);
  EXPECT_EQ(selectedRows(), (std::vector<ui::IndexPath>{{1, 1}}));
  EXPECT_EQ(cell(1, 0)->cellRightLabel->textColor(), V::kTimeColor);
  EXPECT_EQ(cell(1, 1)->cellRightLabel->textColor(), V::kEditedTimeColor);
  // The picked hour is stored at once, for the bound being edited.
  ASSERT_NO_FATAL_FAILURE(pick(7));
  // Checked in memory and in the archive, because a picked hour is saved without waiting for the
  // done button.
  EXPECT_FLOAT_EQ(store().timeTo(), 7.0f);
  EXPECT_EQ(archivedFloat("timeTo"), 7.0f);
  EXPECT_EQ(endText(), "07:00");
  // The redraw after a pick must not lose the selected row.
  EXPECT_EQ(selectedRows(), (std::vector<ui::IndexPath>{{1, 1}}));

  ASSERT_NO_FATAL_FAILURE(toggle());
  EXPECT_EQ(sections(), 1);
  EXPECT_TRUE(screen_->mTimerPicker->isHidden());
  uitest::keepScreenshot(driver_, "quiet-hours-off");
}

TEST_F(KRDisturbSetVcTest, DoneSendsThePushWindowAndStoresTheSwitchOnAcceptance) {
  // The sent column reads start-stop and data type: 63 when details are shown, 0 when they are
  // hidden. The edits run on an open screen, and with the switch on the picker already edits the
  // start, so pick(23) in the third case moves the start.
  const struct {
    const char* name;
    bool storedOn;
    bool hideDetail;
    std::function<void(KRDisturbSetVcTest&)> edit;
    const char* sent;
    bool storedAfter;
  } cases[] = {
      {"switched on, 22:00 to 08:00", false, false, [](auto& t) { t.toggle(); }, "8-22 type 63", true},
      {"switched off", true, false, [](auto& t) { t.toggle(); }, "0-24 type 63", false},
      {"start moved, details hidden", true, true, [](auto& t) { t.pick(23); }, "8-23 type 0", true},
      // Quiet from 24:00 to 00:00 covers no time: the switch goes off.
      {"24 to 0", false, false,
       [](auto& t) {
         // The toggle puts the start under edit, so 24 goes to the start and 0, after the row tap,
         // to the end. The two differ as stored times, so no equal-times alert gets in the way.
         t.toggle();
         t.pick(24);
         t.tapTimeRow(1);
         t.pick(0);
       },
       "0-24 type 63", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what earlier cases sent, so that waiting for one subscription means the one from this
    // case.
    host_->api().clearRequests();
    storeQuietHours(c.storedOn, 22, 8, c.hideDetail);
    open();
    ASSERT_NO_FATAL_FAILURE(c.edit(*this));
    ASSERT_NO_FATAL_FAILURE(tapDone());
    ASSERT_TRUE(waitForSubscriptions(1));
    EXPECT_EQ(lastWindow(), c.sent);
    // The screen closes only when the accepting reply arrives, so the store is checked after that
    // and not straight after the tap.
    ASSERT_TRUE(waitTicking([&] { return !isOpen(); }));
    EXPECT_EQ(store().bDisturbFlag(), c.storedAfter);
    EXPECT_FALSE(driver_.isShowing(V::kSavingHud));
  }
}

// Equal bounds: the alert, and the end one hour on, saved, so that the file
// never holds bounds that read as quiet all day.
TEST_F(KRDisturbSetVcTest, EqualTimesAlertAndSaveTheEndOneHourOn) {
  // The expected ends follow (hour + 1) % 24: 23 gives 0, 24 gives 1 and 9 gives 10. In the last
  // case the alert has to come from opening the screen, with no pick at all.
  const struct {
    const char* name;
    int storedFrom, storedTo;
    int pickedStart;  // -1: the stored bounds are already equal
    float end;
    const char* endShown;
  } cases[] = {
      {"start 23 onto end 23", 22, 23, 23, 0.0f, "00:00"},
      {"start 24 onto end 24", 22, 24, 24, 1.0f, "01:00"},
      {"equal when opened", 9, 9, -1, 10.0f, "10:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeQuietHours(true, c.storedFrom, c.storedTo);
    open();
    if (c.pickedStart >= 0) {
      // Different bounds open quietly; without this check an alert raised too early would pass for
      // the one caused by the pick.
      EXPECT_FALSE(driver_.isShowing(V::kEqualTimesAlert));
      ASSERT_NO_FATAL_FAILURE(pick(c.pickedStart));
    }
    ASSERT_NO_FATAL_FAILURE(dismissAlert(V::kEqualTimesAlert, "确定"));
    EXPECT_FLOAT_EQ(store().timeTo(), c.end);
    EXPECT_EQ(archivedFloat("timeTo"), c.end);
    EXPECT_EQ(endText(), c.endShown);
    // The end is now the bound being edited.
    EXPECT_EQ(screen_->mSelectIndex, 1);
    EXPECT_EQ(pickerRow(0), int(c.end));
    EXPECT_EQ(selectedRows(), (std::vector<ui::IndexPath>{{1, 1}}));
    // The correction leaves the bounds different, so a single alert is expected and no second one
    // behind it.
    EXPECT_FALSE(driver_.isShowing(V::kEqualTimesAlert));
    // Popping directly goes round backAction, so the changed start raises no unsaved-changes
    // question before the next case.
    nav_->popViewController(false);
    driver_.settle();
  }
}

TEST_F(KRDisturbSetVcTest, StoredMinutesShowAndThePickerStaysOnItsOneMinuteRow) {
  // Minutes that the wheel cannot offer are put straight into the store, 8:15 and 22:30. The rows
  // must show them while the minute wheel stays on row 0.
  auto& s = store();
  s.setTimeFrom(8, -1);
  s.setTimeFrom(-1, 15);
  s.setTimeTo(22, -1);
  s.setTimeTo(-1, 30);
  s.setBDisturbFlag(true);
  open();
  EXPECT_EQ(startText(), "08:15");
  EXPECT_EQ(endText(), "22:30");
  EXPECT_EQ(pickerRow(0), 8);
  EXPECT_EQ(pickerRow(1), 0);
  EXPECT_EQ(screen_->mTimerPicker->numberOfRowsInComponent(1), 1);
  ASSERT_NO_FATAL_FAILURE(tapTimeRow(1));
  EXPECT_EQ(pickerRow(0), 22);
  EXPECT_EQ(pickerRow(1), 0);
  // Another hour keeps the stored minutes.
  ASSERT_NO_FATAL_FAILURE(pick(23));
  // The hour wheel passes -1 for the minutes, so 22:30 becomes 23:30 and not 23:00.
  EXPECT_EQ(endText(), "23:30");
}

TEST_F(KRDisturbSetVcTest, BackWithChangesAsksAndCancelPutsTheOpeningValuesBack) {
  storeQuietHours(true, 22, 8);
  open();
  // Both bounds and the switch are changed, so cancelling has three values to put back.
  ASSERT_NO_FATAL_FAILURE(pick(21));
  ASSERT_NO_FATAL_FAILURE(tapTimeRow(1));
  ASSERT_NO_FATAL_FAILURE(pick(7));
  ASSERT_NO_FATAL_FAILURE(toggle());
  driver_.drag({5, 300}, {300, 300});
  driver_.settle();
  ASSERT_TRUE(isOpen()) << "a drag does not slip past the question";
  ASSERT_NO_FATAL_FAILURE(tapBack());
  ASSERT_TRUE(isOpen());
  ASSERT_TRUE(driver_.isShowing(V::kUnsavedSave));
  ASSERT_NO_FATAL_FAILURE(dismissAlert(V::kUnsavedMessage, V::kUnsavedCancel));
  EXPECT_FALSE(isOpen());
  EXPECT_TRUE(store().bDisturbFlag());
  EXPECT_FLOAT_EQ(store().timeFrom(), 22.0f);
  EXPECT_FLOAT_EQ(store().timeTo(), 8.0f);
  // The picks had already reached the archive as 21 and 7, so restoring only the values in memory
  // would not be enough.
  EXPECT_EQ(archivedFloat("timeFrom"), 22.0f);
  EXPECT_EQ(archivedFloat("timeTo"), 8.0f);
  EXPECT_EQ(archivedBool("bDisturbFlag"), true);
  EXPECT_EQ(subscriptions(), 0u);

  // "保存" saves as "完成" does.
  open();
  ASSERT_NO_FATAL_FAILURE(pick(21));
  ASSERT_NO_FATAL_FAILURE(tapBack());
  ASSERT_NO_FATAL_FAILURE(dismissAlert(V::kUnsavedMessage, V::kUnsavedSave));
  ASSERT_TRUE(waitForSubscriptions(1));
  // The window takes the newly picked start and the untouched end: 8 to 21.
  EXPECT_EQ(lastWindow(), "8-21 type 63");
  ASSERT_TRUE(waitTicking([&] { return !isOpen(); }));
  EXPECT_FLOAT_EQ(store().timeFrom(), 21.0f);
}

TEST_F(KRDisturbSetVcTest, WithoutChangesDoneAndBackLeaveWithoutARequest) {
  storeQuietHours(true, 22, 8);
  // Both ways out must see an unchanged screen: one without sending, the other without asking.
  for (bool done : {true, false}) {
    SCOPED_TRACE(done ? "done" : "back");
    open();
    // Turning the switch off and on again changes nothing.
    ASSERT_NO_FATAL_FAILURE(toggle());
    ASSERT_NO_FATAL_FAILURE(toggle());
    if (done) {
      ASSERT_NO_FATAL_FAILURE(tapDone());
    } else {
      ASSERT_NO_FATAL_FAILURE(tapBack());
    }
    EXPECT_FALSE(isOpen());
    EXPECT_FALSE(driver_.isShowing(V::kUnsavedMessage));
  }
  // Time is moved on first, so that a request sent late would still be counted.
  env_.advance(1);
  EXPECT_EQ(subscriptions(), 0u);
}

TEST_F(KRDisturbSetVcTest, WithoutADeviceTokenTheSwitchIsNotStoredAndTheScreenCloses) {
  // With no token deviceToken returns nothing, and the save stops before any request.
  app_->token.reset();
  open();
  ASSERT_NO_FATAL_FAILURE(toggle());
  ASSERT_NO_FATAL_FAILURE(pick(23));
  ASSERT_NO_FATAL_FAILURE(tapDone());
  ASSERT_NO_FATAL_FAILURE(dismissAlert(V::kNoTokenAlert, "确定"));
  EXPECT_FALSE(isOpen());
  // The switch and the hours part ways here: the switch waits for an acceptance that never comes,
  // while the hour was stored when it was picked.
  EXPECT_FALSE(store().bDisturbFlag());
  EXPECT_FLOAT_EQ(store().timeFrom(), 23.0f) << "picked hours stay stored";
  EXPECT_EQ(subscriptions(), 0u);
}

TEST_F(KRDisturbSetVcTest, RefusedWindowTipsAndStaysWithTheEditedValues) {
  // Any code other than "200" counts as a refusal.
  answerSubscriptionWith("500");
  open();
  ASSERT_NO_FATAL_FAILURE(toggle());
  ASSERT_NO_FATAL_FAILURE(tapDone());
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(V::kRefusedTip); }));
  EXPECT_TRUE(isOpen());
  EXPECT_FALSE(driver_.isShowing(V::kSavingHud));
  // The store keeps the old switch while the screen keeps the edited one, so a second press of the
  // done button has something to send.
  EXPECT_FALSE(store().bDisturbFlag());
  EXPECT_TRUE(cell(0, 0)->settingSwitch->isOn());
  EXPECT_EQ(sections(), 2);

  answerSubscriptionWith("200");
  env_.advance(2);  // the tip goes
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(V::kRefusedTip));
  ASSERT_NO_FATAL_FAILURE(tapDone());
  ASSERT_TRUE(waitTicking([&] { return !isOpen(); }));
  EXPECT_TRUE(store().bDisturbFlag());
  // The refused attempt and the accepted one are both counted, as the requests are not cleared in
  // between.
  EXPECT_EQ(subscriptions(), 2u);
}

// A reply after the screen is gone changes nothing.
TEST_F(KRDisturbSetVcTest, AReplyAfterTheScreenIsGoneIsDropped) {
  // Holds the reply back, so that the screen can be destroyed while its request is still pending.
  host_->api().stall("POST", kSubscribe);
  open();
  ASSERT_NO_FATAL_FAILURE(toggle());
  ASSERT_NO_FATAL_FAILURE(tapDone());
  ASSERT_TRUE(waitForSubscriptions(1));
  nav_->popViewController(false);
  driver_.settle();
  std::weak_ptr<KRDisturbSetVc> gone = screen_;
  screen_.reset();
  // With the navigation controller and the fixture both letting go, an expired pointer shows that
  // the pending request does not own the screen.
  EXPECT_TRUE(gone.expired());
  host_->api().release();
  // Gives the released reply time to arrive; the switch must still be off afterwards.
  env_.advance(2);
  EXPECT_FALSE(store().bDisturbFlag());
}

// The store's one delegate slot: the screen takes it, and gives it up only
// while it still holds it.
TEST_F(KRDisturbSetVcTest, TheScreenEmptiesTheDelegateSlotOnlyWhileItHoldsIt) {
  struct Other : SettingConfigChangeD {};
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "taken by another" : "held");
    open();
    // Opening alone is enough to take the slot, even with quiet hours off.
    EXPECT_EQ(store().settingDelegater.lock().get(), static_cast<SettingConfigChangeD*>(screen_.get()));
    auto other = std::make_shared<Other>();
    if (taken) store().settingDelegater = other;
    nav_->popViewController(false);
    driver_.settle();
    // Drops the fixture's own reference, so that the destructor runs and decides about the slot.
    screen_.reset();
    env_.advance(1);
    EXPECT_EQ(store().settingDelegater.lock(), taken ? other : nullptr);
    // Emptied, not merely expired.
    EXPECT_EQ(store().settingDelegater.owner_before(std::weak_ptr<SettingConfigChangeD>{}) ||
                  std::weak_ptr<SettingConfigChangeD>{}.owner_before(store().settingDelegater),
              taken);
    // Starts the next round with an empty slot rather than one pointing at this round's object.
    store().settingDelegater.reset();
  }
}

}  // namespace kr_disturb_set_vc_test
}  // namespace parlix
