/*
 * Drives the notification settings screen and the sound settings screen with simulated taps, then
 * compares their rows with the store, the archive and the requests that were sent. Tests fill the
 * store before opening a screen, because the rows are read on appearance and do not follow later
 * changes. A tap on the detail switch leads to a subscription request, and the new value reaches
 * the store after an accepted reply, so those tests wait for the request first and for the flag
 * second. The sound switches write straight to the store and need no such wait.
 */
#include "profile/NewMsgNotifySetVc.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/ChatSettingCell.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "profile/KRDisturbSetVc.h"
#include "profile/KRNotifyVoiceSet.h"
#include "profile/test/NotifySettingsTest.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace new_msg_notify_set_vc_test {

using V = NewMsgNotifySetVc;

class NewMsgNotifySetVcTest : public test::NotifySettingsTest {
 protected:
  void open() {
    // Makes a new screen per call, so a looping test begins each case with freshly read rows.
    // Store values have to be set before this runs.
    screen_ = std::make_shared<NewMsgNotifySetVc>();
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  // Looks up row 0 of the section, so in these tests the section number alone names a row.
  std::shared_ptr<ChatSettingCell> row(int section) { return cellOf(screen_->msgNotifyTable, section, 0); }
  // Fetches the cell again on each call, so a check made after a table reload sees the switch now
  // in the table and not an earlier one.
  std::shared_ptr<ui::Switch> detailSwitch() { return row(3)->settingSwitch; }
  // Leaves through the title bar button as a user would. A failed ASSERT ends just this helper,
  // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void back() {
    ASSERT_TRUE(driver_.tap(std::dynamic_pointer_cast<KRSuperViewController>(nav_->topViewController())
                                ->titleNavBarLeftButton))
        << driver_.lastMiss();
    driver_.settle();
  }

  // A strong reference, so the screen can still be inspected while another one covers it. A test
  // about its destruction has to reset this first.
  std::shared_ptr<NewMsgNotifySetVc> screen_;
};

TEST_F(NewMsgNotifySetVcTest, RowsShowTheStoreAndTheSystemAgainOnEveryAppearance) {
  store().setBDisturbFlag(false);
  store().setBHideDetailFlag(false);
  open();
  struct Row {
    std::string_view label;
    std::string right;
    bool arrow;
    bool toggle;
  };
  auto shown = [&](int section) {
    auto cell = row(section);
    return Row{cell->settingLabel->text(), rightTextOf(cell), !cell->settingDisClosure->isHidden(),
               !cell->settingSwitch->isHidden()};
  };
  // Indexed by section. Rows 0 and 2 read as off because notifications are not registered yet and
  // bDisturbFlag is false.
  const Row expected[] = {{V::kReceiveRow, "已关闭", false, false},
                          {V::kGroupRow, "", true, false},
                          {V::kQuietRow, "关闭", true, false},
                          {V::kHideDetailRow, "", false, true},
                          {V::kSoundRow, "", true, false}};
  for (int section = 0; section < 5; ++section) {
    SCOPED_TRACE(section);
    const Row r = shown(section);
    EXPECT_EQ(r.label, expected[section].label);
    EXPECT_EQ(r.right, expected[section].right);
    EXPECT_EQ(r.arrow, expected[section].arrow);
    EXPECT_EQ(r.toggle, expected[section].toggle);
  }
  EXPECT_EQ(detailSwitch()->tag(), V::kHideDetailTag);
  EXPECT_FALSE(detailSwitch()->isOn());

  // Changes made elsewhere show once the screen comes back into view.
  ui::Application::shared().registerForRemoteNotifications();
  // Both sources have now changed while the screen is visible: the system registration and the
  // stored flag. The old text in row 0 proves that nothing is pushed to the rows.
  store().setBDisturbFlag(true);
  EXPECT_EQ(rightTextOf(row(0)), "已关闭") << "read on appearance, not live";
  // A trip to the sound screen and back is what produces the second appearance.
  ASSERT_TRUE(driver_.tap(row(4)->SettingBg));
  driver_.settle();
  ASSERT_EQ(nav_->topViewController()->className(), "KRNotifyVoiceSet");
  ASSERT_NO_FATAL_FAILURE(back());
  EXPECT_EQ(rightTextOf(row(0)), "已开启");
  EXPECT_EQ(rightTextOf(row(2)), "开启");
  // Scrolls to the very top so that the first footer can be on screen. The resting offset is the
  // negated top inset: an inset of 64 gives -64.
  screen_->msgNotifyTable->setContentOffset({0, -screen_->msgNotifyTable->contentInset().top});
  driver_.settle();
  // The first footer tells what this device offers, not a settings screen it lacks.
  EXPECT_TRUE(driver_.isShowing(std::string(V::kReceiveFooter)));
  EXPECT_EQ(std::string(V::kReceiveFooter).find("系统设置的"), std::string::npos);
  EXPECT_NE(std::string(V::kReceiveFooter).find(V::kQuietRow), std::string::npos);
  uitest::keepScreenshot(driver_, "notify-settings");
}

