// parlix-service as an operator starts it on a data folder: a folder it
// cannot use is one line on stderr naming the path and a non-zero exit,
// before anything listens; --reseed gives a folder that lost its store a new
// one whose ids go on above the old ones. Real processes, each wait bounded.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/FileUtil.h"
#include "service/ServiceStore.h"
#include "testing/ChildProcess.h"

namespace parlix::service {
namespace service_program_e2e_test {

namespace fs = std::filesystem;

// The user a root test runs the service as, so a folder's modes bind it.
constexpr uid_t kNobody = 65534;

// Public: the case tables damage folders through it.
class ServiceProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / "parlix-service-program-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(root_.data()));
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    dir_ = root_ + "/data";
  }
  void TearDown() override {
    stop(SIGKILL);
    // A folder made read-only must be writable again to be removed.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    base::file::remove(root_);
  }

  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // Starts the program on the folder; as `nobody` when `unprivileged` and the
  // test runs as root.
  void start(std::vector<std::string> extra = {}, bool unprivileged = false) {
    std::vector<std::string> args = {PARLIX_SERVICE_PROGRAM, "--data", dir_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int out = ::open((root_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((root_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    const bool dropRoot = unprivileged && ::geteuid() == 0;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out);
    ::close(err);
    ASSERT_GT(pid_, 0);
  }

  // The exit status, or nothing when it still runs after `seconds`.
  std::optional<int> waitExit(double seconds) { return parlix::test::waitExit(pid_, seconds); }
  void stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string output(const char* name) const { return base::file::readString(root_ + "/" + name).value_or(""); }
  // Waits until the program says its last part listens.
  bool waitListening(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (output("stdout").find("statistics listening on") != std::string::npos) return true;
      if (waitExit(0)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // A folder the program seeded and stopped on, as a second start finds it.
  void makeUsedFolder() {
    start();
    ASSERT_TRUE(waitListening(60)) << output("stderr");
    stop(SIGTERM);
    ASSERT_TRUE(fs::exists(path(ServiceStore::kStoreFile)));
  }
  // The last message id the folder's store handed out.
  int64_t storedMessageCounter() {
    SQLite::Database db(path(ServiceStore::kStoreFile), SQLite::OPEN_READONLY);
    SQLite::Statement s(db, "SELECT value FROM counters WHERE name = 'message'");
    return s.executeStep() ? s.getColumn(0).getInt64() : -1;
  }

  std::string root_;
  std::string dir_;
  pid_t pid_ = -1;
};

TEST_F(ServiceProgramTest, AFolderItCannotUseIsOneLineNamingThePathAndNothingListens) {
  struct Case {
    const char* name;
    std::function<void(ServiceProgramTest&)> damage;
    std::string named;
    const char* what;
    bool unprivileged = false;
  };
  const Case cases[] = {
      {"a read-only folder",
       [](ServiceProgramTest& t) {
         std::error_code ec;
         if (::geteuid() == 0) {
           for (const auto& e : fs::recursive_directory_iterator(t.dir_)) ::chown(e.path().c_str(), kNobody, kNobody);
           ::chown(t.dir_.c_str(), kNobody, kNobody);
         }
         for (const auto& e : fs::recursive_directory_iterator(t.dir_)) {
           fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::remove, ec);
         }
         fs::permissions(t.dir_, fs::perms::owner_write, fs::perm_options::remove, ec);
       },
       dir_, "cannot be written", true},
      {"a store it may not write, in a folder it may",
       [](ServiceProgramTest& t) {
         if (::geteuid() == 0) {
           for (const auto& e : fs::recursive_directory_iterator(t.dir_)) ::chown(e.path().c_str(), kNobody, kNobody);
           ::chown(t.dir_.c_str(), kNobody, kNobody);
           ::chown(t.path(ServiceStore::kStoreFile).c_str(), 0, 0);
         }
         fs::permissions(t.path(ServiceStore::kStoreFile),
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       path(ServiceStore::kStoreFile), "cannot be written", true},
      {"a garbage file as the store",
       [](ServiceProgramTest& t) {
         base::file::writeAtomically(t.path(ServiceStore::kStoreFile), std::string(8192, 'x'));
       },
       path(ServiceStore::kStoreFile), "not a database"},
      {"a malformed store",
       [](ServiceProgramTest& t) {
         // Every page after the first, where the schema is.
         const auto size = fs::file_size(t.path(ServiceStore::kStoreFile));
         std::fstream f(t.path(ServiceStore::kStoreFile), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4096);
         const std::string junk(size - 4096, '\xff');
         f.write(junk.data(), std::streamsize(junk.size()));
       },
       path(ServiceStore::kStoreFile), "malformed"},
      {"the store deleted",
       [](ServiceProgramTest& t) { fs::remove(t.path(ServiceStore::kStoreFile)); },
       path(ServiceStore::kStoreFile), "--reseed"},
      {"the files folder deleted",
       [](ServiceProgramTest& t) { fs::remove_all(t.path(ServiceStore::kFilesFolder)); },
       path(ServiceStore::kFilesFolder), "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::file::remove(dir_);
    makeUsedFolder();
    c.damage(*this);
    start({}, c.unprivileged);
    const auto status = waitExit(60);
    ASSERT_TRUE(status) << "still running: " << output("stdout");
    EXPECT_EQ(*status, 1) << output("stderr");
    const std::string err = output("stderr");
    EXPECT_EQ(err.rfind("parlix-service: " + c.named + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.what), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(output("stdout").find("listening"), std::string::npos) << output("stdout");
  }
}

TEST_F(ServiceProgramTest, ReseedGivesALostStoreANewWorldWithIdsAboveTheOldOnes) {
  makeUsedFolder();
  const int64_t before = storedMessageCounter();
  ASSERT_GT(before, 100000);
  fs::remove(path(ServiceStore::kStoreFile));

  start({"--reseed"});
  ASSERT_TRUE(waitListening(60)) << output("stderr");
  stop(SIGTERM);
  const int64_t reseeded = storedMessageCounter();
  EXPECT_GT(reseeded, before) << "the new world's messages come after the old ones";

  // A second start on the folder, with the option or without, keeps it.
  for (bool reseed : {false, true}) {
    SCOPED_TRACE(reseed ? "again with --reseed" : "again");
    start(reseed ? std::vector<std::string>{"--reseed"} : std::vector<std::string>{});
    ASSERT_TRUE(waitListening(60)) << output("stderr");
    stop(SIGTERM);
    EXPECT_EQ(storedMessageCounter(), reseeded) << "nothing seeded again";
  }
}

}  // namespace service_program_e2e_test
}  // namespace parlix::service
