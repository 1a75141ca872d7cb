// The one-to-one call screen against a recording media facade, on mock
// time: its texts, how each ending closes it once and which record the
// caller leaves, the busy tip, a failed answer, the connection line, the
// loudspeaker and mute switches, and the volume both ways.

#include "calls/screens/PhoneCallsViewController.h"

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/Shell/test/RecordingVoiceCallFacade.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "calls/test/CallScreenTest.h"
#include "data/KRMsgManager.h"
#include "platform/av/MusicPlayer.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

namespace parlix::test {
namespace phone_calls_view_controller_test {

TEST(PhoneCallsTextsTest, DurationAndConnectionTexts) {
  struct Duration {
    int64_t seconds;
    const char* text;
  };
  // Hours are padded to two digits but may grow past them, so 360000 s reads 100:00:00 instead of
  // wrapping into days, and a negative count reads as zero.
  for (const Duration c : {Duration{0, "00:00:00"}, Duration{65, "00:01:05"}, Duration{3599, "00:59:59"},
                           Duration{3600, "01:00:00"}, Duration{360000, "100:00:00"}, Duration{-3, "00:00:00"}})
    EXPECT_EQ(PhoneCallsViewController::durationText(c.seconds), c.text) << c.seconds;
  struct Link {
    int state;
    // An absent text differs from an empty one: state 3 has no words of its own, and the
    // connection line then keeps what it showed before.
    std::optional<std::string> text;
  };
  for (const Link& c : {Link{-1, "网络未连接"}, Link{0, "网络未连接"}, Link{1, "网络未连接"}, Link{2, "网络正常"},
                       Link{3, std::nullopt}, Link{4, "连接中..."}})
    EXPECT_EQ(PhoneCallsViewController::linkStateText(c.state), c.text) << c.state;
}

// The call sits in the outer object as a string, so a reader has to parse twice. The inner object
// is compared whole, which makes an added or renamed key fail here too.
TEST(PhoneCallsTextsTest, TheRecordBodyNestsTheCallAsJsonText) {
  const auto outer = nlohmann::json::parse(PhoneCallsViewController::callRecordBody(2, 65));
  EXPECT_EQ(outer["id"], 50003);
  ASSERT_TRUE(outer["body"].is_string());
  EXPECT_EQ(nlohmann::json::parse(outer["body"].get<std::string>()),
            (nlohmann::json{{"type", "voice_chat"},
                            {"data", {{"desc", "语音通话"}, {"callmsg", {{"CallStatus", 2}, {"callTime", 65}}}}}}));
}

class PhoneCallsScreenTest : public CallScreenTest {
 protected:
  void SetUp() override {
    // The base fixture resets the screen factories, so the registration has to come after it.
    CallScreenTest::SetUp();
    PhoneCallsViewController::registerScreen();
  }
  void TearDown() override {
    // The fixture's own reference goes first; otherwise it would keep the screen alive while the
    // base pops the stack and purges the managers.
    screen.reset();
    CallScreenTest::TearDown();
  }

