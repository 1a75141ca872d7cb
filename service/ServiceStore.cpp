/*
 * Keeps the lasting data of a service (users, accounts, sessions, follows, groups, uploads,
 * channel folders) in one SQLite database, with upload bytes as files beside it and a JSON file of
 * the highest ids handed out. Opening goes in a fixed order: judge the folder, read the journal's
 * state, open and check the database, bring the tables up to date, apply the id marks, and last
 * make the files folder. Triggers mark written rows, and the outermost commit reads those rows for
 * file ids, which is how releasing a file knows whether something still names it. Ids are recorded
 * in the marks file ahead of use, so a store that lost rows goes on above them. Access to the
 * connection is serialised by one mutex that the methods take again when they call each other.
 */
#include "service/ServiceStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include "platform/base/ByteView.h"
#include "platform/base/Clock.h"
#include "platform/base/Digest.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/FeedStore.h"
#include "service/PasswordHash.h"
#include "service/StoreJournal.h"

namespace parlix::service {
namespace service_store {

constexpr std::string_view kErrorDomain = ServiceStore::kErrorDomain;
// What fileContentType answers for a claimed type it does not confirm.
constexpr std::string_view kOpaqueContentType = "application/octet-stream";

// Run at each start, so each statement is IF NOT EXISTS. That also means an edit to a CREATE TABLE
// here does not reach a folder that already has the table: later columns are added with ALTER
// TABLE in createTables and upgradeFolderItems. AUTOINCREMENT keeps SQLite from reusing a deleted
// row's key, and the word itself is what refreshAutoincrementTables looks for.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (uid TEXT PRIMARY KEY, profile TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts (username TEXT PRIMARY KEY, password TEXT NOT NULL, uid TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS sessions (token TEXT PRIMARY KEY, refresh_token TEXT NOT NULL UNIQUE, uid TEXT NOT NULL,
                                     expired INTEGER NOT NULL DEFAULT 0, last_used INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS sessions_by_uid ON sessions (uid);
CREATE TABLE IF NOT EXISTS follows (uid TEXT NOT NULL, target TEXT NOT NULL, time INTEGER NOT NULL,
                                    seq INTEGER NOT NULL, PRIMARY KEY (uid, target));
CREATE INDEX IF NOT EXISTS follows_by_target ON follows (target);
CREATE TABLE IF NOT EXISTS follow_log (version INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL,
                                       target TEXT NOT NULL, added INTEGER NOT NULL, time INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS follow_log_by_uid ON follow_log (uid, version);
CREATE TABLE IF NOT EXISTS groups (gid TEXT PRIMARY KEY, owner TEXT NOT NULL, info TEXT NOT NULL,
                                   created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS group_members (gid TEXT NOT NULL, uid TEXT NOT NULL, role INTEGER NOT NULL,
                                          joined INTEGER NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY (gid, uid));
CREATE INDEX IF NOT EXISTS group_members_by_uid ON group_members (uid);
CREATE INDEX IF NOT EXISTS users_by_number ON users (CAST(uid AS INTEGER)) WHERE uid NOT GLOB '*[^0-9]*';
CREATE INDEX IF NOT EXISTS groups_by_number ON groups (CAST(gid AS INTEGER)) WHERE gid NOT GLOB '*[^0-9]*';
CREATE TABLE IF NOT EXISTS files (id TEXT PRIMARY KEY, content_type TEXT NOT NULL, size INTEGER NOT NULL,
                                  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS folder_items (folder TEXT NOT NULL, position INTEGER NOT NULL, message_id TEXT NOT NULL,
                                         item BLOB NOT NULL, PRIMARY KEY (folder, position));
CREATE TABLE IF NOT EXISTS folder_marks (folder TEXT PRIMARY KEY, read_mark INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS channel_files (fid TEXT PRIMARY KEY, piece_size INTEGER NOT NULL, bytes BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS held_notices (seq INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL, notice TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS blacklist (uid TEXT NOT NULL, target TEXT NOT NULL, time INTEGER NOT NULL,
                                      PRIMARY KEY (uid, target));
CREATE INDEX IF NOT EXISTS blacklist_by_target ON blacklist (target);
CREATE TABLE IF NOT EXISTS store_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS id_floors (kind TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS file_refs (file TEXT NOT NULL, tbl TEXT NOT NULL, row INTEGER NOT NULL,
                                      PRIMARY KEY (file, tbl, row)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS file_refs_by_holder ON file_refs (tbl, row);
CREATE TABLE IF NOT EXISTS file_refs_dirty (tbl TEXT NOT NULL, row INTEGER NOT NULL,
                                            PRIMARY KEY (tbl, row)) WITHOUT ROWID;
)sql";

// The tables whose rows are never read for file ids: the files themselves and
// the references.
constexpr std::string_view kUnreferencingTables[] = {"files", "file_refs", "file_refs_dirty"};
// Marked rows read per statement while flushing.
constexpr int kFlushSlice = 256;
// Named file ids looked at in the files folder per hold of the lock.
constexpr int kMissingFilesSlice = 512;

// How far above the highest id handed out the marks file is written, so it
// is rewritten once per that many ids rather than at each.
constexpr int64_t kIdMarkHeadroom = 1000;
// The marks file is a few dozen numbers; anything larger is not ours.
constexpr uint64_t kIdMarksLimit = 64 * 1024;

// Gives two hex digits per byte: 16 bytes make the 32 digits that isFileId asks of a file id.
std::string randomHex(size_t bytes) {
  std::vector<uint8_t> buffer(bytes);
  if (RAND_bytes(buffer.data(), int(buffer.size())) != 1) {
    // A local test service: the clock keeps ids unique enough.
    int64_t t = base::Clock::uptimeMicros();
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(t >> (8 * (i % 8))) ^ uint8_t(i * 37);
  }
  return base::hexString(base::ByteView(buffer.data(), buffer.size()));
}

// Text that does not parse, or parses to something other than an object, reads as an empty object,
// so callers can merge into the result or look up keys without checking it first.
nlohmann::json parseObject(const std::string& text) {
  auto value = base::json::parse(text);
  return value && value->is_object() ? *value : nlohmann::json::object();
}

// These names are stored in files.kind, so renaming one makes the rows already written read as
// Unknown. Unknown has no entry: kindName has no name for it, and kindNamed answers Unknown for a
// name it does not find.
constexpr std::pair<ServiceStore::FileKind, std::string_view> kKindNames[] = {
    {ServiceStore::FileKind::Picture, "picture"},   {ServiceStore::FileKind::Avatar, "avatar"},
    {ServiceStore::FileKind::Whisper, "whisper"},   {ServiceStore::FileKind::Archive, "archive"},
    {ServiceStore::FileKind::Published, "published"}};

std::string_view kindName(ServiceStore::FileKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return {};
}

ServiceStore::FileKind kindNamed(std::string_view name) {
  for (const auto& [k, n] : kKindNames)
    if (n == name) return k;
  return ServiceStore::FileKind::Unknown;
}

// An id that passes holds no slash and no dot, so filePath joins it to a direct entry of the files
// folder. Methods that take an id from a caller check it here before it reaches the disk.
bool isFileId(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Numeric ids compare as numbers so that a new id is above every stored one:
// the largest id of all digits, at least `floor`. One look into the table's
// index of its numeric ids (kSchema), however many rows it holds.
int64_t topNumericId(SQLite::Database& db, std::string_view table, int64_t floor) {
  // Any table other than users is taken to be keyed by gid, so a third table needs its own case
  // here.
  const char* column = table == "users" ? "uid" : "gid";
  // The CAST and the condition are spelled as in the partial indexes users_by_number and
  // groups_by_number. SQLite uses a partial index when the query's condition implies the index's
  // own, so a different spelling here would turn the lookup into a scan of the table.
  SQLite::Statement s(db, std::string("SELECT max(CAST(") + column + " AS INTEGER)) FROM " + std::string(table) +
                              " WHERE " + column + " NOT GLOB '*[^0-9]*'");
  // max() over no rows still returns one row, holding NULL. It is the null test, not the step,
  // that catches a table without numeric ids.
  const int64_t top = s.executeStep() && !s.getColumn(0).isNull() ? s.getColumn(0).getInt64() : floor;
  return std::max(top, floor);
}

// Expects a query with one parameter that selects a max(); NULL, meaning no rows yet, starts the
// sequence at 1. The caller must insert the number in the same transaction, or another writer
// could be given it too.
int64_t nextSeq(SQLite::Database& db, const char* sql, const std::string& key) {
  SQLite::Statement s(db, sql);
  s.bind(1, key);
  return s.executeStep() && !s.getColumn(0).isNull() ? s.getColumn(0).getInt64() + 1 : 1;
}

// Reads the current row of a statement already stepped, whose columns must be gid, owner, info and
// created in that order.
ServiceStore::Group readGroup(SQLite::Statement& s) {
  return {s.getColumn(0).getString(), s.getColumn(1).getString(), parseObject(s.getColumn(2).getString()),
          s.getColumn(3).getInt64()};
}

// What a store leaves in its folder besides the database: its name when
// there, nothing for a folder no store has used.
std::optional<std::string> leftByAStore(const std::string& dataDir) {
  // The first name found is the one the caller's error message shows. The journal files count
  // because SQLite makes them beside a database, so finding one without the database means the
  // database went missing.
  for (std::string_view name : {ServiceStore::kFilesFolder, ServiceStore::kIdMarksFile,
                                std::string_view("service.db-wal"), std::string_view("service.db-shm")}) {
    std::string path = dataDir + "/" + std::string(name);
    if (base::file::exists(path)) return path;
  }
  return std::nullopt;
}

// Why `dir` takes no new file, found by making one; nothing when it does.
std::optional<std::string> newFileRefused(const std::string& dir) {
  std::string probe = dir + "/.parlix-probe-XXXXXX";
  // mkostemp writes the name it chose over the X's in the string, so the same string is what gets
  // unlinked afterwards.
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return std::string(std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

// The marks file: a JSON object of id kinds to whole numbers.
std::optional<std::map<std::string, int64_t>> readIdMarks(const std::string& path, base::Error* error) {
  auto refuse = [&](const std::string& what) {
    base::setError(error, base::Error::make(std::string(kErrorDomain), ServiceStore::kErrorIdMarks, path + ": " + what,
                                            {{"path", path}}));
    return std::nullopt;
  };
  if (!base::file::exists(path)) return refuse("missing, so the ids the lost store handed out are unknown");
  const auto size = base::file::fileSize(path);
  // The size is looked at before reading, so a huge file under this name is not loaded into
  // memory. When the size cannot be had, the text below stays empty and the file is refused as
  // unreadable.
  if (size && *size > kIdMarksLimit) return refuse("larger than " + std::to_string(kIdMarksLimit) + " bytes");
  auto text = size ? base::file::readString(path) : std::nullopt;
  if (!text) return refuse("cannot be read");
  auto json = base::json::parse(*text);
  if (!json || !json->is_object()) return refuse("not a JSON object");
  std::map<std::string, int64_t> marks;
  for (const auto& [kind, value] : json->items()) {
    // A number such as 5.0 is refused as not an integer. One above the int64 range, such as 2^63,
    // turns negative in the conversion and is refused together with the negative ones.
    if (!value.is_number_integer() || value.get<int64_t>() < 0) {
      return refuse("the mark of " + kind + " is not a count");
    }
    marks[kind] = value.get<int64_t>();
  }
  return marks;
}

// The marks of a store that is there: they only add to what it holds, so a
// damaged file is written anew from the store.
std::map<std::string, int64_t> readIdMarksOrNothing(const std::string& path) {
  // A missing file is no cause for a warning here: the store itself is present, and startIdMarks
  // writes the file from it.
  if (!base::file::exists(path)) return {};
  base::Error error;
  auto marks = readIdMarks(path, &error);
  if (!marks) PLX_LOG_WARN("service store: {}; written again from the store", error.description);
  return marks.value_or(std::map<std::string, int64_t>{});
}

// The low byte of an extended SQLite code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
// 0xff is 10, SQLITE_IOERR. Codes without a case keep the general wording, and SQLite's own
// message follows in brackets.
std::string describeFailure(const SQLite::Exception& e) {
  const char* what = "cannot be used";
  switch (e.getErrorCode() & 0xff) {
    case SQLITE_NOTADB: what = "not a database"; break;
    case SQLITE_CORRUPT: what = "malformed"; break;
    case SQLITE_READONLY: what = "cannot be written"; break;
    case SQLITE_CANTOPEN: what = "cannot be opened"; break;
    case SQLITE_PERM:
    case SQLITE_AUTH: what = "not allowed"; break;
    case SQLITE_IOERR: what = "cannot be read or written"; break;
    case SQLITE_FULL: what = "cannot grow: the disk is full"; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: what = "in use by another process"; break;
  }
  return std::string(what) + " (" + e.what() + ")";
}

// An identifier or a text literal for SQL, with its quotes doubled. Names
// come from the database itself, never from a request.
std::string quotedName(std::string_view name, char quote = '"') {
  // With a single quote as the quote, it's becomes 'it''s'; with the default, a"b becomes "a""b".
  // Trigger and table names built by installFileRefTriggers go through here, so an unusual table
  // name stays one token.
  std::string out(1, quote);
  for (char c : name) {
    out += c;
    if (c == quote) out += c;
  }
  return out + quote;
}

bool isHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The file ids a value may hold: every 32 lowercase hex digits in a row, of a
// run of them up to 64 long; the first and last 32 of a longer one (a file id
// is never glued inside a long digest).
void candidateFileIds(const uint8_t* p, size_t n, std::unordered_set<std::string>& out) {
  // A run of 32 digits gives one candidate, 34 give three (starting at 0, 1 and 2) and 64 give 33,
  // while 65 give just the first and the last 32. Wrong candidates do no harm, since flushFileRefs
  // keeps those that have a row in files. Nothing is read through the pointer when n is 0.
  constexpr size_t kId = 32;
  for (size_t i = 0; i < n;) {
    if (!isHexDigit(p[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && isHexDigit(p[end])) ++end;
    const size_t run = end - i;
    if (run >= kId && run <= 2 * kId) {
      for (size_t at = i; at + kId <= end; ++at) out.emplace(reinterpret_cast<const char*>(p + at), kId);
    } else if (run > 2 * kId) {
      out.emplace(reinterpret_cast<const char*>(p + i), kId);
      out.emplace(reinterpret_cast<const char*>(p + end - kId), kId);
    }
    i = end;
  }
}

// SQLite does not allow triggers on its own sqlite_ tables. The files table is left out because
// each row holds its own id and would count as naming itself, so no file could be released. The
// two reference tables are left out because flushing writes to them and would mark new rows
// without end.
bool readsForFileIds(std::string_view table) {
  if (table.starts_with("sqlite_")) return false;
  for (std::string_view t : kUnreferencingTables)
    if (t == table) return false;
  return true;
}

// The floor a new store in a used folder was given for `kind` (0: none).
int64_t idFloor(SQLite::Database& db, const char* kind) {
  SQLite::Statement s(db, "SELECT value FROM id_floors WHERE kind = ?");
  s.bind(1, kind);
  return s.executeStep() ? s.getColumn(0).getInt64() : 0;
}

}  // namespace service_store

int64_t ServiceStore::now() { return int64_t(base::Clock::now()); }

// Returns null with an error whose code tells the cause: the folder, a lost store, the marks, the
// files folder, a damaged database or another database failure. The order of the steps matters,
// because several of them destroy evidence that an earlier one needs.
std::shared_ptr<ServiceStore> ServiceStore::open(const std::string& dataDir, const OpenOptions& options,
                                                 base::Error* error) {
  namespace fs = std::filesystem;
  const std::string dbPath = dataDir + "/" + std::string(kStoreFile);
  const std::string filesPath = dataDir + "/" + std::string(kFilesFolder);
  const std::string marksPath = dataDir + "/" + std::string(kIdMarksFile);
  auto fail = [&](int code, std::string description) -> std::shared_ptr<ServiceStore> {
    base::setError(error, base::Error::make(std::string(service_store::kErrorDomain), code, std::move(description),
                                            {{"path", dataDir}}));
    return nullptr;
  };
  base::Error fileError;
  if (!base::file::createDirectories(dataDir, &fileError)) return fail(kErrorFolder, fileError.description);
  // Passwords, sessions and uploads are the owner's alone, whatever the
  // umask. Only others' rights are taken: a folder its owner made read-only
  // stays so, and is reported below.
  std::error_code ec;
  const auto ownersAlone = [&](const std::string& path) {
    fs::permissions(path, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, ec);
  };
  ownersAlone(dataDir);

  // An empty database file is what a start that stopped before its first
  // write leaves: as good as none.
  const bool hasStore = base::file::fileSize(dbPath).value_or(0) > 0;
  // A clean close removes the journal; one that holds writes means the last
  // run stopped without closing (killed, or the machine went down). A reader
  // that only looked leaves an empty one.
  const bool uncleanStop = hasStore && base::file::fileSize(dbPath + "-wal").value_or(0) > 0;
  // Set early when a lost store is being replaced; otherwise filled from the marks file once the
  // database is open. Either way startIdMarks gets it at the end.
  std::optional<std::map<std::string, int64_t>> floors;
  if (!hasStore) {
    // No database and no leftovers is a new folder, and the start goes on. Leftovers mean a store
    // was here, so an empty one is put in its place only when the caller asked for that with
    // replaceLostStore.
    if (auto left = service_store::leftByAStore(dataDir)) {
      if (!options.replaceLostStore) {
        return fail(kErrorLostStore, dbPath + ": missing, but the folder held a store (" + *left + " is there)");
      }
      // Read strictly, unlike for a store that is present: with the database gone, this file is
      // the record of which ids were handed out, and starting without it could give an old id to
      // someone new.
      floors = service_store::readIdMarks(marksPath, &fileError);
      if (!floors) return fail(kErrorIdMarks, fileError.description);
      // A journal of the lost database must not be replayed into the new one.
      for (const char* suffix : {"-wal", "-shm"}) base::file::remove(dbPath + suffix);
    }
  } else if (!base::file::isDirectory(filesPath)) {
    return fail(kErrorFiles, filesPath + ": missing beside the store " + dbPath +
                                 " (its pictures and uploads are kept there)");
  }

  // Where the store cannot be opened or written, a folder that takes no new
  // file is the likelier cause, and the one to name.
  auto failStore = [&](const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xff;
    // These two codes speak of the file's contents, so the folder is not probed for them and the
    // store is reported as damaged.
    if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT) {
      if (auto refused = service_store::newFileRefused(dataDir)) {
        return fail(kErrorFolder, dataDir + ": cannot be written (" + *refused + ")");
      }
      return fail(kErrorStore, dbPath + ": " + service_store::describeFailure(e));
    }
    return fail(kErrorDamagedStore, dbPath + ": " + service_store::describeFailure(e));
  };
  // What the journal lost is read before SQLite replays (and resets) it.
  std::optional<JournalState> journal;
  if (uncleanStop) journal = readJournalState(dbPath);
  // SQLite gives its journal files the database file's mode. A file it may
  // only read is opened read-only, which the first write below finds.
  if (int fd = ::open(dbPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  // Files left by an earlier run may carry wider rights than the mode given above, which applies
  // only to a file that open creates.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (fs::exists(dbPath + suffix, ec)) ownersAlone(dbPath + suffix);
  }
  std::shared_ptr<ServiceStore> store;
  try {
    // The 5000 is the busy timeout in milliseconds: a lock held by another process is waited for
    // that long before the call fails with SQLITE_BUSY.
    auto db = std::make_unique<SQLite::Database>(dbPath, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    // FULL: the journal is synced at each commit, so an acknowledged write
    // survives a power cut as well as a crash. A row that INSERT OR REPLACE
    // replaces goes through its table's delete trigger (file_refs).
    db->exec(std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") +
             (options.durableCommits ? "FULL" : "NORMAL") + "; PRAGMA recursive_triggers=ON;");
    // A damaged page may lie where no start-up query looks. The check reads
    // the whole file: after a clean stop only a small store is checked, so a
    // start costs the same at any size.
    const bool checkWhole = uncleanStop || base::file::fileSize(dbPath).value_or(0) <= options.checkWholeUpTo;
    // quick_check(1) stops at the first problem and gives the single row ok when it finds none. A
    // store above checkWholeUpTo that was closed cleanly skips the check and counts as ok.
    if (std::string check = checkWhole ? db->execAndGet("PRAGMA quick_check(1)").getString() : std::string("ok");
        check != "ok") {
      // SQLite may spread its finding over several lines; this keeps the error description on one.
      std::replace(check.begin(), check.end(), '\n', ' ');
      return fail(kErrorDamagedStore, dbPath + ": malformed (" + check + ")");
    }
    // Until startIdMarks runs, idMarks_ is empty, and writeExactIdMarks does nothing while it is.
    // A store dropped by a failure in this block therefore leaves the marks file as it was.
    store.reset(new ServiceStore(dataDir, std::move(db), false));
    // Its first write: a folder or file that cannot be written fails here,
    // before anything listens.
    store->createTables();
    store->transaction([&](SQLite::Database&) { store->installFileRefTriggers(); });
    // The marks are floors at every start, not only for a new store: a store
    // that lost its newest writes still never hands an id out twice.
    const auto marks = floors ? *floors : service_store::readIdMarksOrNothing(marksPath);
    // Must come before startIdMarks, which computes the new marks from the tables raised here. If
    // the file says users 21004 but the newest rows were lost and the table ends at 20990, the
    // next user id is 21005 rather than 20991.
    if (!marks.empty()) store->applyIdFloors(marks);
    floors = marks;
  } catch (const SQLite::Exception& e) {
    return failStore(e);
  } catch (const std::exception& e) {
    return fail(kErrorStore, dbPath + ": " + e.what());
  }
  if (!store->startIdMarks(*floors, &fileError)) return fail(kErrorFolder, fileError.description);
  // Lost journal pages do not stop the start, because the database that remains has passed the
  // check above. The loss is kept in startNotes_ as well as logged.
  if (journal && journal->lost() > 0) {
    store->startNotes_.push_back(
        dbPath + ": the last run stopped without closing and its journal (" + std::string(kStoreFile) +
        "-wal) is damaged: its newest committed writes are lost (" + std::to_string(journal->lost()) +
        " pages); new ids go on above every id handed out. To get them back, stop the service and put back a copy "
        "of the folder taken before");
    PLX_LOG_WARN("service store: {}", store->startNotes_.back());
  }
  // Made last, so a folder holds it only once the store and its marks are there.
  if (!base::file::createDirectories(filesPath, &fileError)) return fail(kErrorFolder, fileError.description);
  ownersAlone(filesPath);
  return store;
}

// Makes a fresh folder under the system's temporary path and opens an ordinary store in it.
// mkdtemp replaces the X's in the pattern, which from then on is the real path.
std::shared_ptr<ServiceStore> ServiceStore::openTemporary(base::Error* error) {
  std::string pattern = (std::filesystem::temp_directory_path() / "parlix-service-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    base::setError(error, base::Error::make(std::string(service_store::kErrorDomain), kErrorTemporary,
                                            "cannot make a temporary folder"));
    return nullptr;
  }
  // Commits need not survive a power cut, as the folder is deleted with the store.
  auto store = open(pattern, {.durableCommits = false}, error);
  if (store) {
    // Set after opening, since open constructs the store as lasting. From here on the destructor
    // removes the whole folder instead of writing marks.
    store->temporary_ = true;
  } else {
    base::file::remove(pattern);
  }
  return store;
}

ServiceStore::ServiceStore(std::string dataDir, std::unique_ptr<SQLite::Database> db, bool temporary)
    : dataDir_(std::move(dataDir)), temporary_(temporary), db_(std::move(db)) {}

// The order is fixed: flush marked rows and write exact marks while the database is open, then
// drop the kept statements, then close, then delete a temporary folder once nothing in it is open.
// SQLite does not close a connection that still has statements. The clean close is also what
// removes the journal, whose absence tells the next open that this run ended well.
ServiceStore::~ServiceStore() {
  if (!temporary_) {
    try {
      // Rows written outside a transaction are read for the files they name
      // now, so the next start reads none.
      transaction([](SQLite::Database&) {});
      writeExactIdMarks();
    } catch (const std::exception& e) {
      PLX_LOG_WARN("service store: the id marks stay as they were: {}", e.what());
    }
  }
  keptStatements_.clear();
  db_.reset();
  if (temporary_) base::file::remove(dataDir_);
}

// Holds the store's lock for as long as it lives, so a caller should let go of it soon. A
// statement with the same text is taken from the kept ones when there is one, otherwise prepared.
// Taking it out of the list means a nested use of the same text gets a statement of its own rather
// than one in the middle of its rows.
ServiceStore::CachedStatement::CachedStatement(const ServiceStore& store, std::string_view sql)
    : lock_(store.mutex_) {
  auto it = store.keptStatements_.find(sql);
  if (it == store.keptStatements_.end()) it = store.keptStatements_.emplace(std::string(sql), decltype(it->second)()).first;
  kept_ = &it->second;
  if (kept_->empty()) {
    statement_ = std::make_unique<SQLite::Statement>(*store.db_, it->first);
  } else {
    statement_ = std::move(kept_->back());
    kept_->pop_back();
  }
}

// Leaves the source without a statement, so the source's destructor returns early and the
// statement is handed back once.
ServiceStore::CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : lock_(std::move(other.lock_)), kept_(other.kept_), statement_(std::move(other.statement_)) {}

// lock_ is a member and so is released after this body has run: the statement goes back into the
// shared list under the lock.
ServiceStore::CachedStatement::~CachedStatement() {
  if (!statement_) return;
  // The last step's error was the holder's to see; what is kept starts clean.
  statement_->tryReset();
  // Bound values are cleared so the next user of this text does not inherit them: a parameter left
  // unbound must read as NULL.
  try {
    statement_->clearBindings();
  } catch (const std::exception& e) {
    PLX_LOG_WARN("service store: a statement is not kept: {}", e.what());
    statement_.reset();
    return;
  }
  // At most kKeptPerText statements are kept for one text. One beyond that is finalised by the
  // reset below, still under the lock.
  if (kept_->size() < kKeptPerText) kept_->push_back(std::move(statement_));
  statement_.reset();
}

// Gives several reads one view of the database. When a transaction is already open, autocommit is
// off, and the reads join it without starting or ending anything. It takes no lock itself, so the
// caller must hold the store's.
ServiceStore::ReadTransaction::ReadTransaction(const ServiceStore& s) : store(s) {
  if (sqlite3_get_autocommit(store.db_->getHandle()) != 0) {
    store.db_->exec("BEGIN");
    began = true;
  }
}

// Nothing is meant to have been written, so ending by rollback loses nothing. A failure is logged
// and not thrown, since this may run while another exception is on its way.
ServiceStore::ReadTransaction::~ReadTransaction() {
  if (!began) return;
  try {
    store.db_->exec("ROLLBACK");
  } catch (const std::exception& e) {
    PLX_LOG_WARN("service store: a read's rollback failed: {}", e.what());
  }
}

// Does nothing when the reads joined an outer transaction: whoever began it ends it.
void ServiceStore::ReadTransaction::commit() {
  if (!began) return;
  began = false;
  store.db_->exec("COMMIT");
}

// The schema comes first, because the later steps query and alter its tables. The upgrades look at
// which columns exist rather than at a version number, so they can be repeated at each start.
void ServiceStore::createTables() {
  ensureSchema(service_store::kSchema);
  upgradeFolderItems();
  transaction([](SQLite::Database& db) {
    // Written at each start, so a store that cannot be written is found now.
    SQLite::Statement opened(db, "INSERT OR REPLACE INTO store_state (key, value) VALUES ('opened', ?)");
    opened.bind(1, std::to_string(now()));
    opened.exec();
    // A folder from before sessions expired by idle time: each counts as just used.
    bool hasLastUsed = false;
    // CREATE TABLE IF NOT EXISTS leaves an older table as it is, so a missing column has to be
    // looked for. Column 1 of table_info is the column's name.
    SQLite::Statement columns(db, "PRAGMA table_info(sessions)");
    while (columns.executeStep()) hasLastUsed |= columns.getColumn(1).getString() == "last_used";
    if (!hasLastUsed) {
      db.exec("ALTER TABLE sessions ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0");
      // With the default of 0 left in place, old sessions would look idle since the clock's start,
      // and any idle timeout would expire them at once.
      SQLite::Statement touch(db, "UPDATE sessions SET last_used = ?");
      touch.bind(1, now());
      touch.exec();
    }
    // Files kept before their kind was recorded read as Unknown.
    bool hasKind = false;
    SQLite::Statement fileColumns(db, "PRAGMA table_info(files)");
    while (fileColumns.executeStep()) hasKind |= fileColumns.getColumn(1).getString() == "kind";
    // kSchema creates files without this column, so a new folder takes this path as well.
    if (!hasKind) db.exec("ALTER TABLE files ADD COLUMN kind TEXT NOT NULL DEFAULT ''");
    // Passwords kept as given by an older service become salted hashes. Only
    // rows that do not start as a hash does are read (a partial index of
    // them), so a start does not read every account.
    const std::string hashed = std::string(kPasswordHashScheme) + "$*";
    // The condition must match the one in the query below word for word. INDEXED BY makes SQLite
    // fail when it cannot use the named index, where it would otherwise read the whole table
    // without a sign.
    db.exec("CREATE INDEX IF NOT EXISTS accounts_not_hashed ON accounts (username) WHERE password NOT GLOB '" +
            hashed + "'");
    // Gathered before updating: each new hash takes its row out of the very index the query is
    // walking.
    std::vector<std::pair<std::string, std::string>> plain;
    SQLite::Statement rows(db, "SELECT username, password FROM accounts INDEXED BY accounts_not_hashed "
                               "WHERE password NOT GLOB '" + hashed + "'");
    while (rows.executeStep()) {
      std::string stored = rows.getColumn(1).getString();
      if (!isPasswordHash(stored)) plain.emplace_back(rows.getColumn(0).getString(), std::move(stored));
    }
    for (const auto& [username, password] : plain) {
      SQLite::Statement update(db, "UPDATE accounts SET password = ? WHERE username = ?");
      update.bind(1, hashPassword(password));
      update.bind(2, username);
      update.exec();
    }
  });
}

// Runs a schema text once for each open store, so code that needs its own tables can ask before
// each use at little cost. The text must bear repeating, since it runs again at the next start.
// New tables get their file triggers straight away, and the AUTOINCREMENT ones among them are
// watched for ids.
void ServiceStore::ensureSchema(std::string_view sql) {
  std::lock_guard lock(mutex_);
  std::string statements(sql);
  // The exact text is the key: the same statements with other spacing run once more.
  if (schemas_.count(statements)) return;
  db_->exec(statements);
  installFileRefTriggers();
  // While the store is still opening the marks are empty, and startIdMarks gathers these tables
  // itself.
  if (!idMarks_.empty()) refreshAutoincrementTables();
  // Inside a transaction the tables last only if it commits: asked again.
  if (transactionDepth_ == 0) schemas_.insert(std::move(statements));
}

// --- Id marks -----------------------------------------------------------------

std::map<std::string, int64_t> ServiceStore::storedIdMarks() {
  // Collects the highest id of each kind that the database knows of, under the names used in the
  // marks file: counter:NAME, table:NAME, users and groups. Several sources may speak of one kind
  // and the greatest wins: a counter at 12 with a floor of 40 gives 40.
  std::lock_guard lock(mutex_);
  std::map<std::string, int64_t> marks;
  auto raise = [&](const std::string& kind, int64_t id) { marks[kind] = std::max(marks[kind], id); };
  SQLite::Statement counters(*db_, "SELECT name, value FROM counters");
  while (counters.executeStep()) {
    raise("counter:" + counters.getColumn(0).getString(), counters.getColumn(1).getInt64());
  }
  // SQLite makes sqlite_sequence along with the first AUTOINCREMENT table, so kSchema must have
  // run before this.
  SQLite::Statement tables(*db_, "SELECT name, seq FROM sqlite_sequence");
  while (tables.executeStep()) raise("table:" + tables.getColumn(0).getString(), tables.getColumn(1).getInt64());
  // Entered even for an empty table, with 0. That keeps idMarks_ from being empty after
  // startIdMarks, and an empty idMarks_ is how other methods tell that the store is still opening.
  raise("users", service_store::topNumericId(*db_, "users", 0));
  raise("groups", service_store::topNumericId(*db_, "groups", 0));
  SQLite::Statement floors(*db_, "SELECT kind, value FROM id_floors");
  while (floors.executeStep()) raise(floors.getColumn(0).getString(), floors.getColumn(1).getInt64());
  return marks;
}

// Raises what the store will hand out next to at least the given marks. Each write takes the
// greater of old and new, so applying the same marks at each start changes nothing and an older
// file cannot lower a floor. One transaction covers all kinds.
void ServiceStore::applyIdFloors(const std::map<std::string, int64_t>& marks) {
  transaction([&](SQLite::Database& db) {
    for (const auto& [kind, id] : marks) {
      SQLite::Statement floor(db,
                              "INSERT INTO id_floors (kind, value) VALUES (?, ?) "
                              "ON CONFLICT (kind) DO UPDATE SET value = max(value, excluded.value)");
      floor.bind(1, kind);
      floor.bind(2, id);
      floor.exec();
      // Counters and AUTOINCREMENT tables go on from their stored value;
      // user and group ids read their floor when made.
      if (kind.starts_with("counter:")) {
        SQLite::Statement s(db,
                            "INSERT INTO counters (name, value) VALUES (?, ?) "
                            "ON CONFLICT (name) DO UPDATE SET value = max(value, excluded.value)");
        // Cuts off counter:, which is 8 characters; table: below is 6.
        s.bind(1, kind.substr(8));
        s.bind(2, id);
        s.exec();
      } else if (kind.starts_with("table:")) {
        // A table made later takes its next id from here too.
        SQLite::Statement update(db, "UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?");
        update.bind(1, id);
        update.bind(2, kind.substr(6));
        // sqlite_sequence has no unique key on name, so ON CONFLICT cannot be used as it is above.
        // No updated row means the table has not handed out a key yet, and its entry is added.
        if (update.exec() == 0) {
          SQLite::Statement insert(db, "INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
          insert.bind(1, kind.substr(6));
          insert.bind(2, id);
          insert.exec();
        }
      }
    }
  });
}

// Sets each mark a headroom above what the database holds, then writes the file before the store
// is given to anyone. With users at 20010 in the store and 20500 in the file, the mark becomes
// 21010. Returns false when the file cannot be written.
bool ServiceStore::startIdMarks(std::map<std::string, int64_t> marks, base::Error* error) {
  std::lock_guard lock(mutex_);
  for (const auto& [kind, id] : storedIdMarks()) {
    marks[kind] = std::max(marks[kind], id + service_store::kIdMarkHeadroom);
  }
  idMarks_ = std::move(marks);
  refreshAutoincrementTables();
  // From here SQLite calls onRowChange for rows inserted through this connection, with this store
  // as its argument. The connection must therefore not outlive the store, and the destructor
  // closes it.
  sqlite3_update_hook(db_->getHandle(), &ServiceStore::onRowChange, this);
  return writeIdMarks(error);
}

// Called for each id handed out, but touches the disk rarely. With the mark at 21010, ids up to
// that are covered; 21011 moves it to 22011 and writes the file once. The record is not undone by
// a rollback, which at worst skips an id. A failed write is logged and the id is still handed out.
void ServiceStore::noteIdIssued(const std::string& kind, int64_t id) {
  std::lock_guard lock(mutex_);
  if (idMarks_.empty()) return;  // still opening: the marks start from the store
  // The exact highest id, without headroom, kept for writeExactIdMarks.
  int64_t& issued = issued_[kind];
  issued = std::max(issued, id);
  int64_t& mark = idMarks_[kind];
  if (id <= mark) return;
  mark = id + service_store::kIdMarkHeadroom;
  base::Error error;
  if (!writeIdMarks(&error)) PLX_LOG_ERROR("service store: the id marks are behind: {}", error.description);
}

// Takes the headroom off again at a clean close, so restarting does not jump the ids by a thousand
// each time.
void ServiceStore::writeExactIdMarks() {
  std::lock_guard lock(mutex_);
  if (idMarks_.empty()) return;
  auto exact = storedIdMarks();
  // An id may have been handed out and never stored, or its row deleted since. The tables no
  // longer show such an id, but issued_ does.
  for (const auto& [kind, id] : issued_) exact[kind] = std::max(exact[kind], id);
  // Kinds the store no longer shows (a table dropped) keep their old mark.
  for (const auto& [kind, id] : idMarks_)
    if (!exact.count(kind)) exact[kind] = id;
  idMarks_ = std::move(exact);
  base::Error error;
  if (!writeIdMarks(&error)) PLX_LOG_WARN("service store: the id marks stay as they were: {}", error.description);
}

bool ServiceStore::writeIdMarks(base::Error* error) {
  nlohmann::json marks = nlohmann::json::object();
  for (const auto& [kind, id] : idMarks_) marks[kind] = id;
  return base::file::writeAtomically(dataDir_ + "/" + std::string(kIdMarksFile), marks.dump(1), error, 0600);
}

// Recognises the tables by the word in their stored CREATE text; LIKE ignores ASCII case. Names
// are added to the set and not taken out.
void ServiceStore::refreshAutoincrementTables() {
  SQLite::Statement s(*db_, "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%AUTOINCREMENT%'");
  while (s.executeStep()) autoincrementTables_.insert(s.getColumn(0).getString());
}

// For an AUTOINCREMENT table the rowid is the key itself, so inserting version 57 into follow_log
// notes 57 for table:follow_log. SQLite forbids a hook to change the connection that called it;
// noting the id writes at most the marks file.
void ServiceStore::onRowChange(void* self, int op, const char*, const char* table, long long rowid) {
  // Runs inside the statement, under the store's lock; it touches no table.
  auto* store = static_cast<ServiceStore*>(self);
  if (op != SQLITE_INSERT || !table) return;
  std::string name(table);
  if (store->autoincrementTables_.count(name)) store->noteIdIssued("table:" + name, rowid);
}

// Transactions nest by counting: the outermost one runs BEGIN and the inner ones join it.
// IMMEDIATE takes the write lock at the start, so a method that reads and then writes cannot find
// its view outdated halfway. The depth is raised after BEGIN, so a BEGIN that throws leaves it at
// 0.
ServiceStore::Transaction::Transaction(ServiceStore& s) : store(s) {
  if (store.transactionDepth_ == 0) store.db_->exec("BEGIN IMMEDIATE");
  ++store.transactionDepth_;
}

ServiceStore::Transaction::~Transaction() {
  if (done) return;
  // An inner transaction that fails leaves the rollback to the outermost,
  // which sees the exception too.
  if (--store.transactionDepth_ > 0) return;
  // The rows of these files come back with the rollback, so their bytes must stay.
  store.removeAfterCommit_.clear();
  try {
    store.db_->exec("ROLLBACK");
  } catch (const std::exception& e) {
    PLX_LOG_WARN("service store: rollback failed: {}", e.what());
  }
}

// An inner commit just lowers the depth; its writes last only if the outermost commits too.
void ServiceStore::Transaction::commit() {
  if (store.transactionDepth_ == 1) {
    // Done inside the transaction, so rows and the record of the files they name reach the disk
    // together.
    store.flushFileRefs();
    // If this throws, done is still false and the depth still 1, so the destructor rolls back.
    store.db_->exec("COMMIT");
    // Deleted after the commit: a crash in between leaves a file without a row, which takes space,
    // rather than a row whose file is gone. The list is emptied before the first removal.
    for (const auto& path : std::exchange(store.removeAfterCommit_, {})) base::file::remove(path);
  }
  --store.transactionDepth_;
  done = true;
}

// --- File references ------------------------------------------------------------

void ServiceStore::installFileRefTriggers() {
  // Gives each table that may name files three triggers, and catches up on rows that were there
  // before. Tables that already have theirs are skipped, so it can run after any schema change.
  std::lock_guard lock(mutex_);
  std::unordered_set<std::string> triggers;
  SQLite::Statement existing(*db_, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'file_refs_%'");
  while (existing.executeStep()) triggers.insert(existing.getColumn(0).getString());
  std::vector<std::string> missing;
  SQLite::Statement tables(*db_, "SELECT name, wr FROM pragma_table_list WHERE schema = 'main' AND type = 'table'");
  while (tables.executeStep()) {
    const std::string name = tables.getColumn(0).getString();
    // The delete trigger is created last of the three, so finding it means the other two exist as
    // well. A table left halfway is completed on the next run.
    if (!service_store::readsForFileIds(name) || triggers.count("file_refs_del_" + name)) continue;
    // References point at a row by its rowid, which a WITHOUT ROWID table does not have. A file
    // named only in such a table counts as named by nothing.
    if (tables.getColumn(1).getInt() != 0) {
      PLX_LOG_WARN("service store: table {} has no rowid: the files its rows name are not known", name);
      continue;
    }
    missing.push_back(name);
  }
  for (const auto& name : missing) {
    const std::string table = service_store::quotedName(name);
    const std::string literal = service_store::quotedName(name, '\'');
    auto trigger = [&](const char* kind) { return service_store::quotedName(std::string("file_refs_") + kind + "_" + name); };
    const std::string mark = "INSERT OR IGNORE INTO file_refs_dirty (tbl, row) VALUES (" + literal + ", NEW.rowid);";
    // Clears what the old row named and any mark still waiting for it. An update runs this for
    // OLD.rowid before marking NEW.rowid, so a changed rowid leaves nothing behind under the old
    // one.
    const std::string forget = "DELETE FROM file_refs WHERE tbl = " + literal + " AND row = OLD.rowid; "
                               "DELETE FROM file_refs_dirty WHERE tbl = " + literal + " AND row = OLD.rowid;";
    db_->exec("CREATE TRIGGER IF NOT EXISTS " + trigger("ins") + " AFTER INSERT ON " + table + " BEGIN " + mark + " END;");
    db_->exec("CREATE TRIGGER IF NOT EXISTS " + trigger("upd") + " AFTER UPDATE ON " + table + " BEGIN " + forget +
              " " + mark + " END;");
    db_->exec("CREATE TRIGGER IF NOT EXISTS " + trigger("del") + " AFTER DELETE ON " + table + " BEGIN " + forget +
              " END;");
    // Rows written before the table had its triggers are read at the next flush.
    db_->exec("INSERT OR IGNORE INTO file_refs_dirty (tbl, row) SELECT " + literal + ", rowid FROM " + table);
  }
}

// Turns marked rows into references: read each row, find the ids in it, keep those that are files,
// drop the mark. It runs in the outermost commit and in fileNamed, so a burst of writes to one row
// costs one reading.
void ServiceStore::flushFileRefs() {
  std::lock_guard lock(mutex_);
  const int64_t changes = sqlite3_total_changes64(db_->getHandle());
  // The connection counts each row changed, by triggers too. An unchanged count means nothing was
  // marked since the last flush, so a transaction that only read ends without any query here.
  if (changes == changesAtFlush_) return;
  SQLite::Statement next(*db_, "SELECT tbl, row FROM file_refs_dirty LIMIT ?");
  SQLite::Statement forget(*db_, "DELETE FROM file_refs WHERE tbl = ? AND row = ?");
  SQLite::Statement done(*db_, "DELETE FROM file_refs_dirty WHERE tbl = ? AND row = ?");
  SQLite::Statement known(*db_, "SELECT 1 FROM files WHERE id = ?");
  SQLite::Statement name(*db_, "INSERT OR IGNORE INTO file_refs (file, tbl, row) VALUES (?, ?, ?)");
  std::map<std::string, std::unique_ptr<SQLite::Statement>> readers;
  // Each round reads up to 256 marks and deletes them at its end, so the next round starts with
  // the rest: 600 marked rows take rounds of 256, 256 and 88, and a fourth finds none.
  for (;;) {
    std::vector<std::pair<std::string, int64_t>> slice;
    next.bind(1, service_store::kFlushSlice);
    while (next.executeStep()) slice.emplace_back(next.getColumn(0).getString(), next.getColumn(1).getInt64());
    // Ends the read before the loop deletes from the same table.
    next.reset();
    if (slice.empty()) break;
    for (const auto& [table, row] : slice) {
      // The row's earlier references go first, so reading a row again leaves what it names now and
      // not what it once named.
      forget.bind(1, table);
      forget.bind(2, row);
      forget.exec();
      forget.reset();
      auto& reader = readers[table];
      if (!reader) {
        try {
          reader = std::make_unique<SQLite::Statement>(*db_, "SELECT * FROM " + service_store::quotedName(table) +
                                                                 " WHERE rowid = ?");
        } catch (const SQLite::Exception& e) {
          // A table dropped since its row was marked names nothing.
          PLX_LOG_WARN("service store: marked rows of {} not read: {}", table, e.what());
        }
      }
      std::unordered_set<std::string> ids;
      // Without a reader the table is gone. The row then names nothing, and its mark is still
      // removed below, or the outer loop would meet it again without end.
      if (reader) reader->bind(1, row);
      if (reader && reader->executeStep()) {
        for (int c = 0; c < reader->getColumnCount(); ++c) {
          const auto column = reader->getColumn(c);
          if (!column.isText() && !column.isBlob()) continue;
          // Text and blobs are scanned alike as raw bytes, so ids inside JSON or a packed message
          // are found without knowing the format.
          service_store::candidateFileIds(static_cast<const uint8_t*>(column.getBlob()), size_t(column.getBytes()), ids);
        }
      }
      if (reader) reader->reset();
      for (const auto& id : ids) {
        known.bind(1, id);
        const bool isFile = known.executeStep();
        known.reset();
        // An id counts only if files has its row by now. Store the file first and then the row
        // that names it, or do both in one transaction.
        if (!isFile) continue;
        name.bind(1, id);
        name.bind(2, table);
        name.bind(3, row);
        name.exec();
        name.reset();
      }
      done.bind(1, table);
      done.bind(2, row);
      done.exec();
      done.reset();
    }
  }
  // Counted again, because the deletes and inserts above are changes as well; the older number
  // would make the next flush look needed.
  changesAtFlush_ = sqlite3_total_changes64(db_->getHandle());
}

// --- Users and accounts -------------------------------------------------------

void ServiceStore::putUser(const std::string& uid, nlohmann::json profile) {
  // The profile is replaced whole. Anything but an object becomes an empty one, and id is set from
  // the uid, so the JSON cannot disagree with its key.
  if (!profile.is_object()) profile = nlohmann::json::object();
  profile["id"] = uid;
  with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO users (uid, profile) VALUES (?, ?)");
    s.bind(1, uid);
    s.bind(2, profile.dump());
    s.exec();
  });
}

std::optional<nlohmann::json> ServiceStore::user(const std::string& uid) const {
  auto s = statement("SELECT profile FROM users WHERE uid = ?");
  s->bind(1, uid);
  if (!s->executeStep()) return std::nullopt;
  return service_store::parseObject(s->getColumn(0).getString());
}

// Applies a JSON merge patch: {"a":null,"b":2} on {"a":1} leaves {"b":2}. A patch cannot change
// id, since putUser sets it again. False means there is no such user; a patch that is not an
// object changes nothing and still gives true.
bool ServiceStore::updateUser(const std::string& uid, const nlohmann::json& patch) {
  // Held over both the read and the write, so no other thread's change falls between them and is
  // overwritten. The calls below take the same lock again.
  std::lock_guard lock(mutex_);
  auto profile = user(uid);
  if (!profile) return false;
  if (patch.is_object()) profile->merge_patch(patch);
  putUser(uid, std::move(*profile));
  return true;
}

std::vector<std::string> ServiceStore::userIds() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // Ordering by length first puts ids made of digits in number order: 999 comes before 20001,
  // which plain text order would reverse.
  SQLite::Statement s(*db_, "SELECT uid FROM users ORDER BY length(uid), uid");
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

// An empty store gives 20001, a largest id of 20417 gives 20418, and a floor of 25000 left by a
// replaced store gives 25001. No row is made here: the id counts as taken once putUser or
// putAccount stores it.
std::string ServiceStore::nextUserId() {
  return with([&](SQLite::Database& db) {
    const int64_t floor = std::max<int64_t>(20000, service_store::idFloor(db, "users"));
    const int64_t uid = service_store::topNumericId(db, "users", floor) + 1;
    noteIdIssued("users", uid);
    return std::to_string(uid);
  });
}

void ServiceStore::putAccount(const Account& account) {
  transaction([&](SQLite::Database& db) {
    // Username and uid are both unique, so up to two old accounts may stand in the way: this
    // user's under another name, and another user's under this name. Both are removed.
    SQLite::Statement drop(db, "DELETE FROM accounts WHERE username = ? OR uid = ?");
    drop.bind(1, account.username);
    drop.bind(2, account.uid);
    drop.exec();
    SQLite::Statement s(db, "INSERT INTO accounts (username, password, uid) VALUES (?, ?, ?)");
    s.bind(1, account.username);
    // The password is given in plain and stored as a hash.
    s.bind(2, hashPassword(account.password));
    s.bind(3, account.uid);
    s.exec();
    // Makes sure the account has a user behind it. A profile that exists is left alone.
    SQLite::Statement u(db, "INSERT OR IGNORE INTO users (uid, profile) VALUES (?, ?)");
    u.bind(1, account.uid);
    u.bind(2, nlohmann::json{{"id", account.uid}}.dump());
    u.exec();
  });
}

namespace service_store {
// Steps the statement itself, so one helper serves both the single lookups and the loop in
// accounts(), which ends at the first empty answer.
std::optional<ServiceStore::Account> readAccount(SQLite::Statement& s) {
  if (!s.executeStep()) return std::nullopt;
  return ServiceStore::Account{s.getColumn(0).getString(), s.getColumn(1).getString(), s.getColumn(2).getString()};
}
}  // namespace service_store

std::optional<ServiceStore::Account> ServiceStore::accountByUsername(const std::string& username) const {
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_, "SELECT username, password, uid FROM accounts WHERE username = ?");
  s.bind(1, username);
  return service_store::readAccount(s);
}

std::optional<ServiceStore::Account> ServiceStore::accountByUid(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_, "SELECT username, password, uid FROM accounts WHERE uid = ?");
  s.bind(1, uid);
  return service_store::readAccount(s);
}

// False for an empty name, for one another user has, and for a uid without an account. Taking
// one's own name again succeeds. Looking first turns a clash into false instead of a broken UNIQUE
// constraint.
bool ServiceStore::renameAccount(const std::string& uid, const std::string& username) {
  if (username.empty()) return false;
  return with([&](SQLite::Database& db) {
    SQLite::Statement taken(db, "SELECT 1 FROM accounts WHERE username = ? AND uid != ?");
    taken.bind(1, username);
    taken.bind(2, uid);
    if (taken.executeStep()) return false;
    SQLite::Statement s(db, "UPDATE accounts SET username = ? WHERE uid = ?");
    s.bind(1, username);
    s.bind(2, uid);
    return s.exec() == 1;
  });
}

std::vector<ServiceStore::Account> ServiceStore::accounts() const {
  std::lock_guard lock(mutex_);
  std::vector<Account> out;
  SQLite::Statement s(*db_, "SELECT username, password, uid FROM accounts ORDER BY rowid");
  while (auto a = service_store::readAccount(s)) out.push_back(std::move(*a));
  return out;
}

// --- Sessions -----------------------------------------------------------------

std::string ServiceStore::newSecret() { return service_store::randomHex(16); }

// Adds a session and then deletes the user's oldest beyond kMaxSessionsPerUser, judged by last
// use. Sessions used in the same second are ordered by rowid, so the later one stays.
ServiceStore::Session ServiceStore::openSession(const std::string& uid) {
  Session session{newSecret(), newSecret(), uid, false};
  with([&](SQLite::Database& db) {
    SQLite::Statement s(db,
                        "INSERT INTO sessions (token, refresh_token, uid, expired, last_used) VALUES (?, ?, ?, 0, ?)");
    s.bind(1, session.token);
    s.bind(2, session.refreshToken);
    s.bind(3, uid);
    s.bind(4, now());
    s.exec();
    // The newest stay; the sockets of older ones may be gone without a sign-out.
    SQLite::Statement trim(db,
                           "DELETE FROM sessions WHERE uid = ?1 AND rowid NOT IN (SELECT rowid FROM sessions "
                           "WHERE uid = ?1 ORDER BY last_used DESC, rowid DESC LIMIT ?2)");
    trim.bind(1, uid);
    trim.bind(2, int64_t(kMaxSessionsPerUser));
    trim.exec();
  });
  return session;
}

// The column name goes into the SQL text as it is, so it must stay one of the two fixed names the
// callers below pass; the value is bound. An expired session is returned with its flag set, so
// callers have to look at it: nothing at all means the token is unknown.
std::optional<ServiceStore::Session> ServiceStore::readSession(const char* column, const std::string& value) const {
  if (value.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  Session session;
  int64_t lastUsed = 0;
  {
    // The inner block hands this statement back before the update below, so no read of the row is
    // open while it is written.
    auto s = statement(std::string("SELECT token, refresh_token, uid, expired, last_used FROM sessions WHERE ") +
                       column + " = ?");
    s->bind(1, value);
    if (!s->executeStep()) return std::nullopt;
    session = {s->getColumn(0).getString(), s->getColumn(1).getString(), s->getColumn(2).getString(),
               s->getColumn(3).getInt() != 0};
    lastUsed = s->getColumn(4).getInt64();
  }
  const int64_t time = now();
  // Idle expiry is worked out at each lookup and not stored: with a timeout of 3600, a session
  // last used 4000 seconds ago comes back as expired. A timeout of 0 or less turns it off.
  if (sessionIdleTimeout_ > 0 && time - lastUsed > sessionIdleTimeout_) session.expired = true;
  // Marked used at most once a minute: a lookup per request need not be a write.
  if (!session.expired && time - lastUsed >= 60) {
    SQLite::Statement touch(*db_, "UPDATE sessions SET last_used = ? WHERE token = ?");
    touch.bind(1, time);
    touch.bind(2, session.token);
    touch.exec();
  }
  return session;
}

std::optional<ServiceStore::Session> ServiceStore::sessionByToken(const std::string& token) const {
  return readSession("token", token);
}

std::optional<ServiceStore::Session> ServiceStore::sessionByRefreshToken(const std::string& refreshToken) const {
  return readSession("refresh_token", refreshToken);
}

void ServiceStore::setSessionIdleTimeout(int64_t seconds) {
  std::lock_guard lock(mutex_);
  sessionIdleTimeout_ = seconds;
}

void ServiceStore::closeSession(const std::string& token) {
  with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "DELETE FROM sessions WHERE token = ?");
    s.bind(1, token);
    s.exec();
  });
}

int ServiceStore::closeSessionsOf(const std::string& uid) {
  return with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "DELETE FROM sessions WHERE uid = ?");
    s.bind(1, uid);
    return s.exec();
  });
}

// The rows stay, so a client showing an old token is told that it expired and not that it is
// unknown.
void ServiceStore::expireSessions() {
  with([](SQLite::Database& db) { db.exec("UPDATE sessions SET expired = 1"); });
}

// --- Follow relations ---------------------------------------------------------

namespace service_store {
// The log's "added" column: 0 unfollowed, 1 followed, 2 the followed user's
// profile changed.
constexpr int kLoggedUnfollow = 0;
// These numbers are in stored rows, so they can be added to but not renumbered.
constexpr int kLoggedFollow = 1;
constexpr int kLoggedProfileChange = 2;

void logFollowChange(SQLite::Database& db, const std::string& uid, const std::string& target, int what,
                     int64_t time) {
  SQLite::Statement s(db, "INSERT INTO follow_log (uid, target, added, time) VALUES (?, ?, ?, ?)");
  s.bind(1, uid);
  s.bind(2, target);
  s.bind(3, what);
  s.bind(4, time);
  s.exec();
}

void logFollow(SQLite::Database& db, const std::string& uid, const std::string& target, bool added, int64_t time) {
  logFollowChange(db, uid, target, added ? kLoggedFollow : kLoggedUnfollow, time);
}
}  // namespace service_store

// Writes one entry into the log of each follower, since a follower asks for changes by their own
// uid: a user with three followers adds three rows. The transaction makes it all or none.
void ServiceStore::logProfileChange(const std::string& uid) {
  transaction([&](SQLite::Database& db) {
    const int64_t time = now();
    std::vector<std::string> followers;
    SQLite::Statement s(db, "SELECT uid FROM follows WHERE target = ?");
    s.bind(1, uid);
    while (s.executeStep()) followers.push_back(s.getColumn(0).getString());
    for (const auto& follower : followers)
      service_store::logFollowChange(db, follower, uid, service_store::kLoggedProfileChange, time);
  });
}

bool ServiceStore::follow(const std::string& uid, const std::string& target) {
  return transaction([&](SQLite::Database& db) {
    const int64_t time = now();
    // The sequence runs per follower and gives followings() an exact order even for follows made
    // within the same second.
    const int64_t seq = service_store::nextSeq(db, "SELECT max(seq) FROM follows WHERE uid = ?", uid);
    SQLite::Statement s(db, "INSERT OR IGNORE INTO follows (uid, target, time, seq) VALUES (?, ?, ?, ?)");
    s.bind(1, uid);
    s.bind(2, target);
    s.bind(3, time);
    s.bind(4, seq);
    // Already following: the old time and position stay and nothing is logged, so repeating the
    // call does not wake clients with a change.
    if (s.exec() == 0) return false;
    service_store::logFollow(db, uid, target, true, time);
    return true;
  });
}

bool ServiceStore::unfollow(const std::string& uid, const std::string& target) {
  return transaction([&](SQLite::Database& db) {
    SQLite::Statement s(db, "DELETE FROM follows WHERE uid = ? AND target = ?");
    s.bind(1, uid);
    s.bind(2, target);
    // Only a real removal is logged, in the same transaction as the removal itself.
    if (s.exec() == 0) return false;
    service_store::logFollow(db, uid, target, false, now());
    return true;
  });
}

bool ServiceStore::isFollowing(const std::string& uid, const std::string& target) const {
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_, "SELECT 1 FROM follows WHERE uid = ? AND target = ?");
  s.bind(1, uid);
  s.bind(2, target);
  return s.executeStep();
}

std::vector<std::string> ServiceStore::followings(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  SQLite::Statement s(*db_, "SELECT target FROM follows WHERE uid = ? ORDER BY seq DESC");
  s.bind(1, uid);
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

std::vector<std::string> ServiceStore::followers(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // Ordered by time and not by seq, because seq counts within one follower's own list and cannot
  // be compared between followers.
  SQLite::Statement s(*db_, "SELECT uid FROM follows WHERE target = ? ORDER BY time DESC, rowid DESC");
  s.bind(1, uid);
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

// The bound is exclusive: pass the last version seen, or 0 for the whole log. Versions come from
// one sequence shared by all users, so gaps within one user's changes are normal.
std::vector<ServiceStore::FollowChange> ServiceStore::followChangesSince(const std::string& uid,
                                                                         int64_t sinceVersion) const {
  std::lock_guard lock(mutex_);
  std::vector<FollowChange> out;
  SQLite::Statement s(*db_,
                      "SELECT version, target, added, time FROM follow_log WHERE uid = ? AND version > ? "
                      "ORDER BY version");
  s.bind(1, uid);
  s.bind(2, sinceVersion);
  while (s.executeStep()) {
    // A stored 1 sets the followed flag, 2 sets the profile flag, and 0, an unfollow, sets
    // neither.
    const int what = s.getColumn(2).getInt();
    out.push_back({s.getColumn(0).getInt64(), s.getColumn(1).getString(), what == service_store::kLoggedFollow,
                   s.getColumn(3).getInt64(), what == service_store::kLoggedProfileChange});
  }
  return out;
}

// Gives 0 for a user without changes, which is also the right starting value for
// followChangesSince.
int64_t ServiceStore::followVersion(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_, "SELECT max(version) FROM follow_log WHERE uid = ?");
  s.bind(1, uid);
  return s.executeStep() && !s.getColumn(0).isNull() ? s.getColumn(0).getInt64() : 0;
}

// --- Groups -------------------------------------------------------------------

namespace service_store {
// A uid that is already a member is left with its role and joining time, and the answer is false.
// Must run inside a transaction, because the sequence number is read before it is used.
bool insertMember(SQLite::Database& db, const std::string& gid, const std::string& uid, int role, int64_t time) {
  const int64_t seq = nextSeq(db, "SELECT max(seq) FROM group_members WHERE gid = ?", gid);
  SQLite::Statement s(db, "INSERT OR IGNORE INTO group_members (gid, uid, role, joined, seq) VALUES (?, ?, ?, ?, ?)");
  s.bind(1, gid);
  s.bind(2, uid);
  s.bind(3, role);
  s.bind(4, time);
  s.bind(5, seq);
  return s.exec() > 0;
}

nlohmann::json storedInfo(nlohmann::json info) {
  if (!info.is_object()) return nlohmann::json::object();
  // Identity, owner and members have columns and a table of their own; dropping these keys keeps a
  // second copy out of info. For example, {"id":"7","name":"x"} is kept as {"name":"x"}.
  for (const char* key : {"id", "creator", "users"}) info.erase(key);
  return info;
}
}  // namespace service_store

// The first group gets 100001, and later ones the largest numeric id plus one, or the floor plus
// one where a replaced store left a higher floor. The group and its owner's membership are written
// in one transaction, so no group exists without its owner as a member.
std::string ServiceStore::createGroup(const std::string& owner, nlohmann::json info) {
  return transaction([&](SQLite::Database& db) {
    const int64_t floor = std::max<int64_t>(100000, service_store::idFloor(db, "groups"));
    const int64_t id = service_store::topNumericId(db, "groups", floor) + 1;
    noteIdIssued("groups", id);
    std::string gid = std::to_string(id);
    const int64_t time = now();
    SQLite::Statement s(db, "INSERT INTO groups (gid, owner, info, created) VALUES (?, ?, ?, ?)");
    s.bind(1, gid);
    s.bind(2, owner);
    s.bind(3, service_store::storedInfo(std::move(info)).dump());
    s.bind(4, time);
    s.exec();
    service_store::insertMember(db, gid, owner, kRoleOwner, time);
    return gid;
  });
}

// Replaces a group and its whole member list. A created time of 0 means now, and that time is also
// the joining time of all members, whose order then comes from seq.
void ServiceStore::putGroup(const Group& group, const std::vector<std::string>& members) {
  transaction([&](SQLite::Database& db) {
    const int64_t time = group.created ? group.created : now();
    SQLite::Statement s(db, "INSERT OR REPLACE INTO groups (gid, owner, info, created) VALUES (?, ?, ?, ?)");
    s.bind(1, group.gid);
    s.bind(2, group.owner);
    s.bind(3, service_store::storedInfo(group.info).dump());
    s.bind(4, time);
    s.exec();
    SQLite::Statement drop(db, "DELETE FROM group_members WHERE gid = ?");
    drop.bind(1, group.gid);
    drop.exec();
    // The owner goes in first: if the list names the owner again, that second insert is ignored
    // and the owner's role stands.
    service_store::insertMember(db, group.gid, group.owner, kRoleOwner, time);
    for (const auto& uid : members) service_store::insertMember(db, group.gid, uid, kRoleMember, time);
  });
}

std::optional<ServiceStore::Group> ServiceStore::group(const std::string& gid) const {
  auto s = statement("SELECT gid, owner, info, created FROM groups WHERE gid = ?");
  s->bind(1, gid);
  if (!s->executeStep()) return std::nullopt;
  return service_store::readGroup(*s);
}

// The patch is cleaned like a new info, so it cannot bring back the dropped keys. The lock covers
// reading and writing, so two patches at once do not lose one another's keys.
bool ServiceStore::updateGroup(const std::string& gid, const nlohmann::json& patch) {
  std::lock_guard lock(mutex_);
  auto g = group(gid);
  if (!g) return false;
  if (patch.is_object()) g->info.merge_patch(service_store::storedInfo(patch));
  SQLite::Statement s(*db_, "UPDATE groups SET info = ? WHERE gid = ?");
  s.bind(1, g->info.dump());
  s.bind(2, gid);
  s.exec();
  return true;
}

// The members are removed even when the group row is missing; the answer tells whether the group
// itself was there.
bool ServiceStore::deleteGroup(const std::string& gid) {
  return transaction([&](SQLite::Database& db) {
    SQLite::Statement m(db, "DELETE FROM group_members WHERE gid = ?");
    m.bind(1, gid);
    m.exec();
    SQLite::Statement s(db, "DELETE FROM groups WHERE gid = ?");
    s.bind(1, gid);
    return s.exec() > 0;
  });
}

std::vector<ServiceStore::Member> ServiceStore::members(const std::string& gid) const {
  std::lock_guard lock(mutex_);
  std::vector<Member> out;
  SQLite::Statement s(*db_, "SELECT uid, role, joined FROM group_members WHERE gid = ? ORDER BY seq");
  s.bind(1, gid);
  while (s.executeStep()) out.push_back({s.getColumn(0).getString(), s.getColumn(1).getInt(), s.getColumn(2).getInt64()});
  return out;
}

std::optional<ServiceStore::Member> ServiceStore::member(const std::string& gid, const std::string& uid) const {
  auto s = statement("SELECT uid, role, joined FROM group_members WHERE gid = ? AND uid = ?");
  s->bind(1, gid);
  s->bind(2, uid);
  if (!s->executeStep()) return std::nullopt;
  return Member{s->getColumn(0).getString(), s->getColumn(1).getInt(), s->getColumn(2).getInt64()};
}

// The group is looked up in the same transaction, so nobody joins one that is being deleted. False
// means either that there is no such group or that the user is already in it.
bool ServiceStore::addMember(const std::string& gid, const std::string& uid, int role) {
  return transaction([&](SQLite::Database& db) {
    SQLite::Statement g(db, "SELECT 1 FROM groups WHERE gid = ?");
    g.bind(1, gid);
    if (!g.executeStep()) return false;
    return service_store::insertMember(db, gid, uid, role, now());
  });
}

bool ServiceStore::removeMember(const std::string& gid, const std::string& uid) {
  return with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "DELETE FROM group_members WHERE gid = ? AND uid = ?");
    s.bind(1, gid);
    s.bind(2, uid);
    return s.exec() > 0;
  });
}

// Changes the member's row alone; the owner column of groups is not touched.
bool ServiceStore::setRole(const std::string& gid, const std::string& uid, int role) {
  return with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "UPDATE group_members SET role = ? WHERE gid = ? AND uid = ?");
    s.bind(1, role);
    s.bind(2, gid);
    s.bind(3, uid);
    return s.exec() > 0;
  });
}

