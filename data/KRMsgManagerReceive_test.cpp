#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/test/FakeEngineAccess.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/av/SystemSound.h"
#include "platform/ui/Application.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"

namespace parlix {
namespace kr_msg_manager_receive_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using ConversationPtr = KRMsgManager::ConversationPtr;
using Json = nlohmann::json;

constexpr const char* kMe = "10001";

base::Data bytes(const std::string& s) { return base::Data(s.begin(), s.end()); }

std::string textBody(const std::string& text, const std::optional<std::string>& bsid = std::nullopt) {
  Json body = {{"id", 1}, {"text", text}};
  if (bsid) body["business_id"] = *bsid;
  return body.dump();
}

// Records what the listeners hear, with the mock time of each call.
class RecordingListener : public KRMessageListener {
 public:
  explicit RecordingListener(std::function<double()> clock) : clock_(std::move(clock)) {}
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& c) override {
    std::string line = "added " + c->peerId + ":";
    for (const auto& m : msgs) line += " " + m->serMsgId().value_or("-");
    calls.push_back(line);
    batches.push_back({clock_(), msgs.size()});
  }
  void conversationUnreadedNumChange(const ConversationPtr& c) override {
    calls.push_back("unread " + c->peerId);
  }
  struct Batch {
    double at;
    size_t size;
  };
  std::vector<std::string> calls;
  std::vector<Batch> batches;

 private:
  std::function<double()> clock_;
};

class KRMsgManagerReceiveTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    start_ = env_.uptime();
    listener_ = std::make_shared<RecordingListener>([this] { return env_.uptime() - start_; });
    manager_->addMessageListener(listener_);
  }

  void recv(const std::string& from, const std::string& serverId, const std::string& content,
            const Json& ext = Json::object(), const std::string& to = kMe, int32_t type = 1) {
    manager_->onRecvMsg(nullptr, serverId, from, to, type, 1700000000, bytes(content),
                        bytes(ext.empty() ? std::string() : ext.dump()), std::nullopt);
  }

  void at(double t) {
    double now = env_.uptime() - start_;
    if (t > now) env_.advance(t - now);
  }

  std::vector<MsgPtr> stored(const std::string& peer) {
    return manager_->getLocalLatestMessagesForUserId(peer, 100);
  }

  double start_ = 0;
  std::shared_ptr<RecordingListener> listener_;
};

TEST_F(KRMsgManagerReceiveTest, ReservedSendersAreDroppedOthersPass) {
  struct Case {
    std::string uid;
    bool dropped;
  } cases[] = {{"8", true},     {"500", true},  {"999", true},  {"7", false},   {"0", false},
               {"1000", false}, {"abc", false}, {"12ab", true}, {"-1", false}, {"20002", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(KRMsgManager::isReservedSender(c.uid), c.dropped);
  }
  // Through the entries: one-to-one and group items, the pool tells.
  recv("500", "s-1", textBody("hi"));
  manager_->onRecvGroupMsg(nullptr, "s-2", "G77", "999", 1, 1700000000, textBody("hi"), std::nullopt, "",
                           std::nullopt);
  EXPECT_TRUE(manager_->receivedMsgsPoolForTesting().empty());
  EXPECT_EQ(manager_->getConversationByUserId("500"), nullptr);
  recv("1000", "s-3", textBody("hi"));
  manager_->onRecvGroupMsg(nullptr, "s-4", "G77", "20002", 1, 1700000000, textBody("hi"), std::nullopt, "",
                           std::nullopt);
  ASSERT_EQ(manager_->receivedMsgsPoolForTesting().size(), 2u);
  auto group = manager_->receivedMsgsPoolForTesting()[1];
  EXPECT_EQ(group->peerUserId, "G77");
  EXPECT_TRUE(group->isGroupMsg);
  EXPECT_EQ(group->senderUserId, "20002");
}

TEST_F(KRMsgManagerReceiveTest, ItemTypesBecomeTheirMessages) {
  recv("20002", "s-1", "plain words");
  recv("20002", "s-2", Json{{"id", 1}, {"text", "x"}, {"business_id", "B7"}}.dump(), Json::object(), kMe, 17);
  const auto& pool = manager_->receivedMsgsPoolForTesting();
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool[0]->msgType, 1);
  EXPECT_EQ(pool[0]->msgBody(), "plain words");
  EXPECT_FALSE(pool[0]->bsid.has_value());
  EXPECT_EQ(pool[1]->bsid, "B7");

  // Of the file types only 4 becomes a (picture) message.
  for (int32_t type : {3, 5, 18})
    manager_->onRecvFile(nullptr, "f-" + std::to_string(type), "20002", kMe, type, 1700000000, "file-1",
                         bytes("T"), bytes(""), 10, 5, std::nullopt);
  EXPECT_EQ(pool.size(), 2u);
  manager_->onRecvFile(nullptr, "f-4", "20002", kMe, 4, 1700000000, "file-9", bytes("THUMB"), bytes(""), 1234, 512,
                       std::nullopt);
  ASSERT_EQ(pool.size(), 3u);
  const auto& picture = pool[2];
  EXPECT_EQ(picture->msgType, KRMsgType::kPicture);
  EXPECT_EQ(Json::parse(*picture->msgBody()), (Json{{"fileid", "file-9"}, {"length", "1234"}, {"pieceSize", "512"}}));
  // The thumbnail is there, under the new local id, before the message is pooled.
  auto thumb = base::file::readData(KRChatFiles::getThumbImageStorePathWithMsgId(picture->msgId));
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(std::string(thumb->begin(), thumb->end()), "THUMB");

  // A voice piece goes to the reassembly, not to the pool.
  manager_->onRecvVoice(nullptr, "v-1", "20002", kMe, "span-1", 1, 1700000000, bytes("A1"), bytes(""),
                        std::nullopt);
  EXPECT_EQ(pool.size(), 3u);
  EXPECT_EQ(manager_->pendingVoiceSpanCountForTesting(), 1u);
}

