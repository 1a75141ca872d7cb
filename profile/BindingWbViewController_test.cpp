/*
 * Drives the outside-links screen end to end: a test sets the signed-in user's record and
 * settings, pushes the screen through the screen factory, taps its buttons and compares what is
 * drawn with what reached the fake service. Two records are in play, the client's (`me()` and the
 * settings store) and the service's (`host_->store()`); they are set separately, and the service's
 * decides whether an unbinding is refused. A Weibo sign-on is played in two steps, scripting the
 * answer and then returning to the application. Gates and stalls hold a service reply so that the
 * state between request and answer can be checked.
 */
#include "profile/BindingWbViewController.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "Utils/Shell/KRWeiboAuthManager.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRPbMatchManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/NotificationCenter.h"
#include "platform/social/WeiboSDK.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "profile/test/ProfileScreensTest.h"
#include "profile/test/RouteGate.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace binding_wb_view_controller_test {

using Screen = BindingWbViewController;

// Filled by position, so the order of the fields matters: `{kPhone}` sets the phone alone, and
// `{kPhone, {}, {}, true}` sets the phone and phone-book matching while leaving Weibo unbound.
// Fields left out mean unbound or off.
struct Given {
  std::optional<std::string> phone;
  std::optional<std::string> wbUid;
  std::optional<std::string> wbName;
  bool matchPb = false;
  bool matchWb = false;
  bool debug = false;
};

// The route's answer held on the server's thread, so another reply can come first.
using Gate = test::RouteGate;

// Adds the Weibo pieces to the shared profile-screen fixture: a user record in a chosen state, the
// screen pushed on the navigation stack, and scripted answers from the Weibo application.
class BindingWbTest : public test::ProfileScreensTest {
 protected:
  static constexpr const char* kPhone = "13800000841";
  static constexpr const char* kWeiboUid = "5550301";
  static constexpr const char* kWeiboName = "山野画册";

  // The Weibo SDK and the authorisation manager are shared instances that would outlive the test.
  // Purging them keeps scripted responses and recorded sign-on requests out of the next test,
  // where `weiboReturns` counts requests.
  void TearDown() override {
    social::WeiboSDK::purgeSharedInstance();
    KRWeiboAuthManager::purgeShared();
    ProfileScreensTest::TearDown();
  }

  std::shared_ptr<KRUserInfo> me() { return engine_->userInfo(); }

  // Writes the client's side alone and posts no notification, so it belongs before `open`, whose
  // first drawing reads these values. A test in which the service must agree updates
  // `host_->store()` as well.
  void given(const Given& s) {
    me()->phone = s.phone;
    me()->wbUid = s.wbUid;
    me()->wbName = s.wbName;
    // Both matching keys are written on every call, so a flag switched on by an earlier row or
    // case goes back to off when the next setup doesn't name it.
    KRSettingConfig::staticInstance().setUserCfg(
        {{std::string(KRSettingConfig::kAllowAddressBookMatch), s.matchPb},
         {std::string(KRSettingConfig::kAllowWeiboFriendMatch), s.matchWb}});
    engine_->setDebugMode(s.debug, false);
  }

  // Pushed as an opener does, through the screen kind.
  std::shared_ptr<Screen> open(int32_t tag, std::function<void()> finished = nullptr) {
    auto made = KRScreenFactories::make(KRScreenFactories::kBindingWb, {tag, std::move(finished)});
    // Yields null, with a recorded failure naming the class, if the factory made some other
    // screen. The failure doesn't stop the test by itself.
    auto screen = std::dynamic_pointer_cast<Screen>(made);
    EXPECT_TRUE(screen) << made->className();
    nav_->pushViewController(made, false);
    env_.runUntilIdle();
    driver_.settle();
    return screen;
  }

  // Comparing the result with a one-element vector checks the text and also that no second alert
  // is showing. With no alert up the vector is empty.
  static std::vector<std::string> alertMessages() {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }

