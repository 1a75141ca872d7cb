// The friends' timeline tab on a signed-in client against the local service,
// as a new user meets it in the signed-in root: the stored first page, then
// the live one; the switch, paging to the end; liking and commenting (shown
// at once, stored, or taken back when refused); a friend's like arriving as a
// notice; a friend's new feed lighting the dot; a camera post's placeholder;
// a picture flying back to its row; a feed deleted in its detail; my meal
// invitation shown as a link to it; a like of mine older than those a row
// names still named, with how many liked.

#include <algorithm>

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/KRTabBarView.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Views/FeedChooseButton.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRSettingConfig.h"
#include "data/test/MsgManagerServiceTest.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/FeedPublicViewController.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "feeds/KRFeedsSetup.h"
#include "feeds/timelines/FriendsTimelineViewController.h"
#include "feeds/test/FriendsTimelineEndToEndTest.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/GroupFeedReply.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace friends_timeline_e2e_test {

using namespace test::friends_timeline_fixture;

// ---- Pages ------------------------------------------------------------------------------------------

class FriendsTimelinePagesTest : public FriendsTimelineEndToEndTest {
 protected:
  void seed(service::ServiceStore& store) override {
    for (int i = 0; i < 12; ++i) addFeed(store, kFriend, "第" + std::to_string(i) + "条");
    addFeed(store, kFriend, "只在群里", 0, gid_);
  }
};

TEST_F(FriendsTimelinePagesTest, TheStoredPageShowsFirstThenTheLiveOneAndPagingRunsToTheEnd) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos && screen_->friendFeedInfos->size() == 10; }));
  driver_.settle();
  EXPECT_EQ(screen_->feedType, Screen::kFriendsSource);
  EXPECT_EQ(screen_->friendFeedInfos->front()->text, "第11条") << "newest first";
  EXPECT_TRUE(driver_.isShowing("第11条"));
  EXPECT_TRUE(screen_->friendInfiniteScroll->isShown());
  EXPECT_FALSE(screen_->noFeedTipImageView->superview());
  uitest::keepScreenshot(driver_, "friends-timeline");

  // The next page follows at the end, and paging ends with it.
  screen_->friendInfiniteScroll->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos->size() == 12; }));
  EXPECT_EQ(screen_->nextCursor, Screen::kNoMorePages);
  EXPECT_FALSE(screen_->friendInfiniteScroll->isShown());

  // The groups' side: the group's feeds, fetched the first time it shows.
  ASSERT_TRUE(tap(screen_->feedChooseButton->groupFeedButton()));
  ASSERT_TRUE(waitTicking([&] { return screen_->groupFeedInfos && !screen_->groupFeedInfos->empty(); }));
  driver_.settle();
  EXPECT_EQ(screen_->tableView, screen_->groupTableView);
  EXPECT_EQ(screen_->groupFeedInfos->front()->text, "只在群里");
  EXPECT_TRUE(driver_.isShowing("只在群里"));
  const size_t pages = host_->api().requestCount("/groups/statuses/friends_timeline");
  ASSERT_TRUE(tap(screen_->feedChooseButton->friendsFeedButton()));
  EXPECT_EQ(screen_->tableView, screen_->friendTableView);
  EXPECT_EQ(screen_->friendFeedInfos->size(), 12u) << "kept, not asked again";
  env_.runUntilIdle();
  EXPECT_EQ(host_->api().requestCount("/groups/statuses/friends_timeline"), pages);

  // Another start: the stored first page shows while the live one is held back.
  ASSERT_NO_FATAL_FAILURE(openTabs([&] { host_->api().stall("GET", "/groups/statuses/friends_timeline"); }));
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos && screen_->friendFeedInfos->size() == 10; }));
  EXPECT_EQ(screen_->friendFeedInfos->front()->text, "第11条") << "the stored copy";
  EXPECT_NE(screen_->nextCursor, Screen::kNoMorePages);
  // A newer feed is on the service by the time the live page comes.
  addFeed(host_->store(), kFriend, "刚刚发的");
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos->front()->text == "刚刚发的"; }));
  EXPECT_EQ(screen_->friendFeedInfos->size(), 10u) << "the live page replaced it";
}

// ---- Likes and comments ------------------------------------------------------------------------------

