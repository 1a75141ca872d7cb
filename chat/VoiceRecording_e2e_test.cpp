// Press-to-talk end to end on the local service: A holds the chat's talk
// button for 2 s with a tone for a microphone; the pieces stream to the
// service as they are recorded and B receives one voice message of about
// 2 s whose AMR file decodes to the tone's frames.
// With no sound card the microphone hears the bundle's voice: a held talk
// button shows the recording overlay, the peer gets a bubble of the held
// length and plays it; a short press says it was too short.
// Failed text and voice sends are resent from their failed marks.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AmrWavCodec.h"
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"
#include "service/Gateway.h"

namespace parlix {
namespace voice_recording_e2e_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using Json = nlohmann::json;

constexpr const char* kAccountA = "13900000161";
constexpr const char* kUidA = "30161";
constexpr const char* kAccountB = "13900000162";
constexpr const char* kUidB = "30162";

class VoiceRecordingEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    test::resetVoiceSession();
    ReleaseStreamEncoder();
    av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1, 8000, false); });
    ChatServiceTest::SetUp();
    // Voice goes only to a peer who follows the sender.
    startWithAccounts("chat-voice", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}},
                      [](service::ServiceStore& store) {
                        store.follow(kUidA, kUidB);
                        store.follow(kUidB, kUidA);
                      });
  }
  void TearDown() override {
    closeChat();
    ChatServiceTest::TearDown();
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    av::AudioInputQueue::setMicrophoneFile("");
    test::resetVoiceSession();
    ReleaseStreamEncoder();
  }
  void signInAs(const char* account, const char* password, const char* uid) {
    if (engine_) {
      closeChat();
      manager_.reset();
      stopClient();
      KRMsgManager::purgeSharedInstance();
      startClient();
      manager_ = KRMsgManager::shareInstancePtr();
    }
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
    engine_->setGlobalDefaultConfig(Json{{"client_features", {{"audio", {{"record", 1.0}, {"type", "amr"}}}}}});
  }
  // Holds the talk button for `seconds`; `whileHeld` runs just before the
  // finger lifts. The recorded message's id (0 when none).
  uint64_t holdTalk(double seconds = 2.0, const std::function<void()>& whileHeld = {}) {
    EXPECT_FALSE(chat->audioRecBtn->isHidden());
    const ui::Point at = uitest::UIDriver::screenCenterOf(*chat->audioRecBtn);
    auto finger = driver.touchDown(at);
    for (int i = 0; i < int(seconds * 10 + 0.5); ++i) {
      env_.advance(0.1);
      env_.runUntil([] { return false; }, 0.005);
    }
    if (whileHeld) whileHeld();
    const uint64_t id = chat->audioMsgItem ? chat->audioMsgItem->msgId : 0;
    driver.touchUp(finger, at);
    driver.settle();
    return id;
  }
  // The microphone as the program sets it up without a sound card.
  void hearTheBundledVoice() {
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    const std::string voice = base::Sandbox::pathForResource("microphone", "wav");
    ASSERT_FALSE(voice.empty()) << "the bundle has the microphone's voice";
    ASSERT_TRUE(av::AudioInputQueue::setMicrophoneFile(voice));
  }
  // Voice mode through its own button, as a person switches to it.
  void switchToTalk() {
    ASSERT_TRUE(waitTicking([&] { return chat->peerInfo != nullptr; }));
    ASSERT_TRUE(driver.tap(chat->talkBtn));
    driver.settle();
    ASSERT_TRUE(driver.isShowing("按住说话"));
  }
  MsgPtr rowOf(uint64_t id) {
    const int row = chat->getMsgIndexFor(id);
    return row < 0 ? nullptr : chat->allMessages[size_t(row)];
  }
  bool ended(uint64_t id) {
    auto m = rowOf(id);
    return m && (m->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
  }
};

