#include "data/KRMsgDataBase.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PathHelper.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "platform/base/Date.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace parlix {

namespace kr_msg_data_base {

using Text = std::optional<std::string>;
using Statement = SQLite::Statement;

// The answer of one step of a query.
enum class Step { kRow, kDone, kFailed };

// --- Statements ---------------------------------------------------------------

constexpr const char* kCreateMsgTable =
    "CREATE TABLE IF NOT EXISTS msgTable (msg_uid DOUBLE PRIMARY KEY,peer_id VARCHAR, peer_nick VARCHAR, "
    "msg_body VARCHAR, peer_avatar VARCHAR,  status INTERGER, type INTERGER, create_time DOUBLE, is_sender "
    "INTERGER, group_msg INTERGER, sender_id VARCHAR, ext_content VARCHAR)";
constexpr const char* kCreateMsgSeqTable =
    "CREATE TABLE IF NOT EXISTS msgSeqTable (peer_id VARCHAR PRIMARY KEY,msg_uid DOUBLE, unread_count "
    "INTERGER, ext_int INTERGER, ext_double DOUBLE, ext_varchar VARCHAR)";
constexpr const char* kCreateMsgIndex = "CREATE INDEX msgIndex ON msgTable (peer_id, create_time, msg_uid, status)";
constexpr const char* kCreateMsgIndex2 = "CREATE INDEX msgIndex2 ON msgTable (bsid)";
constexpr const char* kCreateMsgIndex3 = "CREATE INDEX msgIndex3 ON msgTable (new_svrID)";
// Own messages still being sent: a handful among all messages, read at every
// sign-in. Only those rows are in the index, so the read does not walk the
// whole table. Its terms must stay those of kSelectUnfinishedOwn.
constexpr const char* kCreateUnsentIndex =
    "CREATE INDEX IF NOT EXISTS msgIndexUnsent ON msgTable (msg_uid) WHERE is_sender=1 AND status&6==0";

// One row per server id in a conversation: an item the service hands again
// (its confirmation never went out before the client ended) finds its stored
// row, whatever the client kept in memory. Rows without a server id (own
// messages not sent yet) are not in the index.
constexpr const char* kCreateServerIdIndex =
    "CREATE UNIQUE INDEX msgIndexServerId ON msgTable (peer_id, ser_msgid) WHERE ser_msgid IS NOT NULL AND "
    "ser_msgid<>''";
constexpr std::string_view kServerIdIndex = "msgIndexServerId";
// Its terms must imply the index's, so that the index serves it.
constexpr const char* kMsgOfServerId =
    "SELECT msg_uid FROM msgTable WHERE peer_id=? AND ser_msgid=? AND ser_msgid<>'' LIMIT 1";
// The copies a file made before the index holds: every row repeating the
// server id of a row of its conversation taken in before it (smaller
// msg_uid), which is kept.
constexpr const char* kCollectServerIdCopies =
    "CREATE TEMP TABLE msgServerIdCopies AS SELECT m.msg_uid AS copy_uid, m.peer_id AS peer_id, m.status AS status "
    "FROM msgTable m JOIN (SELECT peer_id, ser_msgid, MIN(msg_uid) AS kept_uid FROM msgTable WHERE peer_id IS NOT "
    "NULL AND ser_msgid IS NOT NULL AND ser_msgid<>'' GROUP BY peer_id, ser_msgid HAVING COUNT(*)>1) k ON "
    "k.peer_id=m.peer_id AND k.ser_msgid=m.ser_msgid WHERE m.msg_uid<>k.kept_uid";
constexpr const char* kCountServerIdCopies = "SELECT COUNT(*) FROM temp.msgServerIdCopies";
// Each unread copy was counted once more in its row.
constexpr const char* kUncountServerIdCopies =
    "UPDATE msgSeqTable SET unread_count=MAX(0, IFNULL(unread_count,0)-(SELECT COUNT(*) FROM temp.msgServerIdCopies c "
    "WHERE c.peer_id=msgSeqTable.peer_id AND c.status&1==0)) WHERE peer_id IN (SELECT peer_id FROM "
    "temp.msgServerIdCopies WHERE status&1==0)";
constexpr const char* kDeleteServerIdCopies =
    "DELETE FROM msgTable WHERE msg_uid IN (SELECT copy_uid FROM temp.msgServerIdCopies)";
// A row that showed a copy shows its peer's latest remaining message: the
// kept first copy may be older than messages taken in after it.
constexpr const char* kRepointRowsOfCopies =
    "UPDATE msgSeqTable SET msg_uid=IFNULL((SELECT l.msg_uid FROM msgTable l WHERE l.peer_id=msgSeqTable.peer_id "
    "ORDER BY l.create_time DESC, l.msg_uid DESC LIMIT 1),0) WHERE msg_uid IN (SELECT copy_uid FROM "
    "temp.msgServerIdCopies)";
constexpr const char* kDropServerIdCopies = "DROP TABLE IF EXISTS temp.msgServerIdCopies";

constexpr const char* kUpsertConversation =
    "INSERT OR REPLACE INTO  msgSeqTable (peer_id, msg_uid, unread_count, ext_int, conv_type, peer_name, "
    "peer_avatar, lastestmsg_time, ext_varchar) values(?,?,?,?,?,?,?,?,?)";
constexpr const char* kSetUnreadCount = "UPDATE msgSeqTable SET  unread_count=? WHERE peer_id=?";
constexpr const char* kSetChatRoom = "UPDATE msgSeqTable SET  conv_type=? WHERE peer_id=?";
constexpr const char* kSetShieldRead = "UPDATE msgSeqTable SET  ext_int=? WHERE peer_id=?";
// Each conversation row with its latest message: the row's columns, then
// the marker column, then the message's (none when it is not stored).
constexpr const char* kSelectConversationsWithLatest =
    "SELECT s.*, NULL AS latest_msg_follows, m.* FROM msgSeqTable s LEFT JOIN msgTable m ON m.msg_uid=s.msg_uid";
constexpr std::string_view kLatestMsgMarker = "latest_msg_follows";
constexpr const char* kSelectConversationSummaries =
    "SELECT s.peer_id, s.unread_count, s.conv_type, m.msg_uid, m.create_time, m.group_msg FROM msgSeqTable s "
    "LEFT JOIN msgTable m ON m.msg_uid=s.msg_uid";
constexpr const char* kSelectMsgsIn = "SELECT * FROM msgTable WHERE msg_uid in ";

constexpr const char* kInsertMsg =
    "INSERT INTO msgTable (msg_uid, peer_id, peer_nick, msg_body, peer_avatar, status, type, create_time, "
    "is_sender, group_msg, sender_id, ext_content, ser_msgid, bsid, u_ext1, u_ext2, new_svrID) "
    "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr const char* kUpdateMsg =
    "UPDATE msgTable SET  peer_id=?, peer_nick=?, msg_body=?, peer_avatar=?, status=?, type=?, create_time=?, "
    "is_sender=?, group_msg=?, sender_id=?, ext_content=?, ser_msgid=?, bsid=?, u_ext1=?, u_ext2=?,new_svrID=?  "
    "WHERE msg_uid=?";
constexpr const char* kUpdateExt = "UPDATE msgTable SET   ext_content=? WHERE msg_uid=?";
constexpr const char* kMarkRead = "UPDATE msgTable SET status=status|1 WHERE peer_id=? AND status&1==0";
constexpr const char* kDeleteMsg = "DELETE FROM msgTable WHERE msg_uid=?";
constexpr const char* kDeletePeerMsgs = "DELETE FROM msgTable WHERE peer_id=?";
constexpr const char* kDeletePeerRow = "DELETE FROM msgSeqTable WHERE peer_id=?";

constexpr const char* kMaxMsgId = "SELECT MAX(msg_uid) AS msg_uid FROM msgTable";
constexpr const char* kSelectMsg = "SELECT * FROM msgTable WHERE msg_uid=?";
constexpr const char* kSelectMsgOfPeer = "SELECT * FROM msgTable WHERE msg_uid=? and peer_id=?";
constexpr const char* kSelectByBsid = "SELECT * FROM msgTable WHERE peer_id=? and bsid=?";
constexpr const char* kSelectUnread =
    "SELECT * FROM msgTable WHERE peer_id=? AND status&1==0 ORDER BY create_time DESC, msg_uid DESC LIMIT ?,?";
// One row per u_ext1 (the user a friend or greeting notice is about): the
// newest of each, as the lists show the latest notice from a person.
constexpr const char* kSelectUnreadPerUser =
    "select * from msgTable where msg_uid in (select msg_uid from (select msg_uid, row_number() over "
    "(partition by u_ext1 order by create_time DESC, msg_uid DESC) as ext1_rank from msgTable where peer_id =? "
    "and is_sender=?  AND status&1==0) where ext1_rank=1) order by create_time DESC, msg_uid DESC LIMIT ?,?";
// Keyset paging in (create_time, msg_uid) order: a row older in time is
// taken even when its local id is larger (received messages get their ids
// on arrival, their times from the server).
constexpr const char* kSelectBefore =
    "SELECT * FROM msgTable WHERE peer_id=? and create_time<=? and (create_time<? or msg_uid<?) "
    "ORDER BY create_time DESC, msg_uid DESC LIMIT ?";
constexpr const char* kSelectBeforePerUser =
    "select * from msgTable where msg_uid in (select msg_uid from (select msg_uid, row_number() over "
    "(partition by u_ext1 order by create_time DESC, msg_uid DESC) as ext1_rank from msgTable where peer_id =? "
    "and is_sender=? AND create_time<=? and (create_time<? or msg_uid<?)) where ext1_rank=1) "
    "order by create_time DESC, msg_uid DESC LIMIT ?";
constexpr const char* kSelectBeforeSvr =
    "SELECT * FROM msgTable WHERE peer_id=? and create_time<=? and new_svrID<? ORDER BY create_time DESC, "
    "new_svrID DESC LIMIT ?";
constexpr const char* kSelectAfterSvr =
    "SELECT * FROM msgTable WHERE peer_id=? and create_time>=? and new_svrID>? ORDER BY create_time ASC, "
    "new_svrID ASC LIMIT ?";
constexpr const char* kSelectAfter =
    "SELECT * FROM msgTable WHERE peer_id=? and create_time>=? and (create_time>? or msg_uid>?) "
    "ORDER BY create_time ASC, msg_uid ASC LIMIT ?";
// Own messages whose sending never finished, and own messages by the
// identity their extension carries (the caller compares the value exactly).
constexpr const char* kSelectUnfinishedOwn =
    "SELECT * FROM msgTable WHERE is_sender=1 AND status&6==0 ORDER BY msg_uid ASC";
constexpr const char* kSelectOwnWithIden =
    "SELECT * FROM msgTable WHERE peer_id=? AND is_sender=1 AND instr(ext_content, ?)>0 ORDER BY msg_uid DESC "
    "LIMIT 10";
// Received messages by the sender's identity in their extension: an item
// sent again (with a new server id) or handed again by the service is found
// by one look into the index, however long the conversation. Extensions that
// are not JSON are left out of it, so that they are stored as before.
constexpr const char* kCreateReceivedIdenIndex =
    "CREATE INDEX msgIndexReceivedIden ON msgTable (peer_id, json_extract(ext_content, '$.message_iden')) WHERE "
    "is_sender=0 AND json_valid(ext_content)";
constexpr std::string_view kReceivedIdenIndex = "msgIndexReceivedIden";
// Their terms must imply the indexes', so that the indexes serve them: an
// arriving item by server id or identity, a record being saved by the
// identity in its extension, as the index takes it.
constexpr const char* kArrivalOfServerIdOrIden =
    "SELECT msg_uid FROM msgTable WHERE peer_id=?1 AND ser_msgid=?2 AND ser_msgid<>'' UNION ALL SELECT msg_uid FROM "
    "msgTable WHERE peer_id=?1 AND is_sender=0 AND json_valid(ext_content) AND json_extract(ext_content, "
    "'$.message_iden')=?3 LIMIT 1";
// Arriving items, kArrivalChunk at a time (rows without a peer fill the
// last chunk): the ordinal of each one stored, by server id or by the
// identity in its extension.
constexpr int kArrivalChunk = 64;
std::string arrivalsOfChunkSql() {
  std::string rows;
  for (int i = 0; i < kArrivalChunk; ++i) rows += (i ? ",(" : "(") + std::to_string(i) + ",?,?,?)";
  return "WITH k(i, peer, server, ext) AS (VALUES " + rows +
         ") SELECT i FROM k WHERE EXISTS (SELECT 1 FROM msgTable m WHERE m.peer_id=k.peer AND m.ser_msgid=k.server "
         "AND m.ser_msgid<>'') OR EXISTS (SELECT 1 FROM msgTable m WHERE m.peer_id=k.peer AND m.is_sender=0 AND "
         "json_valid(m.ext_content) AND json_extract(m.ext_content, '$.message_iden')=(CASE WHEN json_valid(k.ext) "
         "THEN json_extract(k.ext, '$.message_iden') END))";
}
constexpr const char* kCopyOfRecord =
    "SELECT msg_uid FROM msgTable WHERE peer_id=?1 AND ser_msgid=?2 AND ser_msgid<>'' UNION ALL SELECT msg_uid FROM "
    "msgTable WHERE peer_id=?1 AND is_sender=0 AND json_valid(ext_content) AND json_extract(ext_content, "
    "'$.message_iden')=(CASE WHEN json_valid(?3) THEN json_extract(?3, '$.message_iden') END) LIMIT 1";
constexpr const char* kSelectGreet = "SELECT * FROM msgTable WHERE peer_id=? and u_ext1=? ORDER BY msg_uid DESC limit ?";
constexpr const char* kSelectReceived =
    "SELECT * FROM msgTable WHERE peer_id=? and is_sender=? order by create_time DESC, msg_uid DESC LIMIT ?";
constexpr const char* kSelectUnreadSources =
    "select u_ext1 from msgTable where peer_id =? and is_sender=?  AND status&1==0 group by u_ext1";

constexpr const char* kPeersOfMessages = "SELECT DISTINCT peer_id FROM msgTable WHERE peer_id IS NOT NULL";
constexpr const char* kUnreadPerPeer =
    "SELECT COUNT(*) count, peer_id FROM msgTable WHERE status&1==0  GROUP BY peer_id";
constexpr const char* kInsertConversationRow = "INSERT INTO msgSeqTable (peer_id, msg_uid, unread_count) values(?,?,?)";
constexpr const char* kWeakNotifiedPeers =
    "SELECT COUNT(*) count, peer_id FROM msgTable WHERE status&8 > 0 GROUP BY peer_id";
constexpr const char* kWeakNotifyToUnread = "UPDATE msgTable SET status=status&~8&~1 WHERE peer_id=? AND status&8>0";

// Peers with messages but no conversation row (a loose scan of msgIndex).
constexpr const char* kPeersWithoutRow =
    "WITH RECURSIVE peers(id) AS (SELECT MIN(peer_id) FROM msgTable UNION ALL SELECT (SELECT MIN(peer_id) FROM "
    "msgTable WHERE peer_id > peers.id) FROM peers WHERE peers.id IS NOT NULL) SELECT id FROM peers WHERE id IS "
    "NOT NULL AND id NOT IN (SELECT peer_id FROM msgSeqTable WHERE peer_id IS NOT NULL)";
// The same among the peers whose messages changed since the last check.
constexpr const char* kUncheckedPeersWithoutRow =
    "SELECT u.peer_id FROM msgUncheckedPeers u WHERE u.peer_id NOT IN (SELECT peer_id FROM msgSeqTable WHERE "
    "peer_id IS NOT NULL) AND EXISTS (SELECT 1 FROM msgTable m WHERE m.peer_id=u.peer_id) ORDER BY u.peer_id";

// Peers whose messages were taken in, moved in time or lost their row's
// message since the conversation rows were last checked at an opening: only
// those rows can have fallen behind, so an opening checks only them. The
// triggers keep the list whoever writes the messages; the deletion of a
// row's message is added by the store (a trigger on deletions would make
// clearing every message walk the whole table). A file without the list is
// checked whole once, and then watched.
constexpr const char* kCreateUncheckedPeers = "CREATE TABLE msgUncheckedPeers (peer_id VARCHAR PRIMARY KEY)";
constexpr const char* kCreateUncheckedOnInsert =
    "CREATE TRIGGER msgUncheckedOnInsert AFTER INSERT ON msgTable WHEN NEW.peer_id IS NOT NULL BEGIN INSERT OR "
    "IGNORE INTO msgUncheckedPeers (peer_id) VALUES (NEW.peer_id); END";
constexpr const char* kCreateUncheckedOnUpdate =
    "CREATE TRIGGER msgUncheckedOnUpdate AFTER UPDATE OF peer_id, create_time, msg_uid ON msgTable WHEN "
    "NEW.peer_id IS NOT OLD.peer_id OR NEW.create_time IS NOT OLD.create_time OR NEW.msg_uid IS NOT OLD.msg_uid "
    "BEGIN INSERT OR IGNORE INTO msgUncheckedPeers (peer_id) SELECT NEW.peer_id WHERE NEW.peer_id IS NOT NULL "
    "UNION SELECT OLD.peer_id WHERE OLD.peer_id IS NOT NULL; END";
constexpr const char* kUncheckedWatchParts =
    "SELECT COUNT(*) FROM sqlite_master WHERE (type='table' AND name='msgUncheckedPeers') OR (type='trigger' AND "
    "name IN ('msgUncheckedOnInsert','msgUncheckedOnUpdate'))";
constexpr int kUncheckedWatchPartCount = 3;
constexpr const char* kDropUncheckedWatch =
    "DROP TRIGGER IF EXISTS msgUncheckedOnInsert; DROP TRIGGER IF EXISTS msgUncheckedOnUpdate; DROP TABLE IF "
    "EXISTS msgUncheckedPeers";
constexpr const char* kAnyUncheckedPeer = "SELECT EXISTS (SELECT 1 FROM msgUncheckedPeers)";
constexpr const char* kClearUncheckedPeers = "DELETE FROM msgUncheckedPeers";
// The peer of a message about to be deleted, when the message is its row's.
constexpr const char* kUncheckRowOfMsg =
    "INSERT OR IGNORE INTO msgUncheckedPeers (peer_id) SELECT m.peer_id FROM msgTable m JOIN msgSeqTable s ON "
    "s.peer_id=m.peer_id AND s.msg_uid=m.msg_uid WHERE m.msg_uid=?";
constexpr const char* kLatestOfPeer =
    "SELECT msg_uid FROM msgTable WHERE peer_id=? ORDER BY create_time DESC, msg_uid DESC LIMIT 1";
constexpr const char* kUnreadOfPeer = "SELECT COUNT(*) FROM msgTable WHERE peer_id=? AND status&1==0";
constexpr const char* kLatestRowOfPeer =
    "SELECT msg_uid, create_time, peer_nick, peer_avatar FROM msgTable WHERE peer_id=? ORDER BY create_time DESC, "
    "msg_uid DESC LIMIT 1";
constexpr const char* kRestoreConversationRow =
    "INSERT INTO msgSeqTable (peer_id, msg_uid, unread_count, peer_name, peer_avatar, lastestmsg_time) "
    "values(?,?,?,?,?,?)";
// Rows with messages taken in after their latest one: larger local id, time
// not before it (a row whose message is gone takes every larger id). The
// unary "+" keeps the planner on msgIndex (peer, time) instead of walking
// the msg_uid index of the whole table. A row whose message is the peer's
// last in (create_time, msg_uid) order can't be behind; that is one seek
// to the end of the peer's range in msgIndex, so only the other rows (few
// after a clean run) pay for the join and the search.
#define PLX_STALE_CONVERSATIONS(ROWS)                                                                           \
  "SELECT * FROM (SELECT s.peer_id, IFNULL(s.msg_uid,0) AS row_uid, IFNULL(m.create_time,-9223372036854775807) "  \
  "AS row_time, s.unread_count, (SELECT MAX(+n.msg_uid) FROM msgTable n WHERE n.peer_id=s.peer_id AND "           \
  "n.create_time>=IFNULL(m.create_time,-9223372036854775807) AND +n.msg_uid>IFNULL(s.msg_uid,0)) AS newer "       \
  "FROM " ROWS " LEFT JOIN msgTable m ON m.msg_uid=s.msg_uid AND m.peer_id=s.peer_id WHERE s.msg_uid IS "          \
  "NOT (SELECT l.msg_uid FROM msgTable l WHERE l.peer_id=s.peer_id ORDER BY l.create_time DESC, l.msg_uid DESC "  \
  "LIMIT 1)) WHERE newer IS NOT NULL"
constexpr const char* kStaleConversations = PLX_STALE_CONVERSATIONS("msgSeqTable s");
// The same among the peers whose messages changed since the last check.
constexpr const char* kStaleUncheckedConversations =
    PLX_STALE_CONVERSATIONS("msgUncheckedPeers u CROSS JOIN msgSeqTable s ON s.peer_id=u.peer_id");
#undef PLX_STALE_CONVERSATIONS
constexpr const char* kTimeOfMsg = "SELECT create_time FROM msgTable WHERE msg_uid=?";
constexpr const char* kUnreadAfter =
    "SELECT COUNT(*) FROM msgTable WHERE peer_id=? AND +msg_uid>? AND create_time>=? AND status&1==0";
constexpr const char* kCatchUpConversation =
    "UPDATE msgSeqTable SET msg_uid=?, unread_count=?, lastestmsg_time=MAX(IFNULL(lastestmsg_time,0),?) WHERE "
    "peer_id=?";
constexpr const char* kUpdateExt1 = "UPDATE msgTable SET u_ext1=? WHERE msg_uid=?";

constexpr int32_t kStatusSent = 2;
constexpr int32_t kStatusFailed = 4;
constexpr int32_t kExt1RepairLimit = 200;
// Result lists reserve the limit, within reason.
constexpr int32_t kMaxReserve = 1024;

// msg_uid has REAL affinity: ids above 2^53 would be stored as a nearby id.
bool storableId(uint64_t id) { return id <= KRMsgDataBase::kMaxStorableMsgId; }

// The store's reason for an SQLite result: a full disk and a file that may
// not be written are told apart, so the person can be told what to do.
int errorCodeOfResult(int result) {
  switch (result & 0xff) {
    case SQLITE_FULL:
      return KRMsgDataBase::kErrorDiskFull;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return KRMsgDataBase::kErrorNoWriteAccess;
    default:
      return KRMsgDataBase::kErrorStatement;
  }
}

base::Error storeError(int result, std::string description) {
  return base::Error::make(std::string(KRMsgDataBase::kErrorDomain), errorCodeOfResult(result), std::move(description));
}

// The SQLite result an exception carries; a generic error otherwise.
int resultOf(const std::exception& e) {
  if (auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e)) return sqlite->getErrorCode();
  return SQLITE_ERROR;
}

