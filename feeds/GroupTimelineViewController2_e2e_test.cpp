// The group timeline on a signed-in client against the local service, as a
// member meets it: the first page and the next one to the end, the essence
// list, and a text feed written from the publishing panel that shows at once
// and then as the service kept it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Views/FeedChooseButton.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "feeds/FeedPublicViewController.h"
#include "feeds/GroupTimelineViewController2.h"
#include "feeds/KRFeedsSetup.h"
#include "feeds/test/FeedScreensEndToEndTest.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Window.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace group_timeline_view_controller2_e2e_test {

using nlohmann::json;
using Timeline = GroupTimelineViewController2;

constexpr const char* kPassword = "pass-t";
constexpr const char* kOwner = "30501";
constexpr const char* kMember = "30502";

// A fixed prefix before the uid gives each test user an account of his own: uid 30501 signs in as
// 13900030501.
std::string accountOf(const std::string& uid) { return "139000" + uid; }

class GroupTimelineEndToEndTest : public test::FeedScreensEndToEndTest {
 protected:
  // The service gets its users, the group and the membership before the client starts, so the
  // client finds them at sign-in. The managers are fetched after startClient, and
  // installFeedsScreens has to run before open, whose cast needs the factory to make the real
  // timeline.
  void SetUp() override {
    FeedScreensEndToEndTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(startService({}));
    auto& store = host_->store();
    for (const auto& [uid, name] : {std::pair{kOwner, "群主阿强"}, {kMember, "山里的风"}}) {
      store.putAccount({accountOf(uid), kPassword, uid});
      store.updateUser(uid, {{"name", name}});
    }
    gid_ = store.createGroup(kOwner, {{"name", "周末徒步"}, {"cat1", 2}});
    store.addMember(gid_, kMember);
    startClient();
    groups_ = KRGroupsManager::shareInstancePtr();
    feeds_ = KRFeedPulishManager::shareInstancePtr();
    KRMsgManager::shareInstancePtr();
    installFeedsScreens();
    // The last scroll offset is static and outlives a screen, so a value left by an earlier test
    // would otherwise change how this one reacts to scrolling.
    Timeline::setLastScrollOffset({0, 0});
    showNavigation();
  }

  // Taken down from the outside in: the screen and the navigation go first, then the test's own
  // references to the managers, then the session. The loop runs idle after logout so that work
  // already queued finishes before the shared managers are purged. The engine can be null when
  // SetUp stopped early.
  void TearDown() override {
    screen_.reset();
    closeNavigation();
    groups_.reset();
    feeds_.reset();
    if (engine_) engine_->logout();
    env_.runUntilIdle();
    KRGroupsManager::purgeSharedInstance();
    KRFeedPulishManager::purgeSharedInstance();
    KRMsgManager::purgeSharedInstance();
    FeedScreensEndToEndTest::TearDown();
  }

  void signInAs(const std::string& uid) {
    ASSERT_NO_FATAL_FAILURE(signIn(accountOf(uid), kPassword, uid));
    // Signing in does not yet mean that the groups are read. open takes the group record from the
    // manager, so it may only be called after this wait.
    ASSERT_TRUE(waitFor([&] { return groups_->getGroupInfoByGid(gid_) != nullptr; })) << "a member knows his group";
  }

  // Writes straight into the service's store as the member's feed, so the client learns of it only
  // by asking for a page. A group_status_type of 1 puts the feed on the essence list as well.
  int64_t addFeed(const std::string& text, bool essence = false) {
    service::FeedStore::Feed feed;
    feed.uid = kMember;
    feed.gid = gid_;
    feed.text = text;
    if (essence) feed.props = {{"group_status_type", 1}};
    return service::FeedStore(host_->store()).addFeed(std::move(feed));
  }

