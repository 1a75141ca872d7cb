// The friends' timeline's two sources against the local service: which taps
// and marks ask the service, odd replies that leave the list alone, a newer
// first page outrunning a page in flight, the source kept over a restart,
// the empty tip, the first-visit guide and where a placeholder is scrolled to.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Views/FeedChooseButton.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRSettingConfig.h"
#include "feeds/test/FriendsTimelineEndToEndTest.h"
#include "feeds/timelines/FriendsTimelineViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace friends_timeline_sources_test {

using namespace test::friends_timeline_fixture;

constexpr const char* kFriendsPath = "/groups/statuses/friends_timeline";
constexpr const char* kGroupsPath = "/groups/statuses/get_group_feeds_collection";

class FriendsTimelineSourcesTest : public FriendsTimelineEndToEndTest {
 protected:
  void seed(service::ServiceStore& store) override {
    for (int i = 0; i < 12; ++i) addFeed(store, kFriend, "好友" + std::to_string(i));
    addFeed(store, kFriend, "群里", 0, gid_);
  }
  void openAndWait() {
    ASSERT_NO_FATAL_FAILURE(signInAndOpen());
    ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos && screen_->friendFeedInfos->size() == 10; }));
    driver_.settle();
  }
  size_t asked(const char* path) {
    env_.runUntilIdle();
    return host_->api().requestCount(path);
  }
};

TEST_F(FriendsTimelineSourcesTest, TheSwitchAsksOnlyForANewSourceOrAMarkedOneTapped) {
  // The marks are the test's: the groups manager's poll of unread group feeds
  // would set the groups' mark again behind its back.
  host_->api().setReply("GET", "/groups/statuses/get_unread_feeds_num",
                        service::ApiServer::failure("failed", "20101", "暂不可用"));
  ASSERT_NO_FATAL_FAILURE(openAndWait());
  struct Step {
    const char* what;
    bool friendsSide;       // the button tapped (true: friends)
    bool friendsMark;       // the friends' unread mark before the tap
    bool groupsMark;        // the groups' unread mark before the tap
    size_t friendsAsks;     // new friends' requests
    size_t groupsAsks;      // new groups' requests
    int shown;              // the source shown afterwards
  };
  const Step steps[] = {
      {"the shown side again", true, false, false, 0, 0, Screen::kFriendsSource},
      {"the groups for the first time", false, false, false, 0, 1, Screen::kGroupsSource},
      {"back to the loaded friends", true, false, false, 0, 0, Screen::kFriendsSource},
      {"the loaded groups without a mark", false, false, false, 0, 0, Screen::kGroupsSource},
      {"the friends with their mark set", true, true, false, 1, 0, Screen::kFriendsSource},
      {"the groups with their mark set", false, false, true, 0, 1, Screen::kGroupsSource},
      {"the shown side with its mark set", false, false, true, 0, 0, Screen::kGroupsSource},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    KRSettingConfig::staticInstance().setFriendTimelineUnreadEvent(s.friendsMark);
    KRGroupsManager::shareInstance().setGroupFeedTimelineUnreadEvent(s.groupsMark);
    const size_t friends = asked(kFriendsPath), groups = asked(kGroupsPath);
    auto button = s.friendsSide ? screen_->feedChooseButton->friendsFeedButton() : screen_->feedChooseButton->groupFeedButton();
    ASSERT_TRUE(tap(button));
    ASSERT_TRUE(waitTicking([&] { return asked(kFriendsPath) == friends + s.friendsAsks; }));
    ASSERT_TRUE(waitTicking([&] { return asked(kGroupsPath) == groups + s.groupsAsks; }));
    // Answered too, before the next tap reads the lists.
    ASSERT_TRUE(waitTicking([&] {
      auto* list = screen_->customFeedInfos(nullptr);
      return list && list->has_value() && !screen_->header->isLoading;
    }));
    EXPECT_EQ(screen_->feedType, s.shown);
    EXPECT_EQ(screen_->tableView, s.shown == Screen::kFriendsSource ? screen_->friendTableView : screen_->groupTableView);
    EXPECT_EQ(screen_->tableView->isHidden(), false);
    if (s.friendsAsks) EXPECT_FALSE(KRSettingConfig::staticInstance().friendTimelineUnreadEvent()) << "read now";
  }
}

