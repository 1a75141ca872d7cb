/*
 * Checks the size text and the JSON wrapping as plain functions, then drives the settings screen
 * by taps against a local service and a clock the tests move themselves. The fixture pushes the
 * screen onto a navigation stack, and its helpers scroll to a row before reading or tapping it. A
 * recording app delegate counts the finished sign-outs, which is how the tests tell a confirmed
 * sign-out from a completed one. Phone number, connect state and withheld replies decide the path
 * a sign-out takes, so they are set before it is confirmed. Stores and caches outlive a single
 * screen, so tests set their starting values or put them back.
 */
#include "profile/KRSettingViewController.h"
#include "Utils/Controllers/KRMailComposeVc.h"
#include "platform/social/MailComposer.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/Common/PathHelper.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRResetPwdVc.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "data/KRSettingConfig.h"
#include "media/KRSetChatBackgroundViewController.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "profile/MyAccountViewController.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_setting_view_controller_test {

using V = KRSettingViewController;

// The divisor changes just above one gibibyte, not at it: 1073741824 bytes still read 1024.00 MB,
// and one byte more reads 1.00 GB after rounding. 1572864 / 1048576 gives 1.50. The unknown marker
// gives no text at all, which differs from the "0.00 MB" of an empty cache.
TEST(KRSettingViewControllerSizeText, ReadsMegabytesUpToOneGibibyteThenGigabytes) {
  const struct {
    uint64_t bytes;
    std::optional<std::string> text;
  } cases[] = {
      {V::kCacheSizeUnknown, std::nullopt},
      {0, "0.00 MB"},
      {1572864, "1.50 MB"},
      {1073741824, "1024.00 MB"},
      {1073741825, "1.00 GB"},
      {1610612736, "1.50 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(V::cacheSizeText(c.bytes), c.text) << c.bytes;
}

// The result is parsed and compared as a value, so spacing and the style of escaping are free to
// change. Quote, newline and non-ASCII text must survive the round trip.
TEST(KRSettingViewControllerJson, WrapsTheTextAsNotes) {
  const auto text = V::notesJson("a \"quoted\"\nline 中文");
  EXPECT_EQ(nlohmann::json::parse(text), (nlohmann::json{{"notes", "a \"quoted\"\nline 中文"}}));
}

// Holds one settings screen at a time in settings_ and the recorder in app_. The helpers that tap
// go through the on-screen views, so a covered or unreachable control makes them fail, and those
// that assert must be wrapped by their callers to stop the test.
class SettingsScreenTest : public test::ProfileScreensTest {
 protected:
  void SetUp() override {
    ProfileScreensTest::SetUp();
    app_ = std::make_shared<test::RecordingAppDelegate>();
    KRAppDelegateInterface::install(app_);
  }
  // Leftover alerts and the screen go first, while the delegate they may call is still installed.
  // The gateway is told to answer again before the base class tears down, as host_ is needed for
  // it. The shared image cache and pasteboard are dropped last so that the next test starts with
  // new ones.
  void TearDown() override {
    ui::AlertView::removeAllSilently();
    settings_.reset();
    KRAppDelegateInterface::install(nullptr);
    host_->gateway().setWithholdLogoutReplies(false);
    ProfileScreensTest::TearDown();
    ui::ImageCache::purgeSharedInstance();
    ui::Pasteboard::purgeSharedInstance();
  }

  // The signed-in user's phone number, on the service and in the engine.
  void setPhone(const std::string& phone) {
    // Both copies have to agree: the screen's engine and the service each hold the number. The
    // engine may have no user info yet, so one is created before it is written to.
    host_->store().updateUser(kMeUid, {{"phone", phone}});
    if (!engine_->userInfo()) engine_->setUserInfo(std::make_shared<KRUserInfo>());
    engine_->userInfo()->phone = phone;
  }

  // Settles before returning, so callers see the screen after its transition. The cache-size test
  // pushes the screen itself, because it must look before the sum has come in.
  void open() {
    settings_ = std::make_shared<KRSettingViewController>();
    nav_->pushViewController(settings_, false);
    driver_.settle();
  }

  // Scrolls without animation and lays out at once, so that a row outside the visible part has a
  // cell to return. The result is null when there is no cell or it is of another class. Callers
  // that dereference it directly rely on the row existing, as with section 6 in debug mode.
  std::shared_ptr<ChatSettingCell> cellAt(int section, int row) {
    const ui::IndexPath path{section, row};
    settings_->tableView->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
    settings_->tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<ChatSettingCell>(settings_->tableView->cellForRowAtIndexPath(path));
  }
  // The right-hand text of a row as shown; "" when hidden.
  std::string rightText(int section, int row) {
    // A missing cell gives the same "" as a hidden label, so an empty result alone does not prove
    // that the row is there.
    auto cell = cellAt(section, row);
    if (!cell || cell->cellRightLabel->isHidden()) return "";
    return cell->cellRightLabel->text();
  }
  // False means either that the row has no cell or that the tap did not land on its background.
  bool tapRow(int section, int row) {
    auto cell = cellAt(section, row);
    return cell && driver_.tap(cell->SettingBg);
  }

  // The log-out button under the last row, and its sheet.
  void tapExit() {
    // Row {5, 1} is the last one outside debug mode; bringing it to the top pulls the button below
    // it into view. The tests that come through here leave debug mode alone, since its section
    // would follow that row.
    settings_->tableView->scrollToRowAtIndexPath({5, 1}, ui::TableViewScrollPosition::Top, false);
    driver_.settle();
    ASSERT_TRUE(driver_.tap(settings_->exitBtn)) << driver_.lastMiss();
    ASSERT_TRUE(driver_.isShowing(V::kLogoutSheetTitle));
  }
  void confirmLogout() {
    // A fatal failure inside tapExit only returns from tapExit, so it is passed on here before the
    // sheet is touched.
    ASSERT_NO_FATAL_FAILURE(tapExit());
    ASSERT_TRUE(driver_.tapActionSheetButton(V::kExitTitle));
    driver_.settle();
  }

  // The password check's requests the service has seen.
  size_t passwordChecks() { return host_->api().requestCount("/account/has_set_password"); }

  std::shared_ptr<test::RecordingAppDelegate> app_;
  std::shared_ptr<KRSettingViewController> settings_;
};

TEST_F(SettingsScreenTest, RowsAndTheDebugSection) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    // Set before the screen is opened, so each pass checks a screen built for its own mode.
    engine_->setDebugMode(debug, false);
    open();
    // The first row is reachable as the screen opens, not under its bar.
    auto first = std::dynamic_pointer_cast<ChatSettingCell>(settings_->tableView->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    ASSERT_TRUE(driver_.tap(first->SettingBg)) << driver_.lastMiss();
    driver_.settle();
    ASSERT_EQ(nav_->topViewController()->className(), "MyAccountViewController");
    nav_->popViewController(false);
    driver_.settle();
    // The debug section is added at the end, so the paths of the other rows are the same in both
    // passes and one table serves for both.
    ASSERT_EQ(settings_->tableView->numberOfSections(), debug ? 7 : 6);
    const std::vector<std::pair<ui::IndexPath, std::string_view>> rows = {
        {{0, 0}, V::kAccountRow},     {{1, 0}, V::kNewMessageRow}, {{1, 1}, V::kPrivacyRow},
        {{2, 0}, V::kEarpieceRow},    {{3, 0}, V::kAutoSaveRow},   {{3, 1}, V::kChatBackgroundRow},
        {{4, 0}, V::kAboutRow},       {{5, 0}, V::kClearCacheRow}, {{5, 1}, V::kClearHistoryRow}};
    for (const auto& [path, label] : rows) {
      auto cell = cellAt(path.section, path.row);
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->settingLabel->text(), label);
    }
    // Row {6, 3} exists in debug mode only, and the cell is dereferenced without a null check.
    if (debug) {
      EXPECT_EQ(cellAt(6, 3)->settingLabel->text(), V::kTestPlatformRow);
      EXPECT_FALSE(cellAt(6, 3)->settingSwitch->isHidden());
    }
    // The top of the list, or its end with the debug rows.
    settings_->tableView->scrollToRowAtIndexPath(debug ? ui::IndexPath{6, 3} : ui::IndexPath{0, 0},
                                                 debug ? ui::TableViewScrollPosition::Bottom
                                                       : ui::TableViewScrollPosition::Top,
                                                 false);
    driver_.settle();
    uitest::keepScreenshot(driver_, debug ? "settings-debug" : "settings");
    // Leaves the stack as it was, so the second pass pushes a new screen.
    nav_->popViewController(false);
    driver_.settle();
  }
}

