/*
 * Checks how unsent messages wait, are resent, fail or are settled. A send leaves its message on
 * the manager's sending list, a refused one usually with a resend entry, and a connection starts a
 * walk that resends the listed messages having an entry. The resend hook records id and kind in
 * resent_, which the tests compare in order, while deliverResult plays the service's answer.
 * Queued work waits until a test runs env_ idle or advances its clock. The last test uses real
 * queues instead, to read the store from another thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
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
#include "sdk/Core/YondaError.h"

namespace parlix {
namespace kr_msg_manager_resend_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using ConversationPtr = KRMsgManager::ConversationPtr;

// Sent as kCustomBody, this body makes isCanResend answer false: a refused send is still put on
// the sending list but gets no resend entry, and a result lost with the channel fails it.
constexpr const char* kWhisperBody = R"({"id": 50003, "body": {"type": "whisper"}})";

// Collects the messages handed to msgsUpdated. They are shared pointers to the live messages, so a
// status read later is the current one, not the one at the time of the call.
class Updates : public KRMessageListener {
 public:
  void msgsUpdated(const std::vector<MsgPtr>& msgs, const ConversationPtr&) override {
    for (const auto& m : msgs) updated.push_back(m);
  }
  std::vector<MsgPtr> updated;
};

// The fixture's SDK is not running: every send is refused at once, so each
// text gets a kind-1 entry.
class KRMsgManagerResendTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    manager_->onReSendForTesting = [this](const MsgPtr& m, int32_t kind) { resent_.push_back({m->msgId, kind}); };
    peer_ = manager_->getAndCreateConversationByUserId("20002");
  }

  // The object returned is the one put on the sending list, so its msgStatus follows later
  // results. peer_ is read at the call, which lets a test change the conversation between sends.
  MsgPtr sendText(const std::string& body, int32_t type = KRMsgType::kText) {
    auto msg = manager_->sendTextMsgWithBody(body, std::nullopt, peer_, type);
    env_.runUntilIdle();
    return msg;
  }

  void connect() {
    manager_->onConnected(nullptr);
    env_.runUntilIdle();
  }

  // Answers a send through the engine, under the tag made from the message id, so the way from tag
  // to message is covered too. Without an error it counts as a success.
  void deliverResult(const MsgPtr& msg, int32_t time, const std::optional<std::string>& serverId,
                     const std::optional<base::Error>& error = std::nullopt) {
    engine_->onSendMsg(nullptr, static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)), time, serverId, error);
    env_.runUntilIdle();
  }

  // The status the store's rows show now.
  int32_t loadedStatus(const MsgPtr& msg) {
    // Without a row the answer is -1, which has every bit set: a check that the failed bit is
    // clear then fails for a missing row instead of passing.
    auto stored = manager_->msgDataBase()->getMessage(msg->msgId);
    return stored ? stored->msgStatus : -1;
  }

  struct Resent {
    uint64_t id;
    int32_t kind;
    bool operator==(const Resent&) const = default;
  };
  std::vector<Resent> resent_;
  ConversationPtr peer_;
};

TEST_F(KRMsgManagerResendTest, WalkResendsTextThenPicturePassingOverAWhisper) {
  auto text = sendText("t");
  auto whisper = sendText(kWhisperBody, KRMsgType::kCustomBody);
  // Stands in for a picture whose file send was refused at once: listed,
  // with a kind-3 entry holding its file parameters.
  auto picture = sendText("{}", KRMsgType::kPicture);
  // Takes away the kind-1 entry the refused text send left; the picture itself stays on the
  // sending list and then gets a file entry.
  manager_->removeReSendMessage(picture);
  KRMsgManager::FileSendParams params;
  params.conversation = peer_;
  params.tuid = "20002";
  params.fileName = "/p.jpg";
  params.nailFile = "/t.jpg";
  params.orginalImagePath = "/full.jpg";
  params.timeout = 60;
  manager_->addReSendFileEntry(picture, params);
  ASSERT_TRUE(manager_->reSendFileParamsFor(picture->msgId));
  EXPECT_FALSE(manager_->reSendFileParamsFor(picture->msgId)->orginalImagePath) << "never kept for a resend";
  ASSERT_EQ(manager_->sendingMsgs(), (std::vector<MsgPtr>{text, whisper, picture}));

  connect();
  EXPECT_EQ(resent_, (std::vector<Resent>{{text->msgId, 1}, {picture->msgId, 3}}));
  // The argument is the index to start from: at 1 stands the whisper, which has no entry, so the
  // answer is 2, the picture. Starting at 3, past the three listed messages, gives -1.
  EXPECT_EQ(manager_->getNextCanResendMsgIndex(1), 2) << "the whisper is never resent";
  EXPECT_EQ(manager_->getNextCanResendMsgIndex(3), -1);
}

TEST_F(KRMsgManagerResendTest, WalkPassesOverDeletedMessagesAndOnesAwaitingTheirFirstResult) {
  struct Case {
    const char* name;
    bool deleteFirst;
    bool firstAwaitsResult;  // listed without an entry
    std::vector<int> resent;  // indexes of the three texts
  } cases[] = {
      {"all resent", false, false, {0, 1, 2}},
      {"deleted one skipped", true, false, {1, 2}},
      // Ending the walk there would leave the others unsent while the channel stays up.
      {"awaiting one passed over", false, true, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resent_.clear();
    std::vector<MsgPtr> texts = {sendText("a"), sendText("b"), sendText("c")};
    if (c.deleteFirst) manager_->deleteMsgWithMsgId(texts[0]->msgId, "20002");
    if (c.firstAwaitsResult) manager_->removeReSendMessage(texts[0]);
    env_.runUntilIdle();
    connect();
    std::vector<Resent> expected;
    for (int i : c.resent) expected.push_back({texts[size_t(i)]->msgId, 1});
    EXPECT_EQ(resent_, expected);
    // Settles what is left so that the next case starts with an empty sending list; a leftover
    // text could be resent by the next walk and spoil its expected order.
    for (const auto& m : texts) deliverResult(m, 1700000000, std::string("s-") + std::to_string(m->msgId));
    ASSERT_TRUE(manager_->sendingMsgs().empty());
  }
}

TEST_F(KRMsgManagerResendTest, AWalkDuringAWalkResendsEachMessageOnce) {
  auto a = sendText("a");
  auto b = sendText("b");
  // Called without running the queues, so the first walk has marked a as being resent and still
  // waits. The second call then goes on to b, and the two walks together give one resend for each.
  manager_->onConnected(nullptr);
  EXPECT_TRUE(manager_->isReSending(std::to_string(a->msgId)));
  manager_->onConnected(nullptr);
  EXPECT_TRUE(manager_->isReSending(std::to_string(b->msgId))) << "the second walk starts after the one under way";
  env_.runUntilIdle();
  EXPECT_EQ(resent_, (std::vector<Resent>{{a->msgId, 1}, {b->msgId, 1}}));
}

// A message settled while the walk asks the store about it (its result or
// its copy from the service came) does not end the walk.
TEST_F(KRMsgManagerResendTest, MessageSettledDuringItsStoreCheckDoesNotEndTheWalk) {
  for (bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "nobody else holds it" : "still held");
    resent_.clear();
    auto a = sendText("a");
    auto b = sendText("b");
    manager_->onConnected(nullptr);
    // Comes after the walk has begun and before the queues run, so a is settled and off the
    // sending list while the walk still waits for the store. The walk must go on to b.
    manager_->handleSendResult(static_cast<int32_t>(KRMsgManager::tagForMsgId(a->msgId)),
                               Json{{"apistatus", 1}, {"time", 1700000001}, {"msgid", "1-2-1"}}, std::nullopt);
    const uint64_t bId = b->msgId;
    if (dropped) a.reset();
    env_.runUntilIdle();
    EXPECT_EQ(resent_, (std::vector<Resent>{{bId, 1}}));
    deliverResult(b, 1700000002, std::string("1-2-2"));
  }
}

// A resend refused at once again is tried again by the next connection's
// walk, not left unsent for the rest of the run.
TEST_F(KRMsgManagerResendTest, ResendRefusedAgainIsTriedAtTheNextConnection) {
  auto a = sendText("a");
  connect();
  // The refusal path of sendTextMsgWithMsg has taken a out of the messages being resent. If it
  // stayed marked, the next walk would pass over it and resent_ would hold one element, not two.
  EXPECT_FALSE(manager_->isReSending(std::to_string(a->msgId)));
  connect();
  EXPECT_EQ(resent_, (std::vector<Resent>{{a->msgId, 1}, {a->msgId, 1}}));
  EXPECT_EQ(a->msgStatus, KRMsgItemInfo::kStatusRead) << "still pending, never failed by a refusal";
}

// A result lost with the channel (31) leaves the message pending for the
// next connection; other errors fail it.
TEST_F(KRMsgManagerResendTest, ResultLostWithTheChannelKeepsTheMessageForResend) {
  // pending is checked in four places: the sending list, the resend entry, the message's status
  // and the stored row. A message kept for a resend has the first two and no failed bit; a failed
  // one has neither and carries the bit.
  struct Case {
    const char* name;
    int code;
    const char* body;
    int32_t type;
    bool pending;
  } cases[] = {
      {"channel lost", kYondaErrorDisconnected, "x", KRMsgType::kText, true},
      {"time-out", kYondaErrorTimeout, "x", KRMsgType::kText, false},
      {"channel lost, whisper", kYondaErrorDisconnected, kWhisperBody, KRMsgType::kCustomBody, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resent_.clear();
    auto msg = sendText(c.body, c.type);
    // As if the SDK had taken it: no entry, a result awaited.
    manager_->removeReSendMessage(msg);
    deliverResult(msg, 0, std::nullopt, base::Error::make(std::string(kYondaErrorDomain), c.code, "lost"));
    EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId) != nullptr, c.pending);
    EXPECT_EQ(manager_->reSendEntryFor(msg->msgId) != nullptr, c.pending);
    EXPECT_EQ((msg->msgStatus & KRMsgManager::kStatusFailed) != 0, !c.pending);
    EXPECT_EQ((loadedStatus(msg) & KRMsgManager::kStatusFailed) != 0, !c.pending);
    connect();
    EXPECT_EQ(resent_.size(), c.pending ? 1u : 0u);
    if (c.pending) deliverResult(msg, 1700000100, std::string("1-2-100"));
    EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId), nullptr);
  }
}

// A text no channel takes fails once it has waited the send time-out from
// its first send (from its putting back, after a new login), whatever
// resends were refused meanwhile: stored failed, off the sending list and
// the resend queue, every listener told, no longer resent by a walk. The
// person's resend waits anew.
TEST_F(KRMsgManagerResendTest, TextsWaitingPastTheSendTimeOutFail) {
  // What happens in the first 60 seconds of the wait. A refused resend or a lost result leaves the
  // start of the wait alone, while putting back at login starts it again, so that case fails at 60
  // + 120 = 180 seconds rather than at 120.
  enum class Wait { kRefused, kRefusedAgainByAWalk, kResultLostWithTheChannel, kPutBackAtLogin };
  const struct Case {
    const char* name;
    Wait wait;
    double failsAfter;  // seconds after the first send
  } cases[] = {
      {"refused at once", Wait::kRefused, 120},
      {"refused again by a walk", Wait::kRefusedAgainByAWalk, 120},
      {"result lost with the channel", Wait::kResultLostWithTheChannel, 120},
      {"put back at login", Wait::kPutBackAtLogin, 60 + 120},
  };
  ASSERT_EQ(manager_->sendWaitTimeout(), KRMsgManager::kSendTimeout);
  auto updates = std::make_shared<Updates>();
  manager_->addMessageListener(updates);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = sendText(c.name);
    if (c.wait == Wait::kResultLostWithTheChannel) manager_->removeReSendMessage(msg);  // as if the SDK took it
    env_.advance(60);
    if (c.wait == Wait::kRefusedAgainByAWalk) connect();
    if (c.wait == Wait::kResultLostWithTheChannel)
      deliverResult(msg, 0, std::nullopt, base::Error::make(std::string(kYondaErrorDomain), kYondaErrorDisconnected, "lost"));
    if (c.wait == Wait::kPutBackAtLogin) {
      manager_->logout();
      manager_->login();
      env_.runUntilIdle();
      manager_->addMessageListener(updates);  // the listeners of a sign-in
    }
    ASSERT_TRUE(manager_->getSendingMsgByTag(msg->msgId));
    updates->updated.clear();
    // Stops one second short. For a refused text 120 - 60 - 1 = 59 more seconds make 119 after the
    // first send, and the next second makes 120; for the login case 119 more make 179.
    env_.advance(c.failsAfter - 60 - 1);
    EXPECT_TRUE(manager_->getSendingMsgByTag(msg->msgId)) << "still waits";
    EXPECT_EQ(loadedStatus(msg) & KRMsgManager::kStatusFailed, 0);
    env_.advance(1);
    EXPECT_FALSE(manager_->getSendingMsgByTag(msg->msgId));
    EXPECT_FALSE(manager_->reSendEntryFor(msg->msgId));
    EXPECT_NE(loadedStatus(msg) & KRMsgManager::kStatusFailed, 0);
    ASSERT_EQ(updates->updated.size(), 1u);
    EXPECT_EQ(updates->updated[0]->msgId, msg->msgId);
    EXPECT_NE(updates->updated[0]->msgStatus & KRMsgManager::kStatusFailed, 0);
    resent_.clear();
    connect();
    EXPECT_TRUE(resent_.empty()) << "a failed text waits for the person's resend";
  }

  auto msg = sendText("resent by the person");
  env_.advance(120);
  ASSERT_NE(loadedStatus(msg) & KRMsgManager::kStatusFailed, 0);
  env_.advance(10);
  // sendTextMsgWithMsg does not clear the failed bit, so it is taken off first. The timed-out
  // message has left the sending list, so this send lists it anew and starts a new wait, which
  // ends 120 seconds later, 250 after the first send.
  msg->msgStatus &= ~KRMsgManager::kStatusFailed;
  manager_->sendTextMsgWithMsg(msg, peer_, KRMsgType::kText);
  env_.advance(119);
  EXPECT_TRUE(manager_->getSendingMsgByTag(msg->msgId)) << "its wait starts again";
  env_.advance(1);
  EXPECT_FALSE(manager_->getSendingMsgByTag(msg->msgId));
  EXPECT_NE(msg->msgStatus & KRMsgManager::kStatusFailed, 0);
}

TEST_F(KRMsgManagerResendTest, RowsShowFailedOnlyOutsideTheSendingList) {
  auto refused = sendText("a");
  auto awaiting = sendText("b");
  manager_->removeReSendMessage(awaiting);
  EXPECT_TRUE(manager_->msgIsInReSendQueue(refused));
  EXPECT_TRUE(manager_->msgIsInReSendQueue(awaiting)) << "listed without an entry";
  EXPECT_FALSE(manager_->msgIsInReSendQueue(nullptr));
  EXPECT_EQ(loadedStatus(awaiting), KRMsgItemInfo::kStatusRead);

  deliverResult(awaiting, 1700000001, std::string("1-2-1"));
  EXPECT_FALSE(manager_->msgIsInReSendQueue(awaiting));
  // kStatusRead from the send, with kStatusSent added by handleSendResult: 1 | 2 = 3.
  EXPECT_EQ(loadedStatus(awaiting), 1 | 2);
  // A new login puts the unfinished message back: its row shows pending.
  manager_->logout();
  manager_->login();
  EXPECT_TRUE(manager_->msgIsInReSendQueue(refused->msgId));
  EXPECT_EQ(loadedStatus(refused), KRMsgItemInfo::kStatusRead);
}

TEST_F(KRMsgManagerResendTest, LoginPutsUnfinishedOwnMessagesBack) {
  auto store = manager_->msgDataBase();
  // Makes rows outside the send path, so the sending list knows nothing of them until login reads
  // the store. The extension carries a message_iden such as 10001_20002_101, which the resend hook
  // below looks for again.
  auto row = [&](uint64_t id, int32_t type, int32_t status, bool own, const std::string& body = "x") {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = id;
    m->peerUserId = "20002";
    m->msgType = type;
    m->msgStatus = status;
    m->isSender = own;
    m->createTime = 1700000000;
    m->setMsgBody(body);
    m->setExtContent(Json{{"message_iden", "10001_20002_" + std::to_string(id)}}.dump());
    return m;
  };
  // An ASSERT returns only from the lambda it stands in, so the calls are wrapped in
  // ASSERT_NO_FATAL_FAILURE to stop the whole test when a file cannot be written.
  auto writeFile = [](const std::string& path) {
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(base::file::writeAtomically(path, base::Data{1, 2, 3}, nullptr));
  };
  ASSERT_NO_FATAL_FAILURE(writeFile(KRChatFiles::getImageStorePathWithMsgId(104)));
  ASSERT_NO_FATAL_FAILURE(writeFile(KRChatFiles::getThumbImageStorePathWithMsgId(104)));
  ASSERT_NO_FATAL_FAILURE(writeFile(KRChatFiles::getImageStorePathWithMsgId(105)));  // no thumbnail

  // An own row with neither status bit 2 (sent) nor 4 (failed) is unfinished: 101 with status 1 is
  // put back, 108 with 3 and 109 with 5 are not. 105 lacks its thumbnail, 106 is a voice message
  // and 107 a whisper, so these are unfinished yet not put back.
  struct Case {
    uint64_t id;
    int32_t type;
    int32_t status;
    bool own;
    const char* body;
    int32_t kind;  // 0: not put back
  } cases[] = {
      {101, KRMsgType::kText, 1, true, "x", 1},
      {102, KRMsgType::kPlace, 1, true, "{}", 1},
      {103, KRMsgType::kCustomBody, 0, true, R"({"id": 50003, "body": {"type": "share"}})", 1},
      {104, KRMsgType::kPicture, 1, true, "{}", 3},
      {105, KRMsgType::kPicture, 1, true, "{}", 0},
      {106, KRMsgType::kVoice, 1, true, "{}", 0},
      {107, KRMsgType::kCustomBody, 1, true, kWhisperBody, 0},
      {108, KRMsgType::kText, 1 | 2, true, "x", 0},
      {109, KRMsgType::kText, 1 | 4, true, "x", 0},
      {110, KRMsgType::kText, 0, false, "x", 0},
  };
  std::vector<MsgPtr> rows;
  for (const auto& c : cases) rows.push_back(row(c.id, c.type, c.status, c.own, c.body));
  ASSERT_TRUE(store->saveMessages(rows));
  manager_->logout();
  manager_->login();

  std::vector<Resent> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto* entry = manager_->reSendEntryFor(c.id);
    EXPECT_EQ(entry ? entry->rType : 0, c.kind);
    EXPECT_EQ(manager_->msgIsInReSendQueue(c.id), c.kind != 0);
    if (c.kind != 0) expected.push_back({c.id, c.kind});
    // Among unfinished own rows the failed bit must be the exact opposite of being put back: 104
    // has an entry and shows pending, 105 has none and shows failed.
    if (c.own && (c.status & 6) == 0)
      EXPECT_EQ((manager_->msgDataBase()->getMessage(c.id)->msgStatus & 4) != 0, c.kind == 0) << "shows failed";
  }
  const auto* picture = manager_->reSendFileParamsFor(104);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->fileName, KRChatFiles::getImageStorePathWithMsgId(104));
  EXPECT_EQ(picture->nailFile, KRChatFiles::getThumbImageStorePathWithMsgId(104));
  EXPECT_EQ(picture->tuid, "20002");
  EXPECT_EQ(picture->tag, 104);

  // Replaces the fixture's hook to look at the extension as well: a resend must carry the
  // message_iden it was stored with, as this ties a copy coming back to its local message.
  manager_->onReSendForTesting = [this](const MsgPtr& m, int32_t kind) {
    resent_.push_back({m->msgId, kind});
    auto ext = Json::parse(m->extContent().value_or("{}"));
    EXPECT_EQ(ext.value("message_iden", ""), "10001_20002_" + std::to_string(m->msgId)) << "its own extension";
  };
  connect();
  EXPECT_EQ(resent_, expected);
}

// The first connection of a sign-in is reported before the manager logs in:
// the messages put back are resent at login when the channel is already up.
TEST_F(KRMsgManagerResendTest, MessagesPutBackAreResentAtLoginWhenAlreadyConnected) {
  auto a = sendText("a");
  for (bool connected : {false, true}) {
    SCOPED_TRACE(connected);
    if (connected) {
      // Goes to the engine, where connect() goes to the manager: the connected state has to
      // outlast the logout and be there at the next login.
      engine_->onConnected(nullptr);
      env_.runUntilIdle();
    }
    manager_->logout();
    // Cleared between logout and login, so a resend caused by the connection above does not count
    // and only those of the login are compared.
    resent_.clear();
    manager_->login();
    env_.runUntilIdle();
    const std::vector<Resent> expected = connected ? std::vector<Resent>{{a->msgId, 1}} : std::vector<Resent>{};
    EXPECT_EQ(resent_, expected);
  }
}

// An own item coming back from the service settles the local message with
// the same "message_iden" and is not stored a second time.
TEST_F(KRMsgManagerResendTest, OwnItemComingBackSettlesTheLocalMessage) {
  auto updates = std::make_shared<Updates>();
  manager_->addMessageListener(updates);
  // state chooses how far the local message has come before its copy arrives. In the last case the
  // copy has a message_iden no local message carries, so it is stored beside the local one and two
  // rows are expected.
  struct Case {
    const char* name;
    const char* state;  // of the local message when its copy comes back
    bool matches;
  } cases[] = {
      {"pending (refused)", "pending", true},
      {"awaiting a result", "awaiting", true},
      {"failed by a time-out", "failed", true},
      {"already sent", "sent", true},
      {"sent from another device", "none", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string peer = "2100" + std::to_string(n++);
    peer_ = manager_->getAndCreateConversationByUserId(peer);
    auto msg = sendText("hello");
    std::string iden = Json::parse(*msg->extContent()).at("message_iden");
    if (std::string(c.state) == "awaiting") manager_->removeReSendMessage(msg);
    if (std::string(c.state) == "failed") {
      manager_->removeReSendMessage(msg);
      deliverResult(msg, 0, std::nullopt, base::Error::make(std::string(kYondaErrorDomain), kYondaErrorTimeout, "t"));
    }
    if (std::string(c.state) == "sent") deliverResult(msg, 1700000500, std::string("1-2-500"));
    if (std::string(c.state) == "none") iden = "10001_" + peer + "_1";
    updates->updated.clear();

    const std::string ext = Json{{"uinfo", {{"id", kUid}}}, {"message_iden", iden}}.dump();
    const std::string body = Json{{"id", 1}, {"text", "hello"}}.dump();
    // The sender is the account itself, which makes this an own item. Its server id 1-2-900 and
    // time 1700000900 differ from those of the earlier result, so the checks can tell which of the
    // two the message kept.
    manager_->onRecvMsg(nullptr, "1-2-900", kUid, peer, 1, 1700000900, base::Data(body.begin(), body.end()),
                        base::Data(ext.begin(), ext.end()), std::nullopt);
    env_.runUntilIdle();

    auto rows = manager_->msgDataBase()->getMessages(peer, KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId,
                                                     10, false);
    EXPECT_EQ(rows.size(), c.matches ? 1u : 2u);
    if (!c.matches) continue;
    EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId), nullptr);
    EXPECT_EQ(manager_->reSendEntryFor(msg->msgId), nullptr);
    auto stored = manager_->msgDataBase()->getMessage(msg->msgId);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->sent());
    EXPECT_EQ(stored->msgStatus & KRMsgManager::kStatusFailed, 0);
    if (std::string(c.state) == "sent") {
      EXPECT_EQ(stored->serMsgId(), "1-2-500") << "a sent message keeps its own result";
      EXPECT_TRUE(updates->updated.empty());
    } else {
      // A message not yet sent, a failed one included, takes over the server id and time of its
      // copy, and the listeners hear of it once.
      EXPECT_EQ(stored->serMsgId(), "1-2-900");
      EXPECT_EQ(stored->createTime, 1700000900u);
      ASSERT_EQ(updates->updated.size(), 1u);
      EXPECT_EQ(updates->updated[0]->msgId, msg->msgId);
    }
  }
}

// The copy settles the message it belongs to, not its neighbour in the list.
TEST_F(KRMsgManagerResendTest, CopyOfTheFirstOfTwoPendingSettlesOnlyTheFirst) {
  auto first = sendText("first");
  auto second = sendText("second");
  const std::string ext =
      Json{{"message_iden", Json::parse(*first->extContent()).at("message_iden")}}.dump();
  const std::string body = Json{{"id", 1}, {"text", "first"}}.dump();
  manager_->onRecvMsg(nullptr, "1-2-901", kUid, "20002", 1, 1700000901, base::Data(body.begin(), body.end()),
                      base::Data(ext.begin(), ext.end()), std::nullopt);
  env_.runUntilIdle();
  EXPECT_TRUE(first->sent());
  EXPECT_EQ(first->serMsgId(), "1-2-901");
  EXPECT_FALSE(second->sent());
  EXPECT_EQ(manager_->sendingMsgs(), std::vector<MsgPtr>{second});
  EXPECT_TRUE(manager_->reSendEntryFor(second->msgId));
}

// The store converts rows on whatever queue reads them; the lookup it asks
// must answer there without waiting for the main queue, which is not run here.
TEST(KRMsgManagerResendThreads, RowConversionOffTheMainQueueAsksTheSendingListWithoutAHop) {
  test::RealQueueAccount account;
  account.manager = KRMsgManager::shareInstancePtr();
  account.manager->login();
  auto conversation = account.manager->getAndCreateConversationByUserId("20002");
  auto msg = account.manager->sendTextMsgWithBody("x", conversation);
  ASSERT_TRUE(msg);
  auto store = account.manager->msgDataBase();

  // Up to 500 tries with 10 ms between them give the row about 5 seconds to be written. This is
  // less than the 10 seconds waited for below, so a row that does not come gives -1 and not a
  // time-out.
  auto readOffMain = [&] {
    return std::async(std::launch::async, [store, id = msg->msgId] {
      for (int i = 0; i < 500; ++i) {
        if (auto row = store->getMessage(id)) return row->msgStatus;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return -1;
    });
  };
  auto pending = readOffMain();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the read waited on main";
  EXPECT_EQ(pending.get(), KRMsgItemInfo::kStatusRead) << "listed: not failed";

  account.manager->removeReSendMessage(msg);
  // Fails the message on this thread. handleSendResult takes it off the list and
  // removeReSendMessage then publishes the remaining ids, so the next read off main no longer
  // finds it listed.
  account.manager->handleSendResult(static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)), std::nullopt,
                                    base::Error::make(std::string(kYondaErrorDomain), kYondaErrorTimeout, "t"));
  auto failed = readOffMain();
  ASSERT_EQ(failed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(failed.get() & KRMsgManager::kStatusFailed, 0);
}

}  // namespace
}  // namespace parlix
