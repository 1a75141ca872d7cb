#include "data/KRMsgManager.h"
#include "data/KRChatFiles.h"
#include "data/test/MsgManagerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "Engine/test/KorvaleEngineTestSupport.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/test/ScopedSandbox.h"
#include "Engine/Services/test/FakeGroupsManager.h"

namespace parlix {
namespace kr_msg_manager_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using ConvPtr = std::shared_ptr<KRConversationInfo>;

MsgPtr makeMsg(uint64_t id, const std::string& peer, uint64_t time, int32_t status = 3, uint64_t svrId = 0) {
  auto m = std::make_shared<KRMsgItemInfo>();
  m->msgId = id;
  m->peerUserId = peer;
  m->setMsgBody(R"({"id":1,"body":"hi"})");
  m->msgStatus = status;
  m->msgType = 1;
  m->createTime = time;
  m->svrMsgIDNum = svrId;
  return m;
}

// Records what the manager tells, one line per call.
class RecordingListener : public KRMessageListener {
 public:
  std::vector<std::string> calls;
  static std::string peer(const ConversationPtr& c) { return c ? c->peerId : "nil"; }
  void msgsUpdated(const std::vector<MsgPtr>& m, const ConversationPtr& c) override {
    calls.push_back("updated " + std::to_string(m.size()) + " " + peer(c));
  }
  void msgsDeleted(const std::vector<std::string>& ids, const ConversationPtr& c) override {
    calls.push_back("deleted " + ids.front() + " " + peer(c));
  }
  void conversationAdded(const ConversationPtr& c) override { calls.push_back("added " + peer(c)); }
  void conversationDeleted(const ConversationPtr& c) override { calls.push_back("removed " + peer(c)); }
  void conversationUpdate(const ConversationPtr& c) override { calls.push_back("update " + peer(c)); }
  void conversationsClear() override { calls.push_back("clear"); }
  void conversationClearAllMsgs(const ConversationPtr& c) override { calls.push_back("cleared " + peer(c)); }
  void conversationUnreadedNumChange(const ConversationPtr& c) override { calls.push_back("unread " + peer(c)); }
  void remainingConversationsLoaded() override { calls.push_back("remaining"); }
};

using FakeGroups = test::FakeGroupsManager;

// Unregisters by address from its destructor, as a screen does.
class SelfRemovingListener : public RecordingListener {
 public:
  explicit SelfRemovingListener(KRMsgManager& manager) : manager_(manager) {}
  ~SelfRemovingListener() override { manager_.removeMessageListener(this); }

 private:
  KRMsgManager& manager_;
};

class FakeSettings : public KRSettingConfigService {
 public:
  int ext1Marks = 0;
  void staticInstance() override {}
  void logout() override {}
  void setUserCfg(const nlohmann::json&) override {}
  bool bAutoSave2Album() override { return false; }
  void setBUExt1Modified(bool modified) override { ext1Marks += modified ? 1 : 0; }
};

class KRMsgManagerTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    engine_->setUid("10001");
    EngineServices::setSettingConfig(settings_);
    manager_ = KRMsgManager::shareInstancePtr();
  }
  void TearDown() override {
    manager_.reset();
    KRMsgManager::purgeSharedInstance();
    env_.runUntilIdle();
    EngineTest::TearDown();
  }

  // A store of the account, filled before login.
  std::shared_ptr<KRMsgDataBase> storeOf(const std::string& uid) { return KRMsgDataBase::initWithUserId(uid); }

  void writeConversation(KRMsgDataBase& store, const std::string& peer, int unread, MsgPtr latest = nullptr,
                         int type = 0) {
    auto c = KRConversationInfo::initWithUser(peer, std::nullopt);
    c->unreadedNum = unread;
    c->setLatestMsg(latest);
    c->setConversationType(type, false);
    ASSERT_TRUE(store.insertOrUpdateMsgSeqCon(*c));
  }

  std::vector<std::string> listedPeers() {
    std::vector<std::string> peers;
    for (const auto& c : manager_->conversations()) peers.push_back(c->peerId);
    return peers;
  }

  std::shared_ptr<RecordingListener> listen() {
    auto l = std::make_shared<RecordingListener>();
    manager_->addMessageListener(l);
    return l;
  }

  std::shared_ptr<FakeSettings> settings_ = std::make_shared<FakeSettings>();
  std::shared_ptr<KRMsgManager> manager_;
};