  // The Weibo application answers the last sign-on with `status`.
  void weiboAnswers(int status, const std::string& wbUid, const std::string& token) {
    // This just stores the response; `weiboReturns` delivers it. In these tests status 0 is the
    // granted sign-on, while -1 and 1 must bind nothing. The refresh token is derived from the
    // token, so "wb-token-a" comes with "wb-token-a-refresh", which the binding test looks for in
    // the engine.
    social::WBAuthorizeResponse response;
    response.statusCode = status;
    response.userID = wbUid;
    response.accessToken = token;
    response.expirationDate = base::Date(2000000000);
    response.userInfo = {{"refresh_token", token + "-refresh"}};
    social::WeiboSDK::shared().setScriptedResponse(response);
  }
  // A tap must have started a sign-on first. Requests are numbered from 1, so the count is also
  // the number of the latest one: after two sign-ons n is 2 and the second is answered. A fatal
  // assertion leaves just this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void weiboReturns() {
    const size_t n = social::WeiboSDK::shared().authorizeRequests().size();
    ASSERT_GT(n, 0u);
    ASSERT_TRUE(social::WeiboSDK::shared().handleOpenURL(social::WeiboSDK::shared().responseURLForRequest(n),
                                                         &KRWeiboAuthManager::shareInstance()));
  }

  // Reads the title whether or not the line is hidden, so visibility needs a check of its own.
  std::string lineText(const Screen& s) { return s.wbBtnText->currentTitle(); }
};

// Every mode in each of its states, as drawn; a picture of each.
TEST_F(BindingWbTest, EachModeShowsItsTitleIconLineNoteAndButton) {
  const std::string wbLine = std::string("微博: ") + kWeiboName;
  // The rows cover the edges between states. A phone of one or two characters reads as unbound,
  // yet with the matching flag on, phone "1" still draws matching as on, while no phone at all
  // draws it as off. The Weibo flag likewise counts for nothing without a bound account, and the
  // unknown tag 7 is drawn as Weibo binding.
  const struct Row {
    const char* name;
    int32_t tag;
    Given setup;
    const char* title;
    std::string_view icon;
    std::optional<std::string> line;  // nothing: hidden
    const char* notePrefix;
    int noteLines;
    const char* button;
    bool red;
    bool enabled;
    bool unbindOffered;
  } rows[] = {
      {"phone-bound", -1, {kPhone}, "手机绑定", Screen::kPhoneIcon, std::string("你的手机号码: ") + kPhone,
       "手机号已绑定。", 2, "修改绑定的手机号码", true, true, true},
      {"phone-two-chars", -1, {"13"}, "手机绑定", Screen::kPhoneIcon, std::string("未绑定手机"), "绑定手机号,", 2,
       "绑定手机号码", false, true, false},
      {"phonebook-on", 2, {kPhone, {}, {}, true}, "手机通讯录匹配", Screen::kPhoneIcon,
       std::string("你的手机号: ") + kPhone, "通讯录匹配已开启。", 2, "停用", true, true, true},
      {"phonebook-on-short-phone", 2, {"1", {}, {}, true}, "手机通讯录匹配", Screen::kPhoneIcon,
       std::string("未绑定手机"), "通讯录匹配已开启。", 2, "停用", true, true, false},
      {"phonebook-off", 2, {kPhone}, "手机通讯录匹配", Screen::kPhoneIcon, std::nullopt, "启用手机通讯录匹配，", 3,
       "启用", false, true, true},
      {"phonebook-flag-without-phone", 2, {{}, {}, {}, true}, "手机通讯录匹配", Screen::kPhoneIcon, std::nullopt,
       "启用手机通讯录匹配，", 3, "启用", false, true, false},
      {"weibo-matching-on", 1, {kPhone, kWeiboUid, kWeiboName, false, true}, "微博", Screen::kWeiboMatchIcon, wbLine,
       "微博联系人匹配已开启。", 2, "停用", true, true, true},
      {"weibo-matching-off", 1, {kPhone, kWeiboUid, kWeiboName}, "微博", Screen::kWeiboMatchIcon, std::nullopt,
       "启用微博联系人匹配。", 2, "启用", false, true, true},
      {"weibo-matching-flag-without-weibo", 1, {kPhone, {}, {}, false, true}, "微博", Screen::kWeiboMatchIcon,
       std::nullopt, "启用微博联系人匹配。", 2, "启用", false, true, false},
      {"weibo-bound", 0, {kPhone, kWeiboUid, kWeiboName}, "微博绑定", Screen::kWeiboBoundIcon, wbLine, "已绑定微博。",
       2, "修改绑定的微博帐号", true, false, true},
      {"weibo-bound-debug", 0, {kPhone, kWeiboUid, kWeiboName, false, false, true}, "微博绑定",
       Screen::kWeiboBoundIcon, wbLine, "已绑定微博。", 2, "修改绑定的微博帐号", true, true, true},
      {"weibo-unbound", 0, {kPhone}, "微博绑定", Screen::kWeiboUnboundIcon, std::nullopt, "绑定微博，", 2,
       "绑定微博帐号", false, true, false},
      {"weibo-unbound-other-tag", 7, {kPhone}, "微博绑定", Screen::kWeiboUnboundIcon, std::nullopt, "绑定微博，", 2,
       "绑定微博帐号", false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    given(row.setup);
    auto screen = open(row.tag);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), row.title);
    ASSERT_TRUE(screen->iconBindImg->image());
    EXPECT_EQ(screen->iconBindImg->image()->name(), row.icon);
    // An empty `line` in the row means hidden, and the separator has to follow the line, or a
    // stray rule would be left in the panel.
    EXPECT_EQ(screen->wbBtnText->isHidden(), !row.line);
    EXPECT_EQ(screen->seperateLine->isHidden(), !row.line);
    if (row.line) {
      EXPECT_EQ(lineText(*screen), *row.line);
      EXPECT_TRUE(screen->wbBtnText->isEnabled());
      // With the line shown the panel has a fixed height of 125 and the button starts 15 below the
      // line.
      EXPECT_DOUBLE_EQ(screen->bindBkView->frame().height(), 125);
      EXPECT_DOUBLE_EQ(screen->bindBtn->frame().minY(), screen->wbBtnText->frame().maxY() + 15);
    } else {
      // With the line hidden the button moves up into its place, and the panel closes 15 below the
      // line's bottom edge. The hidden line must therefore keep a valid frame, since the rest is
      // measured from it.
      EXPECT_DOUBLE_EQ(screen->bindBtn->frame().minY(), screen->wbBtnText->frame().minY());
      EXPECT_DOUBLE_EQ(screen->bindBkView->frame().height(), screen->wbBtnText->frame().maxY() + 15);
    }
    // Just the opening words are compared, enough to tell the notes apart; a mismatch prints the
    // whole text.
    EXPECT_TRUE(screen->noteLabel->text().starts_with(row.notePrefix)) << screen->noteLabel->text();
    EXPECT_EQ(screen->noteLabel->numberOfLines(), row.noteLines);
    EXPECT_GE(screen->noteLabel->frame().minY(), screen->bindBkView->frame().maxY());
    EXPECT_EQ(screen->bindBtn->currentTitle(), row.button);
    EXPECT_EQ(screen->bindBtn->isEnabled(), row.enabled);
    ASSERT_TRUE(screen->bindBtn->currentBackgroundImage());
    EXPECT_EQ(screen->bindBtn->currentBackgroundImage()->name().starts_with("s_new_red_btn"), row.red);
    // The screen may have no right button or a hidden one; either counts as not offering to
    // unbind.
    EXPECT_EQ(screen->titleNavBarRightBtn != nullptr && !screen->titleNavBarRightBtn->isHidden(), row.unbindOffered);
    uitest::keepScreenshot(driver_, std::string("binding-") + row.name);
    // Leaves the stack as the row found it, so the next row's screen is again pushed on the same
    // base.
    nav_->popViewController(false);
    env_.runUntilIdle();
  }
}