// Results that say the file itself is damaged (or is no database at all).
bool isBrokenFileResult(int result) { return (result & 0xff) == SQLITE_CORRUPT || (result & 0xff) == SQLITE_NOTADB; }

// Beside a file a statement found damaged: the next opening checks it whole.
std::string damageMarkOf(const std::string& path) { return path + ".damaged"; }

// The time column of a conversation row keeps the low 32 bits, as a signed number.
int32_t lowBits(int64_t time) { return static_cast<int32_t>(static_cast<uint32_t>(time & 0xffffffff)); }

uint64_t parseId(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// A LIKE pattern that matches `text` anywhere, literally (escape character "\").
std::string containsPattern(std::string_view text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

Text textAt(const Statement& s, int index) {
  if (index < 0) return std::nullopt;
  SQLite::Column column = s.getColumn(index);
  if (column.isNull()) return std::nullopt;
  return std::string(column.getText(), static_cast<size_t>(column.getBytes()));
}

int64_t int64At(const Statement& s, int index) { return index < 0 ? 0 : s.getColumn(index).getInt64(); }

int32_t int32At(const Statement& s, int index) { return index < 0 ? 0 : s.getColumn(index).getInt(); }

// The same reads on a raw statement, for the conversation list read at every
// launch, where the wrapper's per-column objects show.
Text textAt(sqlite3_stmt* s, int index) {
  if (index < 0 || sqlite3_column_type(s, index) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, index));
  if (!text) return std::string();
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, index)));
}

int64_t int64At(sqlite3_stmt* s, int index) { return index < 0 ? 0 : sqlite3_column_int64(s, index); }

int32_t int32At(sqlite3_stmt* s, int index) { return index < 0 ? 0 : sqlite3_column_int(s, index); }

int columnCount(const Statement& s) { return s.getColumnCount(); }
int columnCount(sqlite3_stmt* s) { return sqlite3_column_count(s); }
const char* columnName(const Statement& s, int index) { return s.getColumnName(index); }
const char* columnName(sqlite3_stmt* s, int index) { return sqlite3_column_name(s, index); }