// Each switch stores its own setting at once, and a reopened screen shows it.
TEST_F(SettingsScreenTest, SwitchesStoreTheirOwnSetting) {
  auto& store = KRSettingConfig::staticInstance();
  // The two settings start with opposite values, and each tap must turn its own one over:
  // false/true becomes true/true, then true/false. A switch wired to the other setting, or one
  // storing a fixed value, would show up at one of the steps.
  store.setBSpeekMode(false);
  store.setBAutoSave2Album(true);
  open();
  ASSERT_TRUE(driver_.tap(cellAt(2, 0)->settingSwitch));
  EXPECT_TRUE(store.bSpeekMode());
  EXPECT_TRUE(store.bAutoSave2Album()) << "the other switch's setting stays";
  ASSERT_TRUE(driver_.tap(cellAt(3, 0)->settingSwitch));
  EXPECT_FALSE(store.bAutoSave2Album());
  EXPECT_TRUE(store.bSpeekMode());
  nav_->popViewController(false);
  // A new screen object is made here, so the switch positions below can only come from the store.
  open();
  EXPECT_TRUE(cellAt(2, 0)->settingSwitch->isOn());
  EXPECT_FALSE(cellAt(3, 0)->settingSwitch->isOn());
}

TEST_F(SettingsScreenTest, RowsOpenTheirScreensAndEachCanBeLeft) {
  open();
  const struct {
    int section, row;
    std::string kind;
  } rows[] = {{0, 0, "MyAccountViewController"},     {1, 0, "NewMsgNotifySetVc"},
              {1, 1, "PrivacySettingViewController"}, {3, 1, "KRSetChatBackgroundViewController"},
              {4, 0, "AboutViewController"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    ASSERT_TRUE(tapRow(r.section, r.row));
    driver_.settle();
    ASSERT_EQ(nav_->topViewController()->className(), r.kind);
    // The back button of the screen's own title bar, or the placeholder's.
    auto screen = std::dynamic_pointer_cast<KRBaseSuperViewController>(nav_->topViewController());
    // A screen of the common base class has its own left button. The cast is null for a
    // placeholder, which is left by the text of its back control instead.
    ASSERT_TRUE(screen ? driver_.tap(screen->titleNavBarLeftButton) : driver_.tap(KRPlaceholderScreen::kBackTitle))
        << driver_.lastMiss();
    driver_.settle();
    // The very same screen must be on top again, not just one of its class, as the next round taps
    // its rows.
    EXPECT_EQ(nav_->topViewController(), settings_);
  }
}

// The size shows once the global queue has summed it, and only for a screen
// that still exists: the queued work does not hold the screen.
TEST_F(SettingsScreenTest, CacheSizeArrivesFromTheBackgroundAndClearingZeroesIt) {
  // One file is placed in each of the three counted places: 3 MiB in the SDK folder, 1 MiB in the
  // response cache and a small picture in the image cache. The first two alone give the 4 MiB
  // lower bound checked further down, so a sum that missed either would fall short of it.
  const std::string sdkFolder = engine_->yondaInstanceDocPath();
  ASSERT_TRUE(base::file::writeBytes(sdkFolder + "/big.bin", std::string(3 * 1048576, 'x')));
  const std::string responses = engine_->urlCacheFolder();
  ASSERT_TRUE(base::file::createDirectories(responses));
  ASSERT_TRUE(base::file::writeBytes(responses + "/reply", std::string(1048576, 'r')));
  auto picture = ui::Image::imageWithColor(ui::Color::redColor(), {40, 40})->pngData();
  // Storing fills the memory side as well as the disk side; after the clearing both are checked,
  // because an emptied disk could still leave the picture served from memory.
  ASSERT_TRUE(ui::ImageCache::shared().store("http://pictures/1", picture));

  // Pushed by hand without settling, so the row can be read while the size is still unknown.
  settings_ = std::make_shared<KRSettingViewController>();
  nav_->pushViewController(settings_, false);
  EXPECT_EQ(rightText(5, 0), "") << "nothing before the sum is in";
  env_.runUntilIdle();
  // Summed from the folders only once the queues are idle and before anything is cleared, so both
  // sides count the same files. The lower bound then makes sure the equality is not met by two
  // sums that both missed the files.
  const uint64_t expected = base::file::totalSize(sdkFolder) + base::file::totalSize(responses) +
                            base::file::totalSize(ui::ImageCache::shared().folder());
  ASSERT_GE(expected, uint64_t(4 * 1048576));
  EXPECT_EQ(settings_->cacheSize, expected);
  EXPECT_EQ(rightText(5, 0), *V::cacheSizeText(expected));

  ASSERT_TRUE(tapRow(5, 0));
  ASSERT_TRUE(driver_.isShowing(V::kClearCacheSheetTitle));
  uitest::keepScreenshot(driver_, "settings-clear-cache-sheet");
  ASSERT_TRUE(driver_.tapActionSheetButton(V::kClearButton));
  // The tip is up before the queued folder work is run, so it confirms the request rather than the
  // end of the deletion.
  EXPECT_TRUE(driver_.isShowing(V::kCacheClearedTip));
  env_.runUntilIdle();
  EXPECT_EQ(rightText(5, 0), "0.00 MB");
  EXPECT_FALSE(base::file::exists(sdkFolder + "/big.bin"));
  EXPECT_TRUE(base::file::isDirectory(sdkFolder)) << "made again";
  // The clearing covers the same three places as the sizing; if one were left out, the row would
  // read 0.00 MB and grow again at the next sizing.
  EXPECT_EQ(ui::ImageCache::shared().diskSize(), 0u);
  EXPECT_FALSE(ui::ImageCache::shared().imageFromMemory("http://pictures/1"));
  EXPECT_FALSE(base::file::exists(responses + "/reply"));
  // Half a second past the tip's one second, so the check does not sit on the moment of hiding.
  env_.advance(V::kTipSeconds + 0.5);
  EXPECT_FALSE(driver_.isShowing(V::kCacheClearedTip));

  // A screen left before its size comes in is not kept for it.
  nav_->popViewController(false);
  auto again = std::make_shared<KRSettingViewController>();
  nav_->pushViewController(again, false);
  std::weak_ptr<KRSettingViewController> weak = again;
  nav_->popViewController(false);
  // This was the last strong reference the test held after the pop, so whatever still keeps the
  // screen alive is a leak from queued work. The final run lets remaining work find the screen
  // gone.
  again.reset();
  settings_.reset();
  driver_.settle();
  EXPECT_TRUE(weak.expired());
  env_.runUntilIdle();
}

TEST_F(SettingsScreenTest, ClearingTheHistoryRemakesOnlyTheMediaFolders) {
  ASSERT_TRUE(manager_);
  const std::string account = engine_->getCurrentAccoutDocDirectory();
  // Each media folder gets a file, so an emptied folder can be told from one that was empty
  // before. The "/other" folder beside them is the control: removing the whole account folder
  // would take its file too.
  for (auto folder : V::kMediaFolders) {
    ASSERT_TRUE(base::file::createDirectories(account + std::string(folder)));
    ASSERT_TRUE(base::file::writeBytes(account + std::string(folder) + "/kept.bin", "media"));
  }
  ASSERT_TRUE(base::file::createDirectories(account + "/other"));
  ASSERT_TRUE(base::file::writeBytes(account + "/other/keep.txt", "stays"));
  int removed = 0;
  open();
  ASSERT_TRUE(tapRow(5, 1));
  ASSERT_TRUE(driver_.isShowing(V::kClearHistorySheetTitle));
  // Cancelling leaves everything.
  ASSERT_TRUE(driver_.tapActionSheetButton(V::kCancelButton));
  env_.runUntilIdle();
  // The background work was given its chance to run first; without that, the file would still
  // exist even if cancelling had wrongly queued the clearing.
  EXPECT_TRUE(base::file::exists(account + "/audio/kept.bin"));

  ASSERT_TRUE(tapRow(5, 1));
  ASSERT_TRUE(driver_.tapActionSheetButton(V::kClearButton));
  EXPECT_TRUE(driver_.isShowing(V::kHistoryClearedTip));
  env_.runUntilIdle();
  for (auto folder : V::kMediaFolders) {
    const std::string path = account + std::string(folder);
    EXPECT_TRUE(base::file::isDirectory(path)) << path;
    EXPECT_EQ(base::file::contentsOfDirectory(path).value_or(std::vector<std::string>{"?"}).size(), 0u) << path;
    ++removed;
  }
  // Pins the length of the folder list. The loops follow kMediaFolders, so a folder dropped from
  // it would otherwise just go unchecked.
  EXPECT_EQ(removed, 4);
  EXPECT_TRUE(base::file::exists(account + "/other/keep.txt"));
}

// Who is asked for a password before signing out: only a user whose phone
// number has two characters or more; the others sign out straight away.
// Only a phone of two or more characters is checked; only an account whose
// password nobody was told is asked to set one, the others sign out at once.
TEST_F(SettingsScreenTest, OnlyAnAccountWithoutAPasswordOfItsOwnIsAskedToSetOne) {
  // "1" and "13" sit on either side of the length limit: both accounts are marked untold, yet the
  // first sends no request and the second sends one and opens the password screen. The last case
  // sends the request too, but its password is known to the user, so the answer leads straight to
  // the sign-out.
  const struct {
    std::string phone;
    bool untold;
    bool checked;
    bool asked;
  } cases[] = {{"", true, false, false},
               {"1", true, false, false},
               {"13", true, true, true},
               {"13800000842", false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone + (c.untold ? " untold" : " own"));
    setPhone(c.phone);
    if (c.untold)
      service::UntoldPasswords::mark(host_->store(), kMeUid);
    else
      service::UntoldPasswords::clear(host_->store(), kMeUid);
    // The request and sign-out counts carry over from case to case, so each round measures only
    // what it adds itself.
    const size_t before = passwordChecks();
    // Not connected: the sign-out finishes without the SDK, so every case
    // starts over on the same client.
    engine_->setConnectState(1);
    const int signOuts = app_->signOuts;
    open();
    ASSERT_NO_FATAL_FAILURE(confirmLogout());
    if (c.asked) {
      // The screen opens only after the service has answered the check, so the clock has to be
      // ticked until then.
      ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "KRResetPwdVc"; }));
      EXPECT_EQ(passwordChecks(), before + 1);
      EXPECT_EQ(app_->signOuts, signOuts) << "not before the password screen is done";
      auto reset = std::dynamic_pointer_cast<KRResetPwdVc>(nav_->topViewController());
      EXPECT_TRUE(reset->bSetWhenExit);
      uitest::keepScreenshot(driver_, "settings-logout-set-password");
      // Skipping the password still completes the sign-out, which the shared count below confirms.
      // The pop to the settings screen puts the stack in the state the other branches leave, so
      // that the single pop at the end of the round removes the same screen.
      ASSERT_TRUE(driver_.tap(KRResetPwdVc::kSkip));
      nav_->popToViewController(settings_, false);
    } else if (c.checked) {
      ASSERT_TRUE(waitTicking([&] { return app_->signOuts == signOuts + 1; }));
      EXPECT_EQ(passwordChecks(), before + 1);
      EXPECT_EQ(nav_->topViewController(), settings_) << "no password screen for a password of its own";
      uitest::keepScreenshot(driver_, "settings-logout-own-password");
    } else {
      // No waiting in this branch: by now the sign-out must already be done, which the count below
      // requires.
      EXPECT_EQ(passwordChecks(), before);
    }
    // Whatever the path, each round ends in exactly one more sign-out; a second one, from both the
    // check and the password screen, would break this.
    EXPECT_EQ(app_->signOuts, signOuts + 1);
    EXPECT_FALSE(settings_->logoutTimeOutTimer) << "not connected: no watchdog";
    nav_->popViewController(false);
    driver_.settle();
  }
}

