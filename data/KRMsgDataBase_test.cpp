#include "data/KRMsgDataBase.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "Engine/Model/KRConversationInfo.h"
#include "data/test/RefusingStoreDisk.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix {
namespace kr_msg_data_base_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

constexpr const char* kV0MsgTable =
    "CREATE TABLE msgTable (msg_uid DOUBLE PRIMARY KEY,peer_id VARCHAR, peer_nick VARCHAR, msg_body VARCHAR, "
    "peer_avatar VARCHAR,  status INTERGER, type INTERGER, create_time DOUBLE, is_sender INTERGER, group_msg "
    "INTERGER, sender_id VARCHAR, ext_content VARCHAR)";

struct MsgSpec {
  uint64_t id;
  std::string peer;
  uint64_t time;
  int32_t status = 3;  // received and read
  int32_t type = 1;
  std::string body = R"({"id":1,"body":"hello"})";
  bool isSender = false;
  std::optional<std::string> ext1 = std::nullopt;
  uint64_t svrId = 0;
  std::optional<std::string> server = std::nullopt;  // the server's message id
  std::optional<std::string> ext = std::nullopt;
};

MsgPtr makeMsg(const MsgSpec& spec) {
  auto m = std::make_shared<KRMsgItemInfo>();
  m->msgId = spec.id;
  m->peerUserId = spec.peer;
  m->peerName = "name-" + spec.peer;
  m->setMsgBody(spec.body);
  m->msgStatus = spec.status;
  m->msgType = spec.type;
  m->createTime = spec.time;
  m->isSender = spec.isSender;
  m->senderUserId = spec.isSender ? "10001" : spec.peer;
  m->ext1 = spec.ext1;
  m->svrMsgIDNum = spec.svrId;
  if (spec.server) m->setSerMsgId(spec.server);
  if (spec.ext) m->setExtContent(*spec.ext);
  return m;
}

std::string idenExt(const std::string& iden) { return R"({"uinfo":{"id":"20002"},"message_iden":")" + iden + "\"}"; }

std::vector<uint64_t> idsOf(const std::vector<MsgPtr>& msgs) {
  std::vector<uint64_t> ids;
  for (const auto& m : msgs) ids.push_back(m->msgId);
  return ids;
}

void writeSomeMessages(const std::string& path);

class KRMsgDataBaseTest : public ::testing::Test {
 protected:
  std::string path() const { return base::Sandbox::tmpPath() + "/msg.db"; }

  std::shared_ptr<KRMsgDataBase> open() { return KRMsgDataBase::openAtPath("10001", path()); }

  // Rows of a query on the raw file, each as text columns joined by "|".
  std::vector<std::string> rawRows(const std::string& sql) {
    SQLite::Database db(path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, sql);
    std::vector<std::string> rows;
    while (q.executeStep()) {
      std::string row;
      for (int i = 0; i < q.getColumnCount(); i++) {
        if (i) row += "|";
        row += q.getColumn(i).isNull() ? "NULL" : q.getColumn(i).getString();
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Saves the batch with `a`'s row; answers the copies it left out, each as
  // (its id, the id of the row already holding it).
  template <class Batch, class Conversation>
  std::vector<std::pair<uint64_t, uint64_t>> saveLeavingCopies(KRMsgDataBase& store, const Batch& batch,
                                                               const Conversation& a) {
    std::vector<KRMsgDataBase::StoredCopy> copies;
    EXPECT_TRUE(store.saveMessages(batch, {a}, nullptr, &copies));
    std::vector<std::pair<uint64_t, uint64_t>> left;
    for (const auto& c : copies) left.push_back({c.msg->msgId, c.storedMsgId});
    return left;
  }

  // A fresh file with some messages, opened once more as at every start: its
  // rows are checked, so the next opening reads no message.
  void someMessagesOpenedOnce() {
    base::file::remove(base::Sandbox::tmpPath());
    ASSERT_TRUE(base::file::createDirectories(base::Sandbox::tmpPath()));
    ASSERT_NO_FATAL_FAILURE(writeSomeMessages(path()));
    ASSERT_TRUE(open());
  }

  std::vector<std::string> columnsOf(const std::string& table) {
    std::vector<std::string> columns;
    for (const auto& row : rawRows("PRAGMA table_info(" + table + ")")) {
      // cid|name|type|notnull|default|pk
      auto first = row.find('|');
      auto second = row.find('|', first + 1);
      auto third = row.find('|', second + 1);
      columns.push_back(row.substr(first + 1, second - first - 1) + " " + row.substr(second + 1, third - second - 1));
    }
    return columns;
  }

  base::test::ScopedSandbox sandbox_;
  base::test::TaskEnvironment env_;
};

const std::vector<std::string> kMsgColumns = {
    "msg_uid DOUBLE",   "peer_id VARCHAR",     "peer_nick VARCHAR", "msg_body VARCHAR",  "peer_avatar VARCHAR",
    "status INTERGER",  "type INTERGER",       "create_time DOUBLE", "is_sender INTERGER", "group_msg INTERGER",
    "sender_id VARCHAR", "ext_content VARCHAR", "ser_msgid VARCHAR", "bsid VARCHAR",      "u_ext1 VARCHAR",
    "u_ext2 VARCHAR",   "new_svrID INTERGER"};
const std::vector<std::string> kSeqColumns = {
    "peer_id VARCHAR",  "msg_uid DOUBLE",       "unread_count INTERGER",   "ext_int INTERGER",  "ext_double DOUBLE",
    "ext_varchar VARCHAR", "conv_type INTERGER", "lastestmsg_time DOUBLE", "peer_name VARCHAR", "peer_avatar VARCHAR"};

// Read at every sign-in: the few own messages still being sent are found
// without walking every stored message.
TEST_F(KRMsgDataBaseTest, UnsentOwnMessagesAreReadThroughTheirOwnIndex) {
  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->saveMessages({makeMsg({.id = 1, .peer = "42", .time = 10, .status = 0, .isSender = true}),
                                   makeMsg({.id = 2, .peer = "42", .time = 11, .status = 2, .isSender = true}),
                                   makeMsg({.id = 3, .peer = "42", .time = 12, .status = 4, .isSender = true}),
                                   makeMsg({.id = 4, .peer = "43", .time = 13, .status = 1, .isSender = true}),
                                   makeMsg({.id = 5, .peer = "43", .time = 14, .status = 0, .isSender = false})}));
  EXPECT_EQ(idsOf(store->getUnfinishedOwnMessages()), (std::vector<uint64_t>{1, 4}));
  // A message that was sent leaves the index.
  ASSERT_TRUE(store->updateMessage(makeMsg({.id = 1, .peer = "42", .time = 10, .status = 2, .isSender = true})));
  EXPECT_EQ(idsOf(store->getUnfinishedOwnMessages()), (std::vector<uint64_t>{4}));
  const auto plan = rawRows("EXPLAIN QUERY PLAN SELECT * FROM msgTable WHERE is_sender=1 AND status&6==0 ORDER BY "
                            "msg_uid ASC");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].find("SCAN msgTable USING INDEX msgIndexUnsent"), std::string::npos) << plan[0];
}

TEST_F(KRMsgDataBaseTest, NewFileHasCurrentSchema) {
  auto store = KRMsgDataBase::initWithUserId("10001");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->dbPath(), base::Sandbox::documentsPath() + "/accounts/10001/DB/msg.db");
  EXPECT_EQ(store->userVersion(), 5);
  store.reset();
  base::file::move(base::Sandbox::documentsPath() + "/accounts/10001/DB/msg.db", path());
  EXPECT_EQ(columnsOf("msgTable"), kMsgColumns);
  EXPECT_EQ(columnsOf("msgSeqTable"), kSeqColumns);
  EXPECT_EQ(rawRows("SELECT sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"CREATE INDEX msgIndex ON msgTable (peer_id, create_time, msg_uid, status)",
                                      "CREATE INDEX msgIndex2 ON msgTable (bsid)",
                                      "CREATE INDEX msgIndex3 ON msgTable (new_svrID)",
                                      "CREATE INDEX msgIndexReceivedIden ON msgTable (peer_id, "
                                      "json_extract(ext_content, '$.message_iden')) WHERE is_sender=0 AND "
                                      "json_valid(ext_content)",
                                      "CREATE UNIQUE INDEX msgIndexServerId ON msgTable (peer_id, ser_msgid) WHERE "
                                      "ser_msgid IS NOT NULL AND ser_msgid<>''",
                                      "CREATE INDEX msgIndexUnsent ON msgTable (msg_uid) WHERE is_sender=1 AND "
                                      "status&6==0"}));
  // Declared types keep their affinities: ids and times are REAL, counts INTEGER.
  ASSERT_TRUE(open()->saveMessage(makeMsg({.id = 7, .peer = "42", .time = 100})));
  EXPECT_EQ(rawRows("SELECT typeof(msg_uid), typeof(create_time), typeof(status), typeof(u_ext2) FROM msgTable"),
            std::vector<std::string>{"real|real|integer|null"});
}

TEST_F(KRMsgDataBaseTest, RefusesAccountFolderThatIsNotPlain) {
  EXPECT_FALSE(KRMsgDataBase::initWithUserId("../other"));
  EXPECT_FALSE(KRMsgDataBase::initWithUserId(""));
}

// Builds a file in the layout of an older version, with messages of two peers;
// "a" has two weak-notified messages (bit 8, one of them also read) and one unread.
void buildOldFile(const std::string& path, int version) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(kV0MsgTable);
  if (version >= 1) db.exec("alter table msgTable add ser_msgid VARCHAR");
  if (version >= 2)
    for (const char* c : {"bsid", "u_ext1", "u_ext2"}) db.exec(std::string("alter table msgTable add ") + c + " VARCHAR");
  struct Row {
    int64_t id;
    const char* peer;
    int64_t time;
    int status;
  };
  const Row rows[] = {{1, "a", 100, 2 | 8}, {2, "a", 200, 2 | 8 | 1}, {3, "a", 300, 2}, {4, "b", 50, 3}, {5, "b", 60, 3}};
  for (const auto& r : rows) {
    SQLite::Statement insert(db,
                             "INSERT INTO msgTable (msg_uid, peer_id, msg_body, status, type, create_time, is_sender) "
                             "values(?,?,'{}',?,1,?,0)");
    insert.bind(1, r.id);
    insert.bind(2, r.peer);
    insert.bind(3, r.status);
    insert.bind(4, r.time);
    insert.exec();
  }
  db.exec(R"(UPDATE msgTable SET ext_content='{"message_iden":"i-old"}' WHERE msg_uid=4)");
  if (version >= 3) {
    db.exec("CREATE INDEX msgIndex ON msgTable (peer_id, create_time, msg_uid, status)");
    db.exec("CREATE INDEX msgIndex2 ON msgTable (bsid)");
    db.exec("CREATE TABLE msgSeqTable (peer_id VARCHAR PRIMARY KEY,msg_uid DOUBLE, unread_count INTERGER, ext_int "
            "INTERGER, ext_double DOUBLE, ext_varchar VARCHAR)");
    db.exec("INSERT INTO msgSeqTable (peer_id, msg_uid, unread_count) values('a', 3, 1)");
    db.exec("INSERT INTO msgSeqTable (peer_id, msg_uid, unread_count) values('b', 5, 0)");
  }
  if (version >= 4) {
    db.exec("alter table msgTable add new_svrID INTERGER default 0");
    db.exec("CREATE INDEX msgIndex3 ON msgTable (new_svrID)");
  }
  db.exec("PRAGMA user_version=" + std::to_string(version));
}

