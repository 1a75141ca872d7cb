#include "platform/sys/Keychain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix::sys {
namespace keychain_test {

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(KeychainTest, SecretsByServiceAndAccountSurviveInAnOwnerOnlyFile) {
  base::test::ScopedSandbox sandbox;
  std::string path = sandbox.root() + "/Library/keychain";
  EXPECT_EQ(Keychain::shared().path(), path);
  {
    Keychain k(path);
    EXPECT_FALSE(k.passwordForService("svc", "a"));
    ASSERT_TRUE(k.setPassword("one", "svc", "a"));
    ASSERT_TRUE(k.setPassword("two", "svc", "b"));
    ASSERT_TRUE(k.setPassword("three", "other", "a"));
    ASSERT_TRUE(k.setPassword("uno", "svc", "a"));
  }
  Keychain again(path);
  EXPECT_EQ(again.passwordForService("svc", "a"), "uno");
  EXPECT_EQ(again.passwordForService("svc", "b"), "two");
  EXPECT_EQ(again.passwordForService("other", "a"), "three");
  EXPECT_EQ(modeOf(path), 0600u);

  EXPECT_TRUE(again.deletePassword("svc", "a"));
  EXPECT_TRUE(again.deletePassword("svc", "missing"));
  EXPECT_FALSE(again.passwordForService("svc", "a"));
  EXPECT_EQ(again.passwordForService("svc", "b"), "two");
}

TEST(KeychainTest, AWidelyReadableOrBrokenFileIsNarrowedAndReplaced) {
  base::test::ScopedSandbox sandbox;
  std::string path = sandbox.root() + "/Library/keychain";
  ASSERT_TRUE(base::file::writeAtomically(path, "not json", nullptr, 0644));
  Keychain k(path);
  EXPECT_FALSE(k.passwordForService("svc", "a"));
  ASSERT_TRUE(k.setPassword("s", "svc", "a"));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(k.passwordForService("svc", "a"), "s");
}

}  // namespace
}  // namespace parlix::sys