  // The calling side as the chat opens it, or the called side as the manager does.
  void open(bool calling) {
    screen.reset();
    if (calling) {
      KRScreenFactories::PhoneCallsArgs args;
      args.isCallFriend = true;
      args.calledUid = "20001";
      nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kPhoneCalls, std::move(args)), true);
      // On this path the test pushes the screen itself, so it also sets the in-call mark, in the
      // same order as ChatCalls::beginMediaCall.
      VoicemediaManager::shareInstance().setIsInConference(VoicemediaManager::kInCall);
    } else {
      base::NotificationCenter::defaultCenter().post(VoicemediaManager::kIncomingCallNotice, nullptr,
                                                     {{"uid", "20001"}});
    }
    driver.settle();
    // The cast gives null when something else is on top, so the assertion below catches a call
    // screen that did not open.
    screen = std::dynamic_pointer_cast<PhoneCallsViewController>(nav->topViewController());
    ASSERT_TRUE(screen);
  }
  // Fails the test at once when the screen did not open.
  bool opened(bool calling) {
    // A failed ASSERT inside open() leaves open() alone, not the test that called it. The result
    // is handed back as a bool so that ASSERT_TRUE(opened(...)) can stop the test itself.
    open(calling);
    return !HasFatalFailure() && screen != nullptr;
  }
  // The facade holds its listener weakly, so this is null once the listener has gone.
  std::shared_ptr<VoiceCallEvents> events() { return facade->events.lock(); }
  static VoicemediaManager& manager() { return VoicemediaManager::shareInstance(); }
  static std::shared_ptr<KRUserInfo> peer(const std::string& name) {
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic({{"id", "20001"}, {"name", name}});
    return user;
  }
  bool onStack() const {
    for (const auto& vc : nav->viewControllers())
      if (vc == screen) return true;
    return false;
  }
  // The call records left in the peer's chat since the last look, as {status, seconds}.
  std::vector<std::pair<int, int>> records() {
    // Message ids already returned are kept in seen_, so each round of a looped test gets the
    // records of its own call, although all of them lie in the same chat.
    std::vector<std::pair<int, int>> out;
    for (const auto& m : KRMsgManager::shareInstance().getLocalLatestMessagesForUserId("20001", 50)) {
      if (m->msgType != PhoneCallsViewController::kCallRecordType || !seen_.insert(m->msgId).second) continue;
      auto outer = nlohmann::json::parse(m->msgBody().value_or(""), nullptr, false);
      auto inner = nlohmann::json::parse(outer.value("body", ""), nullptr, false);
      const auto& call = inner["data"]["callmsg"];
      // A field missing from callmsg becomes -1, which matches none of the expected records.
      out.emplace_back(call.value("CallStatus", -1), call.value("callTime", -1));
    }
    return out;
  }
  std::string tip() const {
    // Without a tip on the screen the result is an empty string, so a comparison fails with a
    // readable message.
    auto hud = ui::ProgressHUD::HUDForView(screen->view());
    return hud ? hud->detailsLabelText() : std::string();
  }

  std::shared_ptr<PhoneCallsViewController> screen;
  std::set<uint64_t> seen_;
};

