// The privacy settings: each switch sent to the service and shown as the
// store keeps it (a refused one going back), the matching rows' states and
// the binding mode each opens, the list entries, and the settings store's
// single delegate slot taken back on every appearance.

#include "profile/PrivacySettingViewController.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "profile/BindingWbViewController.h"
#include "profile/BlackListViewController.h"
#include "profile/FriendsBlackListViewController.h"
#include "profile/test/NotifySettingsTest.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace privacy_setting_view_controller_test {

using V = PrivacySettingViewController;

// Both the scripted refusal and the request counting use this path, so they have to name the same
// route.
constexpr const char* kPrivacyPath = "/users/update/privacy";

// The account state that a matching case starts from. The first two fields go to the user record
// and the two flags to the settings store. An absent phone or uid differs from an empty one, and
// the cases try both.
struct Given {
  std::optional<std::string> phone;
  std::optional<std::string> wbUid;
  bool matchPb = false;
  bool matchWb = false;
};

class PrivacySettingTest : public test::NotifySettingsTest {
 protected:
  // The fixture's reference to the screen goes first, so it is not kept past the base class's
  // teardown.
  void TearDown() override {
    screen_.reset();
    NotifySettingsTest::TearDown();
  }

  // Each call builds a new screen and overwrites screen_, so a test that opens twice must have
  // finished with the first one.
  void open() {
    screen_ = std::make_shared<V>();
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  // Call this again after a change instead of keeping the cell, because the table may have put
  // another cell in the row.
  std::shared_ptr<ChatSettingCell> cell(int section, int row) { return cellOf(screen_->privacyTable, section, row); }
  // "on" (the check picture), the right text, or "" when neither shows.
  std::string matchState(int row) {
    auto c = cell(2, row);
    if (!c) return "?";
    // The picture is looked at first, and the right text is read only when the picture is hidden.
    // A missing cell gives "?" and a wrong or missing image gives "other picture", so neither can
    // pass for "on" or for an empty text.
    if (!c->cellRightAvatar->isHidden()) {
      auto image = c->cellRightAvatar->image();
      return image && image->name() == ui::Image::named(std::string(V::kMatchOnPicture))->name() ? "on" : "other picture";
    }
    return rightTextOf(c);
  }
  // Writes the record and the store directly, with no request and no redraw. Call it before the
  // screen opens or while another screen covers it, so that the next appearance reads the new
  // values.
  void given(const Given& g) {
    auto me = engine_->userInfo();
    // Assigned even when absent, so a phone from the previous case is cleared.
    me->phone = g.phone;
    me->wbUid = g.wbUid;
    store().setUserCfg({{std::string(KRSettingConfig::kAllowAddressBookMatch), g.matchPb},
                        {std::string(KRSettingConfig::kAllowWeiboFriendMatch), g.matchWb}});
  }
  // An ASSERT in a helper leaves only the helper. Callers wrap this in ASSERT_NO_FATAL_FAILURE so
  // that the test stops too.
  void back() {
    auto top = std::dynamic_pointer_cast<KRSuperViewController>(nav_->topViewController());
    ASSERT_TRUE(top);
    ASSERT_TRUE(driver_.tap(top->titleNavBarLeftButton)) << driver_.lastMiss();
    driver_.settle();
  }
  // The signed-in user's record as the service keeps it.
  nlohmann::json storedUser() { return host_->store().user(kMeUid).value_or(nlohmann::json::object()); }
  // Locks the weak slot, so an empty or expired one compares as null and cannot equal a live
  // screen.
  bool holdsSlot(const std::shared_ptr<V>& screen) {
    return store().settingDelegater.lock() == std::static_pointer_cast<SettingConfigChangeD>(screen);
  }
  // The service refuses every privacy change from now on.
  void refusePrivacy() {
    // The reply is set up once and serves every later change in the test, so call this only after
    // the changes that should succeed.
    host_->api().setReply("POST", kPrivacyPath, service::ApiServer::failure("busy", "10001", "服务繁忙"));
  }

  // A strong reference beside the navigation stack's own. The screen is destroyed only when it has
  // been popped and this has been reset.
  std::shared_ptr<V> screen_;
};

TEST_F(PrivacySettingTest, EachSwitchReachesTheServiceAndShowsTheStoredFlag) {
  // Each entry ties one switch's place in the table to its tag, its label, the service's key and
  // the store's getter, so a switch wired to a neighbour's setting fails in its own trace.
  const struct {
    int section, row, tag;
    std::string_view label;
    std::string_view kept;  // the key of the user record
    // A pointer to a member function, which lets one loop read six different getters.
    bool (KRSettingConfig::*flag)() const;
  } switches[] = {
      {0, 0, V::kAddAfterReplyTag, V::kAddAfterReplyRow, "reply_auto_add_friend", &KRSettingConfig::bAddAfterReply},
      {0, 1, V::kAddNeedVerifyTag, V::kAddNeedVerifyRow, "add_friend_verify", &KRSettingConfig::bAddNeedVerify},
      {2, 0, V::kAllowUsePbTag, V::kAllowUsePbRow, "allow_address_book_auto_add", &KRSettingConfig::bAllowUsePb},
      {2, 2, V::kAllowUseWbTag, V::kAllowUseWbRow, "allow_weibo_friend_auto_add", &KRSettingConfig::bAllowUseWb},
      {3, 0, V::kShowWbTag, V::kShowWbRow, "show_weibo", &KRSettingConfig::bShowWb},
      {4, 0, V::kShowPosTag, V::kShowPosRow, "geo_enabled", &KRSettingConfig::bShowPos},
  };
  // With an empty configuration all six flags read false, so each tap below is a change to on.
  store().setUserCfg(nlohmann::json::object());
  open();
  EXPECT_EQ(screen_->title(), V::kTitle);
  // Section 2 mixes two kinds of row: switches at rows 0 and 2, matching rows at 1 and 3. Section
  // 1 holds the three list rows.
  const int rowCounts[] = {2, 3, 4, 1, 1};
  for (int section = 0; section < 5; ++section)
    EXPECT_EQ(screen_->privacyTable->numberOfRowsInSection(section), rowCounts[section]) << section;

  // Nothing is switched back between rounds, so all six flags are on when the loop ends. The check
  // after the loop relies on that.
  for (const auto& s : switches) {
    SCOPED_TRACE(std::string(s.label));
    auto c = cell(s.section, s.row);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->settingLabel->text(), s.label);
    ASSERT_FALSE(c->settingSwitch->isHidden());
    EXPECT_EQ(c->settingSwitch->tag(), s.tag);
    EXPECT_FALSE(c->settingSwitch->isOn());

    ASSERT_TRUE(driver_.tap(c->settingSwitch)) << driver_.lastMiss();
    ASSERT_TRUE(waitTicking([&] { return (store().*s.flag)(); })) << "the store follows the service's answer";
    // A key missing from the record counts as false, so this passes only if the service really
    // kept the change.
    EXPECT_EQ(storedUser().value(std::string(s.kept), false), true);
    EXPECT_TRUE(cell(s.section, s.row)->settingSwitch->isOn());
    EXPECT_FALSE(driver_.isShowing(V::kRefusedTip));
  }
  // Shown again as stored when the screen comes back.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  // This configuration names only one key, and the others then read false. Reply-add was switched
  // on in the loop, so its switch showing off below proves that the rows were read again.
  store().setUserCfg({{"show_weibo", true}});
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_TRUE(cell(3, 0)->settingSwitch->isOn());
  EXPECT_FALSE(cell(0, 0)->settingSwitch->isOn());
}