  void open() {
    KRScreenFactories::GroupTimelineArgs args;
    args.groupInfo = groups_->getGroupInfoByGid(gid_);
    args.timeLineType = Timeline::kStandAlone;
    screen_ = std::dynamic_pointer_cast<Timeline>(KRScreenFactories::make(KRScreenFactories::kGroupTimeline, args));
    ASSERT_TRUE(screen_);
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }

  std::string gid_;
  std::shared_ptr<KRGroupsManager> groups_;
  std::shared_ptr<KRFeedPulishManager> feeds_;
  uitest::UIDriver driver_{env_};
  std::shared_ptr<Timeline> screen_;
};

TEST_F(GroupTimelineEndToEndTest, AMemberReadsThePagesToTheEndAndTheEssenceList) {
  // Twelve feeds against a page of ten leave two for the second page. Number 3 is the single
  // essence feed.
  for (int i = 0; i < 12; ++i) addFeed("第" + std::to_string(i) + "条", i == 3);
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitFor([&] { return screen_->feedInfos && screen_->feedInfos->size() == 10; }));
  // The role comes with a reply of its own, apart from the first page, and the publish button
  // depends on it.
  ASSERT_TRUE(waitFor([&] { return screen_->isGetRole; }));
  driver_.settle();
  EXPECT_EQ(screen_->myRole, 1);
  EXPECT_EQ(screen_->feedInfos->front()->text, "第11条") << "newest first";
  EXPECT_TRUE(screen_->feedInfiniteScroll->isShown());
  EXPECT_FALSE(screen_->publicFeedBtn->isHidden()) << "a member may publish";
  EXPECT_EQ(screen_->membersLabel->text(), "2/500") << "a group made without a limit has the default one";
  uitest::keepScreenshot(driver_, "group_timeline_e2e_member");

  // The second page brings the two oldest feeds, 10 + 2 = 12, so the feed added first ends up
  // last. The cursor -1 then says that nothing follows, and the paging control goes.
  screen_->feedInfiniteScroll->triggerLoading();
  ASSERT_TRUE(waitFor([&] { return screen_->feedInfos->size() == 12; }));
  driver_.settle();
  EXPECT_EQ(screen_->feedInfos->back()->text, "第0条");
  EXPECT_EQ(screen_->nextCursor, -1);
  EXPECT_FALSE(screen_->feedInfiniteScroll->isShown());

  ASSERT_TRUE(driver_.tap(std::string(FeedChooseButton::kEssenceTitle)));
  // The essence list stays an empty optional until its reply arrives, so having a value, even an
  // empty list, is the sign that it was read.
  ASSERT_TRUE(waitFor([&] { return screen_->essenceFeedInfos.has_value(); }));
  driver_.settle();
  ASSERT_EQ(screen_->essenceFeedInfos->size(), 1u);
  EXPECT_EQ(screen_->essenceFeedInfos->front()->text, "第3条");
  EXPECT_TRUE(driver_.isShowing("第3条"));
}