TEST_F(SettingsScreenTest, LoggingOutWaitsForTheSdkAndSignsOutOnItsAnswer) {
  setPhone("13800000841");
  // A password of his own: no password screen.
  call([&](int32_t tag) { return engine_->changePasswd("pass-a", "pass-a2", tag, nullptr); });
  // Guards the precondition: in state 1 the sign-out would finish by itself and the wait for the
  // SDK would not be tested.
  ASSERT_NE(engine_->connectState(), 1);
  open();
  ASSERT_NO_FATAL_FAILURE(confirmLogout());
  // Two answers have to arrive before the count moves: the service's on the password check, then
  // the SDK's on the sign-out.
  ASSERT_TRUE(waitTicking([&] { return app_->signOuts == 1; }));
  EXPECT_NE(nav_->topViewController()->className(), "KRResetPwdVc");
  EXPECT_FALSE(settings_->logoutTimeOutTimer);
  EXPECT_FALSE(settings_->logoutHud);
  // Moves the clock by 12 s, past the 11 s of the watchdog. A timer still armed would raise its
  // alert here and could lead to a second sign-out.
  env_.advance(V::kLogoutWatchdog + 1);
  EXPECT_FALSE(driver_.isShowing(V::kTimeoutAlertMessage)) << "the watchdog is off";
  EXPECT_EQ(app_->signOuts, 1);
}

