// The likers of a feed and the applicants of a meal invitation on a
// signed-in client against the local service: the first page from the reply
// cache and then live, pages to the end on scrolling, failed pages (silent
// for the applicants' first page), odd replies, and a row opening the
// user's profile with the feed's group as where it was opened from.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "feeds/FeedLikeCell.h"
#include "feeds/FeedLikeMembersViewController.h"
#include "feeds/test/FeedScreensEndToEndTest.h"
#include "platform/base/Json.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace feed_like_members_e2e_test {

using nlohmann::json;
using List = FeedLikeMembersViewController;

constexpr const char* kAccount = "13900000171";
constexpr const char* kPassword = "pass-l";
constexpr const char* kUid = "30171";
constexpr std::string_view kLikes = "/groups/like/timeline";
constexpr std::string_view kApplicants = "/cengfan/joinusers";
constexpr int kLikers = 35;
constexpr int kApplicantCount = 33;
constexpr const char* kFailText = "动态不存在";

std::string likerUid(int i) { return std::to_string(40000 + i); }
std::string likerName(int i) { return "赞过的" + std::to_string(i); }
std::string applicantName(int i) { return "报名者" + std::to_string(i); }

class FeedLikeMembersEndToEndTest : public test::FeedScreensEndToEndTest {
 protected:
  void SetUp() override {
    FeedScreensEndToEndTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(startService({}));
    auto& store = host_->store();
    store.putAccount({kAccount, kPassword, kUid});
    store.updateUser(kUid, {{"name", "看的人"}});
    gid_ = store.createGroup(kUid, {{"name", "周末徒步"}, {"cat1", 2}});
    unionGid_ = store.createGroup(kUid, {{"name", "徒步联盟"}, {"cat1", 2}, {"cat2", 1}});
    service::FeedStore feeds(store);
    service::FeedStore::Feed feed;
    feed.uid = kUid;
    feed.gid = gid_;
    feed.text = "山顶见";
    feedId_ = std::to_string(feeds.addFeed(feed));
    // Liked oldest first: the list shows the last liker first.
    for (int i = 1; i <= kLikers; ++i) {
      store.putUser(likerUid(i), {{"name", likerName(i)}});
      ASSERT_TRUE(feeds.like(std::stoll(feedId_), likerUid(i)));
    }
    serveApplicants();
    startClientWithFeedScreens();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
    showNavigation();
  }

  void TearDown() override {
    screen_.reset();
    FeedScreensEndToEndTest::TearDown();
  }

  // The service keeps no applicants: this route answers pages of a fixed
  // list, with the odd entries a real one may hold (no user, a user as text).
  void serveApplicants() {
    host_->api().setHandler("GET", kApplicants, [this](const service::ApiRequest& request) {
      std::lock_guard lock(mutex_);
      if (applicantsFail_) {
        return service::ApiReply{200, base::json::write(service::ApiServer::failure("failed", "20101", kFailText))};
      }
      const int64_t cursor = std::stoll(request.param("cursor").value_or("-1"));
      const int64_t count = std::stoll(request.param("count").value_or("30"));
      const int64_t from = cursor <= 0 ? 0 : cursor;
      json users = json::array();
      for (int64_t i = from; i < std::min<int64_t>(from + count, kApplicantCount); ++i) {
        const int n = int(i) + 1;
        json entry = {{"enrolltype", 1}, {"msg", "带我一个"}};
        if (n == 2) entry["user"] = "不是对象";
        else if (n != 3) entry["user"] = {{"id", std::to_string(50000 + n)}, {"name", applicantName(n)}};
        users.push_back(entry);
      }
      const int64_t next = from + count >= kApplicantCount ? -1 : from + count;
      return service::ApiReply{
          200, base::json::write(service::ApiServer::success({{"users", users}, {"nextCursor", next}}))};
    });
  }

  std::shared_ptr<KRFeedInfo> likedFeed(int64_t cat2 = 0) {
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic({{"id", feedId_}, {"text", "山顶见"}, {"gid", cat2 == 1 ? unionGid_ : gid_}});
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupId(cat2 == 1 ? unionGid_ : gid_);
    group->cat2 = int32_t(cat2);
    feed->setGroupInfo(group);
    return feed;
  }
  std::shared_ptr<KRFeedInfo> mealFeed() {
    auto feed = likedFeed();
    feed->fflag = KRFeedInfo::kFlagRubMeal;
    feed->feedId = "m77";
    return feed;
  }

