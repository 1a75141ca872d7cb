/*
 * Checks the account flags against the property list on disk and the screen guides against the
 * user defaults. The fixture signs an account in and drops the shared instance before and after
 * each test, since that instance would otherwise carry flags from one test into the next. Tests
 * force a reload with logout() or a change of account, and read the file separately to tell what
 * was saved from what is merely in memory.
 */
#include "Utils/KRUserGuideConfig.h"

#include <gtest/gtest.h>

#include "data/test/SignedInDataTest.h"
#include "platform/base/FileUtil.h"
#include "platform/base/UserDefaults.h"

namespace parlix {
namespace kr_user_guide_config_test {

class UserGuideConfigTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    // After the base has set up the account, so that the first use in a test loads from that
    // account's folder.
    KRUserGuideConfig::logout();
  }
  void TearDown() override {
    // Before the base takes the account down, in the reverse order of SetUp().
    KRUserGuideConfig::logout();
    SignedInDataTest::TearDown();
  }
  std::string file() const { return engine_->getCurrentAccoutDocDirectory() + "/userGuideConfig"; }
  // Reads the file afresh on each call, past the instance and its dictionary.
  std::optional<base::PlistValue> stored() const { return base::PropertyList::readFile(file()); }
};

TEST_F(UserGuideConfigTest, FlagsLiveInTheAccountFileAndSurviveANewInstance) {
  auto& config = KRUserGuideConfig::shareInstance();
  EXPECT_FALSE(config.hasActionForAddContctsGuideInMainMsgVc()) << "no file reads as no";
  EXPECT_FALSE(config.hasLikeWithChatToFeedGuideInChatMsgVc());
  // Reading flags must not create the file.
  EXPECT_FALSE(base::file::exists(file()));
  config.setHasActionForAddContctsGuideInMainMsgVc(true);
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->find(KRUserGuideConfig::kAddContactsGuideKey)->asBool(), true);

  // Without this the next call would return the same object, and its flag would prove nothing
  // about the file.
  KRUserGuideConfig::logout();
  auto& again = KRUserGuideConfig::shareInstance();
  EXPECT_TRUE(again.hasActionForAddContctsGuideInMainMsgVc());
  EXPECT_FALSE(again.hasLikeWithChatToFeedGuideInChatMsgVc());

  // Another account reads its own file.
  engine_->setUid("10002");
  // No logout() in between: the differing folder alone must bring a new instance.
  EXPECT_FALSE(KRUserGuideConfig::shareInstance().hasActionForAddContctsGuideInMainMsgVc());
}

TEST_F(UserGuideConfigTest, TheLikeFlagIsWrittenOnlyWhenItChanges) {
  auto& config = KRUserGuideConfig::shareInstance();
  config.setHasLikeWithChatToFeedGuideInChatMsgVc(true);
  ASSERT_TRUE(stored());
  // A file changed behind the instance shows whether a later set wrote it.
  ASSERT_TRUE(base::PropertyList::writeFile(base::PlistValue(base::PlistValue::Dictionary{{"marker", true}}), file(),
                                            base::PlistFormat::Xml));
  // The instance still holds true, so this must return before saving; a save would replace the
  // whole file and drop the marker.
  config.setHasLikeWithChatToFeedGuideInChatMsgVc(true);
  EXPECT_TRUE(stored()->find("marker")) << "the same value writes nothing";
  config.setHasLikeWithChatToFeedGuideInChatMsgVc(false);
  // The file is written from the dictionary in memory, which never held the marker.
  EXPECT_FALSE(stored()->find("marker"));
  EXPECT_EQ(stored()->find(KRUserGuideConfig::kLikeToFeedGuideKey)->asBool(), false);
}

TEST_F(UserGuideConfigTest, AScreenGuideCountsAsShownOnlyForYES) {
  auto& defaults = base::UserDefaults::standard();
  struct Case {
    std::optional<base::PlistValue> stored;
    bool stillToShow;
  };
  // Spelling and type both count: "yes", "1" and even a boolean true leave the guide to be shown.
  const Case cases[] = {{std::nullopt, true},
                        {base::PlistValue("YES"), false},
                        {base::PlistValue("yes"), true},
                        {base::PlistValue("1"), true},
                        {base::PlistValue(true), true}};
  for (const auto& c : cases) {
    // Clears what the case before has stored, and gives the first case its missing key.
    defaults.removeObjectForKey("ChatViewController");
    if (c.stored) defaults.setObject(*c.stored, "ChatViewController");
    EXPECT_EQ(KRUserGuideConfig::newPeopleGuideShowForVcType("ChatViewController"), c.stillToShow);
  }
  defaults.removeObjectForKey("MsgMainViewController_1");
  KRUserGuideConfig::setNewGuideShowYES("MsgMainViewController_1");
  EXPECT_EQ(defaults.stringForKey("MsgMainViewController_1"), "YES");
  EXPECT_FALSE(KRUserGuideConfig::newPeopleGuideShowForVcType("MsgMainViewController_1"));
  // The two keys differ just in their last character; marking one must not mark the other.
  EXPECT_TRUE(KRUserGuideConfig::newPeopleGuideShowForVcType("MsgMainViewController_2"));
}

}  // namespace
}  // namespace parlix