class FriendsTimelineRowsTest : public FriendsTimelineEndToEndTest {
 protected:
  void seed(service::ServiceStore& store) override {
    friendsId_ = addFeed(store, kFriend, "周末去爬山");
    service::FeedStore::Comment c;
    c.feedId = friendsId_;
    c.uid = kFriend;
    c.text = "有人一起吗";
    service::FeedStore(store).addComment(c);
    service::FeedStore feeds(store);
    std::vector<std::string> pictures;
    for (auto color : {ui::Color::rgb255(200, 60, 0), ui::Color::rgb255(0, 120, 200)})
      pictures.push_back(feeds.addPicture(ui::Image::withColor(color, {640, 480})->pngData(), kFriend, ""));
    picturedId_ = addFeed(store, kFriend, "两张照片", 2, "", pictures);
    mineId_ = addFeed(store, kMe, "我的近况");
    bothId_ = addFeed(store, kMe, "群里也发了", 1, gid_);
  }
  void comment(int64_t id, const std::string& text) {
    ASSERT_TRUE(openActions(id));
    ASSERT_TRUE(tap(screen_->comments->commentActionBtn));
    ASSERT_TRUE(driver_.typeText(text));
    ASSERT_TRUE(tap(screen_->comments->commentBar->emotionSendBtn));
  }
  std::vector<service::FeedStore::Comment> stored(int64_t id) {
    service::FeedStore::Page page;
    page.count = 100;
    auto rows = service::FeedStore(host_->store()).comments(id, page).rows;
    std::reverse(rows.begin(), rows.end());
    return rows;
  }
  void openAndWait() {
    ASSERT_NO_FATAL_FAILURE(signInAndOpen());
    ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos && screen_->friendFeedInfos->size() == 4; }));
    driver_.settle();
  }
  int64_t friendsId_ = 0, picturedId_ = 0, mineId_ = 0, bothId_ = 0;
};

TEST_F(FriendsTimelineRowsTest, ALikeAndCommentsShowAtOnceAndAreStoredARefusedLikeRestoresTheRow) {
  ASSERT_NO_FATAL_FAILURE(openAndWait());
  auto f = feed(friendsId_);
  ASSERT_TRUE(openActions(friendsId_));
  EXPECT_EQ(screen_->comments->likeAndCommentActionsView->frame().width(), TimelineComments::kActionsWidth);
  uitest::keepScreenshot(driver_, "friends-timeline-actions");
  ASSERT_TRUE(tap(screen_->comments->likeActionBtn));
  EXPECT_TRUE(f->isLiked) << "at once";
  EXPECT_EQ(f->likeCount, 1);
  ASSERT_TRUE(waitTicking([&] { return !f->likes()->empty() && f->likes()->front()->likeId; }));
  EXPECT_EQ(service::FeedStore(host_->store()).likes(friendsId_, service::FeedStore::Page{}).rows.size(), 1u) << "stored";

  // A comment with an expression, then a reply to the friend's comment.
  // The service's answers are held so the row is seen before them.
  host_->api().stall("POST", "/groups/comments/create");
  ASSERT_NO_FATAL_FAILURE(comment(friendsId_, "算我一个[微笑]"));
  ASSERT_TRUE(f->comments()->back()->isUnreal) << "shown before the service answered";
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return f->commentCount == 2; }));
  EXPECT_EQ(stored(friendsId_).back().text, "算我一个[微笑]");
  EXPECT_EQ(f->comments()->back()->commentId, std::to_string(stored(friendsId_).back().id));

  auto cell = cellOf(friendsId_);
  ASSERT_TRUE(cell);
  screen_->feedTimelineCellReplyCommentClickWithCell(*cell, 0, 40);
  driver_.settle();
  ASSERT_TRUE(screen_->comments->commentBar->isEditing());
  EXPECT_EQ(screen_->comments->replyCommentInfo->text, "有人一起吗");
  uitest::keepScreenshot(driver_, "friends-timeline-comment-bar");
  ASSERT_TRUE(tap(screen_->comments->commentBar->expressionBtn));
  EXPECT_TRUE(screen_->comments->commentBar->isExpressionOpen());
  uitest::keepScreenshot(driver_, "friends-timeline-expression-panel");
  ASSERT_TRUE(tap(screen_->comments->commentBar->expressionBtn));
  ASSERT_TRUE(driver_.typeText("几点出发"));
  ASSERT_TRUE(tap(screen_->comments->commentBar->emotionSendBtn));
  ASSERT_TRUE(waitTicking([&] { return f->commentCount == 3; }));
  EXPECT_EQ(stored(friendsId_).back().text, "几点出发");
  EXPECT_NE(stored(friendsId_).back().replyTo, 0) << "stored as a reply";

  // The service refuses the next like: the row is as it was.
  auto other = feed(picturedId_);
  host_->api().setReply("POST", "/groups/like/create", service::ApiServer::failure("failed", "20101", "点赞失败"));
  host_->api().stall("POST", "/groups/like/create");
  ASSERT_TRUE(openActions(picturedId_));
  ASSERT_TRUE(tap(screen_->comments->likeActionBtn));
  EXPECT_EQ(other->likeCount, 1) << "shown at once";
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return other->likeCount == 0; }));
  EXPECT_FALSE(other->isLiked);
  EXPECT_TRUE(!other->likes() || other->likes()->empty());
}

