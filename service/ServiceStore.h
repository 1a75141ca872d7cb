#pragma once
// The local service's state: one SQLite database ("service.db") and a folder
// of stored files in the service's data folder, shared by the gateway and the
// HTTP API. Accounts sign in at the gateway, which issues the session tokens
// the API knows its callers by; users, follow relations and groups live here
// for both halves.
//
// Every operation takes the store's lock, which is recursive so a route can
// run several operations (or its own SQL through with()) as one step. Modules
// that keep their own tables create them with ensureSchema(). Values from
// requests are always bound as parameters, never spliced into SQL.
//
// A commit is on disk before it returns (the journal is synced), so whatever
// is acknowledged after a write survives a crash. Ids never go back: the
// folder's id marks are floors at every start, so a store that lost its
// newest writes (a damaged journal, an older copy put back) still hands out
// only ids above every one handed out before. What names a stored file is
// kept in the table file_refs as rows are written (triggers on every table
// mark a written row; its text and blob columns are read for file ids before
// the next commit or lookup), so whether a file is still named is a lookup.

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"

namespace SQLite {
class Database;
class Statement;
}

namespace parlix::base {
struct Error;
}

namespace parlix::service {

class ServiceStore {
 public:
  // What open() finds in "<dataDir>": "service.db", the "files" folder of
  // stored files, and "id-marks.json", the ids handed out so far (each a
  // little above the truth), kept beside the store so a new store in the same
  // folder never hands a client an id it has seen.
  static constexpr std::string_view kStoreFile = "service.db";
  static constexpr std::string_view kFilesFolder = "files";
  static constexpr std::string_view kIdMarksFile = "id-marks.json";
  // The domain and codes of open()'s errors; each description names the path.
  static constexpr std::string_view kErrorDomain = "ServiceStore";
  static constexpr int kErrorFolder = 1;     // the folder cannot be made or written
  static constexpr int kErrorTemporary = 2;  // no temporary folder
  static constexpr int kErrorStore = 3;      // the database cannot be opened, read or written
  static constexpr int kErrorLostStore = 4;  // a folder that held a store has none
  static constexpr int kErrorFiles = 5;      // the files folder is missing beside the store
  static constexpr int kErrorIdMarks = 6;    // the id marks a new store needs are unreadable
  static constexpr int kErrorDamagedStore = 7;  // not a database, or malformed

  struct OpenOptions {
    // A folder that held a store (it has the files folder or the id marks)
    // but lost "service.db" is refused unless set. When set, a new store
    // starts there and every id it hands out is above the folder's marks.
    bool replaceLostStore = false;
    // Each commit is synced to disk before it returns. Off only to measure
    // what that costs; a temporary store never syncs.
    bool durableCommits = true;
    // A store that stopped without closing is checked whole at its next
    // start; after a clean stop only one up to this size is (the check reads
    // the whole file), so a start costs the same at any size.
    uint64_t checkWholeUpTo = 32 * 1024 * 1024;
  };

  // Opens "<dataDir>/service.db", creating the folder and the tables on a
  // first start; the folder is made the owner's alone (0700, the database
  // 0600). The state survives a restart on the same folder. Null (with
  // `error`) when the folder cannot be written, the database cannot be opened
  // or written (not a database, malformed, unreadable), the files folder is
  // gone, or the store is gone from a folder that held one (see OpenOptions).
  static std::shared_ptr<ServiceStore> open(const std::string& dataDir, const OpenOptions& options,
                                            base::Error* error = nullptr);
  static std::shared_ptr<ServiceStore> open(const std::string& dataDir, base::Error* error = nullptr) {
    return open(dataDir, OpenOptions{}, error);
  }
  // A store in a new temporary folder, removed when the store is destroyed.
  static std::shared_ptr<ServiceStore> openTemporary(base::Error* error = nullptr);
  ~ServiceStore();
  ServiceStore(const ServiceStore&) = delete;
  ServiceStore& operator=(const ServiceStore&) = delete;

  const std::string& dataDir() const { return dataDir_; }
  // What open() found that the operator should hear of, one line each (a
  // journal that lost committed writes at the last unclean stop).
  const std::vector<std::string>& startNotes() const { return startNotes_; }