TEST_F(KRMsgDataBaseTest, MigratesEveryOlderVersion) {
  for (int version = 0; version <= 5; version++) {
    SCOPED_TRACE(version);
    base::file::remove(path());
    if (version < 5) {
      buildOldFile(path(), version);
    } else {
      open();  // a current file: reopening changes nothing
    }
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->userVersion(), 5);
    EXPECT_EQ(columnsOf("msgTable"), kMsgColumns);
    EXPECT_EQ(columnsOf("msgSeqTable"), kSeqColumns);
    EXPECT_EQ(rawRows("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'msgIndex%'"),
              std::vector<std::string>{"6"});
    if (version == 5) continue;
    // Old rows are found by identity too.
    EXPECT_EQ(store->storedMsgIdOfArrival("b", "", "i-old"), 4u);
    // Old rows take the column defaults.
    EXPECT_EQ(rawRows("SELECT DISTINCT new_svrID FROM msgTable"), std::vector<std::string>{"0"});
    // Rows built by the upgrade count the unread messages after the conversion.
    std::string unreadOfA = version <= 2 ? "3" : "1";
    EXPECT_EQ(rawRows("SELECT peer_id, msg_uid, unread_count, conv_type, lastestmsg_time FROM msgSeqTable ORDER BY "
                      "peer_id"),
              (std::vector<std::string>{"a|3.0|" + unreadOfA + "|0|0.0", "b|5.0|0|0|0.0"}));
    // Files from before version 3 turn weak-notified messages into unread ones
    // (the conversation rows above count them); later files kept no such marks.
    auto statuses = rawRows("SELECT status FROM msgTable WHERE peer_id='a' ORDER BY msg_uid");
    if (version <= 2) {
      EXPECT_EQ(statuses, (std::vector<std::string>{"2", "2", "2"}));
      auto conversations = store->getConversations();
      ASSERT_EQ(conversations.size(), 2u);
      std::map<std::string, int> unread;
      for (const auto& c : conversations) unread[c->peerId] = c->unreadedNum;
      EXPECT_EQ(unread, (std::map<std::string, int>{{"a", 3}, {"b", 0}}));
    }
  }
}

TEST_F(KRMsgDataBaseTest, InterruptedMigrationCompletesAtNextOpening) {
  // An earlier opening added conv_type but stopped before the version was set.
  buildOldFile(path(), 4);
  {
    SQLite::Database db(path(), SQLite::OPEN_READWRITE);
    db.exec("alter table msgSeqTable add conv_type INTERGER default 0");
  }
  auto store = open();
  EXPECT_EQ(store->userVersion(), 5);
  EXPECT_EQ(columnsOf("msgSeqTable"), kSeqColumns);
}

TEST_F(KRMsgDataBaseTest, ReadFailingWhileBuildingConversationsCommitsNoPartialTable) {
  // A version 2 file whose reads of whole rows fail at message 5 (a view
  // over the rows that raises an error there); its indexes are already made.
  {
    SQLite::Database db(path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(std::string(kV0MsgTable).replace(std::string(kV0MsgTable).find("msgTable"), 8, "msgRows"));
    for (const char* c : {"ser_msgid", "bsid", "u_ext1", "u_ext2"})
      db.exec(std::string("alter table msgRows add ") + c + " VARCHAR");
    db.exec("INSERT INTO msgRows (msg_uid, peer_id, msg_body, status, type, create_time, is_sender) VALUES "
            "(1, 'a', '{}', 3, 1, 100, 0), (3, 'a', '{}', 2, 1, 300, 0), (4, 'b', '{}', 3, 1, 50, 0), "
            "(5, 'b', '{}', 3, 1, 60, 0)");
    db.exec("CREATE INDEX msgIndex ON msgRows (peer_id, create_time, msg_uid, status)");
    db.exec("CREATE INDEX msgIndex2 ON msgRows (bsid)");
    db.exec("CREATE VIEW msgTable AS SELECT msg_uid, peer_id, peer_nick, CASE WHEN msg_uid=5 THEN "
            "abs(-9223372036854775807-1) ELSE msg_body END AS msg_body, peer_avatar, status, type, create_time, "
            "is_sender, group_msg, sender_id, ext_content, ser_msgid, bsid, u_ext1, u_ext2 FROM msgRows");
    db.exec("PRAGMA user_version=2");
  }
  EXPECT_THROW(rawRows("SELECT * FROM msgTable WHERE msg_uid IN (3, 5)"), SQLite::Exception);

  auto store = open();
  ASSERT_TRUE(store);
  // The step stopped: the version stays below it and no partial table is left.
  EXPECT_EQ(store->userVersion(), 2);
  EXPECT_TRUE(rawRows("SELECT name FROM sqlite_master WHERE name='msgSeqTable'").empty());
  EXPECT_TRUE(store->getConversations().empty());
}

TEST_F(KRMsgDataBaseTest, StepThatKeepsFailingDoesNotHoldBackLaterSteps) {
  buildOldFile(path(), 2);
  // A leftover table holds the name of an index the conversation step makes.
  { SQLite::Database(path(), SQLite::OPEN_READWRITE).exec("CREATE TABLE msgIndex2 (x)"); }
  for (uint64_t opening = 1; opening <= 2; opening++) {
    SCOPED_TRACE(opening);
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->userVersion(), 2);
    EXPECT_EQ(columnsOf("msgTable"), kMsgColumns);
    EXPECT_EQ(rawRows("SELECT name FROM sqlite_master WHERE name='msgIndex3'"), std::vector<std::string>{"msgIndex3"});
    // Every insert names new_svrID.
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 100 + opening, .peer = "a", .time = 400, .svrId = 77})));
    EXPECT_EQ(store->getMessage(100 + opening)->svrMsgIDNum, 77u);
  }
  // With the obstacle gone, the failed step and the ones after it complete.
  { SQLite::Database(path(), SQLite::OPEN_READWRITE).exec("DROP TABLE msgIndex2"); }
  auto store = open();
  EXPECT_EQ(store->userVersion(), 5);
  EXPECT_EQ(columnsOf("msgSeqTable"), kSeqColumns);
  EXPECT_EQ(rawRows("SELECT peer_id, msg_uid FROM msgSeqTable ORDER BY peer_id"),
            (std::vector<std::string>{"a|102.0", "b|5.0"}));
}

TEST_F(KRMsgDataBaseTest, MessageIdsTheStoreCannotHoldExactlyAreRefused) {
  auto store = open();
  constexpr uint64_t kTwo53 = uint64_t{1} << 53;
  struct Case {
    uint64_t id;
    bool stored;
  } cases[] = {{kTwo53, true}, {kTwo53 + 1, false}, {UINT64_MAX - 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(store->deleteAllMessage());
    base::Error error;
    EXPECT_EQ(store->saveMessage(makeMsg({.id = c.id, .peer = "a", .time = 1}), &error), c.stored);
    if (c.stored) {
      ASSERT_TRUE(store->getMessage(c.id));
      EXPECT_EQ(store->getMessage(c.id)->msgId, c.id);
      EXPECT_EQ(rawRows("SELECT printf('%.0f', msg_uid) FROM msgTable"), std::vector<std::string>{std::to_string(c.id)});
    } else {
      EXPECT_EQ(error.domain, KRMsgDataBase::kErrorDomain);
      EXPECT_EQ(error.code, KRMsgDataBase::kErrorIdOutOfRange);
      EXPECT_TRUE(rawRows("SELECT msg_uid FROM msgTable").empty());
      auto c2 = KRConversationInfo::initWithUser("a", std::nullopt);
      c2->setLatestMsg(makeMsg({.id = c.id, .peer = "a", .time = 1}));
      EXPECT_FALSE(store->insertOrUpdateMsgSeqCon(*c2));
      EXPECT_TRUE(rawRows("SELECT * FROM msgSeqTable").empty());
    }
  }
}

TEST_F(KRMsgDataBaseTest, RecordRoundTrip) {
  auto store = open();
  auto m = makeMsg({.id = (1ull << 40) + 7, .peer = "G77", .time = (1ull << 33) + 1, .status = 2 | 16, .type = 50003,
                    .isSender = true, .ext1 = "555"});
  m->peerAvatar = "av1";
  m->isGroupMsg = true;
  m->setExtContent(R"({"uinfo":{"id":"10001"}})");
  m->setSerMsgId("G$77$1-900");
  m->svrMsgIDNum = 901;  // the stored number wins over the one in the text
  m->bsid = "bs-1";
  m->setMsgSequece(12);
  ASSERT_TRUE(store->saveMessage(m));

  auto back = store->getMessage(m->msgId);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->msgId, m->msgId);
  EXPECT_EQ(back->peerUserId, "G77");
  EXPECT_EQ(back->peerName, "name-G77");
  EXPECT_EQ(back->msgBody(), m->msgBody());
  EXPECT_EQ(back->msgDic(), m->msgDic());
  EXPECT_EQ(back->peerAvatar, "av1");
  EXPECT_EQ(back->msgStatus, 2 | 16);
  EXPECT_EQ(back->msgType, 50003);
  EXPECT_EQ(back->createTime, (1ull << 33) + 1);
  EXPECT_TRUE(back->isSender);
  EXPECT_TRUE(back->isGroupMsg);
  EXPECT_EQ(back->senderUserId, "10001");
  EXPECT_EQ(back->extContentDic(), m->extContentDic());
  EXPECT_EQ(back->serMsgId(), "G$77$1-900");
  EXPECT_EQ(back->svrMsgIDNum, 901u);
  EXPECT_EQ(back->bsid, "bs-1");
  EXPECT_EQ(back->ext1, "555");
  EXPECT_EQ(back->msgSequece(), 12);
  EXPECT_EQ(store->maxLocalMsgID(), static_cast<double>(m->msgId));
  EXPECT_EQ(store->getMessage(std::to_string(m->msgId))->msgId, m->msgId);
  EXPECT_EQ(store->getMessage(m->msgId, "G77")->msgId, m->msgId);
  EXPECT_FALSE(store->getMessage(m->msgId, "G78"));

  // Missing texts are stored as NULL and come back missing.
  auto bare = std::make_shared<KRMsgItemInfo>();
  bare->msgId = 5;
  bare->msgStatus = 2;
  ASSERT_TRUE(store->saveMessage(bare));
  auto bareBack = store->getMessage(5);
  EXPECT_FALSE(bareBack->peerUserId);
  EXPECT_FALSE(bareBack->msgBody());
  EXPECT_FALSE(bareBack->extContent());
  EXPECT_EQ(bareBack->msgSequece(), 0);
}

