/*
 * Checks how KRMsgManager keeps group settings, member tables, chat names, invitations and system
 * accounts in memory and in files under the sandbox. The fixture signs in account 10001 on the
 * shared manager. Each test then stores records, asks for them back, and in many cases reads the
 * files directly or makes a new manager to see what was kept. Many writes are queued, so
 * env_.runUntilIdle() has to come between a store and a look at its file. The last test works
 * without the fixture, on real threads, and flushes the queue itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"

namespace parlix {
namespace kr_msg_manager_group_caches_test {

using nlohmann::json;
using Dictionary = KRMsgManager::Dictionary;
using base::PlistValue;

// Goes through setGroupInfoByDic, so a key left out of the JSON is simply never given to the
// record. Tests use this to send partial records, and set flags such as bMarkChanged by hand
// afterwards.
std::shared_ptr<KRGroupInfo> group(const json& dict) {
  auto g = std::make_shared<KRGroupInfo>();
  g->setGroupInfoByDic(dict);
  return g;
}

// The real nickname is set only when one is passed. Later tests count on this: without it the
// stored entry has no such key, and a lookup gives nullopt unless an earlier store supplied one.
std::shared_ptr<KRUserInfo> member(const std::string& uid, const std::string& nick, const std::string& real = "") {
  auto u = std::make_shared<KRUserInfo>();
  u->uid = uid;
  u->setNickName(nick);
  if (!real.empty()) u->setRealNickName(real);
  return u;
}

// Gives nullopt both when the file can't be read as a property list and when its root is not a
// dictionary. The result is a copy, so it outlives the parsed value and does not follow later
// writes.
std::optional<Dictionary> readDict(const std::string& path) {
  auto value = base::PropertyList::readFile(path);
  if (!value || !value->asDictionary()) return std::nullopt;
  return *value->asDictionary();
}

// The uid is set before the manager is made and logged in, because the tables are read for the
// account that is current at that moment.
class GroupCachesTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine_->setUid("10001");
    manager_ = KRMsgManager::shareInstancePtr();
    manager_->login();
  }
  void TearDown() override {
    // The fixture's own reference goes first, so that it does not keep the manager alive past the
    // purge. Queued work is then run to its end before the base class takes down the environment
    // it runs in.
    manager_.reset();
    KRMsgManager::purgeSharedInstance();
    env_.runUntilIdle();
    EngineTest::TearDown();
  }

  // Takes the uid as an argument instead of asking the engine, so a test can look into one
  // account's folder while another is signed in. The name may contain a subfolder, as in
  // gcvs_infos/g1.
  std::string accountFile(const std::string& uid, const std::string& name) {
    return base::Sandbox::documentsPath() + "/accounts/" + uid + "/" + name;
  }

  // Writes a member table behind the manager's back, in the form the manager reads: uid to entry,
  // here the single uid "u" with its id and name. The ASSERT ends only this helper, so a caller
  // that must stop on failure has to wrap the call.
  void writeMembers(const std::string& gid, const std::string& name) {
    std::string dir = accountFile("10001", "gcvs_infos");
    base::file::createDirectories(dir);
    Dictionary entry{{"id", PlistValue("u")}, {"name", PlistValue(name)}};
    ASSERT_TRUE(base::PropertyList::writeFile(PlistValue(Dictionary{{"u", PlistValue(entry)}}), dir + "/" + gid,
                                              base::PlistFormat::Xml));
  }

  // Held as a shared pointer so that a test can purge the shared instance and put a newly made one
  // here, which stands in for a restart of the app.
  std::shared_ptr<KRMsgManager> manager_;
};

TEST_F(GroupCachesTest, CategoryTableKeepsEachAccountsOwnSettings) {
  EXPECT_TRUE(manager_->isTempGroup("never")) << "a group never stored counts as temporary";
  EXPECT_EQ(manager_->remindTagAtGroup("never"), -1);

  // The mark's text comes from the record, but its shown flag is taken over only together with
  // bMarkChanged, so both are set here. The null at the end of the list below must be passed over
  // without harm to the other two.
  auto g1 = group({{"gid", "g1"}, {"cat1", 1}, {"local_mark", "Me in g1"}, {"group_remind", "SHIELDED"}});
  g1->setBshowMark(true);
  g1->bMarkChanged = true;
  manager_->setLocalGroupsCat({g1, group({{"gid", "g2"}, {"cat1", 2}, {"group_remind", "loud"}}), nullptr});
  EXPECT_TRUE(manager_->isPrivateGroup("g1"));
  EXPECT_FALSE(manager_->isTempGroup("g2"));
  EXPECT_TRUE(manager_->groupShowMark("g1"));
  EXPECT_EQ(manager_->groupUserMark("g1"), "Me in g1");
  EXPECT_EQ(manager_->remindTagAtGroup("g1"), 2) << "letter case is ignored";
  EXPECT_EQ(manager_->remindTagAtGroup("g2"), 0) << "an unknown mode rings";

  // A later record without the user's nickname keeps the stored one.
  manager_->setLocalGroupCat(group({{"gid", "g1"}, {"cat1", 1}}), "ignored");
  EXPECT_EQ(manager_->groupUserMark("g1"), "Me in g1");
  EXPECT_TRUE(manager_->groupShowMark("g1")) << "written only when the flag was changed";

  // Another account's settings go beside the first one's, in the shared file.
  engine_->setUid("20002");
  manager_->setLocalGroupCat(group({{"gid", "g1"}, {"cat1", 1}, {"local_mark", "Other"}}), "g1");
  EXPECT_EQ(manager_->groupUserMark("g1"), "Other");
  // Lets the queued write finish; the file read next must already hold both accounts' settings.
  env_.runUntilIdle();
  auto stored = readDict(KRMsgManager::getLocalGroupCatPath());
  ASSERT_TRUE(stored);
  // A group's entry mixes two levels: values shared by all accounts, such as cat1, sit directly in
  // it, while each account's own values sit in a dictionary under its uid. Writing for 20002 must
  // therefore merge into the entry and not replace it.
  const Dictionary& entry = *stored->at("g1").asDictionary();
  EXPECT_EQ(*entry.at("10001").find("gmark")->asString(), "Me in g1");
  EXPECT_EQ(*entry.at("20002").find("gmark")->asString(), "Other");
  EXPECT_EQ(entry.at("cat1").asInt64(), 1);

  // Read again at the next login.
  engine_->setUid("10001");
  KRMsgManager::purgeSharedInstance();
  manager_ = KRMsgManager::shareInstancePtr();
  // The same -1 as for a group never stored: until login the table is empty, although the file
  // already has g1.
  EXPECT_EQ(manager_->remindTagAtGroup("g1"), -1) << "not read before login";
  manager_->login();
  EXPECT_EQ(manager_->remindTagAtGroup("g1"), 2);
}

TEST_F(GroupCachesTest, TemporaryGroupChatsAreNamedAfterTheirMembers) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<KRUserInfo>> members;
    std::string expected;
  };
  const std::string sep = "、";
  // The expected names fit uids sorted as text. In the last case that order is 1, 10001, 200, 30,
  // 9: the user's own uid is skipped, C, B and A are taken, and D falls outside the limit of
  // three. Numeric order would give C, D, A, and the order of storing A, B, C. When nobody but the
  // user is left, the name falls back to the general "群聊".
  const std::vector<Case> cases = {
      {"only me", {member("10001", "Me")}, "群聊"},
      {"one other", {member("10001", "Me"), member("5", "Eve")}, "Eve"},
      {"own nickname first", {member("5", "Remark", "Own")}, "Own"},
      // Met in the order of the uid list (not the table's key order): D is the fourth and left out.
      {"four others",
       {member("30", "A"), member("10001", "Me"), member("200", "B"), member("1", "C"), member("9", "D")},
       "C" + sep + "B" + sep + "A"},
  };
  // Numbers the groups t0 to t3 in table order. The steps after the loop rely on t1 being the chat
  // with Eve and t2 the one with the own nickname, so new cases belong at the end.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string gid = "t" + std::to_string(n++);
    manager_->setLocalGcvsByGid(gid, c.members);
    env_.runUntilIdle();
    EXPECT_EQ(KRMsgManager::getTempGroupNameByGid(gid), c.expected);
    EXPECT_EQ(manager_->getLocalGnameByGid(gid), c.expected) << "no stored name";
  }

  // A stored "群聊" of a temporary chat is computed again; another stored name is kept.
  manager_->setLocalGcvsNameByGid("t1", std::string("群聊"));
  EXPECT_EQ(manager_->getLocalGnameByGid("t1"), "Eve");
  // Giving t1 a category makes it an ordinary group. The general name is then stored afresh, so
  // the check holds whether or not the lookup above changed the stored one.
  manager_->setLocalGroupCat(group({{"gid", "t1"}, {"cat1", 1}}), "t1");
  manager_->setLocalGcvsNameByGid("t1", std::string("群聊"));
  EXPECT_EQ(manager_->getLocalGnameByGid("t1"), "群聊") << "not a temporary chat";
  manager_->setLocalGcvsNameByGid("t2", std::string("Named"));
  EXPECT_EQ(manager_->getLocalGnameByGid("t2"), "Named");
}

TEST_F(GroupCachesTest, MemberTablesReplaceMergeAndAccumulateUnderTheEveryoneGroup) {
  manager_->setLocalGcvsByGid("g1", {member("5", "Eve"), member("6", "Bob")});
  manager_->setLocalGcvsByGid("-1", {member("5", "Eve")});
  env_.runUntilIdle();
  manager_->setLocalGcvsByGid("g1", {});
  manager_->setLocalGcvsByGid("-1", {member("7", "Ann")});
  env_.runUntilIdle();
  EXPECT_EQ(manager_->getLocalGcvsKeysByGid("g1"), (std::vector<std::string>{"5", "6"})) << "an empty list keeps";
  // The two are 5 and 7. Bob, uid 6, was stored as a list under g1 only, so a list store does not
  // copy its members to -1; setGroupMemberToLocalGcvs further down does.
  EXPECT_EQ(manager_->getLocalGcvsByGid("-1")->size(), 2u) << "members accumulate under -1";
  // Lists stored under -1 stay in memory even after the queue has run.
  EXPECT_FALSE(base::file::exists(accountFile("10001", "gcvs_infos/-1")));

  manager_->setLocalGcvsByGid("g1", {member("7", "Ann")});
  env_.runUntilIdle();
  EXPECT_EQ(manager_->getLocalGcvsKeysByGid("g1"), std::vector<std::string>{"7"}) << "a list replaces";
  auto file = readDict(accountFile("10001", "gcvs_infos/g1"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 1u);

  // Unlike setLocalGcvsByGid, this merges: 7 stays and 8 joins it. The member with an empty uid is
  // dropped, as there is no key to store it under.
  manager_->updateLocalGcvsByGid("g1", {member("8", "Zed"), member("", "nobody")});
  EXPECT_EQ(manager_->getLocalGcvsKeysByGid("g1"), (std::vector<std::string>{"7", "8"}));

  auto changed = member("8", "Zed");
  changed->groupNickName = "Zedster";
  manager_->setGroupMemberToLocalGcvs(changed, "g1");
  EXPECT_EQ(KRMsgManager::getSenderUserGroupNicknameBy("8", "g1"), "Zedster");
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("8", "-1"), "Zed") << "stored under -1 as well";
  // No group nickname is set here, but the change flag is, and so the stored "Zedster" is emptied.
  auto cleared = member("8", "Zed");
  cleared->bChangeGroupNickName = true;
  manager_->setGroupMemberToLocalGcvs(cleared, "g1");
  EXPECT_EQ(KRMsgManager::getSenderUserGroupNicknameBy("8", "g1"), "");

  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("404", "g1"), "") << "not in the table";
  EXPECT_EQ(KRMsgManager::getSenderUserAvatarBy("8", "g1"), std::nullopt) << "the entry lacks the key";
  // An empty group id gives no table at all, which differs from an unknown group, whose table is
  // there but empty.
  EXPECT_FALSE(manager_->getLocalGcvsByGid(""));

  // Changing the copy handed out does not reach the cache.
  auto copy = manager_->getLocalGcvsByGid("g1");
  copy->clear();
  EXPECT_EQ(manager_->getLocalGcvsByGid("g1")->size(), 2u);

  // The stores of 8 above have left writes in the queue that still contain it. The file is checked
  // before and after the queue runs, since a late write of an older copy would bring the deleted
  // member back. Only g1 loses the member; the entry under -1 stays.
  manager_->deleteGroupMemberFromLocalGcvs("8", "g1");
  EXPECT_FALSE(KRMsgManager::getMemberFromGroup("8", "g1"));
  EXPECT_FALSE(readDict(accountFile("10001", "gcvs_infos/g1"))->count("8")) << "written at once";
  env_.runUntilIdle();
  EXPECT_FALSE(readDict(accountFile("10001", "gcvs_infos/g1"))->count("8")) << "an older queued copy landed after it";
  EXPECT_TRUE(KRMsgManager::getMemberFromGroup("8", "-1"));
}

TEST_F(GroupCachesTest, StoringMembersAgainUpdatesTheirEntriesInPlaceAndListsEachOnce) {
  auto avatared = member("5", "Eve");
  avatared->avatarId = "a5";
  manager_->setLocalGcvsByGid("-1", {avatared, member("6", "Bob", "Bobby")});
  env_.runUntilIdle();
  // Again, with a new name, without the avatar, and one uid twice in the list.
  manager_->setLocalGcvsByGid("-1", {member("6", "Bob"), member("5", "Eva"), member("7", "Ann"), member("5", "Eva")});
  manager_->updateLocalGcvsByGid("g1", {member("8", "Zed"), member("8", "Zed"), member("9", "Ivy")});
  env_.runUntilIdle();

  struct Case {
    const char* uid;
    std::optional<std::string> name, realName, avatar;
  };
  const std::vector<Case> cases = {
      {"5", "Eva", std::nullopt, "a5"},  // changed name, the avatar kept
      {"6", "Bob", "Bobby", std::nullopt},
      {"7", "Ann", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(KRMsgManager::getSenderUserNameBy(c.uid, "-1"), c.name);
    EXPECT_EQ(KRMsgManager::getSenderUserNickNameBy(c.uid, "-1"), c.realName);
    EXPECT_EQ(KRMsgManager::getSenderUserAvatarBy(c.uid, "-1"), c.avatar);
    auto entry = KRMsgManager::getMemberFromGroup(c.uid, "-1");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry->at("id").asString(), c.uid);
  }
  EXPECT_EQ(manager_->getLocalGcvsByGid("-1")->size(), 3u);
  EXPECT_EQ(manager_->getLocalGcvsKeysByGid("-1"), (std::vector<std::string>{"5", "6", "7"}));
  EXPECT_EQ(manager_->getLocalGcvsKeysByGid("g1"), (std::vector<std::string>{"8", "9"}));
}

TEST_F(GroupCachesTest, MoreThanTwentyCachedTablesDropTenThatAreReadAgainFromTheirFiles) {
  // Pads to two digits, g00 to g20, so that sorting the ids as text gives the same order as
  // loading them.
  auto gid = [](int i) { return "g" + std::string(i < 10 ? "0" : "") + std::to_string(i); };
  for (int i = 0; i <= 20; ++i) writeMembers(gid(i), "v1");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(KRMsgManager::getSenderUserNameBy("u", gid(i)), "v1");
  // Changes only the file. From here on the answer tells where it came from: v1 means the cached
  // table, v2 means a fresh read.
  ASSERT_NO_FATAL_FAILURE(writeMembers(gid(0), "v2"));
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("u", gid(0)), "v1") << "twenty tables stay cached";
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("u", gid(20)), "v1");
  // g00 was looked up just before g20 was loaded and is dropped all the same, so recent use does
  // not protect a table.
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("u", gid(0)), "v2") << "the 21st table trims the cache first";
}

TEST_F(GroupCachesTest, InvitationsKeepTheFirstInviter) {
  EXPECT_FALSE(manager_->groupInviteMe("g1"));
  manager_->setGroupInvite("g1", "5");
  manager_->setGroupInvite("g1", "6");
  EXPECT_EQ(manager_->groupInviteMe("g1"), "5");
  auto stored = KRMsgManager::getGroupInviteDic();
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored->at("g1").asString(), "5");
}

// The tables of one account never reach another account's files, also when
// the other account is signed in before the first one's logout has run.
TEST_F(GroupCachesTest, TablesBelongToTheAccountTheyWereReadFor) {
  manager_->setLocalGcvsNameByGid("g1", std::string("A's group"));
  manager_->setGroupMemberToLocalGcvs(member("5", "Eve"), "g1");
  manager_->setGroupInvite("g1", "5");
  env_.runUntilIdle();

  // Only the uid changes, with no logout or login in between, so the manager has to notice by
  // itself that its tables belong to 10001.
  engine_->setUid("20002");
  manager_->setLocalGcvsNameByGid("g2", std::string("B's group"));
  manager_->setGroupMemberToLocalGcvs(member("6", "Bob"), "g2");
  manager_->setGroupInvite("g2", "6");
  env_.runUntilIdle();
  // An empty table, not a missing one, so it can be used without a check.
  EXPECT_EQ(manager_->getLocalGcvsByGid("g1")->size(), 0u);
  EXPECT_FALSE(manager_->groupInviteMe("g1"));
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("5", "-1"), "");

  auto bNames = readDict(accountFile("20002", "gname_infos"));
  ASSERT_TRUE(bNames);
  EXPECT_EQ(bNames->size(), 1u);
  EXPECT_TRUE(bNames->count("g2"));
  EXPECT_FALSE(readDict(accountFile("20002", "gcvs_infos/-1"))->count("5"));
  EXPECT_EQ(readDict(accountFile("20002", "ginvite.info"))->size(), 1u);
  auto aNames = readDict(accountFile("10001", "gname_infos"));
  EXPECT_EQ(aNames->size(), 1u);
  EXPECT_FALSE(readDict(accountFile("10001", "gcvs_infos/-1"))->count("6"));

  // Logout drops them too; the next sign-in reads its own files.
  manager_->logout();
  // The uid must be back to 10001 before login, which reads the files of the account current at
  // that time.
  engine_->setUid("10001");
  manager_->login();
  EXPECT_EQ(manager_->getLocalGnameByGid("g1"), "A's group");
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("5", "-1"), "Eve");
}

TEST_F(GroupCachesTest, GroupIdsBecomeFileNamesOnlyAsPlainComponents) {
  manager_->setGroupMemberToLocalGcvs(member("5", "Eve"), "../../escape");
  env_.runUntilIdle();
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("5", "../../escape"), "Eve") << "kept in memory";
  EXPECT_FALSE(base::file::exists(accountFile("10001", "escape")));
  EXPECT_FALSE(base::file::exists(base::Sandbox::documentsPath() + "/escape"));
  EXPECT_EQ(KRMsgManager::getLocalGcvsPathByGid("a/b"), "");
  // The extension is added to the id first, so ".." becomes the ordinary file name "...jpg". An id
  // with a slash would still reach into another folder and gets an empty path.
  EXPECT_EQ(KRMsgManager::getGroupChatAvatarPathBy(".."), accountFile("10001", "gAvatar/...jpg"));
  EXPECT_EQ(KRMsgManager::getGroupChatAvatarPathBy("a/b"), "");
}

TEST_F(GroupCachesTest, SystemAccountsComeFromTheBundleUntilOneIsSaved) {
  auto bundled = manager_->sysUserFromLocal("4");
  ASSERT_TRUE(bundled) << "the bundle's copy";
  EXPECT_EQ((*bundled)["desc"], "新的朋友");
  EXPECT_FALSE(manager_->sysUserFromLocal("999"));

  // The id is a number here but is looked up as the text "999". The null value must not keep the
  // rest of the record from being saved.
  manager_->saveSysUser({{"id", 999}, {"desc", "Helper"}, {"img", "p9"}, {"extra", nullptr}});
  EXPECT_EQ((*manager_->sysUserFromLocal("999"))["desc"], "Helper");
  env_.runUntilIdle();
  KRMsgManager::purgeSharedInstance();
  manager_ = KRMsgManager::shareInstancePtr();
  // Found without a login on the new manager, so this table does not depend on one.
  EXPECT_EQ((*manager_->sysUserFromLocal("999"))["img"], "p9");
  EXPECT_TRUE(manager_->sysUserFromLocal("4")) << "the saved table started from the bundle's";
}

TEST_F(GroupCachesTest, OldUidListFileIsDeletedWhenTheManagerIsMade) {
  std::string old = accountFile("10001", "gcvs_keys");
  ASSERT_TRUE(base::file::writeAtomically(old, std::string("x")));
  // SetUp has already made a manager, so it takes a new one to see the file removed; neither login
  // nor an idle run is needed.
  KRMsgManager::purgeSharedInstance();
  manager_ = KRMsgManager::shareInstancePtr();
  EXPECT_FALSE(base::file::exists(old));
}

// Member stores hand their work to a background queue while lookups run on
// other threads: on real threads, every store lands and nothing hangs.
TEST(GroupCachesThreadsTest, StoresFromSeveralThreadsAllLand) {
  base::test::ScopedSandbox sandbox;
  EngineServices::resetForTesting();
  auto engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
  KorvaleEngine::setSharedInstanceForTesting(engine);
  engine->setUid("10001");
  auto manager = KRMsgManager::shareInstancePtr();

  // The flush runs inside the task as well, so a queue that never drains counts against the time
  // limit just like a blocked store.
  auto work = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 25; ++i) {
          // Each thread has its own range of uids, for example 200 to 224 for thread 2, so none
          // overlap. That gives exactly 25 members in each group and 100 under -1. Members are
          // stored one per call, so a single lost update shows up as a smaller count.
          std::string uid = std::to_string(t * 100 + i);
          manager->updateLocalGcvsByGid("g" + std::to_string(t), {member(uid, "n" + uid)});
          manager->setLocalGcvsByGid("-1", {member(uid, "n" + uid)});
          (void)manager->getLocalGcvsByGid("g" + std::to_string((t + 1) % 4));
          (void)KRMsgManager::getTempGroupNameByGid("g" + std::to_string(t));
        }
      });
    }
    for (auto& th : threads) th.join();
    manager->flushGroupCacheWritesForTesting();
  });
  ASSERT_EQ(work.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the stores hang";
  for (int t = 0; t < 4; ++t) EXPECT_EQ(manager->getLocalGcvsKeysByGid("g" + std::to_string(t)).size(), 25u);
  EXPECT_EQ(manager->getLocalGcvsByGid("-1")->size(), 100u);
  // What reached the files is the last state, whichever queued copies were skipped.
  const std::string folder = base::Sandbox::documentsPath() + "/accounts/10001/gcvs_infos/";
  for (int t = 0; t < 4; ++t) {
    auto file = readDict(folder + "g" + std::to_string(t));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 25u);
  }

  // Without the fixture the shared state is cleared by hand, the manager before the engine, and
  // each local reference is released before its purge.
  manager.reset();
  KRMsgManager::purgeSharedInstance();
  engine.reset();
  KorvaleEngine::purgeSharedInstance();
  EngineServices::resetForTesting();
}

}  // namespace
}  // namespace parlix
