// The multi-mode timeline against the local service: what each mode asks and
// lists, its title, its empty tip, the created/joined chooser, paging (and a
// newer first page outrunning a page in flight), the pull's guards, the
// publishing levels and a created activity being joined.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Views/FeedChooseButton.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "feeds/KRFeedsSetup.h"
#include "feeds/timelines/MineTimeLineViewController.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace mine_timeline_e2e_test {

using json = nlohmann::json;
using Screen = MineTimeLineViewController;

constexpr const char* kAccount = "13900000781";
constexpr const char* kPassword = "pass-m";
// The signed-in user belongs to both groups, likes two of the activities and wrote one status.
// kHost owns the groups and creates the activities. kIdle gets no membership, feed or like, so its
// lists come back empty.
constexpr const char* kMe = "30781";
constexpr const char* kHost = "30782";
constexpr const char* kIdle = "30783";
// These four paths serve modes 0 to 3 in that order. The tests count requests per path to tell a
// list that was asked for from one that was merely shown again.
constexpr const char* kStatusesPath = "/groups/statuses/user_timeline";
constexpr const char* kCreatedPath = "/groups/statuses/activity/user_create";
constexpr const char* kJoinedPath = "/groups/statuses/activity/user_join";
constexpr const char* kGroupPath = "/groups/statuses/timeline";
// Twelve is two more than the screen's page of 10, so the first page is full and the second one is
// both short and last.
constexpr int kHostActivities = 12;

// An empty bottom screen for the navigation stack. It gives popToRootViewController something to
// return to, so a timeline can be taken off before the next is pushed.
class Root : public ui::ViewController {};