TEST_F(KRMsgDataBaseTest, EmptyStoreAnswersNothing) {
  auto store = open();
  EXPECT_EQ(store->maxLocalMsgID(), 0);
  EXPECT_FALSE(store->getMessage(1));
  EXPECT_TRUE(store->getConversations().empty());
  EXPECT_TRUE(store->getMessages("a", KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 20, false).empty());
}

TEST_F(KRMsgDataBaseTest, BatchWithStoredIdSavesTheOthers) {
  auto store = open();
  ASSERT_TRUE(store->saveMessage(makeMsg({.id = 2, .peer = "a", .time = 10, .body = R"({"v":"old"})"})));
  EXPECT_FALSE(store->saveMessages({makeMsg({.id = 1, .peer = "a", .time = 11}),
                                    makeMsg({.id = 2, .peer = "a", .time = 12, .body = R"({"v":"new"})"}),
                                    makeMsg({.id = 3, .peer = "a", .time = 13})}));
  EXPECT_EQ(rawRows("SELECT msg_uid, msg_body FROM msgTable ORDER BY msg_uid"),
            (std::vector<std::string>{"1.0|{\"id\":1,\"body\":\"hello\"}", "2.0|{\"v\":\"old\"}",
                                      "3.0|{\"id\":1,\"body\":\"hello\"}"}));
}

// The service hands an item again until the client confirms it; the store
// is what tells it was taken in: not written twice, not counted twice, and
// the conversation row never shows the copy that was left out.
TEST_F(KRMsgDataBaseTest, ItemsWhoseServerIdIsStoredAreNotStoredAgain) {
  auto store = open();
  ASSERT_TRUE(store->saveMessage(makeMsg({.id = 1, .peer = "a", .time = 10, .status = 2, .server = "s-1"})));
  // The conversation as the receive pipeline left it: every item counted.
  auto a = KRConversationInfo::initWithUser("a", "A");
  a->unreadedNum = 1;
  std::vector<MsgPtr> batch = {makeMsg({.id = 2, .peer = "a", .time = 10, .status = 2, .server = "s-1"}),
                               makeMsg({.id = 3, .peer = "a", .time = 20, .status = 2, .server = "s-4"}),
                               makeMsg({.id = 4, .peer = "a", .time = 5, .status = 3, .server = "s-5"}),
                               // The same item twice in one batch, the second read.
                               makeMsg({.id = 5, .peer = "a", .time = 20, .status = 3, .server = "s-4"}),
                               // Own messages not sent yet have no server id.
                               makeMsg({.id = 6, .peer = "b", .time = 30, .status = 0, .isSender = true}),
                               makeMsg({.id = 7, .peer = "b", .time = 31, .status = 0, .isSender = true, .server = ""}),
                               makeMsg({.id = 8, .peer = "b", .time = 32, .status = 0, .isSender = true}),
                               // A server id is the conversation's.
                               makeMsg({.id = 9, .peer = "b", .time = 33, .server = "s-1"})};
  for (const auto& m : batch)
    if (m->peerUserId == "a") a->handleNewMsg(m);
  ASSERT_EQ(a->unreadedNum, 3);
  ASSERT_EQ(a->latestMsg()->msgId, 5u);
  EXPECT_EQ(saveLeavingCopies(*store, batch, a), (std::vector<std::pair<uint64_t, uint64_t>>{{2, 1}, {5, 3}}));
  EXPECT_EQ(rawRows("SELECT msg_uid, IFNULL(ser_msgid, '-') FROM msgTable ORDER BY msg_uid"),
            (std::vector<std::string>{"1.0|s-1", "3.0|s-4", "4.0|s-5", "6.0|-", "7.0|", "8.0|-", "9.0|s-1"}));
  // The row counts the copy of s-1 no more, and shows the latest stored message.
  EXPECT_EQ(rawRows("SELECT msg_uid, unread_count FROM msgSeqTable WHERE peer_id='a'"),
            std::vector<std::string>{"3.0|2"});
  EXPECT_EQ(store->storedMsgIdOfServerId("a", "s-4"), 3u);
  EXPECT_EQ(store->storedMsgIdOfServerId("b", "s-4"), 0u);
  EXPECT_EQ(store->storedMsgIdOfServerId("a", "s-9"), 0u);
  EXPECT_EQ(store->storedMsgIdOfServerId("b", ""), 0u);
  // One at a time too, and that is no failure.
  EXPECT_TRUE(store->saveMessage(makeMsg({.id = 10, .peer = "a", .time = 10, .server = "s-1"})));
  EXPECT_FALSE(store->getMessage(10));
  // The file itself refuses a second row of a server id, whoever writes it.
  store.reset();
  SQLite::Database db(path(), SQLite::OPEN_READWRITE);
  EXPECT_THROW(db.exec("INSERT INTO msgTable (msg_uid, peer_id, ser_msgid) VALUES (11, 'a', 's-5')"),
               SQLite::Exception);
}

// A sender that sends an item again (its first send looked lost) gives it a
// new server id but its identity: the store finds the received one by that
// identity however far back it lies, through the index, and a batch leaves
// out what repeats a stored row or an earlier record of the batch.
TEST_F(KRMsgDataBaseTest, ReceivedMessagesAreFoundByTheirIdentity) {
  auto store = open();
  ASSERT_TRUE(store);
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  std::vector<MsgPtr> rows = {
      makeMsg({.id = 1, .peer = "a", .time = 1, .server = "s-1", .ext = idenExt("i-1")}),
      makeMsg({.id = 2, .peer = "a", .time = 2, .isSender = true, .server = "s-2", .ext = idenExt("i-own")}),
      makeMsg({.id = 3, .peer = "b", .time = 3, .server = "s-3", .ext = idenExt("i-b")}),
      makeMsg({.id = 4, .peer = "a", .time = 4, .server = "s-4", .ext = idenExt(R"(q\"uote 引)")}),
      // Extensions the index can't read are stored all the same.
      makeMsg({.id = 5, .peer = "a", .time = 5, .server = "s-5", .ext = "not json"}),
      makeMsg({.id = 6, .peer = "a", .time = 6, .server = "s-6", .ext = deep}),
      makeMsg({.id = 7, .peer = "a", .time = 7, .server = "s-7", .ext = R"({"message_iden":7})"})};
  // Far more newer messages than a look at the latest ones would cover.
  for (uint64_t id = 10; id < 400; ++id)
    rows.push_back(makeMsg({.id = id, .peer = "a", .time = id, .server = "s-" + std::to_string(id),
                            .ext = idenExt("i-" + std::to_string(id))}));
  ASSERT_TRUE(store->saveMessages(rows));
  EXPECT_EQ(rawRows("SELECT COUNT(*) FROM msgTable"), std::vector<std::string>{std::to_string(rows.size())});
  struct Lookup {
    const char* peer;
    std::string iden;
    uint64_t found;
  } lookups[] = {{"a", "i-1", 1},     {"a", "i-own", 0}, {"b", "i-1", 0},       {"b", "i-b", 3},
                 {"a", "q\"uote 引", 4}, {"a", "", 0},      {"a", "not json", 0}, {"a", "7", 0},
                 {"a", "i-399", 399}, {"a", "i-400", 0}};
  for (const auto& l : lookups) {
    SCOPED_TRACE(std::string(l.peer) + " " + l.iden);
    EXPECT_EQ(store->storedMsgIdOfArrival(l.peer, "", l.iden), l.found);
  }
  // An arriving item is looked up by both keys at once.
  struct Arrival {
    const char* peer;
    const char* server;
    const char* iden;
    uint64_t found;
  } arrivals[] = {{"a", "s-2", "", 2},     {"a", "s-2", "i-1", 2}, {"a", "s-new", "i-1", 1}, {"a", "s-new", "i-own", 0},
                  {"b", "s-2", "i-1", 0}, {"a", "", "", 0},       {"b", "s-3", "", 3}};
  for (const auto& l : arrivals) {
    SCOPED_TRACE(std::string(l.peer) + " " + l.server + " " + l.iden);
    EXPECT_EQ(store->storedMsgIdOfArrival(l.peer, l.server, l.iden), l.found);
  }
  // A reply's items in one go, more than one read's worth: each answer is the
  // single look's, the identity taken from the extension.
  std::vector<KRMsgDataBase::ArrivalKey> keys;
  std::vector<bool> expected;
  for (int round = 0; round < 12; ++round)
    for (const auto& l : arrivals) {
      keys.push_back({l.peer, l.server, *l.iden ? idenExt(l.iden) : std::string()});
      expected.push_back(l.found != 0);
    }
  keys.push_back({"a", "", "not json"});
  expected.push_back(false);
  keys.push_back({"a", "", deep});
  expected.push_back(false);
  const uint64_t readsBefore = store->arrivalReads();
  EXPECT_EQ(store->storedArrivals(keys), std::optional<std::vector<bool>>(expected));
  EXPECT_EQ(store->arrivalReads() - readsBefore, (keys.size() + 63) / 64);
  const auto plan = rawRows(
      "EXPLAIN QUERY PLAN SELECT msg_uid FROM msgTable WHERE peer_id='a' AND is_sender=0 AND json_valid(ext_content) "
      "AND json_extract(ext_content, '$.message_iden')='i-1' LIMIT 1");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].find("USING INDEX msgIndexReceivedIden"), std::string::npos) << plan[0];

  // The batch: a copy of a stored one, the same item twice, an own message
  // with a received identity, and one whose identity is another peer's.
  auto a = KRConversationInfo::initWithUser("a", "A");
  std::vector<MsgPtr> batch = {makeMsg({.id = 500, .peer = "a", .time = 500, .status = 2, .server = "s-500",
                                        .ext = idenExt("i-1")}),
                               makeMsg({.id = 501, .peer = "a", .time = 501, .status = 2, .server = "s-501",
                                        .ext = idenExt("i-new")}),
                               makeMsg({.id = 502, .peer = "a", .time = 502, .status = 2, .server = "s-502",
                                        .ext = idenExt("i-new")}),
                               makeMsg({.id = 503, .peer = "a", .time = 503, .isSender = true, .server = "s-503",
                                        .ext = idenExt("i-new")}),
                               makeMsg({.id = 504, .peer = "b", .time = 504, .status = 2, .server = "s-504",
                                        .ext = idenExt("i-new")})};
  for (const auto& m : batch)
    if (m->peerUserId == "a") a->handleNewMsg(m);
  EXPECT_EQ(saveLeavingCopies(*store, batch, a), (std::vector<std::pair<uint64_t, uint64_t>>{{500, 1}, {502, 501}}));
  EXPECT_EQ(rawRows("SELECT msg_uid FROM msgTable WHERE msg_uid>=500 ORDER BY msg_uid"),
            (std::vector<std::string>{"501.0", "503.0", "504.0"}));
  EXPECT_EQ(rawRows("SELECT msg_uid, unread_count FROM msgSeqTable WHERE peer_id='a'"),
            std::vector<std::string>{"503.0|1"});

  // A batch longer than one look: copies of records in other looks, by
  // identity and by server id, and identities alike in value, not in type.
  auto c = KRConversationInfo::initWithUser("c", "C");
  std::vector<MsgPtr> longBatch;
  std::vector<std::pair<uint64_t, uint64_t>> expectedCopies;
  auto add = [&](uint64_t id, const std::string& server, const std::string& ext, bool own = false) {
    longBatch.push_back(
        makeMsg({.id = id, .peer = "c", .time = id, .status = 2, .isSender = own, .server = server, .ext = ext}));
  };
  for (uint64_t k = 0; k < 140; ++k) {
    add(1000 + k, "c-s-" + std::to_string(k), idenExt("c-i-" + std::to_string(k % 70)));
    if (k >= 70) expectedCopies.push_back({1000 + k, 1000 + k - 70});
  }
  add(1140, "c-s-140", idenExt("c-i-0"), true);
  add(1141, "c-s-5", idenExt("c-i-new"));
  expectedCopies.push_back({1141, 1005});
  add(1142, "c-s-142", R"({"message_iden":7})");
  add(1143, "c-s-143", R"({"message_iden":"7"})");
  add(1144, "c-s-144", R"({"message_iden":7})");
  expectedCopies.push_back({1144, 1142});
  for (const auto& m : longBatch) c->handleNewMsg(m);
  EXPECT_EQ(saveLeavingCopies(*store, longBatch, c), expectedCopies);
  EXPECT_EQ(rawRows("SELECT COUNT(*) FROM msgTable WHERE peer_id='c'"), std::vector<std::string>{"73"});
}