TEST_F(SettingsScreenTest, WithoutTheSdkAnswerTheWatchdogAlertSignsOutAfterElevenSeconds) {
  setPhone("");
  // The gateway keeps its sign-out answer to itself, which leaves the watchdog as the only way
  // forward. TearDown switches this off again.
  host_->gateway().setWithholdLogoutReplies(true);
  open();
  ASSERT_NO_FATAL_FAILURE(tapExit());
  uitest::keepScreenshot(driver_, "settings-logout-sheet");
  // Taken before the tap, as the timer starts with the confirmation. The fire date can equal this
  // time plus 11 s only if no password check comes in between.
  const double confirmedAt = env_.uptime();
  ASSERT_TRUE(driver_.tapActionSheetButton(V::kExitTitle));
  ASSERT_TRUE(settings_->logoutTimeOutTimer);
  EXPECT_DOUBLE_EQ(settings_->logoutTimeOutTimer->fireDate() - confirmedAt, V::kLogoutWatchdog);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(V::kLoggingOutHud));
  uitest::keepScreenshot(driver_, "settings-logging-out");
  // Settling may have used up some time, so the step is worked out from the confirmation: it lands
  // at 10.9 s whatever has passed. The 0.2 s that follow lead to 11.1 s, which brackets the firing
  // at 11 s.
  env_.advance(confirmedAt + V::kLogoutWatchdog - 0.1 - env_.uptime());
  EXPECT_FALSE(driver_.isShowing(V::kTimeoutAlertMessage));
  EXPECT_EQ(app_->signOuts, 0);
  env_.advance(0.2);
  ASSERT_TRUE(driver_.isShowing(V::kTimeoutAlertMessage));
  EXPECT_TRUE(driver_.isShowing(V::kTimeoutAlertTitle));
  uitest::keepScreenshot(driver_, "settings-logout-watchdog");
  EXPECT_EQ(app_->signOuts, 0) << "only the alert's button signs out";
  ASSERT_TRUE(driver_.tapAlertButton(V::kTimeoutAlertButton));
  driver_.settle();
  EXPECT_EQ(app_->signOuts, 1);
  // The alert's button has to take the progress display away as well, since no SDK answer will
  // come to do it.
  EXPECT_FALSE(driver_.isShowing(V::kLoggingOutHud));
}

