/*
 * Drives the message manager's send path by hand: a text is sent, its result is fed in under the
 * tag taken from its id, and then the message, its conversation, the store, the sending list and
 * the listeners are checked. Results and replies take effect on a queue, so a test runs that
 * queue, or moves the clock on, before it looks. Requests the engine makes over its short channel
 * land in sent_ and are answered through onShortResponse with the same tag. One test at the end
 * uses a real main queue and a second thread instead of the fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "sdk/Core/YondaError.h"

namespace parlix {
namespace kr_msg_manager_send_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using ConversationPtr = KRMsgManager::ConversationPtr;

using RecordingListener = test::RecordingMsgListener;

std::shared_ptr<KRGroupInfo> group(const Json& dict) { return test::groupFromDic(dict); }

// Takes the digits behind "ftype=", which is six characters long. std::stoi stops at the first
// character that is no digit, so "ftype=17&a=b" gives 17. Without the marker the result is empty,
// and an empty optional equals no number, so a comparison with an expected type fails.
std::optional<int32_t> filetypeOf(const std::string& params) {
  auto at = params.find("ftype=");
  if (at == std::string::npos) return std::nullopt;
  return std::stoi(params.substr(at + 6));
}

// Two listeners hear the same manager. screen_ is made with the flag that has it treated as an
// open chat screen, plain_ without it, and the tests compare what each is told. Their records grow
// through a whole test, so a test that counts within a case clears them or notes the size first.
class KRMsgManagerSendTest : public test::LoggedInMsgManagerTest {
 protected:
  // The base goes first, because manager_ has to exist before listeners can be added to it.
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    plain_ = std::make_shared<RecordingListener>();
    screen_ = std::make_shared<RecordingListener>(true);
    manager_->addMessageListener(plain_);
    manager_->addMessageListener(screen_);
  }

  // The type set here is what sends a text through the engine's short request, so it must be in
  // place before the first send. The default peer "G777" appears in that request as
  // subscribe_id=777.
  ConversationPtr unionConversation(const std::string& peerId = "G777") {
    auto c = manager_->createConversationWithUserId(peerId, std::string("Union"));
    c->setConversationType(KRConversationInfo::kTypeSubscription, false);
    return c;
  }

  // Plays the SDK reporting that a message is on its way. The engine finds the message by its tag
  // alone, and the completion runs from the queue, so without the run at the end the status would
  // still be the old one.
  void deliverPreSend(const MsgPtr& msg) {
    engine_->onSendPreBack(nullptr, static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)));
    env_.runUntilIdle();
  }
  // Plays the SDK's final report. No error means the message was sent; with an error the time and
  // the id may still be filled in, and the manager has to leave them unused.
  void deliverResult(const MsgPtr& msg, int32_t time, const std::optional<std::string>& serverId,
                     const std::optional<base::Error>& error = std::nullopt) {
    engine_->onSendMsg(nullptr, static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)), time, serverId, error);
    env_.runUntilIdle();
  }

  std::shared_ptr<RecordingListener> plain_;
  std::shared_ptr<RecordingListener> screen_;
};

TEST_F(KRMsgManagerSendTest, ExtensionCarriesSenderAndMessageIden) {
  auto me = std::make_shared<KRUserInfo>();
  me->uid = kUid;
  me->setNickName(std::string("Ann"));
  me->avatarId = "av1";
  engine_->setUserInfo(me);
  // The three groups keep apart the two reasons for having no group_mark: t1 has a mark but is a
  // temporary chat with cat1 0, while g2 has cat1 2 but no mark. Only g1 has both a mark and a
  // lasting group, so only its extension shows one.
  manager_->setLocalGroupCat(group({{"gid", "g1"}, {"cat1", 1}, {"local_mark", "Ann in g1"}}), "g1");
  manager_->setLocalGroupCat(group({{"gid", "t1"}, {"cat1", 0}, {"local_mark", "Ann in t1"}}), "t1");
  manager_->setLocalGroupCat(group({{"gid", "g2"}, {"cat1", 2}}), "g2");

  struct Case {
    std::string peerId;
    uint64_t msgId;
    std::optional<std::string> groupMark;
  } cases[] = {
      {"20002", 5001, std::nullopt},
      {"20002", 0, std::nullopt},
      {"Gg1", 5002, "Ann in g1"},
      {"Gt1", 5003, std::nullopt},  // temporary group chat
      {"Gg2", 5004, std::nullopt},  // no mark of mine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peerId + " " + std::to_string(c.msgId));
    auto conversation = manager_->getAndCreateConversationByUserId(c.peerId);
    Json ext = Json::parse(manager_->extendMsgInfoFor(conversation, c.msgId));
    Json uinfo = {{"id", kUid}, {"nickname", "Ann"}, {"avatar", "av1"}};
    if (c.groupMark) uinfo["group_mark"] = *c.groupMark;
    EXPECT_EQ(ext.at("uinfo"), uinfo);
    // An id of 0 stands for no message yet, so there is nothing to identify and the key is left
    // out altogether.
    if (c.msgId == 0) {
      EXPECT_FALSE(ext.contains("message_iden"));
    } else {
      // The number is the message id plus the clock in milliseconds, added as doubles and then cut
      // to a whole number. With the clock at 1700000000 s, id 5001 gives 1700000005001. The sum is
      // repeated here in the same form so that rounding agrees, and it matches only while the
      // clock stands still between the two calls.
      auto n = static_cast<uint64_t>(static_cast<double>(c.msgId) + base::Clock::now() * 1000.0);
      EXPECT_EQ(ext.at("message_iden"), std::string(kUid) + "_" + c.peerId + "_" + std::to_string(n));
    }
  }

  // Without a nickname or avatar of my own only the id goes.
  engine_->setUserInfo(nullptr);
  // The uid still arrives with the user info gone, so it doesn't depend on that record. Leaving
  // out the message id works like passing 0: comparing the whole object also proves that no
  // message_iden slipped in.
  Json bare = Json::parse(manager_->extendMsgInfoFor(manager_->getAndCreateConversationByUserId("20002")));
  EXPECT_EQ(bare, (Json{{"uinfo", {{"id", kUid}}}}));
}

// The caller's extension is merged key by key. A uinfo of the caller's replaces the standard one
// and an unknown key such as "k" is kept, while text that isn't JSON is dropped and the standard
// extension is used.
TEST_F(KRMsgManagerSendTest, CallerExtensionKeysWin) {
  auto conversation = manager_->getAndCreateConversationByUserId("20002");
  struct Case {
    std::optional<std::string> callerExt;
    Json expectUinfo;  // null: the standard one
    std::optional<Json> extra;
  } cases[] = {
      {R"({"uinfo": {"id": "other"}, "k": 1})", Json{{"id", "other"}}, Json(1)},
      {"not json", nullptr, std::nullopt},
      {std::nullopt, nullptr, std::nullopt},
  };
  // Each case gets an id of its own, 901 to 903, so that no case sends a message the manager
  // already knows.
  uint64_t id = 900;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.callerExt.value_or("(none)"));
    auto msg = manager_->sendTextMsgWithBody("hi", c.callerExt, conversation, KRMsgType::kText, ++id);
    Json ext = Json::parse(*msg->extContent());
    EXPECT_EQ(ext.at("uinfo"), (c.expectUinfo.is_null() ? manager_->extendUserDicFor(conversation) : c.expectUinfo));
    // message_iden is added even when the caller brought an extension, since the caller's has no
    // such key. Only the start is compared, as the rest depends on the clock.
    EXPECT_TRUE(ext.at("message_iden").get<std::string>().starts_with("10001_20002_"));
    if (c.extra) EXPECT_EQ(ext.at("k"), *c.extra);
  }
}

TEST_F(KRMsgManagerSendTest, NewMessageIsStoredShownAndTagged) {
  auto conversation = manager_->getAndCreateConversationByUserId("Gg1");
  auto msg = manager_->sendTextMsgWithBody("hello", conversation);
  ASSERT_TRUE(msg);
  EXPECT_EQ(conversation->latestMsg(), msg) << "shown at once";
  env_.runUntilIdle();  // the own message's hand-on: stored, then told
  EXPECT_TRUE(msg->isSender);
  EXPECT_TRUE(msg->isGroupMsg);
  EXPECT_EQ(msg->msgType, KRMsgType::kText);
  EXPECT_EQ(msg->msgStatus, KRMsgItemInfo::kStatusRead);
  EXPECT_EQ(msg->peerUserId, "Gg1");
  // The creation time is in whole seconds, so the clock's fraction is cut off before comparing.
  EXPECT_EQ(msg->createTime, static_cast<uint64_t>(base::Clock::now()));
  ASSERT_EQ(plain_->added.size(), 1u);
  EXPECT_EQ(plain_->added[0].msg, msg);
  EXPECT_EQ(conversation->latestMsg(), msg);
  auto stored = manager_->msgDataBase()->getMessage(msg->msgId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->msgBody(), "hello");
  // No result has come yet. The message stays in the sending list and its completion stays
  // registered under the tag, and a later result needs both to settle it.
  EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId), msg);
  EXPECT_TRUE(engine_->getonAppServiceBlockByTag(static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId))));
}

// The union send goes through the engine's short request, so its "ftype"
// shows the content type chosen.
TEST_F(KRMsgManagerSendTest, ContentTypeByMessageType) {
  auto conversation = unionConversation();
  struct Case {
    int32_t msgType;
    int32_t contentType;
  } cases[] = {
      {KRMsgType::kText, 1},         {KRMsgType::kVoice, 1},        {KRMsgType::kPersonCard, 17},
      {KRMsgType::kPlace, 17},       {KRMsgType::kGroupCard, 17},   {KRMsgType::kSpecialNotice, 17},
      {KRMsgType::kCustomBody, 17},  {KRMsgType::kNotice, 1},       {KRMsgType::kEventBody, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msgType);
    // Cleared for each case, so that sent_[0] is this case's request and the count of one shows
    // that a single send makes a single request.
    sent_.clear();
    auto msg = manager_->sendTextMsgWithBody("{}", std::nullopt, conversation, c.msgType);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(filetypeOf(sent_[0].params), c.contentType) << sent_[0].params;
    EXPECT_EQ(sent_[0].tag, static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)));
    EXPECT_NE(sent_[0].params.find("subscribe_id=777&subscribe_type=union"), std::string::npos) << sent_[0].params;
    EXPECT_EQ(sent_[0].timeout, 1800);
  }
}

// The status is a set of bits that add up: 1 read, 2 sent, 4 failed, 16 pre-sent. A pre-sent
// message that then fails ends as 1 + 16 + 4 = 21, so the earlier steps stay visible. The chat
// screen hears of a final result when it is a failure or comes from a union send; the plain
// listener hears of it in each case.
TEST_F(KRMsgManagerSendTest, CompletionFormsAndWhoIsTold) {
  struct Case {
    const char* name;
    bool unionConversation;
    bool preSend;
    bool fail;
    int32_t finalStatus;
    bool screenToldOfFinal;
    bool takesServerTime;
  } cases[] = {
      {"sent", false, false, false, 1 | 2, false, true},
      {"pre-sent then sent", false, true, false, 1 | 16 | 2, false, true},
      {"failed", false, false, true, 1 | 4, true, false},
      {"pre-sent then failed", false, true, true, 1 | 16 | 4, true, false},
      {"union sent", true, false, false, 1 | 2, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The service never gives two messages one id.
    const std::string serverId = "1-2-" + std::to_string(99 + n++);
    plain_->updated.clear();
    screen_->updated.clear();
    auto conversation = c.unionConversation ? unionConversation() : manager_->getAndCreateConversationByUserId("20002");
    auto msg = manager_->sendTextMsgWithBody("x", conversation);
    // Kept because a successful result overwrites createTime with the server's time, and the other
    // cases must show that it did not move.
    uint64_t createdAt = msg->createTime;
    auto tag = static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId));

    if (c.preSend) {
      deliverPreSend(msg);
      EXPECT_EQ(msg->msgStatus, 1 | 16);
      EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId), msg) << "stays until the final result";
      ASSERT_EQ(screen_->updated.size(), 1u) << "the chat screen hears of a pre-send";
      EXPECT_EQ(screen_->updated[0].status, 1 | 16);
    }
    // Taken after the pre-send, whose update the screen has already counted, so the difference
    // below holds the final result alone.
    size_t screenBefore = screen_->updated.size();
    std::optional<base::Error> error;
    if (c.fail) error = base::Error::make("YondaErrorDomain", 7, "time-out");
    // A union send has no SDK result. Its reply goes straight to the completion registered under
    // the tag, and although the reply holds a time and a msgid, the message is expected to keep
    // its own time and have no server id.
    if (c.unionConversation) {
      auto block = engine_->getonAppServiceBlockByTag(tag);
      ASSERT_TRUE(block);
      block(tag, Json{{"apistatus", 1}, {"time", 1700000999}, {"msgid", "1-2-3"}}, std::nullopt);
      env_.runUntilIdle();
    } else {
      // The failing cases are given a server time and id as well, which shows that the error alone
      // decides whether they are taken over.
      deliverResult(msg, 1700000999, serverId, error);
    }
    EXPECT_EQ(msg->msgStatus, c.finalStatus);
    EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId), nullptr);
    EXPECT_EQ(screen_->updated.size() - screenBefore, c.screenToldOfFinal ? 1u : 0u);
    ASSERT_FALSE(plain_->updated.empty());
    EXPECT_EQ(plain_->updated.back().msg, msg);
    EXPECT_EQ(plain_->updated.back().conversation, conversation);
    EXPECT_EQ(plain_->updated.back().status, c.finalStatus);
    if (c.takesServerTime) {
      EXPECT_EQ(msg->createTime, 1700000999u);
      EXPECT_EQ(msg->serMsgId(), serverId);
    } else {
      EXPECT_EQ(msg->createTime, createdAt);
      EXPECT_FALSE(msg->serMsgId());
    }
    auto stored = manager_->msgDataBase()->getMessage(msg->msgId);
    ASSERT_TRUE(stored);
    // Only the sent, failed and pre-sent bits are compared with the store; bit 1 is masked out on
    // both sides. For 1 | 16 | 2 = 19 that leaves 18.
    EXPECT_EQ(stored->msgStatus & (2 | 4 | 16), c.finalStatus & (2 | 4 | 16));
  }
}

TEST_F(KRMsgManagerSendTest, ResultForASharedTagGoesToTheFirstAndUnknownTagsAreIgnored) {
  auto conversation = manager_->getAndCreateConversationByUserId("20002");
  // Ids that differ only above the low 32 bits give the same tag, here 0x1234. The upper halves 1
  // and 2 make two messages that a result can't tell apart.
  uint64_t low = 0x1234;
  auto first = manager_->sendTextMsgWithBody("a", std::nullopt, conversation, KRMsgType::kText, (uint64_t{1} << 32) | low);
  auto second = manager_->sendTextMsgWithBody("b", std::nullopt, conversation, KRMsgType::kText, (uint64_t{2} << 32) | low);
  ASSERT_EQ(KRMsgManager::tagForMsgId(first->msgId), KRMsgManager::tagForMsgId(second->msgId));
  deliverResult(first, 1700000001, std::string("1-2-5"));
  EXPECT_EQ(first->msgStatus, 1 | 2);
  EXPECT_EQ(second->msgStatus, 1);
  // With the first message settled and taken out, the second moves up to index 0 and is the one
  // the next result under this tag will reach.
  EXPECT_EQ(manager_->getSendingMsgIndexByTag(second->msgId), 0);

  // The number of updates told so far. A result whose tag belongs to no listed message must leave
  // it as it is, and must not touch the waiting message either.
  size_t told = plain_->updated.size();
  manager_->handleSendResult(0x7777, Json{{"apistatus", 1}, {"time", 1}}, std::nullopt);
  EXPECT_EQ(plain_->updated.size(), told);
  EXPECT_EQ(second->msgStatus, 1);

  // A pre-send flag written as a number counts as well.
  manager_->handleSendResult(static_cast<int32_t>(low), Json{{"apistatus", 1}, {"presend", 1}}, std::nullopt);
  EXPECT_EQ(second->msgStatus, 1 | 16);
  // A pre-send is no end: the message has to stay in the list, or the final result would find
  // nothing to settle.
  EXPECT_EQ(manager_->getSendingMsgByTag(second->msgId), second);
}

TEST_F(KRMsgManagerSendTest, RefusedSendStaysListedWithAResendEntry) {
  // The SDK of the fixture is not running: every send of it is refused at once.
  auto conversation = manager_->getAndCreateConversationByUserId("20002");
  auto msg = manager_->sendTextMsgWithBody("{\"x\":1}", std::nullopt, conversation, KRMsgType::kPlace);
  EXPECT_EQ(msg->msgStatus, KRMsgItemInfo::kStatusRead) << "keeps its creation status";
  EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId), msg);
  const auto* entry = manager_->reSendEntryFor(msg->msgId);
  ASSERT_TRUE(entry);
  // The resend kind and the message type are separate: a place goes out through the text path, so
  // the kind is text while the type remembers that it was a place.
  EXPECT_EQ(entry->rType, KRMsgManager::kReSendKindText);
  EXPECT_EQ(entry->type, KRMsgType::kPlace);
  EXPECT_EQ(entry->conversation, conversation);

  // Sent again under the same id: one list entry, one resend entry.
  manager_->sendTextMsgWithMsg(msg, conversation, KRMsgType::kPlace);
  // Counted before the whisper below is sent, which adds a second message to the list.
  EXPECT_EQ(manager_->sendingMsgs().size(), 1u);

  // A whisper is never resent.
  auto whisper = manager_->sendTextMsgWithBody(R"({"id": 50003, "body": {"type": "whisper"}})", std::nullopt, conversation,
                                               KRMsgType::kCustomBody);
  EXPECT_EQ(manager_->getSendingMsgByTag(whisper->msgId), whisper);
  EXPECT_EQ(manager_->reSendEntryFor(whisper->msgId), nullptr);

  // The completion stays registered: a later result settles it and drops the entry.
  deliverResult(msg, 1700000002, std::string("1-2-6"));
  // The refusal at the start left the status untouched, so the late result adds only the sent bit:
  // 1 | 2, with no failed bit.
  EXPECT_EQ(msg->msgStatus, 1 | 2);
  EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId), nullptr);
  EXPECT_EQ(manager_->reSendEntryFor(msg->msgId), nullptr);
}

TEST_F(KRMsgManagerSendTest, ResendRule) {
  // Builds a custom message with just its type and body, which is all the rule looks at. The rule
  // is static, so no manager or conversation is involved.
  auto custom = [](const std::string& body) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgType = KRMsgType::kCustomBody;
    m->setMsgBody(body);
    return m;
  };
  auto text = std::make_shared<KRMsgItemInfo>();
  text->msgType = KRMsgType::kText;
  EXPECT_FALSE(KRMsgManager::isCanResend(nullptr));
  EXPECT_TRUE(KRMsgManager::isCanResend(text));
  EXPECT_TRUE(KRMsgManager::isCanResend(custom(R"({"id": 50003, "body": {"type": "share_link"}})")));
  // The kind is matched by its beginning and without regard to case, so "WHISPER_emoji" and
  // "whisper_voice" are held back just like "whisper", while share_link above may be resent. A
  // missing message counts as not resendable.
  for (const char* kind : {"whisper", "WHISPER_emoji", "whisper_voice"})
    EXPECT_FALSE(KRMsgManager::isCanResend(custom(std::string(R"({"id": 50003, "body": {"type": ")") + kind + "\"}}"))) << kind;
}

TEST_F(KRMsgManagerSendTest, UnionRefusalBecomesAReceivedMessage) {
  auto conversation = unionConversation();
  auto msg = manager_->sendTextMsgWithBody("x", conversation);
  auto tag = static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId));
  env_.runUntilIdle();
  // The user's own message has been handed on by now. Clearing here leaves only what the refusal
  // adds.
  plain_->added.clear();
  engine_->getonAppServiceBlockByTag(tag)(
      tag, Json{{"apistatus", 0}, {"result", {{"error", {{"uid", 7100}, {"error_content", "Not allowed"}}}}}},
      std::nullopt);
  env_.advance(1.0);  // a received message: handed on after the pool's quiet spell
  EXPECT_EQ(msg->msgStatus, 1 | 2) << "marked sent without a new time or id";
  ASSERT_EQ(plain_->added.size(), 1u);
  const auto& shown = plain_->added[0].msg;
  EXPECT_FALSE(shown->isSender);
  // The refusal gives the uid as a number, 7100, and the message shows it as text. The case
  // further down gives it as text.
  EXPECT_EQ(shown->senderUserId, "7100");
  EXPECT_EQ(shown->msgBody(), "Not allowed");
  EXPECT_EQ(shown->msgType, KRMsgType::kText);
  EXPECT_EQ(shown->peerUserId, "G777");
  // The refusal's line is a message of its own with a new id; under the old id it would overwrite
  // the text it answers in the store.
  EXPECT_NE(shown->msgId, msg->msgId);
  EXPECT_TRUE(manager_->msgDataBase()->getMessage(shown->msgId));

  // Only in union conversations, and only with an "error" object.
  auto plainConversation = manager_->getAndCreateConversationByUserId("20002");
  Json refusal = {{"apistatus", 0}, {"result", {{"error", {{"uid", "1"}, {"error_content", "no"}}}}}};
  manager_->checkSendSubscribeMsgState(plainConversation, refusal, msg);
  // Here "result" is a plain text instead of an object. It must be passed over quietly, since
  // looking up a key in a JSON text would throw.
  manager_->checkSendSubscribeMsgState(conversation, Json{{"apistatus", 0}, {"result", "oops"}}, msg);
  // The pool's quiet spell has to pass before counting; without it an unwanted message would still
  // be waiting and the count would prove nothing.
  env_.advance(1.0);
  EXPECT_EQ(plain_->added.size(), 1u);
}

// A send the service refused fails with its reason said once in the
// conversation, by the refusal's code and text; only a refusal that says the
// user is not a member marks the group as left (a join clears it).
TEST_F(KRMsgManagerSendTest, ARefusedSendFailsWithItsReasonSaidOnce) {
  // The code alone doesn't decide what is said. Refusal 403 has its own line for "not a member"
  // and for "muted" and a general one for other texts, while 413 and 429 pass on the service's
  // words and use the general line when there are none. A time-out is no refusal and says nothing.
  // Each case has a peer of its own, so that a line or a left mark from one can't reach the next.
  struct Case {
    const char* name;
    const char* peer;
    std::optional<base::Error> error;
    std::optional<std::string> said;
    bool left;
  } cases[] = {
      {"not a member", "G501", makeYondaRefusal(403, "not a member"), "你已不在该群组，消息没有发出", true},
      {"muted", "G502", makeYondaRefusal(403, "muted"), "你已被禁止发言，消息没有发出", false},
      {"too many a minute: the service's words", "G503", makeYondaRefusal(429, "发送过于频繁，请稍后再试"),
       "发送过于频繁，请稍后再试", false},
      {"too large: the service's words", "G505", makeYondaRefusal(413, "消息过大，无法发送"), "消息过大，无法发送", false},
      {"the recipient's backlog: the service's words", "20003", makeYondaRefusal(429, "对方未读消息过多，请稍后再试"),
       "对方未读消息过多，请稍后再试", false},
      {"too large, no words", "G506", makeYondaRefusal(413, ""), "消息被拒收，没有发出", false},
      {"another refusal", "G507", makeYondaRefusal(403, "no such conversation"), "消息被拒收，没有发出", false},
      {"not a member, one to one", "20002", makeYondaRefusal(403, "not a member"), "你已不在该群组，消息没有发出",
       false},
      {"a time-out is no refusal", "G504", base::Error::make("YondaErrorDomain", kYondaErrorTimeout, "time-out"),
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conversation = manager_->getAndCreateConversationByUserId(c.peer);
    auto first = manager_->sendTextMsgWithBody("one", conversation);
    // The second message fails for the same reason right after the first. Both must show failed,
    // yet the reason may appear in the conversation only once.
    auto second = manager_->sendTextMsgWithBody("two", conversation);
    plain_->added.clear();
    plain_->conversationUpdates.clear();
    deliverResult(first, 0, std::nullopt, c.error);
    deliverResult(second, 0, std::nullopt, c.error);
    env_.advance(1.0);
    for (const auto& m : {first, second}) {
      EXPECT_EQ(m->msgStatus, 1 | 4);
      EXPECT_FALSE(m->serMsgId());
      EXPECT_EQ(manager_->getSendingMsgByTag(m->msgId), nullptr);
    }
    std::vector<std::string> lines;
    // Only system lines are gathered, so any other message told in the meantime doesn't disturb
    // the comparison.
    for (const auto& a : plain_->added)
      if (a.msg->msgType == KRMsgType::kSystemLine) lines.push_back(a.msg->composeSystemMsgBody().value_or(""));
    EXPECT_EQ(lines, c.said ? std::vector<std::string>{*c.said} : std::vector<std::string>{});
    if (c.said) {
      auto stored = manager_->msgDataBase()->getMessages(c.peer, INT64_MAX, INT64_MAX, 1, false);
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0]->composeSystemMsgBody(), *c.said) << "the newest stored line";
      EXPECT_TRUE(stored[0]->readed()) << "said to the person, not a message to ring for";
    }
    // A group is marked by its bare id, so peer "G501" is asked about as "501". A one-to-one chat
    // has no group id and is asked about by its peer id, which shows that "not a member" marks
    // nothing there.
    const std::string gid = conversation->groupChat() ? conversation->groupId() : std::string(c.peer);
    EXPECT_EQ(manager_->isGroupLeft(gid), c.left);
    // Two refusals make one update: the second finds the group already marked as left.
    EXPECT_EQ(plain_->conversationUpdates.size(), c.left ? 1u : 0u) << "an open chat hears of it";
  }

  // The user back in the group: its chat takes input again.
  const Json joined = {{"id", KRMsgType::kGroupMemberJoined}, {"body", {{"user", {{"id", kUid}, {"nickname", "Ann"}}}}}};
  const std::string content = joined.dump();
  // The notice names the signed-in user as the one who joined, and the mark set by the first case
  // is still there until now. The record is passed both as text and parsed, and it takes effect
  // only after the clock moves on below.
  manager_->onRecvGroupMsg(nullptr, "s-77", "501", "20002", 17, 1700000100, content, joined, "", std::nullopt);
  env_.advance(1.0);
  EXPECT_FALSE(manager_->isGroupLeft("501"));
}

TEST_F(KRMsgManagerSendTest, KnownMessageTypes) {
  struct Case {
    Json body;
    bool known;
  } cases[] = {
      {nullptr, true},
      {{{"id", 1}}, true},
      {{{"id", "10004"}}, true},
      {{{"id", 50004}}, true},
      {{{"id", 40001}}, false},
      {Json::object(), false},
  };
  // A missing body counts as known, while an object without an id does not. An id written as text
  // is read as a number, so "10004" is judged like 10004.
  for (const auto& c : cases) EXPECT_EQ(KRMsgManager::isKnowMsgType(c.body), c.known) << c.body.dump();
}

TEST_F(KRMsgManagerSendTest, NewConversationsAreNamedFromFollowingsMembersOrTheService) {
  // The contacts manager is shared by the whole process, so it is purged at the end; otherwise
  // this following would name conversations in later tests.
  auto contacts = KRContactsManager::shareInstancePtr();
  auto following = std::make_shared<KRUserInfo>();
  following->uid = "30003";
  following->setNickName(std::string("Fay"));
  following->avatarId = "favatar";
  contacts->addFollowingContact(following);
  auto member = std::make_shared<KRUserInfo>();
  member->uid = "40004";
  member->setNickName(std::string("Mo"));
  manager_->setGroupMemberToLocalGcvs(member, std::string(KRMsgManager::kAllMembersGroupId));
  env_.runUntilIdle();

  manager_->setLocalGcvsNameByGid("g8", std::string("登山队"));

  struct Case {
    std::string peerId;
    std::optional<std::string> name;
    std::optional<std::string> avatar;
    const char* fetched;  // the path asked, or null
    std::string param;
  } cases[] = {
      {"30003", "Fay", "favatar", nullptr, ""},
      {"40004", "Mo", std::nullopt, "/users/show", "uid=40004"},
      {"1001", std::nullopt, std::nullopt, "/users/show", "uid=1001"},
      {"1000", std::nullopt, std::nullopt, nullptr, ""},
      {"999", std::nullopt, std::nullopt, nullptr, ""},
      // A group without a name here is asked for; one named here is not.
      {"Gg9", std::nullopt, std::nullopt, "/group/show", "gid=g9"},
      {"Gg8", std::nullopt, std::nullopt, nullptr, ""},
  };
  // What is known here is used first and the service is asked for the rest. A following brings
  // name and avatar and needs no request; the member has a name but no avatar, so a request still
  // goes out. Among the small ids 1001 is asked for and 1000 is not, so the limit lies between
  // them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peerId);
    sent_.clear();
    auto conversation = manager_->getAndCreateConversationByUserId(c.peerId);
    EXPECT_EQ(conversation->peerName(), c.name);
    EXPECT_EQ(conversation->peerAvatar(), c.avatar);
    ASSERT_EQ(sent_.size(), c.fetched ? 1u : 0u);
    if (c.fetched) {
      EXPECT_NE(sent_[0].url.find(c.fetched), std::string::npos) << sent_[0].url;
      EXPECT_NE(sent_[0].params.find(c.param), std::string::npos) << sent_[0].params;
    }
    // Asking again returns the very same object, not an equal one, so screens that hold a
    // conversation see its later changes.
    EXPECT_EQ(manager_->getAndCreateConversationByUserId(c.peerId), conversation) << "made once";
  }
  KRContactsManager::purgeSharedInstance();
}

// The record of a group heard of first names its conversation; a temporary
// chat keeps its members' name, and a reply about another group names
// nothing.
TEST_F(KRMsgManagerSendTest, GroupFetchNamesTheConversation) {
  const struct {
    const char* what;
    std::string gid;
    std::string reply;
    std::optional<std::string> named;
  } cases[] = {
      {"a meal's room", "r1", R"({"apistatus":1,"result":{"gid":"r1","name":"周五火锅局","cat1":3}})", "周五火锅局"},
      {"a temporary chat", "t1", R"({"apistatus":1,"result":{"gid":"t1","name":"","cat1":0}})", std::nullopt},
      {"another group's record", "o1", R"({"apistatus":1,"result":{"gid":"x1","name":"别的群","cat1":2}})",
       std::nullopt},
      {"a refusal", "f1", R"({"apistatus":0,"result":{"error_code":"20710","error":"no"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent_.clear();
    plain_->conversationUpdates.clear();
    auto conversation = manager_->getAndCreateConversationByUserId("G" + c.gid);
    ASSERT_EQ(sent_.size(), 1u);
    // The reply is matched to its request by the tag, so it carries the tag of the request just
    // caught. Only the first reply names its conversation and causes an update.
    engine_->onShortResponse(nullptr, c.reply, sent_[0].tag, std::nullopt);
    env_.runUntilIdle();
    EXPECT_EQ(conversation->peerName(), c.named);
    EXPECT_EQ(plain_->conversationUpdates.size(), c.named ? 1u : 0u);
    if (c.named) EXPECT_EQ(manager_->getLocalGnameByGid(c.gid), *c.named) << "what the list shows";
  }
  // One request at a time: a second conversation of the same group in flight asks nothing more.
  sent_.clear();
  // Removing the conversation forces the next call to make it anew, which would normally ask for
  // the group again. The first request for r2 is left unanswered, so the second call has to rely
  // on it.
  manager_->removeConversationByUserId("Gr2");
  (void)manager_->getAndCreateConversationByUserId("Gr2");
  manager_->removeConversationByUserId("Gr2");
  (void)manager_->getAndCreateConversationByUserId("Gr2");
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(KRMsgManagerSendTest, UserFetchRenamesTheConversation) {
  auto conversation = manager_->getAndCreateConversationByUserId("1001");
  ASSERT_EQ(sent_.size(), 1u);
  engine_->onShortResponse(nullptr, R"({"apistatus":1,"result":{"id":"1001","nickname":"Server Name","avatar":"a9"}})",
                           sent_[0].tag, std::nullopt);
  // The name changes when the reply is worked off the queue; the conversation object handed out
  // above is updated in place.
  env_.runUntilIdle();
  EXPECT_EQ(conversation->peerName(), "Server Name");
  EXPECT_EQ(conversation->peerAvatar(), "a9");
  ASSERT_EQ(plain_->conversationUpdates.size(), 1u);
  EXPECT_EQ(plain_->conversationUpdates[0], conversation);

  // A failed fetch keeps the name the conversation was made with.
  auto other = manager_->getAndCreateConversationByUserId("1002");
  // sent_ isn't cleared here, so the second user's request stands at index 1 and the reply must
  // use that tag.
  ASSERT_EQ(sent_.size(), 2u);
  engine_->onShortResponse(nullptr, R"({"apistatus":0,"result":{"error_code":"20003","error":"no such user"}})",
                           sent_[1].tag, std::nullopt);
  env_.runUntilIdle();
  EXPECT_FALSE(other->peerName());
  // Still the one update from the first user: a failed fetch changes nothing, so nobody is told.
  EXPECT_EQ(plain_->conversationUpdates.size(), 1u);
}

// The SDK reports results on its own thread; the engine hands them to the
// main queue, where the completion runs.
TEST(KRMsgManagerSendThreadsTest, ResultsFromAnotherThreadSettleOnTheMainQueue) {
  test::RealQueueAccount account;
  // A reference to the account's own pointer, so the account holds the manager for as long as the
  // test runs.
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  manager->login();
  auto listener = std::make_shared<RecordingListener>(true);
  manager->addMessageListener(listener);
  auto conversation = manager->getAndCreateConversationByUserId("20002");
  auto msg = manager->sendTextMsgWithBody("x", conversation);
  auto tag = static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId));
  std::atomic<int32_t> status{0};
  // The thread gets the engine and the tag by value and touches no other local of the test. The
  // message itself is read only on the test's thread.
  std::thread sdkThread([engine = account.engine, tag] {
    engine->onSendPreBack(nullptr, tag);
    engine->onSendMsg(nullptr, tag, 1700000123, std::string("1-2-42"), std::nullopt);
  });
  // Joined before the queue runs, so both results are already waiting when it starts, and they
  // settle in the order they were reported.
  sdkThread.join();
  // Bounded: fails instead of hanging when the results never arrive.
  EXPECT_TRUE(base::MainQueue::shared().runFor(5, [&] {
    // Noted at each check, so the last value is the status at the moment the message was found
    // gone from the list: 1 + 16 + 2 = 19.
    status = msg->msgStatus;
    return manager->getSendingMsgByTag(msg->msgId) == nullptr;
  }));
  EXPECT_EQ(status.load(), 1 | 16 | 2);
  EXPECT_EQ(msg->serMsgId(), "1-2-42");
  ASSERT_EQ(listener->updated.size(), 1u) << "the chat screen hears of the pre-send only";
  EXPECT_EQ(listener->updated[0].status, 1 | 16);
}

}  // namespace
}  // namespace parlix
