// A group's activities as its container's "活动" tab shows them, the
// container and the timeline wired as the application wires them: a visitor
// of a VIP group sees the visitor tip, a member creates an activity from the
// tab's bottom bar under the group's levels, and an outsider of a private
// group reads none of its activities.
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRGroupContainerScreens.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRUserGuideConfig.h"
#include "data/KRFeedPulishManager.h"
#include "feeds/KRFeedsSetup.h"
#include "feeds/timelines/MineTimeLineViewController.h"
#include "groups/container/KRGroupMainViewController.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace group_activities_tab_e2e_test {

using json = nlohmann::json;
using Main = KRGroupMainViewController;
using Tab = MineTimeLineViewController;

constexpr const char* kOwner = "30791";
constexpr const char* kMember = "30792";
constexpr const char* kOutsider = "30793";
constexpr const char* kMemberAccount = "13900000792";
constexpr const char* kOutsiderAccount = "13900000793";
constexpr const char* kJoinPath = "/groups/like/activity/join";

// Seeds the service with three groups and two activities before a screen opens. The owner makes
// all of them, kMember joins each group, and kOutsider joins none, so the account a test signs in
// with decides which role it plays.
class GroupActivitiesTabTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("activitiestab",
                      {{"13900000791", "pass-o", kOwner, "群主"}, {kMemberAccount, "pass-m", kMember, "小林"},
                       {kOutsiderAccount, "pass-c", kOutsider, "路人"}},
                      [this](service::ServiceStore& store) {
                        // No activity is added to this group, so its timeline reply is empty; the
                        // visitor test relies on that to see the tip still standing after the
                        // reply.
                        vip_ = store.createGroup(kOwner, {{"name", "会员俱乐部"}, {"cat1", 2}, {"needPay", 1}});
                        store.addMember(vip_, kMember);
                        // Members may create activities; plain statuses need a manager.
                        club_ = store.createGroup(kOwner, {{"name", "跑团"},
                                                            {"cat1", 2},
                                                            {"settings", R"({"ACTIVITY_W_ROLE":1,"STATUS_W_ROLE":0})"}});
                        store.addMember(club_, kMember);
                        private_ = store.createGroup(kOwner, {{"name", "密友"}, {"cat1", 1}});
                        store.addMember(private_, kMember);
                        service::FeedStore feeds(store);
                        // Both activities have the same owner and differ by group, so a list of
                        // what kOwner created shows one or two entries depending on whether the
                        // private group is filtered out.
                        secret_ = activity(feeds, kOwner, private_, "私下聚会");
                        open_ = activity(feeds, kOwner, club_, "周末长跑");
                      });
  }
  // Writes the activity straight into the service's store, past the client, and returns the new
  // feed's id. The text field holds a JSON string, not plain words, and the start lies 48 * 3600 =
  // 172800 seconds ahead, so the activity has not begun while a test runs.
  static int64_t activity(service::FeedStore& feeds, const std::string& uid, const std::string& gid,
                          const std::string& topic) {
    service::FeedStore::Feed feed;
    feed.uid = uid;
    feed.gid = gid;
    feed.fflag = 2;
    feed.text = json{{"topic", topic}, {"start_time", service::serviceDate(service::ServiceStore::now() + 48 * 3600)}}.dump();
    return feeds.addFeed(std::move(feed));
  }
  void TearDown() override {
    GroupScreensTest::TearDown();
    // The publish manager is shared by the whole process; purging it keeps one test's state from
    // reaching the next.
    KRFeedPulishManager::purgeSharedInstance();
  }

  void signInAs(const std::string& account, const std::string& password, const std::string& uid) {
    KRFeedPulishManager::shareInstancePtr();
    // A fatal failure in here returns from this helper alone, so the tests wrap their call to
    // signInAs in the same macro to stop as well.
    ASSERT_NO_FATAL_FAILURE(showSignedIn(account, password, uid));
    installFeedsScreens();
    KRUserGuideConfig::setNewGuideShowYES(Main::kScreenName);
  }
  // The group's container, its activities tab chosen by a tap.
  std::shared_ptr<Tab> openActivities(const std::string& gid, json dict) {
    // The dictionary is taken by value, so the gid can be added here and callers pass just the
    // fields their group needs. A null result means some step below failed, which the callers
    // assert on.
    dict["gid"] = gid;
    KRGroupContainerScreens::GroupMainArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupInfoByDic(dict);
    // The cast gives null when the factory has built some other screen for this name.
    container_ = std::dynamic_pointer_cast<Main>(KRScreenFactories::make(KRGroupContainerScreens::kGroupMain, args));
    if (!container_) return nullptr;
    nav_->pushViewController(container_, false);
    driver_.settle();
    // The container starts from the caller's dictionary; the tap waits until the service's own
    // group info has arrived, so the tab is opened with the role and settings the service reports.
    if (!waitTicking([&] { return container_->hasGetGroupInfoFromServer; })) return nullptr;
    driver_.settle();
    auto button = std::dynamic_pointer_cast<ui::Button>(container_->tabView->viewWithTag(Main::kTagActivities));
    if (!button || !driver_.tap(button)) return nullptr;
    driver_.settle();
    // The index is looked up from the tag, so the helper does not depend on the position of the
    // activities tab among the container's tabs.
    return std::dynamic_pointer_cast<Tab>(container_->getViewControllerForIndex(container_->getIndexByTag(Main::kTagActivities)));
  }
  // Gives an empty string when the tip is not in any view, "?" when it is shown without a picture,
  // and otherwise the picture's name. A missing tip and a missing picture therefore fail with
  // different text.
  static std::string tipPicture(const Tab& tab) {
    if (!tab.noActivityTipView->superview()) return "";
    auto image = tab.noActivityImageView->image();
    return image ? image->name() : "?";
  }

  std::string vip_, club_, private_;
  int64_t secret_ = 0, open_ = 0;
  // Kept by openActivities, so the tests can reach the container's join bar and compare the
  // container with the top of the navigation stack.
  std::shared_ptr<Main> container_;
};