TEST_F(VoiceRecordingEndToEndTest, ATwoSecondRecordingReachesThePeerAsOneVoice) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  av::AudioSession::sharedInstance().setRecordPermissionForTesting(av::AudioSession::RecordPermission::Granted);
  openChat(kUidB, "Bob");
  // The peer's record decides whether voice stays on: wait for it as a person would see the bar settle.
  ASSERT_TRUE(waitTicking([&] { return chat->peerInfo != nullptr; }));
  chat->setShowTalk(true);
  driver.settle();
  const uint64_t id = holdTalk();
  ASSERT_NE(id, 0u);
  MsgPtr sent;
  ASSERT_TRUE(waitTicking([&] { return ended(id); }));
  sent = rowOf(id);
  EXPECT_EQ(sent->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_EQ(sent->msgType, KRMsgType::kVoice);

  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  std::vector<MsgPtr> voices;
  waitTicking(
      [&] {
        voices.clear();
    for (const auto& m : manager_->getLocalLatestMessagesForUserId(kUidA, 20))
      if (m->msgType == KRMsgType::kVoice && !m->isSender) voices.push_back(m);
        return voices.size() == 1 &&
               base::file::exists(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(voices[0]->msgId)));
      });
  tickFor(0.02);
  std::string seen;
  for (const auto& m : manager_->getLocalLatestMessagesForUserId(kUidA, 20))
    seen += std::to_string(m->msgType) + (m->isSender ? "s " : "r ") + m->msgBody().value_or("") + "; ";
  ASSERT_EQ(voices.size(), 1u) << "one voice message; B has: " << seen << " A sent " << sent->msgBody().value_or("");
  auto file = base::file::readData(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(voices[0]->msgId)));
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->begin(), file->begin() + 6), "#!AMR\n");
  EXPECT_NEAR(test::amrFrameCount(std::string_view(reinterpret_cast<const char*>(file->data()), file->size())) * 0.02, 2.0, 0.3) << "about the 2 s held";
}

TEST_F(VoiceRecordingEndToEndTest, AHeldTalkButtonShowsTheOverlayAndThePeerPlaysTheVoiceItsLength) {
  ASSERT_NO_FATAL_FAILURE(hearTheBundledVoice());
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  openChat(kUidB, "Bob");
  ASSERT_NO_FATAL_FAILURE(switchToTalk());
  const uint64_t id = holdTalk(3.2, [&] {
    auto overlay = chat->audioRecView;
    ASSERT_TRUE(overlay && overlay->superview() && !overlay->isHidden()) << "the overlay is up while held";
    EXPECT_TRUE(driver.isShowing("松开结束"));
    EXPECT_TRUE(driver.isShowing("手指上滑，取消发送"));
    EXPECT_TRUE(driver.isShowing("00:03")) << "the time runs with the recording";
    EXPECT_GT(overlay->lastLevel(), 3) << "the level shows the voice the microphone hears";
    uitest::keepScreenshot(driver, "voice-recording-overlay");
  });
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitTicking([&] { return ended(id); }));
  EXPECT_EQ(rowOf(id)->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_FALSE(chat->audioRecView->superview() && !chat->audioRecView->isHidden()) << "the overlay goes at the end";
  // The sender's bubble tells the length the peer is told.
  driver.settle();
  std::string sentLength;
  {
    auto own = std::dynamic_pointer_cast<ChatMsgBaseCell>(
        chat->tableView->cellForRowAtIndexPath({0, chat->getMsgIndexFor(id)}));
    ASSERT_TRUE(own && own->durationLabel);
    EXPECT_FALSE(own->durationLabel->isHidden());
    sentLength = own->durationLabel->text();
    uitest::keepScreenshot(driver, "voice-sent-length");
  }

  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  openChat(kUidA, "Alice");
  MsgPtr voice;
  ASSERT_TRUE(waitTicking(
      [&] {
        voice.reset();
        for (const auto& m : chat->allMessages)
          if (m->msgType == KRMsgType::kVoice && !m->isSender) voice = m;
        return voice && base::file::exists(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(voice->msgId)));
      }))
      << "B's chat shows A's voice, downloaded";
  auto file = base::file::readData(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(voice->msgId)));
  ASSERT_TRUE(file);
  const std::string_view amr(reinterpret_cast<const char*>(file->data()), file->size());
  ASSERT_TRUE(amr.starts_with("#!AMR\n"));
  EXPECT_NEAR(test::amrFrameCount(amr) * 0.02, 3.0, 0.3) << "the 3 s held, less the last half second";
  driver.settle();
  const int row = chat->getMsgIndexFor(voice->msgId);
  auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(chat->tableView->cellForRowAtIndexPath({0, row}));
  ASSERT_TRUE(cell && cell->bubbleBtn && cell->durationLabel);
  // Six half-second pieces: the length counts one half second more, rounded up.
  EXPECT_EQ(cell->durationLabel->text(), "04''");
  EXPECT_EQ(sentLength, cell->durationLabel->text()) << "one length on both phones";
  uitest::keepScreenshot(driver, "voice-received-length");

  ASSERT_TRUE(driver.tap(cell->bubbleBtn));
  ASSERT_TRUE(waitTicking([&] { return AudioSessionManager::shareInstance().isPlayingAudio(); }))
      << "a tap plays the voice";
  env_.advance(1.5);
  driver.settle();
  cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(chat->tableView->cellForRowAtIndexPath({0, row}));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(AudioSessionManager::shareInstance().isPlayingAudio()) << "still playing half way";
  EXPECT_TRUE(cell->voicePlayImg->isAnimating()) << "the bubble's play animation runs";
  env_.advance(2.0);
  driver.settle();
  EXPECT_FALSE(AudioSessionManager::shareInstance().isPlayingAudio()) << "the play ends after its length";
}

