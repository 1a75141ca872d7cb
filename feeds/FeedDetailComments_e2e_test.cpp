// The feed detail's comments and likes on a signed-in client against the
// local service: a feed with 130 comments read from the store and then live
// with its earlier page, commenting, replying and deleting (by the comment's
// author and by the feed's owner), liking and unliking, joining an
// activity, and the service refusing each of them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedCommentCell.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/test/FeedDetailFinger.h"
#include "feeds/test/FeedDetailOpener.h"
#include "feeds/test/FeedScreensEndToEndTest.h"
#include "platform/base/Json.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace feed_detail_comments_e2e_test {

using nlohmann::json;
using Screen = FeedDetailViewController;
using testing::ElementsAre;
using testing::Pair;

// The viewer and the owner have accounts with passwords and can sign in. The third user, kOther,
// is stored without an account and only appears as the author of comments and of the first like.
constexpr const char* kViewerAccount = "13900000271";
constexpr const char* kViewerPassword = "pass-v";
constexpr const char* kViewer = "30271";
constexpr const char* kOwnerAccount = "13900000272";
constexpr const char* kOwnerPassword = "pass-o";
constexpr const char* kOwner = "30272";
constexpr const char* kOther = "30273";
// One more page than the screen loads at first: open() waits for 100 rows, so comments 31 to 130
// arrive first and 1 to 30 are left for the earlier page.
constexpr int kComments = 130;
constexpr std::string_view kShow = "/groups/comments/show";
constexpr std::string_view kCreate = "/groups/comments/create";
constexpr std::string_view kDestroy = "/groups/comments/destroy";
constexpr std::string_view kLike = "/groups/like/create";

std::string commentText(int i) { return "评论" + std::to_string(i); }

using Opener = test::FeedDetailOpener;

// Each test signs in by itself after SetUp, because the tests take different roles and some add
// data to the store first. finger() and detail() hand the shared gesture helpers the driver and
// whichever screen open() made last.
class FeedDetailCommentsEndToEndTest : public test::FeedScreensEndToEndTest, protected test::FeedDetailFinger {
 protected:
  // The order matters: the store exists once the service runs, the group and feed are written
  // next, and the client starts last, so its first requests already find the data.
  void SetUp() override {
    FeedScreensEndToEndTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(startService({}));
    auto& store = host_->store();
    store.putAccount({kViewerAccount, kViewerPassword, kViewer});
    store.updateUser(kViewer, {{"name", "看客"}});
    store.putAccount({kOwnerAccount, kOwnerPassword, kOwner});
    store.updateUser(kOwner, {{"name", "楼主"}});
    store.putUser(kOther, {{"name", "路人"}});
    gid_ = store.createGroup(kOwner, {{"name", "登山队"}, {"cat1", 2}});
    store.addMember(gid_, kViewer);
    store.addMember(gid_, kOther);
    // A FeedStore is a view on the service's store, not the owner of the data. The tests create
    // further ones later and read the same feeds, comments and likes through them.
    service::FeedStore feeds(store);
    service::FeedStore::Feed feed;
    feed.uid = kOwner;
    feed.gid = gid_;
    feed.text = "周末去爬山";
    feedId_ = feeds.addFeed(feed);
    // Odd numbers are written by kOther and even ones by the feed's owner, so 129 belongs to
    // kOther and 130, the newest, to the owner. Tests that need someone else's comment use 129 for
    // this reason. They are added oldest first, which is the order the screen lists them in.
    for (int i = 1; i <= kComments; ++i) {
      service::FeedStore::Comment c;
      c.feedId = feedId_;
      c.uid = i % 2 ? kOther : kOwner;
      c.text = commentText(i);
      feeds.addComment(c);
    }
    // This single like is why the like tests open the feed with a likes_count of 1.
    ASSERT_TRUE(feeds.like(feedId_, kOther));
    startClientWithFeedScreens();
    showNavigation();
  }

  void TearDown() override {
    // The menu controller is shared by the whole process, so a menu left open by a long press
    // would still be up in the next test.
    ui::MenuController::shared().setMenuVisible(false);
    screen_.reset();
    FeedScreensEndToEndTest::TearDown();
  }

