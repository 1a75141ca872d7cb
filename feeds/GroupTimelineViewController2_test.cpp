// The group timeline on a signed-in client whose requests the test answers:
// the cached then live first pages, paging to the end, pull to refresh, the
// list switch, a visitor's closed list, the tips over an empty or closed
// list, the header by group or union, the group chat inside the timeline,
// the apply question, the publishing panel with its rights, and a new feed
// inserted from the publishing queue.

#include "feeds/GroupTimelineViewController2.h"
#include "feeds/test/FeedScreensTest.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/GroupContainer.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "Utils/Views/FeedChooseButton.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/test/SignedInDataTest.h"
#include "feeds/KRFeedsSetup.h"
#include "media/HNAssetPickerController.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace group_timeline_view_controller2_test {

using nlohmann::json;
using Timeline = GroupTimelineViewController2;

constexpr std::string_view kTimeline = "/groups/statuses/timeline";
constexpr std::string_view kEssence = "/groups/statuses/group_essence_timeline";
constexpr std::string_view kRole = "/groupuser/show_role";

json ok(const json& result) { return {{"apistatus", 1}, {"result", result}}; }
// The same text goes into both error fields, so a test sees it whichever of them the client shows.
json refused(const std::string& text = "出错了") {
  return {{"apistatus", 0}, {"result", {{"error_code", "20001"}, {"error", text}, {"error_zh_CN", text}}}};
}

// A plain feed from ten minutes ago. Entries of extra replace whole top-level fields and are not
// merged into them, so a test that passes "user" must pass the complete user.
json feedJson(const std::string& id, json extra = json::object()) {
  json f = {{"id", id},
            {"uid", "200"},
            {"gid", "g1"},
            {"text", "动态 " + id},
            {"user", test::user("200", "山里的风")},
            {"created_at", test::usDate(base::Date::now().addingTimeInterval(-600))},
            {"likes_count", 0},
            {"comments_count", 0}};
  for (auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

// A page of feeds with ids prefix0.. and the given cursor.
json page(int count, int64_t cursor, const std::string& prefix = "f") {
  // page(3, 9) gives f0, f1 and f2 with cursor 9. A test that needs two pages passes another
  // prefix, or the second page would repeat the first one's ids.
  json statuses = json::array();
  for (int i = 0; i < count; ++i) statuses.push_back(feedJson(prefix + std::to_string(i)));
  return ok({{"group_statuses", statuses}, {"next_cursor", cursor}});
}

json pageOf(const std::vector<json>& feeds, int64_t cursor) {
  return ok({{"group_statuses", feeds}, {"next_cursor", cursor}});
}

// Writes a list as short text for comparison: a pinned f1 becomes "f1^", an ordinary one "f1". A
// list not read yet looks the same as an empty one, so tests that care about the difference check
// the optional itself.
std::vector<std::string> idsOf(const std::optional<Timeline::FeedList>& list) {
  std::vector<std::string> out;
  if (list)
    for (const auto& f : *list) out.push_back(f->feedId.value_or("") + (f->isTop ? "^" : ""));
  return out;
}

// The group container as far as the timeline asks it.
class FakeContainer : public ui::ViewController, public GroupContainer {
 public:
  std::string className() const override { return "KRGroupMainViewController"; }
  // The callbacks just count, so a test can see that the timeline called its container without a
  // real one reacting.
  void refreshBadgeView() override { ++badges; }
  void refreshTitle() override { ++titles; }
  void applyToJoinGroup() override { ++applications; }
  int badges = 0, titles = 0, applications = 0;
};

class GroupTimelineTest : public test::FeedScreensTest {
 protected:
  // The configured numbers return in the tests: three comments and likes per row in the requests,
  // and at most two pinned feeds on top. The groups manager is logged in before a test adds a
  // group, and the static scroll offset is put back to the origin.
  void SetUp() override {
    FeedScreensTest::SetUp();
    engine_->setGlobalDefaultConfig({{"variables", {{"timeline_cmt_count", 3}, {"announcement_count", 2}}},
                                     {"limits", {{"comment", {{"max", 280}}}}}});
    setUserRecord({{"name", "看的人"}});
    KRGroupsManager::shareInstance().login();
    app_ = std::make_shared<test::RecordingAppDelegate>();
    KRAppDelegateInterface::install(app_);
    showNavigation();
    Timeline::setLastScrollOffset({0, 0});
    driver_.settle();
  }

  // The screen is released after the navigation has let go of it, and the app delegate is
  // uninstalled before the test drops its own reference. Factories and groups are reset so that
  // the next test starts without them.
  void TearDown() override {
    closeNavigation();
    screen_.reset();
    KRAppDelegateInterface::install(nullptr);
    app_.reset();
    KRScreenFactories::resetForTesting();
    KRGroupsManager::purgeSharedInstance();
    FeedScreensTest::TearDown();
  }

  // By default a readable group of cat1 2 with 12 of 200 members and role 1. The role in the
  // record does not make the user a member: without join he is a visitor, whatever the role says.
  // Entries of extra replace whole fields.
  std::shared_ptr<KRGroupInfo> group(json extra = json::object()) {
    json dict = {{"gid", "g1"}, {"name", "登山小组"}, {"cat1", 2}, {"members", 12}, {"maxMembers", 200}, {"role", 1}};
    for (auto& [k, v] : extra.items()) dict[k] = v;
    // The service sends the settings as JSON text.
    if (dict.contains("settings") && dict["settings"].is_object()) dict["settings"] = dict["settings"].dump();
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupInfoByDic(dict);
    return g;
  }

  // The user is a member when the groups manager lists the group.
  void join(const std::shared_ptr<KRGroupInfo>& g) { KRGroupsManager::shareInstance().addGroupInfo(g); }

  // Leaves the requests of the new screen unanswered, so a test can look at the state before a
  // reply and then choose the reply. Without an owner the timeline has no container to report to.
  void open(std::shared_ptr<KRGroupInfo> g, int type = Timeline::kStandAlone,
            std::shared_ptr<ui::ViewController> owner = nullptr) {
    KRScreenFactories::GroupTimelineArgs args;
    args.groupInfo = std::move(g);
    args.timeLineType = type;
    args.owner = owner;
    screen_ = std::dynamic_pointer_cast<Timeline>(KRScreenFactories::make(KRScreenFactories::kGroupTimeline, args));
    ASSERT_TRUE(screen_);
    nav_->pushViewController(screen_, false);
    env_.runUntilIdle();
    driver_.settle();
  }

  // The latest request to `path`, answered.
  void answerLast(std::string_view path, const std::optional<json>& reply) {
    // Takes the newest request to the path, so older ones stay open. A test that wants to answer
    // an older request has to keep its tag. An empty reply stands for a request that got no answer
    // at all.
    auto sent = sentTo(std::string(path));
    ASSERT_FALSE(sent.empty()) << path;
    ASSERT_NO_FATAL_FAILURE(answer(sent.back().tag, reply));
    env_.runUntilIdle();
    driver_.settle();
  }

  void answerRole(int role) { answerLast(kRole, ok({{"role", role}})); }

  // The pin is set on the finished record, apart from what the JSON says.
  std::shared_ptr<KRFeedInfo> feed(const std::string& id, bool pinned = false) {
    auto f = test::feed(feedJson(id));
    f->isTop = pinned;
    return f;
  }

  void shot(const std::string& name) { uitest::keepScreenshot(driver_, "group_timeline_" + name); }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<test::RecordingAppDelegate> app_;
  std::shared_ptr<Timeline> screen_;
};

// ---- Loading and paging ------------------------------------------------------------------------

TEST_F(GroupTimelineTest, StandAloneShowsTheCachedPageThenTheLiveOne) {
  auto g = group();
  join(g);
  // Where the cache keeps the first page: the live request's own address.
  ASSERT_NO_FATAL_FAILURE(open(g));
  auto live = sentTo(std::string(kTimeline));
  ASSERT_EQ(live.size(), 1u) << "one live first page";
  EXPECT_EQ(sentTo(std::string(kRole)).size(), 1u) << "one role request";
  // Comments and likes share the configured count of 3. The cursor -1 asks for the first page, and
  // a page has ten feeds.
  EXPECT_NE(live[0].params.find("cmt_count=3"), std::string::npos) << live[0].params;
  EXPECT_NE(live[0].params.find("like_count=3"), std::string::npos);
  EXPECT_NE(live[0].params.find("cursor=-1"), std::string::npos);
  EXPECT_NE(live[0].params.find("count=10"), std::string::npos);
  EXPECT_TRUE(sentTo(std::string(kEssence)).empty()) << "the essence list waits until it is chosen";
  // The cached page is stored under the path and the parameters of the request just seen, so it is
  // found again as long as the second opening asks with the same parameters.
  engine_->saveCacheWithString(page(2, 7, "c").dump(), std::string(kTimeline) + "?" + live[0].params);
  nav_->popToRootViewController(false);
  driver_.settle();
  // Forgets the first visit's requests, so the reply below goes to the second visit's live page.
  sent_.clear();

  ASSERT_NO_FATAL_FAILURE(open(g));
  // No reply has been given yet, so the rows and the cursor 7 can come from the cache alone. The
  // live page then replaces both and is not appended.
  EXPECT_EQ(idsOf(screen_->feedInfos), (std::vector<std::string>{"c0", "c1"}));
  EXPECT_EQ(screen_->nextCursor, 7);
  EXPECT_TRUE(driver_.isShowing("动态 c1"));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(3, 9)));
  EXPECT_EQ(idsOf(screen_->feedInfos), (std::vector<std::string>{"f0", "f1", "f2"})) << "the live page replaces it";
  EXPECT_EQ(screen_->nextCursor, 9);
  EXPECT_FALSE(driver_.isShowing("动态 c1"));
  shot("member");
}