TEST_F(NewMsgNotifySetVcTest, RowsOpenTheirScreensAndEachCanBeLeft) {
  open();
  const struct {
    int section;
    const char* screen;
  } rows[] = {{1, "KRGroupNotifySetVc"}, {2, "KRDisturbSetVc"}, {4, "KRNotifyVoiceSet"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.screen);
    ASSERT_TRUE(driver_.tap(row(r.section)->SettingBg)) << driver_.lastMiss();
    driver_.settle();
    ASSERT_EQ(nav_->topViewController()->className(), r.screen);
    nav_->popViewController(false);
    driver_.settle();
    // The next pass looks up its row in screen_, so the same screen must be on top again before
    // the loop goes on.
    ASSERT_EQ(nav_->topViewController(), screen_);
  }
  // The rows that only show something open nothing.
  for (int section : {0, 3}) {
    // The tap's result is ignored on purpose: whether or not it lands on something, the screen
    // must stay on top.
    driver_.tap(row(section)->SettingBg);
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), screen_) << section;
  }
}

// The push window goes with the detail setting; the whole hours of the
// quiet hours' end and start, or the whole day without quiet hours.
TEST_F(NewMsgNotifySetVcTest, HidingDetailsSendsTheWindowAndStoresOnlyWhatWasAccepted) {
  // The window runs from the end hour to the start hour with the minutes dropped, so 22:30-07:45
  // gives 7-22.
  const struct {
    const char* name;
    bool quiet;
    int fromHour, fromMinute, toHour, toMinute;
    const char* window;
  } cases[] = {
      {"quiet 22:00-08:00", true, 22, 0, 8, 0, "8-22"},
      {"quiet 22:30-07:45", true, 22, 30, 7, 45, "7-22"},
      {"no quiet hours", false, 22, 0, 8, 0, "0-24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the count, so waiting for 1 and then 2 subscriptions refers to this case alone.
    host_->api().clearRequests();
    store().setBHideDetailFlag(false);
    store().setBDisturbFlag(c.quiet);
    // Hour and minute are set by separate calls, with -1 for the part left alone: (22, -1) and
    // then (-1, 30) give 22:30.
    store().setTimeFrom(c.fromHour, -1);
    store().setTimeFrom(-1, c.fromMinute);
    store().setTimeTo(c.toHour, -1);
    store().setTimeTo(-1, c.toMinute);
    open();
    ASSERT_TRUE(driver_.tap(detailSwitch()));
    ASSERT_TRUE(waitForSubscriptions(1));
    EXPECT_EQ(lastWindow(), std::string(c.window) + " type 0");
    // The flag follows the reply, not the tap, so it is polled. The second tap must wait for this,
    // or it would overlap the first change.
    ASSERT_TRUE(waitTicking([&] { return store().bHideDetailFlag(); }));
    ASSERT_TRUE(driver_.tap(detailSwitch()));
    ASSERT_TRUE(waitForSubscriptions(2));
    EXPECT_EQ(lastWindow(), std::string(c.window) + " type 63");
    ASSERT_TRUE(waitTicking([&] { return !store().bHideDetailFlag(); }));
    EXPECT_EQ(host_->api().lastRequest(kSubscribe)->param("device_token"), "0aff");
    nav_->popViewController(false);
    driver_.settle();
  }
}

TEST_F(NewMsgNotifySetVcTest, RefusedChangeTipsAndShowsTheStoredValueAgain) {
  store().setBHideDetailFlag(false);
  // Has to be in place before the tap, since the tap is what sends the request.
  answerSubscriptionWith("500");
  open();
  ASSERT_TRUE(driver_.tap(detailSwitch()));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(V::kRefusedTip); }));
  EXPECT_FALSE(store().bHideDetailFlag());
  EXPECT_FALSE(detailSwitch()->isOn()) << "the reload puts the switch back";
  // Exactly one request: a refusal is not retried.
  EXPECT_EQ(subscriptions(), 1u);
}