// Runs the screen against a seeded local service. A test calls signInHere() first, because that
// builds the window and navigation open() pushes onto; then open() makes a screen, and listed()
// waits for its list. Requests and feeds go through host_, which the base fixture provides along
// with env_.
class MineTimeLineTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("mine-timeline",
                      {{kAccount, kPassword, kMe, "我"}, {"13900000782", "pass-h", kHost, "林小红"},
                       {"13900000783", "pass-i", kIdle, "阿美"}},
                      [this](service::ServiceStore& store) {
                        // This group holds the seeded feeds. Its id is known once the store has
                        // made it, so the tests read it from gid_ rather than from a constant.
                        gid_ = store.createGroup(kHost, {{"name", "徒步"}, {"cat1", 2}});
                        store.addMember(gid_, kMe);
                        // A second group with the same two people and no feeds, which gives the
                        // group mode an empty list to show.
                        quiet_ = store.createGroup(kHost, {{"name", "空群"}, {"cat1", 2}});
                        store.addMember(quiet_, kMe);
                        service::FeedStore feeds(store);
                        for (int i = 0; i < kHostActivities; ++i) {
                          const int64_t id = add(feeds, kHost, gid_, 2, "活动" + std::to_string(i));
                          // Activities 0 and 1 are liked by kMe, and the joined list is expected
                          // to hold exactly these two. Changing this bound changes the row counts
                          // the joined tests expect.
                          if (i < 2) feeds.like(id, kMe);
                        }
                        // With fflag 0 this is a status, not an activity, so kMe has one entry in
                        // the statuses list and none in the created list.
                        add(feeds, kMe, gid_, 0, "我在群里说");
                      });
  }
  // Stores one feed and returns its id. The shape of the text depends on fflag: for 2 it is a JSON
  // object with topic and start_time, otherwise the text is stored as given.
  static int64_t add(service::FeedStore& feeds, const std::string& uid, const std::string& gid, int64_t fflag,
                     const std::string& text) {
    service::FeedStore::Feed feed;
    feed.uid = uid;
    feed.gid = gid;
    feed.fflag = fflag;
    // Activities start in two days.
    feed.text = fflag == 2 ? json{{"topic", text}, {"start_time", service::serviceDate(service::ServiceStore::now() + 48 * 3600)}}.dump()
                           : text;
    return feeds.addFeed(std::move(feed));
  }

  // Takes things down from the top: the screen, then the window's root, the window and the
  // navigation. The screen factories and the two managers are shared by the whole process, so they
  // are reset here, before the base fixture stops, to keep one test's state out of the next.
  void TearDown() override {
    screen_.reset();
    // A test that stopped before signInHere() made the window arrives here with a null pointer.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    KRScreenFactories::resetForTesting();
    KRGroupsManager::purgeSharedInstance();
    KRFeedPulishManager::purgeSharedInstance();
    MsgManagerServiceTest::TearDown();
  }

  void signInHere() {
    // Both managers are created before signing in, so they already exist when the sign-in happens.
    KRGroupsManager::shareInstancePtr();
    KRFeedPulishManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kMe));
    // The group list arrives some time after the sign-in. Waiting for gid_ makes sure the manager
    // knows the group before a timeline is opened.
    ASSERT_TRUE(waitTicking([&] { return KRGroupsManager::shareInstancePtr()->getGroupInfoByGid(gid_) != nullptr; }));
    installFeedsScreens();
    window_ = ui::Window::make();
    window_->makeKeyAndVisible();
    nav_ = KRNavigationController::make(std::make_shared<Root>());
    window_->setRootViewController(nav_);
    driver_.settle();
  }

  // Builds a user by hand with just an id and a nickname, which is what an opener's arguments need
  // here; nothing is fetched.
  static std::shared_ptr<KRUserInfo> user(const std::string& uid, const std::string& name) {
    auto u = std::make_shared<KRUserInfo>();
    u->uid = uid;
    u->setNickName(name);
    return u;
  }
  // Takes the fields by value because it writes the gid into them. Callers add what the case
  // depends on, such as role or settings; without them the group carries its id alone.
  std::shared_ptr<KRGroupInfo> group(const std::string& gid, json extra = json::object()) {
    extra["gid"] = gid;
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupInfoByDic(extra);
    return g;
  }
  // The screen pushed as an opener does, once made.
  void open(KRScreenFactories::MineTimeLineArgs args) {
    // Popping to the root removes the previous timeline and also whatever was pushed above it,
    // such as the activity creator left by the case before.
    if (screen_) {
      nav_->popToRootViewController(false);
      driver_.settle();
    }
    // Cleared before the screen is made, since opening can already send requests. Counts and last
    // requests after open() therefore belong to this visit, and a first page counts as 1.
    host_->api().clearRequests();
    screen_ = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kMineTimeLine, args));
    ASSERT_TRUE(screen_);
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  // Takes the list by reference so that the wait sees the screen fill it in. A stored page
  // satisfies it as well as a live one, and so does an empty page, because the optional is unset
  // only until some first page arrives. Returns false when the wait runs out.
  bool listed(const std::optional<Screen::FeedList>& list) {
    const bool done = waitTicking([&] { return list.has_value(); });
    driver_.settle();
    return done;
  }
  std::vector<std::string> texts(const std::optional<Screen::FeedList>& list) const {
    std::vector<std::string> out;
    // An activity's text is JSON with a start time that differs from run to run, so it is reduced
    // to a fixed word. Other feeds give their text, and an unset list gives no entries.
    for (const auto& f : list.value_or(Screen::FeedList{})) out.push_back(f->fflag == 2 ? "activity" : f->text.value_or(""));
    return out;
  }
  // The picture the activity tip shows, or "" while it is not shown.
  std::string tipPicture() const {
    // Being in the view tree is what counts as shown. The statuses mode has its own tip,
    // noFeedTipImageView, which this does not look at.
    if (!screen_->noActivityTipView->superview()) return "";
    auto image = screen_->noActivityImageView->image();
    // The question mark tells a tip shown without a picture from one that is not shown at all.
    return image ? image->name() : "?";
  }
  // A pull on the table past the refresh distance, released.
  void pull(const std::shared_ptr<ui::TableView>& table) {
    // The point taken is the table's centre. The drag runs from 100 above it to 120 below, 220 in
    // all, well past kPullDistance of 60, so letting go starts a refresh unless one is held back.
    const ui::Point top = uitest::UIDriver::screenCenterOf(*table);
    driver_.drag({top.x, top.y - 100}, {top.x, top.y + 120}, 12);
    driver_.settle();
  }

  std::string gid_, quiet_;
  uitest::UIDriver driver_{env_};
  std::shared_ptr<Screen> screen_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

