// Press-to-talk end to end on the local service: A holds the chat's talk
// button for 2 s with a tone for a microphone; the pieces stream to the
// service as they are recorded and B receives one voice message of about
// 2 s whose AMR file decodes to the tone's frames.
#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AmrWavCodec.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Button.h"

namespace parlix {
namespace voice_recording_e2e_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using Json = nlohmann::json;

constexpr const char* kAccountA = "13900000161";
constexpr const char* kUidA = "30161";
constexpr const char* kAccountB = "13900000162";
constexpr const char* kUidB = "30162";
// Frames of an AMR-NB file (20 ms each), walked by each frame's mode.
int amrFrames(const base::Data& file) {
  static constexpr int kBytesByMode[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
  int frames = 0;
  for (size_t at = 6; at < file.size(); ++frames) at += size_t(kBytesByMode[(file[at] >> 3) & 0x0F]);
  return frames;
}

class VoiceRecordingEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    test::resetVoiceSession();
    ReleaseStreamEncoder();
    av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1, 8000, false); });
    ChatServiceTest::SetUp();
    startWithAccounts("chat-voice", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}});
  }
  void TearDown() override {
    closeChat();
    ChatServiceTest::TearDown();
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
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
    signIn(account, password, uid);
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
    engine_->setGlobalDefaultConfig(Json{{"client_features", {{"audio", {{"record", 1.0}, {"type", "amr"}}}}}});
  }
};

TEST_F(VoiceRecordingEndToEndTest, ATwoSecondRecordingReachesThePeerAsOneVoice) {
  signInAs(kAccountA, "pass-a", kUidA);
  av::AudioSession::sharedInstance().setRecordPermissionForTesting(av::AudioSession::RecordPermission::Granted);
  openChat(kUidB, "Bob");
  chat->setShowTalk(true);
  driver.settle();
  ASSERT_FALSE(chat->audioRecBtn->isHidden());
  const ui::Point at = uitest::UIDriver::screenCenterOf(*chat->audioRecBtn);
  auto finger = driver.touchDown(at);
  for (int i = 0; i < 20; ++i) {
    env_.advance(0.1);
    env_.runUntil([] { return false; }, 0.005);
  }
  ASSERT_TRUE(chat->audioMsgItem);
  const uint64_t id = chat->audioMsgItem->msgId;
  driver.touchUp(finger, at);
  driver.settle();
  MsgPtr sent;
  ASSERT_TRUE(waitTicking([&] {
    const int row = chat->getMsgIndexFor(id);
    sent = row < 0 ? nullptr : chat->allMessages[size_t(row)];
    return sent && (sent->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
  }));
  EXPECT_EQ(sent->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_EQ(sent->msgType, KRMsgType::kVoice);

  signInAs(kAccountB, "pass-b", kUidB);
  std::vector<MsgPtr> voices;
  waitTicking(
      [&] {
        voices.clear();
    for (const auto& m : manager_->getLocalLatestMessagesForUserId(kUidA, 20))
      if (m->msgType == KRMsgType::kVoice && !m->isSender) voices.push_back(m);
        return voices.size() == 1 &&
               base::file::exists(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(voices[0]->msgId)));
      },
      1500);
  waitTicking([] { return false; }, 1);
  std::string seen;
  for (const auto& m : manager_->getLocalLatestMessagesForUserId(kUidA, 20))
    seen += std::to_string(m->msgType) + (m->isSender ? "s " : "r ") + m->msgBody().value_or("") + "; ";
  ASSERT_EQ(voices.size(), 1u) << "one voice message; B has: " << seen << " A sent " << sent->msgBody().value_or("");
  auto file = base::file::readData(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(voices[0]->msgId)));
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->begin(), file->begin() + 6), "#!AMR\n");
  EXPECT_NEAR(amrFrames(*file) * 0.02, 2.0, 0.3) << "about the 2 s held";
}

}  // namespace voice_recording_e2e_test
}  // namespace parlix