  // Runs `fn(db)` under the store's lock.
  template <class F>
  decltype(auto) with(F&& fn) {
    std::lock_guard lock(mutex_);
    return fn(*db_);
  }
  // The same for readers holding a const store: `fn` gets the database as
  // const, enough to run queries.
  template <class F>
  decltype(auto) with(F&& fn) const {
    std::lock_guard lock(mutex_);
    return fn(std::as_const(*db_));
  }
  // Runs `fn(db)` in one transaction under the lock: committed when it
  // returns, rolled back when it throws. Transactions nest: an inner one
  // (every store operation that changes several rows runs in one) becomes
  // part of the outermost.
  template <class F>
  decltype(auto) transaction(F&& fn) {
    std::lock_guard lock(mutex_);
    Transaction t(*this);
    if constexpr (std::is_void_v<decltype(fn(*db_))>) {
      fn(*db_);
      t.commit();
    } else {
      decltype(auto) result = fn(*db_);
      t.commit();
      return result;
    }
  }
  // A statement of `sql` prepared once and kept, for the queries that run on
  // every request: held, it keeps the store's lock (so only the thread that
  // holds it uses the connection), and let go, it is reset with its bindings
  // cleared, so a kept statement never holds a read open. The same text held
  // twice at once (a nested call, several cursors of one merge) gets another
  // statement; up to kKeptPerText of each text are kept. Only for texts
  // fixed in code: each distinct text is kept for the store's life.
  class CachedStatement {
   public:
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();
    SQLite::Statement& operator*() const { return *statement_; }
    SQLite::Statement* operator->() const { return statement_.get(); }

   private:
    friend class ServiceStore;
    CachedStatement(const ServiceStore& store, std::string_view sql);
    std::unique_lock<std::recursive_mutex> lock_;
    std::vector<std::unique_ptr<SQLite::Statement>>* kept_ = nullptr;
    std::unique_ptr<SQLite::Statement> statement_;
  };
  static constexpr size_t kKeptPerText = 16;
  CachedStatement statement(std::string_view sql) const { return CachedStatement(*this, sql); }
  // Runs `fn()` under the lock in one read transaction, so its many small
  // queries share one snapshot and take the database's locks once; inside a
  // transaction already open, simply runs it.
  template <class F>
  decltype(auto) read(F&& fn) const {
    std::lock_guard lock(mutex_);
    ReadTransaction t(*this);
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      t.commit();
    } else {
      decltype(auto) result = fn();
      t.commit();
      return result;
    }
  }

  // Runs a module's schema statements (CREATE TABLE IF NOT EXISTS ...) once
  // per store, so a module may ask before each use of its tables.
  void ensureSchema(std::string_view sql);

  // --- Users and accounts -----------------------------------------------------
  // A user's profile is the JSON object the client's user record reads; its
  // "id" is always the uid.
  void putUser(const std::string& uid, nlohmann::json profile);
  std::optional<nlohmann::json> user(const std::string& uid) const;
  // Merges `patch` into the profile (a null member removes that key). False
  // for an unknown user.
  bool updateUser(const std::string& uid, const nlohmann::json& patch);
  std::vector<std::string> userIds() const;
  // A new user id, above every stored one.
  std::string nextUserId();

  struct Account {
    std::string username;  // the phone number or login name
    // Given to putAccount: the password itself. Read back: its salted hash
    // (see PasswordHash.h); compare with passwordMatches().
    std::string password;
    std::string uid;
  };
  // Adds or replaces the account, keeping only a salted hash of its
  // password; makes an empty user for it when missing. A store opened on a
  // folder with passwords kept as given hashes them first.
  void putAccount(const Account& account);
  std::optional<Account> accountByUsername(const std::string& username) const;
  std::optional<Account> accountByUid(const std::string& uid) const;
  // Gives the account of `uid` another sign-in name (its password stays);
  // false when there is no such account or the name is taken.
  bool renameAccount(const std::string& uid, const std::string& username);
  std::vector<Account> accounts() const;

