// The stored account, the sign-in operations and the global configuration.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Engine/test/KorvaleEngineTestSupport.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/FileUtil.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/sys/Keychain.h"

namespace parlix::test {
namespace korvale_engine_account_test {

// Exercises the stored account, the sign-in start and the global configuration against real files
// in the test sandbox. Most tests write through the fixture's engine_ and then read through a
// fresh engine from makeEngine(), so what they see has passed through the files and the keychain
// and not through memory. Files are also replaced by hand, with older or garbled content, to check
// what a new engine makes of them.
std::string documents(const std::string& name) { return base::Sandbox::documentsPath() + "/" + name; }

using AccountTest = EngineTest;

TEST_F(AccountTest, AccountRoundTripKeepsSecretsOutOfTheFiles) {
  engine_->setAccountID("中国 +86,13800000000");
  engine_->setUserPassword("pass-word-1");
  engine_->setGenPwd("abcdefghij");
  engine_->setUid("1001");
  engine_->setWbToken("wb-token-2");
  engine_->setWbRefreshToken("wb-refresh-3");
  engine_->setWbExpireDate(base::Date{1800000000});
  engine_->saveAccount();
  engine_->saveWeiboInfo();

  // A second engine has nothing in memory, so the values below can only come from the files and
  // the keychain.
  auto next = makeEngine();
  EXPECT_EQ(next->accountID(), "中国 +86,13800000000");
  EXPECT_EQ(next->userPassword(), "pass-word-1");
  EXPECT_EQ(next->genPwd(), "abcdefghij");
  EXPECT_EQ(next->uid(), "1001");
  EXPECT_EQ(next->wbToken(), "wb-token-2");
  EXPECT_EQ(next->wbRefreshToken(), "wb-refresh-3");
  EXPECT_EQ(next->wbExpireDate(), base::Date{1800000000});
  EXPECT_TRUE(next->hasAccoutLoggedin());

  for (const char* file : {"account", "weiboInfo"}) {
    // The raw text is searched instead of the known keys, so a secret written under some other key
    // would be found as well.
    auto text = base::file::readString(documents(file));
    ASSERT_TRUE(text) << file;
    for (const char* secret : {"pass-word-1", "abcdefghij", "wb-token-2", "wb-refresh-3"}) {
      EXPECT_EQ(text->find(secret), std::string::npos) << secret << " in " << file;
    }
  }
  auto account = base::PropertyList::readFile(documents("account"));
  ASSERT_TRUE(account);
  EXPECT_EQ(*account->find("uid")->asString(), "1001");
  EXPECT_EQ(*account->find("accountId")->asString(), "中国 +86,13800000000");

  struct stat st {};
  ASSERT_EQ(::stat(sys::Keychain::shared().path().c_str(), &st), 0);
  // The mask drops the file-type bits and leaves the permissions, which must be read and write for
  // the owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Sign-out forgets the password and the tokens, in the keychain too.
  next->logout();
  auto after = makeEngine();
  // The account name, the uid and the generated password outlive a sign-out; the typed password
  // and the token do not.
  EXPECT_EQ(after->accountID(), "中国 +86,13800000000");
  EXPECT_EQ(after->uid(), "1001");
  EXPECT_FALSE(after->userPassword());
  EXPECT_FALSE(after->wbToken());
  EXPECT_FALSE(after->hasAccoutLoggedin());
  EXPECT_EQ(after->genPwd(), "abcdefghij");
}

TEST_F(AccountTest, AnOlderAccountFileWithAClearPasswordIsReadAndCleanedAtTheNextSave) {
  base::PlistValue::Dictionary legacy{{"accountId", "user"}, {"accountPwd", "old-clear"}, {"uid", "77"}};
  ASSERT_TRUE(base::PropertyList::writeFile(base::PlistValue(legacy), documents("account"), base::PlistFormat::Xml));
  auto engine = makeEngine();
  EXPECT_EQ(engine->userPassword(), "old-clear");
  // The save rebuilds the file from the account name and the uid, which is how the clear password
  // drops out of it.
  engine->saveAccount();
  EXPECT_EQ(base::file::readString(documents("account"))->find("old-clear"), std::string::npos);
  // The file no longer holds the password, so this engine must have found it in the keychain.
  EXPECT_EQ(makeEngine()->userPassword(), "old-clear");
}

TEST_F(AccountTest, UserRecordIsStoredPerAccountAndOnlyUnderANumericUid) {
  engine_->setUid("1001");
  auto user = std::make_shared<KRUserInfo>();
  user->setUserInfoByJsonDic({{"id", "1001"}, {"name", "Ann"}, {"gender", "f"}});
  // Setting the record also writes its file, so no saveUserInfo call is needed. The saveAccount
  // that follows lets the next engine know the uid, and with it the folder to read.
  engine_->setUserInfo(user);
  engine_->saveAccount();
  EXPECT_TRUE(base::file::exists(documents("accounts/1001/myUserInfo.xml")));
  auto next = makeEngine();
  EXPECT_EQ(next->userInfo()->gender, "f");

  // A uid that is not a plain number names no folder.
  engine_->setUid("../1001");
  EXPECT_EQ(engine_->getCurrentAccoutDocDirectory(), "");
  // With no folder the save must stop, instead of writing to a path built from an empty name.
  engine_->saveUserInfo();
  EXPECT_FALSE(base::file::exists(documents("myUserInfo.xml")));
  EXPECT_FALSE(base::file::exists(base::Sandbox::rootPath() + "/1001"));

  // A record file that is not JSON leaves the record as it is.
  ASSERT_TRUE(base::file::writeAtomically(documents("accounts/1001/myUserInfo.xml"), "<xml/>"));
  // The uid "../1001" was not saved, so this engine still loads uid 1001 and meets the garbled
  // record. It has a record object, but one without a gender.
  EXPECT_FALSE(makeEngine()->userInfo()->gender);
}

// A saved sign-in that cannot be read is told apart from none: a garbled
// file of it signs the account out and says so, a garbled file it does not
// need changes nothing, and a sign-out's files are fine again.
TEST_F(AccountTest, ASavedSignInWhoseFilesAreGarbledIsUnreadableNotAbsent) {
  const std::string keychain = sys::Keychain::shared().path();
  const std::string userRecord = documents("accounts/1001/myUserInfo.xml");
  // One row is a kind of account, the files garbled after its save, and the two answers expected
  // from the next engine.
  struct Case {
    const char* name;
    bool passwordAccount;  // else a Weibo account
    std::vector<std::string> garbled;
    bool signedIn;
    bool unreadable;
  };
  // The same Weibo file gives different answers: a password account does not need it, while a
  // Weibo account loses its expiry with it. The garbled user's record leaves the credentials whole
  // but takes the name away, so that row expects signedIn to be false too.
  const Case cases[] = {
      {"all fine", true, {}, true, false},
      {"the account file", true, {"account"}, false, true},
      {"the keychain", true, {"keychain"}, false, true},
      {"the user's record", true, {"myUserInfo.xml"}, false, true},
      {"the Weibo file of a password account", true, {"weiboInfo"}, true, false},
      {"the Weibo file of a Weibo account", false, {"weiboInfo"}, false, true},
      {"the Weibo file of a Weibo account, with the keychain", false, {"weiboInfo", "keychain"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one sandbox, so garbled files of the row before must go first.
    for (const auto& path : {documents("account"), documents("weiboInfo"), userRecord, keychain})
      (void)base::file::remove(path);
    // The uid comes before the saves and the record, because it is written to the account file and
    // names the record's folder.
    engine_->setUid("1001");
    engine_->setAccountID(c.passwordAccount ? std::optional<std::string>("ann") : std::nullopt);
    engine_->setUserPassword(c.passwordAccount ? std::optional<std::string>("pw") : std::nullopt);
    engine_->setWbToken(c.passwordAccount ? std::nullopt : std::optional<std::string>("wb"));
    engine_->setWbExpireDate(c.passwordAccount ? std::nullopt : std::optional<base::Date>(base::Date{1800000000}));
    engine_->saveAccount();
    engine_->saveWeiboInfo();
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic({{"id", "1001"}, {"name", "Ann"}});
    engine_->setUserInfo(user);
    for (const auto& file : c.garbled) {
      const std::string path = file == "keychain" ? keychain : file == "myUserInfo.xml" ? userRecord : documents(file);
      // Proves that the save above made the file, so the row damages a real file and does not
      // create one. The Weibo file is there even for a password account, as saveWeiboInfo writes
      // it without an expiry too.
      ASSERT_TRUE(base::file::exists(path)) << path;
      ASSERT_TRUE(base::file::writeAtomically(path, std::string("\x89garbage\x01\x02", 10)));
    }
    auto next = makeEngine();
    // Signed in here means credentials together with a name from the record, so a lost record
    // shows up as well.
    EXPECT_EQ(next->hasAccoutLoggedin() && next->userInfo()->nickName(), c.signedIn);
    EXPECT_EQ(next->savedSignInUnreadable(), c.unreadable);
    // The sign-out that follows writes the files again: nothing is said at the next start.
    next->logout();
    EXPECT_FALSE(makeEngine()->savedSignInUnreadable());
  }
  // None at all (a first start) is not unreadable.
  for (const auto& path : {documents("account"), documents("weiboInfo"), userRecord, keychain})
    (void)base::file::remove(path);
  // A missing file is told apart from one that is there but cannot be read, so an empty sandbox
  // must give false.
  EXPECT_FALSE(makeEngine()->savedSignInUnreadable());
}

// The folder is made once per account asked for, not at every call: the
// account asked for next, or again after another, still gets its folder.
TEST_F(AccountTest, EachAccountAskedForHasItsFolder) {
  // Returns to 1001 at the end because the engine remembers just the folder made last, and the
  // third step must not be misled by 1002.
  for (const char* uid : {"1001", "1002", "1001"}) {
    engine_->setUid(uid);
    const std::string folder = documents(std::string("accounts/") + uid);
    EXPECT_EQ(engine_->getCurrentAccoutDocDirectory(), folder);
    EXPECT_TRUE(base::file::isDirectory(folder)) << uid;
  }
}

TEST_F(AccountTest, LoginNameDropsTheRegionNameBeforeTheComma) {
  struct Case {
    const char* typed;
    const char* sent;
  };
  // The rows cover a region with its code, a code without a region name, names without a comma,
  // and extra words after the code. In the second row there is no space, so "86" is dropped and
  // not sent.
  const Case cases[] = {
      {"中国 +86,13800000000", "+8613800000000"},
      {"86,13800000000", "13800000000"},
      {"13800000000", "13800000000"},
      {"someone@example.com", "someone@example.com"},
      {"中国 +86 x,138", "+86138"},
  };
  for (const auto& c : cases) EXPECT_EQ(KorvaleEngine::loginNameFromAccount(c.typed), c.sent) << c.typed;
}

TEST_F(AccountTest, SignInStartsOnAFreshSdkAndRecordsTheAccountAsTyped) {
  base::Error error;
  EXPECT_FALSE(engine_->loginYondaWithAccount("", "", &error)) << "the SDK refuses a missing name";
  EXPECT_EQ(error.code, 11);
  // The name was refused, yet the engine holds it, because the field is set before the SDK is
  // asked.
  EXPECT_EQ(engine_->accountID(), "");

  size_t before = sdks_.size();
  EXPECT_TRUE(engine_->loginYondaWithPhone("中国 +86,138", "pw", true, nullptr));
  EXPECT_EQ(sdks_.size(), before + 1) << "every sign-in sets the SDK up again";
  EXPECT_EQ(engine_->accountID(), "中国 +86,138");
  EXPECT_EQ(engine_->userPassword(), "pw");
  EXPECT_TRUE(engine_->isLogining());
  // The state is already connecting when the call returns, without waiting for a report from the
  // SDK through the main queue.
  EXPECT_EQ(engine_->connectState(), 4);

  EXPECT_TRUE(engine_->loginYondaWithToken("tok", "refresh", nullptr));
  EXPECT_EQ(engine_->wbToken(), "tok");
  // Signing in with a token replaces the password account, so a later check cannot mix the two
  // kinds.
  EXPECT_FALSE(engine_->accountID());
  EXPECT_FALSE(engine_->userPassword());
}

TEST_F(AccountTest, PhoneAccountsAndStoredSignInsAreRecognised) {
  struct Case {
    std::optional<std::string> account;
    bool phone;
  };
  // No account, an empty one and a leading plus sign are all answered with false; a leading digit
  // is what counts.
  const Case cases[] = {{std::nullopt, false}, {"", false}, {"+8613800000000", false}, {"138", true}, {"ann", false}};
  for (const auto& c : cases) {
    engine_->setAccountID(c.account);
    EXPECT_EQ(engine_->isLoginByPhoneNum(), c.phone) << c.account.value_or("nil");
  }
  engine_->setUid("");
  engine_->setAccountID("ann");
  engine_->setUserPassword("pw");
  EXPECT_FALSE(engine_->hasAccoutLoggedin()) << "no uid";
  engine_->setUid("5");
  EXPECT_TRUE(engine_->hasAccoutLoggedin());
  engine_->setUserPassword(std::nullopt);
  engine_->setWbToken("t");
  EXPECT_FALSE(engine_->hasAccoutLoggedin()) << "a token without its expiry";
  // Any stored expiry completes the pair, as the check asks whether there is one and does not
  // compare it with the clock.
  engine_->setWbExpireDate(base::Date{1});
  EXPECT_TRUE(engine_->hasAccoutLoggedin());
}

TEST_F(AccountTest, ConfigurationComesFromTheStoredCopyElseTheBundledDefault) {
  // Nothing has been stored yet, so this is the bundled default, and reading it here is what makes
  // engine_ keep it.
  const auto& bundled = engine_->globalDefaultConfig();
  ASSERT_TRUE(bundled.contains("limits"));
  EXPECT_EQ(bundled["limits"]["message"]["max"], 3000);
  EXPECT_TRUE(bundled["variables"].contains("max_msg_buffer_size"));

  nlohmann::json stored = {{"limits", {{"message", {{"max", 10}}}}}};
  ASSERT_TRUE(base::PropertyList::writeFile(base::PlistValue::fromJson(stored), engine_->getGlobalDefaultConfigPath(),
                                            base::PlistFormat::Xml));
  EXPECT_EQ(engine_->globalDefaultConfig()["limits"]["message"]["max"], 3000) << "read once, then kept";
  // The stored copy takes the place of the bundled one as a whole: the two are not merged, so its
  // single entry is all the new engine has.
  EXPECT_EQ(makeEngine()->globalDefaultConfig(), stored);

  ASSERT_TRUE(base::file::writeAtomically(engine_->getGlobalDefaultConfigPath(), "not a plist"));
  // A stored copy that does not parse counts as none, and the bundled limit of 3000 is back.
  EXPECT_EQ(makeEngine()->globalDefaultConfig()["limits"]["message"]["max"], 3000);
}

}  // namespace
}  // namespace parlix::test