TEST_F(GroupTimelineTest, WithoutAConfiguredCountARowsTenCommentsAndLikesAreAskedFor) {
  // Asking for none would leave every row without comments and likes.
  engine_->setGlobalDefaultConfig(json::object());
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  auto live = sentTo(std::string(kTimeline));
  ASSERT_EQ(live.size(), 1u);
  EXPECT_NE(live[0].params.find("cmt_count=10"), std::string::npos) << live[0].params;
  EXPECT_NE(live[0].params.find("like_count=10"), std::string::npos);
}

TEST_F(GroupTimelineTest, InAGroupWithAMenuOnlyManagersKeepThePublishButton) {
  auto g = group({{"props", {{"menu", json::array({{{"name", "官网"}, {"href", "parlix://group?gid=1"}}})}}}});
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  // The record already says role 1, but a member is no manager and the group has a menu, so the
  // button stays away until the service reports role 3.
  EXPECT_TRUE(screen_->publicFeedBtn->isHidden());
  ASSERT_NO_FATAL_FAILURE(answerRole(3));
  EXPECT_FALSE(screen_->publicFeedBtn->isHidden());
}

TEST_F(GroupTimelineTest, AFirstPageWithoutReplyWarnsAndAnErrorReplyIsShownListUnchanged) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(2, 5)));
  screen_->refreshFeeds();
  // No reply at all brings the fixed warning, while a refusal shows the service's own text. In
  // both cases the two feeds and the cursor 5 of the earlier page stay.
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, std::nullopt));
  EXPECT_TRUE(driver_.isShowing(Timeline::kLoadFailedText));
  EXPECT_EQ(screen_->feedInfos->size(), 2u);
  // Two seconds are past the 1.5 seconds the warning stays up.
  env_.advance(2);
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(Timeline::kLoadFailedText)) << "the warning goes after 1.5 s";
  screen_->refreshFeeds();
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, refused("群组不存在")));
  EXPECT_TRUE(driver_.isShowing("群组不存在"));
  EXPECT_EQ(screen_->feedInfos->size(), 2u);
  EXPECT_EQ(screen_->nextCursor, 5);
}

TEST_F(GroupTimelineTest, PagingFollowsTheCursorToTheEnd) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(10, 5)));
  EXPECT_TRUE(screen_->feedInfiniteScroll->isShown());
  screen_->feedInfiniteScroll->triggerLoading();
  auto sent = sentTo(std::string(kTimeline));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent.back().params.find("cursor=5"), std::string::npos) << sent.back().params;
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(3, -1, "p")));
  // Ten feeds and the three of the next page. The prefix "p" keeps the new ids apart from f0 to
  // f9, or the repeated ones would not be listed again.
  EXPECT_EQ(screen_->feedInfos->size(), 13u);
  EXPECT_EQ(screen_->feedInfos->back()->feedId, "p2") << "appended in the service's order";
  EXPECT_FALSE(screen_->feedInfiniteScroll->isShown()) << "-1: no further page";
  EXPECT_FALSE(screen_->feedInfiniteScroll->isLoading());
  // Called directly, past the hidden control, so the cursor -1 itself has to stop the request.
  screen_->loadMoreFeeds(Timeline::kFeedList);
  EXPECT_EQ(sentTo(std::string(kTimeline)).size(), 2u) << "nothing more is asked";
}

// A pull while the next page is on its way: the first page replaces the
// list, and the older next page, which continued the list that is gone,
// is dropped instead of being appended to the new one.
TEST_F(GroupTimelineTest, ANextPageAskedBeforeANewerFirstPageIsDropped) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(10, 5, "old")));
  screen_->feedInfiniteScroll->triggerLoading();
  // The tag is kept now, because after the refresh answerLast would pick the newer first-page
  // request.
  const int32_t nextPage = sentTo(std::string(kTimeline)).back().tag;
  screen_->refreshFeeds();
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(10, 9, "new")));
  // The late page arrives after the new list is in place. Appending it would give 13 feeds and set
  // the cursor to -1, which would end paging over a list that still goes on at 9.
  ASSERT_NO_FATAL_FAILURE(answer(nextPage, page(3, -1, "stale")));
  env_.runUntilIdle();
  driver_.settle();
  EXPECT_EQ(screen_->feedInfos->size(), 10u);
  EXPECT_EQ(screen_->feedInfos->back()->feedId, "new9");
  EXPECT_EQ(screen_->nextCursor, 9) << "the first page's cursor stays";
  // The dropped page must still end the loading state, or the control would stay busy.
  EXPECT_FALSE(screen_->feedInfiniteScroll->isLoading());
}

TEST_F(GroupTimelineTest, ACursorOfZeroShowsPagingButReachingTheEndOnlyStopsIt) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(4, 0)));
  // Zero is not the end mark -1, so the control is offered. It is no position to ask from either,
  // so triggering sends no request and takes the control away.
  EXPECT_TRUE(screen_->feedInfiniteScroll->isShown());
  screen_->feedInfiniteScroll->triggerLoading();
  EXPECT_EQ(sentTo(std::string(kTimeline)).size(), 1u);
  EXPECT_FALSE(screen_->feedInfiniteScroll->isLoading());
  EXPECT_FALSE(screen_->feedInfiniteScroll->isShown());
}

TEST_F(GroupTimelineTest, APageOverARecordAlreadyListedDoesNotListItTwiceButPinnedCopiesStay) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, pageOf({feedJson("f0"), feedJson("f1")}, 5)));
  // A pinned copy of f1 at the top, as a pin from the detail screen adds it.
  auto copy = feed("f1", true);
  screen_->feedInfos->insert(screen_->feedInfos->begin(), copy);
  screen_->feedInfiniteScroll->triggerLoading();
  // The service's page moved on while a new feed came in above: f1 again.
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, pageOf({feedJson("f1"), feedJson("f2")}, -1)));
  // The repeated f1 is dropped because an ordinary f1 is already listed, while the pinned copy and
  // the ordinary row stay side by side. So the page adds f2 alone, and the table counts four rows
  // like the list.
  EXPECT_EQ(idsOf(screen_->feedInfos), (std::vector<std::string>{"f1^", "f0", "f1", "f2"}));
  EXPECT_EQ(screen_->feedTableView->numberOfRowsInSection(0), 4);
}