std::vector<std::string> ServiceStore::groupsOf(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  SQLite::Statement s(*db_, "SELECT gid FROM group_members WHERE uid = ? ORDER BY joined, rowid");
  s.bind(1, uid);
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

// --- Stored files -------------------------------------------------------------

std::string ServiceStore::filePath(const std::string& fileId) const { return dataDir_ + "/files/" + fileId; }

// The bytes are written before the row, so a crash in between leaves a file nobody knows of and
// not a row without bytes. An empty id means the file could not be written.
std::string ServiceStore::storeFile(const base::Data& bytes, std::string_view contentType, FileKind kind) {
  std::string id = service_store::randomHex(16);
  base::Error error;
  if (!base::file::writeAtomically(filePath(id), bytes, &error)) {
    PLX_LOG_WARN("service store: cannot keep a file: {}", error.description);
    return {};
  }
  std::error_code ec;
  std::filesystem::permissions(filePath(id), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               ec);
  with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT INTO files (id, content_type, size, created, kind) VALUES (?, ?, ?, ?, ?)");
    s.bind(1, id);
    // Kept as the sender claimed it. fileContentType judges the claim when the file is asked for.
    s.bind(2, std::string(contentType.empty() ? "application/octet-stream" : contentType));
    s.bind(3, int64_t(bytes.size()));
    s.bind(4, now());
    s.bind(5, std::string(service_store::kindName(kind)));
    s.exec();
  });
  return id;
}