TEST_F(PrivacySettingTest, RefusedSwitchGoesBackToTheStoredFlag) {
  // Only the verify flag is on. The first case therefore tries to turn a switch off and the second
  // tries to turn one on, which covers going back in both directions.
  store().setUserCfg({{"add_friend_verify", true}});
  open();
  refusePrivacy();
  const struct {
    int section, row;
    bool stored;
  } switches[] = {{0, 1, true}, {4, 0, false}};
  for (const auto& s : switches) {
    SCOPED_TRACE(s.section);
    // Counted before the tap, so the later sent + 1 shows that the switch went back after a real
    // request and not because nothing was sent.
    const size_t sent = host_->api().requestCount(kPrivacyPath);
    ASSERT_TRUE(driver_.tap(cell(s.section, s.row)->settingSwitch));
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(V::kRefusedTip); }));
    EXPECT_EQ(host_->api().requestCount(kPrivacyPath), sent + 1);
    EXPECT_EQ(cell(s.section, s.row)->settingSwitch->isOn(), s.stored) << "not the refused position";
    // Both flags are checked in both rounds, because a refusal must not disturb the other setting
    // either.
    EXPECT_EQ(store().bAddNeedVerify(), true);
    EXPECT_EQ(store().bShowPos(), false);
    if (s.stored) uitest::keepScreenshot(driver_, "privacy-refused");
    // The tip has to be gone before the next round. Otherwise the old one would satisfy that
    // round's wait before its own request was refused.
    env_.advance(V::kTipSeconds + 0.5);
    EXPECT_FALSE(driver_.isShowing(V::kRefusedTip));
  }
}

