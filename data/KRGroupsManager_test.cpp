#include "data/KRGroupsManager.h"

#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"

namespace parlix {
namespace kr_groups_manager_test {

using nlohmann::json;
using GroupPtr = KRGroupsManager::GroupPtr;

class RecordingGroupsListener : public KRGroupsManagerListener {
 public:
  std::vector<std::vector<std::string>> resets;  // the group ids of each reset
  int unreadChanges = 0;
  std::vector<std::string> attentionChanges;
  void groupsManagerReset(const std::vector<GroupPtr>& groups) override {
    std::vector<std::string> ids;
    for (const auto& g : groups) ids.push_back(g->groupId().value_or("?"));
    resets.push_back(ids);
  }
  void groupFeedTimelineUnreadEventChangeWithGid(const std::optional<std::string>& gid) override {
    EXPECT_FALSE(gid);
    ++unreadChanges;
  }
  void groupAttentionsChangeForGroup(const std::string& gid) override { attentionChanges.push_back(gid); }
};

GroupPtr group(const json& dict) {
  auto g = std::make_shared<KRGroupInfo>();
  g->setGroupInfoByDic(dict);
  return g;
}

class KRGroupsManagerTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine_->setUid("10001");
    engine_->setIsAuthed(true);
    manager_ = KRGroupsManager::shareInstancePtr();
    fixObserver_ = base::NotificationCenter::defaultCenter().addObserver(
        std::string(KRGroupsManager::kFixChatRoomTypeNotification), nullptr,
        [this](const base::Notification&) { ++fixPosts_; });
  }
  void TearDown() override {
    base::NotificationCenter::defaultCenter().removeObserver(fixObserver_);
    manager_.reset();
    KRGroupsManager::purgeSharedInstance();
    KRMsgManager::purgeSharedInstance();
    env_.runUntilIdle();
    EngineTest::TearDown();
  }

  std::string accountFile(std::string_view name) {
    return engine_->getCurrentAccoutDocDirectory() + "/" + std::string(name);
  }

  void writeGroupsFile(const std::vector<json>& dicts) {
    base::PlistValue::Array entries;
    for (const auto& d : dicts) entries.push_back(base::PlistValue::fromJson(d));
    ASSERT_TRUE(base::PropertyList::writeFile(base::PlistValue(std::move(entries)),
                                              accountFile(KRGroupsManager::kGroupsFileName), base::PlistFormat::Xml));
  }

  std::vector<std::string> listedIds() {
    std::vector<std::string> ids;
    for (const auto& g : manager_->allGroups()) ids.push_back(g->groupId().value_or("?"));
    return ids;
  }

  std::shared_ptr<RecordingGroupsListener> listen() {
    auto l = std::make_shared<RecordingGroupsListener>();
    manager_->addListener(l);
    return l;
  }

  // The requests sent to `path`.
  std::vector<KorvaleEngine::ShortRequest> sentTo(std::string_view path) {
    std::vector<KorvaleEngine::ShortRequest> out;
    for (const auto& r : sent_)
      if (r.url == path) out.push_back(r);
    return out;
  }

  // Answers the last request to `path` (nullopt: no reply, as when the network is away).
  void answer(std::string_view path, const std::optional<json>& reply) {
    auto requests = sentTo(path);
    ASSERT_FALSE(requests.empty()) << path;
    if (reply) {
      engine_->onShortResponse(nullptr, base::json::write(*reply), requests.back().tag, std::nullopt);
    } else {
      engine_->onShortResponse(nullptr, std::nullopt, requests.back().tag, base::Error::make("net", 31, "down"));
    }
    env_.runUntilIdle();
  }

  static json groupsReply(json groups) { return {{"apistatus", 1}, {"result", {{"groups", std::move(groups)}}}}; }

  std::shared_ptr<KRGroupsManager> manager_;
  uint64_t fixObserver_ = 0;
  int fixPosts_ = 0;
};