// Opens the screen once per mode and checks the request it sends as well as the rows it shows, so
// a mode that asks the wrong path or mixes up the lists fails under its own name.
TEST_F(MineTimeLineTest, EachModeAsksForItsOwnListAndShowsIt) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  struct Case {
    const char* what;
    int mode;
    const char* path;
    json params;  // beyond cursor and count
    size_t rows;
    const char* first;
    const char* shot;
  };
  // The row counts follow from the seed: one status by kMe, 10 of the host's 12 activities for the
  // created and group lists, and the two activities kMe liked. Parameter values are strings,
  // feature included, because they are compared with the query text.
  const std::vector<Case> cases = {
      {"my group statuses", Screen::kStatuses, kStatusesPath, {{"uid", kMe}, {"status_type", "group_status"}}, 1,
       "我在群里说", "mine-timeline-statuses"},
      {"the host's created activities", Screen::kCreated, kCreatedPath, {{"uid", kHost}}, 10, "activity",
       "mine-timeline-created"},
      {"my joined activities", Screen::kJoined, kJoinedPath, {{"uid", kMe}}, 2, "activity", "mine-timeline-joined"},
      {"the group's activities", Screen::kGroupActivities, kGroupPath, {{"group_id", gid_}, {"feature", "2"}}, 10,
       "activity", "mine-timeline-group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KRScreenFactories::MineTimeLineArgs args;
    args.acType = c.mode;
    args.userInfo = c.mode == Screen::kCreated ? user(kHost, "林小红") : user(kMe, "我");
    if (c.mode == Screen::kGroupActivities) args.groupInfo = group(gid_, {{"role", 1}});
    ASSERT_NO_FATAL_FAILURE(open(args));
    // Modes 1 and 2 load through the chooser alone; the opener chose the mode.
    if (c.mode == Screen::kCreated || c.mode == Screen::kJoined) screen_->feedsTypeSwitch(c.mode, true, false);
    // The joined list has its own member; the other three modes share feedInfos. The reference is
    // taken after open() because each case has a new screen.
    auto& list = c.mode == Screen::kJoined ? screen_->joinActivityInfos : screen_->feedInfos;
    ASSERT_TRUE(listed(list));
    auto asked = host_->api().lastRequest(c.path);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->method, "GET");
    EXPECT_EQ(asked->param("cursor"), "-1");
    EXPECT_EQ(asked->param("count"), "10");
    // A first page is marked by cursor -1 alone, with no since_id beside it.
    EXPECT_FALSE(asked->param("since_id"));
    for (const auto& [key, value] : c.params.items()) EXPECT_EQ(asked->param(key), value.get<std::string>()) << key;
    EXPECT_EQ(list->size(), c.rows);
    EXPECT_EQ(texts(list).front(), c.first);
    EXPECT_EQ(tipPicture(), "");
    EXPECT_EQ(screen_->tableView->numberOfRowsInSection(0), int(c.rows));
    uitest::keepScreenshot(driver_, c.shot);
  }
}

// The signed-in user gets a fixed title; others are named. Names counting 6 or more are cut to 4:
// 林小红 counts 2+2+2 = 6, so two characters remain, while Amanda also counts 6 and keeps four
// letters.
TEST_F(MineTimeLineTest, TheStatusesTitleNamesTheUserCountingAChineseCharacterAsTwo) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  const std::vector<std::pair<std::shared_ptr<KRUserInfo>, std::string>> cases = {
      {user(kMe, "我"), "我的群动态"},
      {user(kIdle, "阿美"), "阿美的群动态"},           // counted 4: whole
      {user(kHost, "林小红"), "林小...的群动态"},      // counted 6: cut to 4
      {user(kIdle, "Amy"), "Amy的群动态"},             // counted 3
      {user(kIdle, "Amanda"), "Aman...的群动态"},      // counted 6
  };
  for (const auto& [who, title] : cases) {
    KRScreenFactories::MineTimeLineArgs args;
    args.acType = Screen::kStatuses;
    args.userInfo = who;
    ASSERT_NO_FATAL_FAILURE(open(args));
    // No wait for the list is needed, as the title depends on the user passed in and not on a
    // page.
    EXPECT_EQ(screen_->title(), title) << *who->nickName();
  }
}