TEST_F(KRMsgManagerTest, LoginLoadsSortedConversationsAndLogoutForgetsThem) {
  {
    auto store = storeOf("10001");
    for (const char* peer : {"b", "G7", "a", "10"}) writeConversation(*store, peer, 1);
    ASSERT_TRUE(store->saveMessage(makeMsg(500, "a", 10)));
    auto other = storeOf("20002");
    ASSERT_NO_FATAL_FAILURE(writeConversation(*other, "z", 0));
  }
  EXPECT_FALSE(manager_->isLogout());
  EXPECT_FALSE(manager_->getConversationByUserId("a"));  // no store yet
  manager_->login();
  EXPECT_EQ(listedPeers(), (std::vector<std::string>{"10", "G7", "a", "b"}));
  EXPECT_EQ(manager_->getMsgId(), 501u);
  EXPECT_EQ(manager_->getMsgId(), 502u);

  manager_->logout();
  EXPECT_TRUE(manager_->isLogout());
  EXPECT_TRUE(manager_->conversations().empty());
  EXPECT_FALSE(manager_->msgDataBase());
  EXPECT_TRUE(manager_->getLocalLatestMessagesForUserId("a", 5).empty());

  engine_->setUid("20002");
  manager_->login();
  EXPECT_FALSE(manager_->isLogout());
  EXPECT_EQ(listedPeers(), std::vector<std::string>{"z"});
  // An empty store seeds message ids from the clock in milliseconds.
  EXPECT_EQ(manager_->getMsgId(), static_cast<uint64_t>(base::Clock::nowMillis()) + 1);
}