TEST_F(KRGroupsManagerTest, RefreshKeepsLocallyKeptKeysOfKnownGroupsAndSavesTheList) {
  writeGroupsFile({{{"gid", "g1"}, {"name", "Old"}, {"local_mark", "me"}, {"users", {1}}, {"feedCount", 3}, {"cat1", 1}},
                   {{"gid", "g9"}, {"name", "Gone"}, {"cat1", 2}}});
  if (HasFatalFailure()) return;
  manager_->login();
  env_.runUntilIdle();
  ASSERT_EQ(listedIds(), (std::vector<std::string>{"g1", "g9"}));
  EXPECT_TRUE(manager_->groupsHasLoaded());
  EXPECT_EQ(fixPosts_, 1);

  auto listener = listen();
  std::vector<bool> finished;
  manager_->refreshGroupsWithFinish([&](bool failed) { finished.push_back(failed); });
  auto request = sentTo("/group/list");
  ASSERT_EQ(request.size(), 1u);
  auto params = KRCommonUtils::getParamDictFrom(request[0].params);
  EXPECT_EQ(params["showtype"], "2");
  EXPECT_EQ(params["cat1"], "1,2,3");

  answer("/group/list", groupsReply(json::array({
                            {{"gid", 1234}, {"name", "New one"}, {"cat1", 0}},
                            {{"gid", "g1"}, {"name", "New"}, {"users", {2}}, {"feedCount", 9}, {"cat1", 1}},
                        })));
  if (HasFatalFailure()) return;
  EXPECT_EQ(finished, std::vector<bool>{false});
  ASSERT_EQ(listedIds(), (std::vector<std::string>{"1234", "g1"}));
  const json& kept = manager_->getGroupInfoByGid("g1")->contectDic();
  EXPECT_EQ(kept["name"], "New");
  EXPECT_EQ(kept["local_mark"], "me") << "a key only the old record kept survives";
  EXPECT_FALSE(manager_->getGroupInfoByGid("g9"));
  EXPECT_EQ(listener->resets, (std::vector<std::vector<std::string>>{{"1234", "g1"}}));
  EXPECT_EQ(fixPosts_, 2);

  auto saved = base::PropertyList::readFile(accountFile(KRGroupsManager::kGroupsFileName));
  ASSERT_TRUE(saved && saved->asArray());
  ASSERT_EQ(saved->asArray()->size(), 2u);
  EXPECT_EQ(saved->asArray()->at(1).toJson()["local_mark"], "me");
  // The message manager's tables learn the names and categories.
  EXPECT_EQ(KRMsgManager::shareInstance().getLocalGnameDic()["g1"], base::PlistValue("New"));
  EXPECT_FALSE(KRMsgManager::shareInstance().isTempGroup("g1"));
}