// The test-platform switch: cancelling puts it back and keeps the platform;
// confirming flips the platform when the sign-out finishes.
TEST_F(SettingsScreenTest, PendingServerSwitchFlipsAtTheFinishAndClearsOnCancel) {
  engine_->setDebugMode(true, false);
  setPhone("");
  // With the state at 1 the sign-out does not wait for the SDK, so the platform flips within the
  // settling after the confirmation.
  engine_->setConnectState(1);
  const int platform = engine_->serverPlatform();
  open();
  auto toggle = cellAt(6, 3)->settingSwitch;
  // The switch stands for platform 2: on when the engine is on it, off otherwise. The test reads
  // the current platform first and so works from either side.
  EXPECT_EQ(toggle->isOn(), platform == 2);
  ASSERT_TRUE(driver_.tap(toggle));
  EXPECT_TRUE(settings_->switchServer);
  ASSERT_TRUE(driver_.isShowing(V::kLogoutSheetTitle));
  ASSERT_TRUE(driver_.tapActionSheetButton(V::kCancelButton));
  driver_.settle();
  EXPECT_FALSE(settings_->switchServer);
  EXPECT_EQ(engine_->serverPlatform(), platform);
  // The cell is fetched again, because the table may have replaced the one tapped earlier.
  EXPECT_EQ(cellAt(6, 3)->settingSwitch->isOn(), platform == 2) << "back in its old place";
  EXPECT_EQ(app_->signOuts, 0);

  // A clearing sheet cancelled while a switch is pending drops it too.
  settings_->switchServer = true;
  ASSERT_TRUE(tapRow(5, 1));
  ASSERT_TRUE(driver_.tapActionSheetButton(V::kCancelButton));
  EXPECT_FALSE(settings_->switchServer);

  ASSERT_TRUE(driver_.tap(cellAt(6, 3)->settingSwitch));
  ASSERT_TRUE(driver_.tapActionSheetButton(V::kExitTitle));
  driver_.settle();
  EXPECT_EQ(app_->signOuts, 1);
  // The platform goes to the other of 1 and 2: from 2 to 1, and from anything else to 2. The old
  // value is put back afterwards, as the test has changed the engine's own setting.
  EXPECT_EQ(engine_->serverPlatform(), platform == 2 ? 1 : 2);
  EXPECT_FALSE(settings_->switchServer);
  engine_->setServerPlatform(platform);
}