  // --- Sessions ---------------------------------------------------------------
  struct Session {
    std::string token;
    std::string refreshToken;
    std::string uid;
    bool expired = false;
  };
  // A new session with fresh random tokens. A user keeps at most
  // kMaxSessionsPerUser: opening one more ends the least recently used.
  static constexpr size_t kMaxSessionsPerUser = 16;
  Session openSession(const std::string& uid);
  // A fresh random secret (hex of 16 random bytes), as a session's tokens are.
  static std::string newSecret();
  std::optional<Session> sessionByToken(const std::string& token) const;
  std::optional<Session> sessionByRefreshToken(const std::string& refreshToken) const;
  void closeSession(const std::string& token);
  // Ends every session of the user; how many there were.
  int closeSessionsOf(const std::string& uid);
  // Every session issued so far is expired (its refresh token still works).
  void expireSessions();
  // A session unused for longer counts as expired, as above (0: never).
  static constexpr int64_t kDefaultSessionIdleTimeout = 7 * 24 * 3600;
  void setSessionIdleTimeout(int64_t seconds);

  // --- Follow relations -------------------------------------------------------
  // Each change appends to the follower's version log, so a client can ask
  // for what changed since the version it last saw.
  struct FollowChange {
    int64_t version = 0;
    std::string target;
    bool added = false;
    int64_t time = 0;
    // The followed user's profile changed (neither a follow nor an unfollow).
    bool profileChanged = false;
  };
  // False when nothing changed (already following / not following).
  bool follow(const std::string& uid, const std::string& target);
  bool unfollow(const std::string& uid, const std::string& target);
  bool isFollowing(const std::string& uid, const std::string& target) const;
  // Newest first.
  std::vector<std::string> followings(const std::string& uid) const;
  std::vector<std::string> followers(const std::string& uid) const;
  // The follower's changes with a version above `sinceVersion`, oldest first.
  std::vector<FollowChange> followChangesSince(const std::string& uid, int64_t sinceVersion) const;
  // The follower's newest version (0 before any change).
  int64_t followVersion(const std::string& uid) const;
  // The user's profile changed: every follower's log gets an entry, so their
  // next synchronisation brings the new record.
  void logProfileChange(const std::string& uid);

  // --- Groups -----------------------------------------------------------------
  // A group's "info" is the JSON object the client's group record reads
  // (without "id", "creator" and the member list, which the store keeps).
  struct Group {
    std::string gid;
    std::string owner;
    nlohmann::json info = nlohmann::json::object();
    int64_t created = 0;
  };
  struct Member {
    std::string uid;
    int role = 0;  // 0 member, 1 administrator, 2 owner, -1 VIP
    int64_t joined = 0;
  };
  static constexpr int kRoleMember = 0;
  static constexpr int kRoleAdmin = 1;
  static constexpr int kRoleOwner = 2;
  // A VIP manages nothing: kept below kRoleAdmin so every "administrator or
  // above" check leaves it out, without renumbering the stored roles.
  static constexpr int kRoleVip = -1;

  // A new group owned by `owner` (its first member); the new group id.
  std::string createGroup(const std::string& owner, nlohmann::json info);
  // Adds or replaces a group with a known id; `members` after the owner.
  void putGroup(const Group& group, const std::vector<std::string>& members = {});
  std::optional<Group> group(const std::string& gid) const;
  bool updateGroup(const std::string& gid, const nlohmann::json& patch);
  bool deleteGroup(const std::string& gid);
  // In the order they joined (the owner first).
  std::vector<Member> members(const std::string& gid) const;
  std::optional<Member> member(const std::string& gid, const std::string& uid) const;
  // False when already a member (or no such group).
  bool addMember(const std::string& gid, const std::string& uid, int role = kRoleMember);
  bool removeMember(const std::string& gid, const std::string& uid);
  bool setRole(const std::string& gid, const std::string& uid, int role);
  // The groups `uid` belongs to, oldest membership first.
  std::vector<std::string> groupsOf(const std::string& uid) const;