// The Weibo name is fetched when none is stored: the answer fills the line,
// is kept in the user's record and tells the opener; an unknown Weibo user
// is an alert with the service's text, and the line waits.
TEST_F(BindingWbTest, AMissingWeiboNameIsFetchedAndAFailedFetchIsAnAlert) {
  // One user is known to the fake Weibo, so "404404" in the second case has nothing to be found
  // by.
  service::WeiboUsers::put(host_->store(), {{"idstr", kWeiboUid}, {"name", kWeiboName}});
  const struct Case {
    const char* wbUid;
    bool known;
  } cases[] = {{kWeiboUid, true}, {"404404", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wbUid);
    // Leaves `wbName` empty, which is what makes the screen fetch it once it is open.
    given({kPhone, c.wbUid});
    int told = 0;
    auto screen = open(0, [&] { ++told; });
    ASSERT_TRUE(screen);
    if (c.known) {
      ASSERT_TRUE(waitTicking([&] { return lineText(*screen) == std::string("微博: ") + kWeiboName; }));
      EXPECT_EQ(me()->wbName, kWeiboName);
      // The count starts at 0 for each case, so 1 means the opener heard of the fetched name
      // exactly once, and the failed case must leave it at 0.
      EXPECT_EQ(told, 1);
      EXPECT_TRUE(alertMessages().empty());
    } else {
      ASSERT_TRUE(waitTicking([&] { return !alertMessages().empty(); }));
      EXPECT_FALSE(alertMessages().front().empty());
      EXPECT_FALSE(me()->wbName);
      EXPECT_EQ(told, 0);
      // The alert is dismissed here so that it can't be taken for one raised by later steps.
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
    }
    nav_->popViewController(false);
    env_.runUntilIdle();
  }
}