// Members joining and leaving come as typed bodies in the group's folder and
// become system lines there; elsewhere such codes stay unknown and dropped.
TEST_F(KRMsgManagerReceiveTest, GroupEventsInAGroupBecomeMessagesAndAreDroppedElsewhere) {
  const Json left = {{"id", KRMsgType::kGroupMemberRemoved}, {"body", {{"user", {{"uid", "20003"}, {"nickname", "Carol"}}}}}};
  const Json joined = {{"id", KRMsgType::kGroupMemberJoined}, {"body", {{"user", {{"uid", "20004"}}}}}};
  for (const auto& [serverId, body] : {std::pair{"g-1", left}, std::pair{"g-2", joined}})
    manager_->onRecvGroupMsg(nullptr, serverId, "G77", "20002", 17, 1700000000, body.dump(), std::nullopt, "",
                             std::nullopt);
  const auto& pool = manager_->receivedMsgsPoolForTesting();
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool[0]->msgType, KRMsgType::kGroupMemberRemoved);
  EXPECT_TRUE(pool[0]->isSystemMsgType());
  EXPECT_EQ(pool[0]->msgDic()["body"]["user"]["uid"], "20003");
  EXPECT_EQ(pool[1]->msgType, KRMsgType::kGroupMemberJoined);

  recv("20002", "g-3", left.dump(), Json::object(), kMe, 17);
  EXPECT_EQ(pool.size(), 2u) << "not a group item";
  manager_->onRecvGroupMsg(nullptr, "g-4", "G77", "20002", 17, 1700000000, Json{{"id", 40001}}.dump(), std::nullopt,
                           "", std::nullopt);
  EXPECT_EQ(pool.size(), 2u) << "other unknown codes stay dropped in groups";
}

// The notice of one's own leaving comes back from the service after the
// group and its conversation went: it must not bring the conversation back.
TEST_F(KRMsgManagerReceiveTest, OwnLeaveNoticeDoesNotReviveTheGroupsConversation) {
  struct Case {
    const char* name;
    int type;
    std::string from, user;
    bool kept;
  } cases[] = {
      {"left by oneself", KRMsgType::kGroupMemberRemoved, kMe, kMe, false},
      {"left, older code", KRMsgType::kGroupMemberLeft, kMe, kMe, false},
      {"removed by an administrator", KRMsgType::kGroupMemberRemoved, "20002", kMe, true},
      {"another member left", KRMsgType::kGroupMemberRemoved, "20003", "20003", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string group = "G8" + std::to_string(n++);
    const Json body = {{"id", c.type}, {"body", {{"user", {{"id", c.user}, {"name", "X"}}}}}};
    manager_->onRecvGroupMsg(nullptr, "leave-" + group, group, c.from, 17, 1700000000, body.dump(), std::nullopt, "",
                             std::nullopt);
    EXPECT_EQ(manager_->getConversationByUserId(group) != nullptr, c.kept);
  }
}

// A group event the user brought about comes from the user: it stays the
// group's notice line (drawn centred, never as the user's bubble) and does
// not count as unread; the user's ordinary group messages stay theirs.
TEST_F(KRMsgManagerReceiveTest, GroupEventsTheUserCausedAreNoticeLinesNotTheirMessages) {
  struct Case {
    const char* name;
    std::string from;
    Json content;
    bool sender, read;
  };
  const Json meJoined = {{"id", KRMsgType::kGroupMemberJoined}, {"body", {{"user", {{"id", kMe}, {"nickname", "Me"}}}}}};
  const Json renamed = {{"id", KRMsgType::kGroupPropertyChanged},
                        {"body", {{"CHANGE_PROPERTY", 1}, {"group", {{"name", "N"}}}}}};
  const Json otherJoined = {{"id", KRMsgType::kGroupMemberJoined},
                            {"body", {{"user", {{"id", "20004"}, {"nickname", "B"}}}}}};
  const Case cases[] = {
      {"the user joined", kMe, meJoined, false, true},
      {"the user renamed the group", kMe, renamed, false, true},
      {"another member joined", "20004", otherJoined, false, false},
      {"the user's own text", kMe, {{"id", 1}, {"text", "hi"}}, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string group = "G9" + std::to_string(n++);
    manager_->onRecvGroupMsg(nullptr, "ev-" + group, group, c.from, 17, 1700000000, c.content.dump(), std::nullopt,
                             "", std::nullopt);
    env_.advance(1);
    auto msgs = stored(group);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]->isSender, c.sender);
    EXPECT_EQ(msgs[0]->isSystemMsgType(), !c.sender);
    EXPECT_EQ(msgs[0]->readed(), c.read);
    EXPECT_EQ(manager_->getConversationByUserId(group)->unreadedNum, c.read ? 0 : 1);
  }
}

