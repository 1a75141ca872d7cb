// A voice message from A to B over the local service, on real audio: A's
// overlay records 2.3 s of a tone and its chunks go out through the voice
// sending as they are made; B receives one voice message, plays it, and
// B's sink hears the 2 s that were sent.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AmrWavCodec.h"
#include "Utils/AudioRecView.h"
#include "Utils/test/AudioFixtures.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/test/RecordingAudioSink.h"
#include "platform/base/FileUtil.h"

namespace parlix {
namespace voice_message_end_to_end_e2e_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

// The sign-in calls must use the same account, password and uid combinations that SetUp registers
// with the service.
constexpr const char* kAccountA = "13900000031";
constexpr const char* kUidA = "30031";
constexpr const char* kAccountB = "13900000032";
constexpr const char* kUidB = "30032";

// A's chat screen as far as recording goes: its span ids come from the
// messaging SDK and its chunks go to the message manager.
class TalkingScreen : public AudioRecDelegate, public test::VoiceSendingScreen {
 public:
  TalkingScreen(std::shared_ptr<KRMsgManager> manager, std::shared_ptr<KRConversationInfo> conversation,
                std::string span)
      : manager_(std::move(manager)), conversation_(std::move(conversation)), span_(std::move(span)) {}
  // The same id is returned on each call, so all chunks of the recording belong to one message.
  std::optional<std::string> getAudioSpanId() override { return span_; }
  // Notes the sequence number before handing the chunk on, so sent shows what the overlay
  // produced, in order, whatever the manager does with it. A missing span is passed as an empty
  // string.
  void sendVoice(const std::optional<std::string>& span, int seq, const std::optional<base::Data>& content) override {
    sent.push_back(seq);
    manager_->sendAudioData(span.value_or(""), seq, content, conversation_, false, audioObserverKey());
  }
  std::vector<int> sent;

 private:
  std::shared_ptr<KRMsgManager> manager_;
  std::shared_ptr<KRConversationInfo> conversation_;
  std::string span_;
};

class VoiceMessageEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  // The audio singletons and the stream encoder outlive a single test, so they are dropped before
  // the service starts and no earlier recording state carries over.
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    av::AudioSession::purgeSharedInstance();
    AudioSessionManager::purgeSharedInstance();
    ReleaseStreamEncoder();
    startWithAccounts("talk", {{kAccountA, "pass-a", kUidA, "A"}, {kAccountB, "pass-b", kUidB, "B"}});
  }
  void TearDown() override {
    // The source factory and the sink are set statically; left in place, they would feed this tone
    // to later tests and take their playback.
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    av::AudioPlayer::setSinkForTesting(nullptr);
    AudioSessionManager::purgeSharedInstance();
    av::AudioSession::purgeSharedInstance();
    MsgManagerServiceTest::TearDown();
  }
  // A failed ASSERT only returns from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well. The wait matters because the test uses msgDataBase() right after
  // signing in.
  void signInAs(const char* account, const char* password, const char* uid) {
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr && !manager_->isLogout(); }));
    engine_->setGlobalDefaultConfig(Json{{"client_features", {{"audio", {{"record", 1.0}, {"type", "amr"}}}}}});
  }
  // Mock time in small steps while the network is waited for.
  void advance(double seconds) {
    for (double t = 0; t < seconds; t += 0.1) {
      env_.advance(0.1);
      // The predicate is never true, so each turn runs to its limit and gives pending network work
      // a chance between clock steps.
      env_.runUntil([] { return false; }, 0.01);
    }
  }
  test::AudioFiles files_;
};

