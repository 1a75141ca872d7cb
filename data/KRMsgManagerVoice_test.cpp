#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix {
namespace kr_msg_manager_voice_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using Json = nlohmann::json;

constexpr int kFinal = KRMsgManager::kVoiceFinalSeq;
constexpr int kCancel = KRMsgManager::kVoiceCancelSeq;

base::Data bytes(const std::string& s) { return base::Data(s.begin(), s.end()); }

std::string finalExt(Json audio) { return Json{{"audio", std::move(audio)}}.dump(); }

// One piece as the receive pipeline hands it on, at a mock time.
struct Step {
  double at;
  int seq;
  std::string audio;
  std::optional<std::string> ext = std::nullopt;
  std::string span = "span-1";
};

class KRMsgManagerVoiceTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    ready_.clear();
    manager_->onVoiceMsgReady = [this](const MsgPtr& msg, const KRMsgManager::ConversationPtr& c) {
      ready_.push_back({msg, c, env_.uptime() - start_});
    };
    start_ = env_.uptime();
  }

  MsgPtr pieceItem(const std::string& from = "20002") {
    auto item = std::make_shared<KRMsgItemInfo>();
    item->peerUserId = from;
    item->senderUserId = from;
    item->isSender = from == "10001";
    item->createTime = 1700000000;
    item->setSerMsgId("1-2-77");
    return item;
  }

  void send(const Step& s) {
    auto conversation = manager_->getAndCreateConversationByUserId("20002");
    manager_->recvVoicePiece(pieceItem(), conversation, s.span, s.seq, bytes(s.audio), s.ext);
  }

  // Runs the steps at their times, then lets mock time run `after` more seconds.
  void play(const std::vector<Step>& steps, double after = 30) {
    for (const auto& s : steps) {
      double now = env_.uptime() - start_;
      if (s.at > now) env_.advance(s.at - now);
      send(s);
    }
    env_.advance(after);
  }

  static std::optional<std::string> fileOf(const MsgPtr& msg) {
    auto data = base::file::readData(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(msg->msgId)));
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
  }

  struct Ready {
    MsgPtr msg;
    KRMsgManager::ConversationPtr conversation;
    double at;
  };
  std::vector<Ready> ready_;
  double start_ = 0;
};