void bindText(Statement& s, int index, const Text& text) {
  if (text)
    s.bindNoCopy(index, *text);
  else
    s.bind(index);
}

void bindValue(Statement& s, int index, const Text& text) { bindText(s, index, text); }

template <typename T>
void bindValue(Statement& s, int index, const T& value) {
  s.bind(index, value);
}

// Binds `values` to the parameters 1, 2, ... in order. Optional texts are
// bound without a copy: they must outlive the statement's use.
template <typename... Values>
void bindAll(Statement& s, const Values&... values) {
  int index = 1;
  (bindValue(s, index++, values), ...);
}

// Column positions of a query's result, found by name; unknown names stay -1.
using ColumnSlot = std::pair<const char*, int*>;
// Columns from `first` to the end; a name met twice takes the later column.
template <typename Row>
void resolveColumns(const Row& s, std::span<const ColumnSlot> slots, int first = 0, int end = -1) {
  if (end < 0) end = columnCount(s);
  for (int i = first; i < end; i++) {
    const char* text = columnName(s, i);
    std::string_view name = text ? text : "";
    for (const auto& [known, slot] : slots)
      if (name == known) *slot = i;
  }
}

// Column positions of a msgTable row, found by name.
struct MsgColumns {
  int msgUid = -1, peerId = -1, peerNick = -1, msgBody = -1, peerAvatar = -1, status = -1, type = -1,
      createTime = -1, isSender = -1, groupMsg = -1, senderId = -1, extContent = -1, serMsgid = -1, bsid = -1,
      uExt1 = -1, uExt2 = -1, newSvrId = -1;

  template <typename Row>
  explicit MsgColumns(const Row& s, int first = 0) {
    const ColumnSlot names[] = {
        {"msg_uid", &msgUid},         {"peer_id", &peerId},         {"peer_nick", &peerNick},
        {"msg_body", &msgBody},       {"peer_avatar", &peerAvatar}, {"status", &status},
        {"type", &type},              {"create_time", &createTime}, {"is_sender", &isSender},
        {"group_msg", &groupMsg},     {"sender_id", &senderId},     {"ext_content", &extContent},
        {"ser_msgid", &serMsgid},     {"bsid", &bsid},              {"u_ext1", &uExt1},
        {"u_ext2", &uExt2},           {"new_svrID", &newSvrId}};
    resolveColumns(s, names, first);
  }
};

// Back to its first row, without bindings, for the next use.
void rewind(Statement& s) {
  s.tryReset();
  s.clearBindings();
}

// Resets a statement taken from the cache when its use ends.
class StatementUse {
 public:
  explicit StatementUse(Statement* statement) : statement_(statement) {}
  ~StatementUse() {
    if (statement_) statement_->tryReset();
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  Statement* operator->() const { return statement_; }
  Statement& operator*() const { return *statement_; }
  explicit operator bool() const { return statement_ != nullptr; }

 private:
  Statement* statement_;
};

}  // namespace kr_msg_data_base

struct KRMsgDataBase::Impl {
  KRMsgDataBase& owner;
  std::recursive_mutex mutex;
  std::unique_ptr<SQLite::Database> db;
  std::unordered_map<std::string, std::unique_ptr<kr_msg_data_base::Statement>> statements;
  // Peers whose conversation rows were restored at opening.
  std::vector<std::string> restored;

  // The conversation list's query, kept raw (see textAt); finalized before
  // the connection closes.
  sqlite3_stmt* conversationsQuery = nullptr;

  explicit Impl(KRMsgDataBase& o) : owner(o) {}

  sqlite3_stmt* preparedConversationsQuery() {
    if (conversationsQuery) return conversationsQuery;
    if (const int rc = sqlite3_prepare_v3(db->getHandle(), kr_msg_data_base::kSelectConversationsWithLatest, -1,
                                          SQLITE_PREPARE_PERSISTENT, &conversationsQuery, nullptr);
        rc != SQLITE_OK) {
      PLX_LOG_ERROR("msg.db statement failed: {} ({})", kr_msg_data_base::kSelectConversationsWithLatest, lastError());
      noteResult(rc);
      sqlite3_finalize(conversationsQuery);
      conversationsQuery = nullptr;
    }
    return conversationsQuery;
  }

  kr_msg_data_base::Step step(sqlite3_stmt* s) {
    switch (const int rc = sqlite3_step(s)) {
      case SQLITE_ROW:
        return kr_msg_data_base::Step::kRow;
      case SQLITE_DONE:
        return kr_msg_data_base::Step::kDone;
      default:
        PLX_LOG_ERROR("msg.db statement failed: {} ({})", sqlite3_sql(s), lastError());
        noteResult(rc);
        return kr_msg_data_base::Step::kFailed;
    }
  }

  void logFailure(std::string_view sql, const std::exception& e) {
    PLX_LOG_ERROR("msg.db statement failed: {} ({})", sql, e.what());
    noteResult(kr_msg_data_base::resultOf(e));
  }

  // Set once a statement found the file damaged (see noteResult).
  bool damaged = false;

  // A statement that finds the file damaged ends the writes to it: the open
  // transaction is undone, every later write fails, and the mark beside the
  // file has the next opening check it whole and move it aside. The opening
  // itself reads only what it needs, so damage elsewhere shows here first.
  void noteResult(int result) {
    if (damaged || !db || !kr_msg_data_base::isBrokenFileResult(result)) return;
    damaged = true;
    sqlite3* handle = db->getHandle();
    PLX_LOG_ERROR("msg.db: {} is damaged ({}); written no more, checked and put aside at the next opening",
                  owner.dbPath_, sqlite3_errstr(result));
    if (sqlite3_get_autocommit(handle) == 0) sqlite3_exec(handle, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    // Checked when each statement runs, so prepared ones are held too.
    sqlite3_exec(handle, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    base::Error error;
    if (!base::file::writeAtomically(kr_msg_data_base::damageMarkOf(owner.dbPath_), sqlite3_errstr(result), &error))
      PLX_LOG_ERROR("msg.db: damage not marked ({}); found again when read", base::toString(error));
  }

  // A prepared statement, reset and without bindings; null when it can't be prepared.
  kr_msg_data_base::StatementUse cached(const std::string& sql) {
    auto it = statements.find(sql);
    if (it == statements.end()) {
      try {
        it = statements.emplace(sql, std::make_unique<kr_msg_data_base::Statement>(*db, sql)).first;
      } catch (const std::exception& e) {
        logFailure(sql, e);
        return kr_msg_data_base::StatementUse(nullptr);
      }
    }
    kr_msg_data_base::rewind(*it->second);
    return kr_msg_data_base::StatementUse(it->second.get());
  }

  // A statement used once (its text differs from call to call).
  std::unique_ptr<kr_msg_data_base::Statement> prepareOnce(const std::string& sql) {
    try {
      return std::make_unique<kr_msg_data_base::Statement>(*db, sql);
    } catch (const std::exception& e) {
      logFailure(sql, e);
      return nullptr;
    }
  }

  // Runs an update statement without arguments.
  bool exec(const std::string& sql) {
    try {
      db->exec(sql);
      return true;
    } catch (const std::exception& e) {
      logFailure(sql, e);
      return false;
    }
  }

  // Steps a bound update statement to its end.
  bool run(kr_msg_data_base::Statement& s) {
    try {
      s.exec();
      return true;
    } catch (const std::exception& e) {
      logFailure(s.getQuery(), e);
      return false;
    }
  }

  // Steps a query. The end of the rows and a failure (logged) are different
  // answers: code that must not act on a partial result checks for kFailed.
  [[nodiscard]] kr_msg_data_base::Step step(kr_msg_data_base::Statement& s) {
    try {
      return s.executeStep() ? kr_msg_data_base::Step::kRow : kr_msg_data_base::Step::kDone;
    } catch (const std::exception& e) {
      logFailure(s.getQuery(), e);
      return kr_msg_data_base::Step::kFailed;
    }
  }

  // Steps to the next row; false at the end and on a failure alike (for
  // reads that keep what they got).
  bool nextRow(kr_msg_data_base::Statement& s) { return step(s) == kr_msg_data_base::Step::kRow; }

  std::string lastError() { return db ? sqlite3_errmsg(db->getHandle()) : std::string(); }

  // False inside an open transaction: the caller's writes then join it.
  bool begin() { return sqlite3_get_autocommit(db->getHandle()) != 0 && exec("BEGIN TRANSACTION"); }
  bool commit() { return commit(nullptr); }
  // `error` (may be null) tells why a commit failed.
  bool commit(base::Error* error) {
    // SQLite ended the transaction itself on a failure (a full disk rolls
    // it back); the failed statement has told why.
    if (sqlite3_get_autocommit(db->getHandle()) != 0) {
      PLX_LOG_ERROR("msg.db: transaction rolled back after a failed write");
      return false;
    }
    if (exec("COMMIT TRANSACTION")) return true;
    const int result = sqlite3_extended_errcode(db->getHandle());
    if (error) *error = kr_msg_data_base::storeError(result, lastError());
    return false;
  }
  // A transaction that met a damaged file was rolled back already.
  void rollback() {
    if (sqlite3_get_autocommit(db->getHandle()) == 0) exec("ROLLBACK TRANSACTION");
  }

  // --- rows and records ---

  template <typename Row>
  MsgPtr convert2MsgItem(const Row& s, const kr_msg_data_base::MsgColumns& c) {
    auto msg = std::make_shared<KRMsgItemInfo>();
    msg->peerUserId = kr_msg_data_base::textAt(s, c.peerId);
    msg->peerName = kr_msg_data_base::textAt(s, c.peerNick);
    msg->setMsgBody(kr_msg_data_base::textAt(s, c.msgBody));
    msg->peerAvatar = kr_msg_data_base::textAt(s, c.peerAvatar);
    msg->msgStatus = kr_msg_data_base::int32At(s, c.status);
    msg->isSender = kr_msg_data_base::int32At(s, c.isSender) != 0;
    msg->msgType = kr_msg_data_base::int32At(s, c.type);
    msg->msgId = static_cast<uint64_t>(kr_msg_data_base::int64At(s, c.msgUid));
    msg->createTime = static_cast<uint64_t>(kr_msg_data_base::int64At(s, c.createTime));
    msg->isGroupMsg = kr_msg_data_base::int32At(s, c.groupMsg) != 0;
    msg->senderUserId = kr_msg_data_base::textAt(s, c.senderId);
    msg->setExtContent(kr_msg_data_base::textAt(s, c.extContent));
    msg->setSerMsgId(kr_msg_data_base::textAt(s, c.serMsgid));
    msg->svrMsgIDNum = static_cast<uint64_t>(kr_msg_data_base::int64At(s, c.newSvrId));
    msg->bsid = kr_msg_data_base::textAt(s, c.bsid);
    msg->ext1 = kr_msg_data_base::textAt(s, c.uExt1);
    kr_msg_data_base::Text sequence = kr_msg_data_base::textAt(s, c.uExt2);
    msg->setMsgSequece(sequence ? base::json::toInt(*sequence) : 0);
    if (!storedStatus && (msg->msgStatus & (kr_msg_data_base::kStatusSent | kr_msg_data_base::kStatusFailed)) == 0) {
      if (!(owner.msgIsInReSendQueue && owner.msgIsInReSendQueue(*msg))) msg->msgStatus |= kr_msg_data_base::kStatusFailed;
      if (owner.audioSending && owner.audioSending(*msg)) msg->msgStatus = 0;
    }
    return msg;
  }

  // Set (under the lock) while a query must give the stored status as it is.
  bool storedStatus = false;

  // Runs a bound query of whole msgTable rows into `out`, in statement order.
  // False when a step failed: `out` then holds only the rows before it.
  [[nodiscard]] bool collect(kr_msg_data_base::Statement& s, std::vector<MsgPtr>& out) {
    std::optional<kr_msg_data_base::MsgColumns> columns;
    for (;;) {
      switch (step(s)) {
        case kr_msg_data_base::Step::kDone:
          return true;
        case kr_msg_data_base::Step::kFailed:
          return false;
        case kr_msg_data_base::Step::kRow:
          if (!columns) columns.emplace(s);
          if (auto msg = convert2MsgItem(s, *columns)) out.push_back(std::move(msg));
          break;
      }
    }
  }

  // Reads keep the rows they got before a failure (logged).
  std::vector<MsgPtr> list(kr_msg_data_base::Statement& s, int32_t limit) {
    std::vector<MsgPtr> out;
    out.reserve(static_cast<size_t>(std::clamp(limit, 0, kr_msg_data_base::kMaxReserve)));
    if (!collect(s, out)) PLX_LOG_WARN("msg.db: query stopped after {} rows", out.size());
    return out;
  }

  // The records of a query of whole msgTable rows, `values` bound in order.
  template <typename... Values>
  std::vector<MsgPtr> listOf(const char* sql, int32_t limit, const Values&... values) {
    kr_msg_data_base::StatementUse s = cached(sql);
    if (!s) return {};
    kr_msg_data_base::bindAll(*s, values...);
    return list(*s, limit);
  }

  // The last record such a query gives; null when none.
  template <typename... Values>
  MsgPtr lastOf(const char* sql, const Values&... values) {
    auto rows = listOf(sql, 1, values...);
    return rows.empty() ? nullptr : rows.back();
  }

  // Runs an update statement with `values` bound in order.
  template <typename... Values>
  bool runWith(const char* sql, const Values&... values) {
    kr_msg_data_base::StatementUse s = cached(sql);
    if (!s) return false;
    kr_msg_data_base::bindAll(*s, values...);
    return run(*s);
  }

  // The stored row of the conversation holding the server id; 0 when none
  // does (or there is no server id).
  uint64_t storedMsgIdOfServerId(const kr_msg_data_base::Text& peerId, const kr_msg_data_base::Text& serverId) {
    if (!peerId || !serverId || serverId->empty()) return 0;
    kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kMsgOfServerId);
    if (!s) return 0;
    kr_msg_data_base::bindAll(*s, peerId, serverId);
    return step(*s) == kr_msg_data_base::Step::kRow ? static_cast<uint64_t>(kr_msg_data_base::int64At(*s, 0)) : 0;
  }

  // The stored row a record about to be inserted repeats: by server id, and
  // for a received one by the identity its extension carries.
  uint64_t storedCopyOf(const KRMsgItemInfo& msg) {
    const kr_msg_data_base::Text none;
    const auto& serverId = msg.serMsgId() && !msg.serMsgId()->empty() ? msg.serMsgId() : none;
    const auto& ext = msg.isSender ? none : msg.extContent();
    if (!msg.peerUserId || (!serverId && !ext)) return 0;
    kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kCopyOfRecord);
    if (!s) return 0;
    kr_msg_data_base::bindAll(*s, msg.peerUserId, serverId, ext);
    return step(*s) == kr_msg_data_base::Step::kRow ? static_cast<uint64_t>(kr_msg_data_base::int64At(*s, 0)) : 0;
  }