// Each row opens a fresh screen, may connect it, ends the call one way and compares what is left
// behind. The expected pairs show the statuses: 0 for the caller's hang-up before connecting, 1
// for an end from the peer before connecting, 2 for a connected call with its seconds, and 3 for a
// media error.
TEST_F(PhoneCallsScreenTest, EachEndingClosesTheScreenOnceAndOnlyTheCallerLeavesItsRecord) {
  enum Ending { kPeerEnds, kOwnHangUpThenEnd, kError };
  struct Case {
    const char* name;
    bool calling;
    bool connects;
    Ending ending;
    bool switchOn;
    std::vector<std::pair<int, int>> recorded;
  };
  const std::vector<Case> cases = {
      {"own hang-up before connecting", true, false, kOwnHangUpThenEnd, true, {{0, 0}}},
      {"refused before connecting", true, false, kPeerEnds, true, {{1, 0}}},
      {"connected for 65 s", true, true, kPeerEnds, true, {{2, 65}}},
      {"connected, own hang-up", true, true, kOwnHangUpThenEnd, true, {{2, 65}}},
      {"media error", true, false, kError, true, {{3, 0}}},
      {"switched off", true, true, kPeerEnds, false, {}},
      {"called side, connected", false, true, kPeerEnds, true, {}},
      {"called side, error", false, false, kError, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(opened(c.calling));
    // Depth of the stack without the call screen. Comparing with it at the end catches a screen
    // that stayed as well as a second pop that took the one below.
    const size_t below = nav->viewControllers().size() - 1;
    // The called side has to answer first, in the error row too, where the call then fails without
    // having connected.
    if (!c.calling) ASSERT_TRUE(driver.tap(screen->acceptBtn));
    if (c.connects) {
      events()->mediaCallConnectedByUser("20001");
      driver.settle();
      // The extra 0.2 s puts the clock safely past the 65th second and well short of the 66th, so
      // both the label and the record read 65.
      env_.advance(65.2);
      EXPECT_EQ(screen->timeLabel->text(), "00:01:05");
      EXPECT_FALSE(screen->timeLabel->isHidden());
    }
    if (c.ending == kOwnHangUpThenEnd) {
      // Emptied so that the comparison sees the hang-up and nothing from the opening of the
      // screen.
      facade->log.clear();
      ASSERT_TRUE(driver.tap(screen->connectBtn));
      EXPECT_EQ(facade->log, std::vector<std::string>{"terminate 20001"});
      // The mark is set by a hang-up before the call connects. The end event that follows is the
      // same as in the refused row, yet this row leaves status 0 and that one status 1.
      EXPECT_EQ(screen->isSelfCancel(), !c.connects);
    }
    // The chat's switch text may turn the module off during a call.
    if (!c.switchOn) VoicemediaManager::shareInstance().setMediaSwitchOn(false);
    // The first ending goes in through the manager, while the repeated one below goes straight to
    // the screen.
    auto& e = manager();
    if (c.ending == kError)
      e.mediaCallError(base::Error{"m", 101, "", nullptr}, "20001");
    else
      e.mediaCallEndByUser("20001");
    // A late second ending finds the screen closed.
    screen->mediaCallEndByUser("20001");
    driver.settle();
    // One more second lets delayed work run before the checks, so a late pop or a second record
    // would still be noticed.
    env_.advance(1);
    EXPECT_TRUE(screen->isClosed());
    EXPECT_FALSE(onStack());
    EXPECT_EQ(nav->viewControllers().size(), below);
    EXPECT_EQ(records(), c.recorded);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(VoicemediaManager::shareInstance().isInConference(), VoicemediaManager::kNotInCall);
    if (!c.switchOn) {
      // The manager lives on across the rows, so the switch is put back and the manager logged in
      // again before the next row opens its call.
      VoicemediaManager::shareInstance().setMediaSwitchOn(true);
      VoicemediaManager::shareInstance().login();
    }
  }
}

TEST_F(PhoneCallsScreenTest, ABusyPeerShowsTheTipAndTheScreenClosesTwoSecondsLater) {
  struct Case {
    bool connected;
    std::vector<std::pair<int, int>> recorded;
  };
  for (const Case& c : {Case{false, {{1, 0}}}, Case{true, {{2, 3}}}}) {
    SCOPED_TRACE(c.connected);
    ASSERT_TRUE(opened(true));
    if (c.connected) {
      events()->mediaCallConnectedByUser("20001");
      // Three whole seconds have passed when the busy event comes. The screen goes about 2.1 s
      // later, yet the expected record still says 3, so the time spent showing the tip is not
      // counted.
      env_.advance(3.5);
    }
    facade->log.clear();
    events()->mediaCallRemotePauseByUser("20001");
    env_.runUntilIdle();
    EXPECT_EQ(tip(), "对方忙");
    // Layout is forced here because the checks below compare frames, which have to be final.
    screen->view()->layoutIfNeeded();
    // The tip covers no caption: "正在呼叫…" is gone, a call's duration stays readable above it.
    auto hud = ui::ProgressHUD::HUDForView(screen->view());
    ASSERT_TRUE(hud);
    EXPECT_FALSE(driver.isShowing(PhoneCallsViewController::kCalling));
    // The duration label stays hidden for a call that did not connect, so the overlap check below
    // applies to the connected row alone.
    EXPECT_EQ(screen->timeLabel->isHidden(), !c.connected);
    if (c.connected)
      EXPECT_FALSE(hud->convertRectTo(hud->boxRect(), screen->view().get()).intersects(screen->timeLabel->frame()));
    // The box is converted to the space of the screen's view first, since rectangles from two
    // coordinate spaces cannot be compared.
    EXPECT_FALSE(hud->convertRectTo(hud->boxRect(), screen->view().get()).intersects(screen->nameLabel->frame()));
    uitest::keepScreenshot(driver, c.connected ? "call_busy_after_connecting" : "call_busy_while_calling");
    // The two steps bracket the delay of two seconds: at 1.9 s the screen is still there, and by
    // 2.1 s it has closed or hung up.
    env_.advance(1.9);
    EXPECT_TRUE(onStack());
    env_.advance(0.2);
    if (c.connected) {
      // Connected: hung up, and the end that follows closes it.
      EXPECT_EQ(facade->log, std::vector<std::string>{"terminate 20001"});
      EXPECT_TRUE(onStack());
      screen->mediaCallEndByUser("20001");
    }
    driver.settle();
    EXPECT_FALSE(onStack());
    EXPECT_EQ(records(), c.recorded);
  }
}

TEST_F(PhoneCallsScreenTest, TheCalledSideAnswersOrRefusesAndAFailedAnswerHangsUp) {
  manager().voipUInfo = peer("Bea");
  ASSERT_TRUE(opened(false));
  EXPECT_EQ(screen->nameLabel->text(), "Bea");
  EXPECT_TRUE(screen->buttonContainerView->isHidden());
  EXPECT_FALSE(screen->buttonIncomingView->isHidden());
  EXPECT_TRUE(screen->timeLabel->isHidden());
  uitest::keepScreenshot(driver, "call_incoming");
  // Makes the facade's answer to accept a failure with code 1002.
  facade->acceptAnswer = 1002;
  facade->log.clear();
  ASSERT_TRUE(driver.tap(screen->acceptBtn));
  // The buttons change over on the tap itself, even though the answer fails.
  EXPECT_FALSE(screen->buttonContainerView->isHidden());
  EXPECT_TRUE(screen->buttonIncomingView->isHidden());
  EXPECT_FALSE(screen->timeLabel->isHidden());
  const auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message(), "网络差,不适合通话,请稍后再试");
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_EQ(facade->log, (std::vector<std::string>{"accept", "terminate 20001"}));
  // No end event was sent: after a failed answer the screen closes by itself, whereas the refusal
  // below has to wait for one.
  EXPECT_FALSE(onStack());

  // Refusing only ends the call; the end event closes the screen.
  manager().setIsInConference(VoicemediaManager::kNotInCall);
  driver.settle();
  ASSERT_TRUE(opened(false));
  facade->log.clear();
  ASSERT_TRUE(driver.tap(screen->refuseBtn));
  EXPECT_EQ(facade->log, std::vector<std::string>{"terminate 20001"});
  EXPECT_TRUE(onStack());
  events()->mediaCallEndByUser("20001");
  driver.settle();
  EXPECT_FALSE(onStack());
}