  // Pushes the list for `feed` as its openers do.
  void open(const std::shared_ptr<KRFeedInfo>& feed) {
    nav_->popToRootViewController(false);
    screen_ = std::dynamic_pointer_cast<List>(
        KRScreenFactories::make(KRScreenFactories::kFeedLikeMembers, KRScreenFactories::FeedLikeMembersArgs{feed}));
    ASSERT_TRUE(screen_) << "the real screen is registered";
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  size_t rows() const { return screen_->isRubMealFeed() ? screen_->applicants.size() : screen_->likes.size(); }
  std::string nameAt(int row) {
    auto user = screen_->userAtRow(row);
    return user ? user->nickName().value_or("") : "(none)";
  }
  // Scrolls to the end of the list as a person does and waits for the page.
  void scrollToEnd() {
    auto table = screen_->tableView;
    table->scrollToRowAtIndexPath({0, int(rows()) - 1}, ui::TableViewScrollPosition::Bottom, false);
    driver_.settle();
    // The last stretch by finger: only a person's scrolling asks for more.
    const ui::Rect b = table->bounds();
    const ui::Point from = table->convertPointTo({b.midX(), b.y() + b.height() * 0.7}, nullptr);
    driver_.drag(from, {from.x, from.y - 150});
    driver_.settle();
    ASSERT_TRUE(waitFor([&] { return !screen_->loadMore->isLoading(); }));
    driver_.settle();
  }
  const KRScreenFactories::ProfileArgs* openedProfile() const {
    auto page = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    return page ? page->args(KRScreenFactories::kProfile) : nullptr;
  }
  bool tapRow(int row) {
    screen_->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    driver_.settle();
    auto cell = screen_->tableView->cellForRowAtIndexPath({0, row});
    if (!cell || !driver_.tap(cell)) return false;
    driver_.settle();
    return true;
  }
  void failLikes() {
    host_->api().setReply("GET", kLikes, service::ApiServer::failure("failed", "20101", kFailText));
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<List> screen_;
  std::string gid_, unionGid_, feedId_;
  std::mutex mutex_;
  bool applicantsFail_ = false;
};

TEST_F(FeedLikeMembersEndToEndTest, LikersPageToTheEndAndOpenProfiles) {
  auto& api = host_->api();
  ASSERT_NO_FATAL_FAILURE(open(likedFeed()));
  EXPECT_TRUE(driver_.isShowing(List::kLikesTitle));
  ASSERT_TRUE(waitFor([&] { return screen_->likes.size() == 30; }));
  driver_.settle();
  auto first = api.lastRequest(kLikes);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->param("id"), feedId_);
  EXPECT_EQ(first->param("cursor"), "-1");
  EXPECT_EQ(first->param("count"), "30");
  EXPECT_FALSE(first->param("since_id"));
  EXPECT_EQ(nameAt(0), likerName(kLikers));
  EXPECT_NE(screen_->nextCursor, 0);
  EXPECT_NE(screen_->nextCursor, -1);
  EXPECT_TRUE(screen_->loadMore->isShown());
  EXPECT_EQ(screen_->tableView->rectForRowAtIndexPath({0, 0}).height(), 44);
  EXPECT_TRUE(driver_.isShowing(likerName(kLikers)));
  uitest::keepScreenshot(driver_, "feed-likers");

  // The list's end asks the next page with the cursor, which is the last.
  const int64_t cursor = screen_->nextCursor;
  ASSERT_NO_FATAL_FAILURE(scrollToEnd());
  auto second = api.lastRequest(kLikes);
  EXPECT_EQ(second->param("cursor"), std::to_string(cursor));
  ASSERT_EQ(screen_->likes.size(), size_t(kLikers));
  EXPECT_EQ(nameAt(kLikers - 1), likerName(1));
  EXPECT_EQ(screen_->nextCursor, -1);
  EXPECT_FALSE(screen_->loadMore->isShown());
  // At the end nothing more is asked.
  api.clearRequests();
  screen_->loadMorePage();
  env_.advance(1);
  EXPECT_EQ(api.requestCount(kLikes), 0u);

  // A row opens its user's profile from the group.
  ASSERT_TRUE(tapRow(kLikers - 1));
  const auto* profile = openedProfile();
  ASSERT_TRUE(profile) << nav_->topViewController()->className();
  ASSERT_TRUE(profile->userInfo);
  EXPECT_EQ(profile->userInfo->uid, likerUid(1));
  EXPECT_EQ(profile->sourceType, "group");
  EXPECT_EQ(profile->sourceValue, gid_);
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_FALSE(screen_->tableView->indexPathForSelectedRow()) << "the row is deselected";

  // A union's feed opens profiles from the union. The stored page shows
  // first; the row is tapped once the live page replaced it (a reload under
  // the finger would take the tap).
  api.stall("GET", kLikes);
  ASSERT_NO_FATAL_FAILURE(open(likedFeed(1)));
  ASSERT_TRUE(waitFor([&] { return screen_->likes.size() == 30; }));
  const auto stored = screen_->likes.front();
  api.release();
  ASSERT_TRUE(waitFor([&] { return screen_->likes.size() == 30 && screen_->likes.front() != stored; }));
  driver_.settle();
  ASSERT_TRUE(tapRow(2));
  profile = openedProfile();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->sourceType, "uni_group");
  EXPECT_EQ(profile->sourceValue, unionGid_);
}

