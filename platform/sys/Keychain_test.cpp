/*
 * Runs the keychain against real files in a temporary sandbox: what survives a new object, which
 * mode the file ends with, and how missing or damaged files are told apart and recovered.
 */
#include "platform/sys/Keychain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix::sys {
namespace keychain_test {

// Gives the permission bits only, or 0 when the file cannot be examined, which fails a comparison
// with 0600.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(KeychainTest, SecretsByServiceAndAccountSurviveInAnOwnerOnlyFile) {
  base::test::ScopedSandbox sandbox;
  std::string path = sandbox.root() + "/Library/keychain";
  EXPECT_EQ(Keychain::shared().path(), path);
  {
    // The scope ends this object before the next one reads, so the values below must come from the
    // file.
    Keychain k(path);
    EXPECT_FALSE(k.passwordForService("svc", "a"));
    ASSERT_TRUE(k.setPassword("one", "svc", "a"));
    ASSERT_TRUE(k.setPassword("two", "svc", "b"));
    ASSERT_TRUE(k.setPassword("three", "other", "a"));
    // The second write to svc/a replaces "one" and must leave svc/b and other/a alone.
    ASSERT_TRUE(k.setPassword("uno", "svc", "a"));
  }
  Keychain again(path);
  EXPECT_EQ(again.passwordForService("svc", "a"), "uno");
  EXPECT_EQ(again.passwordForService("svc", "b"), "two");
  EXPECT_EQ(again.passwordForService("other", "a"), "three");
  EXPECT_EQ(modeOf(path), 0600u);

  EXPECT_TRUE(again.deletePassword("svc", "a"));
  // Deleting an account that was never stored succeeds too, since the result tells whether the
  // secret is gone.
  EXPECT_TRUE(again.deletePassword("svc", "missing"));
  EXPECT_FALSE(again.passwordForService("svc", "a"));
  EXPECT_EQ(again.passwordForService("svc", "b"), "two");
}

TEST(KeychainTest, AWidelyReadableOrBrokenFileIsNarrowedAndReplaced) {
  base::test::ScopedSandbox sandbox;
  std::string path = sandbox.root() + "/Library/keychain";
  // Starts with mode 0644 and no JSON, so a single setPassword has to replace the contents and
  // narrow the mode.
  ASSERT_TRUE(base::file::writeAtomically(path, "not json", nullptr, 0644));
  Keychain k(path);
  EXPECT_TRUE(k.isUnreadable());
  EXPECT_FALSE(k.passwordForService("svc", "a"));
  ASSERT_TRUE(k.setPassword("s", "svc", "a"));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(k.passwordForService("svc", "a"), "s");
  EXPECT_FALSE(k.isUnreadable());
}

// Unreadable is a file that is there and holds no keychain; none at all is
// only empty.
TEST(KeychainTest, OnlyAFileThereThatHoldsNoKeychainIsUnreadable) {
  base::test::ScopedSandbox sandbox;
  std::string path = sandbox.root() + "/Library/keychain";
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    bool unreadable;
  } cases[] = {
      {"no file", std::nullopt, false},
      {"a keychain", R"({"svc":{"a":"s"}})", false},
      {"empty", "", true},
      {"cut off", R"({"svc":{"a":)", true},
      {"a list", "[1,2]", true},
      {"binary", std::string("\xFF\x00\x81", 3), true},
  };
  for (const auto& c : cases) {
    // The file of the previous case is removed first; otherwise "no file" could find one left
    // over.
    SCOPED_TRACE(c.name);
    (void)base::file::remove(path);
    if (c.bytes) ASSERT_TRUE(base::file::writeAtomically(path, *c.bytes));
    Keychain k(path);
    EXPECT_EQ(k.isUnreadable(), c.unreadable);
    // Deleting what it cannot hold leaves a keychain that reads again.
    EXPECT_TRUE(k.deletePassword("svc", "b"));
    // Holds for the sound cases as well: there svc/b is simply not found and the file is left as
    // it was.
    EXPECT_FALSE(k.isUnreadable());
  }
}

}  // namespace
}  // namespace parlix::sys