TEST_F(GroupTimelineTest, APageWithAnErrorKeepsListAndCursor) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(10, 5)));
  // Both kinds of failure are tried in turn on the same screen. The second round also shows that
  // the first one left the control ready to load again, from the unchanged cursor 5.
  for (const std::optional<json>& reply : {std::optional<json>(std::nullopt), std::optional<json>(refused("慢点"))}) {
    screen_->feedInfiniteScroll->triggerLoading();
    ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, reply));
    EXPECT_EQ(screen_->feedInfos->size(), 10u);
    EXPECT_EQ(screen_->nextCursor, 5);
    EXPECT_FALSE(screen_->feedInfiniteScroll->isLoading());
  }
}

TEST_F(GroupTimelineTest, PullingRefreshesOnlyAfterTheUserDragged) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(3, -1)));
  // Triggered by code with no drag before it: the control is released again and the count of
  // requests stays at 1.
  screen_->feedControl->triggerRefresh();
  driver_.settle();
  EXPECT_EQ(sentTo(std::string(kTimeline)).size(), 1u) << "a pull nobody made asks nothing";
  EXPECT_FALSE(screen_->feedControl->isLoading());

  auto table = screen_->feedTableView;
  const ui::Point top = uitest::UIDriver::screenCenterOf(*table);
  // A downward drag of 300 points in 20 steps at the middle of the table, enough to pass the point
  // where letting go refreshes.
  driver_.drag({top.x, 150}, {top.x, 450}, 20);
  driver_.settle();
  auto sent = sentTo(std::string(kTimeline));
  ASSERT_EQ(sent.size(), 2u) << "a real pull refreshes";
  ASSERT_NO_FATAL_FAILURE(answer(sent.back().tag, page(1, -1, "n")));
  env_.runUntilIdle();
  driver_.settle();
  EXPECT_EQ(idsOf(screen_->feedInfos), (std::vector<std::string>{"n0"}));
  // A drag pays for one refresh. With the flag cleared, a trigger without a new drag asks nothing
  // again.
  EXPECT_FALSE(screen_->isScrollViewDrag) << "the pull used the drag up";
}

TEST_F(GroupTimelineTest, TheEssenceListLoadsWhenFirstChosenAndSwitchingBackSendsNothing) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(3, -1)));
  ASSERT_TRUE(screen_->feedChooseButton);
  ASSERT_TRUE(driver_.tap(std::string(FeedChooseButton::kEssenceTitle)));
  EXPECT_EQ(sentTo(std::string(kEssence)).size(), 1u);
  EXPECT_EQ(screen_->feedType, Timeline::kEssenceList);
  // tableView follows the list on show, so code that works on the current list needs no test of
  // its own for the kind.
  EXPECT_EQ(screen_->tableView, screen_->essenceTableView);
  EXPECT_TRUE(screen_->feedTableView->isHidden());
  EXPECT_TRUE(screen_->publicFeedBtn->isHidden()) << "no publishing over the essence list";
  // The rate follows the choice as well: 1.0 for the table on show and 0.0 for the one now hidden.
  EXPECT_EQ(screen_->essenceTableView->decelerationRate(), 1.0);
  EXPECT_EQ(screen_->feedTableView->decelerationRate(), 0.0);
  ASSERT_NO_FATAL_FAILURE(answerLast(kEssence, ok({{"group_statuses", json::array()}, {"next_cursor", -1}})));
  EXPECT_EQ(screen_->noFeedNotifyImageView->image(), ui::Image::named(Timeline::kNoEssencePicture));
  EXPECT_EQ(screen_->noFeedNotifyView->superview(), screen_->essenceTableView);
  // The empty tip sits under the group's header and leaves it in sight.
  EXPECT_EQ(screen_->headView->superview(), screen_->essenceTableView);
  // The tip has to begin at or below the lower edge of the header and stay within 200 points, so
  // both are in sight together.
  EXPECT_GE(screen_->noFeedNotifyView->frame().y(), screen_->headView->frame().maxY());
  EXPECT_LE(screen_->noFeedNotifyView->frame().height(), 200);
  shot("empty_essence");

  // Back on the feeds the header is there again, above the rows.
  ASSERT_TRUE(driver_.tap(std::string(FeedChooseButton::kFeedTitle)));
  // One header view serves both tables and moves to the one chosen. Left behind, it would vanish
  // together with the hidden table.
  EXPECT_EQ(screen_->headView->superview(), screen_->feedTableView);
  ASSERT_TRUE(screen_->membersLabel);
  // Looking the text up on screen has to return this very label, which shows that it is visible
  // and not merely attached.
  EXPECT_EQ(driver_.find(screen_->membersLabel->text()), screen_->membersLabel) << "the header is on screen";
  EXPECT_TRUE(driver_.isShowing("动态 f0"));
  shot("feeds_after_essence");
  ASSERT_TRUE(driver_.tap(std::string(FeedChooseButton::kEssenceTitle)));
  EXPECT_EQ(screen_->headView->superview(), screen_->essenceTableView);
  // Chosen a second time while already on show: an empty but loaded list counts as loaded, so the
  // request count stays at 1.
  ASSERT_TRUE(driver_.tap(std::string(FeedChooseButton::kEssenceTitle)));
  EXPECT_EQ(sentTo(std::string(kEssence)).size(), 1u) << "a loaded list is not asked again";
  EXPECT_EQ(sentTo(std::string(kTimeline)).size(), 1u);
}

TEST_F(GroupTimelineTest, InTheGroupTabTheEssenceListHasNoPagingAndThereIsNoSwitch) {
  auto g = group();
  join(g);
  auto owner = std::make_shared<FakeContainer>();
  // With an owner and the tab type, the container supplies the title bar, so the timeline leaves
  // out its own and tells the container to refresh its title instead.
  ASSERT_NO_FATAL_FAILURE(open(g, Timeline::kGroupTab, owner));
  EXPECT_FALSE(screen_->feedChooseButton);
  EXPECT_FALSE(screen_->essenceInfiniteScroll);
  EXPECT_FALSE(screen_->titleNavBar->superview()) << "the container has the title";
  EXPECT_GT(owner->titles, 0) << "the container's title follows the group";
}

// ---- Visitors and tips -----------------------------------------------------------------------------

TEST_F(GroupTimelineTest, AVisitorsListClosesAtTenFeedsUntilHeJoins) {
  auto g = group();
  ASSERT_NO_FATAL_FAILURE(open(g));
  // The cursor 5 promises more feeds, yet a visitor stops at ten: paging is hidden and the footer
  // view takes its place.
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(10, 5)));
  EXPECT_FALSE(screen_->feedInfiniteScroll->isShown());
  EXPECT_EQ(screen_->feedTableView->tableFooterView(), screen_->footerView);
  EXPECT_TRUE(screen_->publicFeedBtn->isHidden()) << "visitors do not publish";

  join(g);  // the groups manager tells its listeners
  env_.runUntilIdle();
  driver_.settle();
  // Joining needs no new page. The same ten feeds lose the footer and paging comes back, since the
  // cursor 5 is still waiting.
  EXPECT_EQ(screen_->feedTableView->tableFooterView(), nullptr);
  EXPECT_TRUE(screen_->feedInfiniteScroll->isShown());
  EXPECT_FALSE(screen_->publicFeedBtn->isHidden());
}

TEST_F(GroupTimelineTest, AVisitorWithFewerThanTenFeedsMayReadOn) {
  ASSERT_NO_FATAL_FAILURE(open(group()));
  // Nine is one below the limit, so the visitor may still page on and no footer appears.
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(9, 5)));
  EXPECT_TRUE(screen_->feedInfiniteScroll->isShown());
  EXPECT_EQ(screen_->feedTableView->tableFooterView(), nullptr);
}