TEST_F(KRMsgManagerReceiveTest, OwnItemsAreSentAndReadInTheReceiversConversation) {
  recv(kMe, "s-1", textBody("mine"), Json::object(), "20002");
  env_.runUntilIdle();
  auto msgs = stored("20002");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(msgs[0]->isSender);
  EXPECT_TRUE(msgs[0]->readed());
  EXPECT_TRUE(msgs[0]->sent());
}

TEST_F(KRMsgManagerReceiveTest, ReadStateFromTheExtension) {
  struct Case {
    Json ext;
    int state;
    bool read;
  } cases[] = {{Json{{"stat", "read"}}, 1, true}, {Json{{"stat", "other"}}, 0, false}, {Json::object(), -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext.dump());
    auto msg = std::make_shared<KRMsgItemInfo>();
    msg->setExtContent(c.ext.dump());
    EXPECT_EQ(KRMsgManager::recvMsgState(msg), c.state);
    EXPECT_EQ(msg->readed(), c.read);
  }
}

TEST_F(KRMsgManagerReceiveTest, DuplicatesByServerIdAndIdentityAreDropped) {
  recv("20002", "s-1", textBody("a"));
  recv("20002", "s-1", textBody("a again"));  // same as the latest message
  recv("20003", "s-2", textBody("b"));
  recv("20002", "s-2", textBody("b again"));  // still among the kept ids
  Json iden = {{"message_iden", "20004_10001_5"}};
  recv("20004", "s-3", textBody("c"), iden);
  recv("20004", "s-4", textBody("c resent"), iden);  // a received identity seen before
  EXPECT_EQ(manager_->receivedMsgsPoolForTesting().size(), 3u);
  // The same identity on an own message is not a duplicate.
  recv(kMe, "s-5", textBody("mine"), iden, "20004");
  env_.runUntilIdle();
  EXPECT_EQ(stored("20004").size(), 2u);
  EXPECT_EQ(stored("20002").size(), 1u);
}

