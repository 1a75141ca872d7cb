// Voice messages end to end on the real queues, the test thread running the
// main queue. Recording: a finger holds the talk button while the bundled
// microphone voice is captured on the input queue's thread and streamed
// through the real SDK. Resending: the kept recording of a failed voice is
// converted to AMR on the global queue. Either way the peer's conversation
// at the local service holds one voice of the recording's length. Every
// wait is bounded.
#include <gtest/gtest.h>

#include <map>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/ChatViewController.h"
#include "chat/test/RealQueueTouch.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "service/Gateway.h"
#include "testing/RealTimeLocalService.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace voice_resend_service_threads_e2e_test {

constexpr const char* kAccountA = "13900000171";
constexpr const char* kUidA = "30171";
constexpr const char* kUidB = "30172";
constexpr const char* kPassword = "pass-voice";
constexpr double kSeconds = 3.0;

nlohmann::json account(const std::string& phone, const std::string& uid, const std::string& name) {
  return {{"username", phone}, {"password", kPassword}, {"uid", uid}, {"userInfo", {{"id", uid}, {"name", name}}}};
}

class VoiceResendServiceThreads : public ::testing::Test {
 protected:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

  void SetUp() override {
    test::resetVoiceSession();
    ui::Device::purgeSharedInstance();
    service::ServiceHostOptions options;
    options.world = {{"accounts", {account(kAccountA, kUidA, "Alice"), account("13900000172", kUidB, "Bob")}}};
    local.start(std::move(options));
    if (HasFatalFailure()) return;
    manager = KRMsgManager::shareInstancePtr();
    local.signIn(kAccountA, kPassword, kUidA);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(local.runMainUntil([&] { return manager->msgDataBase() != nullptr; }, 10));
  }
  void TearDown() override {
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    chat.reset();
    local.runMainUntil(nullptr, 0.1);
    if (manager) manager->logout();
    manager.reset();
    KRMsgManager::purgeSharedInstance();
    local.stop();
    AudioSessionManager::purgeSharedInstance();
    av::AudioInputQueue::setMicrophoneFile("");
    test::resetVoiceSession();
  }

  void openChatWithBob() {
    chat = ChatViewController::make(kUidB, std::string("Bob"), std::nullopt);
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(chat, false);
    local.runMainUntil(nullptr, 0.2);
  }

  // A voice to Bob that failed, with its kept recording, in an open chat.
  uint64_t openWithFailedVoice() {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = manager->getMsgId();
    m->peerUserId = kUidB;
    m->msgType = KRMsgType::kVoice;
    m->isSender = true;
    m->senderUserId = kUidA;
    m->createTime = uint64_t(base::Clock::now());
    m->msgStatus = KRMsgManager::kStatusFailed;
    m->setExtContent(R"({"audio":{"lastSeq":4}})");
    EXPECT_TRUE(manager->msgDataBase()->saveMessages({m}));
    EXPECT_TRUE(base::file::writeAtomically(KRChatFiles::getLocalRecordAudioPathBySpanId(std::to_string(m->msgId)),
                                            test::wavOfSilence(kSeconds)));
    openChatWithBob();
    EXPECT_TRUE(local.runMainUntil([&] { return chat->getMsgIndexFor(m->msgId) >= 0; }, 5));
    return m->msgId;
  }
  MsgPtr rowOf(uint64_t id) {
    const int row = chat->getMsgIndexFor(id);
    return row < 0 ? nullptr : chat->allMessages[size_t(row)];
  }
  // Bob's items of his conversation with Alice at the service.
  std::vector<wire::Meta> bobsItems() const {
    return local.host->gateway().folderItems(std::string(kUidB) + "-conv-" + kUidA);
  }
  // The one voice in Bob's items, its pieces joined in order ("" when none
  // has its end mark); `seen` lists every item.
  std::string bobsVoice(std::string* seen) const {
    std::map<int32_t, std::string> pieces;
    std::string span;
    for (const auto& item : bobsItems()) {
      *seen += std::to_string(int(uint8_t(item.type().empty() ? 0 : item.type()[0]))) + "/" + item.spanid() + "/" +
               std::to_string(item.sequenceno()) + "/" + std::to_string(item.content().size()) + "/" +
               std::to_string(item.contentext().size()) + " ";
      if (item.spanid().empty()) continue;
      if (span.empty()) span = item.spanid();
      EXPECT_EQ(item.spanid(), span) << "one voice";
      pieces[item.sequenceno()] += item.content();
    }
    if (pieces.empty() || pieces.begin()->first != -1) return "";
    // The pieces in order, the last one's bytes at the end.
    std::string amr;
    for (const auto& [seq, bytes] : pieces)
      if (seq > 0) amr += bytes;
    return amr + pieces.begin()->second;
  }