// ---- Likers named on a row ---------------------------------------------------------------------------

class FriendsTimelineLikersTest : public FriendsTimelineEndToEndTest {
 protected:
  static constexpr int kLikers = 10;
  void seed(service::ServiceStore& store) override {
    likedId_ = addFeed(store, kFriend, "十个人赞过");
    service::FeedStore feeds(store);
    for (int i = 1; i <= kLikers; ++i) {
      const std::string uid = std::to_string(30780 + i);
      store.putUser(uid, {{"nickname", "友" + std::to_string(i)}});
      feeds.like(likedId_, uid);
    }
  }
  // The text the picture generator draws on the bundle picture `name`.
  static std::string drawnText(const std::string& name) {
    auto data = base::json::parse(base::file::readString(PARLIX_SOURCE_DIR "/resources/pictures/pictures.json").value_or(""));
    if (!data) return {};
    for (const auto& family : (*data)["families"])
      for (const auto& entry : family)
        for (const auto& n : entry.value("names", json::array()))
          if ((n.is_string() && n.get<std::string>() == name) || (n.is_object() && n.value("name", "") == name))
            return entry.value("text", "");
    return {};
  }
  std::string likersShown() {
    auto cell = cellOf(likedId_);
    return cell && !cell->likeContainerView->isHidden() ? cell->likeNamesLabel->text() : std::string();
  }
  int64_t likedId_ = 0;
};

TEST_F(FriendsTimelineLikersTest, MyLikeNamesMeAmongTheLikersAndThePopUpThenOffersToTakeItBack) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos && !screen_->friendFeedInfos->empty(); }));
  driver_.settle();
  auto f = feed(likedId_);
  ASSERT_TRUE(f && f->likes());
  ASSERT_EQ(f->likes()->size(), size_t(FeedTimelineCell2::shownCount())) << "the service sends as many as a row names";
  EXPECT_NE(likersShown().find("友" + std::to_string(kLikers)), std::string::npos) << likersShown();

  ASSERT_TRUE(openActions(likedId_));
  ASSERT_TRUE(tap(screen_->comments->likeActionBtn));
  ASSERT_TRUE(waitTicking([&] { return !f->likes()->empty() && f->likes()->front()->likeId; }));
  driver_.settle();
  EXPECT_EQ(f->likeCount, kLikers + 1);
  EXPECT_EQ(likersShown().find("      我，"), 0u) << "the newest liker first: " << likersShown();
  uitest::keepScreenshot(driver_, "friends-timeline-liked-by-me");

  // Open again, the pop-up's like button takes the like back, and says so.
  ASSERT_TRUE(openActions(likedId_));
  auto picture = screen_->comments->likeActionBtn->currentImage();
  ASSERT_TRUE(picture);
  EXPECT_EQ(drawnText(picture->name()), "取消赞") << picture->name();
  uitest::keepScreenshot(driver_, "friends-timeline-actions-liked");
  ASSERT_TRUE(tap(screen_->comments->likeActionBtn));
  ASSERT_TRUE(waitTicking([&] { return f->likeCount == kLikers; }));
  driver_.settle();
  EXPECT_EQ(likersShown().find("我"), std::string::npos) << likersShown();
}