// The created, joined and group modes replace the table with a tip that has its own picture. The
// statuses mode puts its tip inside the table, and a last step shows when an empty page brings no
// tip.
TEST_F(MineTimeLineTest, AnEmptyListShowsTheTipOfItsMode) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  struct Case {
    int mode;
    std::string picture;
    const char* shot;
  };
  const std::vector<Case> cases = {
      {Screen::kCreated, std::string(Screen::kNoCreatedPicture), "mine-timeline-created-empty"},
      {Screen::kJoined, std::string(Screen::kNoJoinedPicture), "mine-timeline-joined-empty"},
      {Screen::kGroupActivities, std::string(Screen::kNoGroupActivityPicture), "mine-timeline-group-empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    KRScreenFactories::MineTimeLineArgs args;
    args.acType = c.mode;
    args.userInfo = user(kIdle, "阿美");
    // kIdle's id makes the first two lists empty and quiet_ makes the third empty. Role 1 makes
    // the viewer a member, so the ordinary tip is expected, not the visitor's.
    args.groupInfo = group(quiet_, {{"role", 1}});
    ASSERT_NO_FATAL_FAILURE(open(args));
    if (c.mode != Screen::kGroupActivities) screen_->feedsTypeSwitch(c.mode, true, false);
    ASSERT_TRUE(listed(c.mode == Screen::kJoined ? screen_->joinActivityInfos : screen_->feedInfos));
    EXPECT_EQ(tipPicture(), c.picture);
    EXPECT_TRUE(screen_->tableView->isHidden());
    uitest::keepScreenshot(driver_, c.shot);
  }

  // Statuses: the tip scrolls with the table.
  KRScreenFactories::MineTimeLineArgs args;
  args.acType = Screen::kStatuses;
  args.userInfo = user(kIdle, "阿美");
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_TRUE(listed(screen_->feedInfos));
  // This tip is a child of the table, so the table has to stay visible: hiding it would hide the
  // tip too.
  EXPECT_EQ(screen_->noFeedTipImageView->superview(), screen_->feedTableView);
  EXPECT_FALSE(screen_->feedTableView->isHidden());
  uitest::keepScreenshot(driver_, "mine-timeline-statuses-empty");

  // No entries but a cursor of 0: no tip, and the first scroll onto the footer
  // hides it without asking.
  host_->api().setReply("GET", kStatusesPath,
                        service::ApiServer::success({{"group_statuses", json::array()}, {"next_cursor", 0}}));
  ASSERT_NO_FATAL_FAILURE(open(args));
  // The stored page of the visit before (cursor -1) may show first; wait for the live one.
  ASSERT_TRUE(waitTicking([&] {
    // nextCursor starts at 0 as well, so the cursor alone would not show that a page came; the
    // list must be set too. open() cleared the requests, so a count of 1 means this visit's own.
    return host_->api().requestCount(kStatusesPath) == 1 && screen_->feedInfos && screen_->nextCursor == 0;
  }));
  driver_.settle();
  EXPECT_EQ(screen_->noFeedTipImageView->superview(), nullptr);
  EXPECT_TRUE(screen_->feedInfiniteScroll->isShown());
  screen_->feedInfiniteScroll->triggerLoading();
  driver_.settle();
  EXPECT_FALSE(screen_->feedInfiniteScroll->isShown());
  // Still the one request from opening. A cursor of 0 names no page to continue from, so the
  // footer goes away without asking.
  EXPECT_EQ(host_->api().requestCount(kStatusesPath), 1u);
}

// Walks created, joined, created and counts requests at each stop. Both lists keep their entries
// and cursors while the other is shown, so returning needs no new load.
TEST_F(MineTimeLineTest, TheChooserLoadsEachListOnItsFirstVisitOnly) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  KRScreenFactories::MineTimeLineArgs args;
  args.bChoose = true;
  args.userInfo = user(kMe, "我");
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_TRUE(screen_->feedChooseButton);
  ASSERT_TRUE(listed(screen_->feedInfos));
  // The arguments name no mode; with the chooser on, the screen settles on the created list by
  // itself.
  EXPECT_EQ(screen_->acType, Screen::kCreated);
  EXPECT_EQ(host_->api().requestCount(kCreatedPath), 1u);
  EXPECT_EQ(tipPicture(), Screen::kNoCreatedPicture) << "I created nothing";
  uitest::keepScreenshot(driver_, "mine-timeline-chooser-created");

  ASSERT_TRUE(driver_.tap(FeedChooseButton::kJoinedTitle));
  ASSERT_TRUE(listed(screen_->joinActivityInfos));
  EXPECT_EQ(screen_->acType, Screen::kJoined);
  EXPECT_EQ(screen_->tableView, screen_->joinTableView);
  EXPECT_EQ(host_->api().requestCount(kJoinedPath), 1u);
  EXPECT_EQ(screen_->joinActivityInfos->size(), 2u);
  EXPECT_EQ(tipPicture(), "");
  uitest::keepScreenshot(driver_, "mine-timeline-chooser-joined");

  // Back to the created list and on the chosen side again: nothing is asked.
  ASSERT_TRUE(driver_.tap(FeedChooseButton::kCreatedTitle));
  driver_.settle();
  // This second tap lands on the side already chosen, which must not count as a switch or as a
  // refresh.
  ASSERT_TRUE(driver_.tap(FeedChooseButton::kCreatedTitle));
  // Lets pending work run first, so a request that was wrongly queued would show up in the counts
  // below.
  env_.runUntilIdle();
  driver_.settle();
  EXPECT_EQ(screen_->acType, Screen::kCreated);
  EXPECT_EQ(host_->api().requestCount(kCreatedPath), 1u);
  EXPECT_EQ(host_->api().requestCount(kJoinedPath), 1u);
  // The tip belongs to the mode in view: it went away for the filled joined list and has to come
  // back for the empty created one without a new page.
  EXPECT_EQ(tipPicture(), Screen::kNoCreatedPicture);
  EXPECT_TRUE(screen_->joinTableView->isHidden());
}

