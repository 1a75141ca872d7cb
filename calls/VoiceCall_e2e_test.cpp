// A one-to-one call as two people make it, against the local service: A in
// the application (engine, chat screen, the shared call manager), B and C in
// clients of their own in the same process, each with a call manager, SIP
// core and screen stack of its own. Each core speaks a tone into the call
// and plays into a memory sink. Where B's chat is looked at, the
// application signs in as B after the call, as B's own device would show it.
//
// Real time: the cores' media threads do not follow mock time, so every wait
// runs the queues while mock time moves on with the wall clock, and every
// wait has a bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "calls/VoiceCallsSetup.h"
#include "calls/media/test/HeardAudio.h"
#include "calls/screens/PhoneCallsViewController.h"
#include "calls/test/RealTimeWait.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRMsgManager.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/view/StatusBar.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace voice_call_e2e_test {

constexpr const char* kAliceAccount = "13900000061";
constexpr const char* kAlice = "31061";
constexpr const char* kBobAccount = "13900000062";
constexpr const char* kBob = "31062";
constexpr const char* kCarolAccount = "13900000063";
constexpr const char* kCarol = "31063";
constexpr double kAliceTone = 440, kBobTone = 880, kCarolTone = 660;

// Another person's client: its call manager, its own stack in a window
// behind A's, what its core played and the chat items its SDK received.
struct Peer {
  const char* account;
  const char* uid;
  double tone;
  test::HeardAudio heard;
  std::shared_ptr<VoicemediaManager> manager;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> received;
};

class VoiceCallTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    av::AudioSession::purgeSharedInstance();
    startWithAccounts("voice-call", {{kAliceAccount, "pw", kAlice, "Alice"},
                                     {kBobAccount, "pw", kBob, "Bob"},
                                     {kCarolAccount, "pw", kCarol, "Carol"}});
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAliceAccount, "pw", kAlice));
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    base::UserDefaults::standard().setBool(true, VoicemediaManager::kMediaSwitchOnKey);
    installCallsFeature({[this](MediaManager::Options& media) {
      adjust(media, kAliceTone, aliceHeard_, base::Sandbox::documentsPath());
    }});
    // A's manager reads the application's engine; its incoming screens go
    // on the stack of A's chat.
    VoicemediaContext own;
    own.navigation = [this] { return nav; };
    VoicemediaManager::setSharedInstanceForTesting(std::make_shared<VoicemediaManager>(std::move(own)));
    VoicemediaManager::shareInstance().login();
  }

  void TearDown() override {
    for (Peer* peer : {&bob_, &carol_}) {
      if (peer->manager) peer->manager->logout();
      peer->manager.reset();
    }
    VoicemediaManager::shareInstance().logout();
    VoicemediaManager::purgeSharedInstance();
    VoicemediaManager::setFacadeMaker(nullptr);
    for (Peer* peer : {&bob_, &carol_}) {
      if (peer->window) peer->window->setRootViewController(nullptr);
      peer->window.reset();
      peer->nav.reset();
    }
    env_.runUntilIdle();
    base::UserDefaults::standard().removeObjectForKey(VoicemediaManager::kMediaSwitchOnKey);
    net::Reachability::setTestStatus(std::nullopt);
    ChatServiceTest::TearDown();
    av::AudioSession::purgeSharedInstance();
  }

  // A core with its own folder, a tone as microphone, a sink and the
  // service's relay.
  void adjust(MediaManager::Options& media, double tone, test::HeardAudio& heard, const std::string& documents) {
    media.documents = documents;
    media.audio->source = [tone] { return av::PcmSource::tone(tone, -12, -1, kCallAudioRate); };
    media.audio->sink = [&heard](const int16_t* s, size_t n, CallOutput o) { heard.add(s, n, o); };
    media.relayServer = "127.0.0.1:" + std::to_string(host_->relayPort());
    media.relayCookie = 0;
    media.phoneCallInProgress = [] { return false; };
  }

  // `peer` signs in on a client of its own (B the second, C the third),
  // with a call manager whose screens go on its own stack.
  void startPeer(Peer& peer, bool onAPhoneCall = false) {
    auto listen = [&peer](YondaSDKDelegate& heard) {
      heard.onRecvMsg = [&peer](YondaSDK*, const std::string&, const std::string& from, const std::string&, int32_t,
                                int32_t, const base::Data& content, const base::Data&, const YondaSDKDelegate::Err&) {
        std::lock_guard lock(peer.mutex);
        peer.received.emplace_back(from, std::string(content.begin(), content.end()));
      };
    };
    if (&peer == &bob_)
      ASSERT_NO_FATAL_FAILURE(connectSecondClient(peer.account, listen));
    else
      ASSERT_NO_FATAL_FAILURE(connectThirdClient(peer.account, listen));
    auto sdk = &peer == &bob_ ? secondClient() : thirdClient();
    ASSERT_TRUE(sdk);
    peer.nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    peer.window = ui::Window::make();
    peer.window->setRootViewController(peer.nav);
    peer.window->setHidden(true);
    VoicemediaContext context;
    context.sdk = [sdk] { return sdk; };
    context.uid = [uid = std::string(peer.uid)] { return uid; };
    context.navigation = [nav = peer.nav] { return nav; };
    const std::string documents = sandbox_.root() + "/" + peer.uid + "-documents";
    context.facadeMaker = [this, &peer, sdk, documents, onAPhoneCall] {
      return makeSipCallFacade(sdk, [&, onAPhoneCall](MediaManager::Options& media) {
        adjust(media, peer.tone, peer.heard, documents);
        media.phoneCallInProgress = [onAPhoneCall] { return onAPhoneCall; };
      });
    };
    peer.manager = std::make_shared<VoicemediaManager>(std::move(context));
    peer.manager->login();
    ASSERT_TRUE(peer.manager->mediaSdkInstance());
  }
  void startBob(bool onAPhoneCall = false) { startPeer(bob_, onAPhoneCall); }

  // Shows one person's screen in front.
  void showAlice() {
    for (Peer* peer : {&bob_, &carol_})
      if (peer->window) peer->window->setHidden(true);
    window->makeKeyAndVisible();
    driver.settle();
  }
  void showBob() {
    window->setHidden(true);
    bob_.window->makeKeyAndVisible();
    driver.settle();
  }

  bool waitReal(const std::function<bool()>& done, double seconds = 20) { return test::waitReal(env_, done, seconds); }
  void runFor(double seconds) { test::runFor(env_, seconds); }

  static std::shared_ptr<PhoneCallsViewController> callScreenOn(const std::shared_ptr<KRNavigationController>& stack) {
    return stack ? std::dynamic_pointer_cast<PhoneCallsViewController>(stack->topViewController()) : nullptr;
  }

  // A opens the chat with B and taps the call entry of its more-functions
  // grid; the caller's screen comes up.
  void aliceCallsBob() {
    openChat(kBob, std::string("Bob"));
    ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("more")));
    auto label = driver.find("免费通话");
    ASSERT_TRUE(label && label->superview());
    std::shared_ptr<ui::Button> entry;
    for (const auto& sub : label->superview()->subviews())
      if (auto b = std::dynamic_pointer_cast<ui::Button>(sub)) entry = b;
    ASSERT_TRUE(driver.tap(entry));
    ASSERT_TRUE(waitReal([&] { return callScreenOn(nav) != nullptr; }, 5));
    EXPECT_TRUE(callScreenOn(nav)->isCallFriend);
  }

  // A calls B and B answers on its screen: both count.
  void aliceAndBobTalk(std::shared_ptr<PhoneCallsViewController>& alice, std::shared_ptr<PhoneCallsViewController>& bob) {
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob());
    alice = callScreenOn(nav);
    ASSERT_TRUE(waitReal([&] { return callScreenOn(bob_.nav) != nullptr; }));
    bob = callScreenOn(bob_.nav);
    showBob();
    ASSERT_TRUE(driver.tap("接听"));
    ASSERT_TRUE(waitReal([&] { return alice->isPhoneOn() && bob->isPhoneOn(); }));
    showAlice();
  }

  // C calls A through C's manager, with a stand-in for C's screen that
  // notes C's call events; A's screen for C comes up over `alice`.
  void carolCallsAlice(const std::shared_ptr<PhoneCallsViewController>& alice,
                       std::shared_ptr<PhoneCallsViewController>& second) {
    carolScreen_ = std::make_shared<VoiceCallEvents>();
    carolScreen_->peerUid = kAlice;
    carolScreen_->mediaCallConnectedByUser = [this](const std::string&) { carolHeard_.push_back("connected"); };
    carolScreen_->mediaCallEndByUser = [this](const std::string&) { carolHeard_.push_back("end"); };
    carolScreen_->mediaCallRemotePauseByUser = [this](const std::string&) { carolHeard_.push_back("busy"); };
    carolScreen_->mediaCallError = [this](const base::Error&, const std::string&) { carolHeard_.push_back("error"); };
    carol_.manager->attachCallScreen(carolScreen_);
    base::Error error;
    ASSERT_TRUE(carol_.manager->callUser(kAlice, &error)) << error.code;
    ASSERT_TRUE(waitReal([&] { return callScreenOn(nav) && callScreenOn(nav) != alice; }));
    second = callScreenOn(nav);
  }

  // The call records `peer`'s client received from A, as their JSON.
  static std::vector<nlohmann::json> recordsOf(Peer& peer) {
    std::lock_guard lock(peer.mutex);
    std::vector<nlohmann::json> out;
    for (const auto& [from, text] : peer.received) {
      auto item = nlohmann::json::parse(text, nullptr, false);
      if (from == kAlice && item.is_object() && item.value("id", 0) == PhoneCallsViewController::kCallRecordType)
        out.push_back(nlohmann::json::parse(item.value("body", std::string("{}")), nullptr, false));
    }
    return out;
  }
  std::vector<nlohmann::json> bobRecords() { return recordsOf(bob_); }
  static nlohmann::json callmsg(const nlohmann::json& record) { return record["data"]["callmsg"]; }

  // The energy of `peer`'s tone against A's own in what A heard since `from`.
  double aliceHearsOver(double tone, size_t from) {
    const auto heard = aliceHeard_.since(from);
    return test::energyAt(heard, tone) / std::max(1.0, test::energyAt(heard, kAliceTone));
  }
  // Whether A hears `tone` clearly over its own for 1.5 s within ten seconds.
  bool aliceHearsSoon(double tone) {
    return test::heardWithin(10, [&] {
      const size_t from = aliceHeard_.size();
      runFor(1.5);
      return aliceHearsOver(tone, from) > 10;
    });
  }

  static std::vector<std::string> alertTexts() {
    std::vector<std::string> texts;
    for (const auto& a : ui::AlertView::visibleAlerts()) texts.push_back(a->title() + "|" + a->message());
    return texts;
  }

  // The application signs out and in as `account`, as another person's own
  // device; the chat's manager starts afresh.
  void appSignsInAs(const char* account, const char* uid) {
    closeChat();
    VoicemediaManager::shareInstance().logout();
    VoicemediaManager::purgeSharedInstance();
    manager_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(account, "pw", uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  test::HeardAudio aliceHeard_;
  Peer bob_{kBobAccount, kBob, kBobTone};
  Peer carol_{kCarolAccount, kCarol, kCarolTone};
  // C's call events, on the main queue.
  std::shared_ptr<VoiceCallEvents> carolScreen_;
  std::vector<std::string> carolHeard_;
};

TEST_F(VoiceCallTest, TwoPeopleTalkAndTheCallerLeavesOneRecordInBothChats) {
  ASSERT_NO_FATAL_FAILURE(startBob());
  ASSERT_NE(bob_.manager.get(), &VoicemediaManager::shareInstance());
  ASSERT_NO_FATAL_FAILURE(aliceCallsBob());
  auto alice = callScreenOn(nav);

  // B's own stack shows the incoming call; A's manager did not ring.
  ASSERT_TRUE(waitReal([&] { return callScreenOn(bob_.nav) != nullptr; }));
  auto bob = callScreenOn(bob_.nav);
  EXPECT_FALSE(bob->isCallFriend);
  EXPECT_EQ(bob->calledUid, std::string(kAlice));
  EXPECT_EQ(bob_.manager->isInConference(), VoicemediaManager::kInCall);
  EXPECT_EQ(callScreenOn(nav), alice) << "A's stack holds only A's own screen";
  showBob();
  EXPECT_TRUE(driver.isShowing("接听"));
  EXPECT_TRUE(driver.isShowing("拒绝"));
  EXPECT_FALSE(driver.isShowing("挂断"));
  EXPECT_TRUE(waitReal([&] { return driver.isShowing("Alice"); }, 5)) << "the caller's name";
  uitest::keepScreenshot(driver, "voice-call-incoming");

  ASSERT_TRUE(driver.tap("接听"));
  ASSERT_TRUE(waitReal([&] { return alice->isPhoneOn() && bob->isPhoneOn(); }));
  runFor(3);
  // Both count, and each hears the other's tone, not its own.
  EXPECT_GE(alice->callTimeCount(), 2);
  EXPECT_GE(bob->callTimeCount(), 2);
  EXPECT_NE(bob->timeLabel->text(), "00:00:00");
  EXPECT_NE(alice->timeLabel->text(), PhoneCallsViewController::kCalling) << "the duration replaces the calling text";
  const auto aliceHeard = aliceHeard_.samples(), bobHeard = bob_.heard.samples();
  EXPECT_GT(test::rms(aliceHeard), 100);
  EXPECT_GT(test::rms(bobHeard), 100);
  EXPECT_GT(test::energyAt(aliceHeard, kBobTone), 10 * test::energyAt(aliceHeard, kAliceTone));
  EXPECT_GT(test::energyAt(bobHeard, kAliceTone), 10 * test::energyAt(bobHeard, kBobTone));
  uitest::keepScreenshot(driver, "voice-call-connected");

  // B mutes: A's sink goes silent until B unmutes.
  ASSERT_TRUE(driver.tap("静音"));
  EXPECT_TRUE(bob->muteEnable());
  runFor(1);
  size_t from = aliceHeard_.size();
  runFor(1.5);
  EXPECT_LT(test::rms(aliceHeard_.since(from)), 50);
  ASSERT_TRUE(driver.tap("静音"));
  EXPECT_TRUE(aliceHearsSoon(kBobTone)) << "A hears B again";

  // A's loudspeaker sends A's playback, and only A's, to the loudspeaker.
  showAlice();
  EXPECT_EQ(aliceHeard_.toLoudspeaker(), 0u);
  ASSERT_TRUE(driver.tap("免提"));
  EXPECT_TRUE(alice->speakerEnable());
  runFor(1);
  EXPECT_GT(aliceHeard_.toLoudspeaker(), size_t(kCallAudioRate / 2));
  EXPECT_EQ(bob_.heard.toLoudspeaker(), 0u);

  // A hangs up: both screens close once; A's chat shows the record with its
  // duration, B's client received it, and B sent none.
  ASSERT_TRUE(driver.tap("挂断"));
  ASSERT_TRUE(waitReal([&] { return alice->isClosed() && bob->isClosed(); }));
  EXPECT_EQ(alice->pCallstatus(), PhoneCallsViewController::kStatusConnected);
  const int seconds = alice->callTimeCount();
  EXPECT_GE(seconds, 5);
  ASSERT_TRUE(waitReal([&] { return bobRecords().size() == 1; }));
  EXPECT_EQ(callmsg(bobRecords()[0])["CallStatus"], PhoneCallsViewController::kStatusConnected);
  EXPECT_EQ(callmsg(bobRecords()[0])["callTime"], seconds);
  EXPECT_EQ(bobRecords()[0]["type"], "voice_chat");
  EXPECT_FALSE(callScreenOn(bob_.nav));
  EXPECT_EQ(nav->topViewController(), chat);
  const std::string caption = KRMsgItemInfo::timeTostring(seconds);
  EXPECT_TRUE(waitReal([&] { return driver.isShowing(caption); }, 5)) << caption;
  EXPECT_EQ(driver.findAll(caption).size(), 1u) << "one record";
  EXPECT_EQ(bob_.manager->isInConference(), VoicemediaManager::kNotInCall);
  EXPECT_EQ(VoicemediaManager::shareInstance().isInConference(), VoicemediaManager::kNotInCall);
}

TEST_F(VoiceCallTest, ABusyPeerOnAPhoneCallEndsTheCallAsBusyAfterTwoSeconds) {
  ASSERT_NO_FATAL_FAILURE(startBob(/*onAPhoneCall=*/true));
  ASSERT_NO_FATAL_FAILURE(aliceCallsBob());
  auto alice = callScreenOn(nav);
  ASSERT_TRUE(waitReal([&] { return driver.isShowing(PhoneCallsViewController::kBusyTip); }));
  const auto tipAt = std::chrono::steady_clock::now();
  EXPECT_FALSE(alice->isClosed());
  ASSERT_TRUE(waitReal([&] { return alice->isClosed(); }, 5));
  const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - tipAt).count();
  EXPECT_GT(after, 1.5);
  EXPECT_EQ(alice->pCallstatus(), PhoneCallsViewController::kStatusNotConnected);
  ASSERT_TRUE(waitReal([&] { return bobRecords().size() == 1; }));
  EXPECT_EQ(callmsg(bobRecords()[0])["CallStatus"], PhoneCallsViewController::kStatusNotConnected);
  // B never rang.
  EXPECT_FALSE(callScreenOn(bob_.nav));
  EXPECT_EQ(bob_.manager->isInConference(), VoicemediaManager::kNotInCall);
}