TEST_F(PhoneCallsScreenTest, ThePeerComesFromTheCachedRecordOrTheFollowings) {
  // The cached record has the uid of the person being called, so its name can be shown at once.
  VoicemediaManager::shareInstance().voipUInfo = peer("Cached Peer");
  ASSERT_TRUE(opened(true));
  EXPECT_EQ(screen->nameLabel->text(), "Cached Peer");
  EXPECT_EQ(screen->numberLabel->text(), "20001");
  events()->mediaCallEndByUser("20001");
  driver.settle();
  auto nameless = std::make_shared<KRUserInfo>();
  // The uid matches but there is no name, which brings up the general word for a friend.
  nameless->setUserInfoByJsonDic({{"id", "20001"}});
  VoicemediaManager::shareInstance().voipUInfo = nameless;
  ASSERT_TRUE(opened(true));
  EXPECT_EQ(screen->nameLabel->text(), "好友");
  events()->mediaCallEndByUser("20001");
  driver.settle();
  // The record cached for a call still in progress is another person's.
  auto other = std::make_shared<KRUserInfo>();
  // The uid 20009 differs from the 20001 in the incoming notice, so neither the name nor the
  // record itself may be taken over.
  other->setUserInfoByJsonDic({{"id", "20009"}, {"name", "First Call"}});
  VoicemediaManager::shareInstance().voipUInfo = other;
  ASSERT_TRUE(opened(false));
  EXPECT_NE(screen->nameLabel->text(), "First Call");
  EXPECT_TRUE(screen->userInfo != other);
}