// I liked a feed before more people did than a row names: my like is still
// named, and how many liked is told after the names.
class FriendsTimelineEarlyLikeTest : public FriendsTimelineEndToEndTest {
 protected:
  void seed(service::ServiceStore& store) override {
    likedId_ = addFeed(store, kFriend, "我先赞的");
    service::FeedStore feeds(store);
    feeds.like(likedId_, kMe);
    for (int i = 1; i <= kLaterLikers; ++i) {
      const std::string uid = std::to_string(30790 + i);
      store.putUser(uid, {{"nickname", "后" + std::to_string(i)}});
      feeds.like(likedId_, uid);
    }
  }
  static constexpr int kLaterLikers = 3;
  int64_t likedId_ = 0;
};

TEST_F(FriendsTimelineEarlyLikeTest, MyOlderLikeIsNamedAndTheCountOfAllLikersFollowsTheNames) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos && !screen_->friendFeedInfos->empty(); }));
  driver_.settle();
  const int shown = FeedTimelineCell2::shownCount();
  ASSERT_LE(shown, kLaterLikers) << "the row names fewer than liked";
  auto f = feed(likedId_);
  ASSERT_TRUE(f && f->likes());
  EXPECT_TRUE(f->isLiked);
  EXPECT_EQ(f->likeCount, kLaterLikers + 1);
  auto cell = cellOf(likedId_);
  ASSERT_TRUE(cell && !cell->likeContainerView->isHidden());
  const std::string names = cell->likeNamesLabel->text();
  std::vector<std::string> named;
  for (const auto& like : *f->likes()) named.push_back(like->userInfo ? like->userInfo->nickName().value_or("") : "");
  EXPECT_EQ(named.size(), size_t(shown)) << names;
  EXPECT_NE(std::find(named.begin(), named.end(), "我"), named.end()) << names;
  EXPECT_NE(names.find("我"), std::string::npos) << names;
  EXPECT_NE(names.find("后" + std::to_string(kLaterLikers)), std::string::npos) << "the newest stays first: " << names;
  const std::string count = "等" + std::to_string(kLaterLikers + 1) + "人";
  ASSERT_GE(names.size(), count.size());
  EXPECT_EQ(names.substr(names.size() - count.size()), count) << names;
  uitest::keepScreenshot(driver_, "friends-timeline-liker-line");

  // The pop-up offers to take my like back, and taking it back leaves my name.
  ASSERT_TRUE(openActions(likedId_));
  ASSERT_TRUE(tap(screen_->comments->likeActionBtn));
  ASSERT_TRUE(waitTicking([&] { return f->likeCount == kLaterLikers; }));
  driver_.settle();
  const std::string after = cellOf(likedId_)->likeNamesLabel->text();
  EXPECT_EQ(after.find("我"), std::string::npos) << after;
}

TEST_F(FriendsTimelineRowsTest, AFriendsLikeOnMyFeedBringsTheNoticesEntry) {
  ASSERT_NO_FATAL_FAILURE(openAndWait());
  EXPECT_EQ(entry(), "");
  EXPECT_EQ(screen_->header->headView->frame().height(), Screen::kHeadHeight);
  auto mine = feed(mineId_);
  json reply = postAsFriend("/groups/like/create", {{"id", std::to_string(mineId_)}});
  ASSERT_EQ(reply.value("apistatus", 0), 1) << reply;
  ASSERT_TRUE(waitTicking([&] { return entry() == "1条新消息"; }));
  EXPECT_EQ(screen_->header->headView->frame().height(), Screen::kHeadHeightWithMessages);
  ASSERT_TRUE(waitTicking([&] { return mine->likeCount == 1; })) << "the notice reaches the row";
  EXPECT_EQ(mine->likes()->front()->userId, kFriend);
  screen_->tableView->setContentOffset({0, 0}, false);
  driver_.settle();
  uitest::keepScreenshot(driver_, "friends-timeline-notices-entry");
  ASSERT_TRUE(driver_.tap("1条新消息"));
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), tabs_) << "the notices open";
}