  // Opens the detail as a list does, with the feed's id (and what else the
  // list knows of it), and waits for the newest comments.
  void open(json known = json::object(), size_t rows = 100) {
    // A test may open the detail twice. Going back to the root first puts the new screen directly
    // above it, not above the previous detail.
    nav_->popToRootViewController(false);
    known["id"] = std::to_string(feedId_);
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic(known);
    screen_ = std::make_shared<Screen>();
    // The feed and the delegate are set before the push, because the screen starts asking for this
    // feed's comments and likes once it is shown.
    screen_->feedInfo = feed;
    screen_->delegate = opener_;
    nav_->pushViewController(screen_, false);
    driver_.settle();
    // The row count must match exactly, so a caller whose feed has fewer comments than a page
    // passes its own number. Waiting for the likes as well matters to the like tests: a like shows
    // at once only after the likes have come.
    ASSERT_TRUE(waitFor([&] { return screen_->feedComments.size() == rows && screen_->isBeginRefreshLikeInfo; }));
    driver_.settle();
  }

  uitest::UIDriver& finger() override { return driver_; }
  const std::shared_ptr<FeedDetailViewController>& detail() const override { return screen_; }
  // Searches the loaded rows for an exact text, so "评论1" does not match "评论10". It gives -1 when
  // there is none, which the tests read as "gone"; a comment on an earlier page not yet loaded
  // gives -1 too.
  int rowOf(const std::string& text) const {
    for (size_t i = 0; i < screen_->feedComments.size(); ++i)
      if (screen_->feedComments[i]->text == text) return int(i);
    return -1;
  }
  void tapRow(int row) {
    auto cell = cellAt(row);
    ASSERT_TRUE(cell && driver_.tap(cell));
    driver_.settle();
  }
  void send(std::string_view text) {
    // Tapping a row to reply has already opened the input, so it is opened here only when it is
    // closed.
    if (!screen_->commentBar->isEditing()) screen_->commentBar->beginEditing();
    driver_.settle();
    ASSERT_TRUE(driver_.typeText(text));
    ASSERT_TRUE(driver_.tap(screen_->commentBar->emotionSendBtn));
    driver_.settle();
  }
  // Waits until nothing of ours is waiting for the service.
  bool confirmed() {
    // Two things must clear: no row may still be a placeholder, and the screen's mendaciousDic
    // must be empty. Read the last row again afterwards, since the service's record replaces the
    // placeholder object.
    return waitFor([&] {
      for (const auto& c : screen_->feedComments)
        if (c->isUnreal) return false;
      return screen_->mendaciousDic.empty();
    });
  }
  std::string hudText() const {
    auto hud = ui::ProgressHUD::HUDForView(screen_->view());
    return hud ? hud->detailsLabelText() : std::string();
  }
  void waitHudGone() {
    // The message goes after 1.5 seconds. Moving the clock past that keeps an old message from
    // being read as the next step's.
    env_.advance(1.6);
    driver_.settle();
  }
  // Gives nothing both for a comment without an id and for an id the store does not hold, so a
  // test can wait for a deletion with it. An id that is not a number would make stoll throw.
  std::optional<service::FeedStore::Comment> stored(const std::optional<std::string>& id) {
    service::FeedStore feeds(host_->store());
    return id ? feeds.comment(std::stoll(*id)) : std::nullopt;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<Screen> screen_;
  // One opener serves every screen a test opens, so its heard list runs through the whole test in
  // order. The second value is true for something added or put back and false for something
  // removed.
  std::shared_ptr<Opener> opener_ = std::make_shared<Opener>();
  std::string gid_;
  int64_t feedId_ = 0;
};

TEST_F(FeedDetailCommentsEndToEndTest, HundredThirtyCommentsFromStoreThenLiveWithTheEarlierPage) {
  ASSERT_NO_FATAL_FAILURE(signIn(kViewerAccount, kViewerPassword, kViewer));
  ASSERT_NO_FATAL_FAILURE(open());
  // 130 comments less a page of 100 makes comment 31 the first row.
  EXPECT_EQ(screen_->feedComments.front()->text, commentText(31));
  EXPECT_EQ(screen_->feedComments.back()->text, commentText(kComments));
  EXPECT_GT(screen_->nextCursor, 0);
  EXPECT_TRUE(driver_.isShowing(commentText(31)));

  ASSERT_TRUE(tapEarlierComments());
  ASSERT_TRUE(waitFor([&] { return screen_->feedComments.size() == size_t(kComments); }));
  driver_.settle();
  EXPECT_EQ(screen_->feedComments.front()->text, commentText(1));
  // The 30 older comments went in above, so comment 31 moved from row 0 to row 30.
  EXPECT_EQ(screen_->feedComments[30]->text, commentText(31));
  EXPECT_EQ(screen_->nextCursor, Screen::kNoMoreComments);

  // Opened again with the service refusing the page: the stored page shows
  // and stays under the error.
  host_->api().setReply("GET", kShow, service::ApiServer::failure("failed", "20101", "评论暂时读不到"));
  ASSERT_NO_FATAL_FAILURE(open());
  // The newest page, the earlier page and this reopening make three requests. open() may have been
  // satisfied by the stored page alone, so the live request is waited for separately.
  ASSERT_TRUE(waitFor([&] { return host_->api().requestCount(kShow) == 3; }));
  ASSERT_TRUE(waitFor([&] { return hudText() == "评论暂时读不到"; }));
  ASSERT_EQ(screen_->feedComments.size(), 100u);
  EXPECT_EQ(screen_->feedComments.back()->text, commentText(kComments));
}

TEST_F(FeedDetailCommentsEndToEndTest, CommentReplyAndDeleteOwnComment) {
  ASSERT_NO_FATAL_FAILURE(signIn(kViewerAccount, kViewerPassword, kViewer));
  ASSERT_NO_FATAL_FAILURE(open());
  // Held back, so the row is seen before the service's answer.
  host_->api().stall("POST", kCreate);
  ASSERT_NO_FATAL_FAILURE(send("我也去"));
  EXPECT_TRUE(screen_->feedComments.back()->isUnreal);
  // The request has reached the service and is held there, so the placeholder checked above cannot
  // have been the service's record.
  ASSERT_TRUE(waitFor([&] { return host_->api().requestCount(kCreate) == 1; }));
  host_->api().release();
  ASSERT_TRUE(confirmed());
  // Taken after the confirmation, when the row is the service's record with a real id. The pointer
  // keeps that id readable after the row has been deleted.
  auto mine = screen_->feedComments.back();
  ASSERT_TRUE(stored(mine->commentId));
  EXPECT_EQ(stored(mine->commentId)->uid, kViewer);

  // Answering the last comment by someone else.
  const int other = rowOf(commentText(129));
  ASSERT_GE(other, 0);
  ASSERT_NO_FATAL_FAILURE(tapRow(other));
  ASSERT_NO_FATAL_FAILURE(send("几点出发"));
  ASSERT_TRUE(confirmed());
  auto reply = screen_->feedComments.back();
  EXPECT_EQ(FeedCommentCell::getCommentTextByCommentInfo(*reply), "回复 路人:几点出发");
  EXPECT_TRUE(driver_.isShowing("回复 路人:几点出发"));
  ASSERT_TRUE(stored(reply->commentId));
  // Replies are appended, so the index of the answered comment still holds. The store keeps the id
  // as a number and the screen as text, hence the conversion.
  EXPECT_EQ(std::to_string(stored(reply->commentId)->replyTo), *screen_->feedComments[other]->commentId);
  uitest::keepScreenshot(driver_, "feed_detail_e2e_after_reply");

  // Deleting the first of the two.
  ASSERT_NO_FATAL_FAILURE(tapRow(rowOf("我也去")));
  ASSERT_TRUE(driver_.tapActionSheetButton(Screen::kDeleteTitle));
  driver_.settle();
  EXPECT_EQ(rowOf("我也去"), -1);
  ASSERT_TRUE(waitFor([&] { return !stored(mine->commentId); }));
  driver_.settle();
  EXPECT_EQ(rowOf("我也去"), -1) << "accepted: stays gone";
  // Additions are heard once the service confirms them, the deletion as soon as it is made. A
  // reply is heard with its own text, without the "回复 路人:" shown in the row.
  EXPECT_THAT(opener_->heard, ElementsAre(Pair("comment 我也去", true), Pair("comment 几点出发", true),
                                          Pair("comment 我也去", false)));
}

TEST_F(FeedDetailCommentsEndToEndTest, TheFeedsOwnerDeletesSomeoneElsesComment) {
  ASSERT_NO_FATAL_FAILURE(signIn(kOwnerAccount, kOwnerPassword, kOwner));
  // The service tells the owner so ("delete": "yes"); the list passes it on.
  ASSERT_NO_FATAL_FAILURE(open({{"delete", "yes"}}));
  const int row = rowOf(commentText(129));
  auto theirs = screen_->feedComments[row];
  ASSERT_EQ(theirs->userId, kOther);
  // A long press, because a tap on someone else's comment starts a reply instead of offering to
  // delete it.
  ASSERT_TRUE(driver_.longPress(cellAt(row)));
  driver_.settle();
  ASSERT_TRUE(driver_.tapMenuItem(Screen::kDeleteTitle));
  driver_.settle();
  EXPECT_EQ(rowOf(commentText(129)), -1);
  ASSERT_TRUE(waitFor([&] { return !stored(theirs->commentId); }));
  driver_.settle();
  EXPECT_EQ(rowOf(commentText(129)), -1);
  EXPECT_THAT(opener_->heard, ElementsAre(Pair("comment " + commentText(129), false)));
}

TEST_F(FeedDetailCommentsEndToEndTest, LikeAndUnlikeWithTheAvatarsAndCounts) {
  ASSERT_NO_FATAL_FAILURE(signIn(kViewerAccount, kViewerPassword, kViewer));
  ASSERT_NO_FATAL_FAILURE(open({{"likes_count", 1}}));
  ASSERT_EQ(screen_->feedLikes->size(), 1u);
  ASSERT_TRUE(tapLike());
  EXPECT_EQ(screen_->feedInfo->likeCount, 2) << "shown at once";
  EXPECT_EQ(screen_->feedLikes->front()->userId, kViewer);
  // isLiked changes only with the service's answer, while the count and the list changed at the
  // tap. The checks below show that the answer does not count the like a second time.
  ASSERT_TRUE(waitFor([&] { return screen_->feedInfo->isLiked; }));
  driver_.settle();
  EXPECT_EQ(screen_->feedInfo->likeCount, 2);
  EXPECT_EQ(screen_->feedLikes->size(), 2u);
  EXPECT_TRUE(screen_->feedLikes->front()->likeId) << "the service's like replaced ours";
  service::FeedStore feeds(host_->store());
  EXPECT_TRUE(feeds.likeOf(feedId_, kViewer));

  ASSERT_TRUE(tapLike());
  ASSERT_TRUE(waitFor([&] { return !screen_->feedInfo->isLiked; }));
  driver_.settle();
  EXPECT_EQ(screen_->feedInfo->likeCount, 1);
  EXPECT_EQ(screen_->feedLikes->size(), 1u);
  EXPECT_FALSE(feeds.likeOf(feedId_, kViewer));
  EXPECT_THAT(opener_->heard,
              ElementsAre(Pair(std::string("like ") + kViewer, true), Pair(std::string("like ") + kViewer, false)));
}

TEST_F(FeedDetailCommentsEndToEndTest, RefusalsPutEverythingBack) {
  {
    service::FeedStore feeds(host_->store());
    service::FeedStore::Comment c;
    c.feedId = feedId_;
    c.uid = kViewer;
    c.text = "删不掉的";
    // The newest of now 131 comments: the first page holds 32 to 131 and this one is its last row,
    // 99.
    feeds.addComment(c);
  }
  ASSERT_NO_FATAL_FAILURE(signIn(kViewerAccount, kViewerPassword, kViewer));
  ASSERT_NO_FATAL_FAILURE(open({{"likes_count", 1}, {"comments_count", kComments + 1}}));
  auto& api = host_->api();

  // A refused delete brings the comment back in its place.
  const int row = rowOf("删不掉的");
  ASSERT_GE(row, 0);
  // Each refusal is held until what the screen shows meanwhile was read: on
  // a loaded machine it could otherwise come back first.
  api.setReply("POST", kDestroy, service::ApiServer::failure("failed", "20101", "删除失败"));
  api.stall("POST", kDestroy);
  ASSERT_NO_FATAL_FAILURE(tapRow(row));
  ASSERT_TRUE(driver_.tapActionSheetButton(Screen::kDeleteTitle));
  driver_.settle();
  EXPECT_EQ(rowOf("删不掉的"), -1);
  EXPECT_EQ(screen_->feedInfo->commentCount, kComments);
  api.release();
  // Waits for the same index as before, so a comment put back elsewhere in the list would fail
  // here.
  ASSERT_TRUE(waitFor([&] { return rowOf("删不掉的") == row; }));
  driver_.settle();
  EXPECT_EQ(screen_->feedInfo->commentCount, kComments + 1);
  EXPECT_EQ(hudText(), "删除失败");
  // Putting the comment back is told to the opener as an addition, so a list that had lowered its
  // count can raise it again.
  EXPECT_THAT(opener_->heard, ElementsAre(Pair("comment 删不掉的", false), Pair("comment 删不掉的", true)));
  waitHudGone();

  // A refused comment loses its placeholder.
  api.setReply("POST", kCreate, service::ApiServer::failure("failed", "20101", "你已被禁言"));
  ASSERT_NO_FATAL_FAILURE(send("被拒绝的"));
  ASSERT_TRUE(waitFor([&] { return rowOf("被拒绝的") == -1; }));
  driver_.settle();
  EXPECT_EQ(hudText(), "你已被禁言");
  waitHudGone();

  // Without a readable reply the network tip shows.
  api.setRawReply("POST", kCreate, "<html>bad gateway</html>", "text/html", 502);
  ASSERT_NO_FATAL_FAILURE(send("没网络"));
  ASSERT_TRUE(waitFor([&] { return rowOf("没网络") == -1; }));
  driver_.settle();
  EXPECT_EQ(hudText(), Screen::kSendFailedText);
  waitHudGone();

  // A refused like puts the count back.
  api.setReply("POST", kLike, service::ApiServer::failure("failed", "20101", "点赞失败"));
  api.stall("POST", kLike);
  ASSERT_TRUE(tapLike());
  EXPECT_EQ(screen_->feedInfo->likeCount, 2);
  api.release();
  // isLiked is false before and after a refusal, so it cannot show that the answer came. The
  // button is disabled while the request is out, and its return to enabled can.
  ASSERT_TRUE(waitFor([&] { return screen_->likedBtn->isEnabled(); }));
  driver_.settle();
  EXPECT_EQ(screen_->feedInfo->likeCount, 1);
  EXPECT_FALSE(screen_->feedInfo->isLiked);
  EXPECT_EQ(screen_->feedLikes->size(), 1u);
  EXPECT_EQ(hudText(), "点赞失败");
  EXPECT_EQ(opener_->heard.size(), 2u) << "nothing more was confirmed";
}

TEST_F(FeedDetailCommentsEndToEndTest, JoiningAnActivityOpensItsComments) {
  service::FeedStore feeds(host_->store());
  service::FeedStore::Feed activity;
  activity.uid = kOwner;
  activity.gid = gid_;
  activity.fflag = KRFeedInfo::kFlagActivity;
  activity.text = test::activityBody("夜爬", "带头灯", base::Date::now().addingTimeInterval(86400));
  // Replaces the feed made in SetUp, so open() shows the activity. Its fflag and text are passed
  // along too, since the screen takes them from the feed it is given.
  feedId_ = feeds.addFeed(activity);
  service::FeedStore::Comment c;
  c.feedId = feedId_;
  c.uid = kOther;
  c.text = "我报名了";
  feeds.addComment(c);
  ASSERT_NO_FATAL_FAILURE(signIn(kViewerAccount, kViewerPassword, kViewer));
  ASSERT_NO_FATAL_FAILURE(open({{"fflag", 2}, {"text", activity.text}}, 1));

  // Not joined: the join bar instead of the comment bar, and a comment takes no answer.
  EXPECT_TRUE(screen_->bottomButtonViewContainer->superview());
  EXPECT_TRUE(screen_->commentBar->toolbarContainerView->isHidden());
  ASSERT_NO_FATAL_FAILURE(tapRow(0));
  EXPECT_FALSE(screen_->commentBar->replyCommentInfo());

  host_->api().stall("POST", "/groups/like/activity/join");
  // On an activity the same gesture joins, through the join request and not the ordinary like.
  ASSERT_TRUE(tapLike());
  EXPECT_TRUE(screen_->feedLikes->empty()) << "a join shows only once the service took it";
  host_->api().release();
  ASSERT_TRUE(waitFor([&] { return screen_->feedInfo->isLiked; }));
  driver_.settle();
  EXPECT_EQ(screen_->feedInfo->likeCount, 1);
  EXPECT_EQ(screen_->feedLikes->size(), 1u);
  ASSERT_EQ(opener_->heard.size(), 1u);
  EXPECT_TRUE(opener_->heard[0].second);

  // Joining swaps the bars without reopening the screen: the join bar leaves the view and the
  // comment bar appears.
  EXPECT_FALSE(screen_->bottomButtonViewContainer->superview());
  EXPECT_FALSE(screen_->commentBar->toolbarContainerView->isHidden());
  ASSERT_NO_FATAL_FAILURE(tapRow(0));
  EXPECT_TRUE(screen_->commentBar->replyCommentInfo()) << "joined: comments are answered";
}

}  // namespace feed_detail_comments_e2e_test
}  // namespace parlix