TEST_F(PhoneCallsScreenTest, TheConnectionLineShowsItsStateAndHidesAboveNotConnected) {
  ASSERT_TRUE(opened(true));
  struct Case {
    int state;
    std::string text;
    bool hidesLater;
  };
  // The order of the rows matters: state 3 has no text, so its row expects the words left by state
  // 2 just before it.
  for (const Case& c : {Case{2, "网络正常", true}, Case{3, "网络正常", true}, Case{4, "连接中...", true},
                       Case{0, "网络未连接", false}, Case{1, "网络未连接", false}}) {
    SCOPED_TRACE(c.state);
    screen->updateNetState(c.state);
    EXPECT_FALSE(screen->linkState->isHidden());
    EXPECT_EQ(screen->linkState->text(), c.text);
    // The line hides after about 1.5 s: it is still visible at 1.4 s and gone at 1.6 s. States 0
    // and 1 leave it standing.
    env_.advance(1.4);
    EXPECT_FALSE(screen->linkState->isHidden());
    env_.advance(0.2);
    EXPECT_EQ(screen->linkState->isHidden(), c.hidesLater);
  }
  // A state shown later keeps an earlier one's hiding from hiding it.
  screen->updateNetState(2);
  env_.advance(1);
  screen->updateNetState(0);
  // Two seconds after state 2 its hiding would have been due, and state 0 does not hide the line,
  // so a hidden line here could come from the earlier state alone.
  env_.advance(1);
  EXPECT_FALSE(screen->linkState->isHidden());
}

TEST_F(PhoneCallsScreenTest, LoudspeakerAndMuteStartOffEachLoadAndFlipOnTaps) {
  manager().voipUInfo = peer("Bea");
  facade->log.clear();
  ASSERT_TRUE(opened(true));
  // Loading sends both switches to the facade, so the media side starts from the same state that
  // the buttons show.
  EXPECT_EQ(facade->log, (std::vector<std::string>{"unmute", "speaker off"}));
  facade->log.clear();
  ASSERT_TRUE(driver.tap(screen->speakerBtn));
  ASSERT_TRUE(driver.tap(screen->muteBtn));
  EXPECT_TRUE(screen->speakerEnable());
  EXPECT_TRUE(screen->muteEnable());
  events()->mediaCallConnectedByUser("20001");
  env_.advance(5.5);
  uitest::keepScreenshot(driver, "call_connected");
  ASSERT_TRUE(driver.tap(screen->muteBtn));
  // Mute was tapped twice and the loudspeaker once, so the loudspeaker is still on when this call
  // ends.
  EXPECT_EQ(facade->log, (std::vector<std::string>{"speaker on", "mute", "unmute"}));
  events()->mediaCallEndByUser("20001");
  driver.settle();
  facade->log.clear();
  ASSERT_TRUE(opened(true));
  EXPECT_FALSE(screen->speakerEnable());
  EXPECT_FALSE(screen->muteEnable());
  // The facade is the same one as before, and its loudspeaker was left on. Sending the off state
  // again keeps the last call's setting out of this one.
  EXPECT_EQ(facade->log, (std::vector<std::string>{"unmute", "speaker off"}));
}

TEST_F(PhoneCallsScreenTest, TheVolumeSliderFollowsTheMusicVolumeBothWays) {
  auto& player = av::MusicPlayer::applicationMusicPlayer();
  player.setVolume(0.3);
  ASSERT_TRUE(opened(true));
  EXPECT_DOUBLE_EQ(screen->volumeSlider->value(), 0.3);
  // Player to slider: a change made with the volume keys has to move the slider.
  player.pressVolumeKeysForTesting(0.8);
  EXPECT_DOUBLE_EQ(screen->volumeSlider->value(), 0.8);
  // Slider to player: the test sets the value and then sends the change action itself, in place of
  // a user's drag.
  screen->volumeSlider->setValue(0.25);
  screen->volumeSlider->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  EXPECT_DOUBLE_EQ(player.volume(), 0.25);
  events()->mediaCallEndByUser("20001");
  driver.settle();
  player.pressVolumeKeysForTesting(0.9);
  // Once the screen has closed, the player must no longer be asked to report its changes.
  EXPECT_FALSE(player.isGeneratingPlaybackNotifications());
}

}  // namespace phone_calls_view_controller_test
}  // namespace parlix::test