// A broken store that cannot be put aside whole is said at login, once: kept
// for reading only when it stays in place, refused when its journal would
// be played into a fresh one.
TEST_F(KRMsgManagerTest, ABrokenStoreThatCannotBeMovedIsSaidAtLogin) {
  struct Case {
    const char* name;
    const char* unmovable;  // suffix of the file that neither moves nor goes ("" the store itself)
    std::string_view said;
    bool hasStore;
  } cases[] = {
      {"kept for reading", "", KRMsgManager::kBrokenStoreReadOnlyAlert, true},
      {"refused for its journal", "-journal", KRMsgManager::kBrokenStoreRefusedAlert, false},
  };
  std::vector<std::string> said;
  KRMsgManager::installStoreAlert([&](const std::string& text) { said.push_back(text); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    said.clear();
    std::string path;
    {
      auto store = storeOf("10001");
      ASSERT_TRUE(store);
      path = store->dbPath();
    }
    ASSERT_TRUE(base::file::writeAtomically(path, std::string(64 * 1024, 'x')));
    const std::string refused = path + c.unmovable;
    KRMsgDataBase::setFileMovesForTesting(
        {.move =
             [&](const std::string& from, const std::string& to, base::Error* e) {
               if (from == path && !base::file::exists(path + "-journal"))
                 (void)base::file::writeAtomically(path + "-journal", std::string(512, 'j'));
               if (from != refused) return base::file::move(from, to, e);
               base::setError(e, base::Error::make("test", 16, "busy"));
               return false;
             },
         .remove =
             [&](const std::string& p, base::Error* e) {
               if (p != refused) return base::file::remove(p, e);
               base::setError(e, base::Error::make("test", 16, "busy"));
               return false;
             }});
    manager_->login();
    KRMsgDataBase::setFileMovesForTesting({});
    EXPECT_EQ(said, std::vector<std::string>{std::string(c.said)});
    EXPECT_EQ(manager_->msgDataBase() != nullptr, c.hasStore);
    manager_->logout();
    (void)base::file::remove(path);
    (void)base::file::remove(path + "-journal");
  }
  KRMsgManager::installStoreAlert(nullptr);
}

TEST_F(KRMsgManagerTest, LookupScansShortListsAndHalvesLongOnes) {
  manager_->login();
  for (size_t count : {size_t{100}, size_t{101}}) {
    SCOPED_TRACE(count);
    manager_->removeAllConversation();
    for (size_t i = 0; i < count; i++) manager_->createConversationWithUserId("p" + std::to_string(i * 7 % count), "n");
    ASSERT_EQ(manager_->conversations().size(), count);
    EXPECT_TRUE(std::is_sorted(manager_->conversations().begin(), manager_->conversations().end(),
                               [](const ConvPtr& a, const ConvPtr& b) { return a->peerId < b->peerId; }));
    for (const char* peer : {"p0", "p42", "p99"}) {
      auto c = manager_->getConversationByUserId(peer);
      ASSERT_TRUE(c) << peer;
      EXPECT_EQ(c->peerId, peer);
    }
    EXPECT_FALSE(manager_->getConversationByUserId("p500"));
    EXPECT_FALSE(manager_->getConversationByUserId("P42"));  // plain text comparison
  }
}

TEST_F(KRMsgManagerTest, ListenersRegisterAfterLoginAndAreToldInOrder) {
  auto early = listen();  // before login: forgotten
  manager_->login();
  auto l = listen();
  manager_->addMessageListener(l);  // twice: told twice
  auto gone = listen();
  gone.reset();

  auto created = manager_->createConversationWithUserId("a", "Alice");
  EXPECT_EQ(manager_->createConversationWithUserId("a", "Other"), created);
  EXPECT_EQ(created->peerName(), "Alice");
  EXPECT_EQ(l->calls, (std::vector<std::string>{"added a", "added a"}));
  EXPECT_TRUE(early->calls.empty());

  manager_->removeMessageListener(l);
  l->calls.clear();
  auto b = KRConversationInfo::initWithUser("b", std::nullopt);
  EXPECT_EQ(manager_->addExistConversation(b, false), b);
  auto copy = KRConversationInfo::initWithUser("b", std::nullopt);
  EXPECT_EQ(manager_->addExistConversation(copy, false), b);
  EXPECT_EQ(manager_->addExistConversation(copy, true), b);
  EXPECT_EQ(l->calls, (std::vector<std::string>{"added b", "added b"}));

  manager_->logout();
  l->calls.clear();
  manager_->createConversationWithUserId("c", std::nullopt);
  EXPECT_TRUE(l->calls.empty());
}

TEST_F(KRMsgManagerTest, ListenerUnregistersFromItsDestructor) {
  manager_->login();
  int swept = 0;
  setKRWeakArrayGoneEntryReporter([&](const std::string&) { swept++; });
  auto before = listen();
  auto leaving = std::make_shared<SelfRemovingListener>(*manager_);
  manager_->addMessageListener(leaving);
  auto after = listen();
  leaving->calls.clear();
  leaving.reset();
  manager_->createConversationWithUserId("a", std::nullopt);
  setKRWeakArrayGoneEntryReporter({});
  // Its entry left with it: nothing gone was left to sweep, the others are told.
  EXPECT_EQ(swept, 0);
  EXPECT_EQ(before->calls, std::vector<std::string>{"added a"});
  EXPECT_EQ(after->calls, std::vector<std::string>{"added a"});
}

TEST_F(KRMsgManagerTest, UnreadTotalLeavesOutSystemMutedAndChatRooms) {
  manager_->login();
  struct Row {
    const char* peer;
    int unread;
    int notify;
    int type;
  } rows[] = {{"4", 3, -1, 0}, {"6", 4, -1, 0}, {"3", 1, -1, 0}, {"7", 1, -1, 0}, {"1", 2, -1, 0},
              {"G5", 5, 2, 0}, {"G6", 7, -1, 2}};
  for (const auto& r : rows) {
    auto c = manager_->createConversationWithUserId(r.peer, std::nullopt);
    c->unreadedNum = r.unread;
    c->setMsgNotifyType(r.notify);
    c->setConversationType(r.type, false);
  }
  EXPECT_EQ(manager_->getUnreadedMsgCount(), 2);
}

TEST_F(KRMsgManagerTest, MarkingReadZeroesTheCountAndTheRowsInTheBackground) {
  {
    auto store = storeOf("10001");
    ASSERT_TRUE(store->saveMessages({makeMsg(1, "a", 1, 2), makeMsg(2, "a", 2, 2)}));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "a", 2, makeMsg(2, "a", 2, 2)));
  }
  manager_->login();
  auto l = listen();
  auto a = manager_->getConversationByUserId("a");
  a->markAllMessageReaded();
  EXPECT_EQ(a->unreadedNum, 0);
  EXPECT_EQ(l->calls, std::vector<std::string>{"unread a"});
  EXPECT_EQ(manager_->getLocalUnreadMessages("a", 10).size(), 2u);  // queued, not yet written
  env_.runUntilIdle();
  EXPECT_TRUE(manager_->getLocalUnreadMessages("a", 10).empty());
  a->markAllMessageReaded();  // nothing unread: the manager is not asked
  EXPECT_EQ(l->calls.size(), 1u);
}