// Files of earlier runs hold copies of the items the service handed again.
// Opening keeps the first of each, drops the rest, and mends the rows that
// counted or showed them; then the file holds one row per server id.
TEST_F(KRMsgDataBaseTest, CopiesInAnEarlierFileAreFoldedAtOpening) {
  {
    auto store = open();
    ASSERT_TRUE(store);
  }
  {
    // The shape the file had before it kept one row per server id.
    SQLite::Database db(path(), SQLite::OPEN_READWRITE);
    db.exec("DROP INDEX msgIndexServerId");
    // uid|peer|time|status|server id: three runs of "a", each taking s-1 and
    // s-2 in again (unread), the second run also a new s-3 (read).
    const char* rows[] = {"1,'a',10,2,'s-1'", "2,'a',20,2,'s-2'", "3,'a',10,2,'s-1'", "4,'a',20,2,'s-2'",
                          "5,'a',20,3,'s-3'", "6,'a',10,2,'s-1'", "7,'a',20,2,'s-2'",
                          // "b": a read copy.
                          "8,'b',40,3,'s-9'", "9,'b',40,3,'s-9'",
                          // "c": own messages not sent yet, without server ids.
                          "10,'c',50,0,NULL", "11,'c',51,0,NULL", "12,'c',52,0,''", "13,'c',53,0,''",
                          // "d": nothing twice; its server id is also in "a", another item.
                          "14,'d',60,2,'s-1'"};
    for (const char* row : rows)
      db.exec(std::string("INSERT INTO msgTable (msg_uid, peer_id, create_time, status, ser_msgid) VALUES (") + row +
              ")");
    db.exec("UPDATE msgTable SET is_sender=1 WHERE peer_id='c'");
    db.exec("INSERT INTO msgSeqTable (peer_id, msg_uid, unread_count, lastestmsg_time) VALUES ('a', 7, 6, 20), "
            "('b', 9, 0, 40), ('c', 13, 0, 53), ('d', 14, 1, 60)");
  }
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(rawRows("SELECT msg_uid FROM msgTable ORDER BY msg_uid"),
            (std::vector<std::string>{"1.0", "2.0", "5.0", "8.0", "10.0", "11.0", "12.0", "13.0", "14.0"}));
  // "a" showed a copy of s-2: it shows its latest remaining message (s-3,
  // taken in after the kept s-2) and counts s-1 and s-2 once.
  EXPECT_EQ(rawRows("SELECT peer_id, msg_uid, unread_count FROM msgSeqTable ORDER BY peer_id"),
            (std::vector<std::string>{"a|5.0|2", "b|8.0|0", "c|13.0|0", "d|14.0|1"}));
  std::map<std::string, std::pair<uint64_t, int>> conversations;
  for (const auto& c : store->getConversations())
    conversations[c->peerId] = {c->latestMsg() ? c->latestMsg()->msgId : 0, c->unreadedNum};
  EXPECT_EQ(conversations, (std::map<std::string, std::pair<uint64_t, int>>{
                               {"a", {5, 2}}, {"b", {8, 0}}, {"c", {13, 0}}, {"d", {14, 1}}}));
  EXPECT_EQ(rawRows("SELECT COUNT(*) FROM sqlite_master WHERE name='msgIndexServerId'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(store->userVersion(), 5);
  // An opening after that leaves the file as it is.
  store.reset();
  auto before = rawRows("SELECT * FROM msgTable ORDER BY msg_uid");
  auto rowsBefore = rawRows("SELECT * FROM msgSeqTable ORDER BY peer_id");
  ASSERT_TRUE(open());
  EXPECT_EQ(rawRows("SELECT * FROM msgTable ORDER BY msg_uid"), before);
  EXPECT_EQ(rawRows("SELECT * FROM msgSeqTable ORDER BY peer_id"), rowsBefore);
}

TEST_F(KRMsgDataBaseTest, UpdateChangesStoredRowsOnly) {
  auto store = open();
  auto m = makeMsg({.id = 1, .peer = "a", .time = 10, .status = 0, .isSender = true});
  ASSERT_TRUE(store->saveMessage(m));
  m->msgStatus = 2;
  m->setSerMsgId("x-77");
  ASSERT_TRUE(store->updateMessages({m, makeMsg({.id = 9, .peer = "a", .time = 10})}));
  EXPECT_EQ(rawRows("SELECT msg_uid, status, ser_msgid, new_svrID FROM msgTable"),
            std::vector<std::string>{"1.0|2|x-77|77"});
}

TEST_F(KRMsgDataBaseTest, UnfinishedOutgoingMessagesLoadAsFailedUnlessStillQueued) {
  auto store = open();
  ASSERT_TRUE(store->saveMessages({makeMsg({.id = 1, .peer = "a", .time = 1, .status = 0, .isSender = true}),
                       makeMsg({.id = 2, .peer = "a", .time = 2, .status = 0, .type = 2, .isSender = true}),
                       makeMsg({.id = 3, .peer = "a", .time = 3, .status = 0, .isSender = true}),
                       makeMsg({.id = 4, .peer = "a", .time = 4, .status = 2 | 1}),
                       makeMsg({.id = 5, .peer = "a", .time = 5, .status = 4 | 1, .isSender = true})}));
  store->msgIsInReSendQueue = [](const KRMsgItemInfo& m) { return m.msgId == 3; };
  store->audioSending = [](const KRMsgItemInfo& m) { return m.msgType == 2; };
  struct Case {
    uint64_t id;
    int32_t status;
  } cases[] = {{1, 4}, {2, 0}, {3, 0}, {4, 3}, {5, 5}};
  for (const auto& c : cases) EXPECT_EQ(store->getMessage(c.id)->msgStatus, c.status) << c.id;
}

TEST_F(KRMsgDataBaseTest, ConversationRows) {
  auto store = open();
  auto latest = makeMsg({.id = 3, .peer = "a", .time = 300});
  ASSERT_TRUE(store->saveMessage(latest));
  auto a = KRConversationInfo::initWithUser("a", "Alice");
  a->setLatestMsg(latest);
  a->unreadedNum = 4;
  a->shieldhasNewMsgs = true;
  a->setConversationType(2, false);
  a->setPeerAvatar("ava");
  auto b = KRConversationInfo::initWithUser("b", std::nullopt);
  // The folded entry sorts by its receive time; the row keeps its low 32 bits.
  auto folded = KRConversationInfo::initWithUser(std::string(KRConversationInfo::kShieldGroupPeerId), "folded");
  folded->setLatestMsgRecvTime((1ull << 32) + 5);
  for (const auto& c : {a, b, folded}) EXPECT_TRUE(store->insertOrUpdateMsgSeqCon(*c));
  EXPECT_EQ(rawRows("SELECT * FROM msgSeqTable ORDER BY peer_id"),
            (std::vector<std::string>{"a|3.0|4|1|NULL|NULL|2|300.0|Alice|ava", "b|0.0|0|0|NULL|NULL|0|0.0|NULL|NULL",
                                      "shieldGroup|0.0|0|0|NULL|NULL|0|5.0|folded|NULL"}));

  EXPECT_TRUE(store->setMsgSequnreadCount(9, "b"));
  EXPECT_TRUE(store->setMsgChatRoom(1, "b"));
  EXPECT_TRUE(store->setShieldConversionReadedWithPeerIds({"a", "missing"}));

  auto loaded = store->getConversations();
  ASSERT_EQ(loaded.size(), 3u);
  std::map<std::string, KRConversationInfo::Ptr> byPeer;
  for (const auto& c : loaded) byPeer[c->peerId] = c;
  EXPECT_EQ(byPeer["a"]->unreadedNum, 4);
  EXPECT_FALSE(byPeer["a"]->shieldhasNewMsgs);
  EXPECT_EQ(byPeer["a"]->conversationType(), 2);
  // The latest message's own name replaces the stored one.
  EXPECT_EQ(byPeer["a"]->peerName(), "name-a");
  EXPECT_EQ(byPeer["a"]->peerAvatar(), "ava");
  ASSERT_TRUE(byPeer["a"]->latestMsg());
  EXPECT_EQ(byPeer["a"]->latestMsg()->msgId, 3u);
  EXPECT_EQ(byPeer["a"]->latestMsgRecvTime(), 300u);
  EXPECT_EQ(byPeer["b"]->unreadedNum, 9);
  EXPECT_EQ(byPeer["b"]->conversationType(), 1);
  EXPECT_FALSE(byPeer["b"]->latestMsg());
  EXPECT_FALSE(byPeer["b"]->peerName());
  EXPECT_EQ(byPeer["shieldGroup"]->latestMsgRecvTime(), 5u);
}

// Rows read with their latest messages: a message goes to its own peer's
// conversation, newer ids last; a row whose message is gone has none.
TEST_F(KRMsgDataBaseTest, LatestMessagesGoToTheirOwnPeersConversations) {
  auto store = open();
  ASSERT_TRUE(store->saveMessages({makeMsg({.id = 1, .peer = "a", .time = 10}),
                                   makeMsg({.id = 2, .peer = "c", .time = 20}),
                                   makeMsg({.id = 3, .peer = "c", .time = 30})}));
  auto row = [&](const std::string& peer, uint64_t id, const std::string& msgPeer) {
    auto c = KRConversationInfo::initWithUser(peer, "row-" + peer);
    c->setLatestMsg(makeMsg({.id = id, .peer = msgPeer, .time = 1}));
    ASSERT_TRUE(store->insertOrUpdateMsgSeqCon(*c));
  };
  // Stored in this order: "c" before "b", whose row names c's older message;
  // "d" shares a's message; "e"'s message was never stored.
  ASSERT_NO_FATAL_FAILURE(row("a", 1, "a"));
  ASSERT_NO_FATAL_FAILURE(row("c", 3, "c"));
  ASSERT_NO_FATAL_FAILURE(row("b", 2, "c"));
  ASSERT_NO_FATAL_FAILURE(row("d", 1, "a"));
  ASSERT_NO_FATAL_FAILURE(row("e", 99, "e"));
  std::map<std::string, uint64_t> latest;
  std::map<std::string, std::string> names;
  for (const auto& c : store->getConversations()) {
    latest[c->peerId] = c->latestMsg() ? c->latestMsg()->msgId : 0;
    names[c->peerId] = c->peerName().value_or("");
  }
  EXPECT_EQ(latest, (std::map<std::string, uint64_t>{{"a", 1}, {"b", 0}, {"c", 3}, {"d", 0}, {"e", 0}}));
  EXPECT_EQ(names, (std::map<std::string, std::string>{
                       {"a", "name-a"}, {"b", "row-b"}, {"c", "name-c"}, {"d", "row-d"}, {"e", "row-e"}}));
}

TEST_F(KRMsgDataBaseTest, MarkingReadAndDeleting) {
  auto store = open();
  ASSERT_TRUE(store->saveMessages({makeMsg({.id = 1, .peer = "a", .time = 1, .status = 2}),
                       makeMsg({.id = 2, .peer = "a", .time = 2, .status = 2}),
                       makeMsg({.id = 3, .peer = "b", .time = 3, .status = 2}),
                       makeMsg({.id = 4, .peer = "c", .time = 4, .status = 2})}));
  for (const char* peer : {"a", "b", "c"}) {
    auto c = KRConversationInfo::initWithUser(peer, std::nullopt);
    c->unreadedNum = 5;
    ASSERT_TRUE(store->insertOrUpdateMsgSeqCon(*c));
  }
  store->setSomeOneMessageReaded("a");
  EXPECT_EQ(rawRows("SELECT msg_uid, status FROM msgTable ORDER BY msg_uid"),
            (std::vector<std::string>{"1.0|3", "2.0|3", "3.0|2", "4.0|2"}));
  EXPECT_EQ(rawRows("SELECT peer_id, unread_count FROM msgSeqTable ORDER BY peer_id"),
            (std::vector<std::string>{"a|0", "b|5", "c|5"}));

  EXPECT_TRUE(store->deleteMessage(std::string_view("1")));
  EXPECT_TRUE(store->deleteSomeOneMessage("b", false));
  EXPECT_TRUE(store->deleteSomeOneMessage("c"));
  EXPECT_EQ(rawRows("SELECT msg_uid FROM msgTable"), std::vector<std::string>{"2.0"});
  EXPECT_EQ(rawRows("SELECT peer_id FROM msgSeqTable ORDER BY peer_id"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(store->deleteAllMessage());
  EXPECT_TRUE(rawRows("SELECT * FROM msgTable").empty());
  EXPECT_TRUE(rawRows("SELECT * FROM msgSeqTable").empty());
}

TEST_F(KRMsgDataBaseTest, WhisperClickStateKeepsTheExtension) {
  auto store = open();
  auto m = makeMsg({.id = 8, .peer = "a", .time = 1});
  m->setExtContent(R"({"uinfo":"x"})");
  ASSERT_TRUE(store->saveMessages({m, makeMsg({.id = 9, .peer = "a", .time = 2})}));
  store->updateWhisperMessageClickState("8");
  store->updateWhisperMessageClickState("9");
  store->updateWhisperMessageClickState("10");  // not stored: nothing happens
  EXPECT_EQ(store->getMessage(8)->extContentDic(), nlohmann::json({{"uinfo", "x"}, {"whisperMsgIsClicked", true}}));
  EXPECT_EQ(store->getMessage(9)->extContentDic(), nlohmann::json({{"whisperMsgIsClicked", true}}));
}

TEST_F(KRMsgDataBaseTest, UnreadAndGreetingQueries) {
  auto store = open();
  // Greetings about three users; user "u1" greeted twice, one of them read.
  ASSERT_TRUE(store->saveMessages({
      makeMsg({.id = 1, .peer = "6", .time = 10, .status = 2, .ext1 = "u1"}),
      makeMsg({.id = 2, .peer = "6", .time = 20, .status = 2, .ext1 = "u2"}),
      makeMsg({.id = 3, .peer = "6", .time = 30, .status = 3, .ext1 = "u1"}),
      makeMsg({.id = 4, .peer = "6", .time = 40, .status = 2, .ext1 = "u3"}),
      makeMsg({.id = 5, .peer = "6", .time = 50, .status = 2, .ext1 = "u1"}),
      makeMsg({.id = 6, .peer = "6", .time = 60, .status = 0, .isSender = true, .ext1 = "u4"}),
      makeMsg({.id = 7, .peer = "a", .time = 70, .status = 2, .ext1 = "u5"}),
  }));
  auto sources = store->getConversationUnreadedMsgUids("6");
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, (std::vector<std::string>{"u1", "u2", "u3"}));

  EXPECT_EQ(idsOf(store->getUnreadMessages("6", 10, true, false)), (std::vector<uint64_t>{6, 5, 4, 2, 1}));
  EXPECT_EQ(idsOf(store->getUnreadMessages("6", 2, false, false)), (std::vector<uint64_t>{5, 6}));
  auto perUser = store->getUnreadMessages("6", 10, true, true);
  ASSERT_EQ(perUser.size(), 3u);  // one row per user, received only
  for (const auto& m : perUser) EXPECT_FALSE(m->isSender);

  EXPECT_EQ(idsOf(store->getGreetMessage("6", "u1", 2)), (std::vector<uint64_t>{5, 3}));
  EXPECT_EQ(idsOf(store->getExt1EmptyMessages({"6", "a"})), (std::vector<uint64_t>{5, 4, 3, 2, 1, 7}));
  EXPECT_EQ(store->getMessages("6", KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 10, true).size(), 3u);

  auto notice = makeMsg({.id = 11, .peer = "1", .time = 1});
  notice->bsid = "b1";
  auto again = makeMsg({.id = 12, .peer = "1", .time = 2});
  again->bsid = "b1";
  ASSERT_TRUE(store->saveMessages({notice, again}));
  EXPECT_EQ(store->querySingleMsgBy("1", "b1")->msgId, 12u);
  EXPECT_FALSE(store->querySingleMsgBy("2", "b1"));
}

// Friend and greeting lists show one notice per person: the newest by time,
// then by id, whatever order the notices were stored in.
TEST_F(KRMsgDataBaseTest, OnePerUserQueriesKeepTheNewestNotice) {
  auto store = open();
  ASSERT_TRUE(store->saveMessages({
      makeMsg({.id = 1, .peer = "4", .time = 10, .status = 2, .ext1 = "u1"}),
      makeMsg({.id = 2, .peer = "4", .time = 30, .status = 2, .ext1 = "u1"}),
      makeMsg({.id = 9, .peer = "4", .time = 20, .status = 2, .ext1 = "u1"}),  // arrived last, older time
      makeMsg({.id = 3, .peer = "4", .time = 40, .status = 2, .ext1 = "u2"}),
      makeMsg({.id = 4, .peer = "4", .time = 40, .status = 2, .ext1 = "u2"}),  // same time: larger id
      makeMsg({.id = 5, .peer = "4", .time = 50, .status = 2}),
      makeMsg({.id = 6, .peer = "4", .time = 60, .status = 2}),  // no ext1: one group, as before
  }));
  const std::vector<uint64_t> newest{6, 4, 2};
  EXPECT_EQ(idsOf(store->getUnreadMessages("4", 10, true, true)), newest);
  EXPECT_EQ(idsOf(store->getMessages("4", KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 10, true)),
            newest);
  // A page below a cursor picks the newest below it.
  EXPECT_EQ(idsOf(store->getMessages("4", 25, 100, 10, true)), (std::vector<uint64_t>{9}));
}

TEST_F(KRMsgDataBaseTest, PagingByLocalIdFollowsTimeThenId) {
  auto store = open();
  // Message 50 was received later than 40 was sent but carries an older time;
  // 20 and 21 share a time.
  ASSERT_TRUE(store->saveMessages({makeMsg({.id = 10, .peer = "a", .time = 100}), makeMsg({.id = 20, .peer = "a", .time = 200}),
                       makeMsg({.id = 21, .peer = "a", .time = 200}), makeMsg({.id = 50, .peer = "a", .time = 250}),
                       makeMsg({.id = 40, .peer = "a", .time = 300}), makeMsg({.id = 60, .peer = "a", .time = 400}),
                       makeMsg({.id = 70, .peer = "b", .time = 250})}));
  struct Case {
    int64_t ts, id;
    int limit;
    std::vector<uint64_t> before, after;
  } cases[] = {
      {300, 40, 10, {50, 21, 20, 10}, {60}},
      {250, 50, 2, {21, 20}, {40, 60}},
      {200, 21, 10, {20, 10}, {50, 40, 60}},
      {200, 20, 10, {10}, {21, 50, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(idsOf(store->getMessages("a", c.ts, c.id, c.limit, false)), c.before);
    EXPECT_EQ(idsOf(store->getAfterMessages("a", c.ts, c.id, 3)), c.after);
  }
}

TEST_F(KRMsgDataBaseTest, PagingByServerId) {
  auto store = open();
  ASSERT_TRUE(store->saveMessages({makeMsg({.id = 1, .peer = "a", .time = 100, .svrId = 1000}),
                       makeMsg({.id = 2, .peer = "a", .time = 150}),  // never reached the server
                       makeMsg({.id = 3, .peer = "a", .time = 200, .svrId = 1001}),
                       makeMsg({.id = 4, .peer = "a", .time = 200, .svrId = 1002}),
                       makeMsg({.id = 5, .peer = "a", .time = 260}),
                       makeMsg({.id = 6, .peer = "a", .time = 300, .svrId = 1003})}));
  EXPECT_EQ(idsOf(store->getPreMessages("a", 200, 1002, 10)), (std::vector<uint64_t>{3, 2, 1}));
  EXPECT_EQ(idsOf(store->getAferMessages("a", 200, 1001, 10)), (std::vector<uint64_t>{4, 6}));
}

TEST_F(KRMsgDataBaseTest, SearchPagesThroughMatches) {
  auto store = open();
  std::vector<MsgPtr> msgs;
  for (uint64_t i = 1; i <= 120; i++) msgs.push_back(makeMsg({.id = i, .peer = "a", .time = 1000 + i, .body = "{\"t\":\"match " + std::to_string(i) + "\"}"}));
  msgs.push_back(makeMsg({.id = 500, .peer = "a", .time = 5000, .type = 3, .body = "{\"t\":\"match\"}"}));
  ASSERT_TRUE(store->saveMessages(msgs));

  std::vector<MsgPtr> page;
  MsgPtr next;
  auto search = [&](MsgPtr cursor) {
    page.clear();
    next.reset();
    store->searchMsgWithText("MATCH", "", "a", cursor, 50, [&](std::vector<MsgPtr> p, MsgPtr n) {
      page = std::move(p);
      next = std::move(n);
    });
    env_.runUntilIdle();
  };
  search(nullptr);
  ASSERT_EQ(page.size(), 50u);
  EXPECT_EQ(page.front()->msgId, 120u);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->msgId, 70u);
  search(next);
  ASSERT_EQ(page.size(), 49u);  // the cursor and 48 rows
  EXPECT_EQ(page.front()->msgId, 70u);
  EXPECT_EQ(page.back()->msgId, 22u);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->msgId, 21u);
  search(next);
  EXPECT_EQ(page.size(), 21u);
  EXPECT_FALSE(next);
}

TEST_F(KRMsgDataBaseTest, SearchTextMatchesLiterally) {
  auto store = open();
  auto body = [](const std::string& text) { return nlohmann::json({{"id", 1}, {"body", text}}).dump(); };
  auto mine = makeMsg({.id = 6, .peer = "b", .time = 6, .body = body("plain")});
  mine->senderUserId = "777";
  ASSERT_TRUE(store->saveMessages({makeMsg({.id = 1, .peer = "a", .time = 1, .body = body("it's here")}),
                       makeMsg({.id = 2, .peer = "a", .time = 2, .body = body("50% off")}),
                       makeMsg({.id = 3, .peer = "a", .time = 3, .body = body("a_b")}),
                       makeMsg({.id = 4, .peer = "a", .time = 4, .body = body("axb")}),
                       makeMsg({.id = 5, .peer = "b", .time = 5, .body = body("Here too")}), mine}));
  struct Case {
    std::string text, sender, peer;
    std::vector<uint64_t> found;
  } cases[] = {
      {"it's", "", "", {1}},
      {"%", "", "", {2}},
      {"a_b", "", "", {3}},
      {"here", "", "", {5, 1}},
      {"here", "", "a", {1}},
      {"here", "777", "", {6, 5, 1}},
      {"' OR 1=1 --", "", "", {}},
      {"nothing", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<std::vector<uint64_t>> found;
    MsgPtr next = makeMsg({.id = 99, .peer = "x", .time = 1});
    store->searchMsgWithText(c.text, c.sender, c.peer, nullptr, 50, [&](std::vector<MsgPtr> p, MsgPtr n) {
      found = idsOf(p);
      next = n;
    });
    EXPECT_FALSE(found);  // delivered on the main queue
    env_.runUntilIdle();
    EXPECT_EQ(found, c.found);
    EXPECT_FALSE(next);
  }
  EXPECT_EQ(rawRows("SELECT COUNT(*) FROM msgTable"), std::vector<std::string>{"6"});
}

TEST_F(KRMsgDataBaseTest, MessagesSavedWithoutTheirRowShowAfterReopening) {
  {
    auto store = open();
    // A known conversation, and the first message of a new one whose row was
    // never written: the process ended between the two writes.
    ASSERT_TRUE(store->saveMessages({makeMsg({.id = 1, .peer = "a", .time = 10})}));
    auto a = KRConversationInfo::initWithUser("a", "A");
    a->setLatestMsg(store->getMessage(1));
    ASSERT_TRUE(store->insertOrUpdateMsgSeqCon(*a));
    auto latest = makeMsg({.id = 3, .peer = "n", .time = 30, .status = 2});
    latest->peerAvatar = "av-n";
    ASSERT_TRUE(store->saveMessages({makeMsg({.id = 2, .peer = "n", .time = 20, .status = 2}), latest}));
  }
  auto conversations = open()->getConversations();
  ASSERT_EQ(conversations.size(), 2u);
  std::sort(conversations.begin(), conversations.end(),
            [](const auto& x, const auto& y) { return x->peerId < y->peerId; });
  EXPECT_EQ(conversations[0]->peerName(), "name-a");
  EXPECT_EQ(conversations[1]->peerId, "n");
  EXPECT_EQ(conversations[1]->unreadedNum, 2);
  ASSERT_TRUE(conversations[1]->latestMsg());
  EXPECT_EQ(conversations[1]->latestMsg()->msgId, 3u);
  // The restored row carries the latest message's name, avatar and time.
  EXPECT_EQ(rawRows("SELECT peer_id, msg_uid, unread_count, conv_type, peer_name, peer_avatar, lastestmsg_time FROM "
                    "msgSeqTable WHERE peer_id='n'"),
            std::vector<std::string>{"n|3.0|2|0|name-n|av-n|30.0"});
}

TEST_F(KRMsgDataBaseTest, RowsBehindTheirMessagesCatchUpAtOpening) {
  {
    auto store = open();
    auto row = [&](const std::string& peer, MsgPtr latest, int unread, int type = 0) {
      auto c = KRConversationInfo::initWithUser(peer, "row-" + peer);
      c->setLatestMsg(std::move(latest));
      c->unreadedNum = unread;
      c->setConversationType(type, false);
      ASSERT_TRUE(store->insertOrUpdateMsgSeqCon(*c));
    };
    // "a" took in 3 and 4 (unread) after its row was written with 2.
    ASSERT_TRUE(store->saveMessages({makeMsg({.id = 1, .peer = "a", .time = 10}),
                                     makeMsg({.id = 2, .peer = "a", .time = 20, .status = 2})}));
    ASSERT_NO_FATAL_FAILURE(row("a", store->getMessage(2), 1, 1));
    ASSERT_TRUE(store->saveMessages({makeMsg({.id = 3, .peer = "a", .time = 30, .status = 2}),
                                     makeMsg({.id = 5, .peer = "a", .time = 40, .status = 2})}));
    // "h" fetched a history page later: larger ids, older times.
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 6, .peer = "h", .time = 100})));
    ASSERT_NO_FATAL_FAILURE(row("h", store->getMessage(6), 0));
    ASSERT_TRUE(store->saveMessages({makeMsg({.id = 7, .peer = "h", .time = 50, .status = 2}),
                                     makeMsg({.id = 8, .peer = "h", .time = 60})}));
    // "m" is muted: its count came from the service; one more arrived after the row.
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 9, .peer = "m", .time = 70})));
    ASSERT_NO_FATAL_FAILURE(row("m", store->getMessage(9), 7));
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 10, .peer = "m", .time = 80, .status = 2})));
    // "c", a chat room, was cleared (its row kept) and then took in 11.
    ASSERT_NO_FATAL_FAILURE(row("c", makeMsg({.id = 4, .peer = "c", .time = 25}), 0, 2));
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 11, .peer = "c", .time = 90, .status = 2})));
    // "e" took in 15 at the same time as its row's 14: behind.
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 14, .peer = "e", .time = 300, .status = 2})));
    ASSERT_NO_FATAL_FAILURE(row("e", store->getMessage(14), 0));
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 15, .peer = "e", .time = 300, .status = 2})));
    // "t": the row's 13 is not the latest in time (12 is), but nothing came after it.
    ASSERT_TRUE(store->saveMessages({makeMsg({.id = 12, .peer = "t", .time = 200, .status = 2}),
                                     makeMsg({.id = 13, .peer = "t", .time = 150, .status = 2})}));
    ASSERT_NO_FATAL_FAILURE(row("t", store->getMessage(13), 0));
  }
  auto store = open();
  EXPECT_EQ(rawRows("SELECT peer_id, msg_uid, unread_count, conv_type, peer_name, lastestmsg_time FROM msgSeqTable "
                    "ORDER BY peer_id"),
            (std::vector<std::string>{"a|5.0|3|1|row-a|40.0", "c|11.0|1|2|row-c|90.0", "e|15.0|1|0|row-e|300.0",
                                      "h|6.0|0|0|row-h|100.0", "m|10.0|8|0|row-m|80.0", "t|13.0|0|0|row-t|150.0"}));
  std::map<std::string, uint64_t> latest;
  for (const auto& c : store->getConversations()) latest[c->peerId] = c->latestMsg() ? c->latestMsg()->msgId : 0;
  EXPECT_EQ(latest,
            (std::map<std::string, uint64_t>{{"a", 5}, {"c", 11}, {"e", 15}, {"h", 6}, {"m", 10}, {"t", 13}}));
  // An up-to-date file is left as it is.
  store.reset();
  auto before = rawRows("SELECT * FROM msgSeqTable ORDER BY peer_id");
  open();
  EXPECT_EQ(rawRows("SELECT * FROM msgSeqTable ORDER BY peer_id"), before);
}

