// Resending a failed voice message on the real queues (no mock time): the
// recording is converted on the global queue while the main queue stays
// free, the stream goes out from the main thread, and a chat closed during
// the conversion sends nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Utils/AudioSessionManager.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/ChatViewController.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace voice_resend_threads_test {

// Resends a failed voice with the real queues running and notes each outgoing packet as its
// sequence number and whether the sending call ran on the main thread. The fixture stores the
// message and its recording, opens a chat on it, and hooks the manager's packet sending. The test
// thread plays the main thread, so main-queue work moves on when a test calls runFor. One test
// waits for the end packet, the other drops the chat first and expects no packet.
struct Packet {
  int32_t seq;
  bool onMain;
};

class VoiceResendThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    account.manager = KRMsgManager::shareInstancePtr();
    account.manager->login();
    // The thread is checked inside the hook, so it is the sender's own. The lock is there because
    // a packet sent from another queue would be appended while the test reads.
    account.manager->sendVoicePacketForTesting = [this](const KRMsgManager::VoicePacket& p) {
      std::lock_guard lock(mutex);
      packets.push_back({p.seq, base::isMainThreadId()});
    };
  }
  // Checks nav and window for null because the closing test has already released them. The short
  // run lets queued main-queue work finish before the session manager is purged.
  void TearDown() override {
    if (nav) nav->popViewController(false);
    if (window) window->setRootViewController(nullptr);
    chat.reset();
    base::MainQueue::shared().runFor(0.1);
    AudioSessionManager::purgeSharedInstance();
  }

  // A failed voice message with its kept recording, shown in an open chat.
  uint64_t openWithFailedVoice() {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = 7001;
    m->peerUserId = "20002";
    m->msgType = KRMsgType::kVoice;
    m->isSender = true;
    m->senderUserId = "10001";
    m->createTime = 1700000000;
    m->msgStatus = KRMsgManager::kStatusFailed;
    m->setExtContent(R"({"audio":{"lastSeq":4}})");
    EXPECT_TRUE(account.manager->msgDataBase()->saveMessages({m}));
    EXPECT_TRUE(base::file::writeAtomically(KRChatFiles::getLocalRecordAudioPathBySpanId("7001"),
                                            test::wavOfSilence(3.0)));
    chat = ChatViewController::make("20002", std::string("Peer"), std::nullopt);
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(chat, false);
    // The rows arrive through the main queue, so the test has to run it until the message shows;
    // resend() needs that row.
    EXPECT_TRUE(base::MainQueue::shared().runFor(5, [&] { return chat->getMsgIndexFor(m->msgId) >= 0; }));
    return m->msgId;
  }
  // The row must be loaded: an index of -1 cast to size_t would read far outside allMessages.
  void resend(uint64_t id) {
    chat->selectedMsgItemInfo = chat->allMessages[size_t(chat->getMsgIndexFor(id))];
    chat->handleResendMsgItem();
  }
  // Returns a copy, so callers can walk the packets without holding the lock.
  std::vector<Packet> sent() {
    std::lock_guard lock(mutex);
    return packets;
  }

  test::RealQueueAccount account;
  std::shared_ptr<ChatViewController> chat;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
  std::mutex mutex;
  std::vector<Packet> packets;
};

TEST_F(VoiceResendThreads, TheRecordingIsConvertedOffTheMainThreadAndStreamedFromIt) {
  const uint64_t id = openWithFailedVoice();
  resend(id);
  // The main queue has not run since the resend call, so a packet here could only come from a send
  // made without waiting for the conversion.
  EXPECT_TRUE(sent().empty()) << "nothing goes before the conversion";
  ASSERT_GE(chat->getMsgIndexFor(id), 0) << "the failed message stays until its new send starts";
  // Bounded: fails instead of hanging when the hand-back never comes.
  ASSERT_TRUE(base::MainQueue::shared().runFor(5, [&] {
    auto p = sent();
    return !p.empty() && p.back().seq == -1;
  }));
  const auto p = sent();
  EXPECT_EQ(p.front().seq, 1);
  for (const auto& packet : p) EXPECT_TRUE(packet.onMain) << packet.seq;
  // The new message reaches the rows through the manager's next batch.
  ASSERT_TRUE(base::MainQueue::shared().runFor(5, [&] { return chat->getMsgIndexFor(id) >= 0; }));
  const int row = chat->getMsgIndexFor(id);
  // The old failed row would also satisfy the wait above; the cleared failed bit is what tells the
  // new message from it.
  EXPECT_FALSE(chat->allMessages[size_t(row)]->msgStatus & KRMsgManager::kStatusFailed);
}

TEST_F(VoiceResendThreads, AChatClosedDuringTheConversionSendsNothing) {
  const uint64_t id = openWithFailedVoice();
  resend(id);
  nav->popViewController(false);
  window->setRootViewController(nullptr);
  nav.reset();
  window.reset();
  // Watches the chat without owning it. Once the test lets go, a conversion that still held the
  // chat strongly would keep this from expiring.
  std::weak_ptr<ChatViewController> gone = chat;
  chat.reset();
  // There is no event to wait for when nothing should happen, so the conversion and its hand-back
  // get a fixed time.
  base::MainQueue::shared().runFor(2.0);
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(base::file::exists(KRChatFiles::geResendAudioPathByMsgId(id))) << "no AMR left behind";
  EXPECT_TRUE(account.manager->msgDataBase()->getMessage(id, "20002")) << "the failed message is still stored";
}

}  // namespace voice_resend_threads_test
}  // namespace parlix
