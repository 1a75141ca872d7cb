// What ServiceStore::open() makes of a data folder it finds damaged: a store
// that is not a database or is malformed, a store gone from a folder that
// held one, a files folder gone from beside its store, a store that lost its
// newest writes (a damaged journal after a kill, an older copy put back), and
// the ids a store in such a folder hands out.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/TaskEnvironment.h"
#include "service/ServiceStore.h"
#include "service/StoreJournal.h"

namespace parlix::service {
namespace service_store_folder_test {

namespace fs = std::filesystem;

// Public: the case tables damage folders through it.
class ServiceStoreFolderTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / "parlix-store-folder-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dir_.data()));
    dir_ += "/data";
  }
  void TearDown() override { base::file::remove(fs::path(dir_).parent_path().string()); }

  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::string dbPath() const { return path(ServiceStore::kStoreFile); }

  // A store that was used and closed, as a stopped service leaves it.
  void makeUsedFolder() {
    auto store = ServiceStore::open(dir_);
    ASSERT_TRUE(store);
    store->putAccount({"ann", "pw", "20001"});
    for (int i = 0; i < 40; ++i) store->addToBlacklist("20001", std::to_string(30000 + i));
  }
  void removeStore() {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(dbPath() + suffix);
  }
  static void overwrite(const std::string& file, int64_t offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  // Fills one page of a table start-up never reads, so only a check of the
  // whole file finds it.
  void damageAPageStartUpDoesNotRead() {
    int64_t page = 0, pageSize = 0;
    {
      SQLite::Database db(dbPath(), SQLite::OPEN_READONLY);
      page = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'blacklist'").getInt64();
      pageSize = db.execAndGet("PRAGMA page_size").getInt64();
    }
    overwrite(dbPath(), (page - 1) * pageSize, std::string(size_t(pageSize), '\xff'));
  }

  // What a kill leaves of the open store: its files as they are now, journal
  // and index included, copied to `to`.
  void copyAsKilled(const std::string& to) const {
    base::file::remove(to);
    fs::create_directories(to + "/" + std::string(ServiceStore::kFilesFolder));
    for (std::string name : {std::string(ServiceStore::kStoreFile), std::string(ServiceStore::kStoreFile) + "-wal",
                             std::string(ServiceStore::kStoreFile) + "-shm", std::string(ServiceStore::kIdMarksFile)}) {
      if (fs::exists(path(name))) fs::copy_file(path(name), to + "/" + name);
    }
  }

  base::test::TaskEnvironment env_;
  std::string dir_;
};

// Each is refused with an error that names the path and says what is wrong,
// and the folder is left as it was found.
TEST_F(ServiceStoreFolderTest, ADamagedFolderIsRefusedNamingThePath) {
  struct Case {
    const char* name;
    std::function<void(ServiceStoreFolderTest&)> damage;
    ServiceStore::OpenOptions options;
    int code;
    std::string named;  // the path the error names
    const char* what;
  };
  const Case cases[] = {
      {"a garbage file as the store",
       [](ServiceStoreFolderTest& t) { base::file::writeAtomically(t.dbPath(), std::string(4096, 'x')); },
       {}, ServiceStore::kErrorDamagedStore, dbPath(), "not a database"},
      {"a store with a damaged page", [](ServiceStoreFolderTest& t) { t.damageAPageStartUpDoesNotRead(); }, {},
       ServiceStore::kErrorDamagedStore, dbPath(), "malformed"},
      {"the store deleted from a used folder", [](ServiceStoreFolderTest& t) { t.removeStore(); }, {},
       ServiceStore::kErrorLostStore, dbPath(), "missing"},
      {"the store emptied in a used folder",
       [](ServiceStoreFolderTest& t) {
         t.removeStore();
         std::ofstream(t.dbPath()).flush();
       },
       {}, ServiceStore::kErrorLostStore, dbPath(), "missing"},
      {"the files folder deleted",
       [](ServiceStoreFolderTest& t) { fs::remove_all(t.path(ServiceStore::kFilesFolder)); }, {},
       ServiceStore::kErrorFiles, path(ServiceStore::kFilesFolder), "missing"},
      {"a new store asked for without id marks",
       [](ServiceStoreFolderTest& t) {
         t.removeStore();
         fs::remove(t.path(ServiceStore::kIdMarksFile));
       },
       {.replaceLostStore = true}, ServiceStore::kErrorIdMarks, path(ServiceStore::kIdMarksFile), "missing"},
      {"a new store asked for with id marks that are not JSON",
       [](ServiceStoreFolderTest& t) {
         t.removeStore();
         base::file::writeAtomically(t.path(ServiceStore::kIdMarksFile), std::string("{\"counter:message\": 1"));
       },
       {.replaceLostStore = true}, ServiceStore::kErrorIdMarks, path(ServiceStore::kIdMarksFile), "not a JSON object"},
      {"a new store asked for with id marks that are not counts",
       [](ServiceStoreFolderTest& t) {
         t.removeStore();
         base::file::writeAtomically(t.path(ServiceStore::kIdMarksFile), std::string(R"({"users": "many"})"));
       },
       {.replaceLostStore = true}, ServiceStore::kErrorIdMarks, path(ServiceStore::kIdMarksFile), "not a count"},
      {"a new store asked for with id marks past their bound",
       [](ServiceStoreFolderTest& t) {
         t.removeStore();
         std::string big = "{\"users\": 1, \"pad\": \"" + std::string(70 * 1024, ' ') + "\"}";
         base::file::writeAtomically(t.path(ServiceStore::kIdMarksFile), big);
       },
       {.replaceLostStore = true}, ServiceStore::kErrorIdMarks, path(ServiceStore::kIdMarksFile), "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::file::remove(dir_);
    makeUsedFolder();
    c.damage(*this);
    const auto before = base::file::readData(dbPath());
    base::Error error;
    EXPECT_FALSE(ServiceStore::open(dir_, c.options, &error));
    EXPECT_EQ(error.domain, ServiceStore::kErrorDomain);
    EXPECT_EQ(error.code, c.code) << error.description;
    EXPECT_EQ(error.description.rfind(c.named + ": ", 0), 0u) << error.description;
    EXPECT_NE(error.description.find(c.what), std::string::npos) << error.description;
    EXPECT_EQ(error.description.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(base::file::readData(dbPath()), before) << "the store is left as it was";
    EXPECT_EQ(base::file::exists(path(ServiceStore::kFilesFolder)), c.code != ServiceStore::kErrorFiles);
  }
}

TEST_F(ServiceStoreFolderTest, AnEmptyOrNewFolderStartsAStore) {
  for (bool made : {false, true}) {
    SCOPED_TRACE(made ? "an empty folder" : "no folder");
    base::file::remove(dir_);
    if (made) fs::create_directories(dir_);
    base::Error error;
    auto store = ServiceStore::open(dir_, &error);
    ASSERT_TRUE(store) << error.description;
    EXPECT_TRUE(fs::is_directory(path(ServiceStore::kFilesFolder)));
    EXPECT_TRUE(fs::exists(path(ServiceStore::kIdMarksFile)));
  }
}

// Every id a client keeps: message ids, user and group ids, the follow
// version, and the ids of any AUTOINCREMENT table, also one made only after
// the new store opened.
struct HandedOut {
  int64_t message = 0, user = 0, group = 0, followVersion = 0, notes = 0;
};

HandedOut handOutIds(ServiceStore& store, int rounds) {
  HandedOut top;
  store.ensureSchema("CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT);");
  for (int i = 0; i < rounds; ++i) {
    top.message = store.nextCounter("message", 100001);
    top.user = std::stoll(store.nextUserId());
    store.putUser(std::to_string(top.user), {});
    top.group = std::stoll(store.createGroup("20001", {{"name", "g"}}));
    store.follow("20001", std::to_string(top.user));
    top.followVersion = store.followVersion("20001");
    top.notes = store.with([](SQLite::Database& db) {
      db.exec("INSERT INTO notes (text) VALUES ('n')");
      return db.getLastInsertRowid();
    });
  }
  return top;
}

void expectAbove(ServiceStore& store, const HandedOut& old) {
  const HandedOut next = handOutIds(store, 1);
  EXPECT_GT(next.message, old.message);
  EXPECT_GT(next.user, old.user);
  EXPECT_GT(next.group, old.group);
  EXPECT_GT(next.followVersion, old.followVersion);
  EXPECT_GT(next.notes, old.notes);
}

TEST_F(ServiceStoreFolderTest, ANewStoreInAUsedFolderHandsOutIdsAboveTheLostOnes) {
  // More than the marks' headroom, so they must have been written again
  // while the ids were handed out.
  HandedOut old;
  {
    auto store = ServiceStore::open(dir_);
    ASSERT_TRUE(store);
    old = handOutIds(*store, 1500);
  }
  removeStore();
  base::Error error;
  ASSERT_FALSE(ServiceStore::open(dir_, &error)) << "refused without asking";
  auto store = ServiceStore::open(dir_, {.replaceLostStore = true}, &error);
  ASSERT_TRUE(store) << error.description;
  EXPECT_TRUE(store->accounts().empty()) << "a new store";
  expectAbove(*store, old);
  // And again after the new store itself is lost, before it handed out more.
  store.reset();
  removeStore();
  store = ServiceStore::open(dir_, {.replaceLostStore = true}, &error);
  ASSERT_TRUE(store) << error.description;
  expectAbove(*store, old);
}

// A service that is killed closes nothing: what it left must be enough.
TEST_F(ServiceStoreFolderTest, TheMarksAreUpToDateWhileTheStoreIsOpen) {
  auto store = ServiceStore::open(dir_);
  ASSERT_TRUE(store);
  const HandedOut old = handOutIds(*store, 1200);
  const std::string crashed = dir_ + "-crashed";
  fs::create_directories(crashed + "/" + std::string(ServiceStore::kFilesFolder));
  fs::copy_file(path(ServiceStore::kIdMarksFile), crashed + "/" + std::string(ServiceStore::kIdMarksFile));
  base::Error error;
  auto next = ServiceStore::open(crashed, {.replaceLostStore = true}, &error);
  ASSERT_TRUE(next) << error.description;
  expectAbove(*next, old);
}

// The marks only add to what a store holds: a damaged marks file beside a
// good store is written anew from it.
TEST_F(ServiceStoreFolderTest, DamagedMarksBesideAGoodStoreAreWrittenAgain) {
  HandedOut old;
  {
    auto store = ServiceStore::open(dir_);
    ASSERT_TRUE(store);
    old = handOutIds(*store, 3);
  }
  base::file::writeAtomically(path(ServiceStore::kIdMarksFile), std::string("not json"));
  ASSERT_TRUE(ServiceStore::open(dir_));
  removeStore();
  auto store = ServiceStore::open(dir_, {.replaceLostStore = true});
  ASSERT_TRUE(store);
  expectAbove(*store, old);
}

// A kill leaves the journal; a damaged one (a torn write, a bad sector, a
// copy cut short) loses committed writes, which SQLite drops without a word:
// the start says so in one line, and no id handed out comes again. So with an
// older copy of the store put back after a clean stop. An intact journal is
// replayed and says nothing.
TEST_F(ServiceStoreFolderTest, AStoreThatLostItsNewestWritesSaysSoAndHandsOutNoIdAgain) {
  constexpr int64_t kFrame = 24 + 4096;
  const std::string wal = std::string(ServiceStore::kStoreFile) + "-wal";
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> damage;
    bool killed;  // the copy is taken with the store open
    bool said;
  };
  const Case cases[] = {
      {"an intact journal", [](const std::string&) {}, true, false},
      {"the journal's tail torn off",
       [&](const std::string& f) { fs::resize_file(f + "/" + wal, fs::file_size(f + "/" + wal) - 2 * kFrame); }, true,
       true},
      {"the journal's last page garbled",
       [&](const std::string& f) { overwrite(f + "/" + wal, int64_t(fs::file_size(f + "/" + wal)) - 100, std::string(64, 'x')); },
       true, true},
      {"the journal's header garbled", [&](const std::string& f) { overwrite(f + "/" + wal, 0, std::string(32, 'x')); },
       true, true},
      {"an older copy put back after a clean stop", [](const std::string&) {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::file::remove(dir_);
    const std::string copy = dir_ + "-copy";
    HandedOut old;
    {
      auto store = ServiceStore::open(dir_);
      ASSERT_TRUE(store);
      handOutIds(*store, 3);
      if (!c.killed) {
        store.reset();
        copyAsKilled(copy);
        store = ServiceStore::open(dir_);
        ASSERT_TRUE(store);
      }
      // The newest writes: what the damage takes.
      old = handOutIds(*store, 5);
      if (c.killed) copyAsKilled(copy);
    }
    if (!c.killed) fs::copy_file(path(ServiceStore::kIdMarksFile), copy + "/" + std::string(ServiceStore::kIdMarksFile),
                                 fs::copy_options::overwrite_existing);
    c.damage(copy);
    const std::string dbCopy = copy + "/" + std::string(ServiceStore::kStoreFile);
    const auto journal = readJournalState(dbCopy);
    EXPECT_EQ(journal.has_value(), c.killed);
    EXPECT_EQ(journal && journal->lost() > 0, c.said);
    base::Error error;
    auto store = ServiceStore::open(copy, &error);
    ASSERT_TRUE(store) << error.description;
    ASSERT_EQ(store->startNotes().size(), c.said ? 1u : 0u);
    if (c.said) {
      const std::string& note = store->startNotes()[0];
      EXPECT_EQ(note.rfind(dbCopy + ": ", 0), 0u) << note;
      EXPECT_NE(note.find("lost"), std::string::npos) << note;
      EXPECT_NE(note.find("put back a copy"), std::string::npos) << "the next step: " << note;
      EXPECT_EQ(note.find('\n'), std::string::npos);
    }
    expectAbove(*store, old);
  }
}

// The check that reads the whole file runs after an unclean stop, and after
// a clean one only on a small store: a start costs the same at any size.
TEST_F(ServiceStoreFolderTest, TheWholeFileIsCheckedAfterAnUncleanStopAndOnASmallStore) {
  struct Case {
    const char* name;
    bool killed;
    uint64_t checkWholeUpTo;
    bool refused;
  };
  const Case cases[] = {
      {"a small store after a clean stop", false, 1 << 30, true},
      {"a large store after a clean stop", false, 0, false},
      {"a large store after a kill", true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::file::remove(dir_);
    makeUsedFolder();
    const std::string killed = dir_ + "-killed";
    if (c.killed) {
      auto open = ServiceStore::open(dir_);
      ASSERT_TRUE(open);
      open->putAccount({"bob", "pw", "20002"});
      copyAsKilled(killed);
    }
    const std::string folder = c.killed ? killed : dir_;
    const std::string saved = dir_;
    dir_ = folder;
    damageAPageStartUpDoesNotRead();
    dir_ = saved;
    base::Error error;
    auto store = ServiceStore::open(folder, {.checkWholeUpTo = c.checkWholeUpTo}, &error);
    EXPECT_EQ(!store, c.refused) << error.description;
    if (c.refused) EXPECT_EQ(error.code, ServiceStore::kErrorDamagedStore) << error.description;
  }
}

// Acknowledged is durable: a folder's store syncs its journal at each commit.
TEST_F(ServiceStoreFolderTest, EachCommitIsSyncedToDiskBeforeItReturns) {
  auto synchronous = [](ServiceStore& store) {
    return store.with([](SQLite::Database& db) { return db.execAndGet("PRAGMA synchronous").getInt(); });
  };
  constexpr int kFull = 2, kNormal = 1;
  auto store = ServiceStore::open(dir_);
  ASSERT_TRUE(store);
  EXPECT_EQ(synchronous(*store), kFull);
  auto scratch = ServiceStore::openTemporary();
  ASSERT_TRUE(scratch);
  EXPECT_EQ(synchronous(*scratch), kNormal) << "a temporary store is removed at exit anyway";
}

}  // namespace service_store_folder_test
}  // namespace parlix::service