TEST_F(KRGroupsManagerTest, FinishFlagSaysWhetherTheReloadFailed) {
  struct Case {
    const char* name;
    std::optional<json> reply;
    bool failed;
    std::vector<std::string> listAfter;
  };
  const std::vector<Case> cases = {
      {"no reply", std::nullopt, true, {"g1"}},
      {"error reply", json{{"apistatus", 0}, {"result", {{"error", "x"}, {"error_code", "20001"}}}}, true, {"g1"}},
      {"no group list", json{{"apistatus", 1}, {"result", json::object()}}, true, {"g1"}},
      {"groups not an array", json{{"apistatus", 1}, {"result", {{"groups", "g2"}}}}, true, {"g1"}},
      {"empty list", groupsReply(json::array()), false, {}},
      {"a list", groupsReply(json::array({{{"gid", "g2"}}})), false, {"g2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manager_->login();
    manager_->addGroupInfo(group({{"gid", "g1"}, {"cat1", 1}}));
    std::vector<bool> finished;
    manager_->refreshGroupsWithFinish([&](bool failed) { finished.push_back(failed); });
    ASSERT_NO_FATAL_FAILURE(answer("/group/list", c.reply));
    EXPECT_EQ(finished, std::vector<bool>{c.failed});
    EXPECT_EQ(listedIds(), c.listAfter);
    manager_->logout();
  }
}

TEST_F(KRGroupsManagerTest, FileReadEndingAfterARefreshDoesNotReplaceTheRefreshedList) {
  ASSERT_NO_FATAL_FAILURE(writeGroupsFile({{{"gid", "old"}, {"cat1", 1}}}));
  manager_->login();
  manager_->refreshGroupsWithFinish(nullptr);
  ASSERT_NO_FATAL_FAILURE(answer("/group/list", groupsReply(json::array({{{"gid", "fresh"}, {"cat1", 1}}}))));
  ASSERT_EQ(listedIds(), std::vector<std::string>{"fresh"});

  // Another read of the file (the one of login, late) ends now.
  ASSERT_NO_FATAL_FAILURE(writeGroupsFile({{{"gid", "old"}, {"cat1", 1}}}));
  auto listener = listen();
  manager_->loadLocalGroups();
  env_.runUntilIdle();
  EXPECT_EQ(listedIds(), std::vector<std::string>{"fresh"});
  EXPECT_TRUE(listener->resets.empty());
}

// A list asked for (or a file read begun) before a group was made or joined
// does not know that group: it stays listed, unless it was removed since. One
// asked for before a group was dissolved or left still names it: it stays gone.
TEST_F(KRGroupsManagerTest, AGroupAddedOrRemovedWhileTheListIsOnItsWayKeepsThatChange) {
  auto group = [](const std::string& gid) {
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupInfoByDic({{"gid", gid}, {"cat1", 1}, {"role", 4}});
    return g;
  };
  manager_->login();
  env_.runUntilIdle();
  manager_->addGroupInfo(group("before"));
  manager_->refreshGroupsWithFinish(nullptr);
  manager_->addGroupInfo(group("made"));
  manager_->addGroupInfo(group("left"));
  manager_->removeGroupWithGroupId("left");
  ASSERT_NO_FATAL_FAILURE(answer("/group/list", groupsReply(json::array({{{"gid", "g1"}, {"cat1", 1}}}))));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "made"}))
      << "a group added before the list was asked for is the service's to list";

  // Dissolved (or left) while a list that still names it was on its way.
  manager_->refreshGroupsWithFinish(nullptr);
  manager_->removeGroupWithGroupId("g1");
  ASSERT_NO_FATAL_FAILURE(
      answer("/group/list", groupsReply(json::array({{{"gid", "g1"}, {"cat1", 1}}, {{"gid", "made"}, {"cat1", 1}}}))));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"made"})) << "a group removed since stays gone";
  manager_->refreshGroupsWithFinish(nullptr);
  ASSERT_NO_FATAL_FAILURE(answer("/group/list", groupsReply(json::array({{{"gid", "g1"}, {"cat1", 1}}}))));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1"})) << "a list asked for after the removal is the service's word";

  // The file read of sign-in, ending after a group was made.
  manager_->logout();
  ASSERT_NO_FATAL_FAILURE(writeGroupsFile({{{"gid", "old"}, {"cat1", 1}}}));
  manager_->login();
  manager_->addGroupInfo(group("made"));
  env_.runUntilIdle();
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"old", "made"}));

  // The file read of sign-in, ending after a group it holds was removed.
  manager_->logout();
  ASSERT_NO_FATAL_FAILURE(writeGroupsFile({{{"gid", "old"}, {"cat1", 1}}, {{"gid", "gone"}, {"cat1", 1}}}));
  manager_->login();
  manager_->removeGroupWithGroupId("gone");
  env_.runUntilIdle();
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"old"}));
}