// Tells two cases apart: nothing for an id without a row, and Unknown for a file whose stored kind
// is not among the known names.
std::optional<ServiceStore::FileKind> ServiceStore::fileKind(const std::string& fileId) const {
  if (!service_store::isFileId(fileId)) return std::nullopt;
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_, "SELECT kind FROM files WHERE id = ?");
  s.bind(1, fileId);
  if (!s.executeStep()) return std::nullopt;
  return service_store::kindNamed(s.getColumn(0).getString());
}

// Tells whether a row outside the excepted tables names the file. A caller about to delete its own
// row can except that table and learn whether anyone else needs the file.
bool ServiceStore::fileNamed(const std::string& fileId, std::initializer_list<std::string_view> exceptTables) {
  if (!service_store::isFileId(fileId)) return false;
  return transaction([&](SQLite::Database& db) {
    // Without this, rows written earlier in the same transaction would not be counted, as they are
    // otherwise read at the commit.
    flushFileRefs();
    SQLite::Statement s(db, "SELECT tbl FROM file_refs WHERE file = ?");
    s.bind(1, fileId);
    while (s.executeStep()) {
      const std::string table = s.getColumn(0).getString();
      if (std::find(exceptTables.begin(), exceptTables.end(), table) == exceptTables.end()) return true;
    }
    return false;
  });
}