  // Inserts the records; one that repeats a stored row (storedCopyOf) is not
  // written again but added to `copies` (when given) with that row's id. The
  // check and the insert lie in one transaction under the lock, so a record
  // is stored once whatever ends the process in between, and the second of
  // two copies in one batch finds the first.
  bool insertMessages(const std::vector<MsgPtr>& msgs, base::Error* error, std::vector<StoredCopy>* copies) {
    return writeBatch(kr_msg_data_base::kInsertMsg, msgs, error,
                      [&](kr_msg_data_base::Statement& s, const MsgPtr& msg) {
                        const uint64_t stored = storedCopyOf(*msg);
                        if (stored != 0 && stored != msg->msgId) {
                          PLX_LOG_INFO("msg.db: message {} already stored as {}", msg->msgId, stored);
                          if (copies) copies->push_back({msg, stored});
                          return false;
                        }
                        s.bind(1, static_cast<int64_t>(msg->msgId));
                        bindMsgValues(s, *msg, 2);
                        return true;
                      });
  }

  // Rows a file made before the server id index got copies of messages the
  // service handed again: the first of each stays, the copies go, and the
  // rows neither count nor show them. The index goes in with it, in one
  // transaction; a failure leaves the file as it was for the next opening.
  void foldServerIdCopies() {
    if (hasIndex(kr_msg_data_base::kServerIdIndex) || !hasColumn("msgTable", "ser_msgid")) return;
    const bool began = begin();
    int64_t copies = 0;
    bool ok = exec(kr_msg_data_base::kDropServerIdCopies) && exec(kr_msg_data_base::kCollectServerIdCopies);
    if (ok) {
      kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kCountServerIdCopies);
      ok = s && step(*s) == kr_msg_data_base::Step::kRow;
      if (ok) copies = kr_msg_data_base::int64At(*s, 0);
    }
    ok = ok && (copies == 0 || (exec(kr_msg_data_base::kUncountServerIdCopies) &&
                                exec(kr_msg_data_base::kDeleteServerIdCopies) &&
                                exec(kr_msg_data_base::kRepointRowsOfCopies)));
    ok = ok && exec(kr_msg_data_base::kDropServerIdCopies) && exec(kr_msg_data_base::kCreateServerIdIndex);
    if (!began) {
      if (!ok) PLX_LOG_ERROR("msg.db: server id copies not folded");
      return;
    }
    if (ok && commit()) {
      if (copies > 0) PLX_LOG_WARN("msg.db: {} copies of messages stored twice removed", copies);
      return;
    }
    rollback();
    // The temporary table is not undone with the transaction's writes.
    (void)exec(kr_msg_data_base::kDropServerIdCopies);
    PLX_LOG_ERROR("msg.db: server id copies not folded; retried at the next opening");
  }

  // The 16 values after msg_uid, in column order, from `first` on.
  static void bindMsgValues(kr_msg_data_base::Statement& s, const KRMsgItemInfo& m, int first) {
    int i = first;
    kr_msg_data_base::bindText(s, i++, m.peerUserId);
    kr_msg_data_base::bindText(s, i++, m.peerName);
    kr_msg_data_base::bindText(s, i++, m.msgBody());
    kr_msg_data_base::bindText(s, i++, m.peerAvatar);
    s.bind(i++, m.msgStatus);
    s.bind(i++, m.msgType);
    s.bind(i++, static_cast<int64_t>(m.createTime));
    s.bind(i++, m.isSender ? 1 : 0);
    s.bind(i++, m.isGroupMsg ? 1 : 0);
    kr_msg_data_base::bindText(s, i++, m.senderUserId);
    kr_msg_data_base::bindText(s, i++, m.extContent());
    kr_msg_data_base::bindText(s, i++, m.serMsgId());
    kr_msg_data_base::bindText(s, i++, m.bsid);
    kr_msg_data_base::bindText(s, i++, m.ext1);
    kr_msg_data_base::bindText(s, i++, m.ext2());
    s.bind(i++, static_cast<int64_t>(m.svrMsgIDNum));
  }

  // Runs `statement` once per record inside one transaction; failures are
  // logged and skipped, the commit happens in every case. `bindRecord` binds
  // one record, or answers false to pass it over. A record whose id the
  // msg_uid column can't hold exactly is refused: it would be stored as
  // another id.
  template <typename Bind>
  bool writeBatch(const char* sql, const std::vector<MsgPtr>& msgs, base::Error* error, Bind&& bindRecord) {
    std::lock_guard lock(mutex);
    bool all = true;
    bool began = begin();
    {
      kr_msg_data_base::StatementUse s = cached(sql);
      if (!s) {
        all = false;
        if (error) *error = base::Error::make(std::string(kErrorDomain), kErrorStatement, lastError());
      }
      for (const auto& msg : msgs) {
        if (!s || !msg) continue;
        if (!kr_msg_data_base::storableId(msg->msgId)) {
          PLX_LOG_ERROR("msg.db: refusing message id {}: the store can't hold it exactly", msg->msgId);
          all = false;
          if (error)
            *error = base::Error::make(std::string(kErrorDomain), kErrorIdOutOfRange,
                                       "message id " + std::to_string(msg->msgId) + " is above 2^53");
          continue;
        }
        kr_msg_data_base::rewind(*s);
        try {
          if (!bindRecord(*s, msg)) continue;
          s->exec();
        } catch (const std::exception& e) {
          logFailure(sql, e);
          all = false;
          if (error) *error = kr_msg_data_base::storeError(kr_msg_data_base::resultOf(e), e.what());
        }
      }
    }
    if (began) all = commit(error) && all;
    return all;
  }

  // The conversation's row; `latestId` in place of its latest message's id when given.
  bool upsertConversation(KRConversationInfo& c, std::optional<uint64_t> latestId, int32_t unread) {
    auto latest = c.latestMsg();
    const uint64_t id = latestId ? *latestId : (latest ? latest->msgId : 0);
    if (!kr_msg_data_base::storableId(id)) {
      PLX_LOG_ERROR("msg.db: refusing conversation row with message id {}", id);
      return false;
    }
    const kr_msg_data_base::Text name = c.peerName();
    const kr_msg_data_base::Text avatar = c.peerAvatar();
    const kr_msg_data_base::Text none;
    return runWith(kr_msg_data_base::kUpsertConversation, c.peerId, static_cast<int64_t>(id), unread,
                   c.shieldhasNewMsgs ? 1 : 0, c.conversationType(), name, avatar,
                   kr_msg_data_base::lowBits(static_cast<int64_t>(c.latestMsgTime())), none);
  }

  // --- schema ---

  int userVersion() {
    kr_msg_data_base::StatementUse s = cached("PRAGMA user_version");
    if (!s || step(*s) != kr_msg_data_base::Step::kRow) return 0;
    return s->getColumn("user_version").getInt();
  }

  [[nodiscard]] bool setUserVersion(int version) { return exec(fmt::format("PRAGMA user_version={}", version)); }

  bool hasColumn(std::string_view table, std::string_view column) {
    kr_msg_data_base::StatementUse s = cached(fmt::format("PRAGMA table_info({})", table));
    if (!s) return false;
    while (nextRow(*s))
      if (s->getColumn("name").getString() == column) return true;
    return false;
  }

  bool hasIndex(std::string_view name) {
    kr_msg_data_base::StatementUse s = cached("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?");
    if (!s) return false;
    s->bind(1, std::string(name));
    return step(*s) == kr_msg_data_base::Step::kRow;
  }

  // A column or index that an interrupted earlier opening already made is
  // taken as made, so the step can complete now.
  [[nodiscard]] bool addColumn(std::string_view table, std::string_view column, std::string_view type) {
    if (hasColumn(table, column)) return true;
    return exec(fmt::format("alter table {} add {} {}", table, column, type));
  }

  [[nodiscard]] bool createIndex(std::string_view name, const char* sql) { return hasIndex(name) || exec(sql); }

  // One migration step, all or nothing.
  template <typename Fn>
  [[nodiscard]] bool migrationStep(Fn&& fn) {
    if (!begin()) return false;
    if (fn()) return commit();
    rollback();
    return false;
  }

  [[nodiscard]] bool setWeakNotify2Unread() {
    std::vector<std::string> peers;
    {
      kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kWeakNotifiedPeers);
      if (!s) return false;
      for (kr_msg_data_base::Step r; (r = step(*s)) != kr_msg_data_base::Step::kDone;) {
        if (r == kr_msg_data_base::Step::kFailed) return false;
        if (auto peer = kr_msg_data_base::textAt(*s, 1)) peers.push_back(*peer);
      }
    }
    if (peers.empty()) return true;
    kr_msg_data_base::StatementUse update = cached(kr_msg_data_base::kWeakNotifyToUnread);
    if (!update) return false;
    for (const auto& peer : peers) {
      kr_msg_data_base::rewind(*update);
      update->bind(1, peer);
      if (!run(*update)) return false;
    }
    return true;
  }

  // Builds one row per conversation from the messages. Any failed statement
  // fails the whole build, so a partial table is never committed.
  [[nodiscard]] bool createConversationsTable() {
    if (!exec(kr_msg_data_base::kCreateMsgSeqTable)) return false;
    // The newest message of each peer, in (create_time, msg_uid) order. A
    // bare msg_uid of a GROUP BY would name any message of the peer.
    std::vector<std::string> peers;
    {
      kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kPeersOfMessages);
      if (!s) return false;
      for (kr_msg_data_base::Step r; (r = step(*s)) != kr_msg_data_base::Step::kDone;) {
        if (r == kr_msg_data_base::Step::kFailed) return false;
        if (auto peer = kr_msg_data_base::textAt(*s, 0)) peers.push_back(*peer);
      }
    }
    std::string ids;
    for (const auto& peer : peers) {
      kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kLatestOfPeer);
      if (!s) return false;
      s->bind(1, peer);
      kr_msg_data_base::Step r = step(*s);
      if (r == kr_msg_data_base::Step::kFailed) return false;
      if (r == kr_msg_data_base::Step::kDone) continue;
      if (!ids.empty()) ids += ",";
      ids += std::to_string(kr_msg_data_base::int64At(*s, 0));
    }
    std::vector<MsgPtr> latest;
    {
      auto s = prepareOnce(std::string(kr_msg_data_base::kSelectMsgsIn) + "(" + ids + ")");
      if (!s || !collect(*s, latest)) return false;
    }
    std::unordered_map<std::string, int32_t> unread;
    {
      kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kUnreadPerPeer);
      if (!s) return false;
      for (kr_msg_data_base::Step r; (r = step(*s)) != kr_msg_data_base::Step::kDone;) {
        if (r == kr_msg_data_base::Step::kFailed) return false;
        if (auto peer = kr_msg_data_base::textAt(*s, 1)) unread[*peer] = kr_msg_data_base::int32At(*s, 0);
      }
    }
    kr_msg_data_base::StatementUse insert = cached(kr_msg_data_base::kInsertConversationRow);
    if (!insert) return false;
    for (const auto& msg : latest) {
      kr_msg_data_base::rewind(*insert);
      kr_msg_data_base::bindText(*insert, 1, msg->peerUserId);
      insert->bind(2, static_cast<int64_t>(msg->msgId));
      auto it = msg->peerUserId ? unread.find(*msg->peerUserId) : unread.end();
      insert->bind(3, it == unread.end() ? 0 : it->second);
      if (!run(*insert)) return false;
    }
    return true;
  }

  // Runs the steps from the version read at opening. Each step is one
  // transaction. A failed step does not stop the steps after it that don't
  // build on it (every insert names new_svrID, so that column must come
  // whatever else fails), but the stored version only moves past steps that
  // all succeeded, so a failed step is tried again at the next opening; the
  // steps after it are safe to run again. True when the file is current.
  [[nodiscard]] bool migrate() {
    if (!exec(kr_msg_data_base::kCreateMsgTable)) return false;
    const int v = userVersion();
    int reached = v;  // every step up to this version is done
    // Runs the step that brings the file to `target` when the file is older.
    auto runStep = [&](int target, bool prerequisiteDone, auto&& body) {
      if (v >= target) return true;
      if (!prerequisiteDone) return false;
      const bool inOrder = reached >= target - 1 || target == 2;
      bool ok = migrationStep([&] { return body() && (!inOrder || setUserVersion(target)); });
      if (ok && inOrder) reached = target;
      return ok;
    };
    const bool columns = runStep(2, true, [&] {
      std::vector<const char*> added = {"bsid", "u_ext1", "u_ext2"};
      if (v == 0) added.insert(added.begin(), "ser_msgid");
      for (const char* column : added)
        if (!addColumn("msgTable", column, "VARCHAR")) return false;
      return true;
    });
    // msgIndex2 is on bsid.
    const bool conversations = runStep(3, columns, [&] {
      return createIndex("msgIndex", kr_msg_data_base::kCreateMsgIndex) && createIndex("msgIndex2", kr_msg_data_base::kCreateMsgIndex2) &&
             setWeakNotify2Unread() && createConversationsTable();
    });
    runStep(4, true, [&] {
      return addColumn("msgTable", "new_svrID", "INTERGER default 0") && createIndex("msgIndex3", kr_msg_data_base::kCreateMsgIndex3);
    });
    // These columns widen msgSeqTable.
    runStep(5, conversations, [&] {
      bool type = addColumn("msgSeqTable", "conv_type", "INTERGER default 0");
      bool time = addColumn("msgSeqTable", "lastestmsg_time", "DOUBLE default 0");
      return type && time && addColumn("msgSeqTable", "peer_name", "VARCHAR") &&
             addColumn("msgSeqTable", "peer_avatar", "VARCHAR");
    });
    // Outside the versions: files of any version may have it or not. Made
    // once per file; a file that lacks it still finds copies, slower.
    if (!createIndex(kr_msg_data_base::kReceivedIdenIndex, kr_msg_data_base::kCreateReceivedIdenIndex))
      PLX_LOG_WARN("msg.db: received messages are found by identity without their index");
    if (reached < KRMsgDataBase::kCurrentVersion) {
      PLX_LOG_ERROR("msg.db migration from version {} stopped at {}; it is retried at the next opening", v, reached);
      return false;
    }
    return true;
  }

  // Conversation rows that missed the last write of their conversation (the
  // process ended between a message save and the row update) are brought up
  // to date from the stored messages, so the list shows the latest message,
  // its place and its unread count.
  void repairConversations() {
    const int version = userVersion();
    if (version < 3) return;
    const bool watched = watchingUncheckedPeers();
    // Nothing written since the last check: no row can be behind.
    if (watched && version >= KRMsgDataBase::kCurrentVersion && anyUncheckedPeer() == false) {
      uncheckedPeersWatched = true;
      return;
    }
    bool began = begin();
    bool checked = true;
    if (version >= KRMsgDataBase::kCurrentVersion) checked = catchUpStaleConversations(watched);
    checked = restoreMissingConversations(version, watched) && checked;
    // A check that could not read its rows is made again at the next opening.
    if (checked) {
      if (watched) {
        clearUncheckedPeers();
      } else if (version >= KRMsgDataBase::kCurrentVersion) {
        watchUncheckedPeers();
      }
    }
    if (began && !commit()) PLX_LOG_ERROR("msg.db: conversation repair not stored");
    uncheckedPeersWatched = watchingUncheckedPeers();
  }

  // Whether the file keeps the peers to check at the next opening.
  bool watchingUncheckedPeers() {
    kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kUncheckedWatchParts);
    return s && step(*s) == kr_msg_data_base::Step::kRow && kr_msg_data_base::int32At(*s, 0) == kr_msg_data_base::kUncheckedWatchPartCount;
  }

  void watchUncheckedPeers() {
    const bool made = exec(kr_msg_data_base::kDropUncheckedWatch) && exec(kr_msg_data_base::kCreateUncheckedPeers) && exec(kr_msg_data_base::kCreateUncheckedOnInsert) &&
                      exec(kr_msg_data_base::kCreateUncheckedOnUpdate);
    if (!made) {
      PLX_LOG_WARN("msg.db: conversation rows are checked whole at every opening");
      if (!exec(kr_msg_data_base::kDropUncheckedWatch)) PLX_LOG_WARN("msg.db: the list of peers to check is left in part");
    }
  }

  // Whether peers wait for a check; nullopt when it can't be read.
  std::optional<bool> anyUncheckedPeer() {
    kr_msg_data_base::StatementUse any = cached(kr_msg_data_base::kAnyUncheckedPeer);
    if (!any || step(*any) != kr_msg_data_base::Step::kRow) return std::nullopt;
    return kr_msg_data_base::int32At(*any, 0) != 0;
  }

  void clearUncheckedPeers() {
    if (anyUncheckedPeer() != true) return;
    if (!exec(kr_msg_data_base::kClearUncheckedPeers)) PLX_LOG_WARN("msg.db: peers already checked are checked again");
  }

  // Set at opening: whether the file keeps the peers to check.
  bool uncheckedPeersWatched = false;

  // A row is behind when the peer has messages taken in after the row's
  // latest one: a larger local id (ids grow with every message taken in) and
  // a time not before it. History pages fetched later get larger ids too,
  // but older times, so they don't count. The newest of those becomes the
  // latest and their unread ones are added to the count, which keeps counts
  // the service set (muted groups).
  // False when a row could not be read or brought up to date.
  [[nodiscard]] bool catchUpStaleConversations(bool onlyUnchecked) {
    struct Stale {
      std::string peer;
      int64_t rowMsgUid;
      int64_t rowTime;
      int32_t unread;
      int64_t newer;
    };
    std::vector<Stale> stale;
    {
      kr_msg_data_base::StatementUse s = cached(onlyUnchecked ? kr_msg_data_base::kStaleUncheckedConversations : kr_msg_data_base::kStaleConversations);
      if (!s) return false;
      for (kr_msg_data_base::Step r; (r = step(*s)) != kr_msg_data_base::Step::kDone;) {
        if (r == kr_msg_data_base::Step::kFailed) return false;
        auto peer = kr_msg_data_base::textAt(*s, 0);
        if (!peer) continue;
        stale.push_back({*peer, kr_msg_data_base::int64At(*s, 1), kr_msg_data_base::int64At(*s, 2), kr_msg_data_base::int32At(*s, 3), kr_msg_data_base::int64At(*s, 4)});
      }
    }
    bool all = true;
    for (const auto& row : stale) {
      int64_t time = 0;
      if (kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kTimeOfMsg)) {
        s->bind(1, row.newer);
        if (step(*s) != kr_msg_data_base::Step::kRow) {
          all = false;
          continue;
        }
        time = kr_msg_data_base::int64At(*s, 0);
      }
      int32_t added = 0;
      if (kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kUnreadAfter)) {
        kr_msg_data_base::bindAll(*s, row.peer, row.rowMsgUid, row.rowTime);
        if (step(*s) != kr_msg_data_base::Step::kRow) {
          all = false;
          continue;
        }
        added = kr_msg_data_base::int32At(*s, 0);
      }
      if (runWith(kr_msg_data_base::kCatchUpConversation, row.newer, row.unread + added, kr_msg_data_base::lowBits(time), row.peer)) {
        PLX_LOG_WARN("msg.db: a conversation row was behind its messages; brought up to date");
      } else {
        all = false;
      }
    }
    return all;
  }

  // Messages saved without their conversation row get a row again, with the
  // latest message's time, name and avatar, so the conversation shows in the
  // list where it belongs.
  // False when a peer could not be read or its row not written.
  [[nodiscard]] bool restoreMissingConversations(int version, bool onlyUnchecked) {
    std::vector<std::string> peers;
    {
      kr_msg_data_base::StatementUse s = cached(onlyUnchecked ? kr_msg_data_base::kUncheckedPeersWithoutRow : kr_msg_data_base::kPeersWithoutRow);
      if (!s) return false;
      for (kr_msg_data_base::Step r; (r = step(*s)) != kr_msg_data_base::Step::kDone;) {
        if (r == kr_msg_data_base::Step::kFailed) return false;
        if (auto peer = kr_msg_data_base::textAt(*s, 0)) peers.push_back(*peer);
      }
    }
    if (peers.empty()) return true;
    PLX_LOG_WARN("msg.db: restoring {} conversation rows", peers.size());
    bool all = true;
    for (const auto& peer : peers) {
      int64_t latest = 0, time = 0;
      kr_msg_data_base::Text name, avatar;
      if (kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kLatestRowOfPeer)) {
        s->bind(1, peer);
        if (step(*s) == kr_msg_data_base::Step::kRow) {
          latest = kr_msg_data_base::int64At(*s, 0);
          time = kr_msg_data_base::int64At(*s, 1);
          name = kr_msg_data_base::textAt(*s, 2);
          avatar = kr_msg_data_base::textAt(*s, 3);
        }
      }
      int32_t unread = 0;
      if (kr_msg_data_base::StatementUse s = cached(kr_msg_data_base::kUnreadOfPeer)) {
        s->bind(1, peer);
        if (step(*s) == kr_msg_data_base::Step::kRow) unread = kr_msg_data_base::int32At(*s, 0);
      }
      bool ok = version >= KRMsgDataBase::kCurrentVersion
                    ? runWith(kr_msg_data_base::kRestoreConversationRow, peer, latest, unread, name, avatar, kr_msg_data_base::lowBits(time))
                    : runWith(kr_msg_data_base::kInsertConversationRow, peer, latest, unread);
      if (ok) restored.push_back(peer);
      all = all && ok;
    }
    return all;
  }
};