TEST_F(GroupTimelineTest, TheTipsOverAnEmptyOrClosedList) {
  // The private tip needs a visitor, cat1 1 and an answered role request. It shows with 0 feeds
  // and with 3, and a union has its own picture. The paid group's tip needs a visitor and an empty
  // list, so two feeds keep it away. A member's empty list shows the noFeed tip in a private
  // group, and in a public one when the reading level 3 is above his role 1.
  struct Case {
    const char* name;
    json group;
    bool member;
    int feeds;
    bool roleAnswered;
    const char* expected;  // "none", "noFeed", "private", "vip"
    std::string_view picture;
  } cases[] = {
      {"private_visitor", {{"cat1", 1}}, false, 0, true, "private", Timeline::kGroupPrivateTipPicture},
      {"private_union_visitor", {{"cat1", 1}, {"cat2", 1}}, false, 3, true, "private", Timeline::kUnionPrivateTipPicture},
      {"private_visitor_role_unknown", {{"cat1", 1}}, false, 2, false, "none", {}},
      {"private_member", {{"cat1", 1}}, true, 0, true, "noFeed", Timeline::kNoFeedPicture},
      {"vip_visitor", {{"cat1", 2}, {"needPay", 1}, {"settings", {{"STATUS_R_ROLE", 2}}}}, false, 0, true, "vip", {}},
      {"vip_visitor_with_feeds", {{"cat1", 2}, {"needPay", 1}}, false, 2, true, "none", {}},
      {"public_readable_empty", {{"cat1", 2}}, true, 0, true, "none", {}},
      {"public_unreadable_empty", {{"cat1", 2}, {"settings", {{"STATUS_R_ROLE", 3}}}}, true, 0, true, "noFeed",
       Timeline::kNoFeedPicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = group(c.group);
    if (c.member) join(g);
    ASSERT_NO_FATAL_FAILURE(open(g));
    ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(c.feeds, -1)));
    if (c.roleAnswered) answerRole(1);
    const std::string expected = c.expected;
    // A tip counts as shown when it has a superview, since the screen keeps the tip views even
    // while they are not on show. Checking all three makes sure that no second tip stands beside
    // the expected one.
    EXPECT_EQ(bool(screen_->noFeedNotifyView->superview()), expected == "noFeed");
    EXPECT_EQ(bool(screen_->privateLoserTipView->superview()), expected == "private");
    EXPECT_EQ(bool(screen_->vipGroupVisitorTipView->superview()), expected == "vip");
    if (expected == "noFeed") EXPECT_EQ(screen_->noFeedNotifyImageView->image(), ui::Image::named(c.picture));
    if (expected == "private") {
      EXPECT_EQ(screen_->privateLoserTipImageView->image(), ui::Image::named(c.picture));
      EXPECT_EQ(screen_->privateLoserTipView->frame().y(), screen_->headView->bounds().height());
    }
    // What shows is on top where it stands, not under the empty list's header.
    ui::ViewPtr shown = expected == "noFeed"    ? ui::ViewPtr(screen_->noFeedNotifyView)
                        : expected == "private" ? ui::ViewPtr(screen_->privateLoserTipView)
                        : expected == "vip"     ? ui::ViewPtr(screen_->vipGroupVisitorTipView)
                                                : nullptr;
    if (shown) {
      driver_.settle();
      // Later subviews are drawn over earlier ones, so the search starts at the tip and looks at
      // what follows it. A sibling covers the tip if it is visible, not clear and overlaps its
      // frame. This catches the empty list's header, which has to be clear here.
      const auto& siblings = shown->superview()->subviews();
      auto above = std::find(siblings.begin(), siblings.end(), shown);
      for (auto v = above; v != siblings.end(); ++v) {
        const bool covers = *v != shown && !(*v)->isHidden() && !(*v)->backgroundColor().isClear() &&
                            (*v)->frame().intersects(shown->frame());
        EXPECT_FALSE(covers) << (*v)->className() << " covers the tip";
      }
    }
    if (std::string(c.name) == "private_visitor" || std::string(c.name) == "vip_visitor") shot(c.name);
    nav_->popToRootViewController(false);
    // The cases share the id g1, so a membership left over from one would turn the next visitor
    // into a member.
    KRGroupsManager::shareInstance().removeGroupWithGroupId("g1");
    driver_.settle();
  }
}

TEST_F(GroupTimelineTest, AFailedRoleRequestKeepsThePrivateTipAway) {
  ASSERT_NO_FATAL_FAILURE(open(group({{"cat1", 1}})));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(0, -1)));
  ASSERT_NO_FATAL_FAILURE(answerLast(kRole, std::nullopt));
  // A failed request leaves the role unknown, which is not the same as being a visitor: isGetRole
  // stays false, myRole stays 0, and the private tip waits.
  EXPECT_FALSE(screen_->isGetRole);
  EXPECT_FALSE(screen_->privateLoserTipView->superview());
  EXPECT_EQ(screen_->myRole, 0);
}

// ---- Header -------------------------------------------------------------------------------------------

TEST_F(GroupTimelineTest, TheHeaderByModeGroupOrUnionAndOwner) {
  // The stand-alone header is 70 high, the tab's 253, and 316 for an owner who is still the
  // group's one member. A second member brings it back to 253, although the owner's picture stays.
  // A union has its own button titles and shows the count without the limit, "成员 12" instead of
  // "12/200".
  struct Case {
    const char* name;
    int type;
    json group;
    int myRole;
    double height;
    const char* add;
    const char* share;
    const char* members;
    std::string_view picture;
  } cases[] = {
      {"standalone", Timeline::kStandAlone, json::object(), 1, 70, "添加群成员", "分享群组", "12/200",
       Timeline::kEmptyHeadPicture},
      {"tab_group", Timeline::kGroupTab, json::object(), 1, 253, "添加群成员", "分享群组", "12/200",
       Timeline::kEmptyHeadPicture},
      {"tab_union", Timeline::kGroupTab, {{"cat2", 1}}, 1, 253, "添加盟成员", "分享盟", "成员 12",
       Timeline::kEmptyHeadPicture},
      {"tab_owner_alone", Timeline::kGroupTab, {{"members", 1}, {"role", 4}}, 4, 316, "添加群成员", "分享群组",
       "1/200", Timeline::kOwnerEmptyHeadPicture},
      {"tab_owner_with_two", Timeline::kGroupTab, {{"members", 2}, {"role", 4}}, 4, 253, "添加群成员", "分享群组",
       "2/200", Timeline::kOwnerEmptyHeadPicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = group(c.group);
    join(g);
    ASSERT_NO_FATAL_FAILURE(
        open(g, c.type, c.type == Timeline::kGroupTab ? std::make_shared<FakeContainer>() : nullptr));
    ASSERT_NO_FATAL_FAILURE(answerRole(c.myRole));
    EXPECT_EQ(screen_->headView->frame().height(), c.height);
    EXPECT_EQ(screen_->addMembersBtn->currentTitle(), c.add);
    EXPECT_EQ(screen_->shareGroupBtn->currentTitle(), c.share);
    EXPECT_EQ(screen_->membersLabel->text(), c.members);
    EXPECT_EQ(screen_->bkImageView->image(), ui::Image::named(c.picture));
    // The stand-alone header is given its picture too but keeps it hidden, so the picture check
    // above holds in both modes.
    EXPECT_EQ(screen_->bkImageView->isHidden(), c.type == Timeline::kStandAlone);
    if (c.type == Timeline::kGroupTab) shot(std::string("header_") + c.name);
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(GroupTimelineTest, TheMemberListsCountBecomesTheGroupsCount) {
  auto g = group({{"members", 1}, {"role", 4}});
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g, Timeline::kGroupTab, std::make_shared<FakeContainer>()));
  ASSERT_NO_FATAL_FAILURE(answerRole(4));
  EXPECT_EQ(screen_->headView->frame().height(), 316);
  // Called as the member list would call it, with no names and the new total of 2. The total is
  // written into the shared group record, and the owner's extra header height goes with it.
  screen_->groupMembersManDeletedMembers({}, 2);
  EXPECT_EQ(g->memberCount, 2);
  EXPECT_EQ(screen_->headView->frame().height(), 253) << "a second member is counted";
  EXPECT_EQ(screen_->membersLabel->text(), "2/200");
}

TEST_F(GroupTimelineTest, TheHeaderPictureFollowsThePull) {
  ASSERT_NO_FATAL_FAILURE(open(group(), Timeline::kGroupTab, std::make_shared<FakeContainer>()));
  auto table = screen_->feedTableView;
  // Scrolling on by 40 moves the picture up by the same 40, from -58.5 to -98.5. Pulling down by
  // 40 moves it 32 down without growing. At 100 it has grown from 320 to 370, and x = (320 - 370)
  // / 2 = -25 keeps it centred.
  struct Case {
    double y;
    ui::Rect frame;
  } cases[] = {{-100, {-25, -3, 370, 370}}, {0, {0, -58.5, 320, 320}}, {40, {0, -98.5, 320, 320}},
               {-40, {0, -26.5, 320, 320}}};
  for (const auto& c : cases) {
    table->setContentOffset({0, c.y});
    EXPECT_EQ(screen_->bkImageView->frame(), c.frame) << c.y;
  }
}

TEST_F(GroupTimelineTest, TheGroupPictureSheetIsTheOwnersButAlwaysOfferedRightAfterCreation) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g, Timeline::kGroupTab, std::make_shared<FakeContainer>()));
  // Role 3, a manager, is still refused: the picture belongs to role 4, the owner.
  struct Case {
    int myRole;
    bool offered;
  } cases[] = {{1, false}, {3, false}, {4, true}};
  for (const auto& c : cases) {
    // Asks for the role again, so that one open screen can go through the roles and there is a
    // fresh request to answer.
    screen_->refreshMyRole();
    ASSERT_NO_FATAL_FAILURE(answerRole(c.myRole));
    ASSERT_TRUE(driver_.tap(screen_->groupCoverBtn)) << driver_.lastMiss();
    driver_.settle();
    EXPECT_EQ(driver_.isShowing(Timeline::kGroupPictureSheetTitle), c.offered) << c.myRole;
    // The sheet is closed before the next round, as it would lie over the button.
    if (c.offered) ASSERT_TRUE(driver_.tapActionSheetButton(Timeline::kCancelTitle));
  }
  screen_->refreshMyRole();
  ASSERT_NO_FATAL_FAILURE(answerRole(1));
  // The step right after creation offers the sheet even though the last role answered was 1, and
  // it also sets isCreatGroupGoIn.
  screen_->addGroupPeople();
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(Timeline::kGroupPictureSheetTitle)) << "after creation, whatever the role";
  EXPECT_TRUE(screen_->isCreatGroupGoIn);
  ASSERT_TRUE(driver_.tapActionSheetButton(Timeline::kCancelTitle));
}