// Deletes a file that nothing names any more. The caller first removes or changes the row that
// named it, which may happen in the same outer transaction. False means the file is still named or
// was not known.
bool ServiceStore::releaseFile(const std::string& fileId) {
  if (!service_store::isFileId(fileId)) return false;
  return transaction([&](SQLite::Database& db) {
    if (fileNamed(fileId)) return false;
    SQLite::Statement s(db, "DELETE FROM files WHERE id = ?");
    s.bind(1, fileId);
    if (s.exec() == 0) return false;
    // The bytes wait for the outermost commit; a rollback drops the request and keeps the file.
    removeAfterCommit_.push_back(filePath(fileId));
    return true;
  });
}

std::optional<int64_t> ServiceStore::countMissingNamedFiles(const std::atomic<bool>& stop) {
  // References must be current before the walk, which reads them and not the tables themselves.
  transaction([this](SQLite::Database&) { flushFileRefs(); });
  int64_t missing = 0;
  // The walk goes on from the last id seen and not by offset, so references added or removed
  // between slices do not make it skip or repeat the others. With 1200 ids it takes slices of 512,
  // 512 and 176, then an empty one that ends it.
  std::string after;
  for (;;) {
    std::vector<std::string> ids = with([&](SQLite::Database& db) {
      std::vector<std::string> slice;
      SQLite::Statement s(db, "SELECT file FROM file_refs WHERE file > ? GROUP BY file ORDER BY file LIMIT ?");
      s.bind(1, after);
      s.bind(2, service_store::kMissingFilesSlice);
      while (s.executeStep()) slice.push_back(s.getColumn(0).getString());
      return slice;
    });
    if (ids.empty()) return missing;
    // The disk is looked at outside the query, so other users of the store can work between
    // slices. The stop flag is asked before each file, and a stopped count gives nothing rather
    // than a partial number.
    for (const auto& id : ids) {
      if (stop.load()) return std::nullopt;
      missing += !base::file::isRegularFile(filePath(id));
    }
    after = ids.back();
  }
}