TEST_F(FriendsTimelineRowsTest, APictureFliesBackToItsRowAndADeletedFeedLeavesBothLists) {
  ASSERT_NO_FATAL_FAILURE(openAndWait());
  auto cell = cellOf(picturedId_);
  ASSERT_TRUE(cell && cell->imageGridView);
  auto tile = cell->imageGridView->cellForItemAtIndex(1);
  ASSERT_TRUE(tap(tile));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->currentPageIndex(), 1);
  EXPECT_EQ(screen_->rows->goalFrameForIndex(1), tile->convertRect(tile->bounds(), screen_->view().get()));
  // A tap on the shown picture (not taken for the second half of a double
  // tap) flies it back to its row and leaves.
  ASSERT_TRUE(waitTicking([&] { return browser->currentImage() != nullptr; }));
  env_.advance(1);
  ASSERT_TRUE(driver_.tap(browser->pageDisplayedAtIndex(1)));
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() == tabs_; }));
  driver_.settle();

  // Mine, also in the group: listed on both sides.
  ASSERT_TRUE(tap(screen_->feedChooseButton->groupFeedButton()));
  ASSERT_TRUE(waitTicking([&] { return screen_->groupFeedInfos && !screen_->groupFeedInfos->empty(); }));
  ASSERT_TRUE(tap(screen_->feedChooseButton->friendsFeedButton()));
  const size_t groupRows = screen_->groupFeedInfos->size();
  auto both = feed(bothId_);
  const int row = int(rowOf(screen_->friendFeedInfos, bothId_));
  screen_->tableViewDidSelectRowAtIndexPath(*screen_->tableView, {0, row});
  driver_.settle();
  auto detail = std::dynamic_pointer_cast<FeedDetailViewController>(nav_->topViewController());
  ASSERT_TRUE(detail);
  // The detail's delete was confirmed and the service agreed.
  screen_->feedDetailViewControllerDeleteFeed(detail.get(), both);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), tabs_);
  EXPECT_EQ(screen_->friendFeedInfos->size(), 3u);
  EXPECT_EQ(screen_->groupFeedInfos->size(), groupRows - 1);
  EXPECT_FALSE(driver_.isShowing("群里也发了"));
}

// ---- A meal invitation ------------------------------------------------------------------------------

// A friend's meal invitation, out of review, reaches my circle as a link to
// it: the row and its detail name the meal, its start and place, never the
// invitation's record as text, and the link opens the invitation.
class FriendsTimelineMealTest : public FriendsTimelineEndToEndTest {
 protected:
  static constexpr const char* kTopic = "周五火锅";
  static constexpr const char* kAddress = "望京花园";
  void seed(service::ServiceStore& store) override {
    const json text = {{"topic", kTopic},
                       {"expense", 1},
                       {"goal", 2},
                       {"start_time", service::serviceDate(service::ServiceStore::now() + 3 * 3600)},
                       {"status_comment_count", 0},
                       {"state", 6}};
    service::FeedStore::Feed feed;
    feed.uid = kFriend;
    feed.text = text.dump();
    feed.address = kAddress;
    feed.latitude = 39.99;
    feed.longitude = 116.47;
    service::FeedStore feeds(store);
    mealId_ = feeds.addMeal(feed, kTopic);
    service::shareMealInCircle(feeds, mealId_);
  }
  // No part of a row or header reads like the invitation's record.
  static void expectNoRecord(const std::string& what, const std::string& text) {
    for (const char* key : {"\"topic\"", "start_time", "\"expense\""})
      EXPECT_EQ(text.find(key), std::string::npos) << what << " shows " << key << ": " << text;
  }
  int64_t mealId_ = 0;
};