TEST_F(FeedLikeMembersEndToEndTest, TheCachedPageShowsFirstAndTheLivePageReplacesIt) {
  auto& api = host_->api();
  ASSERT_NO_FATAL_FAILURE(open(likedFeed()));
  ASSERT_TRUE(waitFor([&] { return screen_->likes.size() == 30; }));
  // A new liker while the list is closed; the live page waits.
  host_->store().putUser(likerUid(99), {{"name", "新来的"}});
  ASSERT_TRUE(service::FeedStore(host_->store()).like(std::stoll(feedId_), likerUid(99)));
  api.stall("GET", kLikes);
  ASSERT_NO_FATAL_FAILURE(open(likedFeed()));
  ASSERT_TRUE(waitFor([&] { return screen_->likes.size() == 30; }));
  driver_.settle();
  EXPECT_EQ(nameAt(0), likerName(kLikers)) << "the stored page first";
  EXPECT_TRUE(screen_->loadMore->isShown());
  api.release();
  ASSERT_TRUE(waitFor([&] { return nameAt(0) == "新来的"; }));
  EXPECT_EQ(screen_->likes.size(), 30u) << "the live page replaced the stored one";
}

TEST_F(FeedLikeMembersEndToEndTest, FailedLikePagesShowTheErrorAndKeepTheList) {
  ASSERT_NO_FATAL_FAILURE(open(likedFeed()));
  ASSERT_TRUE(waitFor([&] { return screen_->likes.size() == 30; }));
  failLikes();
  // The stored page stays; the failed live page says why.
  ASSERT_NO_FATAL_FAILURE(open(likedFeed()));
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing(kFailText); }));
  EXPECT_EQ(screen_->likes.size(), 30u);
  env_.advance(2);
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(kFailText));
  // So does a failed later page, and the footer is ready again.
  screen_->loadMore->triggerLoading();
  ASSERT_TRUE(waitFor([&] { return !screen_->loadMore->isLoading(); }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(kFailText));
  EXPECT_EQ(screen_->likes.size(), 30u);
}