// The phone mode opens the phone entry (tag 1): at once without a phone (a
// two-character one counts as none), after a confirmation with one.
TEST_F(BindingWbTest, ThePhoneModeOpensThePhoneEntry) {
  const struct Case {
    const char* phone;
    bool asks;
  } cases[] = {{kPhone, true}, {"13", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    given({c.phone});
    auto screen = open(-1);
    ASSERT_TRUE(driver_.tap(screen->bindBtn));
    driver_.settle();
    if (c.asks) {
      EXPECT_EQ(alertMessages(), std::vector<std::string>{"修改绑定的手机号码后，原手机号码的数据将被清空。"});
      // Cancelling must leave this screen on top and still usable, so the same button is tapped
      // again before the change is confirmed.
      ASSERT_TRUE(driver_.tapAlertButton("取消"));
      driver_.settle();
      EXPECT_EQ(nav_->topViewController(), screen);
      ASSERT_TRUE(driver_.tap(screen->bindBtn));
      ASSERT_TRUE(driver_.tapAlertButton("修改"));
      driver_.settle();
    }
    // For the two-character phone this is reached straight from the first tap, so an unexpected
    // confirmation would leave the wrong screen on top and fail the cast.
    auto entry = std::dynamic_pointer_cast<BindPhoneViewController>(nav_->topViewController());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->enterTag, 1);
    // The phone entry lies above the tested screen, so going back a single step would leave the
    // latter on the stack for the next case.
    nav_->popToRootViewController(false);
    env_.runUntilIdle();
  }
}

// Matching in either mode: switching on goes out at once behind "修改设置",
// switching off after a confirmation; the screen follows the service's
// answer, and a refusal shows "设置失败" and leaves the previous state.
TEST_F(BindingWbTest, MatchingSwitchesFollowTheServicesAnswer) {
  // `key` is the request parameter the switch must send, and `offQuestion` the full text of the
  // confirmation before switching off.
  const struct Case {
    int32_t tag;
    const char* key;
    const char* offQuestion;
  } cases[] = {{2, "allow_address_book_match", "停用后，手机通讯录的Fenro好友将不会被找到，同时服务器上你的通讯录数据也将被清空。"},
               {1, "allow_weibo_friend_match", "停用后，微博的Fenro好友将不会被找到。"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Gives the service's record the same Weibo uid that `given` puts in the client's, so both
    // sides start from one account.
    ASSERT_TRUE(host_->store().updateUser(kMeUid, {{"wb_uid", kWeiboUid}}));
    given({kPhone, kWeiboUid, kWeiboName});
    auto screen = open(c.tag);
    // Collects the values sent for this case's key and skips requests without it. A full pass of
    // on and then off reads {"true", "false"}.
    auto sent = [&] {
      std::vector<std::string> values;
      for (const auto& r : host_->api().requests("/users/update/privacy"))
        if (auto v = r.param(c.key)) values.push_back(*v);
      return values;
    };
    host_->api().clearRequests();
    // The real handler is kept both to be called from inside the gated one and to be put back at
    // the end of the case.
    auto privacy = host_->api().handlerFor("POST", "/users/update/privacy");
    auto gate = std::make_shared<Gate>();
    host_->api().setHandler("POST", "/users/update/privacy", [gate, privacy](const service::ApiRequest& request) {
      gate->wait();
      return privacy(request);
    });

    // Closed before the tap, so the answer can't arrive before the progress display has been
    // checked.
    gate->close();
    // Moves the clock past any earlier phone-book match. The phone-book case runs first and leaves
    // its match date behind; if that date equalled `tapped`, the Weibo case would wrongly count as
    // having matched.
    env_.advance(1);
    const base::Date tapped = base::Date::now();
    ASSERT_TRUE(driver_.tap(screen->bindBtn));
    ASSERT_TRUE(screen->progressHud);
    EXPECT_TRUE(driver_.isShowing("修改设置"));
    // The phone book is matched at once when its matching goes on.
    const auto matched = KRPbMatchManager::shareInstance().lastMatchDate();
    // Checks both directions: tag 2 must have a match dated at or after the tap, tag 1 must not.
    // The gate is still closed, so the match can't be waiting for the service's answer.
    EXPECT_EQ(matched && *matched >= tapped, c.tag == 2);
    gate->open();
    ASSERT_TRUE(waitTicking([&] { return screen->bindBtn->currentTitle() == "停用"; }));
    EXPECT_FALSE(screen->progressHud);
    env_.advance(1);  // the spinner fades out
    EXPECT_EQ(sent(), std::vector<std::string>{"true"});
    uitest::keepScreenshot(driver_, std::string("binding-matching-switched-on-") + std::to_string(c.tag));

    ASSERT_TRUE(driver_.tap(screen->bindBtn));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{c.offQuestion});
    ASSERT_TRUE(driver_.tapAlertButton("取消"));
    // Still the single "true" from switching on; a cancelled question must send nothing.
    EXPECT_EQ(sent().size(), 1u) << "cancelled";
    ASSERT_TRUE(driver_.tap(screen->bindBtn));
    ASSERT_TRUE(driver_.tapAlertButton("停用"));
    ASSERT_TRUE(waitTicking([&] { return screen->bindBtn->currentTitle() == "启用"; }));
    EXPECT_EQ(sent(), (std::vector<std::string>{"true", "false"}));
    env_.advance(1);

    // Replaces the gated handler with a refusal for every later call. Matching is off at this
    // point, so one tap sends the request without a question.
    host_->api().setReply("POST", "/users/update/privacy", service::ApiServer::failure("系统繁忙", "10001"));
    ASSERT_TRUE(driver_.tap(screen->bindBtn));
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("设置失败"); }));
    EXPECT_FALSE(screen->progressHud);
    EXPECT_EQ(screen->bindBtn->currentTitle(), "启用") << "the previous state";
    // Without this the next case would pick up the refusal as its "real" handler and could not
    // switch on.
    host_->api().setHandler("POST", "/users/update/privacy", privacy);
    env_.advance(2);
    nav_->popViewController(false);
    env_.runUntilIdle();
  }
}