// Pages are appended without a check for entries already listed, so a joined
// activity can show twice; the detail's reports reach every copy.
TEST_F(MineTimeLineTest, DetailReportsReachEveryCopyOfAJoinedActivity) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  KRScreenFactories::MineTimeLineArgs args;
  args.bChoose = true;
  args.userInfo = user(kMe, "我");
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_TRUE(driver_.tap(FeedChooseButton::kJoinedTitle));
  ASSERT_TRUE(listed(screen_->joinActivityInfos));
  // A reference to the screen's own list, so the copy appended below becomes part of what the
  // screen searches.
  auto& joined = *screen_->joinActivityInfos;
  ASSERT_FALSE(joined.empty());
  // A separate object that shares the id and counts of the first entry, as a repeated entry from a
  // later page would. Comparing pointers would not find it; comparing ids does.
  auto copy = std::make_shared<KRFeedInfo>();
  copy->feedId = joined.front()->feedId;
  copy->commentCount = joined.front()->commentCount;
  copy->likeCount = joined.front()->likeCount;
  joined.push_back(copy);
  const int comments = joined.front()->commentCount;
  const int likes = joined.front()->likeCount;

  // The detail reports with a record of its own, so the listed entries have to take over the new
  // totals from it. The old counts were read beforehand, because those entries change in place.
  auto reported = std::make_shared<KRFeedInfo>();
  reported->feedId = joined.front()->feedId;
  reported->commentCount = comments + 1;
  auto comment = std::make_shared<KRFeedCommentInfo>();
  comment->commentId = "c-1";
  // The screen ignores the controller argument of these reports, so null will do.
  screen_->feedDetailViewControllerChangedFeedComment(nullptr, reported, comment, true);
  reported->likeCount = likes + 1;
  auto like = std::make_shared<KRFeedLikeInfo>();
  like->likeId = "l-1";
  screen_->feedDetailViewControllerChangedFeedLike(nullptr, reported, like, true);

  // The original is at the front and the copy at the back, with the other joined activity between
  // them.
  for (const auto& record : {joined.front(), joined.back()}) {
    EXPECT_EQ(record->commentCount, comments + 1);
    EXPECT_EQ(record->likeCount, likes + 1);
    EXPECT_TRUE(record->isLiked);
    ASSERT_TRUE(record->comments());
    EXPECT_EQ(record->comments()->back()->commentId, "c-1");
  }
}

// The first visit leaves a stored page with one status. The second visit is held at the service,
// so what it lists at first can come from that stored page alone.
TEST_F(MineTimeLineTest, TheStoredFirstPageShowsWhileTheRefreshIsUnderWay) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  KRScreenFactories::MineTimeLineArgs args;
  args.acType = Screen::kStatuses;
  args.userInfo = user(kMe, "我");
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_TRUE(listed(screen_->feedInfos));
  ASSERT_EQ(texts(screen_->feedInfos), std::vector<std::string>{"我在群里说"});
  {
    // Written straight to the store while the old screen is open. That screen does not ask again,
    // so its stored page stays without this status.
    service::FeedStore feeds(host_->store());
    add(feeds, kMe, gid_, 0, "又说一句");
  }
  // Opened again: the stored page shows and stops the indicator before the live one comes.
  host_->api().stall("GET", kStatusesPath);
  ASSERT_NO_FATAL_FAILURE(open(args));
  // The live request is known to be on its way and unanswered from here on, which is what makes
  // the next checks about the stored page.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kStatusesPath) == 1; }));
  ASSERT_TRUE(listed(screen_->feedInfos));
  EXPECT_EQ(texts(screen_->feedInfos), std::vector<std::string>{"我在群里说"});
  EXPECT_FALSE(screen_->loadingIndicator->isAnimating());
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return screen_->feedInfos->size() == 2; }));
  // The live page replaces the stored one rather than adding to it: two entries, newest first, not
  // three.
  EXPECT_EQ(texts(screen_->feedInfos), (std::vector<std::string>{"又说一句", "我在群里说"}));
}

