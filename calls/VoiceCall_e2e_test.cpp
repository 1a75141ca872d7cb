// A one-to-one call as two people make it, against the local service: A in
// the application (engine, chat screen, the shared call manager), B in a
// second client of the same process with a call manager, SIP core and
// screen stack of its own. Each core speaks a tone into the call and plays
// into a memory sink.
//
// Real time: the cores' media threads do not follow mock time, so every wait
// runs the queues while mock time moves on with the wall clock, and every
// wait has a bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "calls/VoiceCallsSetup.h"
#include "calls/media/test/HeardAudio.h"
#include "calls/screens/PhoneCallsViewController.h"
#include "calls/test/RealTimeWait.h"
#include "chat/test/ChatServiceTest.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Button.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace voice_call_e2e_test {

constexpr const char* kAliceAccount = "13900000061";
constexpr const char* kAlice = "31061";
constexpr const char* kBobAccount = "13900000062";
constexpr const char* kBob = "31062";
constexpr double kAliceTone = 440, kBobTone = 880;

class VoiceCallTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    av::AudioSession::purgeSharedInstance();
    startWithAccounts("voice-call", {{kAliceAccount, "pw", kAlice, "Alice"}, {kBobAccount, "pw", kBob, "Bob"}});
    signIn(kAliceAccount, "pw", kAlice);
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    base::UserDefaults::standard().setBool(true, VoicemediaManager::kMediaSwitchOnKey);
    installCallsFeature({[this](MediaManager::Options& media) {
      adjust(media, kAliceTone, aliceHeard_, base::Sandbox::documentsPath());
    }});
    VoicemediaManager::purgeSharedInstance();
    VoicemediaManager::shareInstance().login();
  }

  void TearDown() override {
    if (bob_) bob_->logout();
    bob_.reset();
    VoicemediaManager::shareInstance().logout();
    VoicemediaManager::purgeSharedInstance();
    VoicemediaManager::setFacadeMaker(nullptr);
    if (bobWindow_) bobWindow_->setRootViewController(nullptr);
    bobWindow_.reset();
    bobNav_.reset();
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

  // B signs in on a client of its own, with a call manager whose screens go
  // on B's own stack, in a window of its own behind A's.
  void startBob(bool onAPhoneCall = false) {
    connectSecondClient(kBobAccount, [this](YondaSDKDelegate& heard) {
      heard.onRecvMsg = [this](YondaSDK*, const std::string&, const std::string& from, const std::string&, int32_t,
                               int32_t, const base::Data& content, const base::Data&, const YondaSDKDelegate::Err&) {
        std::lock_guard lock(bobMutex_);
        bobReceived_.emplace_back(from, std::string(content.begin(), content.end()));
      };
    });
    bobNav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    bobWindow_ = ui::Window::make();
    bobWindow_->setRootViewController(bobNav_);
    bobWindow_->setHidden(true);
    VoicemediaContext context;
    auto sdk = secondClient();
    context.sdk = [sdk] { return sdk; };
    context.uid = [] { return std::string(kBob); };
    context.navigation = [nav = bobNav_] { return nav; };
    const std::string documents = sandbox_.root() + "/bob-documents";
    context.facadeMaker = [this, sdk, documents, onAPhoneCall] {
      return makeSipCallFacade(sdk, [&, onAPhoneCall](MediaManager::Options& media) {
        adjust(media, kBobTone, bobHeard_, documents);
        media.phoneCallInProgress = [onAPhoneCall] { return onAPhoneCall; };
      });
    };
    bob_ = std::make_shared<VoicemediaManager>(std::move(context));
    bob_->login();
    ASSERT_TRUE(bob_->mediaSdkInstance());
  }

  // Shows one person's screen in front.
  void showAlice() {
    if (bobWindow_) bobWindow_->setHidden(true);
    window->makeKeyAndVisible();
    driver.settle();
  }
  void showBob() {
    window->setHidden(true);
    bobWindow_->makeKeyAndVisible();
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

  // The call records B's client received, as their JSON.
  std::vector<nlohmann::json> bobRecords() {
    std::lock_guard lock(bobMutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [from, text] : bobReceived_) {
      auto item = nlohmann::json::parse(text, nullptr, false);
      if (from == kAlice && item.is_object() && item.value("id", 0) == PhoneCallsViewController::kCallRecordType)
        out.push_back(nlohmann::json::parse(item.value("body", std::string("{}")), nullptr, false));
    }
    return out;
  }
  static nlohmann::json callmsg(const nlohmann::json& record) { return record["data"]["callmsg"]; }

  test::HeardAudio aliceHeard_, bobHeard_;
  std::shared_ptr<VoicemediaManager> bob_;
  std::shared_ptr<KRNavigationController> bobNav_;
  std::shared_ptr<ui::Window> bobWindow_;
  std::mutex bobMutex_;
  std::vector<std::pair<std::string, std::string>> bobReceived_;
};

TEST_F(VoiceCallTest, TwoPeopleTalkAndTheCallerLeavesOneRecordInBothChats) {
  startBob();
  ASSERT_NE(bob_.get(), &VoicemediaManager::shareInstance());
  aliceCallsBob();
  auto alice = callScreenOn(nav);

  // B's own stack shows the incoming call; A's manager did not ring.
  ASSERT_TRUE(waitReal([&] { return callScreenOn(bobNav_) != nullptr; }));
  auto bob = callScreenOn(bobNav_);
  EXPECT_FALSE(bob->isCallFriend);
  EXPECT_EQ(bob->calledUid, std::string(kAlice));
  EXPECT_EQ(bob_->isInConference(), VoicemediaManager::kInCall);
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
  const auto aliceHeard = aliceHeard_.samples(), bobHeard = bobHeard_.samples();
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
  runFor(1);
  from = aliceHeard_.size();
  runFor(1.5);
  EXPECT_GT(test::energyAt(aliceHeard_.since(from), kBobTone), 10 * test::energyAt(aliceHeard_.since(from), kAliceTone));

  // A's loudspeaker sends A's playback, and only A's, to the loudspeaker.
  showAlice();
  EXPECT_EQ(aliceHeard_.toLoudspeaker(), 0u);
  ASSERT_TRUE(driver.tap("免提"));
  EXPECT_TRUE(alice->speakerEnable());
  runFor(1);
  EXPECT_GT(aliceHeard_.toLoudspeaker(), size_t(kCallAudioRate / 2));
  EXPECT_EQ(bobHeard_.toLoudspeaker(), 0u);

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
  EXPECT_FALSE(callScreenOn(bobNav_));
  EXPECT_EQ(nav->topViewController(), chat);
  const std::string caption = KRMsgItemInfo::timeTostring(seconds);
  EXPECT_TRUE(waitReal([&] { return driver.isShowing(caption); }, 5)) << caption;
  EXPECT_EQ(driver.findAll(caption).size(), 1u) << "one record";
  EXPECT_EQ(bob_->isInConference(), VoicemediaManager::kNotInCall);
  EXPECT_EQ(VoicemediaManager::shareInstance().isInConference(), VoicemediaManager::kNotInCall);
}

TEST_F(VoiceCallTest, ABusyPeerOnAPhoneCallEndsTheCallAsBusyAfterTwoSeconds) {
  startBob(/*onAPhoneCall=*/true);
  aliceCallsBob();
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
  EXPECT_FALSE(callScreenOn(bobNav_));
  EXPECT_EQ(bob_->isInConference(), VoicemediaManager::kNotInCall);
}

TEST_F(VoiceCallTest, ACallerHangingUpWhileItRingsLeavesRecordZero) {
  startBob();
  aliceCallsBob();
  auto alice = callScreenOn(nav);
  ASSERT_TRUE(waitReal([&] { return callScreenOn(bobNav_) != nullptr; }));
  auto bob = callScreenOn(bobNav_);
  showBob();
  EXPECT_TRUE(driver.isShowing("接听"));
  showAlice();
  ASSERT_TRUE(driver.tap("挂断"));
  ASSERT_TRUE(waitReal([&] { return alice->isClosed() && bob->isClosed(); }));
  EXPECT_EQ(alice->pCallstatus(), PhoneCallsViewController::kStatusSelfCancelled);
  ASSERT_TRUE(waitReal([&] { return bobRecords().size() == 1; }));
  EXPECT_EQ(callmsg(bobRecords()[0])["CallStatus"], PhoneCallsViewController::kStatusSelfCancelled);
  EXPECT_TRUE(waitReal([&] { return driver.isShowing("取消"); }, 5));
}

}  // namespace voice_call_e2e_test
}  // namespace parlix