TEST_F(KRMsgManagerTest, RemovingAndClearingConversations) {
  {
    auto store = storeOf("10001");
    ASSERT_TRUE(store->saveMessages({makeMsg(1, "a", 1), makeMsg(2, "b", 2), makeMsg(3, "G9", 3), makeMsg(4, "c", 4)}));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "a", 0, makeMsg(1, "a", 1)));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "b", 3, makeMsg(2, "b", 2)));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "G9", 1, makeMsg(3, "G9", 3), 2));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "c", 0, makeMsg(4, "c", 4)));
  }
  manager_->login();
  auto l = listen();
  manager_->removeConversationByUserId("a");
  manager_->removeConversationByUserId("b");
  manager_->clearAllMsgsByUserId("G9");
  manager_->clearAllMsgsByUserId("c");
  manager_->removeConversationByUserId("missing");
  EXPECT_EQ(l->calls, (std::vector<std::string>{"removed a", "removed b", "unread b", "cleared G9", "unread G9",
                                                "cleared c"}));
  EXPECT_EQ(listedPeers(), (std::vector<std::string>{"G9", "c"}));
  env_.runUntilIdle();
  // Messages are gone; the chat room keeps its row.
  auto store = manager_->msgDataBase();
  for (const char* peer : {"a", "b", "G9", "c"}) EXPECT_TRUE(manager_->getLocalLatestMessagesForUserId(peer, 5).empty());
  std::vector<std::string> rows;
  for (const auto& c : store->getConversations()) rows.push_back(c->peerId);
  EXPECT_EQ(rows, std::vector<std::string>{"G9"});

  l->calls.clear();
  manager_->removeAllConversation();
  EXPECT_EQ(l->calls, (std::vector<std::string>{"clear", "unread nil"}));
  EXPECT_TRUE(store->getConversations().empty());
}

TEST_F(KRMsgManagerTest, DeletingMessagesRepairsTheConversation) {
  {
    auto store = storeOf("10001");
    ASSERT_TRUE(store->saveMessages({makeMsg(1, "a", 10, 2), makeMsg(2, "a", 20, 3), makeMsg(3, "one", 5, 3),
                         makeMsg(4, "G1", 5, 3), makeMsg(5, "z", 1, 2), makeMsg(6, "z", 2, 3)}));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "a", 1, makeMsg(2, "a", 20, 3)));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "one", 0, makeMsg(3, "one", 5, 3)));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "G1", 0, makeMsg(4, "G1", 5, 3), 2));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "z", 0, makeMsg(6, "z", 2, 3)));
  }
  manager_->login();
  auto l = listen();

  // The latest goes; the older unread message becomes the latest, counted once.
  auto a = manager_->getConversationByUserId("a");
  a->deleteMsgItem(a->latestMsg());
  EXPECT_EQ(a->unreadedNum, 1);
  ASSERT_TRUE(a->latestMsg());
  EXPECT_EQ(a->latestMsg()->msgId, 1u);
  EXPECT_EQ(l->calls, (std::vector<std::string>{"deleted 2 a", "update a"}));
  auto rows = manager_->msgDataBase()->getConversations();
  auto rowA = std::find_if(rows.begin(), rows.end(), [](const ConvPtr& c) { return c->peerId == "a"; });
  ASSERT_NE(rowA, rows.end());
  EXPECT_EQ((*rowA)->latestMsg()->msgId, 1u);

  // The only message goes: the row goes too (not for a chat room); both stay listed.
  manager_->deleteMsgWithMsgId(3, "one");
  manager_->deleteMsgWithMsgId(4, "G1");
  EXPECT_TRUE(manager_->getConversationByUserId("one"));
  EXPECT_TRUE(manager_->getConversationByUserId("G1"));
  std::vector<std::string> peers;
  for (const auto& c : manager_->msgDataBase()->getConversations()) peers.push_back(c->peerId);
  std::sort(peers.begin(), peers.end());
  EXPECT_EQ(peers, (std::vector<std::string>{"G1", "a", "z"}));

  // An unread message while the count is 0: no unread change.
  l->calls.clear();
  manager_->deleteMsgWithMsgId(5, "z");
  EXPECT_EQ(l->calls, std::vector<std::string>{"deleted 5 z"});
  EXPECT_EQ(manager_->getConversationByUserId("z")->unreadedNum, 0);
}

TEST_F(KRMsgManagerTest, UpdatingMessagesStoresAndTells) {
  manager_->login();
  auto store = manager_->msgDataBase();
  auto m = makeMsg(1, "a", 1, 0);
  ASSERT_TRUE(store->saveMessage(m));
  auto a = manager_->createConversationWithUserId("a", std::nullopt);
  a->setLatestMsg(makeMsg(1, "a", 1, 0));
  auto l = listen();
  m->msgStatus = 2;
  manager_->updateMsg(m, a);
  EXPECT_EQ(a->latestMsg(), m);
  EXPECT_EQ(l->calls, std::vector<std::string>{"updated 1 a"});
  EXPECT_EQ(store->getMessage(1)->msgStatus, 2);
}