TEST_F(FriendsTimelineSourcesTest, OddFirstPagesLeaveTheListAndCursorAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(openAndWait());
  const auto before = *screen_->friendFeedInfos;
  const int64_t cursor = screen_->nextCursor;
  struct Case {
    const char* what;
    json body;
  };
  const Case cases[] = {
      {"statuses not a list", service::ApiServer::success({{"group_statuses", {{"id", "1"}}}, {"next_cursor", -1}})},
      {"cursor as text", service::ApiServer::success({{"group_statuses", json::array()}, {"next_cursor", "-1"}})},
      {"result not an object", service::ApiServer::success(json("oops"))},
      {"an error", service::ApiServer::failure("failed", "20101", "暂时读不到")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_->api().setReply("GET", kFriendsPath, c.body);
    const size_t n = asked(kFriendsPath);
    screen_->refreshFeeds();
    ASSERT_TRUE(waitTicking([&] { return asked(kFriendsPath) == n + 1 && !screen_->header->isLoading; }));
    driver_.settle();
    EXPECT_EQ(*screen_->friendFeedInfos, before);
    EXPECT_EQ(screen_->nextCursor, cursor);
  }
}

TEST_F(FriendsTimelineSourcesTest, ANewerFirstPageOutrunsTheNextPageInFlight) {
  ASSERT_NO_FATAL_FAILURE(openAndWait());
  // The next page is answered only once the test lets it go.
  std::atomic<bool> letGo{false};
  host_->api().setHandler("GET", kFriendsPath, [&letGo](const service::ApiRequest&) {
    while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const json page = service::ApiServer::success(
        {{"group_statuses", json::array({{{"id", "901"}, {"uid", kFriend}, {"text", "旧列表的下一页"}}})},
         {"next_cursor", 5}});
    return service::ApiReply{200, page.dump(), "application/json"};
  });
  screen_->friendInfiniteScroll->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kFriendsPath) >= 2; }));
  // Meanwhile a first page came: the list starts again from it.
  screen_->doRefreshFeedsRespond(service::ApiServer::success({{"group_statuses", json::array({{{"id", "900"},
                                                                                                {"uid", kFriend},
                                                                                                {"text", "新的第一页"}}})},
                                                               {"next_cursor", 7}}),
                                 false);
  ASSERT_EQ(screen_->friendFeedInfos->size(), 1u);
  ASSERT_TRUE(screen_->friendInfiniteScroll->isLoading()) << "the older list's page is still asked";
  letGo = true;
  ASSERT_TRUE(waitTicking([&] { return !screen_->friendInfiniteScroll->isLoading(); }));
  env_.runUntilIdle();
  driver_.settle();
  EXPECT_EQ(screen_->friendFeedInfos->size(), 1u) << "the older list's next page is not appended";
  EXPECT_EQ(screen_->friendFeedInfos->front()->text, "新的第一页");
  EXPECT_EQ(screen_->nextCursor, 7);
}

TEST_F(FriendsTimelineSourcesTest, TheSourceShownSurvivesARestartUnlessTheFriendsMarkIsSet) {
  ASSERT_NO_FATAL_FAILURE(openAndWait());
  ASSERT_TRUE(tap(screen_->feedChooseButton->groupFeedButton()));
  base::NotificationCenter::defaultCenter().post(ui::kApplicationDidEnterBackgroundNotification);
  EXPECT_EQ(base::UserDefaults::standard().integerForKey(Screen::kFeedTypeKey), Screen::kGroupsSource);

  for (bool mark : {false, true}) {
    SCOPED_TRACE(mark ? "friends' mark set" : "no mark");
    ASSERT_NO_FATAL_FAILURE(openTabs([mark] { KRSettingConfig::staticInstance().setFriendTimelineUnreadEvent(mark); }));
    const int expected = mark ? Screen::kFriendsSource : Screen::kGroupsSource;
    ASSERT_TRUE(waitTicking([&] {
      auto* list = screen_->customFeedInfos(nullptr);
      return screen_->feedType == expected && list && *list && !(*list)->empty();
    }));
    EXPECT_EQ(screen_->feedChooseButton->isFriendsSelected(), mark);
  }
}

TEST_F(FriendsTimelineEndToEndTest, TheEmptyTipIsTheLivePagesAndAPlaceholderRemovesIt) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos.has_value(); }));
  driver_.settle();
  ASSERT_TRUE(screen_->friendFeedInfos->empty());
  ASSERT_EQ(screen_->nextCursor, Screen::kNoMorePages);
  EXPECT_EQ(screen_->noFeedTipImageView->superview(), screen_->friendTableView);
  EXPECT_EQ(screen_->noFeedTipImageView->frame().y(), screen_->header->headView->frame().height());
  uitest::keepScreenshot(driver_, "friends-timeline-empty");

  // A stored page arriving late never touches the tip.
  screen_->doRefreshFeedsRespond(
      service::ApiServer::success({{"group_statuses", json::array({{{"id", "5"}, {"text", "旧的"}}})}, {"next_cursor", 3}}),
      true);
  EXPECT_TRUE(screen_->friendFeedInfos->empty()) << "the live page came first";
  EXPECT_EQ(screen_->noFeedTipImageView->superview(), screen_->friendTableView);

  auto placeholder = std::make_shared<KRFeedInfo>();
  placeholder->setFeedInfoByDic({{"text", "发送中"}, {"uid", kMe}});
  placeholder->bShareToFriends = 2;
  screen_->handleStartPublicFeed(placeholder);
  driver_.settle();
  EXPECT_FALSE(screen_->noFeedTipImageView->superview());
}