// Reads straight from the files folder without asking the database, so neither the file's row nor
// its kind is checked. The overload that takes kinds does check them.
std::optional<base::Data> ServiceStore::fileBytes(const std::string& fileId) const {
  if (!service_store::isFileId(fileId)) return std::nullopt;
  return base::file::readData(filePath(fileId));
}

std::optional<base::Data> ServiceStore::fileBytes(const std::string& fileId,
                                                  std::initializer_list<FileKind> kinds) const {
  // A file without a row, or of a kind not listed, gives nothing even if its bytes are on the
  // disk. This keeps a file stored for one purpose from being read through another.
  const auto kind = fileKind(fileId);
  if (!kind || std::find(kinds.begin(), kinds.end(), *kind) == kinds.end()) return std::nullopt;
  return fileBytes(fileId);
}

std::optional<std::string> ServiceStore::fileContentType(const std::string& fileId) const {
  if (!service_store::isFileId(fileId)) return std::nullopt;
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_, "SELECT content_type FROM files WHERE id = ?");
  s.bind(1, fileId);
  if (!s.executeStep()) return std::nullopt;
  const std::string claimed = s.getColumn(0).getString();
  if (claimed.starts_with("audio/")) return claimed;
  // An image type is repeated only if the bytes themselves show that same type, which means
  // reading the whole file. An upload claimed as text/html comes back as plain bytes, so a browser
  // is not told to show it as a page.
  if (claimed.starts_with("image/")) {
    auto bytes = fileBytes(fileId);
    auto picture = bytes ? sniffPicture(*bytes) : std::nullopt;
    if (picture && picture->contentType == claimed) return claimed;
  }
  return std::string(service_store::kOpaqueContentType);
}

