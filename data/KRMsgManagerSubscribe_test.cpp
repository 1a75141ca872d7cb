/*
 * Drives KRMsgManager's union, chat room and shielded-group handling without a service: received
 * items go in through onRecvSubscribeMsg, outgoing requests are read from sent_, and replies are
 * played by calling the completion block registered under a request's tag. Received messages wait
 * in a pool until mock time moves on, so the tests advance env_ before they look at conversations
 * or listeners. The chat room fixture adds the cached groups, whose data decides a conversation's
 * type and what leaving a room does. The last test uses real queues instead, to check a write made
 * in the background.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Url.h"

namespace parlix {
namespace kr_msg_manager_subscribe_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using ConversationPtr = KRMsgManager::ConversationPtr;

base::Data bytes(const std::string& s) { return base::Data(s.begin(), s.end()); }

// Turns a request's parameter string into a map so that tests need not depend on field order. Each
// pair is split at its first '=' before decoding, so "a=1&b=x%3Dy" gives a → 1 and b → "x=y". A
// piece without '=' is skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> formOf(const std::string& params) {
  std::map<std::string, std::string> fields;
  size_t at = 0;
  // When no '&' is left, end becomes the string's size and at moves one past it, which ends the
  // loop. An empty string makes one pass and yields no field.
  while (at <= params.size()) {
    size_t end = params.find('&', at);
    if (end == std::string::npos) end = params.size();
    std::string pair = params.substr(at, end - at);
    size_t eq = pair.find('=');
    if (eq != std::string::npos)
      fields[base::percentDecode(pair.substr(0, eq), true)] = base::percentDecode(pair.substr(eq + 1), true);
    at = end + 1;
  }
  return fields;
}

using RecordingListener = test::RecordingMsgListener;

std::shared_ptr<KRGroupInfo> group(const Json& dict) { return test::groupFromDic(dict); }

// Registers two listeners on the manager: listener_ records added messages, conversation updates
// and unread changes for the tests, while screen_, built with the flag set, is the one read for
// message updates.
class KRMsgManagerSubscribeTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    listener_ = std::make_shared<RecordingListener>();
    screen_ = std::make_shared<RecordingListener>(true);
    manager_->addMessageListener(listener_);
    manager_->addMessageListener(screen_);
  }
  // The groups manager is shared across tests, so it is purged here; otherwise groups cached by
  // one test would still settle types in the next.
  void TearDown() override {
    KRGroupsManager::purgeSharedInstance();
    LoggedInMsgManagerTest::TearDown();
  }

  // Feeds one subscribe item to the manager as if it had just arrived for kUid. The defaults
  // describe an item that is complete in itself; only a voice needs a span and a sequence. The
  // time is fixed, so order must not be judged by it.
  void recvSubscribe(const std::string& from, const std::string& serverId, int32_t type, const std::string& content,
                     const std::string& ext = {}, const std::string& span = {}, int32_t seq = 0) {
    manager_->onRecvSubscribeMsg(nullptr, serverId, from, kUid, type, span, seq, "", {}, 0, 0, 1700000000,
                                 bytes(content), bytes(ext), std::nullopt);
  }

  // Type 3 is set explicitly because a conversation created by hand has received no union item to
  // take it from.
  ConversationPtr unionConversation(const std::string& peerId = "G777") {
    auto c = manager_->createConversationWithUserId(peerId, std::string("Union"));
    c->setConversationType(KRConversationInfo::kTypeSubscription, false);
    return c;
  }

  // Builds an outgoing voice and saves it, so that a test can read the row back by id after the
  // send has ended. Its status starts as read, to which the send result then adds its own bit.
  MsgPtr voiceMsg(const ConversationPtr& c, uint64_t id) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = id;
    m->peerUserId = c->peerId;
    m->isSender = true;
    m->msgType = KRMsgType::kVoice;
    m->msgStatus = KRMsgItemInfo::kStatusRead;
    m->setMsgBody(R"({"seqcount": 3, "spanID": "s1"})");
    EXPECT_TRUE(manager_->msgDataBase()->saveMessage(m));
    return m;
  }

  std::shared_ptr<RecordingListener> listener_;
  std::shared_ptr<RecordingListener> screen_;
};

// A union sender has the form "G$id$suffix" and yields the id in the middle; the suffix may be
// empty. Another sender is returned unchanged, including "G123" and the lower-case "g$123$1". A
// malformed union sender gives no id but still reports a group, which sets it apart from an
// ordinary user.
TEST_F(KRMsgManagerSubscribeTest, SubscriptionSenderSplit) {
  struct Case {
    std::string sender;
    std::optional<std::string> id;
    bool isGroup;
  } cases[] = {
      {"G$123$1", "123", true},
      {"G$123$30011", "123", true},
      {"G$123$", "123", true},
      {"20002", "20002", false},
      {"G123", "G123", false},
      {"g$123$1", "g$123$1", false},
      {"", "", false},
      // Malformed union senders: no group id.
      {"G$123", std::nullopt, true},
      {"G$", std::nullopt, true},
      {"G$$1", std::nullopt, true},
      {"G$1$2$3", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sender);
    // Starts as the opposite of the expected value, so the check fails if the call leaves the flag
    // untouched.
    bool isGroup = !c.isGroup;
    EXPECT_EQ(KRMsgManager::splitValidIdfromSubscribeMsg(c.sender, &isGroup), c.id);
    EXPECT_EQ(isGroup, c.isGroup);
  }
}

TEST_F(KRMsgManagerSubscribeTest, UnionItemsLandInTheGroupConversationAsTypeThree) {
  // The extension names 30011 as the author, yet the message must be filed under G777 and show
  // G777 as its sender.
  recvSubscribe("G$777$1", "5-1", KRMsgManager::kItemText, R"({"id":1,"text":"to all"})",
                R"({"uinfo":{"id":"30011"},"message_iden":"30011_G777_1"})");
  recvSubscribe("20002", "5-2", KRMsgManager::kItemText, R"({"id":1,"text":"from a user"})");
  // Lets the receive pool hand on both items; before that the conversations need not exist.
  env_.advance(1.0);

  auto unionConv = manager_->getConversationByUserId("G777");
  ASSERT_TRUE(unionConv);
  EXPECT_EQ(unionConv->conversationType(), KRConversationInfo::kTypeSubscription);
  ASSERT_TRUE(unionConv->latestMsg());
  EXPECT_EQ(unionConv->latestMsg()->senderUserId, "G777");
  EXPECT_TRUE(unionConv->latestMsg()->isGroupMsg);
  EXPECT_FALSE(unionConv->latestMsg()->isSender);

  auto userConv = manager_->getConversationByUserId("20002");
  ASSERT_TRUE(userConv);
  EXPECT_FALSE(userConv->groupChat());
  ASSERT_TRUE(userConv->latestMsg());
  EXPECT_EQ(userConv->latestMsg()->senderUserId, "20002");
  EXPECT_EQ(listener_->added.size(), 2u);
  // The message has to be in the database too, not only held by the conversation in memory.
  EXPECT_TRUE(manager_->msgDataBase()->getMessage(unionConv->latestMsg()->msgId));
}

// The four senders lack the second '$', have an empty id, or have a part too many. The item is
// dropped before the pool, so advancing the time brings up nothing.
TEST_F(KRMsgManagerSubscribeTest, MalformedUnionSenderIsDropped) {
  for (const char* sender : {"G$777", "G$", "G$$1", "G$7$7$7"}) {
    SCOPED_TRACE(sender);
    recvSubscribe(sender, std::string("6-") + sender, KRMsgManager::kItemText, R"({"id":1,"text":"x"})");
  }
  env_.advance(1.0);
  EXPECT_TRUE(manager_->conversations().empty());
  // A conversation named just "G" would mean that an empty group id had been used to build the
  // peer id.
  EXPECT_FALSE(manager_->getConversationByUserId("G"));
  EXPECT_TRUE(manager_->receivedMsgsPoolForTesting().empty());
  EXPECT_TRUE(listener_->added.empty());
}

// A union voice comes whole in its final item and is written at once.
TEST_F(KRMsgManagerSubscribeTest, UnionVoiceCompletesFromOneItem) {
  const std::string audio = std::string(KRMsgManager::kAmrFileHeader) + "frames of the whole recording";
  const std::string description = KRMsgManager::subscribeAudioDescription(9, 1.0f);
  // kVoiceFinalSeq marks the item as the last of its span. Since it carries the entire recording,
  // no earlier piece is waited for and no pending span may remain.
  recvSubscribe("G$777$1", "7-1", KRMsgManager::kItemVoice, audio, description, "span-u", KRMsgManager::kVoiceFinalSeq);
  EXPECT_EQ(manager_->pendingVoiceSpanCountForTesting(), 0u);
  env_.advance(1.0);  // the pool's quiet spell, well before a completion timer could end

  ASSERT_EQ(listener_->added.size(), 1u);
  const auto& msg = listener_->added[0].msg;
  EXPECT_EQ(msg->msgType, KRMsgType::kVoice);
  EXPECT_EQ(listener_->added[0].conversation->peerId, "G777");
  EXPECT_EQ(listener_->added[0].conversation->conversationType(), KRConversationInfo::kTypeSubscription);
  // The file is named after the local message id, not after "span-u", and must equal the received
  // bytes, header included.
  auto file = base::file::readData(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(msg->msgId)));
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->begin(), file->end()), audio);
}

// The rows fit a "during" of half the sequence, rounded down, plus one: 9 gives 5, 10 gives 6 and
// 1 gives 1. Packet length does not change it, but it does change packetCount: sequence 9 counts 6
// packets at 1.0 and 10 at 0.3. Short packets of 0.3 or 0.4 still hold one chunk, never zero.
TEST_F(KRMsgManagerSubscribeTest, VoiceDescription) {
  struct Case {
    int32_t sequence;
    float packet;
    int32_t perPacket;
    const char* during;
    const char* packetCount;
  } cases[] = {
      {9, 1.0f, 2, "5", "6"},  {9, 0.3f, 1, "5", "10"}, {7, 1.0f, 2, "4", "5"},
      {1, 0.4f, 1, "1", "2"},  {2, 1.6f, 3, "2", "3"},   {10, 0.5f, 1, "6", "11"},
      {4, 2.0f, 4, "3", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sequence) + " at " + std::to_string(c.packet));
    EXPECT_EQ(KRMsgManager::audioChunksPerPacket(c.packet), c.perPacket);
    Json d = Json::parse(KRMsgManager::subscribeAudioDescription(c.sequence, c.packet));
    // The description carries its numbers as strings, so a JSON number in their place would make
    // the comparison fail.
    Json expected = {{"audio", {{"during", c.during}, {"packetCount", c.packetCount},
                                {"lastSeq", std::to_string(c.sequence)}}}};
    EXPECT_EQ(d, expected);
  }
}

TEST_F(KRMsgManagerSubscribeTest, UnionVoiceGoesAsOneUploadOfTheJoinedChunks) {
  auto conversation = unionConversation();
  // The id needs more than 32 bits, so the request's tag cannot be the plain id; the test compares
  // it with tagForMsgId narrowed to int32_t.
  auto msg = voiceMsg(conversation, 0x500000001ull);
  manager_->sendSubscribeAudioMsg(msg, {bytes("#!AMR\nab"), bytes("cd"), bytes("ef")}, 3, conversation);
  // Sent again (a resend of the same message): still one list entry.
  manager_->sendSubscribeAudioMsg(msg, {bytes("#!AMR\nab"), bytes("cd"), bytes("ef")}, 3, conversation);
  EXPECT_EQ(manager_->sendingMsgs().size(), 1u);

  // Both sends go out as requests, although the sending list keeps a single entry for the message.
  ASSERT_EQ(sent_.size(), 2u);
  const auto& request = sent_[0];
  EXPECT_EQ(request.tag, static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)));
  EXPECT_EQ(request.fileType, "file");
  ASSERT_TRUE(request.data);
  // The chunks are joined in order without separators: "#!AMR\nab", "cd" and "ef" become
  // "#!AMR\nabcdef". Only the first chunk brings the file header.
  EXPECT_EQ(*request.data, bytes("#!AMR\nabcdef"));
  auto form = formOf(request.params);
  // The request names the union by its bare group id, so the "G" of the peer id G777 is taken off.
  EXPECT_EQ(form["subscribe_id"], "777");
  EXPECT_EQ(form["subscribe_type"], "union");
  EXPECT_EQ(form["ftype"], "2");
  EXPECT_EQ(form["suffix"], "amr");
  EXPECT_EQ(form["uid"], kUid);
  EXPECT_FALSE(form.contains("text"));
  // The padding is the same description a receiver gets, made from the sequence 3 and the packet
  // length currently configured. It is compared as parsed JSON, so key order does not matter.
  EXPECT_EQ(Json::parse(form["padding"]),
            Json::parse(KRMsgManager::subscribeAudioDescription(3, KRCommonUtils::getOnePacketAudioDuring())));
}

// Plays each kind of reply to a union voice. Every row keeps bit 1; success adds 2, failure 4 and
// a pre-send 16. A refusal also ends with 2, so the poster learns of it only through the extra
// message built from the reply's error. When that error is a plain string instead of an object, no
// message is shown.
TEST_F(KRMsgManagerSubscribeTest, UnionVoiceResults) {
  const Json refused = {{"apistatus", 0},
                        {"result", {{"error", {{"uid", "7100"}, {"error_content", "你没有在该联盟发言的权限"}}}}}};
  struct Case {
    const char* name;
    std::optional<Json> reply;
    bool fail;
    int32_t status;
    bool staysListed;
    bool refusalShown;
  } cases[] = {
      {"sent", Json{{"apistatus", 1}, {"result", {{"msgid", "100002"}}}}, false, 1 | 2, false, false},
      {"pre-sent", Json{{"apistatus", 1}, {"presend", true}}, false, 1 | 16, true, false},
      {"failed", std::nullopt, true, 1 | 4, false, false},
      {"refused", refused, false, 1 | 2, false, true},
      {"refused without a reason", Json{{"apistatus", 0}, {"result", {{"error", "no"}}}}, false, 1 | 2, false, false},
  };
  auto conversation = unionConversation();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorders gather events over the life of the test, so they are emptied to let each case
    // count only its own.
    listener_->added.clear();
    screen_->updated.clear();
    // A new id per case keeps the cases apart: the pre-sent message stays in the sending list
    // while the later ones run.
    auto msg = voiceMsg(conversation, manager_->getMsgId());
    manager_->sendSubscribeAudioMsg(msg, {bytes("x")}, 1, conversation);
    const auto tag = static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId));
    // The block registered for the tag is what the engine would call with the reply. Calling it
    // directly lets the test choose the reply or the error.
    auto block = engine_->getonAppServiceBlockByTag(tag);
    ASSERT_TRUE(block);
    std::optional<base::Error> error;
    if (c.fail) error = base::Error::make("timeout", 32, "timed out");
    block(tag, c.reply, error);
    env_.advance(1);  // a refusal is pooled like any received message

    EXPECT_EQ(msg->msgStatus, c.status);
    // Only the pre-sent message is still listed, as its final result is yet to come; sent, failed
    // and refused ones are taken off.
    EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId) != nullptr, c.staysListed);
    auto stored = manager_->msgDataBase()->getMessage(msg->msgId);
    ASSERT_TRUE(stored);
    // (Reading may add the failed mark to a message still waiting: only the bits set here are compared.)
    EXPECT_EQ(stored->msgStatus & c.status & (2 | 4 | 16), c.status & (2 | 4 | 16));
    ASSERT_EQ(screen_->updated.size(), 1u) << "a chat screen hears of every union result";
    EXPECT_EQ(screen_->updated[0].msg, msg);
    if (c.refusalShown) {
      ASSERT_EQ(listener_->added.size(), 1u);
      const auto& shown = listener_->added[0].msg;
      EXPECT_EQ(shown->msgBody(), "你没有在该联盟发言的权限");
      EXPECT_EQ(shown->senderUserId, "7100");
      EXPECT_FALSE(shown->isSender);
      // The refusal comes from 7100 but belongs to the union's conversation, so the poster sees it
      // where the voice was sent.
      EXPECT_EQ(shown->peerUserId, "G777");
    } else {
      EXPECT_TRUE(listener_->added.empty());
    }
  }
}

// Adds the shared groups manager, which the tests fill with groups before the message manager
// looks them up by gid.
class KRMsgManagerChatRoomTest : public KRMsgManagerSubscribeTest {
 protected:
  void SetUp() override {
    KRMsgManagerSubscribeTest::SetUp();
    groups_ = KRGroupsManager::shareInstancePtr();
  }
  std::shared_ptr<KRGroupsManager> groups_;
};

// Leaving a room sends one request in both cases, but the local effect depends on the creator:
// one's own room stays cached with its reminder set to "Ignore", somebody else's is removed from
// the cache.
TEST_F(KRMsgManagerChatRoomTest, ExitChatRoom) {
  struct Case {
    const char* name;
    std::string creator;
    bool kept;
  } cases[] = {
      {"created by me", kUid, true},
      {"created by somebody else", "20002", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    groups_->addGroupInfo(
        group({{"gid", "55"}, {"name", "Room"}, {"cat1", 3}, {"creatorId", c.creator}, {"group_remind", "remind"}}));
    auto room = manager_->createConversationWithUserId("G55", std::string("Room"));
    // Finishes whatever creating the room has queued before sent_ is emptied, so that the single
    // request counted below is the exit.
    env_.runUntilIdle();
    sent_.clear();
    manager_->exitChatRoom(room);

    ASSERT_EQ(sent_.size(), 1u);
    auto form = formOf(sent_[0].params);
    EXPECT_EQ(form["gid"], "55") << sent_[0].params;
    EXPECT_NE(sent_[0].params.find(kUid), std::string::npos) << sent_[0].params;
    EXPECT_TRUE(engine_->getonAppServiceBlockByTag(sent_[0].tag)) << "an empty completion is registered";

    auto listed = groups_->getGroupInfoByGid("55");
    if (c.kept) {
      ASSERT_TRUE(listed);
      EXPECT_EQ(listed->groupremind(), "Ignore");
      // The reminder is checked in the group's dictionary as well as through the accessor, since
      // the two must not drift apart.
      EXPECT_EQ(listed->contectDic().value("group_remind", ""), "Ignore");
      EXPECT_EQ(listed->name(), "Room");
    } else {
      EXPECT_FALSE(listed);
    }
    // Both cases use gid 55, so the room kept by the first has to go before the second adds its
    // own.
    groups_->removeGroupWithGroupId("55");
  }
  sent_.clear();
  // A null conversation is accepted and sends nothing.
  manager_->exitChatRoom(nullptr);
  EXPECT_TRUE(sent_.empty());
}

// Only types 0 and -1 are settled, and only from a cached group: cat1 3 turns G31 from 0 into 2,
// and cat1 1 turns G32 from -1 into 0. Types 1 and 3 stay as they are even though group 33 has
// cat1 3. Peer "31" has no "G" and so is not matched with group 31. Listeners are told only when
// the type has changed.
TEST_F(KRMsgManagerChatRoomTest, GroupConversationTypeSettling) {
  groups_->addGroupInfo(group({{"gid", "31"}, {"name", "Room 31"}, {"cat1", 3}, {"avatar", "av31"}}));
  groups_->addGroupInfo(group({{"gid", "32"}, {"name", "Club 32"}, {"cat1", 1}}));
  groups_->addGroupInfo(group({{"gid", "33"}, {"name", "Room 33"}, {"cat1", 3}}));
  struct Case {
    const char* name;
    std::string peerId;
    int32_t type;
    int32_t settled;
    bool told;
  } cases[] = {
      {"a chat room", "G31", 0, 2, true},
      {"unset, an ordinary group", "G32", -1, 0, true},
      {"already ordinary", "G32", 0, 0, false},
      {"a union stays", "G33", 3, 3, false},
      {"a temporary chat stays", "G33", 1, 1, false},
      {"no cached group", "G99", 0, 0, false},
      {"one-to-one", "31", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listener_->conversationUpdates.clear();
    // Several cases share a peer id, so the conversation left by an earlier case is removed to
    // start from a new one.
    manager_->removeConversationByUserId(c.peerId);
    auto conversation = manager_->createConversationWithUserId(c.peerId, std::nullopt);
    // The row must exist before the type is settled, because the new type is afterwards looked for
    // in the database as well.
    ASSERT_TRUE(manager_->msgDataBase()->insertOrUpdateMsgSeqCon(*conversation));
    conversation->setConversationType(c.type, false);
    manager_->checkIsNeedGetConversationTypeFromServer(conversation);
    env_.runUntilIdle();

    EXPECT_EQ(conversation->conversationType(), c.settled);
    EXPECT_EQ(listener_->conversationUpdates.size(), c.told ? 1u : 0u);
    if (c.told) {
      for (const auto& row : manager_->msgDataBase()->getConversations())
        if (row->peerId == c.peerId) EXPECT_EQ(row->conversationType(), c.settled) << "stored";
    }
  }
  // A settled chat room took the group's name and avatar.
  auto room = manager_->getConversationByUserId("G31");
  ASSERT_TRUE(room);
  EXPECT_EQ(room->peerName(), "Room 31");
  EXPECT_EQ(room->peerAvatar(), "av31");
}

// Sorts groups into two folders. Type 2 puts a conversation into the chat room folder even when it
// is muted, as G4 is; a group of type 0 with notify type 2 goes into the shielded folder. System
// and one-to-one conversations belong to neither, whatever their notify type. Marking one folder
// as read must leave the other's marks alone.
TEST_F(KRMsgManagerChatRoomTest, ShieldedAndChatRoomFolders) {
  auto groupLatest = std::make_shared<KRMsgItemInfo>();
  groupLatest->msgId = 1;
  groupLatest->isGroupMsg = true;
  auto userLatest = std::make_shared<KRMsgItemInfo>();
  userLatest->msgId = 2;
  auto make = [&](const std::string& peerId, int32_t type, int32_t notify, bool withLatest, int32_t unread,
                  bool marked) {
    auto c = manager_->createConversationWithUserId(peerId, std::nullopt);
    c->setConversationType(type, false);
    c->setMsgNotifyType(notify);
    // The latest message has to suit the peer: ids starting with "G" get the one flagged as a
    // group message, others the plain one.
    if (withLatest) c->setLatestMsg(peerId.starts_with("G") ? groupLatest : userLatest);
    c->unreadedNum = unread;
    c->shieldhasNewMsgs = marked;
    EXPECT_TRUE(manager_->msgDataBase()->insertOrUpdateMsgSeqCon(*c));
    return c;
  };
  make("G1", 0, 2, true, 0, true);     // shielded, with a message
  make("G2", 0, 2, false, 3, false);   // shielded, unread only
  make("G3", 0, 2, false, 0, false);   // shielded and empty: removed
  make("G4", 2, 2, true, 0, true);     // a chat room, muted: its own folder
  make("G5", 2, 0, false, 0, false);   // a chat room
  make("G6", 0, 0, true, 0, true);     // an ordinary group
  make("3", 0, 2, true, 0, true);      // a system conversation
  make("20002", 0, 2, true, 0, true);  // one-to-one

  auto peers = [](const std::vector<ConversationPtr>& list) {
    std::vector<std::string> ids;
    for (const auto& c : list) ids.push_back(c->peerId);
    return ids;
  };
  EXPECT_EQ(peers(manager_->getAllShieldConversations()), (std::vector<std::string>{"G1", "G2"}));
  // Listing the shielded folder also removes G3, which has neither a latest message nor unread
  // ones. The empty chat room G5, by contrast, stays listed.
  EXPECT_FALSE(manager_->getConversationByUserId("G3"));
  EXPECT_EQ(peers(manager_->getAllChatRoomConversations()), (std::vector<std::string>{"G4", "G5"}));

  listener_->unreadChanges.clear();
  EXPECT_TRUE(manager_->setShieldConversionReaded());
  env_.runUntilIdle();
  ASSERT_EQ(listener_->unreadChanges.size(), 1u);
  // The change concerns the whole folder, so it is announced once and without naming a
  // conversation.
  EXPECT_EQ(listener_->unreadChanges[0], nullptr);
  EXPECT_FALSE(manager_->getConversationByUserId("G1")->shieldhasNewMsgs);
  EXPECT_TRUE(manager_->getConversationByUserId("G4")->shieldhasNewMsgs) << "another folder";
  EXPECT_TRUE(manager_->getConversationByUserId("G6")->shieldhasNewMsgs);

  // Nothing marked: nobody is told.
  EXPECT_TRUE(manager_->setShieldConversionReaded());
  EXPECT_EQ(listener_->unreadChanges.size(), 1u);

  EXPECT_TRUE(manager_->setChatRoomConversionReaded());
  env_.runUntilIdle();
  // The recorder was not emptied in between: one announcement from the shielded folder plus one
  // from the chat rooms.
  EXPECT_EQ(listener_->unreadChanges.size(), 2u);
  EXPECT_FALSE(manager_->getConversationByUserId("G4")->shieldhasNewMsgs);
  // Reads the rows back to see that the cleared marks reached the database and not just the
  // conversations in memory.
  for (const auto& row : manager_->msgDataBase()->getConversations()) {
    SCOPED_TRACE(row->peerId);
    const bool cleared = row->peerId == "G1" || row->peerId == "G4";
    if (cleared) EXPECT_FALSE(row->shieldhasNewMsgs) << "stored";
  }
}

// The message is set and announced within the call itself, without the receive pool, which is why
// the time is not advanced here.
TEST_F(KRMsgManagerChatRoomTest, ShieldGroupLatestMessageIsAnnounced) {
  auto c = manager_->createConversationWithUserId("G8", std::nullopt);
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgId = 42;
  manager_->shieldGroupUpdateLatestMsg(msg, c);
  EXPECT_EQ(c->latestMsg(), msg);
  ASSERT_EQ(listener_->added.size(), 1u);
  EXPECT_EQ(listener_->added[0].msg, msg);
  EXPECT_EQ(listener_->added[0].conversation, c);
}


// On the real queues: the marks are stored from a background queue while the
// main thread goes on.
TEST(KRMsgManagerSubscribeThreadsTest, FolderMarksAreStoredOffTheMainThread) {
  test::RealQueueAccount account;
  // The reference is to the account's own member, so the account object holds the manager for the
  // rest of the test.
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  manager->login();
  auto latest = std::make_shared<KRMsgItemInfo>();
  latest->msgId = 7;
  latest->isGroupMsg = true;
  std::vector<std::string> peers;
  for (int i = 0; i < 20; ++i) {
    auto c = manager->createConversationWithUserId("G" + std::to_string(100 + i), std::nullopt);
    c->setMsgNotifyType(KRConversationInfo::kNotifyShielded);
    c->setLatestMsg(latest);
    c->shieldhasNewMsgs = true;
    // Each row is stored with its mark still set. The check below can therefore turn true only
    // through the later write, not because the marks were never there.
    ASSERT_TRUE(manager->msgDataBase()->insertOrUpdateMsgSeqCon(*c));
    peers.push_back(c->peerId);
  }
  ASSERT_TRUE(manager->setShieldConversionReaded());
  // Keeps its own hold on the database for the polling, which reads rows while the background
  // queue may still be writing them.
  auto store = manager->msgDataBase();
  // Reads the database rather than the conversations in memory, and is false as long as a single
  // row is still marked.
  auto allCleared = [&] {
    for (const auto& row : store->getConversations())
      if (row->shieldhasNewMsgs) return false;
    return true;
  };
  // Bounded: fails instead of hanging when the write never happens.
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, allCleared));
  // With no rows at all allCleared would be true as well, so the count makes sure that the 20
  // conversations are still stored.
  EXPECT_EQ(store->getConversations().size(), peers.size());
}

}  // namespace
}  // namespace parlix