TEST_F(GroupTimelineTest, APickedGroupPictureShowsAtOnceAndTheOldOneComesBackWhenTheUploadFails) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g, Timeline::kGroupTab, std::make_shared<FakeContainer>()));
  auto picked = ui::Image::imageWithColor(ui::Color::redColor(), {100, 100});
  screen_->groupPicturePicked(picked, false);
  // The picture is on screen while the upload is still open, so a failure has to put back the one
  // it replaced, as the refusal below checks.
  EXPECT_EQ(screen_->bkImageView->image(), picked) << "shown before the service answers";
  auto sent = sentTo("/group/update_avatar");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].params.find("type=2"), std::string::npos) << sent[0].params;
  EXPECT_EQ(sent[0].fileType, "pic");
  // The bytes are compared with the same picture encoded at 0.4, so a change of quality or size on
  // the way would show.
  EXPECT_EQ(sent[0].data, picked->jpegData(0.4)) << "a JPEG at quality 0.4";
  ASSERT_NO_FATAL_FAILURE(answerLast("/group/update_avatar", refused("上传失败")));
  EXPECT_TRUE(driver_.isShowing("上传失败"));
  EXPECT_EQ(screen_->bkImageView->image(), ui::Image::named(Timeline::kEmptyHeadPicture)) << "the old picture is back";

  screen_->groupPicturePicked(picked, false);
  ASSERT_NO_FATAL_FAILURE(answerLast("/group/update_avatar", ok({{"gid", "g1"}, {"name", "新名字"}, {"cat1", 2}})));
  // The reply is merged into the record in place. The timeline goes on holding the same object and
  // sees the new name without being handed a new group.
  EXPECT_EQ(g->name(), "新名字") << "the groups manager merged the reply";
  EXPECT_EQ(screen_->groupInfo, g);
}

TEST_F(GroupTimelineTest, TheHeaderEntriesOpenTheirScreensForThisGroup) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  struct Case {
    // A pointer to member lets one loop tap four different buttons of whichever screen is open.
    std::shared_ptr<ui::Button> Timeline::*button;
    std::string_view kind;
  } cases[] = {{&Timeline::membersButton, KRScreenFactories::kGroupMembersMan.name},
               {&Timeline::addMembersBtn, KRScreenFactories::kInviteFriend.name},
               {&Timeline::shareGroupBtn, KRScreenFactories::kBarcodeCard.name},
               {&Timeline::ownerHeadButton, KRScreenFactories::kGroupTimeline.name}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(driver_.tap((*screen_).*c.button)) << driver_.lastMiss();
    driver_.settle();
    auto top = nav_->topViewController();
    ASSERT_NE(top, screen_);
    EXPECT_EQ(top->className(), c.kind);
    // Three entries lead to placeholder screens, whose arguments can be read back. The owner's
    // picture leads to a real timeline and takes the other branch.
    if (auto* placeholder = dynamic_cast<KRPlaceholderScreen*>(top.get())) {
      if (const auto* args = placeholder->args(KRScreenFactories::kGroupMembersMan)) {
        EXPECT_EQ(args->groupInfo, g);
        // The delegate is asked of the member list alone, as that screen reports its member count
        // back to this timeline.
        if (c.kind == KRScreenFactories::kGroupMembersMan.name)
          EXPECT_EQ(args->delegate.lock().get(), static_cast<GroupMembersManDelegate*>(screen_.get()));
      }
      if (const auto* card = placeholder->args(KRScreenFactories::kBarcodeCard)) {
        EXPECT_EQ(card->groupInfo, g);
        EXPECT_TRUE(card->showShareView);
      }
    } else {
      auto timeline = std::dynamic_pointer_cast<Timeline>(top);
      ASSERT_TRUE(timeline);
      // From a stand-alone timeline the owner's picture opens another stand-alone one for the same
      // group record.
      EXPECT_EQ(timeline->timeLineType, Timeline::kStandAlone);
      EXPECT_EQ(timeline->groupInfo, g);
    }
    // Back to the tested timeline, so the next button is tapped on the same screen.
    nav_->popToViewController(screen_, false);
    driver_.settle();
  }
}

TEST_F(GroupTimelineTest, TheRightButtonGoesBackToThisGroupsHomePageOrOpensOne) {
  auto g = group();
  join(g);
  KRScreenFactories::GroupHomeArgs home;
  home.groupInfo = g;
  auto homePage = KRScreenFactories::make(KRScreenFactories::kGroupHome, home);
  KRScreenFactories::GroupHomeArgs otherHome;
  otherHome.groupInfo = group({{"gid", "g2"}});
  // The stack is the root, this group's page, the page of g2 and then the timeline. Going back to
  // the nearest group page would land on g2, so the pages have to be told apart by their group.
  nav_->pushViewController(homePage, false);
  nav_->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupHome, otherHome), false);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_TRUE(driver_.tap(screen_->titleNavBarRightBtn));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), homePage) << "the other group's page is passed by";

  // With the stack emptied there is no page to return to, so the same button has to push a new one
  // for this group.
  nav_->popToRootViewController(false);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_TRUE(driver_.tap(Timeline::kGroupInfoTitle));
  driver_.settle();
  auto pushed = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(pushed && pushed->args(KRScreenFactories::kGroupHome));
  EXPECT_EQ(pushed->args(KRScreenFactories::kGroupHome)->groupInfo, g);
}

// ---- The group chat and the apply question ----------------------------------------------------------------