// --- Creation -------------------------------------------------------------------

KRMsgDataBase::KRMsgDataBase(std::string userId, std::string path)
    : userId_(std::move(userId)), dbPath_(std::move(path)), impl_(std::make_unique<Impl>(*this)) {}

KRMsgDataBase::~KRMsgDataBase() {
  std::lock_guard lock(impl_->mutex);
  sqlite3_finalize(impl_->conversationsQuery);
  impl_->statements.clear();
  impl_->db.reset();
}

std::shared_ptr<KRMsgDataBase> KRMsgDataBase::initWithUserId(const std::string& userId, base::Error* error) {
  if (!base::file::isPlainPathComponent(userId)) {
    PLX_LOG_ERROR("msg.db: refusing account folder name");
    if (error) *error = base::Error::make(std::string(kErrorDomain), kErrorStatement, "account folder name refused");
    return nullptr;
  }
  std::string folder = "accounts/" + userId + "/DB";
  std::string dir = PathHelper::documentDirectoryPathWithName(folder);
  return openAtPath(userId, dir + "/" + std::string(kFileName), error);
}

namespace kr_msg_data_base {

// Whether the file's pages hold together: SQLite's quick check, stopped at
// the first fault. It reads the whole file, so it runs only on a file a
// statement found damaged (damageMarkOf), before it is moved. Opening errors
// that name a damaged file count as broken; others (a locked or unreadable
// file) do not, so a good file is never moved.
bool failsQuickCheck(SQLite::Database& db, const std::string& path) {
  try {
    SQLite::Statement check(db, "PRAGMA quick_check(1)");
    if (!check.executeStep()) return false;
    const std::string verdict = check.getColumn(0).getString();
    if (verdict == "ok") return false;
    PLX_LOG_ERROR("msg.db: {} fails its check: {}", path, verdict);
    return true;
  } catch (const std::exception& e) {
    const bool broken = isBrokenFileResult(resultOf(e));
    PLX_LOG_ERROR("msg.db: {} can't be checked: {}", path, e.what());
    return broken;
  }
}

// What every opening checks, in time that does not grow with the file: the
// header (a file that is no database, or shorter than its header says), the
// schema, and the first and last rows of each table, where a cut or
// overwritten end and the next writes lie. Damage elsewhere is found by the
// statement that reads it (noteResult).
bool failsOpeningCheck(SQLite::Database& db, const std::string& path) {
  auto brokenBy = [&](const std::exception& e) {
    const bool broken = isBrokenFileResult(resultOf(e));
    PLX_LOG_ERROR("msg.db: {} {}: {}", path, broken ? "fails its check" : "can't be checked", e.what());
    return broken;
  };
  std::vector<std::string> tables;
  try {
    SQLite::Statement schema(db, "SELECT name FROM sqlite_master WHERE type='table' AND rootpage>0");
    while (schema.executeStep()) tables.push_back(schema.getColumn(0).getString());
  } catch (const std::exception& e) {
    return brokenBy(e);
  }
  auto quotedName = [](const std::string& table) {
    std::string quoted = "\"";
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
  };
  // Every end in one statement, read under one lock. A table without row
  // ids makes it fail to prepare; then each table is read alone below.
  if (!tables.empty()) {
    std::string all = "SELECT ";
    for (size_t i = 0; i < tables.size(); ++i) {
      const std::string quoted = quotedName(tables[i]);
      all += fmt::format("{}(SELECT rowid FROM {} ORDER BY rowid ASC LIMIT 1), (SELECT rowid FROM {} ORDER BY rowid DESC LIMIT 1)",
                         i ? ", " : "", quoted, quoted);
    }
    try {
      SQLite::Statement ends(db, all);
      (void)ends.executeStep();
      return false;
    } catch (const std::exception& e) {
      if (isBrokenFileResult(resultOf(e))) return brokenBy(e);
    }
  }
  for (const std::string& table : tables) {
    const std::string quoted = quotedName(table);
    for (const char* order : {"ASC", "DESC"}) {
      try {
        SQLite::Statement ends(db, fmt::format("SELECT rowid FROM {} ORDER BY rowid {} LIMIT 1", quoted, order));
        (void)ends.executeStep();
      } catch (const std::exception& e) {
        // A table without row ids is passed over; a damaged one is not.
        if (isBrokenFileResult(resultOf(e))) return brokenBy(e);
        break;
      }
    }
  }
  return false;
}

// The journal files that belong to a database file: moved with it, so that
// a hot journal of the broken file is never played into the fresh one.
constexpr std::string_view kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

std::mutex& fileMovesMutex() {
  static std::mutex mutex;
  return mutex;
}
KRMsgDataBase::FileMovesForTesting& fileMovesSlot() {
  static KRMsgDataBase::FileMovesForTesting moves;
  return moves;
}
KRMsgDataBase::FileMovesForTesting fileMoves() {
  std::lock_guard lock(fileMovesMutex());
  KRMsgDataBase::FileMovesForTesting moves = fileMovesSlot();
  if (!moves.move) moves.move = [](const std::string& from, const std::string& to, base::Error* e) {
    return base::file::move(from, to, e);
  };
  if (!moves.remove) moves.remove = [](const std::string& path, base::Error* e) { return base::file::remove(path, e); };
  return moves;
}

enum class Aside { kMoved, kKeptInPlace, kStaleJournal };

// Moves the broken file (and its journals) aside, under a name holding the
// time (`movedTo`). A journal that cannot go with it is removed; one that
// cannot be removed either puts the file back where it was.
Aside moveBrokenFileAside(const std::string& path, std::string* movedTo) {
  const auto moves = fileMoves();
  const std::string stamp = base::DateFormatter("yyyyMMdd-HHmmss").string(base::Date::now());
  std::string aside = path + ".broken-" + stamp;
  for (int n = 2; base::file::exists(aside); ++n) aside = path + ".broken-" + stamp + "-" + std::to_string(n);
  base::Error error;
  if (!moves.move(path, aside, &error)) {
    PLX_LOG_ERROR("msg.db: broken file not moved aside, opened read-only: {}", base::toString(error));
    return Aside::kKeptInPlace;
  }
  std::vector<std::string_view> moved;
  for (std::string_view suffix : kCompanionSuffixes) {
    const std::string from = path + std::string(suffix);
    if (!base::file::exists(from)) continue;
    if (moves.move(from, aside + std::string(suffix), &error)) {
      moved.push_back(suffix);
      continue;
    }
    PLX_LOG_WARN("msg.db: {} not moved aside ({}), removed", from, base::toString(error));
    if (moves.remove(from, &error)) continue;
    PLX_LOG_ERROR("msg.db: {} can be neither moved nor removed ({}); the store is refused", from,
                  base::toString(error));
    // As it was: the next opening tries again.
    for (std::string_view back : moved)
      if (!moves.move(aside + std::string(back), path + std::string(back), &error))
        PLX_LOG_ERROR("msg.db: {} not put back: {}", aside + std::string(back), base::toString(error));
    if (!moves.move(aside, path, &error)) PLX_LOG_ERROR("msg.db: broken file not put back: {}", base::toString(error));
    return Aside::kStaleJournal;
  }
  PLX_LOG_WARN("msg.db: broken file kept as {}; a fresh one is made", aside);
  *movedTo = aside;
  return Aside::kMoved;
}

}  // namespace kr_msg_data_base