TEST_F(KRMsgManagerTest, ChatRoomRepairRunsOncePerLogin) {
  auto groups = std::make_shared<FakeGroups>();
  groups->add("1", 0);  // a temporary group chat
  groups->add("2", 2);  // a public group
  groups->add("3", 3);  // still a chat room
  EngineServices::setGroupsManager(groups);
  {
    auto store = storeOf("10001");
    for (const char* peer : {"G1", "G2", "G3", "G4"}) writeConversation(*store, peer, 0, nullptr, 2);
  }
  manager_->login();
  base::NotificationCenter::defaultCenter().post(KRMsgManager::kFixChatRoomTypeNotification);
  EXPECT_TRUE(manager_->hasCleanChatRoom());
  std::map<std::string, int> types;
  for (const auto& c : manager_->conversations()) types[c->peerId] = c->conversationType();
  EXPECT_EQ(types, (std::map<std::string, int>{{"G1", 1}, {"G2", 0}, {"G3", 2}}));
  env_.runUntilIdle();
  std::map<std::string, int> stored;
  for (const auto& c : manager_->msgDataBase()->getConversations()) stored[c->peerId] = c->conversationType();
  EXPECT_EQ(stored, types);

  manager_->getConversationByUserId("G3")->setConversationType(2, false);
  groups->add("3", 1);
  manager_->fixCengfanChatroomConversation();  // already ran since login
  EXPECT_EQ(manager_->getConversationByUserId("G3")->conversationType(), 2);
}

TEST_F(KRMsgManagerTest, LocalQueriesAnswerInScreenOrder) {
  manager_->login();
  auto store = manager_->msgDataBase();
  EXPECT_TRUE(manager_->getLocalLatestMessagesForUserId("a", 1).empty());
  ASSERT_TRUE(store->saveMessages({makeMsg(1, "a", 10, 3, 100), makeMsg(2, "a", 20, 3), makeMsg(3, "a", 30, 3, 300),
                       makeMsg(4, "a", 30, 3, 400), makeMsg(5, "a", 50, 3, 500)}));
  auto ids = [](const std::vector<MsgPtr>& msgs) {
    std::vector<uint64_t> out;
    for (const auto& m : msgs) out.push_back(m->msgId);
    return out;
  };
  EXPECT_EQ(ids(manager_->getLocalLatestMessagesForUserId("a", 20)), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ids(manager_->getLocalLatestMessagesForUserId("a", 2)), (std::vector<uint64_t>{4, 5}));
  // Without a server id the anchor pages by local ids, whatever its neighbours carry.
  auto local = makeMsg(4, "a", 30);
  EXPECT_EQ(ids(manager_->getPreLocalMessagesForUserid("a", local, 10)), (std::vector<uint64_t>{3, 2, 1}));
  EXPECT_EQ(ids(manager_->getAfterLocalMessagesForUserid("a", local, 10)), (std::vector<uint64_t>{5}));
  // By server id the newer side leaves out messages without one; the older side takes them.
  auto server = makeMsg(3, "a", 30, 3, 300);
  EXPECT_EQ(ids(manager_->getPreLocalMessagesForUserid("a", server, 10)), (std::vector<uint64_t>{2, 1}));
  EXPECT_EQ(ids(manager_->getAfterLocalMessagesForUserid("a", server, 10)), (std::vector<uint64_t>{4, 5}));

  std::optional<size_t> found;
  MsgPtr next = makeMsg(9, "x", 1);
  manager_->searchMsgWithText("nothing", "", "a", nullptr, 50, [&](std::vector<MsgPtr> page, MsgPtr n) {
    found = page.size();
    next = n;
  });
  EXPECT_FALSE(found);
  env_.runUntilIdle();
  EXPECT_EQ(found, 0u);
  EXPECT_FALSE(next);
}