TEST_F(MineTimeLineTest, PagesFollowTheCursorUntilTheLastOne) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  KRScreenFactories::MineTimeLineArgs args;
  args.acType = Screen::kGroupActivities;
  args.groupInfo = group(gid_, {{"role", 1}});
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_TRUE(listed(screen_->feedInfos));
  ASSERT_EQ(screen_->feedInfos->size(), 10u);
  // Kept before loading on, because the next page overwrites nextCursor. Its value is the
  // service's choice; the test needs it to be positive and to be sent back unchanged.
  const int64_t cursor = screen_->nextCursor;
  ASSERT_GT(cursor, 0);
  EXPECT_TRUE(screen_->feedInfiniteScroll->isShown());
  screen_->feedInfiniteScroll->triggerLoading();
  // 10 entries from the first page and 2 from the second make kHostActivities.
  ASSERT_TRUE(waitTicking([&] { return screen_->feedInfos->size() == size_t(kHostActivities); }));
  auto next = host_->api().lastRequest(kGroupPath);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->param("cursor"), std::to_string(cursor));
  EXPECT_EQ(next->param("group_id"), gid_);
  EXPECT_EQ(next->param("feature"), "2");
  // The short page ends the list: the cursor turns to -1 and the footer is hidden, so scrolling
  // further asks for nothing.
  EXPECT_EQ(screen_->nextCursor, Screen::kNoMorePages);
  EXPECT_FALSE(screen_->feedInfiniteScroll->isShown());
  EXPECT_FALSE(screen_->feedInfiniteScroll->isLoading());
}

// A next page is asked, a refresh then replaces the list, and the old reply arrives last. The
// screen counts first pages per list; the count has moved on since the page was asked, so that
// reply belongs to a list that is gone and is dropped.
TEST_F(MineTimeLineTest, ANewerFirstPageOutrunsTheNextPageInFlight) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  KRScreenFactories::MineTimeLineArgs args;
  args.acType = Screen::kCreated;
  args.userInfo = user(kHost, "林小红");
  ASSERT_NO_FATAL_FAILURE(open(args));
  screen_->feedsTypeSwitch(Screen::kCreated, true, false);
  ASSERT_TRUE(listed(screen_->feedInfos));
  ASSERT_EQ(screen_->feedInfos->size(), 10u);
  // From here the next page waits until the test lets it go, while a first page is answered at once.
  std::atomic<bool> letGo{false};
  host_->api().setHandler("GET", kCreatedPath, [&letGo](const service::ApiRequest& request) {
    const bool first = request.param("cursor") == "-1";
    while (!first && !letGo) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The two replies differ in both id and cursor, 900 with 7 and 901 with 5, so the list and the
    // cursor each show which reply was applied.
    const json page = service::ApiServer::success(
        {{"group_statuses", json::array({{{"id", first ? "900" : "901"}, {"uid", kHost}, {"text", first ? "新" : "旧"}}})},
         {"next_cursor", first ? 7 : 5}});
    return service::ApiReply{200, page.dump(), "application/json"};
  });
  screen_->feedInfiniteScroll->triggerLoading();
  // The first request came from opening. Waiting for the second makes sure the next page is really
  // under way before the pull.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kCreatedPath) >= 2; }));
  // A pull is never held back in this mode: the list starts again.
  pull(screen_->feedTableView);
  ASSERT_TRUE(waitTicking([&] { return screen_->feedInfos->size() == 1; }));
  ASSERT_TRUE(screen_->feedInfiniteScroll->isLoading()) << "the older list's page is still asked";
  letGo = true;
  // A dropped reply must still end the footer's loading state, or no later page could be asked. It
  // is also the sign that the held reply has been handled.
  ASSERT_TRUE(waitTicking([&] { return !screen_->feedInfiniteScroll->isLoading(); }));
  env_.runUntilIdle();
  driver_.settle();
  ASSERT_EQ(screen_->feedInfos->size(), 1u) << "the older list's next page is not appended";
  EXPECT_EQ(screen_->feedInfos->front()->feedId, "900");
  // 5 here would mean the dropped page had still moved the cursor, and the next page would then
  // continue the wrong list.
  EXPECT_EQ(screen_->nextCursor, 7);
}

