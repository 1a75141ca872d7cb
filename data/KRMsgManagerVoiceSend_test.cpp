/*
 * Feeds recorded voice chunks to the message manager and checks which packets come out, what
 * becomes of the message and what the screen is told. The fixture replaces the packet sender with
 * a hook that collects packets, supplies a fake screen for message ids and resend data, and keeps
 * the live messages the manager announces. A test sends numbered chunks, closes the span with the
 * final number and may then play the service by answering under the last packet's tag. The last
 * test does without the fixture and runs on real threads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/test/FakeEngineAccess.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"

namespace parlix {
namespace kr_msg_manager_voice_send_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

constexpr uint64_t kVoiceMsgId = 77001;

// The chat screen as the manager sees it.
class FakeAudioObserver : public KRAudioSendDelegate {
 public:
  uint64_t audioSendMsgID() override { return msgId; }
  void removeCanceledAudioMsg(uint64_t id) override { cancelled.push_back(id); }
  // This answer and the next come from the same map, so one entry in resendDicts turns a span into
  // a resend. A span without an entry gets a null Json.
  bool isResendingAudio(const std::string& spanId) override { return resendDicts.contains(spanId); }
  Json audioResendingDict(const std::string& spanId) override {
    auto it = resendDicts.find(spanId);
    return it == resendDicts.end() ? Json() : it->second;
  }
  // The call is noted but nothing is erased from resendDicts: the span still counts as a resend
  // afterwards, and a second call would show up in the list.
  void removeResendingAudioInfo(const std::string& spanId) override { resendForgotten.push_back(spanId); }
  void audioRecordEnd() override { ++recordEnds; }

  uint64_t msgId = kVoiceMsgId;
  std::map<std::string, Json> resendDicts;
  std::vector<uint64_t> cancelled;
  std::vector<std::string> resendForgotten;
  int recordEnds = 0;
};

// A packet as the test writes it: number, chunk bytes ("" for none), whether
// it carries the extension.
struct Packet {
  int32_t seq;
  std::string data;
  bool hasExt;
  bool operator==(const Packet&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Packet& p) {
  return os << "{" << p.seq << ", \"" << p.data << "\", " << (p.hasExt ? "ext" : "no ext") << "}";
}

// Keeps the messages shown, by id: the live objects the manager settles.
class ShownMessages : public KRMessageListener {
 public:
  void msgsAdded(const std::vector<MsgPtr>& msgs, const KRMsgManager::ConversationPtr&) override {
    // The shared pointer is kept, so status changes the manager makes later can be seen on it. A
    // message announced again under the same id replaces the earlier entry.
    for (const auto& m : msgs) byId[m->msgId] = m;
  }
  std::map<uint64_t, MsgPtr> byId;
};

// One byte a chunk, so that a packet's text tells which chunks were joined and in what order: "bc"
// is the second and third.
base::Data chunk(char c) { return base::Data{static_cast<uint8_t>(c)}; }

class KRMsgManagerVoiceSendTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    // The base class comes first because manager_ is used below. The fake access must exist before
    // setRecordLength writes to it, and the hook must be set before the first chunk, or its packet
    // would not reach packets_.
    LoggedInMsgManagerTest::SetUp();
    access_.emplace();
    access_->fake().userId = kUid;
    observer_ = std::make_shared<FakeAudioObserver>();
    manager_->registerAudioSendDlg(observer_);
    manager_->sendVoicePacketForTesting = [this](const KRMsgManager::VoicePacket& p) { packets_.push_back(p); };
    conversation_ = manager_->getAndCreateConversationByUserId("20002");
    shown_ = std::make_shared<ShownMessages>();
    manager_->addMessageListener(shown_);
    setRecordLength(1.0);
  }

  void TearDown() override {
    access_.reset();
    LoggedInMsgManagerTest::TearDown();
  }

  // The records read the configuration through their engine access.
  void setRecordLength(double seconds) {
    access_->fake().config = Json{{"client_features", {{"audio", {{"record", seconds}, {"type", "amr"}}}}}};
  }

  void chunkIn(const std::string& span, int32_t seq, std::optional<base::Data> data, bool touchCancel = false) {
    // The queues are drained after each chunk, so that packets, message and store have caught up
    // before the next chunk or check.
    manager_->sendAudioData(span, seq, data, conversation_, touchCancel, observer_->audioObserverKey());
    env_.runUntilIdle();
  }
  // Chunks 1..n of `span`, bytes 'a', 'b', ...
  void record(const std::string& span, int n) {
    for (int i = 1; i <= n; ++i) chunkIn(span, i, chunk(static_cast<char>('a' + i - 1)));
  }

  std::vector<Packet> packets() const {
    std::vector<Packet> out;
    for (const auto& p : packets_)
      out.push_back({p.seq, p.data ? std::string(p.data->begin(), p.data->end()) : "", p.ext.has_value()});
    return out;
  }
  MsgPtr shown(uint64_t id) { return shown_->byId.contains(id) ? shown_->byId[id] : nullptr; }
  MsgPtr voiceMsg() { return shown(kVoiceMsgId); }

  std::optional<test::ScopedEngineAccess> access_;
  std::shared_ptr<FakeAudioObserver> observer_;
  std::shared_ptr<ShownMessages> shown_;
  std::vector<KRMsgManager::VoicePacket> packets_;
  KRMsgManager::ConversationPtr conversation_;
};

TEST_F(KRMsgManagerVoiceSendTest, ChunksPerPacketAndDescriptionTexts) {
  struct PerPacket {
    float record;
    int32_t n;
  } perPacket[] = {{0.0f, 1}, {0.3f, 1}, {0.4f, 1}, {0.49f, 1}, {0.5f, 1}, {0.8f, 1}, {1.0f, 2}, {1.6f, 3}, {2.0f, 4}};
  // The table fits one chunk per half second of record length, rounded down and not below one:
  // 0.49 gives 1, 0.8 gives 1, 1.6 gives 3.
  for (const auto& c : perPacket) EXPECT_EQ(KRMsgManager::audioChunksPerPacket(c.record), c.n) << c.record;

  // The rows fit two rules. "during" is half of lastSeq rounded down, plus one: 7 gives 3 + 1 = 4.
  // "packetCount" is one for the first chunk, the rest in groups of n rounded up, and one more to
  // close: lastSeq 8 with n = 3 gives 1 + 3 + 1 = 5.
  struct Description {
    int32_t lastSeq;
    int32_t n;
    const char* during;
    const char* packetCount;
  } descriptions[] = {
      {7, 2, "4", "5"}, {9, 2, "5", "6"}, {9, 1, "5", "10"}, {1, 1, "1", "2"}, {2, 2, "2", "3"}, {8, 3, "5", "5"},
  };
  for (const auto& c : descriptions) {
    SCOPED_TRACE(c.lastSeq);
    Json d = KRMsgManager::audioPacketDescription(c.lastSeq, c.n);
    EXPECT_EQ(d, (Json{{"during", c.during}, {"packetCount", c.packetCount}, {"lastSeq", std::to_string(c.lastSeq)}}));
  }

  // The extension adds the configured type, the sender and the message identity.
  setRecordLength(1.0);
  Json ext = Json::parse(manager_->extendAudioMsgFor(conversation_, 7, 5001));
  EXPECT_EQ(ext.at("audio"), (Json{{"during", "4"}, {"packetCount", "5"}, {"lastSeq", "7"}, {"type", "amr"}}));
  EXPECT_EQ(ext.at("uinfo").at("id"), kUid);
  EXPECT_TRUE(ext.at("message_iden").get<std::string>().starts_with("10001_20002_"));
}

TEST_F(KRMsgManagerVoiceSendTest, PacketsByRecordLength) {
  // In both cases the first chunk goes out at once and alone; after it, chunks are gathered up to
  // the packet's size. A packet takes the number of its last chunk: at 1.0, chunks 2 and 3 leave
  // together as packet 3.
  struct Case {
    double record;
    std::vector<Packet> afterFiveChunks;
  } cases[] = {
      {0.4, {{1, "a", false}, {2, "b", false}, {3, "c", false}, {4, "d", false}, {5, "e", false}}},
      {1.0, {{1, "a", false}, {3, "bc", false}, {5, "de", false}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    packets_.clear();
    setRecordLength(c.record);
    observer_->msgId = kVoiceMsgId + ++n;
    record("span" + std::to_string(n), 5);
    EXPECT_EQ(packets(), c.afterFiveChunks);
    for (const auto& p : packets_) EXPECT_EQ(p.spanId, "span" + std::to_string(n));
  }
}

TEST_F(KRMsgManagerVoiceSendTest, FirstChunkMakesTheVoiceMessage) {
  chunkIn("s1", 1, chunk('a'));
  auto msg = voiceMsg();
  ASSERT_TRUE(msg) << "stored with the observer's id";
  EXPECT_EQ(msg->msgType, KRMsgType::kVoice);
  EXPECT_TRUE(msg->isSender);
  EXPECT_EQ(msg->msgStatus & 7, KRMsgItemInfo::kStatusRead) << "under way: neither sent nor failed";
  EXPECT_EQ(msg->peerUserId, "20002");
  EXPECT_EQ(conversation_->latestMsg()->msgId, kVoiceMsgId);
  EXPECT_TRUE(manager_->audioSending(msg));
}

// A chat screen that did not register still gets its voice sent, under a
// fresh id rather than 0 (which every such voice would share).
TEST_F(KRMsgManagerVoiceSendTest, VoiceWithoutObserverTakesAFreshId) {
  uint64_t next = manager_->getMsgId() + 1;
  // The key belongs to no registered observer, so the manager has no screen to ask for an id.
  manager_->sendAudioData("lone", 1, chunk('a'), conversation_, false, /*obskey=*/12345);
  env_.runUntilIdle();
  EXPECT_EQ(packets(), (std::vector<Packet>{{1, "a", false}}));
  auto msg = shown(next);
  ASSERT_TRUE(msg);
  EXPECT_TRUE(manager_->audioSending(msg));
}