// The service hands unconfirmed items again after a client ended abruptly:
// a new run finds them in the store, by server id and by the sender's
// identity, also those that are not the latest. A run whose store was
// deleted takes them all in again.
TEST_F(KRMsgManagerReceiveTest, ItemsStoredByAnEarlierRunAreNotTakenInAgain) {
  const Json iden = {{"message_iden", "20002_10001_7"}};
  struct Case {
    const char* name;
    bool deleteStore;
    size_t pooled;                    // taken in on arrival
    std::vector<std::string> stored;  // server ids, oldest first
  } cases[] = {
      {"store kept", false, 1, {"s-1", "s-2", "s-3", "s-4"}},
      {"store deleted", true, 3, {"s-1", "s-9", "s-4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manager_->removeConversationByUserId("20002");
    env_.runUntilIdle();
    recv("20002", "s-1", textBody("a"));
    recv("20002", "s-2", textBody("b"), iden);
    recv("20002", "s-3", textBody("c"));
    env_.advance(1);
    ASSERT_EQ(stored("20002").size(), 3u);
    const std::string db = manager_->msgDataBase()->dbPath();
    manager_->logout();
    env_.runUntilIdle();
    if (c.deleteStore) ASSERT_TRUE(base::file::remove(db));
    manager_->login();
    manager_->addMessageListener(listener_);
    const int unreadBefore = c.deleteStore ? 0 : 3;
    auto conversation = manager_->getAndCreateConversationByUserId("20002");
    EXPECT_EQ(conversation->unreadedNum, unreadBefore);

    recv("20002", "s-1", textBody("a"));
    recv("20002", "s-9", textBody("b, sent again by its sender"), iden);
    recv("20002", "s-4", textBody("d"));
    // Dropped on arrival: the conversation never counted them.
    EXPECT_EQ(manager_->receivedMsgsPoolForTesting().size(), c.pooled);
    EXPECT_EQ(conversation->unreadedNum, unreadBefore + int(c.pooled));
    env_.advance(1);
    std::vector<std::string> ids;
    for (const auto& m : stored("20002")) ids.push_back(m->serMsgId().value_or(""));
    EXPECT_EQ(ids, c.stored);
    conversation = manager_->getConversationByUserId("20002");
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->unreadedNum, int(c.stored.size()));
    ASSERT_TRUE(conversation->latestMsg());
    EXPECT_EQ(conversation->latestMsg()->serMsgId(), "s-4");
  }
}

// Should a copy get past the checks on arrival (the kept ids trimmed while
// it waited in the pool), the save leaves it out in its transaction and the
// conversation takes it back: counted once, its latest message a stored one.
TEST_F(KRMsgManagerReceiveTest, ACopyTheSaveLeavesOutIsTakenBackFromItsConversation) {
  recv("20002", "s-1", textBody("a"));
  recv("20002", "s-2", textBody("b"));
  manager_->chatFiles().latestMsgsId().clear();
  recv("20002", "s-1", textBody("a"));
  auto conversation = manager_->getConversationByUserId("20002");
  ASSERT_EQ(manager_->receivedMsgsPoolForTesting().size(), 3u);
  EXPECT_EQ(conversation->unreadedNum, 3);
  listener_->calls.clear();
  env_.advance(1);
  auto rows = stored("20002");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]->serMsgId(), "s-2");
  EXPECT_EQ(conversation->unreadedNum, 2);
  ASSERT_TRUE(conversation->latestMsg());
  EXPECT_EQ(conversation->latestMsg()->msgId, rows[1]->msgId);
  EXPECT_EQ(listener_->calls, (std::vector<std::string>{"added 20002: s-1 s-2", "unread 20002"}));
  auto row = manager_->msgDataBase()->getConversations({"20002"});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0]->unreadedNum, 2);
  ASSERT_TRUE(row[0]->latestMsg());
  EXPECT_EQ(row[0]->latestMsg()->msgId, rows[1]->msgId);
}

// A sender's item sent again carries a new server id and its first send's
// identity. After a restart the store finds it however many messages came
// after it; within one pool the save finds the first of the two.
TEST_F(KRMsgManagerReceiveTest, AnItemSentAgainIsStoredOnceWhereverItsFirstSendLies) {
  const Json iden = {{"message_iden", "20002_10001_42"}};
  auto idenCount = [&] {
    int n = 0;
    for (const auto& m : manager_->getLocalLatestMessagesForUserId("20002", 1000))
      n += Json::parse(m->extContent().value_or("{}")).value("message_iden", "") ==
           "20002_10001_42";
    return n;
  };
  recv("20002", "s-1", textBody("first send"), iden);
  for (int i = 0; i < 150; ++i)
    recv("20002", "n-" + std::to_string(i), textBody("later " + std::to_string(i)),
         Json{{"message_iden", "20002_10001_" + std::to_string(1000 + i)}});
  env_.advance(1);
  ASSERT_EQ(idenCount(), 1);
  manager_->logout();
  env_.runUntilIdle();
  manager_->login();
  manager_->addMessageListener(listener_);
  recv("20002", "s-2", textBody("sent again"), iden);
  EXPECT_TRUE(manager_->receivedMsgsPoolForTesting().empty());
  env_.advance(1);
  EXPECT_EQ(idenCount(), 1);

  // Both sends in one pool, the kept identities trimmed in between.
  const Json other = {{"message_iden", "20003_10001_9"}};
  recv("20003", "t-1", textBody("first send"), other);
  manager_->chatFiles().lastestMsgIdentifies().clear();
  recv("20003", "t-2", textBody("sent again"), other);
  ASSERT_EQ(manager_->receivedMsgsPoolForTesting().size(), 2u);
  listener_->calls.clear();
  env_.advance(1);
  auto rows = stored("20003");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->serMsgId(), "t-1");
  EXPECT_EQ(listener_->calls, (std::vector<std::string>{"added 20003: t-1", "unread 20003"}));
  auto conversation = manager_->getConversationByUserId("20003");
  ASSERT_TRUE(conversation);
  EXPECT_EQ(conversation->unreadedNum, 1);
}