TEST_F(KRMsgManagerTest, Ext1RepairFillsNoticeSourcesOnce) {
  {
    auto store = storeOf("10001");
    auto withSource = makeMsg(1, "6", 1);
    withSource->setMsgBody(R"({"id":50004,"body":{"type":"greet","source":{"id":321,"desc":"x"}}})");
    auto withoutSource = makeMsg(2, "6", 2);
    withoutSource->setMsgBody(R"({"id":50004,"body":{"type":"greet"}})");
    withoutSource->ext1 = "kept";
    auto newFriend = makeMsg(3, "4", 3);
    newFriend->setMsgBody(R"({"id":50002,"body":"{\"source\":{\"id\":\"654\"}}"})");
    ASSERT_TRUE(store->saveMessages({withSource, withoutSource, newFriend}));
  }
  manager_->login();
  env_.runUntilIdle();
  auto store = manager_->msgDataBase();
  EXPECT_EQ(store->getMessage(1)->ext1, "321");
  EXPECT_EQ(store->getMessage(2)->ext1, "kept");
  EXPECT_EQ(store->getMessage(3)->ext1, "654");
  EXPECT_EQ(settings_->ext1Marks, 1);

  manager_->logout();
  ASSERT_TRUE(store->updateMessage(makeMsg(1, "6", 1)));  // ext1 cleared again
  manager_->isExt1Modified = [] { return true; };
  manager_->login();
  env_.runUntilIdle();
  EXPECT_FALSE(manager_->msgDataBase()->getMessage(1)->ext1);
  EXPECT_EQ(settings_->ext1Marks, 1);
}

TEST_F(KRMsgManagerTest, Ext1RepairKeepsReadMarksMadeMeanwhile) {
  {
    auto store = storeOf("10001");
    auto greeting = makeMsg(1, "6", 1, 2);
    greeting->setMsgBody(R"({"id":50004,"body":{"type":"greet","source":{"id":321}}})");
    ASSERT_TRUE(store->saveMessage(greeting));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "6", 1, greeting));
  }
  // The conversation is marked read between the repair's read and its write.
  manager_->afterExt1RepairReadForTesting = [this] { manager_->msgDataBase()->setSomeOneMessageReaded("6"); };
  manager_->login();
  env_.runUntilIdle();
  auto stored = manager_->msgDataBase()->getMessage(1);
  EXPECT_EQ(stored->ext1, "321");
  EXPECT_TRUE(stored->readed());
}

TEST_F(KRMsgManagerTest, RestoredConversationsGetTheirTypeBack) {
  auto groups = std::make_shared<FakeGroups>();
  groups->add("5", 3);  // a chat room
  groups->add("6", 2);
  EngineServices::setGroupsManager(groups);
  {
    // Messages stored, rows never written: the process ended in between.
    auto store = storeOf("10001");
    auto room = makeMsg(1, "G5", 10, 2);
    auto group = makeMsg(2, "G6", 20, 2);
    room->isGroupMsg = group->isGroupMsg = true;
    ASSERT_TRUE(store->saveMessages({room, group, makeMsg(3, "u", 30, 2)}));
  }
  manager_->login();
  std::map<std::string, int> types;
  for (const auto& c : manager_->conversations()) types[c->peerId] = c->conversationType();
  EXPECT_EQ(types, (std::map<std::string, int>{{"G5", 2}, {"G6", 0}, {"u", 0}}));
  // The chat room stays out of the badge total.
  EXPECT_EQ(manager_->getUnreadedMsgCount(), 2);
  std::map<std::string, int> stored;
  for (const auto& c : manager_->msgDataBase()->getConversations()) stored[c->peerId] = c->conversationType();
  EXPECT_EQ(stored, types);
}

// ---- Login reading the first screen first ----

class KRMsgManagerFirstScreenTest : public KRMsgManagerTest {
 protected:
  static constexpr size_t kStoredRows = 17;
  static constexpr size_t kShownRows = 3;

  // Ordinary rows 20001..20012, newer by number, unread i % 3, 20001 pinned;
  // a group, a chat room, two system rows and an ordinary row without a
  // message. A screen of three shows 20012..20010.
  void storeAccount() {
    auto store = storeOf("10001");
    std::vector<MsgPtr> msgs;
    for (int i = 1; i <= 12; ++i) msgs.push_back(makeMsg(uint64_t(i), std::to_string(20000 + i), uint64_t(100 + i)));
    auto group = makeMsg(13, "G5", 50);
    auto room = makeMsg(14, "G7", 10);
    group->isGroupMsg = room->isGroupMsg = true;
    msgs.insert(msgs.end(), {group, room, makeMsg(15, "4", 60), makeMsg(16, "2", 70)});
    ASSERT_TRUE(store->saveMessages(msgs));
    for (int i = 1; i <= 12; ++i) writeConversation(*store, std::to_string(20000 + i), i % 3, msgs[size_t(i - 1)]);
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "G5", 4, group));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "G7", 2, room, KRConversationInfo::kTypeChatRoom));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "4", 3, msgs[14]));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "2", 1, msgs[15]));
    ASSERT_NO_FATAL_FAILURE(writeConversation(*store, "30000", 0));
    manager_->chatFiles().setChatTopByUser("20001", true);
  }

  std::vector<std::string> loadedPeers() const {
    std::vector<std::string> peers;
    for (const auto& c : manager_->loadedConversations()) peers.push_back(c->peerId);
    return peers;
  }
  uint64_t rowsRead() const { return manager_->msgDataBase()->conversationRowsRead(); }

  // The list and badge total of a login that reads every row.
  void fullLogin() {
    manager_->login();
    allPeers_ = loadedPeers();
    allUnread_ = manager_->getUnreadedMsgCount();
    manager_->logout();
  }

  std::vector<std::string> allPeers_;
  int32_t allUnread_ = 0;
};