TEST_F(GroupTimelineTest, TheGroupChatIsMadeOnceAndFlipsInAndOut) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  // The first call makes the chat and shows it, the second takes its view away and keeps the
  // controller, so a third would show the same chat again.
  screen_->groupChatAction(nullptr);
  auto chat = screen_->chatViewController;
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->className(), KRScreenFactories::kChat.name);
  auto* args = std::dynamic_pointer_cast<KRPlaceholderScreen>(chat)->args(KRScreenFactories::kChat);
  ASSERT_TRUE(args);
  // The peer of a group chat is the letter G before the group id, so g1 becomes "Gg1".
  EXPECT_EQ(args->peerId, "Gg1");
  EXPECT_EQ(args->owner.lock(), screen_);
  EXPECT_EQ(args->chatDelegate.lock().get(), static_cast<ChatSetDelegate*>(screen_.get()));
  EXPECT_EQ(chat->view()->superview(), screen_->containerView);
  EXPECT_EQ(chat->view()->frame().y(), Timeline::kChatTop);
  // While the chat covers the table, the table gives up scrolling to the top and takes it back
  // when the chat leaves.
  EXPECT_FALSE(screen_->feedTableView->scrollsToTop());
  screen_->groupChatAction(nullptr);
  EXPECT_EQ(screen_->chatViewController, chat) << "made once";
  EXPECT_FALSE(chat->view()->superview());
  EXPECT_TRUE(screen_->feedTableView->scrollsToTop());

  // A rename in the chat's settings reaches the timeline's group record.
  args->chatDelegate.lock()->ChatSetChangeGroupName(std::string("周六爬山群"));
  EXPECT_EQ(screen_->groupInfo->name(), "周六爬山群");
}

TEST_F(GroupTimelineTest, AVisitorIsAskedToApplyUnlessHeAppliedWithinADay) {
  auto owner = std::make_shared<FakeContainer>();
  ASSERT_NO_FATAL_FAILURE(open(group(), Timeline::kGroupTab, owner));
  // Without an earlier application the question comes, 23 hours after one it does not, and at
  // exactly 24 hours it comes again, so the waiting time ends at the full day.
  struct Case {
    std::optional<double> appliedAgo;
    bool asked;
  } cases[] = {{std::nullopt, true}, {23 * 3600.0, false}, {24 * 3600.0, true}};
  for (const auto& c : cases) {
    // A reference to the manager's own map, so the entry set here is what the timeline reads. It
    // is erased first so that one case does not carry over into the next.
    auto& applied = KRGroupsManager::shareInstance().hasApplyGroupIds();
    applied.erase("g1");
    if (c.appliedAgo) applied["g1"] = base::Clock::now() - *c.appliedAgo;
    screen_->groupChatAction(nullptr);
    driver_.settle();
    EXPECT_EQ(driver_.isShowing(Timeline::kApplyQuestion), c.asked) << c.appliedAgo.value_or(-1);
    if (c.asked) ASSERT_TRUE(driver_.tapAlertButton(Timeline::kApplyTitle));
    driver_.settle();
    EXPECT_FALSE(screen_->chatViewController) << "a visitor gets no chat";
  }
  // Two of the three cases asked, and in both the application went to the container.
  EXPECT_EQ(owner->applications, 2);
}

// ---- Publishing -------------------------------------------------------------------------------------------------

TEST_F(GroupTimelineTest, ThePanelOpensAndClosesAndTheChatsRequestOnlyOpensIt) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  const double h = screen_->containerView->bounds().height();
  EXPECT_EQ(screen_->publicFeedBtn->frame().y(), h - 34);
  ASSERT_TRUE(driver_.tap(screen_->publicFeedBtn));
  EXPECT_TRUE(screen_->isPublishViewShown());
  // The panel is 106 high and slides up from below the container. The button rides on top of it,
  // from h - 34 to h - 140, which is 106 further up.
  EXPECT_EQ(screen_->publishFeedNewView->frame().y(), h - 106);
  EXPECT_EQ(screen_->publicFeedBtn->frame().y(), h - 140);
  shot("panel_open");
  // The message asks for the panel to be open and is no switch: true over an open panel changes
  // nothing, and false below leaves a closed one closed.
  base::NotificationCenter::defaultCenter().post(GroupContainer::kShowPublishViewNotification, nullptr, json(true));
  EXPECT_TRUE(screen_->isPublishViewShown()) << "already open: nothing";
  ASSERT_TRUE(driver_.tap(screen_->publicFeedBtn));
  EXPECT_FALSE(screen_->isPublishViewShown());
  EXPECT_EQ(screen_->publishFeedNewView->frame().y(), h);
  base::NotificationCenter::defaultCenter().post(GroupContainer::kShowPublishViewNotification, nullptr, json(false));
  EXPECT_FALSE(screen_->isPublishViewShown());
  base::NotificationCenter::defaultCenter().post(GroupContainer::kShowPublishViewNotification, nullptr, json(true));
  EXPECT_TRUE(screen_->isPublishViewShown());
  // Touch down is enough to close the panel; the background button does not wait for the finger to
  // lift.
  screen_->pulishViewShowBkBtn->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
  EXPECT_FALSE(screen_->isPublishViewShown()) << "a touch behind the panel closes it";
}

