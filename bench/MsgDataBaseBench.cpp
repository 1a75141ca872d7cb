// The message store against plain SQLite doing the same work on the same
// files: saving 100,000 messages in batches of 100, loading the list of 1,000
// conversations from a 1,000,000-message file, and paging 20 messages back
// from the middle of a 100,000-message conversation. The plain variants build
// the same records from the rows; the "RawRows" variants only copy the column
// values and show what building the records (parsing their JSON) costs.
//
// The large file is built once per run in a temporary folder.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/RawSqlite.h"
#include "bench/Smoke.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"

namespace {

using namespace parlix;
using bench::columnText;

// Must be a multiple of kBatch: saveBatches makes kSaveTotal / kBatch vectors and indexes them by
// i / kBatch, so a remainder would index past the last one. 100,000 gives 1,000 batches and 1,000
// gives 10.
const int kSaveTotal = bench::sized(100000, 1000);
constexpr int kBatch = 100;
const int kConversations = bench::sized(1000, 20);
// Must exceed kBigConversation by at least kConversations - 1. A conversation without messages
// would keep 0 as its latest id, which no message has, and the raw loading benchmarks would then
// count too few matches.
const int kTotalMessages = bench::sized(1000000, 2000);
// Half of this must be at least kPage, because paging starts at index kBigConversation / 2 and
// needs a full page of older messages.
const int kBigConversation = bench::sized(100000, 500);
constexpr int kPage = 20;
constexpr int64_t kStartTime = 1796083200;

// Set in main before the benchmarks run; freshFile builds its paths from it.
std::string g_folder;

// The id at the end makes each body distinct while the JSON keeps one shape, so the parsing work
// is nearly equal from message to message.
std::string bodyText(int64_t i) {
  return "{\"id\":1,\"body\":\"晚上七点在老地方见，记得带上那本书。 message " + std::to_string(i) + "\"}";
}

std::string extText(int64_t i) {
  return "{\"uinfo\":{\"id\":\"20002\",\"name\":\"小明\"},\"message_iden\":\"m" + std::to_string(i) + "\"}";
}

// Peers start at 20000, which keeps them apart from "10001", the bench's own user. In the large
// file peerOf(0) is the long conversation.
std::string peerOf(int conversation) { return std::to_string(20000 + conversation); }

// Even ids are messages sent by "10001", odd ids come from the peer. Fields not set here, such as
// bsid and ext1, keep the record's defaults and are still bound by rawInsert.
std::shared_ptr<KRMsgItemInfo> makeMsg(int64_t id, const std::string& peer, int64_t time) {
  auto m = std::make_shared<KRMsgItemInfo>();
  m->msgId = static_cast<uint64_t>(id);
  m->peerUserId = peer;
  m->peerName = "小明";
  m->setMsgBody(bodyText(id));
  m->peerAvatar = "avatar-" + peer;
  m->msgStatus = 3;
  m->msgType = 1;
  m->createTime = static_cast<uint64_t>(time);
  m->isSender = id % 2 == 0;
  m->senderUserId = m->isSender ? "10001" : peer;
  m->setExtContent(extText(id));
  m->setSerMsgId("10001-conv-" + peer + "-" + std::to_string(id));
  m->setMsgSequece(1);
  return m;
}

// --- plain SQLite ---------------------------------------------------------------

struct RawRow {
  // The strings own their bytes, since the text SQLite hands out is valid only until the next
  // step, and rows are kept longer than that.
  int64_t msgUid = 0, createTime = 0, svrId = 0;
  int status = 0, type = 0, isSender = 0, groupMsg = 0;
  std::string peerId, peerNick, body, avatar, senderId, ext, serMsgId, bsid, ext1, ext2;
};

// Reads by position: the indexes follow the column order named in kInsert, counted from 0 here and
// from 1 when binding. A change of column order in msgTable must be made here and in readRecord
// too.
RawRow readRow(sqlite3_stmt* s) {
  RawRow r;
  r.msgUid = sqlite3_column_int64(s, 0);
  r.peerId = columnText(s, 1);
  r.peerNick = columnText(s, 2);
  r.body = columnText(s, 3);
  r.avatar = columnText(s, 4);
  r.status = sqlite3_column_int(s, 5);
  r.type = sqlite3_column_int(s, 6);
  r.createTime = sqlite3_column_int64(s, 7);
  r.isSender = sqlite3_column_int(s, 8);
  r.groupMsg = sqlite3_column_int(s, 9);
  r.senderId = columnText(s, 10);
  r.ext = columnText(s, 11);
  r.serMsgId = columnText(s, 12);
  r.bsid = columnText(s, 13);
  r.ext1 = columnText(s, 14);
  r.ext2 = columnText(s, 15);
  r.svrId = sqlite3_column_int64(s, 16);
  return r;
}

// Keeps NULL apart from an empty string. The type is asked for first because SQLite leaves it
// undefined once reading the value has converted it.
std::optional<std::string> columnOptText(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return columnText(s, i);
}

// The same record the store builds from a row.
std::shared_ptr<KRMsgItemInfo> readRecord(sqlite3_stmt* s) {
  auto m = std::make_shared<KRMsgItemInfo>();
  m->peerUserId = columnOptText(s, 1);
  m->peerName = columnOptText(s, 2);
  m->setMsgBody(columnOptText(s, 3));
  m->peerAvatar = columnOptText(s, 4);
  m->msgStatus = sqlite3_column_int(s, 5);
  m->isSender = sqlite3_column_int(s, 8) != 0;
  m->msgType = sqlite3_column_int(s, 6);
  // SQLite integers are signed. The cast on insert and the opposite cast here bring back the same
  // 64 bits, even for an id above the signed maximum, which is stored as a negative number.
  m->msgId = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
  m->createTime = static_cast<uint64_t>(sqlite3_column_int64(s, 7));
  m->isGroupMsg = sqlite3_column_int(s, 9) != 0;
  m->senderUserId = columnOptText(s, 10);
  m->setExtContent(columnOptText(s, 11));
  m->setSerMsgId(columnOptText(s, 12));
  m->svrMsgIDNum = static_cast<uint64_t>(sqlite3_column_int64(s, 16));
  m->bsid = columnOptText(s, 13);
  m->ext1 = columnOptText(s, 14);
  // Column 15 is u_ext2, which rawInsert fills from ext2(). SQLite converts text to a number here
  // and yields 0 for NULL or for text that does not start with one.
  m->setMsgSequece(sqlite3_column_int(s, 15));
  return m;
}

// SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the string must stay in
// place, unchanged, until the statement has been stepped. An absent value is stored as NULL, not
// as empty text.
void bindText(sqlite3_stmt* s, int i, const std::optional<std::string>& text) {
  if (text)
    sqlite3_bind_text(s, i, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
  else
    sqlite3_bind_null(s, i);
}

// The seventeen columns and placeholders pair up with the bind indexes 1 to 17 in rawInsert; a
// column added here needs its bind there.
constexpr const char* kInsert =
    "INSERT INTO msgTable (msg_uid, peer_id, peer_nick, msg_body, peer_avatar, status, type, create_time, "
    "is_sender, group_msg, sender_id, ext_content, ser_msgid, bsid, u_ext1, u_ext2, new_svrID) "
    "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

// Writes the batch in one transaction with one prepared statement. Without the transaction SQLite
// would commit after each row, and those commits would outweigh the inserts.
void rawInsert(sqlite3* db, const std::vector<std::shared_ptr<KRMsgItemInfo>>& batch) {
  sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
  for (const auto& m : batch) {
    sqlite3_bind_int64(s, 1, static_cast<int64_t>(m->msgId));
    bindText(s, 2, m->peerUserId);
    bindText(s, 3, m->peerName);
    bindText(s, 4, m->msgBody());
    bindText(s, 5, m->peerAvatar);
    sqlite3_bind_int(s, 6, m->msgStatus);
    sqlite3_bind_int(s, 7, m->msgType);
    sqlite3_bind_int64(s, 8, static_cast<int64_t>(m->createTime));
    sqlite3_bind_int(s, 9, m->isSender);
    sqlite3_bind_int(s, 10, m->isGroupMsg);
    bindText(s, 11, m->senderUserId);
    bindText(s, 12, m->extContent());
    bindText(s, 13, m->serMsgId());
    bindText(s, 14, m->bsid);
    bindText(s, 15, m->ext1);
    bindText(s, 16, m->ext2());
    sqlite3_bind_int64(s, 17, static_cast<int64_t>(m->svrMsgIDNum));
    sqlite3_step(s);
    // SQLite rejects binds on a statement that has been stepped but not reset. A reset keeps the
    // old bindings, which is why bindText binds NULL explicitly instead of skipping an absent
    // value.
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
}

// Creates no tables, so callers pass a file already made by freshFile. The caller owns the handle
// and closes it.
sqlite3* rawOpen(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  return db;
}

// Prepares `sql`, lets `bind` fill its parameters, and calls `row` for every row.
template <typename Bind, typename Row>
void forEachRow(sqlite3* db, const std::string& sql, Bind&& bind, Row&& row) {
  // An error ends the loop just as the last row does, so callers check their counts afterwards.
  // `row` must copy what it needs, because the next step invalidates the current row's text.
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  bind(s);
  while (sqlite3_step(s) == SQLITE_ROW) row(s);
  sqlite3_finalize(s);
}

// For statements without parameters: passes a `bind` that does nothing to the overload above.
template <typename Row>
void forEachRow(sqlite3* db, const std::string& sql, Row&& row) {
  forEachRow(db, sql, [](sqlite3_stmt*) {}, std::forward<Row>(row));
}

// Message i gets id i + 1 and one of 50 peers in rotation. For example i = 249 lands in batch 2
// with id 250 and peer "20049".
std::vector<std::vector<std::shared_ptr<KRMsgItemInfo>>> saveBatches() {
  std::vector<std::vector<std::shared_ptr<KRMsgItemInfo>>> batches(kSaveTotal / kBatch);
  for (int i = 0; i < kSaveTotal; i++)
    batches[i / kBatch].push_back(makeMsg(i + 1, peerOf(i % 50), kStartTime + i));
  return batches;
}

// A fresh current-schema file, made by the store itself.
std::string freshFile(const std::string& name) {
  std::string path = g_folder + "/" + name;
  // Each iteration saves the same ids again, so the previous file has to go first.
  base::file::remove(path);
  // The returned store is not kept; the call is made for the tables it leaves in the file, which
  // the raw variants rely on.
  KRMsgDataBase::openAtPath("10001", path);
  return path;
}

// --- saving ---------------------------------------------------------------------

void BM_SaveMessages_Store(benchmark::State& state) {
  auto batches = saveBatches();
  for (auto _ : state) {
    state.PauseTiming();
    auto store = KRMsgDataBase::openAtPath("10001", freshFile("save-store.db"));
    state.ResumeTiming();
    for (const auto& batch : batches)
      if (!store->saveMessages(batch)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * kSaveTotal);
}
BENCHMARK(BM_SaveMessages_Store)->Unit(benchmark::kMillisecond);

void BM_SaveMessages_RawSQLite(benchmark::State& state) {
  auto batches = saveBatches();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = rawOpen(freshFile("save-raw.db"));
    state.ResumeTiming();
    for (const auto& batch : batches) rawInsert(db, batch);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSaveTotal);
}
BENCHMARK(BM_SaveMessages_RawSQLite)->Unit(benchmark::kMillisecond);

// --- the large file -------------------------------------------------------------

struct LargeFile {
  std::string path;
  // Time and id of one and the same message, together the position the paging benchmarks start
  // from.
  int64_t middleTime = 0;
  int64_t middleId = 0;
};

// Conversation 0 holds 100,000 messages, the other 999 share the rest; one
// conversation row each, as the manager writes them.
const LargeFile& largeFile() {
  // A local static, so the first call builds the file and later calls reuse it. The benchmarks
  // call this before their timed loops, which keeps the build out of the results.
  static LargeFile file = [] {
    LargeFile f;
    f.path = freshFile("large.db");
    sqlite3* db = rawOpen(f.path);
    // Skips waiting for the disk while filling a throwaway file. The setting belongs to this
    // connection and does not carry over to those the benchmarks open.
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    std::vector<int64_t> latest(kConversations, 0);
    std::vector<std::shared_ptr<KRMsgItemInfo>> batch;
    int64_t id = 0;
    // At full size 900,000 messages are split among 999 conversations: 900 each with 900 left
    // over, so conversations 1 to 900 get 901 and 901 to 999 get 900.
    const int perOther = (kTotalMessages - kBigConversation) / (kConversations - 1);
    const int extra = (kTotalMessages - kBigConversation) % (kConversations - 1);
    for (int c = 0; c < kConversations; c++) {
      int count = c == 0 ? kBigConversation : perOther + (c <= extra ? 1 : 0);
      for (int i = 0; i < count; i++) {
        ++id;
        // Conversations interleave in time; ids grow with arrival.
        int64_t time = kStartTime + static_cast<int64_t>(i) * 60 + c;
        batch.push_back(makeMsg(id, peerOf(c), time));
        // Overwritten by each message; ids and times both rise within a conversation, so its
        // newest message remains.
        latest[c] = id;
        // At full size this is i = 50,000, with id 50,001 and a time of kStartTime + 3,000,000.
        if (c == 0 && i == kBigConversation / 2) {
          f.middleTime = time;
          f.middleId = id;
        }
        if (batch.size() == 10000) {
          rawInsert(db, batch);
          batch.clear();
        }
      }
    }
    // Writes what the last full batch left over. At 1,000,000 messages that is nothing and an
    // empty transaction is committed; at 2,000 this is the only insert.
    rawInsert(db, batch);
    sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO  msgSeqTable (peer_id, msg_uid, unread_count, ext_int, conv_type, "
                       "peer_name, peer_avatar, lastestmsg_time, ext_varchar) values(?,?,?,?,?,?,?,?,?)",
                       -1, &s, nullptr);
    for (int c = 0; c < kConversations; c++) {
      std::string peer = peerOf(c);
      // SQLITE_TRANSIENT makes SQLite copy `peer`, which dies at the end of each pass while the
      // binding outlives the reset. The literals below live as long as the program and need no
      // copy.
      sqlite3_bind_text(s, 1, peer.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(s, 2, latest[c]);
      sqlite3_bind_int(s, 3, c % 3);
      sqlite3_bind_int(s, 4, 0);
      sqlite3_bind_int(s, 5, 0);
      sqlite3_bind_text(s, 6, "小明", -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 7, "avatar", -1, SQLITE_STATIC);
      sqlite3_bind_int(s, 8, 0);
      sqlite3_bind_null(s, 9);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return f;
  }();
  return file;
}

// --- loading the conversation list ----------------------------------------------

constexpr const char* kSelectConversations = "SELECT * FROM msgSeqTable";

void appendId(std::string& ids, int64_t id) {
  if (!ids.empty()) ids += ",";
  ids += std::to_string(id);
}

// The ids become part of the statement text, without quoting, as appendId adds only integers. An
// empty list gives "in ()", which SQLite accepts and which matches no row.
std::string messagesIn(const std::string& ids) { return "SELECT * FROM msgTable WHERE msg_uid in (" + ids + ")"; }

void BM_LoadConversations_Store(benchmark::State& state) {
  auto store = KRMsgDataBase::openAtPath("10001", largeFile().path);
  for (auto _ : state) {
    auto conversations = store->getConversations();
    if (conversations.size() != size_t(kConversations)) state.SkipWithError("wrong conversation count");
    benchmark::DoNotOptimize(conversations);
  }
}
BENCHMARK(BM_LoadConversations_Store)->Unit(benchmark::kMillisecond);

// The same statements building the same records.
void BM_LoadConversations_RawSQLite(benchmark::State& state) {
  sqlite3* db = rawOpen(largeFile().path);
  for (auto _ : state) {
    std::vector<std::shared_ptr<KRConversationInfo>> conversations;
    // Maps a peer to its index in `conversations`, because the second query returns messages in an
    // order of its own.
    std::unordered_map<std::string, size_t> byPeer;
    std::string ids;
    // The positions are those of the table, not of the INSERT in largeFile: there the type is
    // fifth and the name sixth, here they are read at 6 and 8.
    forEachRow(db, kSelectConversations, [&](sqlite3_stmt* s) {
      auto c = KRConversationInfo::initWithUser(columnText(s, 0), std::nullopt);
      c->unreadedNum = sqlite3_column_int(s, 2);
      c->shieldhasNewMsgs = sqlite3_column_int(s, 3) != 0;
      c->setConversationType(sqlite3_column_int(s, 6), false);
      c->setPeerName(columnOptText(s, 8));
      c->setPeerAvatar(columnOptText(s, 9));
      c->setLatestMsgRecvTime(static_cast<uint64_t>(sqlite3_column_int64(s, 7)));
      appendId(ids, sqlite3_column_int64(s, 1));
      // Must come before the push_back: the current size is the index this conversation is about
      // to get, and the move leaves `c` empty.
      byPeer.emplace(c->peerId, conversations.size());
      conversations.push_back(std::move(c));
    });
    size_t matched = 0;
    forEachRow(db, messagesIn(ids), [&](sqlite3_stmt* s) {
      auto msg = readRecord(s);
      auto it = byPeer.find(msg->peerUserId.value_or(""));
      if (it == byPeer.end()) return;
      conversations[it->second]->addMsg(msg);
      matched++;
    });
    // Each conversation row names one message, so a complete load matches exactly kConversations
    // of them.
    if (matched != size_t(kConversations)) state.SkipWithError("wrong conversation count");
    benchmark::DoNotOptimize(conversations);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_LoadConversations_RawSQLite)->Unit(benchmark::kMillisecond);

// For reference: plain rows, no records.
void BM_LoadConversations_RawRows(benchmark::State& state) {
  sqlite3* db = rawOpen(largeFile().path);
  struct RawConversation {
    std::string peerId, name, avatar;
    int64_t msgUid = 0, time = 0;
    int unread = 0, extInt = 0, type = 0;
    RawRow latest;
  };
  for (auto _ : state) {
    std::vector<RawConversation> conversations;
    std::string ids;
    forEachRow(db, kSelectConversations, [&](sqlite3_stmt* s) {
      RawConversation c;
      c.peerId = columnText(s, 0);
      c.msgUid = sqlite3_column_int64(s, 1);
      c.unread = sqlite3_column_int(s, 2);
      c.extInt = sqlite3_column_int(s, 3);
      c.type = sqlite3_column_int(s, 6);
      c.time = sqlite3_column_int64(s, 7);
      c.name = columnText(s, 8);
      c.avatar = columnText(s, 9);
      appendId(ids, c.msgUid);
      conversations.push_back(std::move(c));
    });
    size_t matched = 0;
    forEachRow(db, messagesIn(ids), [&](sqlite3_stmt* s) {
      RawRow row = readRow(s);
      for (auto& c : conversations)
        if (c.peerId == row.peerId) {
          // The move empties `row`, so the loop has to stop before another comparison reads
          // row.peerId.
          c.latest = std::move(row);
          matched++;
          break;
        }
    });
    if (matched != size_t(kConversations)) state.SkipWithError("wrong conversation count");
    benchmark::DoNotOptimize(conversations);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_LoadConversations_RawRows)->Unit(benchmark::kMillisecond);

// --- paging back from the middle of a long conversation -------------------------

void BM_PageBack_Store(benchmark::State& state) {
  const LargeFile& f = largeFile();
  auto store = KRMsgDataBase::openAtPath("10001", f.path);
  for (auto _ : state) {
    auto page = store->getMessages(peerOf(0), f.middleTime, f.middleId, kPage, false);
    if (page.size() != kPage) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_PageBack_Store)->Unit(benchmark::kMicrosecond);

// Pages back with the store's statement; `read` makes one entry of the page from a row.
template <typename Read>
void pageBackRaw(benchmark::State& state, Read read) {
  const LargeFile& f = largeFile();
  sqlite3* db = rawOpen(f.path);
  std::string peer = peerOf(0);
  for (auto _ : state) {
    // decltype takes the type `read` returns without calling it, so the same code fills a page of
    // RawRow or of record pointers.
    std::vector<decltype(read(nullptr))> page;
    page.reserve(kPage);
    forEachRow(
        db,
        "SELECT * FROM msgTable WHERE peer_id=? and create_time<=? and (create_time<? or msg_uid<?) "
        "ORDER BY create_time DESC, msg_uid DESC LIMIT ?",
        [&](sqlite3_stmt* s) {
          sqlite3_bind_text(s, 1, peer.c_str(), -1, SQLITE_STATIC);
          // The time is bound twice. Older rows pass, rows of the same time pass only with a
          // smaller id, and the starting message itself drops out. Without the first condition a
          // newer row with a smaller id would pass too. From id 50,001 the page is ids 50,000 down
          // to 49,981.
          sqlite3_bind_int64(s, 2, f.middleTime);
          sqlite3_bind_int64(s, 3, f.middleTime);
          sqlite3_bind_int64(s, 4, f.middleId);
          sqlite3_bind_int(s, 5, kPage);
        },
        [&](sqlite3_stmt* s) { page.push_back(read(s)); });
    if (page.size() != kPage) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
  sqlite3_close(db);
}

// The same statement building the same records.
void BM_PageBack_RawSQLite(benchmark::State& state) { pageBackRaw(state, readRecord); }
BENCHMARK(BM_PageBack_RawSQLite)->Unit(benchmark::kMicrosecond);

// For reference: plain rows, no records.
void BM_PageBack_RawRows(benchmark::State& state) { pageBackRaw(state, readRow); }
BENCHMARK(BM_PageBack_RawRows)->Unit(benchmark::kMicrosecond);

}  // namespace

// A main of its own, because the folder and the sandbox have to be set up before the benchmarks
// run.
int main(int argc, char** argv) {
  // A writable array, since mkdtemp replaces the X characters in place with the name it chose.
  char pattern[] = "/tmp/parlix-msgdb-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  g_folder = pattern;
  parlix::base::Sandbox::setup(g_folder + "/sandbox");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removed only after the last benchmark, because the large file is shared among them.
  parlix::base::file::remove(g_folder);
  return 0;
}