void KRMsgDataBase::setFileMovesForTesting(FileMovesForTesting moves) {
  std::lock_guard lock(kr_msg_data_base::fileMovesMutex());
  kr_msg_data_base::fileMovesSlot() = std::move(moves);
}

std::shared_ptr<KRMsgDataBase> KRMsgDataBase::openAtPath(const std::string& userId, const std::string& path,
                                                         base::Error* error) {
  auto store = openOnce(userId, path, error);
  if (!store || !store->impl_->damaged) return store;
  // The opening's own reads met damage: nothing holds the store yet, so the
  // file is checked and put aside now rather than at the next opening.
  store.reset();
  return openOnce(userId, path, error);
}

std::shared_ptr<KRMsgDataBase> KRMsgDataBase::openOnce(const std::string& userId, const std::string& path,
                                                       base::Error* error) {
  std::shared_ptr<KRMsgDataBase> store(new KRMsgDataBase(userId, path));
  auto open = [&](bool readOnly = false) -> bool {
    try {
      const int flags = readOnly ? SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX
                                 : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX;
      store->impl_->db = std::make_unique<SQLite::Database>(path, flags, 5000);
      return true;
    } catch (const std::exception& e) {
      PLX_LOG_ERROR("msg.db: can't open {}: {}", path, e.what());
      if (error) *error = kr_msg_data_base::storeError(kr_msg_data_base::resultOf(e), e.what());
      return false;
    }
  };
  if (!open()) return nullptr;
  const std::string damageMark = kr_msg_data_base::damageMarkOf(path);
  const bool markedDamaged = base::file::exists(damageMark);
  if (markedDamaged ? kr_msg_data_base::failsQuickCheck(*store->impl_->db, path)
                    : kr_msg_data_base::failsOpeningCheck(*store->impl_->db, path)) {
    store->impl_->db.reset();
    switch (kr_msg_data_base::moveBrokenFileAside(path, &store->brokenFileMovedTo_)) {
      case kr_msg_data_base::Aside::kMoved:
        (void)base::file::remove(damageMark);
        if (!open()) return nullptr;
        break;
      case kr_msg_data_base::Aside::kKeptInPlace:
        // It stays in use for reading only: a write would fail on it anyway
        // and could make it worse.
        store->brokenFileOpenedReadOnly_ = true;
        if (!open(true)) return nullptr;
        return store;
      case kr_msg_data_base::Aside::kStaleJournal:
        if (error)
          *error = base::Error::make(std::string(kErrorDomain), kErrorStaleJournal,
                                     "a journal of the broken store can be neither moved nor removed");
        return nullptr;
    }
  } else if (markedDamaged) {
    // A fault that did not last (a read that failed once): the file is good and stays.
    PLX_LOG_WARN("msg.db: {} was marked damaged but passes its check; kept", path);
    (void)base::file::remove(damageMark);
  }
  std::lock_guard lock(store->impl_->mutex);
  // Reads come straight from the mapped file: the launch's list read touches
  // a page per conversation, and copying each into the page cache (freshly
  // allocated at start) costs more than the read.
  store->impl_->exec("PRAGMA mmap_size=1073741824");
  // A migration that stops leaves a usable store; it is retried at the next opening.
  if (!store->impl_->migrate()) PLX_LOG_WARN("msg.db: opened at version {}", store->impl_->userVersion());
  // Outside the versions: files of any version may have it or not.
  if (!store->impl_->exec(kr_msg_data_base::kCreateUnsentIndex)) PLX_LOG_WARN("msg.db: unsent messages are read without their index");
  store->impl_->repairConversations();
  // After the repair, which takes the rows as the messages were taken in.
  store->impl_->foldServerIdCopies();
  return store;
}

int KRMsgDataBase::userVersion() {
  std::lock_guard lock(impl_->mutex);
  return impl_->userVersion();
}

std::vector<std::string> KRMsgDataBase::conversationsRestoredAtOpening() {
  std::lock_guard lock(impl_->mutex);
  return impl_->restored;
}

// --- Conversation rows ------------------------------------------------------------

bool KRMsgDataBase::insertOrUpdateMsgSeqCon(KRConversationInfo& c) {
  std::lock_guard lock(impl_->mutex);
  return impl_->upsertConversation(c, std::nullopt, c.unreadedNum);
}

bool KRMsgDataBase::setMsgSequnreadCount(int32_t count, const std::string& peerId) {
  std::lock_guard lock(impl_->mutex);
  return impl_->runWith(kr_msg_data_base::kSetUnreadCount, count, peerId);
}

bool KRMsgDataBase::setMsgChatRoom(int32_t conversationType, const std::string& peerId) {
  std::lock_guard lock(impl_->mutex);
  return impl_->runWith(kr_msg_data_base::kSetChatRoom, conversationType, peerId);
}

bool KRMsgDataBase::setShieldConversionReadedWithPeerIds(const std::vector<std::string>& peerIds) {
  std::lock_guard lock(impl_->mutex);
  bool began = impl_->begin();
  if (kr_msg_data_base::StatementUse s = impl_->cached(kr_msg_data_base::kSetShieldRead)) {
    for (const auto& peer : peerIds) {
      kr_msg_data_base::rewind(*s);
      s->bind(1, 0);
      s->bind(2, peer);
      impl_->run(*s);
    }
  }
  if (began) impl_->commit();
  return true;
}

std::vector<KRMsgDataBase::ConversationPtr> KRMsgDataBase::getConversations() { return getConversationsExcept({}); }

std::vector<KRMsgDataBase::ConversationPtr> KRMsgDataBase::getConversationsExcept(
    const std::unordered_set<std::string>& peerIds) {
  std::lock_guard lock(impl_->mutex);
  sqlite3_stmt* s = impl_->preparedConversationsQuery();
  if (!s) return {};
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() { sqlite3_reset(s); }
  } reset{s};
  return readConversations(s, peerIds.empty() ? nullptr : &peerIds);
}