TEST_F(FeedLikeMembersEndToEndTest, ApplicantsPageToTheEndAndAFailedFirstPageIsSilent) {
  auto& api = host_->api();
  ASSERT_NO_FATAL_FAILURE(open(mealFeed()));
  EXPECT_TRUE(driver_.isShowing(List::kApplicantsTitle));
  ASSERT_TRUE(waitFor([&] { return screen_->applicants.size() == 30; }));
  driver_.settle();
  auto first = api.lastRequest(kApplicants);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->param("id"), "m77");
  EXPECT_EQ(first->param("cursor"), "-1");
  EXPECT_EQ(first->param("count"), "30");
  EXPECT_EQ(api.requestCount(kLikes), 0u);
  EXPECT_EQ(screen_->nextCursor, 30);
  EXPECT_TRUE(driver_.isShowing(applicantName(1)));
  // Applicants without a user record show an empty row.
  EXPECT_FALSE(screen_->userAtRow(1));
  EXPECT_FALSE(screen_->userAtRow(2));
  uitest::keepScreenshot(driver_, "feed-applicants");

  ASSERT_NO_FATAL_FAILURE(scrollToEnd());
  EXPECT_EQ(api.lastRequest(kApplicants)->param("cursor"), "30");
  EXPECT_EQ(screen_->applicants.size(), size_t(kApplicantCount));
  EXPECT_EQ(nameAt(kApplicantCount - 1), applicantName(kApplicantCount));
  EXPECT_EQ(screen_->nextCursor, -1);
  EXPECT_FALSE(screen_->loadMore->isShown());

  // An applicant opens the profile; one without a user opens nothing.
  ASSERT_TRUE(tapRow(kApplicantCount - 1));
  const auto* profile = openedProfile();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->userInfo->uid, std::to_string(50000 + kApplicantCount));
  EXPECT_EQ(profile->sourceType, "group");
  nav_->popViewController(false);
  driver_.settle();
  ASSERT_TRUE(tapRow(2));
  EXPECT_EQ(nav_->topViewController(), screen_);

  // The live first page fails: no message, the stored page stays, the title
  // bar's indicator stops.
  {
    std::lock_guard lock(mutex_);
    applicantsFail_ = true;
  }
  ASSERT_NO_FATAL_FAILURE(open(mealFeed()));
  ASSERT_TRUE(waitFor([&] { return screen_->applicants.size() == 30; }));
  ASSERT_TRUE(screen_->loadingIndicator);
  ASSERT_TRUE(waitFor([&] { return !screen_->loadingIndicator->isAnimating(); })) << "the live reply came";
  env_.advance(0.5);
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(kFailText));
  EXPECT_EQ(screen_->applicants.size(), 30u);
  EXPECT_EQ(screen_->nextCursor, 0) << "the stored page sets no cursor";
  // At cursor 0 the list's end asks nothing and hides its footer.
  api.clearRequests();
  screen_->loadMorePage();
  env_.advance(1);
  EXPECT_EQ(api.requestCount(kApplicants), 0u);
  EXPECT_FALSE(screen_->loadMore->isShown());
}

TEST_F(FeedLikeMembersEndToEndTest, OddRepliesShowSensiblyAndThrowNothing) {
  struct Case {
    const char* what;
    json result;
    size_t rows;
    int64_t cursor;
  } cases[] = {
      // Each case's stored page is the one before's: neighbours differ.
      {"likes that are no array", {{"likes", "x"}, {"next_cursor", 5}}, 0, 5},
      {"the other list's cursor key", {{"likes", json::array()}, {"nextCursor", 9}}, 0, 0},
      {"a cursor as text", {{"likes", json::array({{{"uid", "777"}, {"user", {{"id", "777"}, {"name", "甲"}}}}})},
                            {"next_cursor", "12"}}, 1, 12},
      {"no cursor", {{"likes", json::array()}}, 0, 0},
      {"a like without a user", {{"likes", json::array({{{"uid", "888"}}})}, {"next_cursor", -1}}, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_->api().setReply("GET", kLikes, service::ApiServer::success(c.result));
    ASSERT_NO_FATAL_FAILURE(open(likedFeed()));
    ASSERT_TRUE(waitFor([&] { return host_->api().requestCount(kLikes) > 0 && screen_->nextCursor == c.cursor &&
                                     screen_->likes.size() == c.rows; }));
    EXPECT_EQ(screen_->loadMore->isShown(), c.cursor != -1);
    host_->api().clearRequests();
  }
  // The like without a user opens the profile of a record holding its uid.
  ASSERT_TRUE(tapRow(0));
  const auto* profile = openedProfile();
  ASSERT_TRUE(profile);
  ASSERT_TRUE(profile->userInfo);
  EXPECT_EQ(profile->userInfo->uid, "888");
  // The applicants take their cursor only from "nextCursor".
  host_->api().setReply("GET", kApplicants, service::ApiServer::success({{"users", json::array()}, {"next_cursor", 4}}));
  ASSERT_NO_FATAL_FAILURE(open(mealFeed()));
  ASSERT_TRUE(waitFor([&] { return host_->api().requestCount(kApplicants) > 0 && screen_->loadingIndicator &&
                                   !screen_->loadingIndicator->isAnimating(); }));
  EXPECT_EQ(screen_->nextCursor, 0);
  EXPECT_TRUE(screen_->applicants.empty());
  EXPECT_EQ(screen_->tableView->numberOfRowsInSection(0), 0);
}

}  // namespace feed_like_members_e2e_test
}  // namespace parlix