// The items of a reply are looked up in the store once, before they come:
// each then takes its answer. Copies stored by an earlier run are dropped as
// before; an item the look did not cover looks on its own.
TEST_F(KRMsgManagerReceiveTest, AReplysItemsAreLookedUpInTheStoreAtOnce) {
  const Json iden = {{"message_iden", "20002_10001_7"}};
  recv("20002", "s-1", textBody("a"));
  recv("20002", "s-2", textBody("b"), iden);
  env_.advance(1);
  manager_->logout();
  env_.runUntilIdle();
  manager_->login();
  manager_->addMessageListener(listener_);
  auto store = manager_->msgDataBase();
  ASSERT_TRUE(store);

  struct Item {
    const char* from;
    const char* serverId;
    Json ext;
    const char* to = kMe;
  };
  const std::vector<Item> reply = {{"20002", "s-1", Json::object()},                   // handed again
                                   {"20002", "s-9", iden},                             // sent again
                                   {"20002", "s-3", Json{{"message_iden", "20002_10001_8"}}},
                                   {"20002", "s-4", Json::object()},
                                   {kMe, "s-5", iden, "20002"}};                       // own, same identity
  std::vector<KRMsgManager::ArrivingItem> announced;
  for (const auto& item : reply) {
    const bool own = std::string(item.from) == kMe;
    announced.push_back({own ? item.to : item.from, item.serverId, own || item.ext.empty() ? "" : item.ext.dump()});
  }
  const uint64_t before = store->arrivalReads();
  manager_->lookUpArrivingItems(announced);
  for (const auto& item : reply) recv(item.from, item.serverId, textBody("x"), item.ext, item.to);
  EXPECT_EQ(store->arrivalReads() - before, 1u);
  auto storedIds = [&] {
    env_.advance(1);
    std::vector<std::string> ids;
    for (const auto& m : stored("20002")) ids.push_back(m->serMsgId().value_or(""));
    return ids;
  };
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"s-1", "s-2", "s-3", "s-4", "s-5"}));
  // Not announced: its own look.
  recv("20002", "s-1", textBody("a"));
  recv("20002", "s-6", textBody("f"));
  EXPECT_EQ(store->arrivalReads() - before, 3u);
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"s-1", "s-2", "s-3", "s-4", "s-5", "s-6"}));
}

TEST_F(KRMsgManagerReceiveTest, KeptIdListsAreTrimmed) {
  auto& ids = manager_->chatFiles().latestMsgsId();
  auto& idens = manager_->chatFiles().lastestMsgIdentifies();
  ids.clear();
  idens.clear();
  struct Step {
    int count;  // messages taken in so far
    size_t ids;
    size_t idens;
  } steps[] = {{1, 1, 1}, {100, 100, 100}, {101, 101, 51}, {150, 150, 100}, {151, 151, 51},
               {200, 200, 100}, {201, 101, 51}, {202, 102, 52}};
  int sent = 0;
  for (const auto& s : steps) {
    for (; sent < s.count; ++sent)
      recv("20002", "s-" + std::to_string(sent), textBody("m"), Json{{"message_iden", "i-" + std::to_string(sent)}});
    SCOPED_TRACE(s.count);
    ASSERT_EQ(ids.size(), s.ids);
    ASSERT_EQ(idens.size(), s.idens);
    EXPECT_EQ(ids.back(), "s-" + std::to_string(sent - 1));
    EXPECT_EQ(idens.back(), "i-" + std::to_string(sent - 1));
  }
  // The oldest went: an id trimmed away is taken again, a kept one is not.
  size_t pooled = manager_->receivedMsgsPoolForTesting().size();
  recv("20003", "s-150", textBody("kept id"));
  recv("20003", "s-5", textBody("trimmed id"));
  EXPECT_EQ(manager_->receivedMsgsPoolForTesting().size(), pooled + 1);
}