// B black-listed A: A's call never rings on B's phone; A's screen ends it as
// refused, with the busy tip and B's "对方忙" record in A's chat, as a busy
// B's refusal would.
TEST_F(VoiceCallTest, ACallToAPeerWhoBlackListedTheCallerIsRefusedAndNeverRings) {
  ASSERT_TRUE(host_->store().addToBlacklist(kBob, kAlice));
  ASSERT_NO_FATAL_FAILURE(startBob());
  ASSERT_NO_FATAL_FAILURE(aliceCallsBob());
  auto alice = callScreenOn(nav);
  ASSERT_TRUE(waitReal([&] { return driver.isShowing(PhoneCallsViewController::kBusyTip); }));
  uitest::keepScreenshot(driver, "voice-call-black-listed");
  ASSERT_TRUE(waitReal([&] { return alice->isClosed(); }, 5));
  EXPECT_EQ(alice->pCallstatus(), PhoneCallsViewController::kStatusNotConnected);
  EXPECT_FALSE(alice->isPhoneOn());
  EXPECT_EQ(nav->topViewController(), chat);
  EXPECT_TRUE(waitReal([&] { return driver.isShowing("对方忙"); }, 5)) << "the record in A's chat";
  EXPECT_EQ(VoicemediaManager::shareInstance().isInConference(), VoicemediaManager::kNotInCall);
  // B's phone never rang, and nothing of the call is his.
  runFor(1);
  EXPECT_FALSE(callScreenOn(bob_.nav));
  EXPECT_EQ(bob_.manager->isInConference(), VoicemediaManager::kNotInCall);
  EXPECT_TRUE(bobRecords().empty()) << "B black-listed A: A's record is not delivered to him";
}

