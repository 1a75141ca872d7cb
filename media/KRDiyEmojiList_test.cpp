/*
 * Checks the saved name list against real files in a sandbox: the exact text written, tolerance
 * for odd content, the move from the old file, and the picture address. The fixture puts a made-up
 * account environment in place, and each test then calls the static functions and looks at the
 * files they leave.
 */
#include <gtest/gtest.h>

#include "media/KRDiyEmojiList.h"
#include "media/MediaAccountEnvironment.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix {
namespace kr_diy_emoji_list_test {

using Names = std::vector<std::string>;

class KRDiyEmojiListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    account = sandbox.root() + "/Documents/accounts/77";
    MediaAccountEnvironment env;
    env.accountFolder = [this] { return signedIn ? account : std::string(); };
    env.baseUrl = [] { return std::string("http://img.test"); };
    env.uid = [] { return std::string("77"); };
    MediaAccountEnvironment::setForTesting(env);
  }
  // The environment is process-wide state, so it is put back for the tests that run afterwards.
  void TearDown() override { MediaAccountEnvironment::setForTesting(std::nullopt); }

  std::string file() const { return account + "/FaceEmoji/emoji/diy/localDiyFile.json"; }

  base::test::ScopedSandbox sandbox;
  std::string account;
  // The accountFolder hook reads this at each call, so a test can sign out halfway.
  bool signedIn = true;
};

TEST_F(KRDiyEmojiListTest, WritesAndReadsThePerAccountFile) {
  EXPECT_EQ(KRDiyEmojiList::filePath(), file());
  EXPECT_FALSE(KRDiyEmojiList::read());  // missing: no list at all
  ASSERT_TRUE(KRDiyEmojiList::write({"b.png", "a.png", "b.png"}));
  // The exact text pins the format, and the repeated "b.png" shows that order and duplicates are
  // kept.
  EXPECT_EQ(base::file::readString(file()), R"({"localDiy":["b.png","a.png","b.png"]})");
  EXPECT_EQ(KRDiyEmojiList::read(), (Names{"b.png", "a.png", "b.png"}));

  signedIn = false;
  EXPECT_EQ(KRDiyEmojiList::filePath(), "");
  EXPECT_FALSE(KRDiyEmojiList::write({"x"}));
  EXPECT_FALSE(KRDiyEmojiList::read());
}

TEST_F(KRDiyEmojiListTest, ReadsWhatOthersWrote) {
  struct Case {
    const char* text;
    Names names;
  } cases[] = {
      {R"({"localDiy":["1.png","2.png"],"other":1})", {"1.png", "2.png"}},
      {"not json", {}},
      {R"("fragment")", {}},
      {R"({"localDiy":"1.png"})", {}},
      {R"({"localDiy":["1.png",7,null,"2.png"]})", {"1.png", "2.png"}},
      {"", {}},
  };
  const std::string path = sandbox.root() + "/tmp/list.json";
  for (const auto& c : cases) {
    ASSERT_TRUE(base::file::writeAtomically(path, std::string_view(c.text)));
    // An optional without a value never equals a list, so the cases with no names prove an empty
    // list and not a missing one.
    EXPECT_EQ(KRDiyEmojiList::read(path), c.names) << c.text;
  }
}

TEST_F(KRDiyEmojiListTest, MigrationDeletesTheOldFileOnlyAfterTheNewWrite) {
  const std::string old = base::Sandbox::documentsPath() + "/localDiyFile.json";
  Names names{"shown"};
  // There is no old file yet, so the call reports false and must leave the caller's list as it
  // was.
  EXPECT_FALSE(KRDiyEmojiList::migrateOldFile(names));
  EXPECT_EQ(names, Names{"shown"});

  ASSERT_TRUE(base::file::writeAtomically(old, std::string_view(R"({"localDiy":["old1","old2"]})")));
  // A file where the "diy" folder belongs makes the new write fail.
  ASSERT_TRUE(base::file::createDirectories(account + "/FaceEmoji/emoji"));
  ASSERT_TRUE(base::file::writeAtomically(account + "/FaceEmoji/emoji/diy", std::string_view("x")));
  EXPECT_TRUE(KRDiyEmojiList::migrateOldFile(names));
  EXPECT_EQ(names, (Names{"old1", "old2"}));
  EXPECT_TRUE(base::file::exists(old));

  // With the blocking file gone the same call can finish, which shows that the failed attempt lost
  // nothing.
  ASSERT_TRUE(base::file::remove(account + "/FaceEmoji/emoji/diy"));
  // Emptied so that the next check can only pass if the second migration fills the list again.
  names.clear();
  EXPECT_TRUE(KRDiyEmojiList::migrateOldFile(names));
  EXPECT_EQ(names, (Names{"old1", "old2"}));
  EXPECT_FALSE(base::file::exists(old));
  EXPECT_EQ(KRDiyEmojiList::read(), (Names{"old1", "old2"}));
}

TEST_F(KRDiyEmojiListTest, PictureAddress) {
  EXPECT_EQ(KRDiyEmojiList::pictureAddress("abc.png"), "http://img.test/emoji/system/user/77/abc.png");
}

}  // namespace kr_diy_emoji_list_test
}  // namespace parlix