TEST_F(KRMsgManagerFirstScreenTest, LoginReadsTheFirstScreenThenTheRestOnce) {
  ASSERT_NO_FATAL_FAILURE(storeAccount());
  fullLogin();
  ASSERT_EQ(allPeers_.size(), kStoredRows);
  ASSERT_EQ(allUnread_, 1 + 4 + 4 + 4 + 4) << "20001..20012 and 2; not 4, the chat room or 30000";

  manager_->loginShowingFirst(kShownRows);
  auto l = listen();
  EXPECT_EQ(loadedPeers(), (std::vector<std::string>{"2", "20001", "20010", "20011", "20012", "4", "G5", "G7"}));
  EXPECT_EQ(rowsRead(), 8u);
  EXPECT_TRUE(manager_->hasRemainingConversations());
  EXPECT_EQ(manager_->getUnreadedMsgCount(), allUnread_) << "the rows not read yet count in the badge";

  manager_->loadRemainingConversations();
  EXPECT_EQ(l->calls, std::vector<std::string>{"remaining"});
  EXPECT_EQ(loadedPeers(), allPeers_);
  EXPECT_EQ(rowsRead(), kStoredRows) << "each row read once";
  EXPECT_EQ(manager_->getUnreadedMsgCount(), allUnread_);

  manager_->loadRemainingConversations();
  EXPECT_EQ(l->calls.size(), 1u);
  EXPECT_EQ(rowsRead(), kStoredRows);
}

TEST_F(KRMsgManagerFirstScreenTest, AReaderOfTheWholeListGetsTheRestAtOnce) {
  ASSERT_NO_FATAL_FAILURE(storeAccount());
  fullLogin();
  manager_->loginShowingFirst(kShownRows);
  auto l = listen();
  EXPECT_EQ(listedPeers(), allPeers_);
  EXPECT_FALSE(manager_->hasRemainingConversations());
  EXPECT_EQ(l->calls, std::vector<std::string>{"remaining"});
}

TEST_F(KRMsgManagerFirstScreenTest, AMessageForARowNotReadYetEndsInThatOneRow) {
  ASSERT_NO_FATAL_FAILURE(storeAccount());
  fullLogin();
  manager_->loginShowingFirst(kShownRows);
  ASSERT_FALSE(manager_->loadedConversations().empty());
  // 20005: unread 2 stored, not on the first screen.
  const std::string content = R"({"id":1,"text":"hi"})";
  manager_->onRecvMsg(nullptr, "s-1", "20005", "10001", 1, 1700000000, base::Data(content.begin(), content.end()),
                      base::Data(), std::nullopt);
  env_.runUntilIdle();
  auto c = manager_->getConversationByUserId("20005");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->unreadedNum, 3);
  EXPECT_EQ(manager_->getUnreadedMsgCount(), allUnread_ + 1);

  manager_->loadRemainingConversations();
  EXPECT_EQ(std::count(allPeers_.begin(), allPeers_.end(), "20005"), 1);
  EXPECT_EQ(loadedPeers(), allPeers_) << "no second row";
  EXPECT_EQ(manager_->getConversationByUserId("20005"), c);
  EXPECT_EQ(c->unreadedNum, 3);
  EXPECT_EQ(manager_->getUnreadedMsgCount(), allUnread_ + 1);
  EXPECT_EQ(rowsRead(), kStoredRows);
}