TEST_F(VoiceCallTest, ACallerHangingUpWhileItRingsLeavesRecordZero) {
  ASSERT_NO_FATAL_FAILURE(startBob());
  ASSERT_NO_FATAL_FAILURE(aliceCallsBob());
  auto alice = callScreenOn(nav);
  ASSERT_TRUE(waitReal([&] { return callScreenOn(bob_.nav) != nullptr; }));
  auto bob = callScreenOn(bob_.nav);
  showBob();
  EXPECT_TRUE(driver.isShowing("接听"));
  EXPECT_FALSE(driver.isShowing("正在呼叫…")) << "only the caller waits";
  EXPECT_EQ(view::shownStatusBarStyle(), ui::StatusBarStyle::LightContent) << "light on the dark incoming screen";
  showAlice();
  // While it rings the caller reads that it is calling, in light status-bar text.
  EXPECT_TRUE(driver.isShowing("正在呼叫…"));
  EXPECT_EQ(view::shownStatusBarStyle(), ui::StatusBarStyle::LightContent);
  uitest::keepScreenshot(driver, "voice-call-calling");
  ASSERT_TRUE(driver.tap("挂断"));
  ASSERT_TRUE(waitReal([&] { return alice->isClosed() && bob->isClosed(); }));
  EXPECT_EQ(alice->pCallstatus(), PhoneCallsViewController::kStatusSelfCancelled);
  ASSERT_TRUE(waitReal([&] { return bobRecords().size() == 1; }));
  EXPECT_EQ(callmsg(bobRecords()[0])["CallStatus"], PhoneCallsViewController::kStatusSelfCancelled);
  EXPECT_TRUE(waitReal([&] { return driver.isShowing("取消"); }, 5));

  // B's own chat with A shows the missed call.
  bob_.manager->logout();
  ASSERT_NO_FATAL_FAILURE(appSignsInAs(kBobAccount, kBob));
  openChat(kAlice, std::string("Alice"));
  ASSERT_TRUE(waitReal([&] { return driver.isShowing("未接来电"); }, 10));
  EXPECT_EQ(driver.findAll("未接来电").size(), 1u);
  EXPECT_FALSE(driver.isShowing("取消")) << "the caller's caption is A's";
  uitest::keepScreenshot(driver, "voice-call-missed");
}