  // --- Stored files -----------------------------------------------------------
  // What a file was stored as: each route that serves files by id serves only
  // its own kinds. Avatar is every picture of a profile the avatar route shows
  // (avatars, covers, group avatars, a Weibo user's photos). Files kept before
  // kinds were recorded read as Unknown.
  enum class FileKind { Unknown, Picture, Avatar, Whisper, Archive, Published };
  // Keeps the bytes in the data folder; the new file id (hex text).
  std::string storeFile(const base::Data& bytes, std::string_view contentType, FileKind kind);
  // Nothing for an unknown or malformed id.
  std::optional<FileKind> fileKind(const std::string& fileId) const;
  // Files may be named by rows of any module: whether a row of a table other
  // than `files` and `exceptTables` holds the file's id in a text or blob
  // column (a lookup in file_refs). A row names a file once the file is stored.
  bool fileNamed(const std::string& fileId, std::initializer_list<std::string_view> exceptTables = {});
  // Removes the file, row and bytes, unless some row still names it (a
  // repost, a forwarded picture, a chat message); true when it was removed.
  // The lookup and the delete are one transaction; the bytes go once the
  // outermost transaction commits.
  bool releaseFile(const std::string& fileId);
  // How many files that rows name have no bytes in the files folder. Read a
  // slice of ids at a time, the folder looked at without the lock held;
  // nothing once `stop` turns true.
  std::optional<int64_t> countMissingNamedFiles(const std::atomic<bool>& stop);
  // Nothing for an unknown or malformed id (ids are never used as paths
  // without checking).
  std::optional<base::Data> fileBytes(const std::string& fileId) const;
  // The bytes only when the file is of one of `kinds`.
  std::optional<base::Data> fileBytes(const std::string& fileId, std::initializer_list<FileKind> kinds) const;
  // The type the file is served as, never simply what its uploader claimed:
  // a picture type only when the bytes are that picture, an audio type as
  // claimed, anything else "application/octet-stream" (so an HTML file
  // uploaded as an avatar is never a page of this origin).
  std::optional<std::string> fileContentType(const std::string& fileId) const;

  // --- Channel folders ----------------------------------------------------------
  // The gateway's chat folders: each item is kept as the bytes of its wire
  // record under the server's message id, in the order it arrived. Folders
  // are read in pages or one item at a time, so no reader holds more of a
  // folder than it hands on.
  struct FolderItem {
    int64_t position = 0;  // 0 for the first item of the folder
    std::string messageId;
    // Empty when a reader left the item's bytes out (see visitFolderItems).
    std::string bytes;
    int64_t size = 0;  // of the item's bytes, also when left out
  };
  // What the gateway knows of an item besides its bytes: who sent it and the
  // sender's own identity of the message ("message_iden"); either may be empty.
  struct FolderItemKeys {
    std::string sender;
    std::string iden;
  };
  // Appends an item; its position in the folder.
  int64_t appendFolderItem(const std::string& folderId, const std::string& messageId, const std::string& bytes,
                           const FolderItemKeys& keys = {});
  // Every item, oldest first: for tests and small folders only.
  std::vector<FolderItem> folderItems(const std::string& folderId) const;
  // Calls `visit` with the items from position `from` on, oldest first, or
  // with those before `from`, newest first, until it returns false or the
  // folder ends. An item larger than `maxItemBytes` comes without its bytes.
  // `visit` runs under the store's lock and must not call the gateway.
  enum class Order { OldestFirst, NewestFirst };
  void visitFolderItems(const std::string& folderId, int64_t from, Order order, int64_t maxItemBytes,
                        const std::function<bool(const FolderItem&)>& visit) const;
  // The number of items, which is also the next item's position.
  int64_t folderSize(const std::string& folderId) const;
  // The first item with that message id; nothing when there is none.
  std::optional<FolderItem> folderItem(const std::string& folderId, const std::string& messageId) const;
  std::optional<FolderItem> folderItemAt(const std::string& folderId, int64_t position) const;
  // The message id of the item its sender marked `iden` in `folderId`.
  std::optional<std::string> folderMessageIdOfIden(const std::string& folderId, const std::string& iden) const;
  // How many items, of how many bytes, the folder holds from `from` on
  // (only those of `sender` when it is not empty).
  struct FolderBacklog {
    int64_t items = 0;
    int64_t bytes = 0;
  };
  FolderBacklog folderBacklog(const std::string& folderId, int64_t from, const std::string& sender = {}) const;
  // Every folder that has items or a read mark.
  std::vector<std::string> folderIds() const;
  // The folders whose id starts with `prefix`, in order.
  std::vector<std::string> folderIdsWithPrefix(const std::string& prefix) const;
  // How many of the folder's first items its owner has confirmed (0 when none).
  int64_t readMark(const std::string& folderId) const;
  void setReadMark(const std::string& folderId, int64_t mark);

  // A counter that only grows and survives a restart: each call returns the
  // next value, at least `floor`.
  int64_t nextCounter(const std::string& name, int64_t floor = 1);