TEST_F(VoiceMessageEndToEndTest, ARecordedToneReachesBAndPlaysThere) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  // Set before recording starts, so that the overlay's input queue reads the generated tone
  // instead of a microphone.
  av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, 2.3); });
  auto conversation = manager_->getAndCreateConversationByUserId(kUidB);
  auto screen = std::make_shared<TalkingScreen>(manager_, conversation, engine_->ruZoduInstance()->getVoiceSpanId(kUidB));
  // The message id is chosen and the screen registered before the first chunk, and the stored
  // message is later looked up by this same id.
  screen->voiceId = manager_->getMsgId();
  manager_->registerAudioSendDlg(screen);
  auto parentA = ui::View::make(ui::Rect(0, 0, 320, 568));
  auto overlayA = AudioRecView::initWithView(parentA);
  overlayA->setDelegate(screen);

  overlayA->startAudioRec(files_.path("a.wav"));
  // Longer than the 2.3 s tone, so the source has run dry before recording stops.
  advance(2.6);
  overlayA->stopAudioRec();
  advance(0.5);
  // Four chunks carry 2.0 s, so 0.5 s each, and the remaining 0.3 s does not fill a fifth. The -1
  // closes the message.
  EXPECT_EQ(screen->sent, (std::vector<int>{1, 2, 3, 4, -1})) << "the last 0.3 s are never sent";
  MsgPtr sent;
  // Waits for either outcome, so a failed send ends the wait at once and is told apart by the next
  // check.
  ASSERT_TRUE(waitFor([&] {
    sent = manager_->msgDataBase()->getMessage(screen->voiceId);
    return sent && (sent->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
  }));
  EXPECT_EQ(sent->msgStatus & KRMsgManager::kStatusFailed, 0);
  // Counts the four audio chunks, not the closing -1.
  EXPECT_EQ(Json::parse(*sent->msgBody())["seqcount"], 4);
  overlayA->releaseOverlay();

  // B signs in on the same client, receives one voice message and plays it.
  engine_->logout();
  env_.runUntilIdle();
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  std::vector<MsgPtr> voices;
  // Polls for up to 100 * 0.3 = 30 s of mock time. The loop ends with the first pass that finds a
  // voice message, so no message is collected twice and a size of 1 means a single message.
  for (int step = 0; step < 100 && voices.empty(); ++step) {
    for (const auto& m : manager_->getLocalLatestMessagesForUserId(kUidA, 50)) {
      if (m->msgType == KRMsgType::kVoice && !m->isSender) voices.push_back(m);
    }
    if (voices.empty()) advance(0.3);
  }
  ASSERT_EQ(voices.size(), 1u);
  // On the receiving side the file is found under the message id, passed where a span id is
  // expected.
  const std::string amr = KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(voices[0]->msgId));
  ASSERT_TRUE(base::file::exists(amr));

  auto sink = std::make_shared<test::RecordingAudioSink>();
  av::AudioPlayer::setSinkForTesting(sink);
  auto parentB = ui::View::make(ui::Rect(0, 0, 320, 568));
  auto overlayB = AudioRecView::initWithView(parentB);
  ASSERT_TRUE(overlayB->startAudioPlay(amr));
  // Leaves 0.2 s beyond the 2.0 s of audio, so playback must have finished by itself.
  advance(2.2);
  EXPECT_FALSE(AudioSessionManager::shareInstance().isPlayingAudio());
  EXPECT_NEAR(sink->seconds, 2.0, 0.01);
  std::string heard;
  // The sink keeps its PCM per route; joining the parts makes the checks independent of which
  // route was used.
  for (const auto& [route, pcm] : sink->byRoute) heard += pcm;
  const auto samples = test::samplesOf(heard);
  // Leaves the first 320 samples, 40 ms at 8 kHz or two AMR frames, out of the measurements.
  const size_t settled = 320;
  // AMR is lossy, so the level may differ from the recorded -12 dBFS by up to 6 dB.
  EXPECT_NEAR(test::rmsDbfs(samples, settled), -12, 6);
  // Level alone would also accept noise; 440 Hz standing at least 10 dB above 1000 Hz shows that
  // the tone itself arrived.
  EXPECT_GE(test::energyDbAt(samples, 440, settled) - test::energyDbAt(samples, 1000, settled), 10);
  overlayB->releaseOverlay();
}

}  // namespace voice_message_end_to_end_e2e_test
}  // namespace parlix