// C calls A while A talks with B: A is asked, and C's incoming screen opens
// under the question. Refusing C leaves A and B talking; B's screen still
// ends their call.
TEST_F(VoiceCallTest, ASecondCallDuringACallIsAskedAboutAndRefusingItKeepsTheFirst) {
  ASSERT_NO_FATAL_FAILURE(startBob());
  ASSERT_NO_FATAL_FAILURE(startPeer(carol_));
  std::shared_ptr<PhoneCallsViewController> alice, bob;
  ASSERT_NO_FATAL_FAILURE(aliceAndBobTalk(alice, bob));
  std::shared_ptr<PhoneCallsViewController> second;
  ASSERT_NO_FATAL_FAILURE(carolCallsAlice(alice, second));
  EXPECT_FALSE(second->isCallFriend);
  EXPECT_EQ(second->calledUid, std::string(kCarol));
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"来电提醒|拒绝则忽略来电，接受则结束原来语音，接听来电"});
  EXPECT_TRUE(waitReal([&] { return second->nameLabel->text() == "Carol"; }, 5)) << second->nameLabel->text();
  uitest::keepScreenshot(driver, "voice-call-second-incoming");

  // "拒绝" on the question leaves both calls as they are.
  ASSERT_TRUE(driver.tapAlertButton("拒绝"));
  driver.settle();
  EXPECT_TRUE(alertTexts().empty());
  EXPECT_TRUE(driver.isShowing("接听"));
  EXPECT_FALSE(alice->isClosed());
  // Refusing on C's screen ends C's call only.
  ASSERT_TRUE(driver.tap("拒绝"));
  ASSERT_TRUE(waitReal([&] { return second->isClosed() && !carolHeard_.empty(); }));
  runFor(1);
  EXPECT_FALSE(alice->isClosed());
  EXPECT_FALSE(bob->isClosed());
  EXPECT_EQ(callScreenOn(nav), alice);
  EXPECT_EQ(VoicemediaManager::shareInstance().isInConference(), VoicemediaManager::kInCall);
  EXPECT_TRUE(alertTexts().empty()) << "no end alert for the call that goes on";
  EXPECT_TRUE(aliceHearsSoon(kBobTone)) << "A still hears B";

  // A hangs up on B's screen: both close and A's chat has the record.
  driver.settle();
  ASSERT_TRUE(driver.tap("挂断"));
  ASSERT_TRUE(waitReal([&] { return alice->isClosed() && bob->isClosed(); }));
  EXPECT_EQ(alice->pCallstatus(), PhoneCallsViewController::kStatusConnected);
  ASSERT_TRUE(waitReal([&] { return bobRecords().size() == 1; }));
  EXPECT_EQ(nav->topViewController(), chat);
  EXPECT_EQ(VoicemediaManager::shareInstance().isInConference(), VoicemediaManager::kNotInCall);
}

