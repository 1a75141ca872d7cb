#pragma once
// The per-account store of chat messages (table msgTable) and of the
// conversation list (one summary row per conversation, table msgSeqTable):
// "msg.db" in Documents/accounts/<uid>/DB.
//
// Every operation takes the connection's re-entrant lock for its whole run,
// so the store may be used from the main thread and from background queues
// at once. Ids and times are bound and read as 64-bit integers; msg_uid has
// REAL affinity, so a message id above 2^53 is refused rather than stored as
// another id. Failed statements are logged: writes answer false, queries give
// what they read before the failure (empty lists or null).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct sqlite3_stmt;

namespace parlix {

namespace base {
struct Error;
}

class KRMsgItemInfo;
class KRConversationInfo;

class KRMsgDataBase {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;
  using SearchCallback = std::function<void(std::vector<MsgPtr> page, MsgPtr continuation)>;

  static constexpr std::string_view kFileName = "msg.db";
  static constexpr int kCurrentVersion = 5;
  // The largest time and id, used where no anchor is given.
  static constexpr int64_t kMaxTimeOrId = INT64_MAX;
  // Analytics event of a failed read marking.
  static constexpr std::string_view kReadFailEvent = "setMsgReadedFail";
  // The largest message id the msg_uid column holds exactly.
  static constexpr uint64_t kMaxStorableMsgId = uint64_t{1} << 53;

  static constexpr std::string_view kErrorDomain = "KRMsgDataBase";
  static constexpr int kErrorIdOutOfRange = 1;  // a message id above kMaxStorableMsgId
  static constexpr int kErrorStatement = 2;     // SQLite refused the statement
  static constexpr int kErrorDiskFull = 3;      // the device has no room left for the file
  static constexpr int kErrorNoWriteAccess = 4; // the file or its folder may not be written
  static constexpr int kErrorStaleJournal = 5;  // a broken file's journal could be neither moved nor removed

  // Opens (creating when missing) and migrates the account's file under
  // Documents, then brings conversation rows that missed their last update
  // up to date from the stored messages. A migration step that fails leaves
  // the version below it and is tried again at the next opening. Null when
  // the uid is not a plain path component.
  //
  // A broken file is moved aside (kept beside it, named with the time:
  // brokenFileMovedTo()) and a fresh one is made in its place: a broken file
  // would fail every write. Opening checks what it can without reading the
  // whole file (the header, the schema, each table's first and last rows). A
  // statement that later finds the file damaged ends every write to it for
  // the session (the open transaction is undone) and marks it; the next
  // opening then runs SQLite's quick check over the whole file and moves it
  // aside if it fails (a good file is kept). Damage met by the opening's own
  // reads is checked and put aside at once.
  static std::shared_ptr<KRMsgDataBase> initWithUserId(const std::string& userId, base::Error* error = nullptr);
  // The same at an explicit path (tests and benchmarks). Null when the file
  // can't be opened; `error` (may be null) then tells why.
  static std::shared_ptr<KRMsgDataBase> openAtPath(const std::string& userId, const std::string& path,
                                                   base::Error* error = nullptr);
  // Where a broken file found at opening was moved; empty when none was.
  const std::string& brokenFileMovedTo() const { return brokenFileMovedTo_; }
  // A broken file that could not be moved is opened read-only: reads give
  // what they can, every write fails. Its journals stay with it.
  //
  // A journal (-journal, -wal, -shm) of a moved broken file that can be
  // neither moved with it nor removed would be played into a fresh file:
  // the broken file is put back and the store is refused
  // (kErrorStaleJournal).
  bool brokenFileOpenedReadOnly() const { return brokenFileOpenedReadOnly_; }

  // How files are moved and removed while a broken file is put aside;
  // tests make them fail as a locked file or a read-only folder does. Empty
  // members are the real ones.
  struct FileMovesForTesting {
    std::function<bool(const std::string& from, const std::string& to, base::Error* error)> move;
    std::function<bool(const std::string& path, base::Error* error)> remove;
  };
  static void setFileMovesForTesting(FileMovesForTesting moves);

  ~KRMsgDataBase();
  KRMsgDataBase(const KRMsgDataBase&) = delete;
  KRMsgDataBase& operator=(const KRMsgDataBase&) = delete;

  const std::string& userId() const { return userId_; }
  const std::string& dbPath() const { return dbPath_; }
  int userVersion();
  // Peers whose missing conversation rows were rebuilt from their messages
  // at opening (their type can only be settled by the caller).
  std::vector<std::string> conversationsRestoredAtOpening();

