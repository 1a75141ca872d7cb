// What ServiceStore::open() makes of a data folder it finds damaged: a store
// that is not a database or is malformed, a store gone from a folder that
// held one, a files folder gone from beside its store, and the ids a new
// store in such a folder hands out.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/TaskEnvironment.h"
#include "service/ServiceStore.h"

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
       {}, ServiceStore::kErrorStore, dbPath(), "not a database"},
      {"a store with a damaged page", [](ServiceStoreFolderTest& t) { t.damageAPageStartUpDoesNotRead(); }, {},
       ServiceStore::kErrorStore, dbPath(), "malformed"},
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

}  // namespace service_store_folder_test
}  // namespace parlix::service