// The settings store has one delegate slot: each screen takes it when made,
// and gives it up when it goes only while it still holds it.
TEST_F(BindingWbTest, TheStoresDelegateSlotIsEmptiedOnlyByItsHolder) {
  auto& store = KRSettingConfig::staticInstance();
  // `other` stays alive throughout, so when the slot stops pointing at it, that is because the
  // screen took the slot and not because the old delegate expired.
  auto other = std::make_shared<SettingConfigChangeD>();
  store.settingDelegater = other;
  auto lower = open(2);
  EXPECT_EQ(store.settingDelegater.lock(), std::static_pointer_cast<SettingConfigChangeD>(lower));
  auto upper = open(1);
  EXPECT_EQ(store.settingDelegater.lock(), std::static_pointer_cast<SettingConfigChangeD>(upper));

  // The lower screen goes first (taken out of the stack): the slot stays the upper one's.
  nav_->setViewControllers({nav_->viewControllers().front(), upper}, false);
  env_.runUntilIdle();
  // The test's own pointer would keep the screen alive, so it is dropped after a weak one is
  // taken. The expired weak pointer proves that the destructor has run before the slot is
  // examined.
  std::weak_ptr<Screen> lowerGone = lower;
  lower.reset();
  ASSERT_TRUE(lowerGone.expired());
  EXPECT_EQ(store.settingDelegater.lock(), std::static_pointer_cast<SettingConfigChangeD>(upper));

  nav_->popViewController(false);
  env_.runUntilIdle();
  driver_.settle();
  std::weak_ptr<Screen> upperGone = upper;
  upper.reset();
  ASSERT_TRUE(upperGone.expired());
  EXPECT_TRUE(store.settingDelegater.expired());
  // `expired()` is also true for a slot still pointing at a destroyed screen. Such a pointer keeps
  // its control block and so orders differently from an empty one; when neither `owner_before`
  // holds, the slot really is empty.
  EXPECT_FALSE(store.settingDelegater.owner_before(std::weak_ptr<SettingConfigChangeD>()) ||
               std::weak_ptr<SettingConfigChangeD>().owner_before(store.settingDelegater))
      << "emptied, not left pointing at the gone screen";
}

// The user-record notification redraws the screen.
TEST_F(BindingWbTest, TheUserRecordNotificationRedraws) {
  given({kPhone});
  auto screen = open(-1);
  EXPECT_EQ(lineText(*screen), std::string("你的手机号码: ") + kPhone);
  // Changing the record alone doesn't redraw. The line is read right after the post, with no
  // waiting between, so the redraw has to happen during the notification itself.
  me()->phone = "13900000999";
  base::NotificationCenter::defaultCenter().post(KorvaleEngine::kUserInfoChangedNotification);
  EXPECT_EQ(lineText(*screen), "你的手机号码: 13900000999");
}