// --- Channel folders ----------------------------------------------------------

void ServiceStore::upgradeFolderItems() {
  transaction([](SQLite::Database& db) {
    // Items kept before senders and identities were recorded have neither.
    std::set<std::string> columns;
    SQLite::Statement info(db, "PRAGMA table_info(folder_items)");
    while (info.executeStep()) columns.insert(info.getColumn(1).getString());
    // kSchema has neither column, so a new folder is altered here as well. The index on iden
    // further down needs its column to exist first.
    if (!columns.count("sender")) db.exec("ALTER TABLE folder_items ADD COLUMN sender TEXT");
    if (!columns.count("iden")) db.exec("ALTER TABLE folder_items ADD COLUMN iden TEXT");
    db.exec("CREATE INDEX IF NOT EXISTS folder_items_by_message ON folder_items (folder, message_id)");
    db.exec("CREATE INDEX IF NOT EXISTS folder_items_by_iden ON folder_items (folder, iden) WHERE iden IS NOT NULL");
  });
}

namespace service_store {

// Reads a row of (position, message_id, size, item or NULL).
ServiceStore::FolderItem folderItemOf(SQLite::Statement& s) {
  ServiceStore::FolderItem item{s.getColumn(0).getInt64(), s.getColumn(1).getString(), {}, s.getColumn(2).getInt64()};
  const auto blob = s.getColumn(3);
  // NULL stands for an item above the caller's size bound: its bytes are left empty while its size
  // still tells the true length.
  if (!blob.isNull()) item.bytes.assign(static_cast<const char*>(blob.getBlob()), size_t(blob.getBytes()));
  return item;
}

// The order of the columns is what folderItemOf reads by position. visitFolderItems writes its own
// list in the same order, so a change to one must reach both.
constexpr std::string_view kFolderItemColumns = "SELECT position, message_id, length(item), item FROM folder_items ";

}  // namespace service_store