// What the reassembly makes of a stream of pieces: the file, the body's
// count, and when the message was handed on.
TEST_F(KRMsgManagerVoiceTest, PieceStreamsBecomeOneFile) {
  const Json amr4 = {{"packetCount", "4"}, {"during", "3"}, {"type", "amr"}};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> file;  // nothing: no message at all
    int seqcount = 0;
    double doneAt = 0;
  };
  const std::vector<Case> cases = {
      {"all pieces, final last: at once",
       {{0, 1, "#!AMR\nA1"}, {0, 2, "B2"}, {0, 3, "C3"}, {0, kFinal, "D4", finalExt(amr4)}},
       "#!AMR\nA1B2C3D4", 4, 0},
      {"final early, piece 3 two seconds later: next tick",
       {{0, 1, "#!AMR\nA1"}, {0, 2, "B2"}, {0, kFinal, "D4", finalExt(amr4)}, {2, 3, "C3"}},
       "#!AMR\nA1B2C3D4", 3, 3},
      {"piece 3 never comes: written with what came after 11 ticks",
       {{0, 1, "#!AMR\nA1"}, {0, 2, "B2"}, {0, kFinal, "D4", finalExt(amr4)}},
       "#!AMR\nA1B2D4", 2, 11},
      {"piece 1 lost, amr: the header first",
       {{0, 2, "B2"}, {0, 3, "C3"}, {0, kFinal, "D4", finalExt({{"packetCount", 3}, {"type", "amr"}})}},
       "#!AMR\nB2C3D4", 4, 0},
      {"piece 1 lost, other type: its own header",
       {{0, 2, "B2"}, {0, kFinal, "", finalExt({{"packetCount", 2}, {"type", "x"}, {"header", "HDR"}})}},
       "HDRB2", 2, 0},
      {"a repeated piece replaces, counted once",
       {{0, 1, "A1"}, {0, 2, "b2"}, {0, 2, "B2"}, {0, kFinal, "D4", finalExt({{"packetCount", 3}})}},
       "A1B2D4", 3, 0},
      {"pieces above lastSeq left out",
       {{0, 1, "A1"}, {0, 2, "B2"}, {0, 3, "C3"}, {0, kFinal, "D4", finalExt({{"packetCount", 4}, {"lastSeq", "2"}})}},
       "A1B2D4", 4, 0},
      {"piece 1 and the final piece: both",
       {{0, 1, "A1"}, {0, kFinal, "D4", finalExt({{"packetCount", 2}})}}, "A1D4", 2, 0},
      {"final piece without extension: at once",
       {{0, 1, "A1"}, {0, 2, "B2"}, {0, kFinal, "D4"}}, "A1B2D4", 3, 0},
      {"one-byte final audio adds nothing to the count",
       {{0, 1, "A1"}, {0, kFinal, "D", finalExt({{"packetCount", 2}})}}, "A1D", 1, 0},
      {"empty middle piece skipped",
       {{0, 1, "A1"}, {0, 2, ""}, {0, 3, "C3"}, {0, kFinal, "", finalExt({{"packetCount", 4}})}}, "A1C3", 3, 0},
      {"during 0: no message", {{0, 1, "A1"}, {0, kFinal, "D4", finalExt({{"during", "0"}, {"packetCount", 2}})}},
       std::nullopt},
      {"cancel: nothing", {{0, 1, "A1"}, {0, 2, "B2"}, {0, kCancel, ""}}, std::nullopt},
      {"after a cancel, later pieces start afresh",
       {{0, 1, "A1"}, {0, 2, "B2"}, {0, kCancel, ""}, {1, 1, "a1"}, {1, kFinal, "d4", finalExt({{"packetCount", 2}})}},
       "a1d4", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    play(c.steps);
    EXPECT_EQ(manager_->pendingVoiceSpanCountForTesting(), 0u);
    if (!c.file) {
      EXPECT_TRUE(ready_.empty());
      continue;
    }
    ASSERT_EQ(ready_.size(), 1u);
    const auto& msg = ready_[0].msg;
    EXPECT_EQ(fileOf(msg), c.file);
    EXPECT_EQ(Json::parse(*msg->msgBody()),
              (Json{{"read", false}, {"seqcount", c.seqcount}, {"spanID", "span-1"}}));
    EXPECT_NEAR(ready_[0].at, c.doneAt, 1e-6);
  }
}

TEST_F(KRMsgManagerVoiceTest, FinishedMessageCarriesThePieceFields) {
  play({{0, 1, "A1"}, {0, kFinal, "D4", finalExt({{"packetCount", 2}})}});
  ASSERT_EQ(ready_.size(), 1u);
  const auto& msg = ready_[0].msg;
  EXPECT_EQ(msg->msgType, KRMsgType::kVoice);
  EXPECT_EQ(msg->peerUserId, "20002");
  EXPECT_EQ(msg->senderUserId, "20002");
  EXPECT_EQ(msg->serMsgId(), "1-2-77");
  EXPECT_EQ(msg->createTime, 1700000000u);
  EXPECT_FALSE(msg->isSender);
  EXPECT_FALSE(msg->readed());
  EXPECT_EQ(msg->extContent(), finalExt({{"packetCount", 2}}));
  ASSERT_TRUE(ready_[0].conversation);
  EXPECT_EQ(ready_[0].conversation->peerId, "20002");
  EXPECT_TRUE(manager_->alreadSavedAudio("span-1"));
  EXPECT_FALSE(manager_->alreadSavedAudio("span-2"));

  // Pieces of a written span are ignored and start nothing.
  play({{0, 1, "late"}, {0, kFinal, "D4", finalExt({{"packetCount", 2}})}});
  EXPECT_EQ(ready_.size(), 1u);
  EXPECT_EQ(manager_->pendingVoiceSpanCountForTesting(), 0u);

  // Sign-out forgets written spans.
  manager_->logout();
  EXPECT_FALSE(manager_->alreadSavedAudio("span-1"));
}

TEST_F(KRMsgManagerVoiceTest, WithoutPipelineTheVoiceIsStored) {
  manager_->onVoiceMsgReady = nullptr;
  play({{0, 1, "A1"}, {0, kFinal, "D4", finalExt({{"packetCount", 2}})}});
  auto stored = manager_->getLocalLatestMessagesForUserId("20002", 5);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->msgType, KRMsgType::kVoice);
  EXPECT_EQ(fileOf(stored[0]), "A1D4");
}