TEST_F(FriendsTimelineEndToEndTest, APlaceholderWithPicturesIsScrolledToBelowThePinnedRows) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos.has_value(); }));
  driver_.settle();
  auto pinned = [](const std::string& id) {
    auto f = std::make_shared<KRFeedInfo>();
    f->setFeedInfoByDic({{"id", id}, {"text", "公告"}});
    f->isTop = true;
    return f;
  };
  int scrolls = 0;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRFeedPulishManager::kTableScrollFinishNotification), nullptr,
      [&](const base::Notification&) { ++scrolls; });
  struct Case {
    const char* what;
    int pinnedRows;
    bool pictures;
    bool shown;
    bool scrolled;
  };
  const Case cases[] = {
      {"no pinned rows", 0, true, true, true},   {"two pinned rows", 2, true, true, true},
      {"text only", 1, false, true, false},      {"while away", 1, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screen_->friendFeedInfos.emplace();
    for (int i = 0; i < c.pinnedRows; ++i) screen_->friendFeedInfos->push_back(pinned("p" + std::to_string(i)));
    for (int i = 0; i < 8; ++i) {
      auto f = std::make_shared<KRFeedInfo>();
      f->setFeedInfoByDic({{"id", std::to_string(100 + i)}, {"text", "一条"}, {"uid", kFriend}});
      screen_->friendFeedInfos->push_back(f);
    }
    screen_->friendTableView->reloadData();
    screen_->friendTableView->setContentOffset({0, 0}, false);
    screen_->bViewDisappear = !c.shown;
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic({{"text", "新照片"}, {"uid", kMe}});
    feed->bShareToFriends = 2;
    if (c.pictures) feed->images = {ui::Image::withColor(ui::Color::redColor(), {60, 60})->pngData()};
    const int before = scrolls;
    screen_->handleStartPublicFeed(feed);
    EXPECT_EQ((*screen_->friendFeedInfos)[size_t(c.pinnedRows)], feed) << "directly below the pinned rows";
    EXPECT_TRUE(feed->isAnimationSending);
    const double expected = screen_->header->headView->frame().height() - Screen::kInsertScrollLift +
                            Screen::kPinnedRowHeight * c.pinnedRows;
    EXPECT_EQ(scrolls - before, c.scrolled ? 1 : 0);
    if (c.scrolled) EXPECT_EQ(screen_->friendTableView->contentOffset().y, expected);
    else EXPECT_EQ(screen_->friendTableView->contentOffset().y, 0);
  }
  screen_->bViewDisappear = false;
  base::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(FriendsTimelineEndToEndTest, TheGuideShowsOnceAndFinishesOnItsLastPage) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen(false));
  ASSERT_TRUE(screen_->newsGuideView && screen_->newsGuideView->superview()) << "first visit";
  EXPECT_TRUE(driver_.isShowing("跳过"));
  uitest::keepScreenshot(driver_, "friends-timeline-guide");
  const double width = screen_->swipePage->bounds().width();
  for (int page = 0; page < Screen::kGuidePages; ++page) {
    screen_->swipePage->setContentOffset({width * page, 0}, false);
    driver_.settle();
    EXPECT_EQ(screen_->newsGuideFinishBtn->isHidden(), page != Screen::kGuidePages - 1) << "page " << page;
  }
  ASSERT_TRUE(tap(screen_->newsGuideFinishBtn));
  EXPECT_FALSE(screen_->newsGuideView);
  EXPECT_NE(nav_->topViewController(), tabs_) << "on to adding friends";
  nav_->popToRootViewController(false);
  driver_.settle();

  // Another tab and back: it does not come again.
  ASSERT_TRUE(tap(tabs_->tabBar()->items()[0]));
  ASSERT_TRUE(tap(tabs_->tabBar()->items()[2]));
  EXPECT_FALSE(screen_->newsGuideView);
}

}  // namespace friends_timeline_sources_test
}  // namespace parlix