// The statuses mode has a busy indicator, and while it runs both ways of asking are refused: the
// footer stops at once and a pull starts nothing.
TEST_F(MineTimeLineTest, WhileMyStatusesRefreshNoNextPageIsAskedAndNoSecondPullRuns) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  // A full page, so that the footer stays out of sight while the table is pulled.
  json page = json::array();
  for (int i = 1; i <= 10; ++i) page.push_back({{"id", std::to_string(i)}, {"uid", kMe}, {"text", "第" + std::to_string(i) + "条"}});
  // The cursor of 3 says more pages exist. Without it the footer would have nothing to ask for,
  // and its silence below would prove nothing.
  host_->api().setReply("GET", kStatusesPath, service::ApiServer::success({{"group_statuses", page}, {"next_cursor", 3}}));
  KRScreenFactories::MineTimeLineArgs args;
  args.acType = Screen::kStatuses;
  args.userInfo = user(kMe, "我");
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_TRUE(listed(screen_->feedInfos));
  EXPECT_FALSE(screen_->loadingIndicator->isAnimating());
  host_->api().stall("GET", kStatusesPath);
  pull(screen_->feedTableView);
  // One request from opening and one from the pull. The second is stalled, so the refresh stays
  // under way for the attempts that follow.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kStatusesPath) == 2; }));
  EXPECT_TRUE(screen_->loadingIndicator->isAnimating());
  screen_->feedInfiniteScroll->triggerLoading();
  pull(screen_->feedTableView);
  env_.runUntilIdle();
  EXPECT_FALSE(screen_->feedInfiniteScroll->isLoading()) << "the footer gave up at once";
  EXPECT_EQ(host_->api().requestCount(kStatusesPath), 2u) << "neither a next page nor a second pull";
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return !screen_->loadingIndicator->isAnimating(); }));
}

TEST_F(MineTimeLineTest, APinnedFeedTakesTheShortPinnedRowAndAFailedRefreshKeepsTheList) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  // Entry 71 carries istop and 72 does not, so one page shows both kinds of row. Neither has fflag
  // 2, so texts() gives their plain text later.
  const json page = json::array({{{"id", "71"}, {"uid", kHost}, {"istop", 1}, {"text", "置顶的公告"}},
                                 {{"id", "72"}, {"uid", kHost}, {"text", "普通的一条"}}});
  host_->api().setReply("GET", kGroupPath, service::ApiServer::success({{"group_statuses", page}, {"next_cursor", -1}}));
  KRScreenFactories::MineTimeLineArgs args;
  args.acType = Screen::kGroupActivities;
  args.groupInfo = group(gid_, {{"role", 1}});
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_TRUE(listed(screen_->feedInfos));
  auto table = screen_->feedTableView;
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height(), Screen::kPinnedRowHeight);
  // An ordinary row's height depends on its content, so it is just compared with the pinned 61.
  EXPECT_GT(table->rectForRowAtIndexPath({0, 1}).height(), Screen::kPinnedRowHeight);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->className(), "FeedStickCell");
  EXPECT_FALSE(screen_->feedInfiniteScroll->isShown()) << "the last page";

  // A refused refresh shows the service's error; the list and cursor stay.
  host_->api().setReply("GET", kGroupPath, service::ApiServer::failure("busy", "10500", "服务器忙"));
  pull(table);
  // The request is counted before its reply is handled, so the indicator must also have stopped
  // before the list is checked.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kGroupPath) == 2 && !screen_->loadingIndicator->isAnimating(); }));
  driver_.settle();
  EXPECT_EQ(texts(screen_->feedInfos), (std::vector<std::string>{"置顶的公告", "普通的一条"}));
  EXPECT_EQ(screen_->nextCursor, Screen::kNoMorePages);
  EXPECT_TRUE(driver_.isShowing("服务器忙"));
}