TEST_F(KRMsgManagerVoiceTest, SpansAreKeptApart) {
  play({{0, 1, "a1", std::nullopt, "x"},
        {0, 1, "b1", std::nullopt, "y"},
        {0, kFinal, "yy", finalExt({{"packetCount", 2}}), "y"},
        {0, kFinal, "xx", finalExt({{"packetCount", 2}}), "x"}});
  ASSERT_EQ(ready_.size(), 2u);
  EXPECT_EQ(fileOf(ready_[0].msg), "b1yy");
  EXPECT_EQ(fileOf(ready_[1].msg), "a1xx");
  EXPECT_NE(ready_[0].msg->msgId, ready_[1].msg->msgId);
}

// A span whose final piece never comes is forgotten once it has been idle for
// the release time; pieces keep it alive.
TEST_F(KRMsgManagerVoiceTest, SpanWithoutFinalPieceIsReleasedWhenIdle) {
  const double idle = KRMsgManager::kVoiceIdleRelease;
  play({{0, 1, "A1"}, {idle - 1, 2, "B2"}}, 0);
  EXPECT_EQ(manager_->pendingVoiceSpanCountForTesting(), 1u);
  env_.advance(idle - 2);
  EXPECT_EQ(manager_->pendingVoiceSpanCountForTesting(), 1u);
  env_.advance(2);
  EXPECT_EQ(manager_->pendingVoiceSpanCountForTesting(), 0u);
  EXPECT_TRUE(ready_.empty());
  // Forgotten, not written: the same span may still come whole.
  play({{0, 1, "A1"}, {0, kFinal, "D4", finalExt({{"packetCount", 2}})}});
  ASSERT_EQ(ready_.size(), 1u);
  EXPECT_EQ(fileOf(ready_[0].msg), "A1D4");
}

// A span cancelled while its completion timer runs stops that timer: the old
// ticks must not count against a new span with the same id, which would then
// be written at its final piece without waiting for its missing piece.
TEST_F(KRMsgManagerVoiceTest, CancelledSpanStopsItsCompletionTimer) {
  const std::string ext3 = finalExt({{"packetCount", 3}});
  play({{0, 1, "A1"}, {0, kFinal, "D4", ext3}}, 0);
  EXPECT_TRUE(manager_->voiceTimerRunningForTesting("span-1"));
  play({{0.5, kCancel, ""}, {0.6, 1, "a1"}, {4.2, kFinal, "d4", ext3}}, 0);
  EXPECT_TRUE(ready_.empty());
  EXPECT_TRUE(manager_->voiceTimerRunningForTesting("span-1"));
  play({{4.5, 2, "b2"}}, 1);
  ASSERT_EQ(ready_.size(), 1u);
  EXPECT_EQ(fileOf(ready_[0].msg), "a1b2d4");
  EXPECT_NEAR(ready_[0].at, 5.2, 1e-6);
}

TEST_F(KRMsgManagerVoiceTest, PiecesKeptForOneSpanAreBounded) {
  std::vector<Step> steps;
  const int extra = 20;
  for (int seq = 1; seq <= static_cast<int>(KRMsgManager::kMaxVoicePieces) + extra; ++seq)
    steps.push_back({0, seq, seq == 1 ? "#" : "p"});
  steps.push_back({0, kFinal, "", finalExt(Json::object())});
  play(steps);
  ASSERT_EQ(ready_.size(), 1u);
  EXPECT_EQ(fileOf(ready_[0].msg)->size(), KRMsgManager::kMaxVoicePieces);

  // Bytes too: a piece that would pass the byte bound is not kept.
  const std::string third(KRMsgManager::kMaxVoiceBytes / 3 - 1, 'x');
  play({{0, 1, third, std::nullopt, "big"},
        {0, 2, third, std::nullopt, "big"},
        {0, 3, third, std::nullopt, "big"},
        {0, 4, third, std::nullopt, "big"},
        {0, kFinal, "zz", finalExt(Json::object()), "big"}});
  ASSERT_EQ(ready_.size(), 2u);
  EXPECT_EQ(fileOf(ready_[1].msg)->size(), 3 * third.size() + 2);
}