  test::RealTimeLocalService local;
  std::shared_ptr<KRMsgManager> manager;
  std::shared_ptr<ChatViewController> chat;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

TEST_F(VoiceResendServiceThreads, TheConvertedRecordingReachesThePeerAsOneVoice) {
  const uint64_t id = openWithFailedVoice();
  ASSERT_FALSE(HasFailure());
  chat->selectedMsgItemInfo = rowOf(id);
  chat->handleResendMsgItem();
  EXPECT_TRUE(rowOf(id)) << "the failed message stays until its new send starts";
  // Bounded: fails instead of hanging when a hand-off never comes back.
  ASSERT_TRUE(local.runMainUntil(
      [&] {
        auto m = rowOf(id);
        return m && (m->msgStatus & KRMsgManager::kStatusSent) && !(m->msgStatus & KRMsgManager::kStatusFailed);
      },
      20))
      << "the resent voice is confirmed";

  // One span at the peer: the converted AMR, closed by the last mark.
  std::string seen;
  const std::string amr = bobsVoice(&seen);
  ASSERT_GE(amr.size(), 6u) << "Bob's conversation holds the voice with its end mark: " << seen;
  EXPECT_EQ(amr.substr(0, 6), "#!AMR\n");
  EXPECT_NEAR(test::amrFrameCount(amr) * 0.02, kSeconds, 0.1) << "the whole recording";
  EXPECT_EQ(manager->msgDataBase()->getMessages(kUidB, KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 20,
                                                false)
                .size(),
            1u)
      << "the resent voice took the failed one's place";
}

TEST_F(VoiceResendServiceThreads, AHeldTalkButtonStreamsWhatTheMicrophoneHearsToThePeer) {
  const std::string voice = base::Sandbox::pathForResource("microphone", "wav");
  ASSERT_FALSE(voice.empty()) << "the bundle has the microphone's voice";
  ASSERT_TRUE(av::AudioInputQueue::setMicrophoneFile(voice));
  openChatWithBob();
  ASSERT_TRUE(local.runMainUntil([&] { return chat->peerInfo != nullptr; }, 10));
  const ui::Point talk = uitest::UIDriver::screenCenterOf(*chat->talkBtn);
  test::touchAt(talk, ui::TouchPhase::Ended, test::touchAt(talk, ui::TouchPhase::Began));
  ASSERT_TRUE(local.runMainUntil([&] { return !chat->audioRecBtn->isHidden(); }, 5)) << "voice mode";
  const ui::Point at = uitest::UIDriver::screenCenterOf(*chat->audioRecBtn);
  auto finger = test::touchAt(at, ui::TouchPhase::Began);
  local.runMainUntil(nullptr, kSeconds + 0.2);
  const uint64_t id = chat->audioMsgItem ? chat->audioMsgItem->msgId : 0;
  ASSERT_TRUE(chat->audioRecView);
  EXPECT_TRUE(chat->audioRecView->superview() && !chat->audioRecView->isHidden()) << "the overlay is up while held";
  EXPECT_GT(chat->audioRecView->lastLevel(), 3) << "the level shows the voice the microphone hears";
  test::touchAt(at, ui::TouchPhase::Ended, finger);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(local.runMainUntil(
      [&] {
        const int row = chat->getMsgIndexFor(id);
        return row >= 0 && (chat->allMessages[size_t(row)]->msgStatus & KRMsgManager::kStatusSent);
      },
      20))
      << "the voice is confirmed";
  std::string seen, amr;
  ASSERT_TRUE(local.runMainUntil(
      [&] {
        seen.clear();
        amr = bobsVoice(&seen);
        return !amr.empty();
      },
      10))
      << "Bob's conversation holds the voice with its end mark: " << seen;
  EXPECT_EQ(amr.substr(0, 6), "#!AMR\n");
  EXPECT_NEAR(test::amrFrameCount(amr) * 0.02, kSeconds, 0.6) << "the time held, less the last half second";
}

}  // namespace voice_resend_service_threads_e2e_test
}  // namespace parlix