TEST_F(KRGroupsManagerTest, AddingUpdatingAndRemovingGroups) {
  manager_->login();
  auto listener = listen();
  manager_->addGroupInfo(group({{"gid", "g1"}, {"name", "First"}, {"cat1", 1}}));
  manager_->addGroupInfo(group({{"gid", "g2"}, {"name", "Second"}, {"cat1", 2}}));
  manager_->addGroupInfo(group({{"gid", "g1"}, {"name", "Renamed"}, {"cat1", 1}}));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"})) << "one record per group id";
  EXPECT_EQ(manager_->getGroupInfoByGid("g1")->name(), "Renamed");
  EXPECT_EQ(listener->resets.size(), 3u);
  EXPECT_EQ(KRMsgManager::shareInstance().getLocalGnameByGid("g1"), "Renamed");

  listener->resets.clear();
  // Every value prints like the stored one: nothing to tell.
  manager_->updateGroupInfo(group({{"gid", "g2"}, {"name", "Second"}, {"cat1", "2"}}));
  EXPECT_TRUE(listener->resets.empty());
  manager_->updateGroupInfo(group({{"gid", "g2"}, {"name", "Other"}, {"users", {5}}}));
  EXPECT_EQ(manager_->getGroupInfoByGid("g2")->name(), "Other");
  EXPECT_FALSE(manager_->getGroupInfoByGid("g2")->contectDic().contains("users"));
  manager_->updateGroupInfo(group({{"gid", "nope"}, {"name", "X"}}));
  manager_->updateGroupInfo(nullptr);
  EXPECT_EQ(listener->resets.size(), 3u) << "a changed group, an unknown id and nil all reset";
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"}));

  manager_->removeGroupWithGroupId("nope");
  manager_->removeGroupWithGroupId("g1");
  EXPECT_EQ(listedIds(), std::vector<std::string>{"g2"});
  EXPECT_EQ(listener->resets.size(), 5u);
  EXPECT_EQ(manager_->groupsNumExceptTemp(), 1);
  EXPECT_EQ(manager_->getNormalPublicGroups(), 1);
}

TEST_F(KRGroupsManagerTest, CheckingOneGroupBringsTheListInLine) {
  manager_->login();
  manager_->addGroupInfo(group({{"gid", "g1"}, {"role", 1}, {"cat1", 1}}));
  auto show = [](json result) { return json{{"apistatus", 1}, {"result", std::move(result)}}; };

  manager_->checkGroupWithGid(std::string("g2"));
  auto params = KRCommonUtils::getParamDictFrom(sentTo("/group/show").back().params);
  EXPECT_EQ(params, (json{{"gid", "g2"}, {"showtype", "3"}, {"count", "1"}}));
  ASSERT_NO_FATAL_FAILURE(answer("/group/show", show({{"gid", "g2"}, {"role", 0}})));
  EXPECT_EQ(listedIds(), std::vector<std::string>{"g1"}) << "not a member: not added";

  manager_->checkGroupWithGid(std::string("g2"));
  ASSERT_NO_FATAL_FAILURE(answer("/group/show", show({{"gid", "g2"}, {"role", 1}, {"name", "Joined"}})));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"}));

  manager_->checkGroupWithGid(std::string("g1"));
  ASSERT_NO_FATAL_FAILURE(answer("/group/show", std::nullopt));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"g1", "g2"}));
  manager_->checkGroupWithGid(std::string("g1"));
  ASSERT_NO_FATAL_FAILURE(answer("/group/show", show({{"gid", "g1"}, {"role", 0}})));
  EXPECT_EQ(listedIds(), std::vector<std::string>{"g2"});

  size_t before = sent_.size();
  manager_->checkGroupWithGid(std::nullopt);
  EXPECT_EQ(sent_.size(), before);
}

TEST_F(KRGroupsManagerTest, AttentionListsAreStoredAndReadAtLogin) {
  manager_->login();
  auto listener = listen();
  manager_->setAttentionsByGroupId("g1", std::optional<std::string>());
  EXPECT_EQ(manager_->getAttentionsByGroupId("g1"), "");
  manager_->setAttentionsByGroupId("g2", json::array({"x", {{"uid", ""}}, {{"uid", 7}}, {{"name", "n"}}, {{"uid", "8"}}}));
  EXPECT_EQ(manager_->getAttentionsByGroupId("g2"), "7,8");
  manager_->setAttentionsByGroupId("", std::optional<std::string>("1"));
  EXPECT_EQ(listener->attentionChanges, (std::vector<std::string>{"g1", "g2"}));
  EXPECT_FALSE(manager_->getAttentionsByGroupId("g3"));

  manager_->logout();
  manager_->login();
  EXPECT_EQ(manager_->getAttentionsByGroupId("g2"), "7,8");
}