// Voices whose file the disk refuses are not handed on: each keeps its
// pieces, is never released as idle, and is put together when its final
// piece comes again once the disk takes writes. At most kMaxRefusedVoices
// are kept; the oldest go first.
TEST_F(KRMsgManagerVoiceTest, VoicesTheDiskRefusesAreKeptBoundedUntilTheirFinalPieceComesAgain) {
  manager_->onVoiceMsgReady = nullptr;
  const int voices = static_cast<int>(KRMsgManager::kMaxRefusedVoices) + 3;
  const std::string final = finalExt({{"packetCount", "2"}, {"type", "amr"}});
  auto span = [](int i) { return "v" + std::to_string(i); };
  base::file::setWriteRefusalForTesting([](const std::string&) { return ENOSPC; });
  for (int i = 0; i < voices; ++i)
    play({{0, 1, "#!AMR\nA" + std::to_string(i), std::nullopt, span(i)}, {0, kFinal, "ZZ", final, span(i)}}, 0);
  EXPECT_EQ(manager_->pendingVoiceSpanCountForTesting(), KRMsgManager::kMaxRefusedVoices);
  // A numbered piece that comes again starts no idle release either.
  play({{0, 1, "#!AMR\nA0", std::nullopt, span(voices - 1)}}, KRMsgManager::kVoiceIdleRelease * 2);
  EXPECT_EQ(manager_->pendingVoiceSpanCountForTesting(), KRMsgManager::kMaxRefusedVoices);
  EXPECT_TRUE(manager_->getLocalLatestMessagesForUserId("20002", 10).empty());

  // The newest comes again with space back: one voice of its own pieces.
  base::file::setWriteRefusalForTesting(nullptr);
  const int newest = voices - 1;
  play({{0, kFinal, "ZZ", final, span(newest)}}, 1);
  auto stored = manager_->getLocalLatestMessagesForUserId("20002", 10);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(fileOf(stored[0]), "#!AMR\nA0ZZ") << "its pieces, the one that came again replacing the first";
  EXPECT_EQ(Json::parse(stored[0]->msgBody().value_or("{}")).value("seqcount", 0), 2);
  EXPECT_EQ(manager_->pendingVoiceSpanCountForTesting(), KRMsgManager::kMaxRefusedVoices - 1);
  // Its final piece once more is nothing new.
  play({{0, kFinal, "ZZ", final, span(newest)}}, 1);
  EXPECT_EQ(manager_->getLocalLatestMessagesForUserId("20002", 10).size(), 1u);
}

// Malformed descriptions never stop the reassembly.
TEST_F(KRMsgManagerVoiceTest, MalformedDescriptionsCompleteAtOnce) {
  const std::vector<std::string> exts = {"not json", "[1,2]", R"({"audio":"{bad"})", R"({"audio":[1]})",
                                         R"({"audio":{"packetCount":null,"during":null}})", ""};
  for (size_t i = 0; i < exts.size(); ++i) {
    SCOPED_TRACE(exts[i]);
    std::string span = "m" + std::to_string(i);
    play({{0, 1, "A1", std::nullopt, span}, {0, kFinal, "D4", exts[i], span}}, 0);
    ASSERT_EQ(ready_.size(), i + 1);
    EXPECT_EQ(fileOf(ready_[i].msg), "A1D4");
  }
}

// The completion timer on the real main queue.
TEST(KRMsgManagerVoiceThreadsTest, CompletionTimerOnRealMainQueue) {
  test::RealQueueAccount account;
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  manager->login();
  std::atomic<int> ready{0};
  manager->onVoiceMsgReady = [&](const MsgPtr&, const KRMsgManager::ConversationPtr&) { ++ready; };
  auto conversation = manager->getAndCreateConversationByUserId("20002");
  auto item = std::make_shared<KRMsgItemInfo>();
  item->peerUserId = "20002";
  manager->recvVoicePiece(item, conversation, "s", 1, bytes("A1"), std::nullopt);
  manager->recvVoicePiece(nullptr, conversation, "s", kFinal, bytes("D4"), finalExt({{"packetCount", 3}}));
  base::mainQueue().after(0.2, [&] {
    KRMsgManager::shareInstance().recvVoicePiece(nullptr, conversation, "s", 2, bytes("B2"), std::nullopt);
  });
  // Bounded: fails instead of hanging when the timer never completes the voice.
  EXPECT_TRUE(base::MainQueue::shared().runFor(5, [&] { return ready == 1; }));
}

}  // namespace
}  // namespace parlix