TEST_F(FriendsTimelineMealTest, AFriendsMealShowsAsAMealLinkOnItsRowAndInItsDetailAndOpensTheMeal) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos && !screen_->friendFeedInfos->empty(); }));
  driver_.settle();
  ASSERT_EQ(screen_->friendFeedInfos->size(), 1u) << "the link, not the invitation too";
  const auto link = screen_->friendFeedInfos->front();
  EXPECT_EQ(link->fflag, 4);
  const int64_t linkId = std::stoll(link->feedId.value_or("0"));
  auto cell = cellOf(linkId);
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->linkTipLabel->isHidden());
  EXPECT_EQ(cell->linkTipLabel->text(), "分享了一个蹭饭");
  EXPECT_FALSE(cell->linkContainerView->isHidden());
  EXPECT_EQ(cell->linkNameLabel->text(), kTopic);
  EXPECT_FALSE(cell->linkDescLabel->isHidden());
  EXPECT_NE(cell->linkDescLabel->text().find(kAddress), std::string::npos) << cell->linkDescLabel->text();
  expectNoRecord("row text", cell->feedTextLabel->text());
  expectNoRecord("row", driver_.dump());
  uitest::keepScreenshot(driver_, "friends-timeline-meal-row");

  // The link box opens the invitation itself.
  screen_->feedTimelineCellShareLinkClickWithCell(*cell);
  driver_.settle();
  auto meal = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(meal);
  auto args = meal->args(KRScreenFactories::kRubMealDetail);
  ASSERT_TRUE(args && args->feedInfo);
  EXPECT_EQ(args->feedInfo->feedId.value_or(""), std::to_string(mealId_));
  nav_->popViewController(false);
  driver_.settle();

  screen_->tableViewDidSelectRowAtIndexPath(*screen_->tableView, {0, 0});
  driver_.settle();
  auto detail = std::dynamic_pointer_cast<FeedDetailViewController>(nav_->topViewController());
  ASSERT_TRUE(detail);
  // The detail loads the feed again from the service; it stays a link.
  ASSERT_TRUE(waitTicking([&] { return detail->moreButton && detail->moreButton->isEnabled(); }));
  ASSERT_TRUE(detail->feedInfo);
  EXPECT_EQ(detail->feedInfo->fflag, 4);
  driver_.settle();
  EXPECT_FALSE(detail->linkContainerView->isHidden());
  EXPECT_EQ(detail->linkNameLabel->text(), kTopic);
  EXPECT_NE(detail->linkDescLabel->text().find(kAddress), std::string::npos) << detail->linkDescLabel->text();
  expectNoRecord("detail text", detail->feedTextLabel->text());
  expectNoRecord("detail", driver_.dump());
  uitest::keepScreenshot(driver_, "friends-timeline-meal-detail");
}

// ---- A black list ---------------------------------------------------------------------------------------

// The friend black-lists me while his feeds are on my screen. What I then
// send is refused, and I am told so where I sent it: the comment's row goes
// with a tip in its place, on his circle feed (hidden from me now) and on
// his group feed (still mine to read, not to answer), where the tip gives
// the service's own words.
class FriendsTimelineBlackListTest : public FriendsTimelineEndToEndTest {
 protected:
  void seed(service::ServiceStore& store) override {
    circleId_ = addFeed(store, kFriend, "朋友圈里的近况");
    groupId_ = addFeed(store, kFriend, "只在读书会里", 0, gid_);
  }
  static constexpr std::string_view kBlackListedWords = "对方已将你加入黑名单";
  void comment(const std::string& text) {
    ASSERT_TRUE(tap(screen_->comments->commentActionBtn));
    ASSERT_TRUE(driver_.typeText(text));
    ASSERT_TRUE(tap(screen_->comments->commentBar->emotionSendBtn));
  }
  int64_t circleId_ = 0, groupId_ = 0;
};

TEST_F(FriendsTimelineBlackListTest, WhatIsRefusedForTheBlackListIsToldNotDroppedInSilence) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos && screen_->friendFeedInfos->size() == 1; }));
  driver_.settle();
  ASSERT_TRUE(host_->store().addToBlacklist(kFriend, kMe));

  auto circle = feed(circleId_);
  const size_t before = circle->comments() ? circle->comments()->size() : 0;
  ASSERT_TRUE(openActions(circleId_));
  ASSERT_NO_FATAL_FAILURE(comment("还在吗"));
  ASSERT_TRUE(waitTicking([&] { return (circle->comments() ? circle->comments()->size() : 0) == before; }))
      << "the refused comment's row stays";
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("不存在")) << "no word of the refusal";
  EXPECT_EQ(circle->commentCount, 0);
  ASSERT_TRUE(waitTicking([&] { return !driver_.isShowing("不存在"); })) << "the tip stays";

  // On the group side his group feed is still there; commenting on it is refused with the service's words.
  ASSERT_TRUE(tap(screen_->feedChooseButton->groupFeedButton()));
  ASSERT_TRUE(waitTicking([&] { return screen_->groupFeedInfos && !screen_->groupFeedInfos->empty(); }));
  driver_.settle();
  Screen::FeedPtr group;
  for (const auto& f : *screen_->groupFeedInfos)
    if (f->feedId == std::to_string(groupId_)) group = f;
  ASSERT_TRUE(group);
  ASSERT_TRUE(openActions(groupId_));
  ASSERT_NO_FATAL_FAILURE(comment("还在吗"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(kBlackListedWords); })) << "no word of the refusal";
  uitest::keepScreenshot(driver_, "friends-timeline-black-listed-comment");
  EXPECT_TRUE(!group->comments() || group->comments()->empty()) << "the refused comment's row went";
  EXPECT_TRUE(service::FeedStore(host_->store()).comments(groupId_, {}).rows.empty());
}