TEST_F(KRGroupsManagerTest, RecentlyChosenGroupsPutTheLatestFirstWithoutDuplicates) {
  manager_->login();
  EXPECT_TRUE(manager_->getChangePublicGroups().empty());
  for (const char* gid : {"g1", "g2", "g3", "g1"}) {
    manager_->addSaveChangePublicGroups(group({{"gid", gid}, {"name", std::string("n") + gid}}));
  }
  std::vector<std::string> ids;
  for (const auto& g : manager_->getChangePublicGroups()) ids.push_back(*g->groupId());
  EXPECT_EQ(ids, (std::vector<std::string>{"g1", "g3", "g2"}));
  env_.runUntilIdle();
  manager_->logout();
  manager_->login();  // read back from the file
  ids.clear();
  for (const auto& g : manager_->getChangePublicGroups()) ids.push_back(*g->groupId());
  EXPECT_EQ(ids, (std::vector<std::string>{"g1", "g3", "g2"}));
}

TEST_F(KRGroupsManagerTest, UnreadFeedPollStartsAfterARefreshAndStopsWhileAnUnreadFeedIsKnown) {
  manager_->login();
  auto listener = listen();
  manager_->refreshGroupsWithFinish(nullptr);
  answer("/group/list", groupsReply(json::array({{{"gid", "t1"}, {"cat1", 0}},
                                                 {{"gid", "g1"}, {"cat1", 1}},
                                                 {{"gid", "g2"}, {"cat1", 3}}})));
  if (HasFatalFailure()) return;
  EXPECT_TRUE(manager_->isPollingUnreadFeeds());
  const std::string path = "/groups/statuses/get_unread_feeds_num";
  env_.advance(299);
  EXPECT_TRUE(sentTo(path).empty()) << "the first poll comes 300 s after the start";
  env_.advance(1);
  ASSERT_EQ(sentTo(path).size(), 1u);
  auto params = KRCommonUtils::getParamDictFrom(sentTo(path)[0].params);
  EXPECT_EQ(params["gids"], "g1,g2") << "temporary group chats are left out";
  EXPECT_EQ(params["collection"], "true");

  ASSERT_NO_FATAL_FAILURE(answer(path, json{{"apistatus", 1}, {"result", json::array({{{"unread_count", 0}}})}}));
  EXPECT_FALSE(manager_->groupFeedTimelineUnreadEvent());
  EXPECT_EQ(listener->unreadChanges, 0);
  env_.advance(300);
  ASSERT_NO_FATAL_FAILURE(answer(path, std::nullopt));  // a failed poll changes nothing
  EXPECT_TRUE(manager_->isPollingUnreadFeeds());
  env_.advance(300);
  ASSERT_NO_FATAL_FAILURE(answer(path, json{{"apistatus", 1}, {"result", json::array({{{"unread_count", "2"}}})}}));
  EXPECT_TRUE(manager_->groupFeedTimelineUnreadEvent());
  EXPECT_FALSE(manager_->isPollingUnreadFeeds());
  EXPECT_EQ(listener->unreadChanges, 1);
  env_.advance(900);
  EXPECT_EQ(sentTo(path).size(), 3u) << "no poll while an unread feed is known";

  manager_->setGroupFeedTimelineUnreadEvent(true);
  EXPECT_EQ(listener->unreadChanges, 1) << "the same value tells nobody";
  manager_->setGroupFeedTimelineUnreadEvent(false);
  EXPECT_EQ(listener->unreadChanges, 2);
  manager_->tryToGetGroupFeedUnreadNum();  // already polling: one timer
  env_.advance(300);
  EXPECT_EQ(sentTo(path).size(), 4u);

  manager_->logout();
  EXPECT_FALSE(manager_->isPollingUnreadFeeds());
  env_.advance(600);
  EXPECT_EQ(sentTo(path).size(), 4u);
}