// The tip is checked twice, since the tab has to work out that the user is a visitor without help
// from the timeline, and then must not lose the tip when the empty list arrives.
TEST_F(GroupActivitiesTabTest, AVisitorOfAVipGroupSeesTheVisitorTipBeforeAndAfterTheReply) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kOutsiderAccount, "pass-c", kOutsider));
  // Holds the timeline reply back until release() below, so the checks in between see the tab as
  // it stands before an answer. It has to come before openActivities, which sets off the request.
  host_->api().stall("GET", "/groups/statuses/timeline");
  auto tab = openActivities(vip_, {{"name", "会员俱乐部"}, {"cat1", 2}, {"needPay", 1}});
  ASSERT_TRUE(tab);
  EXPECT_GT(tab->delFrameHeight, 0) << "the container's join bar";
  // Unset means no reply yet and an empty list means no activities; either is accepted at this
  // point.
  EXPECT_FALSE(tab->feedInfos && !tab->feedInfos->empty());
  EXPECT_EQ(tipPicture(*tab), Tab::kVisitorPicture) << "before any reply";
  EXPECT_EQ(tab->bottomNavContainerView->superview(), nullptr) << "a visitor creates nothing";
  EXPECT_EQ(tab->groupInfo->role(), 0);
  host_->api().release();
  // The request count alone shows that the tab asked; feedInfos being set shows that the answer
  // was taken in. Running until idle afterwards lets the remaining work finish before the tip is
  // read again.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount("/groups/statuses/timeline") >= 1 && tab->feedInfos; }));
  env_.runUntilIdle();
  driver_.settle();
  EXPECT_EQ(tipPicture(*tab), Tab::kVisitorPicture) << "after the empty reply";
  EXPECT_TRUE(tab->tableView->isHidden());
  uitest::keepScreenshot(driver_, "group-activities-vip-visitor");
}

// Follows one activity through the whole loop: the bar opens the creator, the creator reports an
// id, the tab joins that activity and reloads with it in front.
TEST_F(GroupActivitiesTabTest, AMemberCreatesAnActivityFromTheBottomBarUnderTheGroupsLevels) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kMemberAccount, "pass-m", kMember));
  auto tab = openActivities(club_, {{"name", "跑团"}, {"cat1", 2}});
  ASSERT_TRUE(tab);
  // The single entry is the seeded open_; the later wait for two entries builds on this starting
  // count.
  ASSERT_TRUE(waitTicking([&] { return tab->feedInfos && tab->feedInfos->size() == 1; }));
  driver_.settle();
  EXPECT_EQ(tab->delFrameHeight, 0);
  ASSERT_EQ(tab->bottomNavContainerView->superview(), tab->view()) << "the bar shows in the container's tab";
  EXPECT_TRUE(tab->createButton->isEnabled());
  uitest::keepScreenshot(driver_, "group-activities-member");

  // The container's member hook reloads the tab every time it is sent.
  for (size_t round = 1; round <= 2; ++round) {
    // The count is read afresh in each round, so if it stands at n the wait is for n + 1, whatever
    // number of requests went before.
    const size_t before = host_->api().requestCount("/groups/statuses/timeline");
    // The height was found to be 0 above, so this call changes nothing in the layout; the reload
    // must come from the call itself and not from a new height.
    tab->setSubViewTableViewDelHeight(0);
    ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount("/groups/statuses/timeline") == before + 1; }))
        << round;
  }

  ASSERT_TRUE(driver_.tap(tab->createButton));
  driver_.settle();
  // The creator is a placeholder that keeps the arguments it was made with. The test reads them
  // and then plays the creator's part by calling didCreate itself.
  auto creator = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(creator);
  auto* args = creator->args(KRScreenFactories::kCreateActivity);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->groupInfo->groupId(), club_);
  int64_t made = 0;
  {
    // The activity must be in the store before didCreate runs, because the join request and the
    // reload that follow both look for it there.
    service::FeedStore feeds(host_->store());
    made = activity(feeds, kMember, club_, "夜跑");
  }
  // Just the id is filled in, so what the tab does next has to work from the id alone.
  auto answered = std::make_shared<KRFeedInfo>();
  answered->feedId = std::to_string(made);
  args->didCreate(*creator, answered);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), container_) << "back to the container";
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kJoinPath) == 1; }));
  EXPECT_EQ(host_->api().lastRequest(kJoinPath)->param("id"), std::to_string(made));
  ASSERT_TRUE(waitTicking([&] { return tab->feedInfos && tab->feedInfos->size() == 2; }));
  // The newest activity comes first, ahead of the seeded one.
  EXPECT_EQ(tab->feedInfos->front()->feedId, std::to_string(made));
  // The service counts the creator among those who joined.
  ASSERT_TRUE(waitTicking([&] {
    auto joined = service::FeedStore(host_->store()).activitiesJoinedBy(kMember, {});
    return !joined.rows.empty() && joined.rows.front().id == made;
  }));
}

