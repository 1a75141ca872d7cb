/*
 * Exercises the file layer against a real folder. The FileUtilTest fixture supplies paths below a
 * sandbox, and its put helper builds trees through the same createDirectories and writeAtomically
 * that are under test. Write failures are provoked by a process file size limit, by unusable
 * targets and by the installable refusal. After such failures the tests check the folder listing
 * as well as the error, which is how a leftover temporary file would show up.
 */
#include "platform/base/FileUtil.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix::base {
namespace file_util_test {

class FileUtilTest : public ::testing::Test {
 protected:
  // Tests write here without creating the folder first, so root() + "/tmp" has to exist once the
  // sandbox is built. Several listings also rely on it starting out empty.
  std::string path(const std::string& name) const { return sandbox_.root() + "/tmp/" + name; }
  std::string dir() const { return sandbox_.root() + "/tmp"; }

  // Creates the folders above `name` first, as writeAtomically doesn't. The ASSERT macros leave
  // just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void put(const std::string& name, const std::string& content) {
    auto full = path(name);
    auto slash = full.find_last_of('/');
    ASSERT_TRUE(file::createDirectories(full.substr(0, slash)));
    ASSERT_TRUE(file::writeAtomically(full, content));
  }

  // Permission bits without the file type. st starts zeroed, so a failed stat gives 0, which
  // matches none of the modes expected below.
  static unsigned modeOf(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }

  // googletest builds a fresh fixture object for each test, so a sandbox isn't shared between
  // tests.
  test::ScopedSandbox sandbox_;
};