// The tab badges ask for system rows at every refresh before the rest of
// the list has come: a row that login reads whenever it is stored is looked
// up in memory only, one left for later is read from the store once.
TEST_F(KRMsgManagerFirstScreenTest, LookupsBeforeTheRestReadTheStoreOnlyForRowsLeftForLater) {
  ASSERT_NO_FATAL_FAILURE(storeAccount());
  fullLogin();
  manager_->loginShowingFirst(kShownRows);
  struct Case {
    const char* peer;
    bool found;
    uint64_t reads;  // statements that read conversation rows
  };
  const Case cases[] = {
      {"4", true, 0},       // a system row, read at login
      {"G5", true, 0},      // a group row, read at login
      {"3", false, 0},      // system rows the badges ask for, not stored
      {"6", false, 0},
      {"7", false, 0},
      {"G9", false, 0},     // a group never stored
      {"20005", true, 1},   // an ordinary row left for later
      {"20005", true, 0},   // now in memory
      {"29999", false, 1},  // an ordinary peer not stored
  };
  for (const Case& c : cases) {
    const uint64_t before = manager_->msgDataBase()->conversationReads();
    auto found = manager_->getConversationByUserId(c.peer);
    EXPECT_EQ(bool(found), c.found) << c.peer;
    EXPECT_EQ(manager_->msgDataBase()->conversationReads() - before, c.reads) << c.peer;
  }
  manager_->loadRemainingConversations();
  EXPECT_EQ(loadedPeers(), allPeers_);
  EXPECT_EQ(manager_->getUnreadedMsgCount(), allUnread_);
}

TEST_F(KRMsgManagerFirstScreenTest, RowsNotReadYetCanBeRemovedOrCleared) {
  ASSERT_NO_FATAL_FAILURE(storeAccount());
  fullLogin();
  manager_->loginShowingFirst(kShownRows);
  // Neither on the first screen; unread 2 each.
  manager_->removeConversationByUserId("20005");
  manager_->clearAllMsgsByUserId("20008");
  EXPECT_EQ(manager_->getUnreadedMsgCount(), allUnread_ - 4);
  // Before the store's background deletions have run.
  manager_->loadRemainingConversations();
  EXPECT_FALSE(manager_->getConversationByUserId("20005"));
  auto cleared = manager_->getConversationByUserId("20008");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->unreadedNum, 0);
  EXPECT_EQ(manager_->loadedConversations().size(), kStoredRows - 1);
  EXPECT_EQ(manager_->getUnreadedMsgCount(), allUnread_ - 4);
  env_.runUntilIdle();
  for (const char* peer : {"20005", "20008"}) EXPECT_TRUE(manager_->getLocalLatestMessagesForUserId(peer, 5).empty());
}

TEST_F(KRMsgManagerFirstScreenTest, SigningOutBeforeTheRestLeavesNothingToMerge) {
  ASSERT_NO_FATAL_FAILURE(storeAccount());
  fullLogin();
  manager_->loginShowingFirst(kShownRows);
  auto l = listen();
  manager_->logout();
  EXPECT_FALSE(manager_->hasRemainingConversations());
  manager_->loadRemainingConversations();
  EXPECT_TRUE(manager_->loadedConversations().empty());
  EXPECT_TRUE(l->calls.empty());
  EXPECT_EQ(manager_->getUnreadedMsgCount(), 0);
  manager_->login();
  EXPECT_EQ(loadedPeers(), allPeers_);
}

// The repair on real queues: its read and write on a pool thread, the
// setting handed back through the main queue.
TEST(KRMsgManagerThreadsTest, Ext1RepairOnRealQueuesKeepsReadMarks) {
  test::RealQueueAccount account;
  auto settings = std::make_shared<FakeSettings>();
  EngineServices::setSettingConfig(settings);
  {
    auto store = KRMsgDataBase::initWithUserId("10001");
    auto greeting = makeMsg(1, "6", 1, 2);
    greeting->setMsgBody(R"({"id":50004,"body":{"type":"greet","source":{"id":321}}})");
    ASSERT_TRUE(store->saveMessage(greeting));
  }
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  const auto mainThread = std::this_thread::get_id();
  std::atomic<bool> readOffMain{false};
  manager->afterExt1RepairReadForTesting = [&] {
    readOffMain = std::this_thread::get_id() != mainThread;
    KRMsgManager::shareInstance().msgDataBase()->setSomeOneMessageReaded("6");
  };
  manager->login();
  // Bounded: fails instead of hanging when the setting never comes back.
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] { return settings->ext1Marks == 1; }));
  EXPECT_TRUE(readOffMain);
  auto stored = manager->msgDataBase()->getMessage(1);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ext1, "321");
  EXPECT_TRUE(stored->readed());
}

}  // namespace
}  // namespace parlix