// Both the status and the activity level must be met. A level of 0 or none counts as 1, so role 1
// passes by default while role 0 fails even at levels 0.
TEST_F(MineTimeLineTest, PublishingLevelsCountZeroOrMissingAsOneAndRoleZeroNeverPublishes) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  struct Case {
    const char* what;
    json group;
    bool opens;
  };
  // Settings is JSON inside a string. With ACTIVITY_W_ROLE 2, role 1 is refused and role 2 passes,
  // also when written as the text "2". Words or a missing role give no level and are refused like
  // a visitor.
  const std::vector<Case> cases = {
      {"member, no levels", {{"role", 1}}, true},
      {"member, levels 0", {{"role", 1}, {"settings", R"({"STATUS_W_ROLE":0,"ACTIVITY_W_ROLE":0})"}}, true},
      {"member under the activity level", {{"role", 1}, {"settings", R"({"ACTIVITY_W_ROLE":2})"}}, false},
      {"member under the status level", {{"role", 1}, {"settings", R"({"STATUS_W_ROLE":2})"}}, false},
      {"manager at both levels", {{"role", 2}, {"settings", R"({"STATUS_W_ROLE":2,"ACTIVITY_W_ROLE":2})"}}, true},
      {"role given as a number in text", {{"role", "2"}, {"settings", R"({"ACTIVITY_W_ROLE":2})"}}, true},
      {"visitor", {{"role", 0}}, false},
      {"visitor, levels 0", {{"role", 0}, {"settings", R"({"STATUS_W_ROLE":0,"ACTIVITY_W_ROLE":0})"}}, false},
      {"role as words", {{"role", "manager"}}, false},
      {"role missing", json::object(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KRScreenFactories::MineTimeLineArgs args;
    args.acType = Screen::kGroupActivities;
    args.groupInfo = group(gid_, c.group);
    ASSERT_NO_FATAL_FAILURE(open(args));
    ASSERT_TRUE(driver_.tap(Screen::kPublishTitle));
    driver_.settle();
    auto top = nav_->topViewController();
    EXPECT_EQ(top->className(), c.opens ? "CreateActivityViewController" : "MineTimeLineViewController");
    // The tip and the creator exclude each other: a refused tap explains itself, an accepted one
    // shows no warning.
    EXPECT_EQ(driver_.isShowing(Screen::kNoRightTip), !c.opens);
    if (c.opens) {
      auto* made = std::dynamic_pointer_cast<KRPlaceholderScreen>(top)->args(KRScreenFactories::kCreateActivity);
      ASSERT_TRUE(made);
      // The creator must receive the very group object of the timeline, not an equal one, so the
      // pointers are compared.
      EXPECT_EQ(made->groupInfo, screen_->groupInfo);
    }
    // The warning stays for 1.5, so advancing by 3 clears it before the next case looks for the
    // same text.
    env_.advance(3);
    driver_.settle();
  }
}

// Plays the creator's part by calling its didCreate callback. The timeline must then pop the
// creator, join the activity for its author and load the list from the start.
TEST_F(MineTimeLineTest, ACreatedActivityPopsBackIsJoinedByItsCreatorAndRefreshesTheList) {
  ASSERT_NO_FATAL_FAILURE(signInHere());
  KRScreenFactories::MineTimeLineArgs args;
  args.acType = Screen::kGroupActivities;
  args.groupInfo = group(gid_, {{"role", 1}});
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_TRUE(listed(screen_->feedInfos));
  ASSERT_TRUE(driver_.tap(Screen::kPublishTitle));
  driver_.settle();
  auto creator = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(creator);
  // The service made the activity; the creator reports it.
  int64_t made = 0;
  {
    service::FeedStore feeds(host_->store());
    // Added after the list was loaded, so it can appear at the front through a refresh alone.
    made = add(feeds, kMe, gid_, 2, "新活动");
  }
  host_->api().clearRequests();
  auto answered = std::make_shared<KRFeedInfo>();
  // The id is all the report carries; the join request is built from it, and the row itself comes
  // from the refreshed page.
  answered->feedId = std::to_string(made);
  creator->args(KRScreenFactories::kCreateActivity)->didCreate(*creator, answered);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), screen_);
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount("/groups/like/activity/join") == 1; }));
  EXPECT_EQ(host_->api().lastRequest("/groups/like/activity/join")->param("id"), std::to_string(made));
  ASSERT_TRUE(waitTicking([&] {
    return screen_->feedInfos && !screen_->feedInfos->empty() && screen_->feedInfos->front()->feedId == std::to_string(made);
  }));
  EXPECT_EQ(host_->api().lastRequest(kGroupPath)->param("cursor"), "-1");

  // Without an id nothing is joined; the list still refreshes.
  ASSERT_TRUE(driver_.tap(Screen::kPublishTitle));
  driver_.settle();
  creator = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(creator);
  // Requests are not cleared for this second round, so the count so far serves as the baseline and
  // one more means one refresh.
  const size_t asked = host_->api().requestCount(kGroupPath);
  creator->args(KRScreenFactories::kCreateActivity)->didCreate(*creator, std::make_shared<KRFeedInfo>());
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kGroupPath) == asked + 1; }));
  // Checked after the refresh has been asked. The 1 is the join from the first round, so the
  // report without an id added none.
  EXPECT_EQ(host_->api().requestCount("/groups/like/activity/join"), 1u);
}

}  // namespace mine_timeline_e2e_test
}  // namespace parlix