TEST_F(KRGroupsManagerTest, PollWithOnlyTemporaryGroupChatsSendsNothing) {
  manager_->login();
  manager_->addGroupInfo(group({{"gid", "t1"}, {"cat1", 0}}));
  manager_->tryToGetGroupFeedUnreadNum();
  env_.advance(600);
  EXPECT_TRUE(sentTo("/groups/statuses/get_unread_feeds_num").empty());
}

TEST_F(KRGroupsManagerTest, LoginForgetsListenersAndAuthenticationRefreshes) {
  auto early = std::make_shared<RecordingGroupsListener>();
  manager_->addListener(early);
  manager_->login();
  manager_->addGroupInfo(group({{"gid", "g1"}}));
  EXPECT_TRUE(early->resets.empty()) << "listeners register after login";

  size_t before = sentTo("/group/list").size();
  manager_->onyondaAuth(nullptr, json::object(), base::Error::make("x", 16, ""));
  EXPECT_EQ(sentTo("/group/list").size(), before);
  manager_->onyondaAuth(nullptr, json::object(), std::nullopt);
  EXPECT_EQ(sentTo("/group/list").size(), before + 1);

  manager_->hasApplyGroupIds()["g5"] = 1;
  manager_->removeApplyGroupId("g6");
  EXPECT_EQ(manager_->hasApplyGroupIds().size(), 1u);
  manager_->removeApplyGroupId("g5");
  EXPECT_TRUE(manager_->hasApplyGroupIds().empty());
  manager_->hasApplyGroupIds()["g5"] = 1;
  manager_->logout();
  EXPECT_TRUE(manager_->allGroups().empty());
  EXPECT_TRUE(manager_->hasApplyGroupIds().empty());
  EXPECT_EQ(EngineServices::groupsManager(), manager_);
}

}  // namespace
}  // namespace parlix

namespace parlix {
namespace kr_groups_manager_test {

// The file read and the building of a refresh's records run off the main
// thread and come back to it: on real threads both arrive, the refresh last.
TEST(KRGroupsManagerThreadsTest, FileReadAndRefreshComeBackToTheMainQueue) {
  base::test::ScopedSandbox sandbox;
  base::markMainThread();
  std::vector<KorvaleEngine::ShortRequest> sent;
  auto engine = test::makeRecordingOfflineEngine(sent);
  engine->setIsAuthed(true);
  base::PlistValue::Array entries{base::PlistValue::fromJson({{"gid", "old"}, {"cat1", 1}})};
  ASSERT_TRUE(base::PropertyList::writeFile(base::PlistValue(std::move(entries)),
                                            engine->getCurrentAccoutDocDirectory() + "/groups2.xml",
                                            base::PlistFormat::Xml));
  auto manager = KRGroupsManager::shareInstancePtr();
  manager->login();
  auto& main = base::MainQueue::shared();
  EXPECT_TRUE(main.runFor(10, [&] { return manager->groupsHasLoaded(); })) << "the file read never came back";
  ASSERT_EQ(manager->allGroups().size(), 1u);

  std::optional<bool> finished;
  manager->refreshGroupsWithFinish([&](bool failed) { finished = failed; });
  ASSERT_EQ(sent.size(), 1u);
  engine->onShortResponse(nullptr, R"({"apistatus":1,"result":{"groups":[{"gid":"new","cat1":2}]}})", sent[0].tag,
                          std::nullopt);
  EXPECT_TRUE(main.runFor(10, [&] { return finished.has_value(); })) << "the refresh never came back";
  EXPECT_EQ(finished, false);
  ASSERT_EQ(manager->allGroups().size(), 1u);
  EXPECT_EQ(manager->allGroups()[0]->groupId(), "new");
  manager->flushWritesForTesting();

  manager->logout();
  manager.reset();
  KRGroupsManager::purgeSharedInstance();
  KRMsgManager::purgeSharedInstance();
  engine.reset();
  KorvaleEngine::purgeSharedInstance();
  EngineServices::resetForTesting();
}

}  // namespace
}  // namespace parlix