// An opening checks only the rows whose peers' messages changed since the
// last one. Whoever changed them (the store, plain SQL), the repair must be
// the one a check of every row makes: the same file with its list of peers
// dropped (as a file from before the list) is checked whole, and both end
// the same.
TEST_F(KRMsgDataBaseTest, OpeningChecksChangedPeersAsWellAsEveryRow) {
  {
    auto store = open();
    auto row = [&](const std::string& peer, uint64_t latest, int unread) {
      auto c = KRConversationInfo::initWithUser(peer, "row-" + peer);
      c->setLatestMsg(store->getMessage(latest));
      c->unreadedNum = unread;
      ASSERT_TRUE(store->insertOrUpdateMsgSeqCon(*c));
    };
    ASSERT_TRUE(store->saveMessages({makeMsg({.id = 1, .peer = "a", .time = 10}),
                                     makeMsg({.id = 2, .peer = "u", .time = 20}),
                                     makeMsg({.id = 3, .peer = "u", .time = 5}),
                                     makeMsg({.id = 4, .peer = "d", .time = 100}),
                                     makeMsg({.id = 5, .peer = "d", .time = 50, .status = 2}),
                                     makeMsg({.id = 6, .peer = "d", .time = 60, .status = 2}),
                                     makeMsg({.id = 7, .peer = "k", .time = 70})}));
    ASSERT_NO_FATAL_FAILURE(row("a", 1, 0));
    ASSERT_NO_FATAL_FAILURE(row("u", 2, 0));
    ASSERT_NO_FATAL_FAILURE(row("d", 4, 0));
    ASSERT_NO_FATAL_FAILURE(row("k", 7, 0));
  }
  // An opening that finds every row up to date; the changes below come after it.
  ASSERT_TRUE(open());
  // "d" loses its row's message; 5 and 6 are a history page with larger ids.
  ASSERT_TRUE(open()->deleteMessage(4));
  {
    SQLite::Database db(path(), SQLite::OPEN_READWRITE);
    // Written with plain SQL, behind the store's back: "a" takes in 8, "n"
    // is new and has no row, and "u"'s older 3 moves after its row's 2.
    db.exec("INSERT INTO msgTable (msg_uid, peer_id, peer_nick, status, create_time) VALUES "
            "(8, 'a', 'name-a', 2, 80), (9, 'n', 'name-n', 2, 90)");
    db.exec("UPDATE msgTable SET create_time=30, status=2 WHERE msg_uid=3");
  }
  const std::string whole = base::Sandbox::tmpPath() + "/whole.db";
  ASSERT_TRUE(base::file::copy(path(), whole));
  {
    SQLite::Database db(whole, SQLite::OPEN_READWRITE);
    db.exec("DROP TRIGGER msgUncheckedOnInsert; DROP TRIGGER msgUncheckedOnUpdate; DROP TABLE msgUncheckedPeers");
  }
  const std::vector<std::string> repaired = {"a|8.0|1|row-a|80.0", "d|6.0|2|row-d|100.0", "k|7.0|0|row-k|70.0",
                                             "n|9.0|1|name-n|90.0", "u|3.0|1|row-u|30.0"};
  const std::string rows = "SELECT peer_id, msg_uid, unread_count, peer_name, lastestmsg_time FROM msgSeqTable "
                           "ORDER BY peer_id";
  ASSERT_TRUE(open());
  EXPECT_EQ(rawRows(rows), repaired) << "checking the changed peers";
  ASSERT_TRUE(KRMsgDataBase::openAtPath("10001", whole));
  ASSERT_TRUE(base::file::remove(path()));
  ASSERT_TRUE(base::file::move(whole, path()));
  EXPECT_EQ(rawRows(rows), repaired) << "checking every row";
  // The file checked whole is watched from then on.
  {
    SQLite::Database db(path(), SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO msgTable (msg_uid, peer_id, status, create_time) VALUES (10, 'k', 2, 100)");
  }
  ASSERT_TRUE(open());
  EXPECT_EQ(rawRows("SELECT msg_uid, unread_count FROM msgSeqTable WHERE peer_id='k'"),
            std::vector<std::string>{"10.0|1"});
}

TEST_F(KRMsgDataBaseTest, ThreadsShareOneConnection) {
  auto store = open();
  constexpr int kThreads = 4;
  constexpr int kBatches = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int b = 0; b < kBatches; b++) {
        std::vector<MsgPtr> batch;
        for (int i = 0; i < 10; i++) {
          uint64_t id = static_cast<uint64_t>(t * 100000 + b * 100 + i + 1);
          batch.push_back(makeMsg({.id = id, .peer = "p" + std::to_string(t), .time = id, .status = 2}));
        }
        auto conversation = KRConversationInfo::initWithUser("p" + std::to_string(t), std::nullopt);
        conversation->setLatestMsg(batch.back());
        EXPECT_TRUE(store->saveMessages(batch, {conversation}));
        auto page = store->getMessages("p" + std::to_string(t), KRMsgDataBase::kMaxTimeOrId,
                                       KRMsgDataBase::kMaxTimeOrId, 5, false);
        EXPECT_EQ(page.size(), 5u);
        if (b % 5 == 4) store->setSomeOneMessageReaded("p" + std::to_string(t));
        bool listed = false;
        for (const auto& c : store->getConversations())
          if (c->peerId == "p" + std::to_string(t)) listed = c->latestMsg() && c->latestMsg()->msgId == batch.back()->msgId;
        EXPECT_TRUE(listed);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(rawRows("SELECT COUNT(*) FROM msgTable"), std::vector<std::string>{std::to_string(kThreads * kBatches * 10)});
  EXPECT_EQ(rawRows("SELECT COUNT(*) FROM msgTable WHERE status&1==0"), std::vector<std::string>{"0"});
}

// Batches of the same received items (the service handing them again while
// a save is under way, each copy with its own server id) saved from several
// threads, while another looks them up: each item is stored once, every
// other copy is told as one, and a lookup never sees a second row.
TEST_F(KRMsgDataBaseTest, ThreadsSavingCopiesOfTheSameItemsStoreEachOnce) {
  auto store = open();
  constexpr int kThreads = 3;
  constexpr int kItems = 60;
  constexpr int kBatch = 10;
  std::atomic<bool> saving{true};
  std::atomic<int> copiesTold{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int first = 0; first < kItems; first += kBatch) {
        std::vector<MsgPtr> batch;
        for (int i = first; i < first + kBatch; i++) {
          const uint64_t id = static_cast<uint64_t>(t * 1000 + i + 1);
          batch.push_back(makeMsg({.id = id, .peer = "a", .time = static_cast<uint64_t>(i), .status = 2,
                                   .server = "s-" + std::to_string(id), .ext = idenExt("i-" + std::to_string(i))}));
        }
        auto conversation = KRConversationInfo::initWithUser("a", std::nullopt);
        conversation->setLatestMsg(batch.back());
        std::vector<KRMsgDataBase::StoredCopy> copies;
        EXPECT_TRUE(store->saveMessages(batch, {conversation}, nullptr, &copies));
        copiesTold += static_cast<int>(copies.size());
      }
    });
  }
  std::thread reader([&] {
    while (saving)
      for (int i = 0; i < kItems; i++) {
        const uint64_t found = store->storedMsgIdOfArrival("a", "", "i-" + std::to_string(i));
        if (found != 0) EXPECT_EQ((found - 1) % 1000, static_cast<uint64_t>(i));
      }
  });
  for (auto& thread : threads) thread.join();
  saving = false;
  reader.join();
  EXPECT_EQ(rawRows("SELECT COUNT(*), COUNT(DISTINCT json_extract(ext_content, '$.message_iden')) FROM msgTable"),
            std::vector<std::string>{std::to_string(kItems) + "|" + std::to_string(kItems)});
  EXPECT_EQ(copiesTold.load(), (kThreads - 1) * kItems);
}