// Positions start at 0 and go up by one from the highest in the folder. The transaction keeps two
// appends from reading the same highest position, which the primary key would refuse.
int64_t ServiceStore::appendFolderItem(const std::string& folderId, const std::string& messageId,
                                       const std::string& bytes, const FolderItemKeys& keys) {
  return transaction([&](SQLite::Database& db) {
    SQLite::Statement top(db, "SELECT max(position) FROM folder_items WHERE folder = ?");
    top.bind(1, folderId);
    const int64_t position = top.executeStep() && !top.getColumn(0).isNull() ? top.getColumn(0).getInt64() + 1 : 0;
    SQLite::Statement s(db, "INSERT INTO folder_items (folder, position, message_id, item, sender, iden)"
                            " VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, folderId);
    s.bind(2, position);
    s.bind(3, messageId);
    s.bind(4, bytes.data(), int(bytes.size()));
    // An empty key is left unbound and so stored as NULL. That keeps items without an iden out of
    // the partial index.
    if (!keys.sender.empty()) s.bind(5, keys.sender);
    if (!keys.iden.empty()) s.bind(6, keys.iden);
    s.exec();
    return position;
  });
}

std::vector<ServiceStore::FolderItem> ServiceStore::folderItems(const std::string& folderId) const {
  std::vector<FolderItem> out;
  visitFolderItems(folderId, 0, Order::OldestFirst, std::numeric_limits<int64_t>::max(), [&](const FolderItem& item) {
    out.push_back(item);
    return true;
  });
  return out;
}

// The start is included going forward and excluded going back: from 5, oldest first visits 5, 6, 7
// and newest first visits 4, 3, 2. The folder's size as start, newest first, therefore covers the
// whole folder. The visitor runs under the store's lock with the query open, and returning false
// ends the walk.
void ServiceStore::visitFolderItems(const std::string& folderId, int64_t from, Order order, int64_t maxItemBytes,
                                    const std::function<bool(const FolderItem&)>& visit) const {
  std::lock_guard lock(mutex_);
  const bool oldestFirst = order == Order::OldestFirst;
  // The bytes of an item above the bound are never read into memory.
  SQLite::Statement s(*db_, "SELECT position, message_id, length(item), CASE WHEN length(item) <= ?3 THEN item END"
                            " FROM folder_items WHERE folder = ?1 AND " +
                                std::string(oldestFirst ? "position >= ?2 ORDER BY position"
                                                        : "position < ?2 ORDER BY position DESC"));
  s.bind(1, folderId);
  s.bind(2, from);
  s.bind(3, maxItemBytes);
  while (s.executeStep())
    if (!visit(service_store::folderItemOf(s))) return;
}

// This is the position the next item would get, not a count of rows: items at 0, 1 and 4 give 5.
int64_t ServiceStore::folderSize(const std::string& folderId) const {
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_, "SELECT max(position) FROM folder_items WHERE folder = ?");
  s.bind(1, folderId);
  return s.executeStep() && !s.getColumn(0).isNull() ? s.getColumn(0).getInt64() + 1 : 0;
}