// Binding Weibo: a cancelled or failed sign-on does nothing; a granted one
// binds with its tokens, takes the Weibo uid from the authorisation and
// names the account; a token Weibo does not vouch for shows the service's
// text and leaves the account unbound.
TEST_F(BindingWbTest, BindingWeiboActsOnAGrantedSignOnOnly) {
  service::WeiboUsers::put(host_->store(), {{"idstr", kWeiboUid}, {"name", kWeiboName}});
  // The fake Weibo vouches for "wb-token-a" as this uid's token. "wb-forged", used below, is
  // deliberately not registered.
  service::WeiboUsers::grantToken(host_->store(), "wb-token-a", kWeiboUid);
  given({kPhone});
  int told = 0;
  auto screen = open(0, [&] { ++told; });
  auto binds = [&] { return host_->api().requestCount("/weiboport/bind_by_token"); };

  // Neither status is the granted 0. The clock is moved on before counting, so that a binding sent
  // late would still be noticed.
  for (int status : {-1, 1}) {
    weiboAnswers(status, kWeiboUid, "wb-token-a");
    ASSERT_TRUE(driver_.tap("绑定微博帐号"));
    ASSERT_NO_FATAL_FAILURE(weiboReturns());
    env_.advance(1);
    EXPECT_EQ(binds(), 0u) << status;
    EXPECT_FALSE(screen->progressHud);
  }

  weiboAnswers(0, kWeiboUid, "wb-forged");
  // The service holds the binding until its HUD has been seen.
  host_->api().stall("POST", "/weiboport/bind_by_token");
  ASSERT_TRUE(driver_.tap("绑定微博帐号"));
  ASSERT_NO_FATAL_FAILURE(weiboReturns());
  EXPECT_TRUE(driver_.isShowing("绑定微博帐号..."));
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("微博授权已失效，请重新授权"); }));
  // The refused token must leave no uid behind, although the authorisation response carried one.
  EXPECT_FALSE(me()->wbUid);
  env_.advance(2);

  // The same screen is used again after the refusal, which shows that a failed binding leaves it
  // ready for another sign-on.
  weiboAnswers(0, kWeiboUid, "wb-token-a");
  ASSERT_TRUE(driver_.tap("绑定微博帐号"));
  ASSERT_NO_FATAL_FAILURE(weiboReturns());
  ASSERT_TRUE(waitTicking([&] { return lineText(*screen) == std::string("微博: ") + kWeiboName; }));
  EXPECT_EQ(me()->wbUid, kWeiboUid);
  EXPECT_EQ(engine_->wbToken(), "wb-token-a");
  EXPECT_EQ(engine_->wbRefreshToken(), "wb-token-a-refresh");
  // One call over the whole test: the cancelled, failed and refused attempts told the opener
  // nothing.
  EXPECT_EQ(told, 1);
  EXPECT_EQ(screen->bindBtn->currentTitle(), "修改绑定的微博帐号");
  EXPECT_FALSE(screen->bindBtn->isEnabled()) << "changing needs debug mode";
  // The service's own record is checked too, since the client's could show the account without the
  // binding having been stored.
  EXPECT_EQ(host_->store().user(kMeUid)->value("wb_uid", ""), kWeiboUid);
}