// Chunks 1..4 or 1..5 at two chunks a packet, then the last call.
TEST_F(KRMsgManagerVoiceSendTest, LastCallCases) {
  // After four chunks, 1 and then 2-3 have left and 'd' waits; after five, 4-5 have left too and
  // nothing waits. In the third case 'e' comes with the final number and has none of its own, so
  // "de" goes out as packet 4 and an empty packet closes the span. The extension's lastSeq stays
  // 4, while seqcount includes the extra chunk and becomes 5.
  struct Case {
    const char* name;
    int chunks;
    std::optional<char> lastChunk;
    std::vector<Packet> lastPackets;
    int32_t extLastSeq;  // "lastSeq" of the packets' extension, which the message keeps too
    int64_t seqcount;
  } cases[] = {
      {"one chunk waits, none brought", 4, std::nullopt, {{-1, "d", true}}, 4, 4},
      {"nothing waits, none brought", 5, std::nullopt, {{-1, "", true}}, 5, 5},
      {"one waits, one brought", 4, 'e', {{4, "de", true}, {-1, "", true}}, 4, 5},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer_->msgId = kVoiceMsgId + 100 + ++n;
    const std::string span = "last" + std::to_string(n);
    record(span, c.chunks);
    packets_.clear();
    chunkIn(span, KRMsgManager::kVoiceFinalSeq, c.lastChunk ? std::optional(chunk(*c.lastChunk)) : std::nullopt);
    EXPECT_EQ(packets(), c.lastPackets);
    for (const auto& p : packets_)
      EXPECT_EQ(Json::parse(*p.ext).at("audio").at("lastSeq"), std::to_string(c.extLastSeq));

    auto msg = shown(observer_->msgId);
    ASSERT_TRUE(msg);
    // The sender's message tells the length the peer is told: one description.
    EXPECT_EQ(Json::parse(msg->extContent().value_or("{}")), Json::parse(*packets_.back().ext));
    // The final result is awaited under the last packet's tag only.
    const int32_t finalTag = packets_.back().tag;
    EXPECT_TRUE(engine_->getonAppServiceBlockByTag(finalTag));
    // If the earlier packet had a block too, its answer could settle the message before the
    // closing packet was answered.
    if (packets_.size() == 2) {
      EXPECT_NE(packets_[0].tag, finalTag);
      EXPECT_FALSE(engine_->getonAppServiceBlockByTag(packets_[0].tag));
    }
    // The test takes the service's place by calling the waiting block itself. The body with its
    // seqcount is checked after this success.
    engine_->getonAppServiceBlockByTag(finalTag)(
        finalTag, Json{{"apistatus", 1}, {"time", 1700000100}, {"msgid", "9-" + std::to_string(n)}}, std::nullopt);
    env_.runUntilIdle();
    EXPECT_EQ(Json::parse(*msg->msgBody()), (Json{{"seqcount", c.seqcount}, {"spanID", span}}));
    auto stored = manager_->msgDataBase()->getMessage(observer_->msgId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->msgBody(), msg->msgBody());
    EXPECT_EQ(stored->extContentDic().at("audio"), msg->extContentDic().at("audio"));
  }
}