// --- A broken file, and a disk that refuses writes ------------------------------

// The file's bytes, and the same bytes written back (changed).
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
// Bytes no SQLite page holds, the same at every run.
std::string garbage(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = char(seed >> 16);
  }
  return bytes;
}

// A few dozen pages of messages, closed.
void writeSomeMessages(const std::string& path) {
  auto store = KRMsgDataBase::openAtPath("10001", path);
  ASSERT_TRUE(store);
  std::vector<MsgPtr> msgs;
  for (uint64_t i = 1; i <= 300; ++i)
    msgs.push_back(makeMsg({.id = i, .peer = std::to_string(40 + i % 7), .time = 1000 + i,
                            .body = R"({"id":1,"body":")" + std::string(200, char('a' + i % 26)) + R"("})",
                            .server = "s" + std::to_string(i)}));
  ASSERT_TRUE(store->saveMessages(msgs));
}

TEST_F(KRMsgDataBaseTest, ABrokenFileIsKeptAsideAndAFreshOneTakesItsPlace) {
  constexpr size_t kPage = 4096;
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> corrupt;  // empty: the file stays whole
  };
  const Case cases[] = {
      {"intact", nullptr},
      {"cut to half", [](const std::string& b) { return b.substr(0, b.size() / 2 / kPage * kPage); }},
      {"all garbage", [](const std::string& b) { return garbage(b.size(), 7); }},
      {"garbage pages",
       [](const std::string& b) {
         std::string out = b;
         // The header page stays; pages in the middle are overwritten.
         for (size_t page = 3; page * kPage < out.size() && page < 12; page += 2)
           out.replace((page - 1) * kPage, kPage, garbage(kPage, uint32_t(page)));
         return out;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::file::remove(base::Sandbox::tmpPath());
    ASSERT_TRUE(base::file::createDirectories(base::Sandbox::tmpPath()));
    ASSERT_NO_FATAL_FAILURE(writeSomeMessages(path()));
    ASSERT_GT(bytesOf(path()).size(), 20 * kPage);
    const std::string before = c.corrupt ? c.corrupt(bytesOf(path())) : bytesOf(path());
    writeBytes(path(), before);

    auto store = open();
    ASSERT_TRUE(store);
    if (!c.corrupt) {
      EXPECT_EQ(store->brokenFileMovedTo(), "");
      EXPECT_EQ(store->getMessages("41", KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 100, false).size(),
                43u);
      continue;
    }
    // Kept beside the store, byte for byte, under a name holding the time.
    const std::string aside = store->brokenFileMovedTo();
    ASSERT_NE(aside, "");
    EXPECT_EQ(aside.rfind(path() + ".broken-", 0), 0u) << aside;
    EXPECT_EQ(bytesOf(aside), before);
    // The fresh store is empty and keeps what is written to it.
    EXPECT_TRUE(store->getConversations().empty());
    EXPECT_EQ(store->userVersion(), KRMsgDataBase::kCurrentVersion);
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 900, .peer = "41", .time = 5000, .server = "s900"})));
    store.reset();
    store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->brokenFileMovedTo(), "");
    ASSERT_TRUE(store->getMessage(900));
  }
}