TEST(FileUtilPathTest, PlainPathComponents) {
  struct Case {
    std::string name;
    bool plain;
  } cases[] = {
      {"file.txt", true},
      {"123456", true},
      {"...", true},
      {".hidden", true},
      {"名字 with spaces", true},
      {std::string(255, 'a'), true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/abs", false},
      {"../up", false},
      {"dir/", false},
      {"back\\slash", false},
      {std::string("nul\0x", 5), false},
      {std::string(256, 'a'), false},
  };
  // Runs both functions over the same table, so appendPathComponent must accept exactly the names
  // that isPlainPathComponent accepts. The 255 and 256 byte names sit on either side of the length
  // limit, and the length 5 given for the NUL case keeps the bytes from the NUL onwards in the
  // string.
  for (const auto& c : cases) {
    EXPECT_EQ(file::isPlainPathComponent(c.name), c.plain) << c.name;
    auto joined = file::appendPathComponent("/base", c.name);
    if (c.plain)
      EXPECT_EQ(joined, "/base/" + c.name);
    else
      EXPECT_EQ(joined, std::nullopt) << c.name;
  }
  // A base that ends in a slash gets no second one, and an empty base adds none.
  EXPECT_EQ(file::appendPathComponent("/base/", "x"), "/base/x");
  EXPECT_EQ(file::appendPathComponent("", "x"), "x");
}

TEST_F(FileUtilTest, AtomicWriteCreatesAndReplaces) {
  const auto p = path("a.txt");
  ASSERT_TRUE(file::writeAtomically(p, std::string("first")));
  EXPECT_EQ(file::readString(p), "first");
  // The zero byte shows that content is handled by length, not as a C string.
  ASSERT_TRUE(file::writeAtomically(p, Data{1, 2, 0, 3}));
  EXPECT_EQ(file::readData(p), (Data{1, 2, 0, 3}));
  // Empty content is a valid atomic write, unlike in writeBytes, and reads back as empty data
  // rather than nothing.
  ASSERT_TRUE(file::writeAtomically(p, std::string()));
  EXPECT_EQ(file::readData(p), Data{});
  // Three writes leave one entry, so each temporary file was renamed away.
  EXPECT_EQ(file::contentsOfDirectory(dir()), std::vector<std::string>{"a.txt"});
}

TEST_F(FileUtilTest, AtomicWritePermissions) {
  ASSERT_TRUE(file::writeAtomically(path("public"), std::string("x")));
  // Exact modes can be expected whatever the umask, because the mode is set with fchmod.
  EXPECT_EQ(modeOf(path("public")), 0644u);
  ASSERT_TRUE(file::writeAtomically(path("secret"), std::string("x"), nullptr, 0600));
  EXPECT_EQ(modeOf(path("secret")), 0600u);
  // Rewriting keeps whatever the file has, whatever is asked for a new one.
  ASSERT_EQ(::chmod(path("public").c_str(), 0640), 0);
  ASSERT_TRUE(file::writeAtomically(path("public"), std::string("y"), nullptr, 0600));
  EXPECT_EQ(modeOf(path("public")), 0640u);
}

TEST_F(FileUtilTest, FailedWriteKeepsTheOldFile) {
  const auto p = path("keep.txt");
  ASSERT_TRUE(file::writeAtomically(p, std::string("old content")));

  // Make the write itself fail half way: a file size limit the new content
  // exceeds (this holds for root too, unlike permissions).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, write fails with EFBIG instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Lowers the soft limit alone; the hard limit stays, so the saved value can be restored without
  // privileges.
  limited.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  Error error;
  // Of the 4096 bytes, 1024 fit under the limit. The retry for the remaining 3072 then fails with
  // EFBIG, after the temporary file already holds data.
  bool written = file::writeAtomically(p, std::string(4096, 'n'), &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler are put back before the checks, so a failing check can't leave them in force
  // for later tests.
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(error.domain, file::kErrorDomain);
  EXPECT_EQ(error.code, EFBIG);
  EXPECT_EQ(file::readString(p), "old content");
  // The partly written temporary file must be gone.
  EXPECT_EQ(file::contentsOfDirectory(dir()), std::vector<std::string>{"keep.txt"});
}

TEST_F(FileUtilTest, WritesThatCantStartFail) {
  struct Case {
    const char* name;
    std::string target;
    int code;
  } cases[] = {
      {"missing folder", path("no/such/folder/x"), ENOENT},
      {"target is a folder", dir(), EISDIR},
      {"trailing slash", path("x/"), EINVAL},
  };
  // Gives the listing at the end a known entry, so a stray file beside it would be noticed.
  ASSERT_TRUE(file::createDirectories(path("sub")));
  for (const auto& c : cases) {
    Error error;
    EXPECT_FALSE(file::writeAtomically(c.target, std::string("x"), &error)) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name << ": " << error.description;
  }
  EXPECT_TRUE(file::isDirectory(dir()));
  EXPECT_EQ(file::contentsOfDirectory(dir()), std::vector<std::string>{"sub"});
}

// A disk the test makes refuse writes (by path): the writes fail with its
// errno and leave the old file and no temporary file; the error says which
// refusal it was. Other paths are written as ever.
TEST_F(FileUtilTest, ARefusingDiskFailsTheWritesItRefusesWithItsCause) {
  // EIO belongs to neither group, which shows that the two predicates don't simply accept whatever
  // error a write gives.
  const struct {
    int code;
    bool full;
    bool noWriteAccess;
  } cases[] = {{ENOSPC, true, false}, {EDQUOT, true, false}, {EROFS, false, true},
               {EACCES, false, true}, {EPERM, false, true},  {EIO, false, false}};
  const auto refused = path("refused.txt");
  const auto other = path("other.txt");
  ASSERT_TRUE(file::writeAtomically(refused, std::string("old")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The lambda refers to c and refused by reference, so it has to be uninstalled before c goes
    // out of scope at the end of the round.
    file::setWriteRefusalForTesting([&](const std::string& p) { return p == refused ? c.code : 0; });
    Error error;
    EXPECT_FALSE(file::writeAtomically(refused, std::string("new"), &error));
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(file::isDiskFull(error), c.full);
    EXPECT_EQ(file::isNoWriteAccess(error), c.noWriteAccess);
    // In-place writes ask the same refusal before opening, so the old content isn't truncated
    // either.
    EXPECT_FALSE(file::writeBytes(refused, "new"));
    EXPECT_EQ(file::refusedWriteForTesting(refused), c.code);
    EXPECT_TRUE(file::writeAtomically(other, std::string("other")));
    // The checks above are EXPECTs, which don't leave the test on failure, so this line is still
    // reached.
    file::setWriteRefusalForTesting(nullptr);
    EXPECT_EQ(file::readString(refused), "old");
    EXPECT_EQ(file::contentsOfDirectory(dir()), (std::vector<std::string>{"other.txt", "refused.txt"}));
  }
  // With no refusal installed the answer is 0, and the path that was refused can be written again.
  EXPECT_EQ(file::refusedWriteForTesting(refused), 0);
  EXPECT_TRUE(file::writeAtomically(refused, std::string("new")));
  EXPECT_EQ(file::readString(refused), "new");
  // Errors of another layer are neither.
  EXPECT_FALSE(file::isDiskFull(Error::make("parlix.store", ENOSPC, "x")));
  EXPECT_FALSE(file::isNoWriteAccess(Error::make("parlix.store", EROFS, "x")));
}

TEST_F(FileUtilTest, ReadingWhatIsNotAFileGivesNothing) {
  EXPECT_EQ(file::readData(path("missing")), std::nullopt);
  // A folder can be opened for reading, so this result comes from the file type check in readData.
  EXPECT_EQ(file::readData(dir()), std::nullopt);
  EXPECT_EQ(file::readString(dir()), std::nullopt);
  EXPECT_EQ(file::fileSize(dir()), std::nullopt);
}

TEST_F(FileUtilTest, CreateDirectoriesAndTypes) {
  ASSERT_TRUE(file::createDirectories(path("a/b/c")));
  EXPECT_TRUE(file::createDirectories(path("a/b/c")));  // already there
  EXPECT_TRUE(file::isDirectory(path("a/b")));
  ASSERT_NO_FATAL_FAILURE(put("a/file", "x"));
  EXPECT_TRUE(file::isRegularFile(path("a/file")));
  EXPECT_FALSE(file::isDirectory(path("a/file")));
  EXPECT_TRUE(file::exists(path("a/file")));
  Error error;
  // A regular file stands in the middle of the path, so no folder can be made below it. The test
  // checks the domain and leaves the exact code open.
  EXPECT_FALSE(file::createDirectories(path("a/file/below"), &error));
  EXPECT_EQ(error.domain, file::kErrorDomain);
}

TEST_F(FileUtilTest, RemoveIsRecursiveAndQuietWhenMissing) {
  ASSERT_NO_FATAL_FAILURE(put("tree/a/b/c.txt", "c"));
  ASSERT_NO_FATAL_FAILURE(put("tree/d.txt", "d"));
  EXPECT_TRUE(file::remove(path("tree")));
  EXPECT_FALSE(file::exists(path("tree")));
  EXPECT_TRUE(file::remove(path("tree")));
  ASSERT_NO_FATAL_FAILURE(put("single", "s"));
  EXPECT_TRUE(file::remove(path("single")));
  EXPECT_FALSE(file::exists(path("single")));
}

TEST_F(FileUtilTest, MoveAndCopyRefuseToOverwrite) {
  ASSERT_NO_FATAL_FAILURE(put("src/inner/x.txt", "x"));
  ASSERT_NO_FATAL_FAILURE(put("other.txt", "other"));

  Error error;
  // Source and target both exist here, so the refusal concerns the target and not a missing
  // source.
  EXPECT_FALSE(file::move(path("src"), path("other.txt"), &error));
  EXPECT_EQ(error.code, EEXIST);
  EXPECT_FALSE(file::copy(path("src"), path("other.txt"), &error));
  EXPECT_EQ(error.code, EEXIST);
  EXPECT_EQ(file::readString(path("other.txt")), "other");

  // copy creates the folder `copy` itself and leaves the source in place, which the move below
  // still needs.
  ASSERT_TRUE(file::copy(path("src"), path("copy")));
  EXPECT_EQ(file::readString(path("copy/inner/x.txt")), "x");
  EXPECT_EQ(file::readString(path("src/inner/x.txt")), "x");

  ASSERT_TRUE(file::move(path("src"), path("moved")));
  EXPECT_FALSE(file::exists(path("src")));
  EXPECT_EQ(file::readString(path("moved/inner/x.txt")), "x");

  // src is gone after the move, so it now serves as the missing source. The reused error must
  // change from EEXIST to ENOENT.
  EXPECT_FALSE(file::move(path("src"), path("again"), &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_FALSE(file::copy(path("src"), path("again"), &error));
  EXPECT_EQ(error.code, ENOENT);
}

TEST_F(FileUtilTest, ContentsOfDirectoryIsSorted) {
  ASSERT_NO_FATAL_FAILURE(put("list/b", ""));
  ASSERT_NO_FATAL_FAILURE(put("list/a", ""));
  // Makes c a folder, to show that the listing names it without descending to d.
  ASSERT_NO_FATAL_FAILURE(put("list/c/d", ""));
  ASSERT_NO_FATAL_FAILURE(put("list/.dot", ""));
  // Names that start with a dot are listed too; '.' sorts before the letters.
  EXPECT_EQ(file::contentsOfDirectory(path("list")),
            (std::vector<std::string>{".dot", "a", "b", "c"}));
  // A regular file and a missing path both give nothing, as distinct from the empty list of an
  // empty folder.
  EXPECT_EQ(file::contentsOfDirectory(path("list/a")), std::nullopt);
  EXPECT_EQ(file::contentsOfDirectory(path("none")), std::nullopt);
}

TEST_F(FileUtilTest, TotalSizeCountsFilesBelowOnly) {
  ASSERT_NO_FATAL_FAILURE(put("tree/one", std::string(100, 'a')));
  ASSERT_NO_FATAL_FAILURE(put("tree/sub/two", std::string(20, 'b')));
  ASSERT_NO_FATAL_FAILURE(put("tree/sub/deeper/three", std::string(3, 'c')));
  ASSERT_NO_FATAL_FAILURE(put("tree/sub/empty", ""));
  ASSERT_TRUE(file::createDirectories(path("tree/emptydir")));
  // A link to a big file outside the folder is not counted.
  ASSERT_NO_FATAL_FAILURE(put("outside", std::string(5000, 'x')));
  ASSERT_EQ(::symlink(path("outside").c_str(), path("tree/link").c_str()), 0);
  // Points back to a folder that contains the tree itself, so following it would count the files
  // again.
  ASSERT_EQ(::symlink(dir().c_str(), path("tree/sub/looptmp").c_str()), 0);

  // 100 + 20 + 3 + 0 = 123; the links and the empty folder add nothing. Starting from sub leaves
  // out the first 100 bytes, giving 23.
  EXPECT_EQ(file::totalSize(path("tree")), 123u);
  EXPECT_EQ(file::totalSize(path("tree/sub")), 23u);
  EXPECT_EQ(file::totalSize(path("tree/one")), 100u);
  EXPECT_EQ(file::totalSize(path("nothing")), 0u);
  EXPECT_EQ(file::fileSize(path("tree/one")), 100u);
}

}  // namespace
}  // namespace parlix::base