std::vector<KRMsgDataBase::ConversationPtr> KRMsgDataBase::getConversations(const std::vector<std::string>& peerIds) {
  std::lock_guard lock(impl_->mutex);
  std::vector<ConversationPtr> conversations;
  // In slices, each within the statement's limit of variables.
  constexpr size_t kSlice = 500;
  for (size_t from = 0; from < peerIds.size(); from += kSlice) {
    const size_t count = std::min(kSlice, peerIds.size() - from);
    std::string sql = std::string(kr_msg_data_base::kSelectConversationsWithLatest) + " WHERE s.peer_id IN (?";
    for (size_t i = 1; i < count; ++i) sql += ",?";
    sql += ")";
    sqlite3_stmt* s = nullptr;
    if (const int rc = sqlite3_prepare_v2(impl_->db->getHandle(), sql.c_str(), -1, &s, nullptr); rc != SQLITE_OK) {
      PLX_LOG_ERROR("msg.db statement failed: {} ({})", sql, impl_->lastError());
      impl_->noteResult(rc);
      sqlite3_finalize(s);
      return conversations;
    }
    for (size_t i = 0; i < count; ++i)
      sqlite3_bind_text(s, int(i + 1), peerIds[from + i].data(), int(peerIds[from + i].size()), SQLITE_STATIC);
    auto slice = readConversations(s, nullptr);
    sqlite3_finalize(s);
    conversations.insert(conversations.end(), std::make_move_iterator(slice.begin()),
                         std::make_move_iterator(slice.end()));
  }
  return conversations;
}

std::vector<KRMsgDataBase::RowSummary> KRMsgDataBase::conversationSummaries() {
  std::lock_guard lock(impl_->mutex);
  std::vector<RowSummary> rows;
  sqlite3_stmt* s = nullptr;
  if (const int rc =
          sqlite3_prepare_v2(impl_->db->getHandle(), kr_msg_data_base::kSelectConversationSummaries, -1, &s, nullptr);
      rc != SQLITE_OK) {
    PLX_LOG_ERROR("msg.db statement failed: {} ({})", kr_msg_data_base::kSelectConversationSummaries, impl_->lastError());
    impl_->noteResult(rc);
    sqlite3_finalize(s);
    return rows;
  }
  // Growing the list would touch its pages again at every step.
  rows.reserve(1024);
  for (kr_msg_data_base::Step r; (r = impl_->step(s)) == kr_msg_data_base::Step::kRow;) {
    RowSummary row;
    row.peerId = kr_msg_data_base::textAt(s, 0).value_or("");
    row.unread = kr_msg_data_base::int32At(s, 1);
    row.conversationType = kr_msg_data_base::int32At(s, 2);
    row.hasLatestMsg = sqlite3_column_type(s, 3) != SQLITE_NULL;
    row.latestTime = kr_msg_data_base::int64At(s, 4);
    row.latestIsGroupMsg = kr_msg_data_base::int32At(s, 5) != 0;
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(s);
  return rows;
}

std::vector<KRMsgDataBase::ConversationPtr> KRMsgDataBase::readConversations(
    sqlite3_stmt* s, const std::unordered_set<std::string>* skip) {
  conversationReads_.fetch_add(1, std::memory_order_relaxed);
  std::vector<ConversationPtr> conversations;
  // One statement reads the rows with their latest messages. A message goes
  // to the first conversation of its own peer, messages in id order, each
  // once, as when they were read by id after the rows.
  // Each latest message with the row it was read with.
  struct Latest {
    MsgPtr msg;
    size_t row;
  };
  std::vector<Latest> latest;
  conversations.reserve(skip ? 1024 : 64);
  latest.reserve(skip ? 1024 : 64);
  int peerId = -1, unread = -1, extInt = -1, convType = -1, peerName = -1, peerAvatar = -1, time = -1;
  int latestMsgUid = -1;
  std::optional<kr_msg_data_base::MsgColumns> msgColumns;
  for (kr_msg_data_base::Step r; (r = impl_->step(s)) != kr_msg_data_base::Step::kDone;) {
    if (r == kr_msg_data_base::Step::kFailed) {
      PLX_LOG_WARN("msg.db: conversations read in part");
      break;
    }
    if (!msgColumns) {
      const int count = kr_msg_data_base::columnCount(s);
      int marker = count;
      for (int i = 0; i < count; i++)
        if (const char* name = kr_msg_data_base::columnName(s, i); name && std::string_view(name) == kr_msg_data_base::kLatestMsgMarker) marker = i;
      const kr_msg_data_base::ColumnSlot names[] = {
          {"peer_id", &peerId},         {"unread_count", &unread}, {"ext_int", &extInt},
          {"conv_type", &convType},     {"peer_name", &peerName},  {"peer_avatar", &peerAvatar},
          {"lastestmsg_time", &time}};
      kr_msg_data_base::resolveColumns(s, names, 0, marker);
      msgColumns.emplace(s, marker + 1);
      latestMsgUid = msgColumns->msgUid;
    }
    std::string peer = kr_msg_data_base::textAt(s, peerId).value_or("");
    if (skip && skip->count(peer)) continue;
    conversationRowsRead_.fetch_add(1, std::memory_order_relaxed);
    auto c = KRConversationInfo::initWithUser(std::move(peer), std::nullopt);
    c->unreadedNum = kr_msg_data_base::int32At(s, unread);
    c->shieldhasNewMsgs = kr_msg_data_base::int32At(s, extInt) != 0;
    c->setConversationType(kr_msg_data_base::int32At(s, convType), false);
    c->setPeerName(kr_msg_data_base::textAt(s, peerName));
    c->setPeerAvatar(kr_msg_data_base::textAt(s, peerAvatar));
    c->setLatestMsgRecvTime(static_cast<uint64_t>(kr_msg_data_base::int64At(s, time)));
    conversations.push_back(std::move(c));
    if (latestMsgUid >= 0 && sqlite3_column_type(s, latestMsgUid) != SQLITE_NULL)
      if (auto msg = impl_->convert2MsgItem(s, *msgColumns)) latest.push_back({std::move(msg), conversations.size() - 1});
  }
  // The row a message was read with is its peer's row when the peers match
  // (the table keys rows by peer); other messages look their peer up.
  std::stable_sort(latest.begin(), latest.end(),
                   [](const Latest& a, const Latest& b) { return a.msg->msgId < b.msg->msgId; });
  latest.erase(std::unique(latest.begin(), latest.end(),
                           [](const Latest& a, const Latest& b) { return a.msg->msgId == b.msg->msgId; }),
               latest.end());
  std::unordered_map<std::string, size_t> firstByPeer;
  for (const auto& [msg, row] : latest) {
    if (!msg->peerUserId) continue;
    const std::string& peer = *msg->peerUserId;
    if (!peer.empty() && conversations[row]->peerId == peer) {
      conversations[row]->addMsg(msg);
      continue;
    }
    if (firstByPeer.empty())
      for (size_t i = conversations.size(); i-- > 0;) firstByPeer[conversations[i]->peerId] = i;
    auto it = firstByPeer.find(peer);
    if (it != firstByPeer.end()) conversations[it->second]->addMsg(msg);
  }
  return conversations;
}

// --- Writing messages -------------------------------------------------------------

bool KRMsgDataBase::saveMessage(const MsgPtr& msg, base::Error* error) { return saveMessages({msg}, error); }

bool KRMsgDataBase::saveMessages(const std::vector<MsgPtr>& msgs, base::Error* error) {
  return impl_->insertMessages(msgs, error, nullptr);
}

bool KRMsgDataBase::saveMessages(const std::vector<MsgPtr>& msgs, const std::vector<ConversationPtr>& conversations,
                                 base::Error* error, std::vector<StoredCopy>* copies) {
  std::lock_guard lock(impl_->mutex);
  const bool began = impl_->begin();
  std::vector<StoredCopy> found;
  bool all = impl_->insertMessages(msgs, error, &found);
  for (const auto& c : conversations) {
    if (!c || !c->latestMsg()) continue;
    // A copy left out is neither the row's message nor among its unread.
    int32_t uncounted = 0;
    bool showsCopy = false;
    for (const auto& copy : found) {
      if (copy.msg->peerUserId != c->peerId) continue;
      if (!copy.msg->readed()) ++uncounted;
      showsCopy = showsCopy || copy.msg->msgId == c->latestMsg()->msgId;
    }
    if (uncounted == 0 && !showsCopy) {
      all = insertOrUpdateMsgSeqCon(*c) && all;
      continue;
    }
    std::optional<uint64_t> latestId;
    if (showsCopy) {
      latestId = 0;
      if (kr_msg_data_base::StatementUse s = impl_->cached(kr_msg_data_base::kLatestOfPeer)) {
        s->bind(1, c->peerId);
        if (impl_->step(*s) == kr_msg_data_base::Step::kRow)
          latestId = static_cast<uint64_t>(kr_msg_data_base::int64At(*s, 0));
      }
    }
    all = impl_->upsertConversation(*c, latestId, std::max(0, c->unreadedNum - uncounted)) && all;
  }
  if (began) all = impl_->commit(error) && all;
  if (copies) *copies = std::move(found);
  return all;
}

uint64_t KRMsgDataBase::storedMsgIdOfServerId(const std::string& peerId, const std::string& serverId) {
  std::lock_guard lock(impl_->mutex);
  return impl_->storedMsgIdOfServerId(peerId, serverId);
}

bool KRMsgDataBase::updateMessage(const MsgPtr& msg, base::Error* error) { return updateMessages({msg}, error); }

bool KRMsgDataBase::updateMessages(const std::vector<MsgPtr>& msgs, base::Error* error) {
  return impl_->writeBatch(kr_msg_data_base::kUpdateMsg, msgs, error, [](kr_msg_data_base::Statement& s, const MsgPtr& msg) {
    Impl::bindMsgValues(s, *msg, 1);
    s.bind(17, static_cast<int64_t>(msg->msgId));
    return true;
  });
}

bool KRMsgDataBase::updateMessagesExt1(const std::vector<MsgPtr>& msgs) {
  return impl_->writeBatch(kr_msg_data_base::kUpdateExt1, msgs, nullptr, [](kr_msg_data_base::Statement& s, const MsgPtr& msg) {
    kr_msg_data_base::bindText(s, 1, msg->ext1);
    s.bind(2, static_cast<int64_t>(msg->msgId));
    return true;
  });
}

void KRMsgDataBase::updateWhisperMessageClickState(std::string_view msgIdText) {
  auto msg = getMessage(msgIdText);
  if (!msg) return;
  nlohmann::json ext;
  if (msg->extContent() && !msg->extContent()->empty()) {
    if (auto parsed = base::json::parse(*msg->extContent()); parsed && parsed->is_object()) ext = *parsed;
  }
  if (!ext.is_object()) ext = nlohmann::json::object();
  ext[std::string(KRMsgItemInfo::kExtWhisperClicked)] = true;
  std::string text = base::json::write(ext);
  std::lock_guard lock(impl_->mutex);
  bool began = impl_->begin();
  impl_->runWith(kr_msg_data_base::kUpdateExt, text, static_cast<int64_t>(msg->msgId));
  if (began) impl_->commit();
}

void KRMsgDataBase::setSomeOneMessageReaded(const std::string& peerId) {
  std::lock_guard lock(impl_->mutex);
  bool ok = impl_->runWith(kr_msg_data_base::kMarkRead, peerId);
  if (!ok) KRCommonUtils::recordEvent(kReadFailEvent, {{"reason", impl_->lastError()}});
  if (!setMsgSequnreadCount(0, peerId)) PLX_LOG_WARN("msg.db: unread count of a read conversation not reset");
}

bool KRMsgDataBase::deleteMessage(uint64_t msgId) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->uncheckedPeersWatched) return impl_->runWith(kr_msg_data_base::kDeleteMsg, static_cast<int64_t>(msgId));
  // When the message is its row's, the next opening checks that row.
  const bool began = impl_->begin();
  if (!impl_->runWith(kr_msg_data_base::kUncheckRowOfMsg, static_cast<int64_t>(msgId)))
    PLX_LOG_WARN("msg.db: a row losing its message is not checked at the next opening");
  bool ok = impl_->runWith(kr_msg_data_base::kDeleteMsg, static_cast<int64_t>(msgId));
  if (began) ok = impl_->commit() && ok;
  return ok;
}

bool KRMsgDataBase::deleteMessage(std::string_view msgIdText) { return deleteMessage(kr_msg_data_base::parseId(msgIdText)); }