std::optional<ServiceStore::FolderItem> ServiceStore::folderItem(const std::string& folderId,
                                                                 const std::string& messageId) const {
  std::lock_guard lock(mutex_);
  // The same message id may stand at several positions; the lowest one answers.
  SQLite::Statement s(*db_, std::string(service_store::kFolderItemColumns) +
                                "WHERE folder = ? AND message_id = ? ORDER BY position LIMIT 1");
  s.bind(1, folderId);
  s.bind(2, messageId);
  if (!s.executeStep()) return std::nullopt;
  return service_store::folderItemOf(s);
}

std::optional<ServiceStore::FolderItem> ServiceStore::folderItemAt(const std::string& folderId,
                                                                   int64_t position) const {
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_, std::string(service_store::kFolderItemColumns) + "WHERE folder = ? AND position = ?");
  s.bind(1, folderId);
  s.bind(2, position);
  if (!s.executeStep()) return std::nullopt;
  return service_store::folderItemOf(s);
}

std::optional<std::string> ServiceStore::folderMessageIdOfIden(const std::string& folderId,
                                                               const std::string& iden) const {
  if (iden.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_,
                      "SELECT message_id FROM folder_items WHERE folder = ? AND iden = ? ORDER BY position LIMIT 1");
  s.bind(1, folderId);
  s.bind(2, iden);
  if (!s.executeStep()) return std::nullopt;
  return s.getColumn(0).getString();
}

// Counts the items from a position on, that position included, and adds up their bytes. An empty
// sender means all senders.
ServiceStore::FolderBacklog ServiceStore::folderBacklog(const std::string& folderId, int64_t from,
                                                        const std::string& sender) const {
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_,
                      "SELECT count(*), total(length(item)) FROM folder_items WHERE folder = ?1 AND position >= ?2"
                      " AND (?3 IS NULL OR sender = ?3)");
  s.bind(1, folderId);
  s.bind(2, from);
  // Left unbound, ?3 is NULL, which makes the sender condition true for each row.
  if (!sender.empty()) s.bind(3, sender);
  if (!s.executeStep()) return {};
  // total() gives 0.0 where sum() would give NULL for no rows, and it is a floating value, hence
  // the conversion.
  return {s.getColumn(0).getInt64(), int64_t(s.getColumn(1).getDouble())};
}

std::vector<std::string> ServiceStore::folderIds() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  SQLite::Statement s(*db_,
                      "SELECT folder FROM folder_items UNION SELECT folder FROM folder_marks ORDER BY folder");
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

std::vector<std::string> ServiceStore::folderIdsWithPrefix(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // One index step per folder: from each folder found to the next one above
  // it, never through the items in between.
  SQLite::Statement next(*db_, "SELECT folder FROM folder_items WHERE folder > ? ORDER BY folder LIMIT 1");
  std::string after = prefix;
  for (;;) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    next.reset();
    next.bind(1, after);
    if (!next.executeStep()) break;
    after = next.getColumn(0).getString();
    // In sorted order the ids that share a prefix lie together, so the first one without it ends
    // the walk: for a:, the folders a:1 and a:2 are listed and b:1 stops it.
    if (!after.starts_with(prefix)) break;
    out.push_back(after);
  }
  // Folders with only a read mark (every item taken back) are listed too.
  SQLite::Statement marks(*db_, "SELECT folder FROM folder_marks WHERE folder >= ? ORDER BY folder");
  marks.bind(1, prefix);
  while (marks.executeStep()) {
    std::string folder = marks.getColumn(0).getString();
    if (!folder.starts_with(prefix)) break;
    // Both queries and this search compare by bytes, so out stays sorted and a folder that has
    // both items and a mark is listed once.
    auto at = std::lower_bound(out.begin(), out.end(), folder);
    if (at == out.end() || *at != folder) out.insert(at, std::move(folder));
  }
  return out;
}

// A folder without a stored mark reads as 0, as if nothing in it had been read.
int64_t ServiceStore::readMark(const std::string& folderId) const {
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_, "SELECT read_mark FROM folder_marks WHERE folder = ?");
  s.bind(1, folderId);
  return s.executeStep() ? s.getColumn(0).getInt64() : 0;
}

// The mark is stored as given, so it can also go down; a caller that wants it to rise only must
// compare first.
void ServiceStore::setReadMark(const std::string& folderId, int64_t mark) {
  with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO folder_marks (folder, read_mark) VALUES (?, ?)");
    s.bind(1, folderId);
    s.bind(2, mark);
    s.exec();
  });
}

// Gives the stored value plus one, and at least the floor. A new counter with floor 100 gives 100
// and then 101; asked with floor 500 next, it jumps to 500. Reading and storing share a
// transaction, so no two calls get the same number.
int64_t ServiceStore::nextCounter(const std::string& name, int64_t floor) {
  return transaction([&](SQLite::Database& db) {
    SQLite::Statement get(db, "SELECT value FROM counters WHERE name = ?");
    get.bind(1, name);
    int64_t value = get.executeStep() ? get.getColumn(0).getInt64() + 1 : floor;
    if (value < floor) value = floor;
    SQLite::Statement put(db, "INSERT OR REPLACE INTO counters (name, value) VALUES (?, ?)");
    put.bind(1, name);
    put.bind(2, value);
    put.exec();
    noteIdIssued("counter:" + name, value);
    return value;
  });
}

// --- Channel files ------------------------------------------------------------

void ServiceStore::putChannelFile(const std::string& fid, const base::Data& bytes, int pieceSize) {
  with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO channel_files (fid, piece_size, bytes) VALUES (?, ?, ?)");
    s.bind(1, fid);
    s.bind(2, pieceSize);
    s.bind(3, bytes.data(), int(bytes.size()));
    s.exec();
  });
}

std::optional<ServiceStore::ChannelFile> ServiceStore::channelFile(const std::string& fid) const {
  std::lock_guard lock(mutex_);
  SQLite::Statement s(*db_, "SELECT piece_size, bytes FROM channel_files WHERE fid = ?");
  s.bind(1, fid);
  if (!s.executeStep()) return std::nullopt;
  const auto blob = s.getColumn(1);
  // The pointer belongs to SQLite and lasts only while the statement stays on this row, so the
  // bytes are copied before returning. An empty blob has a length of 0, and the range is empty.
  const auto* begin = static_cast<const uint8_t*>(blob.getBlob());
  return ChannelFile{base::Data(begin, begin + blob.getBytes()), s.getColumn(0).getInt()};
}

// --- Notices held for later ---------------------------------------------------

void ServiceStore::holdNotice(const std::string& uid, const nlohmann::json& notice) {
  // Each notice gets a rising seq, which is the order takeHeldNotices hands them out in.
  with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT INTO held_notices (uid, notice) VALUES (?, ?)");
    s.bind(1, uid);
    s.bind(2, notice.dump());
    s.exec();
  });
}

// Reading and deleting in one transaction means a notice is handed out once, and one held
// meanwhile is not deleted unread. After the return the store no longer has them, so delivering
// them is up to the caller.
std::vector<nlohmann::json> ServiceStore::takeHeldNotices(const std::string& uid) {
  return transaction([&](SQLite::Database& db) {
    std::vector<nlohmann::json> out;
    SQLite::Statement s(db, "SELECT notice FROM held_notices WHERE uid = ? ORDER BY seq");
    s.bind(1, uid);
    while (s.executeStep()) out.push_back(service_store::parseObject(s.getColumn(0).getString()));
    SQLite::Statement drop(db, "DELETE FROM held_notices WHERE uid = ?");
    drop.bind(1, uid);
    drop.exec();
    return out;
  });
}

// --- Black list ---------------------------------------------------------------

bool ServiceStore::addToBlacklist(const std::string& uid, const std::string& target) {
  // A target already on the list keeps its first time, and the answer is false.
  return with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR IGNORE INTO blacklist (uid, target, time) VALUES (?, ?, ?)");
    s.bind(1, uid);
    s.bind(2, target);
    s.bind(3, now());
    return s.exec() > 0;
  });
}

bool ServiceStore::removeFromBlacklist(const std::string& uid, const std::string& target) {
  return with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "DELETE FROM blacklist WHERE uid = ? AND target = ?");
    s.bind(1, uid);
    s.bind(2, target);
    return s.exec() > 0;
  });
}

// The relation has a direction: this asks whether uid put target on their list, not the reverse.
bool ServiceStore::isBlacklisted(const std::string& uid, const std::string& target) const {
  auto s = statement("SELECT 1 FROM blacklist WHERE uid = ? AND target = ?");
  s->bind(1, uid);
  s->bind(2, target);
  return s->executeStep();
}

// The reverse view, answered through the index on target: those who put uid on their lists, in no
// set order.
std::vector<std::string> ServiceStore::blacklistedBy(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  SQLite::Statement s(*db_, "SELECT uid FROM blacklist WHERE target = ?");
  s.bind(1, uid);
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

std::vector<std::string> ServiceStore::blacklist(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  SQLite::Statement s(*db_, "SELECT target FROM blacklist WHERE uid = ? ORDER BY time DESC, rowid DESC");
  s.bind(1, uid);
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

}  // namespace parlix::service