// ---- Dots and publishing -------------------------------------------------------------------------------

TEST_F(FriendsTimelineEndToEndTest, AFriendsNewFeedLightsTheDotAndTheTabRefreshes) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos.has_value(); }));
  driver_.settle();
  EXPECT_TRUE(screen_->friendBadgeImageView->isHidden());
  // Away on the first tab.
  ASSERT_TRUE(tap(tabs_->tabBar()->items()[0]));
  json reply = postAsFriend("/groups/statuses/update", {{"text", "新鲜事"}, {"share_to_friends", "2"}});
  ASSERT_EQ(reply.value("apistatus", 0), 1) << reply;
  ASSERT_TRUE(waitTicking([&] { return KRSettingConfig::staticInstance().friendTimelineUnreadEvent(); }));
  driver_.settle();
  EXPECT_FALSE(screen_->friendBadgeImageView->isHidden()) << "the friends' dot";
  ASSERT_TRUE(tap(tabs_->tabBar()->items()[2]));
  ASSERT_TRUE(waitTicking([&] {
    return screen_->friendFeedInfos && !screen_->friendFeedInfos->empty() &&
           screen_->friendFeedInfos->front()->text == "新鲜事";
  }));
  driver_.settle();
  EXPECT_TRUE(screen_->friendBadgeImageView->isHidden());
  EXPECT_FALSE(KRSettingConfig::staticInstance().friendTimelineUnreadEvent());

  // While shown: a tap on the tab refreshes when the mark is set again.
  reply = postAsFriend("/groups/statuses/update", {{"text", "又一条"}, {"share_to_friends", "2"}});
  ASSERT_TRUE(waitTicking([&] { return KRSettingConfig::staticInstance().friendTimelineUnreadEvent(); }));
  ASSERT_TRUE(tap(tabs_->tabBar()->items()[2]));
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos->front()->text == "又一条"; }));
}

TEST_F(FriendsTimelineEndToEndTest, ACameraPostShowsItsPlaceholderThenTheFeedARefusedOneLeaves) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos.has_value(); }));
  driver_.settle();
  auto post = [&](const std::string& text) {
    // The camera's picture, as the picker hands it over.
    screen_->imagePickerControllerDidFinishPickingImage(ui::Image::withColor(ui::Color::rgb255(90, 140, 60), {1280, 960}));
    driver_.settle();
    auto composer = std::dynamic_pointer_cast<FeedPublicViewController>(nav_->topViewController());
    ASSERT_TRUE(composer);
    ASSERT_EQ(composer->images.size(), 1u);
    EXPECT_EQ(composer->images.front()->size(), (ui::Size{640, 480}));
    ASSERT_TRUE(tap(composer->growingTextView));
    ASSERT_TRUE(driver_.typeText(text));
    ASSERT_TRUE(tap(composer->titleNavBarRightBtn));
  };
  // The service's answers are held so the placeholder is seen before them.
  host_->api().stall("POST", "/groups/statuses/update");
  ASSERT_NO_FATAL_FAILURE(post("傍晚的河边"));
  ASSERT_TRUE(waitTicking([&] {
    return screen_->friendFeedInfos && !screen_->friendFeedInfos->empty() &&
           screen_->friendFeedInfos->front()->text == "傍晚的河边";
  }));
  auto placeholder = screen_->friendFeedInfos->front();
  EXPECT_FALSE(placeholder->feedId && !placeholder->feedId->empty()) << "not published yet";
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] {
    auto first = screen_->friendFeedInfos->front();
    return first->feedId && !first->feedId->empty() && first != placeholder;
  })) << "the published feed replaces the placeholder";
  EXPECT_EQ(screen_->friendFeedInfos->size(), 1u);

  host_->api().setReply("POST", "/groups/statuses/update",
                        service::ApiServer::failure("failed", "20016", "内容含有不允许发布的信息"));
  host_->api().stall("POST", "/groups/statuses/update");
  ASSERT_NO_FATAL_FAILURE(post("第二条"));
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos->size() == 2; }));
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos->size() == 1; }))
      << "the refused post leaves the list";
  EXPECT_EQ(screen_->friendFeedInfos->front()->text, "傍晚的河边");
}

}  // namespace friends_timeline_e2e_test
}  // namespace parlix