// Changing the bound Weibo account (debug mode): the unbinding goes out and
// the sign-on starts at once, but a sign-on that returns first holds its
// binding until the unbinding was answered (a binding that overtook it would
// be undone by it); a refused unbinding binds nothing.
TEST_F(BindingWbTest, ChangingWeiboBindsOnlyAfterTheUnbindingWasAnswered) {
  service::WeiboUsers::put(host_->store(), {{"idstr", "5550302"}, {"name", "新的微博"}});
  service::WeiboUsers::grantToken(host_->store(), "wb-token-new", "5550302");
  // Service and client both start on the old account, 5550301; the change is to 5550302.
  ASSERT_TRUE(host_->store().updateUser(kMeUid, {{"wb_uid", kWeiboUid}, {"wb_name", kWeiboName}}));
  // The last `true` is debug mode, without which the change button of a bound account is disabled.
  given({kPhone, kWeiboUid, kWeiboName, false, false, true});
  auto screen = open(0);
  ASSERT_TRUE(screen->bindBtn->isEnabled());
  auto gate = std::make_shared<Gate>();
  auto unbind = host_->api().handlerFor("POST", "/weiboport/unbind");
  ASSERT_TRUE(unbind);
  // The gate isn't closed for the first attempt, so the refusal comes through at once. The second
  // attempt closes it to hold the unbinding's answer.
  host_->api().setHandler("POST", "/weiboport/unbind", [gate, unbind](const service::ApiRequest& request) {
    gate->wait();
    return unbind(request);
  });
  auto change = [&] {
    ASSERT_TRUE(driver_.tap(screen->bindBtn));
    EXPECT_EQ(alertMessages(),
              std::vector<std::string>{"修改绑定的微博帐号后，相关数据将更换，如：个人资料、微博好友、登录Fenro的微博帐号。"});
    ASSERT_TRUE(driver_.tapAlertButton("修改"));
  };
  // Scripted once and used by both attempts, so the refused one would have had a valid token to
  // bind with.
  weiboAnswers(0, "5550302", "wb-token-new");

  // The service refuses the unbinding (no phone left): nothing is bound.
  ASSERT_TRUE(host_->store().updateUser(kMeUid, {{"phone", nullptr}}));
  ASSERT_NO_FATAL_FAILURE(change());
  ASSERT_NO_FATAL_FAILURE(weiboReturns());
  ASSERT_TRUE(waitTicking([&] { return !alertMessages().empty(); }));
  EXPECT_EQ(ui::AlertView::visibleAlerts().front()->title(), "解绑微博");
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // Time passes after the alert is dismissed, so that a binding merely delayed by the refusal
  // would show up in the count.
  env_.advance(1);
  EXPECT_EQ(host_->api().requestCount("/weiboport/bind_by_token"), 0u);
  EXPECT_EQ(me()->wbUid, kWeiboUid);

  // With a phone on the service's record again, the second unbinding is accepted.
  ASSERT_TRUE(host_->store().updateUser(kMeUid, {{"phone", kPhone}}));
  gate->close();
  ASSERT_NO_FATAL_FAILURE(change());
  // The refused request was the first, so 2 means the second has reached the service and is held
  // there. Waiting for it fixes the order: the unbinding is under way before the sign-on returns.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount("/weiboport/unbind") == 2; }));
  EXPECT_EQ(social::WeiboSDK::shared().authorizeRequests().size(), 2u) << "the sign-on did not wait";
  ASSERT_NO_FATAL_FAILURE(weiboReturns());
  env_.advance(1);
  // The sign-on is back but its binding is parked. Without that hold, the count below would
  // already be 1.
  EXPECT_TRUE(screen->isWaitingForUnbind());
  EXPECT_EQ(host_->api().requestCount("/weiboport/bind_by_token"), 0u) << "held until the unbinding is answered";
  gate->open();
  ASSERT_TRUE(waitTicking([&] { return lineText(*screen) == "微博: 新的微博"; }));
  // Exactly one binding across both attempts, so releasing the held sign-on doesn't send it twice.
  EXPECT_EQ(host_->api().requestCount("/weiboport/bind_by_token"), 1u);
  EXPECT_EQ(me()->wbUid, "5550302");
  EXPECT_EQ(host_->store().user(kMeUid)->value("wb_uid", ""), "5550302") << "not undone by the unbinding";
  uitest::keepScreenshot(driver_, "binding-weibo-changed");
}

// The bar's right button unbinds Weibo: the record forgets it, the button
// goes, the opener is told; the service's refusal is an alert and changes
// nothing.
TEST_F(BindingWbTest, TheBarButtonUnbindsWeibo) {
  // Without a phone on the service's side Weibo is the sole login, which makes the first unbinding
  // fail.
  ASSERT_TRUE(host_->store().updateUser(kMeUid, {{"phone", nullptr}, {"wb_uid", kWeiboUid}}));
  given({std::nullopt, kWeiboUid, kWeiboName});
  int told = 0;
  auto screen = open(0, [&] { ++told; });
  ASSERT_TRUE(screen->titleNavBarRightBtn);
  ASSERT_TRUE(driver_.tap(screen->titleNavBarRightBtn));
  // Unlike the phone, Weibo is unbound without a question first, so the alert awaited here is
  // already the service's refusal.
  ASSERT_TRUE(waitTicking([&] { return !alertMessages().empty(); }));
  EXPECT_EQ(ui::AlertView::visibleAlerts().front()->title(), "解绑微博");
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(me()->wbUid, kWeiboUid) << "Weibo is the only way in";

  // Just the service's record gains a phone; the client's still has none. That the second tap
  // succeeds shows the decision is the service's and not the screen's.
  ASSERT_TRUE(host_->store().updateUser(kMeUid, {{"phone", kPhone}}));
  ASSERT_TRUE(driver_.tap(screen->titleNavBarRightBtn));
  ASSERT_TRUE(waitTicking([&] { return !me()->wbUid; }));
  EXPECT_FALSE(me()->wbName);
  EXPECT_FALSE(screen->titleNavBarRightBtn);
  // The refused attempt didn't count; the opener is told once the account has really gone.
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(engine_->accountID());
  EXPECT_EQ(screen->bindBtn->currentTitle(), "绑定微博帐号");
  EXPECT_TRUE(screen->wbBtnText->isHidden());
}