TEST_F(PrivacySettingTest, MatchingRowsShowTheBoundAccountsAndOpenTheirBindingMode) {
  using B = BindingWbViewController;
  // The state on a row needs both a bound account and its flag, while the mode it opens depends on
  // the binding alone. With phone 13800000841 the row opens kPhoneBookMatching whether the flag is
  // on or off; with no phone it opens kPhoneBinding even with the flag on.
  const struct {
    const char* what;
    Given given;
    std::string pbState, wbState;
    int32_t pbMode, wbMode;
  } cases[] = {
      {"nothing bound, both flags on", {std::nullopt, std::nullopt, true, true}, "未启用", "未启用", B::kPhoneBinding,
       B::kWeiboBinding},
      {"empty phone and Weibo uid", {"", "", true, true}, "未启用", "未启用", B::kPhoneBinding, B::kWeiboBinding},
      {"phone matching on, Weibo linked but off", {"13800000841", "5550301", true, false}, "on", "未启用",
       B::kPhoneBookMatching, B::kWeiboMatching},
      {"both bound, both off", {"13800000841", "5550301", false, false}, "未启用", "未启用", B::kPhoneBookMatching,
       B::kWeiboMatching},
      {"Weibo matching on, no phone", {std::nullopt, "5550301", true, true}, "未启用", "on", B::kPhoneBinding,
       B::kWeiboMatching},
  };
  // The Weibo account the records link to: the matching screen fetches its name.
  service::WeiboUsers::put(host_->store(), {{"idstr", "5550301"}, {"name", "山间小路"}});
  given({});
  open();
  EXPECT_EQ(cell(2, 1)->settingLabel->text(), V::kMatchPbRow);
  EXPECT_EQ(cell(2, 3)->settingLabel->text(), V::kMatchWbRow);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Changed while covered: read again when the screen comes back.
    nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
    given(c.given);
    nav_->popViewController(false);
    driver_.settle();
    EXPECT_EQ(matchState(1), c.pbState);
    EXPECT_EQ(matchState(3), c.wbState);
    EXPECT_FALSE(cell(2, 1)->settingDisClosure->isHidden());
    if (c.pbState == "on") {
      // With a top inset the scrolled-to-top offset is negative: an inset of 64 gives y = -64. An
      // offset of 0 would leave the top of the content under the inset.
      screen_->privacyTable->setContentOffset({0, -screen_->privacyTable->contentInset().top});
      driver_.settle();
      uitest::keepScreenshot(driver_, "privacy-settings");
    }
    for (auto [row, mode] : {std::pair{1, c.pbMode}, std::pair{3, c.wbMode}}) {
      ASSERT_TRUE(driver_.tap(cell(2, row)->SettingBg)) << driver_.lastMiss();
      driver_.settle();
      // Both rows open the same class, so only the query tag tells the phone row's screen from the
      // Weibo row's.
      auto binding = std::dynamic_pointer_cast<B>(nav_->topViewController());
      ASSERT_TRUE(binding) << row;
      EXPECT_EQ(binding->queryTag(), mode) << row;
      // Back once the name has come, so its answer cannot land over the tap.
      if (mode == B::kWeiboMatching && c.wbState == "on")
        EXPECT_TRUE(waitTicking([&] { return binding->wbBtnText->currentTitle() == "微博: 山间小路"; }));
      ASSERT_NO_FATAL_FAILURE(back());
      // The next tap looks for its cell in screen_, which has to be on top again by then.
      ASSERT_EQ(nav_->topViewController(), screen_);
    }
  }
}