TEST_F(GroupTimelineTest, ThePublishingRightsDecideWhatOpens) {
  // The record's role and the service's answer agree in each case. A missing level and a level of
  // 0 let a member with role 1 write, while a higher level refuses him. Text and album share
  // STATUS_W_ROLE, and activities have ACTIVITY_W_ROLE. An announcement needs no setting: role 3
  // may make one and role 1 gets the tip.
  struct Case {
    const char* name;
    json settings;
    int role;
    int myRole;
    void (Timeline::*entry)(ui::Control*);
    std::string_view tip;  // empty: the screen of `opens` is pushed
    std::string_view opens;
  } cases[] = {
      {"text_missing_level", json::object(), 1, 1, &Timeline::publishTextAction, {}, KRScreenFactories::kFeedPublic.name},
      {"text_zero_level", {{"STATUS_W_ROLE", 0}}, 1, 1, &Timeline::publishTextAction, {},
       KRScreenFactories::kFeedPublic.name},
      {"text_refused", {{"STATUS_W_ROLE", 3}}, 1, 1, &Timeline::publishTextAction, Timeline::kNoRightTip, {}},
      {"album_refused", {{"STATUS_W_ROLE", 2}}, 1, 1, &Timeline::pulishFeedFromLibraryAction, Timeline::kNoRightTip, {}},
      {"activity_allowed", {{"ACTIVITY_W_ROLE", 3}}, 3, 3, &Timeline::publishActivityAction, {},
       KRScreenFactories::kCreateActivity.name},
      {"activity_refused", {{"ACTIVITY_W_ROLE", 3}}, 1, 1, &Timeline::publishActivityAction, Timeline::kNoRightTip, {}},
      {"announcement_member", json::object(), 1, 1, &Timeline::publishAnnouncementAction,
       Timeline::kGroupAnnouncementTip, {}},
      {"announcement_manager", json::object(), 3, 3, &Timeline::publishAnnouncementAction, {},
       KRScreenFactories::kFeedPublic.name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = group({{"role", c.role}, {"settings", c.settings}});
    join(g);
    ASSERT_NO_FATAL_FAILURE(open(g));
    ASSERT_NO_FATAL_FAILURE(answerRole(c.myRole));
    ((*screen_).*c.entry)(nullptr);
    driver_.settle();
    if (!c.tip.empty()) {
      EXPECT_TRUE(driver_.isShowing(c.tip));
      // A refusal stays on the timeline with its tip, and no screen is pushed.
      EXPECT_EQ(nav_->topViewController(), screen_);
    } else {
      ASSERT_NE(nav_->topViewController(), screen_);
      EXPECT_EQ(nav_->topViewController()->className(), c.opens);
    }
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(GroupTimelineTest, TheAlbumEntryClosesThePanelAndOffersNinePictures) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_TRUE(driver_.tap(screen_->publicFeedBtn));
  ASSERT_TRUE(driver_.tap(screen_->publishAlbumButton));
  driver_.settle();
  EXPECT_FALSE(screen_->isPublishViewShown());
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav_->presentedViewController());
  ASSERT_TRUE(picker);
  // Nine is the number of pictures the picker lets a user choose for one feed.
  EXPECT_EQ(picker->maxSelectNum(), 9);
  nav_->dismissViewController(false);
  driver_.settle();
}

// Managers are shown where announcements are made: a notice over the
// publish button opens the panel, whose entry names the group's or the
// union's announcement, and leads to the announcement composer.
TEST_F(GroupTimelineTest, ManagersAreShownWhereTheAnnouncementIsMade) {
  // Roles 3 and 4 get the notice and role 1 does not, though the panel entry is named for
  // everyone. For a union with cat2 1 both texts change.
  struct Case {
    const char* name;
    json extra;
    int myRole;
    std::string_view notice;  // empty: none
    std::string_view entry;
  } cases[] = {
      {"owner", json::object(), 4, Timeline::kGroupAnnouncementNotice, Timeline::kGroupAnnouncementTitle},
      {"admin", json::object(), 3, Timeline::kGroupAnnouncementNotice, Timeline::kGroupAnnouncementTitle},
      {"member", json::object(), 1, {}, Timeline::kGroupAnnouncementTitle},
      {"union_admin", {{"cat2", 1}}, 3, Timeline::kUnionAnnouncementNotice, Timeline::kUnionAnnouncementTitle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sign that the notice has done its work is kept in the user defaults, so it is removed
    // before each case, or the owner's case would silence the admin's.
    base::UserDefaults::standard().removeObjectForKey(Timeline::kAnnouncementNoticeGuideKey);
    auto g = group(c.extra);
    join(g);
    ASSERT_NO_FATAL_FAILURE(open(g));
    // At this point only the record's role is there. The notice has to wait for the service's
    // answer.
    EXPECT_FALSE(driver_.isShowing(Timeline::kGroupAnnouncementNotice)) << "not before the role is known";
    ASSERT_NO_FATAL_FAILURE(answerRole(c.myRole));
    if (c.notice.empty()) {
      EXPECT_FALSE(driver_.isShowing(Timeline::kGroupAnnouncementNotice));
      EXPECT_FALSE(screen_->notifyView->superview());
    } else {
      ASSERT_TRUE(driver_.isShowing(c.notice));
      const ui::Rect notice = screen_->notifyView->frame();
      // The notice must end above the button, so that it does not take the button's taps.
      EXPECT_LE(notice.maxY(), screen_->publicFeedBtn->frame().y()) << "over the button, not on it";
      EXPECT_GE(notice.x(), 0);
      if (std::string_view(c.name) == "owner") shot("announcement_notice");
      ASSERT_TRUE(driver_.tap(c.notice));
      driver_.settle();
      EXPECT_TRUE(screen_->isPublishViewShown()) << "the notice opens the panel";
      EXPECT_FALSE(driver_.isShowing(c.notice)) << "its work is done";
    }
    // After a notice the panel is already open, and another tap would close it. The member, who
    // got none, opens it himself.
    if (!screen_->isPublishViewShown()) ASSERT_TRUE(driver_.tap(screen_->publicFeedBtn));
    driver_.settle();
    ASSERT_TRUE(driver_.isShowing(c.entry));
    if (std::string_view(c.name) == "owner") shot("announcement_panel");
    if (c.myRole >= 3) {
      ASSERT_TRUE(driver_.tap(c.entry));
      driver_.settle();
      ASSERT_NE(nav_->topViewController(), screen_);
      EXPECT_EQ(nav_->topViewController()->className(), KRScreenFactories::kFeedPublic.name);
      EXPECT_TRUE(driver_.isShowing("新公告")) << "the announcement composer";
      nav_->popViewController(false);
      driver_.settle();
      // Refreshing the group display runs the decision about the notice again on the same screen.
      // Opening the timeline anew below does the same on a new one, where the stored sign alone
      // can hold it back.
      screen_->refreshGroupInfoShow();
      driver_.settle();
      EXPECT_FALSE(driver_.isShowing(c.notice)) << "not back once found";
      nav_->popToRootViewController(false);
      driver_.settle();
      ASSERT_NO_FATAL_FAILURE(open(g));
      ASSERT_NO_FATAL_FAILURE(answerRole(c.myRole));
      EXPECT_FALSE(driver_.isShowing(c.notice)) << "nor on this device's next visit";
      EXPECT_FALSE(screen_->publicFeedBtn->isHidden()) << "the button itself stays";
    }
    nav_->popToRootViewController(false);
    driver_.settle();
  }
  // The defaults outlive the test, so the key of the last case is taken out for the tests that
  // follow.
  base::UserDefaults::standard().removeObjectForKey(Timeline::kAnnouncementNoticeGuideKey);
}

TEST_F(GroupTimelineTest, AUnionsAnnouncementTipNamesItsManagers) {
  auto g = group({{"cat2", 1}});
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  screen_->publishAnnouncementAction(nullptr);
  EXPECT_TRUE(driver_.isShowing(Timeline::kUnionAnnouncementTip));
}

TEST_F(GroupTimelineTest, ACameraPictureReachesTheComposerAtMost640Wide) {
  // The width alone is limited. 1280 x 960 is halved to 640 x 480, and 600 x 900 stays although it
  // is taller than 640. For 641 x 3 the height comes to 3 * 640 / 641 = 2.995 and must be 3, so
  // cutting off the fraction would fail.
  struct Case {
    ui::Size in, out;
  } cases[] = {{{1280, 960}, {640, 480}}, {{600, 900}, {600, 900}}, {{641, 3}, {640, 3}}};
  for (const auto& c : cases) {
    auto picture = ui::Image::imageWithColor(ui::Color::whiteColor(), c.in);
    auto prepared = Timeline::preparedCameraPicture(picture);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->size(), c.out) << c.in.width;
  }
}

TEST_F(GroupTimelineTest, InsertionKeepsAtMostTheAnnouncementCountOfPinnedFeedsOnTop) {
  // A pinned feed goes to the front, and the last pinned one goes when there are too many: n
  // before a and b with a limit of 2 drops b. With a limit of 0 it is not inserted at all. An
  // ordinary feed goes below the last pinned one, which is the end of the list when all are
  // pinned.
  struct Case {
    const char* name;
    int announcementCount;
    std::vector<std::string> before;  // "^" marks a pinned feed
    std::string inserted;
    std::vector<std::string> after;
  } cases[] = {
      {"third_pinned_drops_the_second", 2, {"a^", "b^", "c"}, "n^", {"n^", "a^", "c"}},
      {"pinned_under_the_limit", 2, {"a^", "c"}, "n^", {"n^", "a^", "c"}},
      {"no_pinned_allowed", 0, {"a", "b"}, "n^", {"a", "b"}},
      {"ordinary_under_pinned", 2, {"a^", "b^", "c"}, "n", {"a^", "b^", "n", "c"}},
      {"ordinary_all_pinned", 2, {"a^", "b^"}, "n", {"a^", "b^", "n"}},
      {"ordinary_empty", 2, {}, "n", {"n"}},
  };
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->setGlobalDefaultConfig({{"variables", {{"announcement_count", c.announcementCount}}}});
    // An empty list that counts as read, unlike the reset after the loop, which leaves no list at
    // all.
    screen_->feedInfos.emplace();
    // The ids are one letter long, so a second character can only be the pin mark.
    for (const auto& id : c.before) screen_->feedInfos->push_back(feed(id.substr(0, 1), id.size() > 1));
    screen_->mockInsertFeed(feed(c.inserted.substr(0, 1), c.inserted.size() > 1));
    EXPECT_EQ(idsOf(screen_->feedInfos), c.after);
  }
  screen_->feedInfos.reset();
  screen_->mockInsertFeed(feed("n"));
  EXPECT_EQ(idsOf(screen_->feedInfos), (std::vector<std::string>{"n"})) << "a list not read yet starts";
}