TEST_F(NewMsgNotifySetVcTest, WithoutADeviceTokenNothingIsSentOrStored) {
  app_->token.reset();
  store().setBHideDetailFlag(false);
  open();
  ASSERT_TRUE(driver_.tap(detailSwitch()));
  // Lets two seconds of test time pass, so a delayed request would be counted too.
  env_.advance(2);
  driver_.settle();
  EXPECT_EQ(subscriptions(), 0u);
  EXPECT_FALSE(store().bHideDetailFlag());
  EXPECT_FALSE(driver_.isShowing(V::kRefusedTip));
  // The next appearance shows what is stored.
  ASSERT_TRUE(driver_.tap(row(4)->SettingBg));
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(back());
  EXPECT_FALSE(detailSwitch()->isOn());
}

// The answer is kept even when the user left before it came.
TEST_F(NewMsgNotifySetVcTest, AnAcceptedChangeIsStoredAfterTheScreenIsGone) {
  store().setBHideDetailFlag(false);
  // Holds the reply back until release(), which leaves time to close the screen while the request
  // is pending.
  host_->api().stall("POST", kSubscribe);
  open();
  ASSERT_TRUE(driver_.tap(detailSwitch()));
  ASSERT_TRUE(waitForSubscriptions(1));
  nav_->popViewController(false);
  driver_.settle();
  std::weak_ptr<NewMsgNotifySetVc> gone = screen_;
  // Drops the test's own reference. If the screen still lives after this, the pending request is
  // what holds it.
  screen_.reset();
  host_->api().release();
  EXPECT_TRUE(gone.expired());
  ASSERT_TRUE(waitTicking([&] { return store().bHideDetailFlag(); }));
}

// ---- Sounds ----

class KRNotifyVoiceSetTest : public test::NotifySettingsTest {};

TEST_F(KRNotifyVoiceSetTest, EachSwitchStoresItsOwnFlagAtOnceWithoutARequest) {
  using S = KRNotifyVoiceSet;
  auto& s = store();
  // Vibration starts on and voice starts off, so a switch wired to a flag of the other kind shows
  // the wrong state.
  s.setBVibFlag(true);
  s.setBGvibFlag(true);
  s.setBVoiceFlag(false);
  s.setBGvoiceFlag(false);
  auto screen = std::make_shared<KRNotifyVoiceSet>();
  nav_->pushViewController(screen, false);
  driver_.settle();
  uitest::keepScreenshot(driver_, "notify-sounds");
  host_->api().clearRequests();
  // Ties a position to its label, tag and flag. The closures read the store when called, so they
  // give the current value and not the one at setup.
  const struct {
    int section, row;
    std::string_view label;
    int tag;
    std::function<bool()> flag;
  } rows[] = {
      {0, 0, S::kVibRow, S::kVibTag, [&] { return s.bVibFlag(); }},
      {0, 1, S::kGroupVibRow, S::kGroupVibTag, [&] { return s.bGvibFlag(); }},
      {1, 0, S::kVoiceRow, S::kVoiceTag, [&] { return s.bVoiceFlag(); }},
      {1, 1, S::kGroupVoiceRow, S::kGroupVoiceTag, [&] { return s.bGvoiceFlag(); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    auto cell = cellOf(screen->voiceSetTable, r.section, r.row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->settingLabel->text(), r.label);
    EXPECT_EQ(cell->settingSwitch->tag(), r.tag);
    const bool before = r.flag();
    EXPECT_EQ(cell->settingSwitch->isOn(), before);
    ASSERT_TRUE(driver_.tap(cell->settingSwitch));
    // Checked without waiting, because the switch writes the store during the tap itself.
    EXPECT_EQ(r.flag(), !before);
    // The others keep theirs.
    for (const auto& other : rows)
      if (other.tag != r.tag) EXPECT_EQ(cellOf(screen->voiceSetTable, other.section, other.row)->settingSwitch->isOn(), other.flag());
  }
  EXPECT_FALSE(s.bVibFlag());
  EXPECT_FALSE(s.bGvibFlag());
  EXPECT_TRUE(s.bVoiceFlag());
  EXPECT_TRUE(s.bGvoiceFlag());
  // Saved at once.
  EXPECT_EQ(archivedBool("bVibFlag"), false);
  // The archive spells the group keys with a capital V, unlike the accessor bGvibFlag.
  EXPECT_EQ(archivedBool("bGVibFlag"), false);
  EXPECT_EQ(archivedBool("bVoiceFlag"), true);
  EXPECT_EQ(archivedBool("bGVoiceFlag"), true);
  env_.advance(1);
  EXPECT_EQ(subscriptions(), 0u);
  EXPECT_EQ(host_->api().requestCount("/users/update/privacy"), 0u);
}

}  // namespace new_msg_notify_set_vc_test
}  // namespace parlix