  // --- Channel files ------------------------------------------------------------
  // Files uploaded over the channel, under the id the client chose, with the
  // slice size they are served in.
  struct ChannelFile {
    base::Data bytes;
    int pieceSize = 0;
  };
  void putChannelFile(const std::string& fid, const base::Data& bytes, int pieceSize);
  std::optional<ChannelFile> channelFile(const std::string& fid) const;

  // --- Notices held for later ---------------------------------------------------
  // Notices for a user who was not connected; taken (and forgotten) at the
  // user's next sign-in, oldest first.
  void holdNotice(const std::string& uid, const nlohmann::json& notice);
  std::vector<nlohmann::json> takeHeldNotices(const std::string& uid);

  // --- Black list ---------------------------------------------------------------
  // False when nothing changed.
  bool addToBlacklist(const std::string& uid, const std::string& target);
  bool removeFromBlacklist(const std::string& uid, const std::string& target);
  bool isBlacklisted(const std::string& uid, const std::string& target) const;
  // Newest first.
  std::vector<std::string> blacklist(const std::string& uid) const;
  // The users who black-listed `uid`.
  std::vector<std::string> blacklistedBy(const std::string& uid) const;

  // Seconds since 1970 (the platform clock, so tests can move it).
  static int64_t now();

 private:
  struct Transaction {
    explicit Transaction(ServiceStore& store);
    ~Transaction();
    void commit();
    ServiceStore& store;
    bool done = false;
  };

  struct ReadTransaction {
    explicit ReadTransaction(const ServiceStore& store);
    ~ReadTransaction();
    void commit();
    const ServiceStore& store;
    bool began = false;
  };

  ServiceStore(std::string dataDir, std::unique_ptr<SQLite::Database> db, bool temporary);
  void createTables();
  // Gives every table without them the triggers that mark its written rows
  // (and marks its rows, read at the next flush); under mutex_.
  void installFileRefTriggers();
  // Reads the marked rows for the file ids they name; under mutex_, inside
  // the transaction that commits them.
  void flushFileRefs();
  // The marks as the store holds them, raised to every id handed out: what a
  // clean stop leaves in the marks file.
  void writeExactIdMarks();
  // Columns and indexes the folder items gained after their first version.
  void upgradeFolderItems();
  // The highest id of each kind the store holds, or has as a floor.
  std::map<std::string, int64_t> storedIdMarks();
  // Makes every id kind of `marks` start above it (a new store in a used folder).
  void applyIdFloors(const std::map<std::string, int64_t>& marks);
  // Starts the marks at `marks` (raised to what the store holds) and writes them.
  bool startIdMarks(std::map<std::string, int64_t> marks, base::Error* error);
  // Called with each id handed out; writes the marks when it passes them.
  void noteIdIssued(const std::string& kind, int64_t id);
  bool writeIdMarks(base::Error* error);
  void refreshAutoincrementTables();
  static void onRowChange(void* self, int op, const char* database, const char* table, long long rowid);
  std::string filePath(const std::string& fileId) const;
  std::optional<Session> readSession(const char* column, const std::string& value) const;

  std::string dataDir_;
  bool temporary_ = false;
  std::unique_ptr<SQLite::Database> db_;
  mutable std::recursive_mutex mutex_;
  // Statements not held, by text; under mutex_. Emptied before db_ closes.
  mutable std::map<std::string, std::vector<std::unique_ptr<SQLite::Statement>>, std::less<>> keptStatements_;
  int transactionDepth_ = 0;  // under mutex_
  std::unordered_set<std::string> schemas_;  // run outside a transaction; under mutex_
  int64_t sessionIdleTimeout_ = kDefaultSessionIdleTimeout;  // under mutex_
  // What the marks file says, by kind ("counter:<name>", "table:<name>",
  // "users", "groups"); empty until the marks are started. Under mutex_.
  std::map<std::string, int64_t> idMarks_;
  std::unordered_set<std::string> autoincrementTables_;  // under mutex_
  // The highest id of each kind handed out in this run, exactly; under mutex_.
  std::map<std::string, int64_t> issued_;
  std::vector<std::string> startNotes_;
  // The database's change count when the marked rows were last read; under mutex_.
  int64_t changesAtFlush_ = -1;
  // Bytes of released files, removed once the outermost transaction commits.
  std::vector<std::string> removeAfterCommit_;  // under mutex_
};

}  // namespace parlix::service