// The outsider becomes a member while the tab is open, so the tab must gain its bar without being
// opened again.
TEST_F(GroupActivitiesTabTest, AVisitorWhoJoinsFromTheTabCreatesFromItsBottomBar) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kOutsiderAccount, "pass-c", kOutsider));
  auto tab = openActivities(club_, {{"name", "跑团"}, {"cat1", 2}});
  ASSERT_TRUE(tab);
  // Waits for a reply of any size, so that the missing bar is judged on a loaded tab and not on
  // one still waiting.
  ASSERT_TRUE(waitTicking([&] { return tab->feedInfos.has_value(); }));
  driver_.settle();
  EXPECT_EQ(tab->bottomNavContainerView->superview(), nullptr) << "a visitor creates nothing";
  ASSERT_TRUE(driver_.tap(container_->bottomButton)) << "the container's join bar";
  ASSERT_TRUE(waitTicking([&] { return tab->bottomNavContainerView->superview() == tab->view(); }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(GroupHomePageViewController::kJoinedGroup));
  // The joined tip has to be gone before the screenshot and the tap on the create button below.
  ASSERT_TRUE(waitTicking([&] { return !ui::ProgressHUD::HUDForView(container_->view()); })) << "the tip goes";
  driver_.settle();
  // The join bar went: the tab's own bar sits at the foot of the screen.
  EXPECT_EQ(tab->bottomNavContainerView->superview(), tab->view());
  // Both rectangles are converted with the same null target, which puts the two lower edges in one
  // coordinate space where they can be compared.
  const ui::Rect bar = tab->bottomNavContainerView->convertRect(tab->bottomNavContainerView->bounds(), nullptr);
  EXPECT_EQ(bar.maxY(), container_->view()->convertRect(container_->view()->bounds(), nullptr).maxY());
  uitest::keepScreenshot(driver_, "group-activities-joined");
  ASSERT_TRUE(driver_.tap(tab->createButton));
  driver_.settle();
  auto creator = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(creator);
  EXPECT_TRUE(creator->args(KRScreenFactories::kCreateActivity));
}

// Looks for the private group's activity by two routes: the group's own timeline, and the list of
// what its owner has created.
TEST_F(GroupActivitiesTabTest, AnOutsiderOfAPrivateGroupReadsNoneOfItsActivities) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kOutsiderAccount, "pass-c", kOutsider));
  // Pushes the timeline by itself, without the group container, so nothing the container does can
  // be what hides the activities.
  auto open = [&](KRScreenFactories::MineTimeLineArgs args) {
    auto tab = std::dynamic_pointer_cast<Tab>(KRScreenFactories::make(KRScreenFactories::kMineTimeLine, args));
    nav_->pushViewController(tab, false);
    driver_.settle();
    return tab;
  };
  KRScreenFactories::MineTimeLineArgs groupArgs;
  groupArgs.acType = Tab::kGroupActivities;
  groupArgs.groupInfo = std::make_shared<KRGroupInfo>();
  groupArgs.groupInfo->setGroupInfoByDic({{"gid", private_}, {"cat1", 1}});
  auto inGroup = open(groupArgs);
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount("/groups/statuses/timeline") == 1; }));
  // The count shows that the request was made, not that its reply was handled; running until idle
  // gives the reply time to arrive before the list is found empty.
  env_.runUntilIdle();
  driver_.settle();
  EXPECT_TRUE(!inGroup->feedInfos || inGroup->feedInfos->empty());

  KRScreenFactories::MineTimeLineArgs createdArgs;
  createdArgs.acType = Tab::kCreated;
  createdArgs.userInfo = std::make_shared<KRUserInfo>();
  createdArgs.userInfo->uid = kOwner;
  auto created = open(createdArgs);
  // No container or tab tap chooses the list here, so the test makes the switch itself.
  created->feedsTypeSwitch(Tab::kCreated, true, false);
  ASSERT_TRUE(waitTicking([&] { return created->feedInfos.has_value(); }));
  // The owner created two activities, so a size of 1 shows that secret_ was left out. The
  // assertion also stops the test before front() could be called on an empty list.
  ASSERT_EQ(created->feedInfos->size(), 1u) << "only the open group's activity";
  EXPECT_EQ(created->feedInfos->front()->feedId, std::to_string(open_));
}

}  // namespace group_activities_tab_e2e_test
}  // namespace parlix