// "接受" ends A's call with B (B's screen closes, A leaves its record) and
// C's screen stays to be answered; A then talks with C.
TEST_F(VoiceCallTest, AcceptingASecondCallEndsTheFirstAndLeavesItToBeAnswered) {
  ASSERT_NO_FATAL_FAILURE(startBob());
  ASSERT_NO_FATAL_FAILURE(startPeer(carol_));
  std::shared_ptr<PhoneCallsViewController> alice, bob;
  ASSERT_NO_FATAL_FAILURE(aliceAndBobTalk(alice, bob));
  runFor(1);
  std::shared_ptr<PhoneCallsViewController> second;
  ASSERT_NO_FATAL_FAILURE(carolCallsAlice(alice, second));
  ASSERT_FALSE(alertTexts().empty());

  ASSERT_TRUE(driver.tapAlertButton("接受"));
  ASSERT_TRUE(waitReal([&] { return alice->isClosed() && bob->isClosed(); }));
  EXPECT_EQ(alice->pCallstatus(), PhoneCallsViewController::kStatusConnected);
  ASSERT_TRUE(waitReal([&] { return bobRecords().size() == 1; }));
  EXPECT_EQ(callmsg(bobRecords()[0])["CallStatus"], PhoneCallsViewController::kStatusConnected);
  runFor(0.5);
  EXPECT_FALSE(second->isClosed()) << "C's call still rings";
  EXPECT_EQ(callScreenOn(nav), second);
  EXPECT_TRUE(carolHeard_.empty());
  EXPECT_TRUE(alertTexts().empty());

  driver.settle();
  ASSERT_TRUE(driver.tap("接听"));
  ASSERT_TRUE(waitReal([&] { return second->isPhoneOn() && !carolHeard_.empty(); }));
  EXPECT_EQ(carolHeard_, std::vector<std::string>{"connected"});
  EXPECT_TRUE(aliceHearsSoon(kCarolTone)) << "A hears C";
  EXPECT_EQ(VoicemediaManager::shareInstance().isInConference(), VoicemediaManager::kInCall);

  ASSERT_TRUE(driver.tap("挂断"));
  ASSERT_TRUE(waitReal([&] { return second->isClosed() && carolHeard_.size() == 2; }));
  EXPECT_EQ(carolHeard_.back(), "end");
  runFor(0.5);
  EXPECT_TRUE(recordsOf(carol_).empty()) << "A was called: no record";
  EXPECT_EQ(nav->topViewController(), chat);
}

}  // namespace voice_call_e2e_test
}  // namespace parlix