// Moving a broken file aside where a move fails, as on a locked file or a
// read-only folder: a fresh store never opens beside the broken file's
// journal, and a broken file that stays in place is only read.
TEST_F(KRMsgDataBaseTest, ABrokenFileThatCannotBeMovedWholeIsNeverJoinedToAFreshOne) {
  struct Case {
    const char* name;
    std::string unmovable;   // the suffix of the file no move takes ("" the broken file itself)
    bool removable;          // whether that file can be removed
    bool opens;              // a store is given
    bool readOnly;           // ...and only read
  };
  const Case cases[] = {
      {"a journal that cannot be moved is removed", "-journal", true, true, false},
      {"a write-ahead log that cannot be moved is removed", "-wal", true, true, false},
      {"a journal neither moved nor removed", "-journal", false, false, false},
      {"a write-ahead log neither moved nor removed", "-wal", false, false, false},
      {"the broken file itself cannot be moved", "", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::file::remove(base::Sandbox::tmpPath());
    ASSERT_TRUE(base::file::createDirectories(base::Sandbox::tmpPath()));
    ASSERT_NO_FATAL_FAILURE(writeSomeMessages(path()));
    const std::string broken = garbage(bytesOf(path()).size(), 11);
    writeBytes(path(), broken);
    // The journal is there when the broken file is moved: one SQLite could
    // not clean up itself (it removes what it can when it opens the file).
    const std::string journal = path() + (c.unmovable.empty() ? "-journal" : c.unmovable);
    const std::string journalBytes = garbage(4096, 13);
    const std::string refused = path() + c.unmovable;
    KRMsgDataBase::setFileMovesForTesting(
        {.move =
             [&](const std::string& from, const std::string& to, base::Error* e) {
               if (from == path() && !base::file::exists(journal)) writeBytes(journal, journalBytes);
               if (from != refused) return base::file::move(from, to, e);
               base::setError(e, base::Error::make("test", 16, "busy"));
               return false;
             },
         .remove =
             [&](const std::string& p, base::Error* e) {
               if (p != refused || c.removable) return base::file::remove(p, e);
               base::setError(e, base::Error::make("test", 16, "busy"));
               return false;
             }});
    base::Error error;
    auto store = KRMsgDataBase::openAtPath("10001", path(), &error);
    KRMsgDataBase::setFileMovesForTesting({});
    if (!c.opens) {
      EXPECT_FALSE(store);
      EXPECT_EQ(error.domain, KRMsgDataBase::kErrorDomain);
      EXPECT_EQ(error.code, KRMsgDataBase::kErrorStaleJournal);
      // As it was: the broken file and its journal in place, nothing beside them.
      EXPECT_TRUE(bytesOf(path()) == broken);
      EXPECT_TRUE(bytesOf(journal) == journalBytes);
      EXPECT_EQ(base::file::contentsOfDirectory(base::Sandbox::tmpPath()).value_or(std::vector<std::string>{}).size(),
                2u);
      continue;
    }
    ASSERT_TRUE(store);
    EXPECT_EQ(store->brokenFileOpenedReadOnly(), c.readOnly);
    if (c.readOnly) {
      EXPECT_EQ(store->brokenFileMovedTo(), "");
      EXPECT_FALSE(store->saveMessage(makeMsg({.id = 900, .peer = "41", .time = 5000, .server = "s900"})));
      store.reset();
      EXPECT_TRUE(bytesOf(path()) == broken) << "a broken file in place is never written";
      EXPECT_TRUE(bytesOf(journal) == journalBytes);
      continue;
    }
    EXPECT_FALSE(base::file::exists(journal)) << "the fresh store has no journal of the broken one";
    EXPECT_TRUE(base::file::exists(store->brokenFileMovedTo()));
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 900, .peer = "41", .time = 5000, .server = "s900"})));
    store.reset();
    store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->getMessage(900));
  }
}