TEST_F(GroupTimelineTest, AStartedPublicationIsInsertedAndOnlyAPictureFeedScrollsAndTellsTheFlight) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, pageOf({feedJson("p", {{"is_top", 1}}), feedJson("a")}, -1)));
  // The pin is set on the record itself, so there is one pinned row whatever the reply's is_top
  // does.
  screen_->feedInfos->front()->isTop = true;
  auto& center = base::NotificationCenter::defaultCenter();
  int scrolled = 0;
  base::ScopedObservation seen(center, center.addObserver(this, std::string(KRFeedPulishManager::kTableScrollFinishNotification),
                                                          nullptr, [&](const base::Notification&) { ++scrolled; }));
  auto post = [&](const std::shared_ptr<KRFeedInfo>& f) {
    // The raw pointer names the sender, while the shared record travels in the payload, which is
    // where the timeline takes the feed from.
    center.post(KRFeedPulishManager::kFeedStartNotification, f.get(), nullptr, std::any(f));
    driver_.settle();
  };

  auto text = std::make_shared<KRFeedInfo>();
  text->groupId = "g1";
  text->text = "只有字";
  const ui::Point before = screen_->feedTableView->contentOffset();
  post(text);
  // Index 1 is right below the pinned row, and the record in the list is the posted one, not a
  // copy.
  EXPECT_EQ(screen_->feedInfos->at(1), text) << "under the pinned feed";
  EXPECT_TRUE(text->isAnimationSending);
  EXPECT_EQ(screen_->feedTableView->contentOffset(), before);
  EXPECT_EQ(scrolled, 0);
  EXPECT_EQ(screen_->headView->frame().height(), 0) << "the stand-alone header makes room";

  auto pictures = std::make_shared<KRFeedInfo>();
  pictures->groupId = "g1";
  // The bytes are no real picture. Having an entry in images is what makes this a picture feed.
  pictures->images = {base::Data{1, 2, 3}};
  post(pictures);
  EXPECT_EQ(screen_->feedInfos->at(1), pictures);
  // The one pinned row above the new feed is part of the sum, 0 - 60 + 61 = 1. The message that
  // scrolling is done follows, as the flying picture needs to know where to land.
  EXPECT_EQ(screen_->feedTableView->contentOffset().y, 0 - 60 + 61) << "one pinned row";
  EXPECT_EQ(scrolled, 1);

  auto elsewhere = std::make_shared<KRFeedInfo>();
  elsewhere->groupId = "other";
  elsewhere->images = {base::Data{1}};
  post(elsewhere);
  // The feeds p and a from the page and the two published ones. The feed of the other group has a
  // picture as well, yet it neither joins the list nor scrolls it.
  EXPECT_EQ(screen_->feedInfos->size(), 4u);
  EXPECT_EQ(scrolled, 1);

  // The message carries no feed, so it ends the sending state of both published feeds at once.
  center.post(KRFeedPulishManager::kFeedAnimationFinishNotification);
  driver_.settle();
  EXPECT_FALSE(pictures->isAnimationSending);
  EXPECT_FALSE(text->isAnimationSending);
}

TEST_F(GroupTimelineTest, APublicationForAnotherGroupOnlyBringsBackTheFeedList) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(1, -1)));
  ASSERT_TRUE(driver_.tap(std::string(FeedChooseButton::kEssenceTitle)));
  auto elsewhere = std::make_shared<KRFeedInfo>();
  elsewhere->groupId = "other";
  base::NotificationCenter::defaultCenter().post(KRFeedPulishManager::kFeedStartNotification, elsewhere.get(),
                                                 nullptr, std::any(elsewhere));
  driver_.settle();
  // The switch back to the feed list comes with any started publication, while the insertion
  // depends on the group id, so the list still has its one feed.
  EXPECT_EQ(screen_->feedType, Timeline::kFeedList);
  EXPECT_EQ(screen_->feedInfos->size(), 1u);
}

TEST_F(GroupTimelineTest, ScrollingOnFadesTheButtonOnlyOverTheFeedTable) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(10, -1)));
  for (auto table : {screen_->feedTableView, screen_->essenceTableView}) {
    const bool feedTable = table == screen_->feedTableView;
    // Both tables run on one screen, so the button is made fully visible again and the offset set
    // back to 10 before each round.
    screen_->setPublishViewsAlpha(1, false);
    Timeline::setLastScrollOffset({0, 10});
    // From 10 to 50 is scrolling on, which fades the button over the feed table alone. Going from
    // 50 to 20 is scrolling back and shows it again. The offset is stored for both tables.
    table->setContentOffset({0, 50});
    driver_.settle();
    EXPECT_EQ(screen_->publicFeedBtn->alpha(), feedTable ? 0 : 1);
    EXPECT_EQ(Timeline::lastScrollOffset().y, 50) << "the offset is kept";
    table->setContentOffset({0, 20});  // back up, not decelerating
    driver_.settle();
    EXPECT_EQ(screen_->publicFeedBtn->alpha(), 1);
  }
}

TEST_F(GroupTimelineTest, TheContainersBottomBarHidesPublishingUntilItGoes) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g, Timeline::kGroupTab, std::make_shared<FakeContainer>()));
  const double height = screen_->view()->frame().height();
  screen_->setSubViewTableViewDelHeight(49);
  EXPECT_TRUE(screen_->publicFeedBtn->isHidden());
  EXPECT_EQ(screen_->view()->frame().height(), height - 49);
  // Appearing again works out the button's visibility anew, and that must not bring it back while
  // the bar still takes its 49 points.
  screen_->viewWillAppear(false);
  EXPECT_TRUE(screen_->publicFeedBtn->isHidden()) << "still covered";
  screen_->setSubViewTableViewDelHeight(0);
  EXPECT_FALSE(screen_->publicFeedBtn->isHidden());
}

TEST_F(GroupTimelineTest, QueuedFeedsComeBackWithEveryFirstPage) {
  auto g = group();
  join(g);
  ASSERT_NO_FATAL_FAILURE(open(g));
  auto queued = std::make_shared<KRFeedInfo>();
  queued->groupId = "g1";
  queued->text = "还在排队";
  auto& queue = KRFeedPulishManager::shareInstance();
  queue.login();
  queue.pulishFeed(queued);
  // The queue stores its feeds apart from the call, so the writes are finished before the page is
  // answered.
  queue.flushWritesForTesting();
  env_.runUntilIdle();
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(2, -1)));
  // Two feeds from the reply and the queued one, which the service does not know yet. It is put in
  // front of the page, or it would be gone from sight after a refresh.
  ASSERT_EQ(screen_->feedInfos->size(), 3u);
  EXPECT_EQ(screen_->feedInfos->front()->text, "还在排队");
  // The fixture's own TearDown purges the groups manager but not this queue, and a feed left in it
  // would turn up in later tests.
  KRFeedPulishManager::purgeSharedInstance();
}

TEST_F(GroupTimelineTest, BackRightAfterCreatingTheGroupGoesToTheFirstTab) {
  auto tabs = std::make_shared<KRTabBarViewController>();
  tabs->viewControllers = {std::make_shared<KRPlaceholderScreen>("MsgMainViewController", std::any{}),
                           std::make_shared<KRPlaceholderScreen>("MineViewController", std::any{})};
  // The index has to be set before the view is first asked for, because loading the view is what
  // makes it the selected tab. Starting on tab 1 makes the later change to 0 visible.
  tabs->initialIndex = 1;
  tabs->view();
  app_->tabs = tabs;
  ASSERT_EQ(tabs->selectedIndex(), 1u);
  KRScreenFactories::GroupTimelineArgs args;
  args.groupInfo = group();
  args.timeLineType = Timeline::kStandAlone;
  // open has no parameter for this flag, so the arguments are put together here by hand.
  args.isCreatGroupGoIn = true;
  screen_ = std::dynamic_pointer_cast<Timeline>(KRScreenFactories::make(KRScreenFactories::kGroupTimeline, args));
  ASSERT_TRUE(screen_);
  EXPECT_TRUE(screen_->isCreatGroupGoIn);
  nav_->pushViewController(screen_, false);
  driver_.settle();
  screen_->backAction(nullptr);
  driver_.settle();
  // After creating a group, back does not pop the timeline. It selects the first tab of the app's
  // tab bar instead, so the top screen stays and the index goes from 1 to 0.
  EXPECT_EQ(nav_->topViewController(), screen_) << "not popped";
  EXPECT_EQ(tabs->selectedIndex(), 0u);
}

}  // namespace group_timeline_view_controller2_test
}  // namespace parlix