TEST_F(KRMsgManagerReceiveTest, PoolHandsOnAfterQuietOrAtOnceForOwn) {
  struct Arrival {
    double at;
    bool own = false;
  };
  struct Batch {
    double at;
    size_t size;
  };
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<Batch> batches;
  } cases[] = {
      {"single", {{0}}, {{0.6, 1}}},
      {"steady stream held until a gap", {{0}, {0.3}, {0.6}, {0.95}}, {{1.6, 4}}},
      {"gap rearms", {{0}, {0.7}}, {{0.6, 1}, {1.3, 1}}},
      {"own message hands on at once", {{0}, {0.1, true}}, {{0.1, 2}}},
      {"own message alone", {{0.2, true}}, {{0.2, 1}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.advance(5);
    start_ = env_.uptime();
    listener_->batches.clear();
    for (const auto& a : c.arrivals) {
      at(a.at);
      const std::string id = "p-" + std::to_string(n++);
      if (a.own)
        recv(kMe, id, textBody("o"), Json::object(), "20002");
      else
        recv("20002", id, textBody("r"));
    }
    at(4);
    ASSERT_EQ(listener_->batches.size(), c.batches.size());
    for (size_t i = 0; i < c.batches.size(); ++i) {
      EXPECT_NEAR(listener_->batches[i].at, c.batches[i].at, 0.01) << i;
      EXPECT_EQ(listener_->batches[i].size, c.batches[i].size) << i;
    }
    EXPECT_TRUE(manager_->receivedMsgsPoolForTesting().empty());
    EXPECT_FALSE(manager_->receiveTimerArmedForTesting());
  }
}

TEST_F(KRMsgManagerReceiveTest, HandOnSavesAndTellsPerConversationInPoolOrder) {
  recv("20003", "b-1", textBody("b1"));
  recv("20002", "a-1", textBody("a1"));
  manager_->onRecvGroupMsg(nullptr, "g-1", "G77", "20005", 1, 1700000000, textBody("g1"), std::nullopt, "",
                           std::nullopt);
  recv("20003", "b-2", textBody("b2"), Json{{"stat", "read"}});
  env_.advance(1);
  EXPECT_EQ(listener_->calls, (std::vector<std::string>{"added 20003: b-1 b-2", "unread 20003", "added 20002: a-1",
                                                          "unread 20002", "added G77: g-1", "unread G77"}));
  EXPECT_EQ(stored("20003").size(), 2u);
  EXPECT_EQ(stored("G77").size(), 1u);
  EXPECT_EQ(manager_->getConversationByUserId("20003")->unreadedNum, 1);
}

TEST_F(KRMsgManagerReceiveTest, SameBusinessIdInOnePoolKeepsTheSecond) {
  recv("2", "n-1", textBody("first", "B1"));
  recv("2", "x-1", textBody("other"));
  recv("2", "n-2", textBody("second", "B1"));
  const auto& pool = manager_->receivedMsgsPoolForTesting();
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool[0]->serMsgId(), "n-2");
  env_.advance(1);
  std::vector<std::string> ids;
  for (const auto& m : stored("2")) ids.push_back(m->serMsgId().value_or(""));
  EXPECT_EQ(ids, (std::vector<std::string>{"x-1", "n-2"}));
}

TEST_F(KRMsgManagerReceiveTest, StoredNoticeReplacedByNewerButNotByItsRepeat) {
  recv("2", "n-1", textBody("notice", "B1"));
  env_.advance(1);
  recv("2", "x-1", textBody("later"));
  env_.advance(1);
  // Delivered again while no longer the latest: a duplicate, which must not
  // take the stored copy with it.
  recv("2", "n-1", textBody("notice", "B1"));
  env_.advance(1);
  auto kept = manager_->getSingleMsgByBsid("2", "B1");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->serMsgId(), "n-1");
  // A newer notice about the same business object takes its place.
  recv("2", "n-2", textBody("newer", "B1"));
  env_.advance(1);
  std::vector<std::string> ids;
  for (const auto& m : stored("2")) ids.push_back(m->serMsgId().value_or(""));
  EXPECT_EQ(ids, (std::vector<std::string>{"x-1", "n-2"}));
}

TEST_F(KRMsgManagerReceiveTest, MemberCacheTakesOnlyTheSendersOwnRecord) {
  auto group = [&](const std::string& id, const std::string& from, const Json& uinfo) {
    manager_->onRecvGroupMsg(nullptr, id, "G77", from, 1, 1700000000, textBody("g"), std::nullopt,
                             Json{{"uinfo", uinfo}}.dump(), std::nullopt);
  };
  group("g-1", "20005", {{"id", "20006"}, {"nickname", "Impostor"}, {"group_mark", "boss"}});
  manager_->flushGroupCacheWritesForTesting();
  env_.runUntilIdle();
  EXPECT_EQ(KRMsgManager::getSenderUserGroupNicknameBy("20006", "77").value_or(""), "");
  group("g-2", "20005", {{"id", "20005"}, {"nickname", "Bea"}, {"group_mark", "mark"}});
  manager_->flushGroupCacheWritesForTesting();
  env_.runUntilIdle();
  EXPECT_EQ(KRMsgManager::getSenderUserNickNameBy("20005", "77"), "Bea");
  EXPECT_EQ(KRMsgManager::getSenderUserGroupNicknameBy("20005", "77"), "mark");
}