bool KRMsgDataBase::deleteSomeOneMessage(const std::string& peerId, bool alsoDeleteConv) {
  std::lock_guard lock(impl_->mutex);
  bool began = impl_->begin();
  bool ok = impl_->runWith(kr_msg_data_base::kDeletePeerMsgs, peerId);
  if (alsoDeleteConv) ok = impl_->runWith(kr_msg_data_base::kDeletePeerRow, peerId) && ok;
  if (began) ok = impl_->commit() && ok;
  return ok;
}

bool KRMsgDataBase::deleteAllMessage() {
  std::lock_guard lock(impl_->mutex);
  bool began = impl_->begin();
  bool ok = impl_->exec("DELETE FROM msgTable");
  ok = impl_->exec("DELETE FROM msgSeqTable") && ok;
  if (began) ok = impl_->commit() && ok;
  return ok;
}

// --- Reading messages -------------------------------------------------------------

double KRMsgDataBase::maxLocalMsgID() {
  std::lock_guard lock(impl_->mutex);
  kr_msg_data_base::StatementUse s = impl_->cached(kr_msg_data_base::kMaxMsgId);
  if (!s || impl_->step(*s) != kr_msg_data_base::Step::kRow) return 0;
  return s->getColumn(0).getDouble();
}

KRMsgDataBase::MsgPtr KRMsgDataBase::getMessage(uint64_t msgId) {
  std::lock_guard lock(impl_->mutex);
  kr_msg_data_base::StatementUse s = impl_->cached(kr_msg_data_base::kSelectMsg);
  if (!s) return nullptr;
  s->bind(1, static_cast<int64_t>(msgId));
  if (impl_->step(*s) != kr_msg_data_base::Step::kRow) return nullptr;
  return impl_->convert2MsgItem(*s, kr_msg_data_base::MsgColumns(*s));
}

KRMsgDataBase::MsgPtr KRMsgDataBase::getMessage(std::string_view msgIdText) { return getMessage(kr_msg_data_base::parseId(msgIdText)); }

KRMsgDataBase::MsgPtr KRMsgDataBase::getMessage(uint64_t msgId, const std::string& peerId) {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastOf(kr_msg_data_base::kSelectMsgOfPeer, static_cast<int64_t>(msgId), peerId);
}

std::vector<KRMsgDataBase::MsgPtr> KRMsgDataBase::getUnfinishedOwnMessages() {
  std::lock_guard lock(impl_->mutex);
  impl_->storedStatus = true;
  auto rows = impl_->listOf(kr_msg_data_base::kSelectUnfinishedOwn, 0);
  impl_->storedStatus = false;
  return rows;
}

std::vector<KRMsgDataBase::MsgPtr> KRMsgDataBase::getOwnMessagesWithIden(const std::string& peerId,
                                                                         const std::string& messageIden) {
  if (messageIden.empty()) return {};
  std::lock_guard lock(impl_->mutex);
  impl_->storedStatus = true;
  auto rows = impl_->listOf(kr_msg_data_base::kSelectOwnWithIden, 10, peerId, "\"" + messageIden + "\"");
  impl_->storedStatus = false;
  return rows;
}

uint64_t KRMsgDataBase::storedMsgIdOfArrival(const std::string& peerId, const std::string& serverId,
                                             const std::string& messageIden) {
  if (serverId.empty() && messageIden.empty()) return 0;
  std::lock_guard lock(impl_->mutex);
  kr_msg_data_base::StatementUse s = impl_->cached(kr_msg_data_base::kArrivalOfServerIdOrIden);
  if (!s) return 0;
  arrivalReads_.fetch_add(1, std::memory_order_relaxed);
  // Bound without copies: the arguments outlive the step. An empty key
  // matches nothing.
  auto bind = [&](int index, const std::string& text) {
    if (text.empty())
      s->bind(index);
    else
      s->bindNoCopy(index, text);
  };
  bind(1, peerId);
  bind(2, serverId);
  bind(3, messageIden);
  return impl_->step(*s) == kr_msg_data_base::Step::kRow ? static_cast<uint64_t>(kr_msg_data_base::int64At(*s, 0))
                                                         : 0;
}

std::optional<std::vector<bool>> KRMsgDataBase::storedArrivals(const std::vector<ArrivalKey>& keys) {
  static const std::string sql = kr_msg_data_base::arrivalsOfChunkSql();
  std::vector<bool> stored(keys.size(), false);
  std::lock_guard lock(impl_->mutex);
  for (size_t first = 0; first < keys.size(); first += kr_msg_data_base::kArrivalChunk) {
    kr_msg_data_base::StatementUse s = impl_->cached(sql);
    if (!s) return std::nullopt;
    arrivalReads_.fetch_add(1, std::memory_order_relaxed);
    for (size_t i = 0; i < static_cast<size_t>(kr_msg_data_base::kArrivalChunk); ++i) {
      const int column = static_cast<int>(3 * i);
      const ArrivalKey* key = first + i < keys.size() ? &keys[first + i] : nullptr;
      // The keys outlive the statement's run.
      auto bind = [&](int index, const std::string* text) {
        if (text && !text->empty())
          s->bindNoCopy(index, *text);
        else
          s->bind(index);
      };
      bind(column + 1, key ? &key->peerId : nullptr);
      bind(column + 2, key ? &key->serverId : nullptr);
      bind(column + 3, key ? &key->extContent : nullptr);
    }
    for (;;) {
      const kr_msg_data_base::Step r = impl_->step(*s);
      if (r == kr_msg_data_base::Step::kDone) break;
      if (r == kr_msg_data_base::Step::kFailed) return std::nullopt;
      const int64_t i = kr_msg_data_base::int64At(*s, 0);
      if (i >= 0 && first + static_cast<size_t>(i) < keys.size()) stored[first + static_cast<size_t>(i)] = true;
    }
  }
  return stored;
}

KRMsgDataBase::MsgPtr KRMsgDataBase::querySingleMsgBy(const std::string& peerId, const std::string& businessId) {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastOf(kr_msg_data_base::kSelectByBsid, peerId, businessId);
}

std::vector<KRMsgDataBase::MsgPtr> KRMsgDataBase::getUnreadMessages(const std::string& peerId, int32_t limit,
                                                                    bool desc, bool ignoreSender) {
  std::lock_guard lock(impl_->mutex);
  auto rows = ignoreSender ? impl_->listOf(kr_msg_data_base::kSelectUnreadPerUser, limit, peerId, 0, 0, limit)
                           : impl_->listOf(kr_msg_data_base::kSelectUnread, limit, peerId, 0, limit);
  if (!desc) std::reverse(rows.begin(), rows.end());
  return rows;
}

std::vector<KRMsgDataBase::MsgPtr> KRMsgDataBase::getMessages(const std::string& peerId, int64_t ts,
                                                              int64_t msgId, int32_t limit, bool ignoreSender) {
  std::lock_guard lock(impl_->mutex);
  if (ignoreSender) return impl_->listOf(kr_msg_data_base::kSelectBeforePerUser, limit, peerId, 0, ts, ts, msgId, limit);
  return impl_->listOf(kr_msg_data_base::kSelectBefore, limit, peerId, ts, ts, msgId, limit);
}

std::vector<KRMsgDataBase::MsgPtr> KRMsgDataBase::getPreMessages(const std::string& peerId, int64_t ts,
                                                                 int64_t svrMsgIdNum, int32_t limit) {
  std::lock_guard lock(impl_->mutex);
  return impl_->listOf(kr_msg_data_base::kSelectBeforeSvr, limit, peerId, ts, svrMsgIdNum, limit);
}

std::vector<KRMsgDataBase::MsgPtr> KRMsgDataBase::getAferMessages(const std::string& peerId, int64_t ts,
                                                                  int64_t svrMsgIdNum, int32_t limit) {
  std::lock_guard lock(impl_->mutex);
  return impl_->listOf(kr_msg_data_base::kSelectAfterSvr, limit, peerId, ts, svrMsgIdNum, limit);
}

std::vector<KRMsgDataBase::MsgPtr> KRMsgDataBase::getAfterMessages(const std::string& peerId, int64_t ts,
                                                                   int64_t localMsgId, int32_t limit) {
  std::lock_guard lock(impl_->mutex);
  return impl_->listOf(kr_msg_data_base::kSelectAfter, limit, peerId, ts, ts, localMsgId, limit);
}

std::vector<KRMsgDataBase::MsgPtr> KRMsgDataBase::getGreetMessage(const std::string& peerId,
                                                                  const std::string& userId, int32_t limit) {
  std::lock_guard lock(impl_->mutex);
  return impl_->listOf(kr_msg_data_base::kSelectGreet, limit, peerId, userId, limit);
}

std::vector<KRMsgDataBase::MsgPtr> KRMsgDataBase::getExt1EmptyMessages(const std::vector<std::string>& peerIds) {
  std::lock_guard lock(impl_->mutex);
  std::vector<MsgPtr> out;
  for (const auto& peer : peerIds) {
    kr_msg_data_base::StatementUse s = impl_->cached(kr_msg_data_base::kSelectReceived);
    if (!s) break;
    s->bind(1, peer);
    s->bind(2, 0);
    s->bind(3, kr_msg_data_base::kExt1RepairLimit);
    if (!impl_->collect(*s, out)) break;
  }
  return out;
}

std::vector<std::string> KRMsgDataBase::getConversationUnreadedMsgUids(const std::string& peerId) {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  kr_msg_data_base::StatementUse s = impl_->cached(kr_msg_data_base::kSelectUnreadSources);
  if (!s) return out;
  s->bind(1, peerId);
  s->bind(2, 0);
  while (impl_->nextRow(*s))
    if (auto uid = kr_msg_data_base::textAt(*s, 0)) out.push_back(*uid);
  return out;
}

void KRMsgDataBase::searchMsgWithText(const std::string& text, const std::string& senderUid,
                                      const std::string& peerId, const MsgPtr& cursorMsg, int32_t count,
                                      SearchCallback callback) {
  std::vector<MsgPtr> page;
  MsgPtr continuation;
  {
    std::lock_guard lock(impl_->mutex);
    const int64_t limit = cursorMsg ? count : static_cast<int64_t>(count) + 1;
    if (cursorMsg) page.push_back(cursorMsg);
    std::string sql = "SELECT * FROM msgTable WHERE";
    if (!peerId.empty()) sql += " peer_id=? AND";
    std::string orderColumn = "msg_uid";
    if (cursorMsg && cursorMsg->svrMsgIDNum != 0) {
      sql += " create_time<=? AND new_svrID<? AND";
      orderColumn = "new_svrID";
    } else if (cursorMsg) {
      sql += " create_time<=? AND (create_time<? OR msg_uid<?) AND";
    } else {
      sql += " create_time<=? AND";
    }
    if (!senderUid.empty())
      sql += " type=1 AND (msg_body LIKE ? ESCAPE '\\' OR sender_id=?)";
    else
      sql += " type=1 AND msg_body LIKE ? ESCAPE '\\'";
    sql += " order by create_time DESC, " + orderColumn + " DESC  LIMIT ?";

    if (kr_msg_data_base::StatementUse s = impl_->cached(sql)) {
      int i = 1;
      if (!peerId.empty()) s->bind(i++, peerId);
      if (cursorMsg) {
        auto time = static_cast<int64_t>(cursorMsg->createTime);
        s->bind(i++, time);
        if (cursorMsg->svrMsgIDNum != 0) {
          s->bind(i++, static_cast<int64_t>(cursorMsg->svrMsgIDNum));
        } else {
          s->bind(i++, time);
          s->bind(i++, static_cast<int64_t>(cursorMsg->msgId));
        }
      } else {
        s->bind(i++, kMaxTimeOrId);
      }
      s->bind(i++, kr_msg_data_base::containsPattern(text));
      if (!senderUid.empty()) s->bind(i++, senderUid);
      s->bind(i++, limit);
      std::optional<kr_msg_data_base::MsgColumns> columns;
      while (impl_->nextRow(*s)) {
        if (!columns) columns.emplace(*s);
        auto msg = impl_->convert2MsgItem(*s, *columns);
        if (!msg) continue;
        if (static_cast<int64_t>(page.size()) >= limit - 1) {
          continuation = std::move(msg);
          break;
        }
        page.push_back(std::move(msg));
      }
    }
  }
  if (!callback) return;
  base::mainQueue().async(
      [callback = std::move(callback), page = std::move(page), continuation = std::move(continuation)]() mutable {
        callback(std::move(page), std::move(continuation));
      });
}

}  // namespace parlix