TEST_F(GroupTimelineEndToEndTest, ATextFeedFromThePanelShowsAtOnceThenAsTheServiceKeptIt) {
  addFeed("早到的一条");
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitFor([&] { return screen_->feedInfos && screen_->feedInfos->size() == 1; }));
  driver_.settle();

  ASSERT_TRUE(driver_.tap(screen_->publicFeedBtn));
  ASSERT_TRUE(driver_.tap(screen_->publishTextButton));
  auto composer = std::dynamic_pointer_cast<FeedPublicViewController>(nav_->topViewController());
  ASSERT_TRUE(composer) << "the text entry opens the composer";
  EXPECT_FALSE(screen_->isPublishViewShown()) << "the panel closed";

  std::shared_ptr<KRFeedInfo> finished;
  // Observed before the feed is sent, so the finish cannot be missed. The callback writes to a
  // local by reference, hence the removal as soon as it has fired.
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRFeedPulishManager::kFeedFinishNotification), nullptr,
      [&](const base::Notification& n) { finished = std::any_cast<std::shared_ptr<KRFeedInfo>>(n.object); });
  composer->growingTextView->becomeFirstResponder();
  driver_.typeText("山顶见");
  ASSERT_TRUE(driver_.tap(composer->titleNavBarRightBtn));
  driver_.settle();
  ASSERT_EQ(nav_->topViewController(), screen_);
  // One feed from the store and the one just written. The new record is kept here so that later
  // checks can compare pointers, not just texts.
  ASSERT_EQ(screen_->feedInfos->size(), 2u) << "inserted when the queue took it";
  auto inserted = screen_->feedInfos->front();
  EXPECT_EQ(inserted->text, "山顶见");
  EXPECT_TRUE(driver_.isShowing("山顶见"));

  ASSERT_TRUE(env_.runUntil([&] { return finished != nullptr; }, 20));
  base::NotificationCenter::defaultCenter().removeObserver(token);
  driver_.settle();
  // The queue fills in the record that the list already shows, and the row gains its id without
  // being replaced.
  EXPECT_EQ(finished, inserted) << "the same record, filled from the service";
  EXPECT_FALSE(inserted->feedId.value_or("").empty());

  // A fresh first page lists the kept feed once: the queue no longer holds it.
  screen_->refreshFeeds();
  // A page from the service is made of new records, so the front pointer changing shows that the
  // reply was taken in. Equal ids and a count of 2, not 3, then show that the feed was not listed
  // twice.
  ASSERT_TRUE(waitFor([&] { return screen_->feedInfos->front() != inserted; }));
  driver_.settle();
  ASSERT_EQ(screen_->feedInfos->size(), 2u);
  EXPECT_EQ(screen_->feedInfos->front()->feedId, inserted->feedId);
}

// The group's writing level rose after the client read the group: the
// service refuses the post, the queue gives the feed up and its row goes
// with the service's error instead of staying as a feed nobody else sees.
TEST_F(GroupTimelineEndToEndTest, ARefusedFeedLeavesTheListWithTheServicesError) {
  addFeed("早到的一条");
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitFor([&] { return screen_->feedInfos && screen_->feedInfos->size() == 1; }));
  driver_.settle();
  // Raised in the store alone: the client still holds the old settings, so its own check lets the
  // member with role 1 open the composer, and the refusal comes from the service.
  host_->store().updateGroup(gid_, {{"settings", nlohmann::json{{"STATUS_W_ROLE", 3}}.dump()}});

  ASSERT_TRUE(driver_.tap(screen_->publicFeedBtn));
  ASSERT_TRUE(driver_.tap(screen_->publishTextButton));
  auto composer = std::dynamic_pointer_cast<FeedPublicViewController>(nav_->topViewController());
  ASSERT_TRUE(composer);
  composer->growingTextView->becomeFirstResponder();
  driver_.typeText("发不出去的");
  // Held back, so the row is seen before the refusal takes it away.
  host_->api().stall("POST", "/groups/statuses/update");
  ASSERT_TRUE(driver_.tap(composer->titleNavBarRightBtn));
  driver_.settle();
  ASSERT_EQ(screen_->feedInfos->size(), 2u) << "inserted when the queue took it";
  // The request has reached the service but is held there, so the inserted row was checked while
  // the outcome was still open. Releasing it lets the refusal through.
  ASSERT_TRUE(waitFor([&] { return host_->api().requestCount("/groups/statuses/update") == 1; }));
  host_->api().release();

  ASSERT_TRUE(waitFor([&] { return screen_->feedInfos->size() == 1; })) << "the refused feed leaves the list";
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing("发不出去的"));
  EXPECT_TRUE(driver_.isShowing("不能在该小组发表feed")) << driver_.dump();
  // The queue must be empty too, since feeds still queued are put back into the list with a first
  // page.
  EXPECT_TRUE(feeds_->getPublishingFeedsBygId(gid_).empty());
}

}  // namespace group_timeline_view_controller2_e2e_test
}  // namespace parlix