  // Status fix-up of loaded outgoing messages: the message manager tells
  // whether a record waits in its resend queue and whether a voice message is
  // still being sent. Called under the store's lock, on the calling thread.
  std::function<bool(const KRMsgItemInfo&)> msgIsInReSendQueue;
  std::function<bool(const KRMsgItemInfo&)> audioSending;

  // --- Conversation rows -----------------------------------------------------
  [[nodiscard]] bool insertOrUpdateMsgSeqCon(KRConversationInfo& conversation);
  [[nodiscard]] bool setMsgSequnreadCount(int32_t count, const std::string& peerId);
  [[nodiscard]] bool setMsgChatRoom(int32_t conversationType, const std::string& peerId);
  [[nodiscard]] bool setShieldConversionReadedWithPeerIds(const std::vector<std::string>& peerIds);
  // In row order, each with its latest message attached.
  std::vector<ConversationPtr> getConversations();
  // The rows of these peers (those that have one), the same way.
  std::vector<ConversationPtr> getConversations(const std::vector<std::string>& peerIds);
  // Every row but those of these peers, the same way; the rows left out are not built.
  std::vector<ConversationPtr> getConversationsExcept(const std::unordered_set<std::string>& peerIds);
  // What choosing the rows to read first needs, one entry per row, nothing built.
  struct RowSummary {
    std::string peerId;
    int32_t unread = 0;
    int32_t conversationType = 0;
    bool hasLatestMsg = false;
    bool latestIsGroupMsg = false;
    int64_t latestTime = 0;
  };
  std::vector<RowSummary> conversationSummaries();
  // How many conversation rows the reads above have built on this store: the
  // launch reads each row once, and a second read shows here.
  uint64_t conversationRowsRead() const { return conversationRowsRead_.load(std::memory_order_relaxed); }
  // How many statements have read conversation rows, whether they found any.
  uint64_t conversationReads() const { return conversationReads_.load(std::memory_order_relaxed); }

  // --- Writing messages ------------------------------------------------------
  // A record that repeats a stored row of its conversation (the same server
  // id, or for a received one the same "message_iden"), and that row.
  struct StoredCopy {
    MsgPtr msg;
    uint64_t storedMsgId = 0;
  };
  // One transaction per batch; a record whose id is already stored, or is
  // above kMaxStorableMsgId, fails alone. True when every record was written;
  // otherwise `error` (may be null) tells the last failure. A record that
  // repeats a stored row (StoredCopy: the service handed the item again, or
  // its sender sent it again) is not written again, and that is no failure:
  // the store is what tells an item was seen.
  [[nodiscard]] bool saveMessage(const MsgPtr& msg, base::Error* error = nullptr);
  [[nodiscard]] bool saveMessages(const std::vector<MsgPtr>& msgs, base::Error* error = nullptr);
  // The batch and then the rows of the conversations that have a latest
  // message, in one transaction (one sync of the file instead of one per row).
  // The copies left out are listed in `copies` (may be null); the rows
  // written neither count them unread nor show one as their latest message
  // (the peer's latest stored message stands in).
  [[nodiscard]] bool saveMessages(const std::vector<MsgPtr>& msgs, const std::vector<ConversationPtr>& conversations,
                                  base::Error* error = nullptr, std::vector<StoredCopy>* copies = nullptr);
  // A record that is not stored is not inserted.
  [[nodiscard]] bool updateMessage(const MsgPtr& msg, base::Error* error = nullptr);
  [[nodiscard]] bool updateMessages(const std::vector<MsgPtr>& msgs, base::Error* error = nullptr);
  // Stores only u_ext1 of each record, so changes made to the rows since they
  // were read (read marks) are kept.
  [[nodiscard]] bool updateMessagesExt1(const std::vector<MsgPtr>& msgs);
  // Records in the extension that a whisper was opened.
  void updateWhisperMessageClickState(std::string_view msgIdText);
  // Marks every unread message of the conversation read and zeroes its row's count.
  void setSomeOneMessageReaded(const std::string& peerId);
  [[nodiscard]] bool deleteMessage(uint64_t msgId);
  [[nodiscard]] bool deleteMessage(std::string_view msgIdText);
  [[nodiscard]] bool deleteSomeOneMessage(const std::string& peerId, bool alsoDeleteConv = true);
  [[nodiscard]] bool deleteAllMessage();