TEST_F(PrivacySettingTest, ListRowsOpenTheirScreensAndEachCanBeLeft) {
  open();
  const struct {
    int row;
    std::string_view label;
    const char* screen;
    // The last two rows open the same class and differ only in this value. The -1 is a filler for
    // the black list, since the comparison runs only for a screen that casts to
    // FriendsBlackListViewController.
    int shareType;
  } rows[] = {{0, V::kBlackListRow, "BlackListViewController", -1},
              {1, V::kCircleBlackListRow, "FriendsBlackListViewController", FriendsBlackListViewController::kNotShare},
              {2, V::kCircleShieldRow, "FriendsBlackListViewController", FriendsBlackListViewController::kShield}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.screen);
    EXPECT_EQ(cell(1, r.row)->settingLabel->text(), r.label);
    ASSERT_TRUE(driver_.tap(cell(1, r.row)->SettingBg)) << driver_.lastMiss();
    driver_.settle();
    ASSERT_EQ(nav_->topViewController()->className(), r.screen);
    if (auto circle = std::dynamic_pointer_cast<FriendsBlackListViewController>(nav_->topViewController()))
      EXPECT_EQ(circle->shareType(), r.shareType);
    ASSERT_NO_FATAL_FAILURE(back());
    ASSERT_EQ(nav_->topViewController(), screen_);
  }
}

// The binding screen takes the store's one delegate slot and empties it
// when it closes: back on this screen a refused change must still be told.
TEST_F(PrivacySettingTest, DelegateSlotIsTakenBackAndGivenUpOnlyWhileHeld) {
  given({"13800000841", std::nullopt, false, false});
  open();
  EXPECT_TRUE(holdsSlot(screen_));
  ASSERT_TRUE(driver_.tap(cell(2, 1)->SettingBg));
  driver_.settle();
  {
    // The block ends this strong reference before the way back. Held any longer, it would keep the
    // binding screen alive after the pop and its clearing of the slot would not be tested.
    auto binding = std::dynamic_pointer_cast<BindingWbViewController>(nav_->topViewController());
    ASSERT_TRUE(binding);
    EXPECT_EQ(store().settingDelegater.lock(), std::static_pointer_cast<SettingConfigChangeD>(binding));
  }
  ASSERT_NO_FATAL_FAILURE(back());
  EXPECT_TRUE(holdsSlot(screen_)) << "taken back on reappearing";

  refusePrivacy();
  ASSERT_TRUE(driver_.tap(cell(3, 0)->settingSwitch));
  // The tip is the evidence that the refusal reached this screen through the slot it took back.
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(V::kRefusedTip); }));
  EXPECT_FALSE(cell(3, 0)->settingSwitch->isOn());
  env_.advance(V::kTipSeconds + 0.5);

  // Destroyed while another holds the slot: that one keeps it.
  struct Other : SettingConfigChangeD {};
  auto other = std::make_shared<Other>();
  // The slot is weak, so the local shared pointer has to stay alive for the comparison after the
  // screen is gone.
  store().settingDelegater = other;
  std::weak_ptr<V> weak = screen_;
  nav_->popViewController(false);
  screen_.reset();
  driver_.settle();
  // Proves that the screen's destructor has run. Without it the slot check below could pass merely
  // because the screen was still alive.
  ASSERT_TRUE(weak.expired());
  EXPECT_EQ(store().settingDelegater.lock(), std::static_pointer_cast<SettingConfigChangeD>(other));

  // Destroyed while holding it: the slot is emptied.
  open();
  // Opening took the slot from the other delegate, which is still alive.
  EXPECT_TRUE(holdsSlot(screen_));
  weak = screen_;
  nav_->popViewController(false);
  screen_.reset();
  driver_.settle();
  ASSERT_TRUE(weak.expired());
  const std::weak_ptr<SettingConfigChangeD> empty;
  const auto& held = store().settingDelegater;
  // A null lock() would not do here, since a weak pointer to a destroyed screen also locks to
  // null. Comparing owners tells them apart: only a slot that was really reset is equivalent to a
  // default-made weak pointer.
  EXPECT_FALSE(held.owner_before(empty) || empty.owner_before(held)) << "emptied, not left pointing at the screen";
}

}  // namespace privacy_setting_view_controller_test
}  // namespace parlix