TEST_F(VoiceRecordingEndToEndTest, AShortPressSaysItWasTooShort) {
  ASSERT_NO_FATAL_FAILURE(hearTheBundledVoice());
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  openChat(kUidB, "Bob");
  ASSERT_NO_FATAL_FAILURE(switchToTalk());
  holdTalk(0.7);
  auto overlay = chat->audioRecView;
  ASSERT_TRUE(overlay);
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(AudioRecView::kTooShortTip); }));
  EXPECT_TRUE(overlay->superview() && !overlay->isHidden());
  EXPECT_TRUE(driver.isShowing("按住说话"));
  uitest::keepScreenshot(driver, "voice-too-short");
  env_.advance(1.1);
  driver.settle();
  EXPECT_FALSE(driver.isShowing(AudioRecView::kTooShortTip)) << "the warning goes a second later";
}

// Both sends time out while the service keeps their confirmations back (it
// has stored and delivered them); once it answers again the failed marks
// resend them under their ids (the voice converted from its kept recording)
// and B ends with each exactly once.
TEST_F(VoiceRecordingEndToEndTest, FailedTextAndVoiceAreResentOnceTheServiceAnswersAgain) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  av::AudioSession::sharedInstance().setRecordPermissionForTesting(av::AudioSession::RecordPermission::Granted);
  openChat(kUidB, "Bob");
  host_->gateway().setHoldSendConfirmations(true);
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("said while cut off"));
  ASSERT_TRUE(driver.pressReturn());
  driver.settle();
  ASSERT_FALSE(chat->allMessages.empty());
  const uint64_t textId = chat->allMessages.back()->msgId;
  // The peer's record decides whether voice stays on: wait for it as a person would see the bar settle.
  ASSERT_TRUE(waitTicking([&] { return chat->peerInfo != nullptr; }));
  chat->setShowTalk(true);
  driver.settle();
  const uint64_t voiceId = holdTalk();
  ASSERT_NE(voiceId, 0u);
  // Past the send time-outs.
  for (int i = 0; i < 150 && !(ended(textId) && ended(voiceId)); ++i) {
    env_.advance(1.0);
    env_.runUntil([] { return false; }, 0.005);
  }
  for (uint64_t id : {textId, voiceId}) {
    ASSERT_TRUE(ended(id)) << id << " text " << textId << " row " << chat->getMsgIndexFor(id) << " status "
                           << (rowOf(id) ? rowOf(id)->msgStatus : -1) << " rows " << chat->allMessages.size();
    ASSERT_NE(rowOf(id)->msgStatus & KRMsgManager::kStatusFailed, 0) << id;
  }

  host_->gateway().setHoldSendConfirmations(false);
  host_->gateway().dropHeldConfirmations();
  for (uint64_t id : {textId, voiceId}) {
    driver.settle();
    auto mine = std::dynamic_pointer_cast<MyChatMsgCell>(
        chat->tableView->cellForRowAtIndexPath({0, chat->getMsgIndexFor(id)}));
    ASSERT_TRUE(mine && !mine->sendfailBtn->isHidden()) << id;
    ASSERT_TRUE(driver.tap(mine->sendfailBtn));
    ASSERT_TRUE(driver.tapAlertButton("确定")) << id;
    ASSERT_TRUE(waitTicking([&] {
      auto m = rowOf(id);
      return m && (m->msgStatus & KRMsgManager::kStatusSent) && !(m->msgStatus & KRMsgManager::kStatusFailed);
    })) << id;
  }

  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  std::map<int, int> kinds;
  auto count = [&] {
    kinds.clear();
    for (const auto& m : manager_->getLocalLatestMessagesForUserId(kUidA, 20))
      if (!m->isSender) ++kinds[m->msgType];
    return kinds[KRMsgType::kText] >= 1 && kinds[KRMsgType::kVoice] >= 1;
  };
  ASSERT_TRUE(waitTicking(count));
  tickFor(1);
  count();
  EXPECT_EQ(kinds[KRMsgType::kText], 1);
  EXPECT_EQ(kinds[KRMsgType::kVoice], 1);
}

}  // namespace voice_recording_e2e_test
}  // namespace parlix