// A new user's way through: with only a phone, unbinding it is refused;
// A binds Weibo through the Weibo application and sees the Weibo name; back
// on the phone screen the phone can now go, and the screen says so.
TEST_F(BindingWbTest, APhoneMayGoOnlyOnceWeiboIsBound) {
  ASSERT_TRUE(host_->store().updateUser(kMeUid, {{"phone", kPhone}}));
  service::WeiboUsers::put(host_->store(), {{"idstr", kWeiboUid}, {"name", kWeiboName}});
  service::WeiboUsers::grantToken(host_->store(), "wb-token-a", kWeiboUid);
  given({kPhone});
  auto phone = open(-1);
  ASSERT_TRUE(phone->titleNavBarRightBtn);
  EXPECT_EQ(phone->titleNavBarRightBtn->currentTitle(), "解绑");
  // Taps the bar button and accepts the question. It returns before the service has answered, so
  // each use is followed by a wait for its own outcome.
  auto unbindPhone = [&] {
    ASSERT_TRUE(driver_.tap(phone->titleNavBarRightBtn));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"解绑后将不能用手机号登陆，如需解绑，请点击确定"});
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
  };
  ASSERT_NO_FATAL_FAILURE(unbindPhone());
  ASSERT_TRUE(waitTicking([&] { return !alertMessages().empty(); }));
  EXPECT_EQ(ui::AlertView::visibleAlerts().front()->title(), "解绑手机");
  // The question is an alert as well, so the message is what proves that this one is the refusal.
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"手机号是你唯一的登录方式，请先绑定微博"});
  uitest::keepScreenshot(driver_, "binding-phone-unbind-refused");
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(me()->phone, kPhone);

  // Pushed above the phone screen, which stays on the stack and is the same object returned to
  // below.
  auto weibo = open(0);
  weiboAnswers(0, kWeiboUid, "wb-token-a");
  ASSERT_TRUE(driver_.tap("绑定微博帐号"));
  ASSERT_NO_FATAL_FAILURE(weiboReturns());
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(std::string("微博: ") + kWeiboName); }));
  env_.advance(2);
  uitest::keepScreenshot(driver_, "binding-weibo-bound-journey");
  ASSERT_TRUE(driver_.tap(weibo->titleNavBarLeftButton));
  driver_.settle();
  // Going back must reveal the existing phone screen, since the following steps go on using its
  // buttons.
  ASSERT_EQ(nav_->topViewController(), phone);

  // The same steps as in the refused attempt; what changed in between is that the service now
  // knows a Weibo account for this user.
  ASSERT_NO_FATAL_FAILURE(unbindPhone());
  ASSERT_TRUE(waitTicking([&] { return !me()->phone; }));
  EXPECT_TRUE(alertMessages().empty());
  EXPECT_EQ(lineText(*phone), "未绑定手机");
  EXPECT_EQ(phone->bindBtn->currentTitle(), "绑定手机号码");
  EXPECT_FALSE(phone->titleNavBarRightBtn);
  EXPECT_FALSE(driver_.isShowing("解绑"));
  EXPECT_FALSE(engine_->accountID());
  // The key itself has to be gone from the service's record; an empty phone would not pass.
  EXPECT_FALSE(host_->store().user(kMeUid)->contains("phone"));
  EXPECT_EQ(host_->store().user(kMeUid)->value("wb_uid", ""), kWeiboUid);
  uitest::keepScreenshot(driver_, "binding-phone-unbound");
}

}  // namespace binding_wb_view_controller_test
}  // namespace parlix