TEST_F(SettingsScreenTest, LogRowsWorkOnTheNewestLogFileAndAreInertWithoutOne) {
  engine_->setDebugMode(true, false);
  const std::string logs = base::Sandbox::documentsPath() + "/Logs";
  // Logs left by earlier runs would make the inert case open something, so the folder goes before
  // the screen is opened.
  base::file::remove(logs);
  open();
  // No log file: nothing opens.
  ASSERT_TRUE(tapRow(6, 0));
  driver_.settle();
  EXPECT_FALSE(nav_->presentedViewController());

  ASSERT_TRUE(base::file::createDirectories(logs));
  ASSERT_TRUE(base::file::writeBytes(logs + "/b.log", "older"));
  ASSERT_TRUE(base::file::writeBytes(logs + "/a.log", "newer"));
  // This one is written last but gets the oldest date, so choosing by order of writing or by the
  // last name would pick the wrong file. With a.log dated now, b.log an hour back and c.log two
  // hours back, a.log must win.
  ASSERT_TRUE(base::file::writeBytes(logs + "/c.log", "oldest"));
  // Dates a file system can tell apart.
  std::filesystem::last_write_time(logs + "/c.log", std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  std::filesystem::last_write_time(logs + "/b.log", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(tapRow(6, 0));
  driver_.settle();
  // The log viewer is presented over the settings, not pushed, so it is looked up as the presented
  // screen and not at the top of the stack.
  auto web = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->presentedViewController());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->className(), KRScreenFactories::kCommonWeb.name);
  const auto* args = web->args(KRScreenFactories::kCommonWeb);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->address, "file://" + logs + "/a.log");
  EXPECT_EQ(args->availableActions, 15);
  web->goBack();
  driver_.settle();
  EXPECT_FALSE(nav_->presentedViewController());

  // "邮件转发log": nothing where the device cannot send mail; else the
  // composer with the newest file as "log.txt", its secrets taken out.
  social::MailComposer::resetForTesting();
  // Without the ability to send mail the row must do nothing even though a log file exists, which
  // sets this apart from the case without a file.
  social::MailComposer::setCanSendMail(false);
  ASSERT_TRUE(tapRow(6, 1));
  EXPECT_FALSE(nav_->presentedViewController());
  social::MailComposer::setCanSendMail(true);
  // Writing the file again keeps it the newest and puts a password into it for the removal check.
  ASSERT_TRUE(base::file::writeBytes(logs + "/a.log", "newer body={\"password\":\"hunter2\"}"));
  ASSERT_TRUE(tapRow(6, 1));
  driver_.settle();
  auto mail = std::dynamic_pointer_cast<KRMailComposeVc>(nav_->presentedViewController());
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->mail().subject, V::kLogMailSubject);
  EXPECT_EQ(mail->mail().body, V::kLogMailBody);
  ASSERT_EQ(mail->mail().attachments.size(), 1u);
  EXPECT_EQ(mail->mail().attachments[0].fileName, "log.txt");
  EXPECT_EQ(mail->mail().attachments[0].mimeType, "text/plain");
  const std::string attached(mail->mail().attachments[0].data.begin(), mail->mail().attachments[0].data.end());
  // The pair belongs together: the harmless word must still be there, since an empty attachment
  // would also be free of the password.
  EXPECT_NE(attached.find("newer"), std::string::npos);
  EXPECT_EQ(attached.find("hunter2"), std::string::npos);
  ASSERT_TRUE(driver_.tap(std::string(KRMailComposeVc::kCancelTitle)));
  driver_.settle();
  EXPECT_FALSE(nav_->presentedViewController());
  // The mail setting is shared by the process, so it is reset before other tests can see it.
  social::MailComposer::resetForTesting();

  // "json编码": the pasteboard's text comes back as JSON; an empty one stays.
  auto& board = ui::Pasteboard::generalPasteboard();
  board.setString(std::string());
  ASSERT_TRUE(tapRow(6, 2));
  EXPECT_EQ(board.string(), std::string());
  board.setString("带\"引号\"");
  ASSERT_TRUE(tapRow(6, 2));
  // A pasteboard without a string is read as JSON null, which fails the comparison cleanly instead
  // of making the parser throw.
  EXPECT_EQ(nlohmann::json::parse(board.string().value_or("null")), (nlohmann::json{{"notes", "带\"引号\""}}));
}

}  // namespace kr_setting_view_controller_test
}  // namespace parlix