TEST_F(KRMsgManagerVoiceSendTest, CancelCases) {
  // A cancelled span closes with the cancel number and without the extension. A waiting chunk
  // still goes along: after four chunks 'd' waits, after three nothing does. The third case is
  // cancelled without touchCancel, for its length alone.
  struct Case {
    const char* name;
    int chunks;
    bool touchCancel;
    std::vector<Packet> closing;
  } cases[] = {
      {"finger left with a chunk waiting", 4, true, {{KRMsgManager::kVoiceCancelSeq, "d", false}}},
      {"finger left with nothing waiting", 3, true, {{KRMsgManager::kVoiceCancelSeq, "", false}}},
      // One chunk gave the message no sequence number yet: too short to keep.
      {"only the first chunk", 1, false, {{KRMsgManager::kVoiceCancelSeq, "", false}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer_->msgId = kVoiceMsgId + 200 + ++n;
    observer_->cancelled.clear();
    const std::string span = "cancel" + std::to_string(n);
    record(span, c.chunks);
    auto msg = shown(observer_->msgId);
    ASSERT_TRUE(msg);
    packets_.clear();
    chunkIn(span, KRMsgManager::kVoiceFinalSeq, std::nullopt, c.touchCancel);
    EXPECT_EQ(packets(), c.closing);
    EXPECT_EQ(observer_->cancelled, std::vector<uint64_t>{observer_->msgId});
    EXPECT_FALSE(engine_->getonAppServiceBlockByTag(packets_.back().tag)) << "no final result";
    EXPECT_FALSE(manager_->audioSending(msg));

    // The span is gone: a later last call sends nothing.
    packets_.clear();
    chunkIn(span, KRMsgManager::kVoiceFinalSeq, std::nullopt);
    EXPECT_TRUE(packets_.empty());
  }

  // A last call for a span that never started sends nothing and cancels nothing.
  observer_->cancelled.clear();
  chunkIn("never", KRMsgManager::kVoiceFinalSeq, std::nullopt, true);
  chunkIn("never", KRMsgManager::kVoiceFinalSeq, std::nullopt);
  EXPECT_TRUE(packets_.empty());
  EXPECT_TRUE(observer_->cancelled.empty());
}

TEST_F(KRMsgManagerVoiceSendTest, FinalResultSettlesTheMessage) {
  struct Case {
    const char* name;
    bool preSend;
    bool fail;
    // In msgStatus, bit 1 means read, 2 sent and 4 failed, so a settled voice reads 3 or 5. The
    // comparison below is exact, so any other bit left set would fail it too.
    int32_t status;
  } cases[] = {
      {"sent", false, false, 1 | 2},
      {"failed", false, true, 1 | 4},
      {"left the socket, then sent", true, false, 1 | 2},
      {"left the socket, then failed", true, true, 1 | 4},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer_->msgId = kVoiceMsgId + 300 + ++n;
    const std::string span = "final" + std::to_string(n);
    record(span, 3);
    chunkIn(span, KRMsgManager::kVoiceFinalSeq, std::nullopt);
    auto msg = shown(observer_->msgId);
    ASSERT_TRUE(msg);
    ASSERT_TRUE(manager_->audioSending(msg));
    auto underWay = manager_->msgDataBase()->getMessage(observer_->msgId);
    ASSERT_TRUE(underWay);
    EXPECT_EQ(underWay->msgStatus & 7, 0) << "the store shows a voice under way as neither sent nor failed";
    auto tag = packets_.back().tag;
    if (c.preSend) {
      // The packet left the socket; the service has not kept it yet.
      engine_->onSendPreBack(nullptr, tag);
      env_.runUntilIdle();
      // The live object already carries the read bit, so just the sent and failed bits are tested
      // on it (mask 6). The stored row has none of the three while the voice is under way (mask
      // 7).
      EXPECT_EQ(msg->msgStatus & 6, 0) << "neither sent nor failed before the service answers";
      EXPECT_EQ(manager_->msgDataBase()->getMessage(observer_->msgId)->msgStatus & 7, 0);
      EXPECT_TRUE(manager_->audioSending(msg)) << "the span waits for its answer";
    }
    std::optional<base::Error> error;
    if (c.fail) error = base::Error::make("YondaErrorDomain", 7, "time-out");
    engine_->onSendMsg(nullptr, tag, 1700000200, std::string("5-5-" + std::to_string(n)), error);
    env_.runUntilIdle();
    auto stored = manager_->msgDataBase()->getMessage(observer_->msgId);
    EXPECT_EQ(stored->msgStatus, c.status);
    EXPECT_FALSE(manager_->audioSending(stored)) << "the span is forgotten";
    if (!c.fail) {
      EXPECT_EQ(stored->createTime, 1700000200u);
      EXPECT_EQ(stored->serMsgId(), "5-5-" + std::to_string(n));
    }
  }
}

TEST_F(KRMsgManagerVoiceSendTest, ResendTakesTheEarlierCountAndForgetsTheResend) {
  const uint64_t earlierId = 66001;
  const std::string span = std::to_string(earlierId);
  std::string resendFile = KRChatFiles::geResendAudioPathByMsgId(earlierId);
  ASSERT_TRUE(base::file::writeAtomically(resendFile, std::string("#!AMR\n")));
  // The span of a resent voice is the earlier message's id as text, which ties together the
  // screen's entry and the resend file.
  observer_->resendDicts[span] = Json{{"lastSeq", 9}};
  record(span, 3);
  chunkIn(span, KRMsgManager::kVoiceFinalSeq, std::nullopt);
  auto msg = voiceMsg();
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->seqCount, 4) << "one more for a resend";
  auto tag = packets_.back().tag;
  engine_->onSendMsg(nullptr, tag, 1700000300, std::string("r-1"), std::nullopt);
  env_.runUntilIdle();
  // The resend itself counted 3 chunks plus 1, but the body carries the 9 from the earlier
  // recording's lastSeq instead.
  EXPECT_EQ(Json::parse(*msg->msgBody()), (Json{{"seqcount", 9}, {"spanID", span}}));
  EXPECT_EQ(observer_->resendForgotten, std::vector<std::string>{span});
  EXPECT_FALSE(base::file::exists(resendFile));
}

TEST_F(KRMsgManagerVoiceSendTest, SequenceNumber119EndsTheRecording) {
  // At 0.4 each chunk is a packet of its own, so chunk 119 can be seen at once as the last packet.
  // It is still sent although it ends the recording.
  setRecordLength(0.4);
  record("long", 118);
  EXPECT_EQ(observer_->recordEnds, 0);
  chunkIn("long", 119, chunk('z'));
  EXPECT_EQ(observer_->recordEnds, 1);
  EXPECT_EQ(packets().back(), (Packet{119, "z", false}));
}

// The store asks whether a voice is under way from its own queues while the
// main thread records: both sides on real threads.
TEST(KRMsgManagerVoiceSendThreads, StoreAsksWhileChunksArrive) {
  test::RealQueueAccount account;
  account.manager = KRMsgManager::shareInstancePtr();
  account.manager->login();
  auto manager = account.manager;
  auto observer = std::make_shared<FakeAudioObserver>();
  manager->registerAudioSendDlg(observer);
  manager->sendVoicePacketForTesting = [](const KRMsgManager::VoicePacket&) {};
  auto conversation = manager->getAndCreateConversationByUserId("20002");
  auto store = manager->msgDataBase();
  ASSERT_TRUE(store && store->audioSending) << "installed at login";

  KRMsgItemInfo probe;
  probe.msgId = kVoiceMsgId;
  std::atomic<bool> stop{false};
  std::atomic<int> seenSending{0};
  auto reader = std::async(std::launch::async, [&] {
    for (uint64_t i = 0; !stop; ++i) {
      // Walks over and over through the same 50 ids the recorder uses, so that questions can fall
      // before, during and after a voice's recording.
      probe.msgId = kVoiceMsgId + 1000 + i % 50;
      seenSending += store->audioSending(probe) ? 1 : 0;
    }
  });
  auto recorder = std::async(std::launch::async, [&] {
    for (int round = 0; round < 50; ++round) {
      observer->msgId = kVoiceMsgId + 1000 + static_cast<uint64_t>(round);
      std::string span = "t" + std::to_string(round);
      for (int i = 1; i <= 4; ++i)
        manager->sendAudioData(span, i, base::Data{1}, conversation, false, observer->audioObserverKey());
      // Each round ends in a cancel, so no voice is left under way once the recorder is done.
      manager->sendAudioData(span, KRMsgManager::kVoiceFinalSeq, std::nullopt, conversation, true,
                             observer->audioObserverKey());
    }
  });
  // The reader is stopped after the recorder has finished, so it goes on asking through all 50
  // rounds.
  ASSERT_EQ(recorder.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  stop = true;
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  for (uint64_t id = kVoiceMsgId + 1000; id < kVoiceMsgId + 1050; ++id) {
    probe.msgId = id;
    EXPECT_FALSE(store->audioSending(probe)) << "every recording was cancelled";
  }
  EXPECT_EQ(observer->cancelled.size(), 50u);
  // The store writes the shown messages on its own queue; they land before the sandbox goes.
  auto stored = std::async(std::launch::async, [&] {
    // The id moves on once its row is found; until then the same id is asked for again after 5 ms.
    // The rows are expected although the voices were cancelled, since the fake screen merely notes
    // a cancel and removes nothing.
    for (uint64_t id = kVoiceMsgId + 1000; id < kVoiceMsgId + 1050;)
      if (store->getMessage(id))
        ++id;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  ASSERT_EQ(stored.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace parlix