  // --- Reading messages ------------------------------------------------------
  double maxLocalMsgID();
  MsgPtr getMessage(uint64_t msgId);
  MsgPtr getMessage(std::string_view msgIdText);
  MsgPtr getMessage(uint64_t msgId, const std::string& peerId);
  // Own messages stored neither sent nor failed, oldest id first, and the
  // peer's own messages whose extension holds `messageIden` (newest first,
  // at most 10; the caller compares the value). Both give the stored status
  // without the fix-up above.
  std::vector<MsgPtr> getUnfinishedOwnMessages();
  std::vector<MsgPtr> getOwnMessagesWithIden(const std::string& peerId, const std::string& messageIden);
  // The id of the conversation's stored message with this server id; 0 when none.
  uint64_t storedMsgIdOfServerId(const std::string& peerId, const std::string& serverId);
  // An arriving item, in one statement (an empty key is not looked for): the
  // stored message with the server id, else the stored received one whose
  // extension's "message_iden" is `messageIden`; 0 when none.
  uint64_t storedMsgIdOfArrival(const std::string& peerId, const std::string& serverId, const std::string& messageIden);
  // The same for many items in one read: whether each is stored, by its
  // server id or (a received one, `extContent` not empty) by the
  // "message_iden" of its extension. Nullopt when the store can't tell.
  struct ArrivalKey {
    std::string peerId;
    std::string serverId;
    std::string extContent;
  };
  std::optional<std::vector<bool>> storedArrivals(const std::vector<ArrivalKey>& keys);
  // How many reads the two above have made on this store.
  uint64_t arrivalReads() const { return arrivalReads_.load(std::memory_order_relaxed); }
  MsgPtr querySingleMsgBy(const std::string& peerId, const std::string& businessId);
  // Newest first when `desc`, else oldest first. `ignoreSender` keeps only
  // received messages, one per distinct u_ext1.
  std::vector<MsgPtr> getUnreadMessages(const std::string& peerId, int32_t limit, bool desc, bool ignoreSender);
  // Messages before (time, id) in (create_time, msg_uid) order, newest first.
  std::vector<MsgPtr> getMessages(const std::string& peerId, int64_t ts, int64_t msgId, int32_t limit,
                                  bool ignoreSender);
  // By numeric server id: older ones newest first, newer ones oldest first.
  std::vector<MsgPtr> getPreMessages(const std::string& peerId, int64_t ts, int64_t svrMsgIdNum, int32_t limit);
  std::vector<MsgPtr> getAferMessages(const std::string& peerId, int64_t ts, int64_t svrMsgIdNum, int32_t limit);
  // Messages after (time, id) in (create_time, msg_uid) order, oldest first.
  std::vector<MsgPtr> getAfterMessages(const std::string& peerId, int64_t ts, int64_t localMsgId, int32_t limit);
  std::vector<MsgPtr> getGreetMessage(const std::string& peerId, const std::string& userId, int32_t limit);
  // The latest 200 received messages of each peer.
  std::vector<MsgPtr> getExt1EmptyMessages(const std::vector<std::string>& peerIds);
  // Distinct u_ext1 values of the peer's unread received messages.
  std::vector<std::string> getConversationUnreadedMsgUids(const std::string& peerId);

  // Text search of text messages. The callback runs on the main queue with a
  // page and the record that opens the next page (null when none is left).
  // The search text matches literally, ASCII letters without regard to case.
  void searchMsgWithText(const std::string& text, const std::string& senderUid, const std::string& peerId,
                         const MsgPtr& cursorMsg, int32_t count, SearchCallback callback);

  struct Impl;

 private:
  KRMsgDataBase(std::string userId, std::string path);
  // One opening as openAtPath() describes it, without the second one that
  // follows when the opening itself found the file damaged.
  static std::shared_ptr<KRMsgDataBase> openOnce(const std::string& userId, const std::string& path,
                                                 base::Error* error);
  // Builds the rows a conversations statement gives, under the lock; rows
  // whose peer is in `skip` are passed over.
  std::vector<ConversationPtr> readConversations(sqlite3_stmt* s, const std::unordered_set<std::string>* skip);

  std::string userId_;
  std::string dbPath_;
  std::string brokenFileMovedTo_;
  bool brokenFileOpenedReadOnly_ = false;
  std::unique_ptr<Impl> impl_;
  std::atomic<uint64_t> conversationRowsRead_{0};
  std::atomic<uint64_t> conversationReads_{0};
  std::atomic<uint64_t> arrivalReads_{0};
};

}  // namespace parlix