TEST_F(KRMsgManagerReceiveTest, CheckMsgIsvalidAnswersWhetherStored) {
  recv(kMe, "s-1", textBody("mine"), Json::object(), "20002");
  env_.runUntilIdle();
  auto storedMsg = stored("20002").at(0);
  auto unknown = std::make_shared<KRMsgItemInfo>();
  unknown->msgId = 424242;
  std::vector<bool> answers;
  manager_->checkMsgIsvalid(storedMsg, [&](bool ok) { answers.push_back(ok); });
  manager_->checkMsgIsvalid(unknown, [&](bool ok) { answers.push_back(ok); });
  env_.runUntilIdle();
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST(KRMsgManagerQuietHoursTest, BoundsExcludedInsideTheDayIncludedAcrossMidnight) {
  struct Case {
    float from, to, now;
    bool quiet;
  } cases[] = {
      {22.0f, 7.30f, 23.15f, true}, {22.0f, 7.30f, 7.30f, true},   {22.0f, 7.30f, 22.0f, true},
      {22.0f, 7.30f, 12.0f, false}, {22.0f, 7.30f, 7.31f, false},  {8.0f, 12.0f, 8.0f, false},
      {8.0f, 12.0f, 12.0f, false},  {8.0f, 12.0f, 10.30f, true},   {8.0f, 12.0f, 7.59f, false},
      {9.0f, 9.0f, 9.0f, true},     {9.0f, 9.0f, 15.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "-" << c.to << " at " << c.now);
    EXPECT_EQ(KRMsgManager::isInQuietHours(c.from, c.to, c.now), c.quiet);
  }
}

class KRMsgManagerRingTest : public KRMsgManagerReceiveTest {
 protected:
  void SetUp() override {
    KRMsgManagerReceiveTest::SetUp();
    manager_->ringPlayer.playSystemSound = [this](uint32_t id) { rings_.push_back("system " + std::to_string(id)); };
    manager_->ringPlayer.playNewMsgSound = [this] { rings_.push_back("sound"); };
    manager_->groupRemindLookup = [](const std::string& gid) -> KRMsgManager::Text {
      if (gid == "501") return std::string("undisturb");
      if (gid == "502") return std::string("shielded");
      return std::nullopt;
    };
    auto& settings = KRSettingConfig::staticInstance();
    // Tell the two kinds apart: groups only sound, one-to-one only vibrates.
    settings.setBDisturbFlag(false);
    settings.setBVibFlag(true);
    settings.setBVoiceFlag(false);
    settings.setBGvibFlag(false);
    settings.setBGvoiceFlag(true);
  }
  void group(const std::string& id, const std::string& gid, const Json& ext = Json::object()) {
    manager_->onRecvGroupMsg(nullptr, id, gid, "20005", 1, 1700000000, textBody("g"), std::nullopt,
                             ext.empty() ? std::string() : ext.dump(), std::nullopt);
  }
  std::vector<std::string> rings_;
};

TEST_F(KRMsgManagerRingTest, FirstUnreadMessageThatMayRingDecides) {
  const Json read = {{"stat", "read"}};
  struct Case {
    const char* name;
    std::function<void()> arrive;
    std::vector<std::string> rings;
  } cases[] = {
      {"undisturbed group, then a peer: rings as one-to-one",
       [this] { group("a", "G501"), recv("20002", "b", textBody("x")); }, {"system 4095"}},
      {"shielded group, then an ordinary group",
       [this] { group("a", "G502"), group("b", "G503"); }, {"sound"}},
      {"read messages only", [&] { recv("20002", "a", textBody("x"), read), group("b", "G503", read); },
       {}},
      {"read group first, unread peer decides",
       [&] { group("a", "G503", read), recv("20002", "b", textBody("x")); }, {"system 4095"}},
      {"peer 1 does not ring", [this] { recv("1", "a", textBody("x")); }, {}},
      {"one alert per hand-on", [this] { recv("20002", "a", textBody("x")), group("b", "G503"); },
       {"system 4095"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rings_.clear();
    listener_->batches.clear();
    manager_->chatFiles().latestMsgsId().clear();
    for (auto& conversation : std::vector<ConversationPtr>(manager_->conversations()))
      manager_->removeConversationByUserId(conversation->peerId);
    env_.runUntilIdle();
    c.arrive();
    env_.advance(2);
    EXPECT_EQ(rings_, c.rings);
    EXPECT_EQ(listener_->batches.empty(), false);
  }
}

TEST_F(KRMsgManagerRingTest, FlagsPickWhatPlaysAndBothOffStillCountsAsANotice) {
  auto& settings = KRSettingConfig::staticInstance();
  settings.setBVibFlag(true);
  settings.setBVoiceFlag(true);
  manager_->vibrateOrRing(false);
  EXPECT_EQ(rings_, (std::vector<std::string>{"system 4095", "sound"}));
  rings_.clear();
  settings.setBGvibFlag(false);
  settings.setBGvoiceFlag(false);
  env_.advance(1);
  manager_->vibrateOrRing(true);
  EXPECT_TRUE(rings_.empty());
  // In the background nothing plays.
  ui::Application::shared().enterBackground();
  env_.advance(1);
  manager_->vibrateOrRing(false);
  EXPECT_TRUE(rings_.empty());
  ui::Application::shared().enterForeground();
}

TEST_F(KRMsgManagerRingTest, RingPeriodCountsFromTheLastNoticeEvenWhenSilent) {
  test::ScopedEngineAccess access;
  access.fake().userId = kMe;
  access.fake().config = {{"variables", {{"ring_period", 10}}}};
  auto& settings = KRSettingConfig::staticInstance();
  env_.advance(20);
  settings.setBVibFlag(false);
  manager_->vibrateOrRing(false);  // silent, but a notice all the same
  settings.setBVibFlag(true);
  struct Step {
    double after;
    size_t rings;
  } steps[] = {{5, 0}, {4.9, 0}, {0.2, 1}, {9, 1}, {1.1, 2}};
  for (const auto& s : steps) {
    env_.advance(s.after);
    manager_->vibrateOrRing(false);
    EXPECT_EQ(rings_.size(), s.rings) << s.after;
  }
}

TEST_F(KRMsgManagerRingTest, TheInstalledPlayerServesEveryManagerWhoseOwnIsUnset) {
  std::vector<std::string> installed;
  KRMsgManager::installRingPlayer({[&](uint32_t id) { installed.push_back("system " + std::to_string(id)); },
                                   [&] { installed.push_back("sound"); }});
  auto& settings = KRSettingConfig::staticInstance();
  settings.setBVibFlag(true);
  settings.setBVoiceFlag(true);
  manager_->vibrateOrRing(false);  // the manager's own player wins
  EXPECT_EQ(rings_, (std::vector<std::string>{"system 4095", "sound"}));
  EXPECT_TRUE(installed.empty());
  manager_->ringPlayer = {};
  env_.advance(5);
  manager_->vibrateOrRing(false);
  EXPECT_EQ(installed, (std::vector<std::string>{"system 4095", "sound"}));
  KRMsgManager::installRingPlayer({});
}

// The ring decision reads the time of day from the mock clock in the device's
// zone: quiet hours 22:00-08:00 in Shanghai, the wall clock set in UTC.
TEST_F(KRMsgManagerRingTest, QuietHoursFollowTheClockInTheDevicesZone) {
  const std::string previousZone = base::defaultTimeZoneId();
  base::setDefaultTimeZone("Asia/Shanghai");
  auto& settings = KRSettingConfig::staticInstance();
  settings.setBVibFlag(true);
  settings.setTimeFrom(22, 0);
  settings.setTimeTo(8, 0);
  settings.setBDisturbFlag(true);
  // 2024-01-01 00:00 in Shanghai is 2023-12-31 16:00 UTC.
  const double midnight = 1704038400;
  struct Case {
    double localHour;
    bool rings;
  } const cases[] = {{23.5, false}, {7.0, false}, {8.0, false}, {8.25, true}, {12.0, true}, {21.5, true}, {22.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localHour);
    rings_.clear();
    env_.advance(10);  // past the ring period
    env_.setWallClock(midnight + c.localHour * 3600);
    manager_->vibrateOrRing(false);
    EXPECT_EQ(rings_.size(), c.rings ? 1u : 0u);
  }
  settings.setBDisturbFlag(false);
  base::setDefaultTimeZone(previousZone);
}

TEST_F(KRMsgManagerRingTest, WithoutAPlayerTheSystemSoundsPlay) {
  manager_->ringPlayer = {};
  av::SystemSound::resetForTesting();
  auto& settings = KRSettingConfig::staticInstance();
  settings.setBVibFlag(true);
  manager_->vibrateOrRing(false);
  auto log = av::SystemSound::playLogForTesting();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].vibrate);
  EXPECT_EQ(log[0].id, av::kSystemSoundID_Vibrate);
  av::SystemSound::resetForTesting();
}

// Real queues: the save on the pool thread and the listener calls back on
// the main queue, without mock time.
TEST(KRMsgManagerReceiveRealQueueTest, HandOnCrossesQueuesAndComesBack) {
  test::RealQueueAccount account;
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  manager->login();
  auto listener = std::make_shared<RecordingListener>([] { return 0.0; });
  manager->addMessageListener(listener);
  for (int i = 0; i < 3; ++i)
    manager->onRecvMsg(nullptr, "r-" + std::to_string(i), "20002", kMe, 1, 1700000000, bytes(textBody("x")),
                       bytes(""), std::nullopt);
  // Bounded: fails instead of hanging when the hand-on never comes back.
  EXPECT_TRUE(base::MainQueue::shared().runFor(5, [&] { return !listener->batches.empty(); }));
  ASSERT_EQ(listener->batches.size(), 1u);
  EXPECT_EQ(listener->batches[0].size, 3u);
  EXPECT_TRUE(base::isMainThread());
  EXPECT_EQ(manager->getLocalLatestMessagesForUserId("20002", 10).size(), 3u);
}

}  // namespace
}  // namespace parlix