// Damage where the launch reads the list or the next message is written,
// in a file whose rows are checked (so the opening's own work reads neither):
// the opening finds it and puts the file aside before anything uses it, also
// in a file that holds a table without row ids beside the store's own; such a
// file without damage is kept.
TEST_F(KRMsgDataBaseTest, DamageWhereTheListIsReadOrTheNextMessageGoesIsFoundAtOpening) {
  constexpr size_t kPage = 4096;
  constexpr const char* kRows = "SELECT pageno FROM dbstat WHERE name='msgSeqTable' ORDER BY path LIMIT 1";
  constexpr const char* kNewest =
      "SELECT pageno FROM dbstat WHERE name='msgTable' AND pagetype='leaf' ORDER BY path DESC LIMIT 1";
  struct Case {
    const char* name;
    const char* pageOf;  // a dbstat query giving the page overwritten; null: none
    bool tableWithoutRowIds;
  };
  const Case cases[] = {
      {"the conversation rows", kRows, false},
      {"the newest messages", kNewest, false},
      {"the conversation rows, beside a table without row ids", kRows, true},
      {"the newest messages, beside a table without row ids", kNewest, true},
      {"no damage, beside a table without row ids", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(someMessagesOpenedOnce());
    if (c.tableWithoutRowIds) {
      SQLite::Database db(path(), SQLite::OPEN_READWRITE);
      db.exec("CREATE TABLE kept_apart (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID; "
              "INSERT INTO kept_apart VALUES ('a', '1'), ('b', '2')");
    }
    if (!c.pageOf) {
      auto store = open();
      ASSERT_TRUE(store);
      EXPECT_EQ(store->brokenFileMovedTo(), "");
      EXPECT_FALSE(store->getConversations().empty());
      continue;
    }
    const auto page = rawRows(c.pageOf);
    ASSERT_EQ(page.size(), 1u);
    std::string damaged = bytesOf(path());
    damaged.replace((std::stoul(page[0]) - 1) * kPage, kPage, garbage(kPage, 5));
    writeBytes(path(), damaged);

    auto store = open();
    ASSERT_TRUE(store);
    const std::string aside = store->brokenFileMovedTo();
    ASSERT_NE(aside, "");
    EXPECT_TRUE(bytesOf(aside) == damaged);
    EXPECT_TRUE(store->getConversations().empty());
  }
}

// Damage in a page no opening reads (a leaf of the messages in the middle of
// the file) stays in place at opening; the read that meets it ends every
// write to the file, and the next opening checks the file whole: it is put
// aside when the damage is still there, and kept when the fault is gone.
TEST_F(KRMsgDataBaseTest, DamageAReadMeetsEndsTheWritesAndTheNextOpeningPutsTheFileAside) {
  constexpr size_t kPage = 4096;
  struct Case {
    const char* name;
    bool goneBeforeReopening;  // the file's own bytes are back before the next opening
  };
  const Case cases[] = {{"the damage stays", false}, {"the fault is gone at the next opening", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(someMessagesOpenedOnce());
    const std::string whole = bytesOf(path());
    const auto leaves = rawRows("SELECT pageno FROM dbstat WHERE name='msgTable' AND pagetype='leaf' ORDER BY path");
    ASSERT_GE(leaves.size(), 5u);
    const size_t page = std::stoul(leaves[leaves.size() / 2]);
    std::string damaged = whole;
    damaged.replace((page - 1) * kPage, kPage, garbage(kPage, 17));
    writeBytes(path(), damaged);

    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->brokenFileMovedTo(), "") << "the opening read the whole file";
    for (int peer = 40; peer < 47; ++peer)
      (void)store->getMessages(std::to_string(peer), KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 100, false);
    EXPECT_FALSE(store->saveMessage(makeMsg({.id = 900, .peer = "41", .time = 5000, .server = "s900"})));
    EXPECT_FALSE(store->deleteSomeOneMessage("42"));
    store->setSomeOneMessageReaded("43");
    store.reset();
    EXPECT_TRUE(bytesOf(path()) == damaged) << "a damaged file was written";

    if (c.goneBeforeReopening) writeBytes(path(), whole);
    store = open();
    ASSERT_TRUE(store);
    if (c.goneBeforeReopening) {
      EXPECT_EQ(store->brokenFileMovedTo(), "");
      EXPECT_EQ(store->getMessages("41", KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 100, false).size(),
                43u);
    } else {
      const std::string aside = store->brokenFileMovedTo();
      ASSERT_NE(aside, "");
      EXPECT_TRUE(bytesOf(aside) == damaged);
      EXPECT_TRUE(store->getConversations().empty());
    }
    // Either way the store takes writes again, and the opening after keeps them.
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 900, .peer = "41", .time = 5000, .server = "s900"})));
    store.reset();
    store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->brokenFileMovedTo(), "");
    EXPECT_TRUE(store->getMessage(900));
  }
}

TEST_F(KRMsgDataBaseTest, AWriteTheDiskRefusesFailsWithItsReasonAndLeavesNoTransactionOpen) {
  struct Case {
    test::RefusingStoreDisk::Refusal refusal;
    int code;
  };
  const Case cases[] = {{test::RefusingStoreDisk::Refusal::kFull, KRMsgDataBase::kErrorDiskFull},
                        {test::RefusingStoreDisk::Refusal::kReadOnly, KRMsgDataBase::kErrorNoWriteAccess}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    base::file::remove(path());
    test::RefusingStoreDisk disk;
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 1, .peer = "42", .time = 10, .server = "s1"})));
    disk.refuse(c.refusal);
    base::Error error;
    auto conversation = std::make_shared<KRConversationInfo>("42", std::nullopt);
    auto refused = makeMsg({.id = 2, .peer = "42", .time = 11, .status = 0, .isSender = true});
    conversation->setLatestMsg(refused);
    EXPECT_FALSE(store->saveMessages({refused}, {conversation}, &error));
    EXPECT_EQ(error.domain, KRMsgDataBase::kErrorDomain);
    EXPECT_EQ(error.code, c.code) << error.description;
    EXPECT_GT(disk.refusedWrites(), 0);
    EXPECT_FALSE(store->getMessage(2));
    // Once the disk takes writes again, so does the store: nothing waits in
    // a transaction the failed commit left open.
    disk.refuse(test::RefusingStoreDisk::Refusal::kNone);
    ASSERT_TRUE(store->saveMessage(makeMsg({.id = 3, .peer = "42", .time = 12, .server = "s3"})));
    EXPECT_TRUE(store->getMessage(3));
    store.reset();
    store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->getMessage(3));
    EXPECT_FALSE(store->getMessage(2));
  }
}

// Writers on real threads while the disk goes full and back again: a save
// that answered true is in the file after reopening (a failed commit leaves
// no transaction open for the next writer to join and lose).
TEST_F(KRMsgDataBaseTest, ThreadsWritingWhileTheDiskFillsKeepEverySaveTheyWereToldOf) {
  base::file::remove(path());
  test::RefusingStoreDisk disk;
  auto store = open();
  ASSERT_TRUE(store);
  constexpr int kThreads = 4;
  constexpr int kBatches = 30;
  std::atomic<bool> writing{true};
  std::atomic<int> successes{0};
  // Full for a moment, then taking writes until one more save got through.
  std::thread flipper([&] {
    while (writing.load()) {
      disk.refuse(test::RefusingStoreDisk::Refusal::kFull);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      disk.refuse(test::RefusingStoreDisk::Refusal::kNone);
      const int before = successes.load();
      while (writing.load() && successes.load() == before) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::vector<std::vector<uint64_t>> told(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      // A thread goes on past its batches until one of its saves got
      // through: on a loaded machine one full spell can outlast every batch
      // of a thread, leaving nothing to check.
      bool keptOne = false;
      for (int b = 0; b < 5000 && (b < kBatches || !keptOne); b++) {
        std::vector<MsgPtr> batch;
        for (int i = 0; i < 5; i++) {
          const uint64_t id = static_cast<uint64_t>(t * 1000000 + b * 100 + i + 1);
          batch.push_back(makeMsg({.id = id, .peer = "p" + std::to_string(t), .time = id, .status = 2}));
        }
        auto conversation = KRConversationInfo::initWithUser("p" + std::to_string(t), std::nullopt);
        conversation->setLatestMsg(batch.back());
        if (!store->saveMessages(batch, {conversation})) {
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          continue;
        }
        for (const auto& m : batch) told[size_t(t)].push_back(m->msgId);
        keptOne = true;
        ++successes;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  writing = false;
  flipper.join();
  EXPECT_GT(disk.refusedWrites(), 0);
  ASSERT_TRUE(store->saveMessage(makeMsg({.id = 999999, .peer = "last", .time = 1, .status = 2})));
  store.reset();
  store = open();
  ASSERT_TRUE(store);
  size_t saved = 0;
  for (const auto& ids : told)
    for (uint64_t id : ids) {
      EXPECT_TRUE(store->getMessage(id)) << id;
      ++saved;
    }
  EXPECT_GT(saved, 0u);
  EXPECT_TRUE(store->getMessage(999999));
}

}  // namespace
}  // namespace parlix
