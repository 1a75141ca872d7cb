// On real threads: the member list's time sorts run on a background queue
// and hand their result to the main thread, which applies it only while the
// list and the chosen sort are those the sort started from.
#include <gtest/gtest.h>

#include <future>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "data/KRMsgManager.h"
#include "groups/members/GroupMembersManViewController.h"
#include "platform/base/Dispatch.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace parlix {
namespace group_members_man_time_sort_test {

using nlohmann::json;
using List = GroupMembersManViewController;

// A member-list reply: the owner and members "<prefix>1".."<prefix>n",
// the later ones more recently active.
json replyOf(const std::string& prefix, int n) {
  json roles = json::array({{{"id", "1"}, {"nickname", "群主"}, {"role", 4}}});
  for (int i = 1; i <= n; ++i) {
    char when[64];
    std::snprintf(when, sizeof when, "Mon Dec 14 10:%02d:00 +0800 2026", i);
    roles.push_back({{"id", prefix + std::to_string(i)}, {"nickname", prefix + std::to_string(i)}, {"role", 1},
                     {"activetime", when}});
  }
  return {{"result", {{"roles", roles}}}};
}

// A background queue held until released.
struct HeldQueue {
  std::shared_ptr<base::SerialQueue> queue = base::SerialQueue::make("member-sort-held");
  std::promise<void> gate;
  HeldQueue() {
    auto opened = gate.get_future().share();
    queue->async([opened] { opened.wait(); });
  }
  void release() { gate.set_value(); }
};

std::shared_ptr<List> listOfGroup() {
  auto list = List::make();
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic({{"gid", "900"}, {"role", 1}});
  list->setGroupInfo(group);
  return list;
}

std::vector<std::string> uidsOf(const List::Section& section) {
  std::vector<std::string> out;
  for (const auto& m : section) out.push_back(m->uid.value_or("?"));
  return out;
}

// The nickname sort asks the shared message manager whether the group shows
// group nicknames; later tests start their own.
class GroupMembersManTimeSortThreadsTest : public ::testing::Test {
 protected:
  // Whatever the shared manager starts asks only this machine.
  void SetUp() override { test::pointHostsAtAClosedPort(); }
  void TearDown() override {
    KRMsgManager::purgeSharedInstance();
    DeploymentSettings::reset();
  }
};

bool settle(const std::shared_ptr<List>& list) {
  return base::MainQueue::shared().runFor(5, [&] { return !list->isSorting(); });
}

TEST_F(GroupMembersManTimeSortThreadsTest, AnOlderListsSortArrivingAfterAReloadIsDropped) {
  auto list = listOfGroup();
  list->parseMemberList(replyOf("a", 3), true);
  HeldQueue slow;
  list->setSortQueueForTesting(slow.queue);
  list->chooseSort(1);
  // The reload's sort runs on a free queue and lands first.
  list->setSortQueueForTesting(base::SerialQueue::make("member-sort-free"));
  list->parseMemberList(replyOf("b", 4), true);
  ASSERT_TRUE(base::MainQueue::shared().runFor(5, [&] { return list->members.size() == 2; }));
  EXPECT_EQ(uidsOf(list->members[1]), (std::vector<std::string>{"b4", "b3", "b2", "b1"}));
  slow.release();
  ASSERT_TRUE(settle(list));
  ASSERT_EQ(list->members.size(), 2u);
  EXPECT_EQ(uidsOf(list->members[1]), (std::vector<std::string>{"b4", "b3", "b2", "b1"}))
      << "the older list's sort must not overwrite the reload";
  EXPECT_TRUE(list->bSortSpeak);
}

TEST_F(GroupMembersManTimeSortThreadsTest, ATimeSortFinishingAfterTheNicknameSortWasChosenIsDropped) {
  auto list = listOfGroup();
  list->parseMemberList(replyOf("a", 3), true);
  HeldQueue slow;
  list->setSortQueueForTesting(slow.queue);
  list->chooseSort(1);
  EXPECT_TRUE(list->indexGroupMembers.empty());
  list->chooseSort(0);
  EXPECT_EQ(list->indexGroupMembers, (std::vector<std::string>{"A"}));
  slow.release();
  ASSERT_TRUE(settle(list));
  EXPECT_TRUE(list->bSortNick);
  EXPECT_EQ(list->indexGroupMembers, (std::vector<std::string>{"A"}));
  ASSERT_EQ(list->members.size(), 2u);
  EXPECT_EQ(uidsOf(list->members[1]), (std::vector<std::string>{"a1", "a2", "a3"})) << "still by nickname";
}

TEST_F(GroupMembersManTimeSortThreadsTest, SortsChosenInTurnEndOnTheLastChoice) {
  auto list = listOfGroup();
  list->parseMemberList(replyOf("a", 30), true);
  for (int round = 0; round < 20; ++round) list->chooseSort(round % 3);
  list->chooseSort(1);
  ASSERT_TRUE(settle(list));
  ASSERT_EQ(list->members.size(), 2u);
  EXPECT_EQ(list->members[1].front()->uid, "a30");
  EXPECT_TRUE(list->bSortSpeak);
}

}  // namespace group_members_man_time_sort_test
}  // namespace parlix
