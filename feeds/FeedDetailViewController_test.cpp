// The feed detail screen's own half on a signed-in client whose requests the
// test answers: the screen's copy of the feed, cache then live, the errors
// that close it, the more button, both header forms with their numbers,
// header taps, pictures and the photo browser, shared links, copying the
// text, and the answers of the action sheet and the activity editor.

#include "feeds/FeedDetailViewController.h"
#include "feeds/test/FeedScreensTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "data/test/SignedInDataTest.h"
#include "feeds/KRFeedsSetup.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace feed_detail_view_controller_test {

using nlohmann::json;
using Detail = FeedDetailViewController;

// Drives the screen without a service: requests are captured, and the test answers them by tag
// with JSON built from a few small helpers. A typical test opens the screen through the factory,
// answers the latest feed request, then reads the screen's public views and its own copy of the
// feed. Likes are often assigned by hand, followed by a redraw, and the sheet's callbacks are
// called directly, so layout and delegate rules are tested apart from the network. Time moves
// through the environment's clock, which lets delays be checked exactly. Tests with several cases
// return to the root or dismiss the screen between cases, or refresh one screen to prove that
// nothing is left over.
constexpr std::string_view kShow = "/groups/statuses/show";

// The default uid "200" stands for somebody other than the viewer; tests of the viewer's own feeds
// pass kUid here and as the feed's "uid".
json author(const std::string& uid = "200", const std::string& name = "山里的风") {
  return {{"id", uid}, {"name", name}};
}

// A feed as the service sends it.
json feedJson(json extra = json::object()) {
  // The base is a plain feed written ten minutes ago, with no likes, comments, pictures or group.
  json f = {{"id", "f1"},
            {"uid", "200"},
            {"text", "周末去爬山，有人一起吗"},
            {"user", author()},
            {"created_at", test::usDate(base::Date::now().addingTimeInterval(-600))},
            {"likes_count", 0},
            {"comments_count", 0}};
  // Replaces whole top-level keys and merges nothing inside them. A null also replaces, so {"id",
  // nullptr} sends a feed whose id is null.
  for (auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

// The envelope of a good reply. The cache tests store this same envelope, not just the feed inside
// it.
json ok(const json& result) { return {{"apistatus", 1}, {"result", result}}; }
// The envelope of a refusal. The code travels as text, and the screen's cmtDlg receives it as a
// number: "20430" arrives as 20430.
json refused(const std::string& code, const std::string& text = "出错了") {
  return {{"apistatus", 0}, {"result", {{"error_code", code}, {"error", text}, {"error_zh_CN", text}}}};
}

// Joins ids with commas and puts none in front: picIds(2) gives "300-150-p0,300-150-p1". The
// leading numbers are the picture's width and height, which the one-picture grid is sized from.
std::string picIds(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::string("300-150-p") + std::to_string(i);
  return out;
}

// Records every answer it hears; answers only what it was told to.
class RecordingDelegate : public FeedDetailViewControllerDelegate {
 public:
  // Passing false imitates a delegate that does not handle the delete.
  explicit RecordingDelegate(bool answersDelete = true) : answersDelete_(answersDelete) {}
  void feedDetailViewControllerDeleteFeed(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed) override {
    // notImplemented() tells the caller that nobody handled the delete, so the screen has to go
    // back by itself. The early return also keeps the entry out of the list.
    if (!answersDelete_) return notImplemented();
    heard.push_back("delete " + feed->feedId.value_or(""));
  }
  void feedDetailViewControllerChangedFeedLike(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed,
                                               const std::shared_ptr<KRFeedLikeInfo>& like, bool add) override {
    // The count is read during the call, so the entry proves that the record was updated first:
    // joining an activity with 3 likes is noted with a 4.
    heard.push_back(std::string(add ? "like+ " : "like- ") + like->userId.value_or("?") + " " +
                    std::to_string(feed->likeCount));
  }
  void feedDetailViewControllerStickFeed(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed) override {
    // Notes the flag as it stands in the record that was handed over, "stick 1" for a pinned feed.
    heard.push_back(std::string("stick ") + (feed->isTop ? "1" : "0"));
  }
  void feedDetailViewControllerEditActivatyFeed(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed) override {
    heard.push_back("edit " + feed->feedId.value_or(""));
  }
  void feedDetailViewControllerEssenceFeed(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed) override {
    heard.push_back("essence " + feed->feedId.value_or(""));
  }
  // Entries stay in the order of the calls, which lets one comparison check both content and
  // sequence.
  std::vector<std::string> heard;

 private:
  bool answersDelete_;
};

// The shell's delegate with the application's edit menu.
class MenuAppDelegate : public test::RecordingAppDelegate {
 public:
  // The screen's copy menu is reached through the application delegate, so the long-press test
  // needs this override to see the menu.
  std::shared_ptr<ui::MenuController> appMenu() const override { return menu; }
  // Built with the aliasing constructor from an empty pointer: it points at the shared menu but
  // owns nothing, so releasing it never deletes the singleton.
  std::shared_ptr<ui::MenuController> menu{std::shared_ptr<void>(), &ui::MenuController::shared()};
};

// Fixture with a signed-in viewer, a navigation stack on show and an application delegate
// installed; it answers no request by itself.
class FeedDetailTest : public test::FeedScreensTest {
 protected:
  void SetUp() override {
    FeedScreensTest::SetUp();
    // The comment limit is put in place before any screen, and with it any comment bar, is built.
    engine_->setGlobalDefaultConfig({{"limits", {{"comment", {{"max", 280}}}}}});
    setUserRecord({{"name", "看的人"}});
    app_ = std::make_shared<MenuAppDelegate>();
    // Installed before the navigation appears, so that screens find the delegate from the start.
    KRAppDelegateInterface::install(app_);
    showNavigation();
    driver_.settle();
  }

  // Takes the screens down first, then clears process-wide state (menu, delegate, pasteboard,
  // factories) so that the next test inherits none of it.
  void TearDown() override {
    closeNavigation();
    screen_.reset();
    ui::MenuController::shared().setMenuVisible(false);
    // Uninstalled before app_ is released below, so the global entry does not refer to a delegate
    // this fixture has given up.
    KRAppDelegateInterface::install(nullptr);
    ui::Pasteboard::purgeSharedInstance();
    app_.reset();
    KRScreenFactories::resetForTesting();
    FeedScreensTest::TearDown();
  }

  // Fills a record from the same JSON shape the service sends, for openers that already hold the
  // feed.
  std::shared_ptr<KRFeedInfo> record(const json& dict) {
    auto f = std::make_shared<KRFeedInfo>();
    f->setFeedInfoByDic(dict);
    return f;
  }
  // A record with just an id, as a link would supply; whatever else the screen shows has to come
  // from the cache or a reply.
  std::shared_ptr<KRFeedInfo> idOnly(const std::string& id = "f1") {
    auto f = std::make_shared<KRFeedInfo>();
    f->feedId = id;
    return f;
  }

  // With pushed set to false the screen is presented over the navigation and sits in no stack,
  // which changes when its more button may show.
  void open(KRScreenFactories::FeedDetailArgs args, bool pushed = true) {
    screen_ = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kFeedDetail, args));
    ASSERT_TRUE(screen_);
    if (pushed) {
      nav_->pushViewController(screen_, false);
    } else {
      nav_->presentViewController(screen_, false);
    }
    driver_.settle();
  }
  // Shorthand for tests that need no option besides the feed.
  void open(std::shared_ptr<KRFeedInfo> feed) {
    KRScreenFactories::FeedDetailArgs args;
    args.feedInfo = std::move(feed);
    open(args);
  }

  // The latest feed request, answered with `reply`.
  void answerShow(const std::optional<json>& reply) {
    auto sent = sentTo(std::string(kShow));
    // Guards back() below, which must not be called on an empty list.
    ASSERT_FALSE(sent.empty());
    // Checks the question as well as the answer: the request must carry the id from the screen's
    // own copy, for example "id=f1".
    EXPECT_EQ(sent.back().params, "id=" + screen_->feedInfo->feedId.value_or(""));
    // The tag ties the reply to that one request. An empty optional stands for no reply at all,
    // which differs from a refusal.
    ASSERT_NO_FATAL_FAILURE(answer(sent.back().tag, reply));
    driver_.settle();
  }

  // Gives each liker an id of its own, counting up from "300", so likes(3) holds users 300, 301
  // and 302.
  std::vector<std::shared_ptr<KRFeedLikeInfo>> likes(int n) {
    std::vector<std::shared_ptr<KRFeedLikeInfo>> out;
    for (int i = 0; i < n; ++i) {
      auto like = std::make_shared<KRFeedLikeInfo>();
      like->setLikeInfoByDic(test::like(std::to_string(300 + i), "赞" + std::to_string(i)));
      out.push_back(like);
    }
    return out;
  }

  void shot(const std::string& name) { uitest::keepScreenshot(driver_, "feed_detail_" + name); }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<MenuAppDelegate> app_;
  std::shared_ptr<Detail> screen_;
};

// ---- Loading ---------------------------------------------------------------------------------

TEST_F(FeedDetailTest, AnIdOnlyRecordShowsNothingUntilTheServiceSaysWhatItIs) {
  // Kept in a variable so the end of the test can prove that replies went into the screen's copy
  // alone.
  auto opener = idOnly();
  ASSERT_NO_FATAL_FAILURE(open(opener));
  EXPECT_EQ(screen_->title(), "详情");
  EXPECT_EQ(screen_->userNameLabel->text(), "");
  EXPECT_EQ(screen_->feedTextLabel->text(), "");
  // 21 holds while the record is not known to be an activity. The reply below turns it into one
  // and lowers the number to 8.
  EXPECT_EQ(screen_->likesMaxCount, 21);
  EXPECT_NE(screen_->feedInfo, opener) << "the screen works on its own copy";

  ASSERT_NO_FATAL_FAILURE(
      answerShow(ok(feedJson({{"fflag", 2}, {"text", test::activityBody("秋游", "一起去看红叶", std::nullopt)}}))));
  EXPECT_EQ(screen_->title(), "活动详情");
  EXPECT_EQ(screen_->likesMaxCount, 8);
  EXPECT_EQ(screen_->activityUserNameLabel->text(), "山里的风");
  EXPECT_EQ(screen_->activityTitleLabel->text(), "秋游");
  EXPECT_FALSE(opener->text) << "the opener's record never changes";
  EXPECT_EQ(opener->fflag, 0);
}

TEST_F(FeedDetailTest, TheOpenersRecordDrawsFirstAndAnActivityAsksForMoreJoiners) {
  // No request is answered in this test, so what is checked here comes from the opener's record.
  auto opener = record(feedJson({{"fflag", 2}, {"text", test::activityBody("夜跑", "八点集合", std::nullopt)}}));
  // Set by hand because the JSON above carries no pin.
  opener->isTop = true;
  ASSERT_NO_FATAL_FAILURE(open(opener));
  EXPECT_EQ(screen_->title(), "活动详情");
  // An activity known at opening starts at 24, whereas one discovered through a reply gets 8.
  EXPECT_EQ(screen_->likesMaxCount, 24);
  EXPECT_TRUE(screen_->feedInfo->isTop) << "isTop is copied";
  EXPECT_EQ(screen_->activityTitleLabel->text(), "夜跑");
}

TEST_F(FeedDetailTest, AnOpenerAskingForACommentGetsTheKeyboardUnlessAReplyIsChosen) {
  // The keyboard comes up for bCommit alone; a selected comment suppresses it even when bCommit is
  // set, as the third row shows.
  struct Case {
    bool bCommit;
    bool withSelectedComment;
    bool editing;
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bCommit << c.withSelectedComment);
    KRScreenFactories::FeedDetailArgs args;
    args.feedInfo = idOnly();
    args.bCommit = c.bCommit;
    if (c.withSelectedComment) {
      args.selCommentInfo = std::make_shared<KRFeedCommentInfo>();
      args.selCommentInfo->setCommentInfoByDic(test::comment("c1", author(), "好啊"));
    }
    ASSERT_NO_FATAL_FAILURE(open(args));
    EXPECT_EQ(screen_->commentBar->isEditing(), c.editing);
    // Closes the input before the screen leaves, so an open keyboard does not carry over into the
    // next case.
    screen_->commentBar->closeInput();
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(FeedDetailTest, TheCachedFeedShowsBeforeTheLiveOne) {
  // The key is the route plus its query, "?id=f1". It must equal what the screen looks up, or the
  // test would run without a cache.
  engine_->saveCacheWithString(ok(feedJson({{"text", "缓存里的话"}})).dump(), std::string(kShow) + "?id=f1");
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  // Lets the cache lookup finish while the live request stays unanswered, so the text below can
  // come from nowhere but the cache.
  env_.runUntilIdle();
  driver_.settle();
  EXPECT_EQ(screen_->feedTextLabel->text(), "缓存里的话");
  EXPECT_EQ(screen_->userNameLabel->text(), "山里的风");
  EXPECT_TRUE(screen_->moreButton->isEnabled()) << "a good cached reply is a good reply";

  ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson({{"text", "刚改过的话"}}))));
  EXPECT_EQ(screen_->feedTextLabel->text(), "刚改过的话");
}

TEST_F(FeedDetailTest, AFeedThatIsGoneShowsItsErrorForAMomentThenCloses) {
  // Codes 20430 and 10022 close the screen; 20101 shows its error and leaves the screen open.
  struct Case {
    const char* code;
    bool closes;
  } cases[] = {{"20430", true}, {"10022", true}, {"20101", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The cached copy gives the header a name, which is how the test can tell that a refusal does
    // not blank it.
    engine_->saveCacheWithString(ok(feedJson()).dump(), std::string(kShow) + "?id=f1");
    std::vector<int> told;
    KRScreenFactories::FeedDetailArgs args;
    args.feedInfo = idOnly();
    args.cmtDlg = [&told](int code) { told.push_back(code); };
    ASSERT_NO_FATAL_FAILURE(open(args));
    env_.runUntilIdle();
    driver_.settle();
    // Without this the later check of the name would prove nothing about the header being kept.
    ASSERT_EQ(screen_->userNameLabel->text(), "山里的风");

    // Answered without settling: the error's own animation must not move the clock.
    ASSERT_NO_FATAL_FAILURE(answer(sentTo(std::string(kShow)).back().tag, refused(c.code, "动态不存在")));
    env_.runUntilIdle();
    // The caller's callback hears the code once, also for the code that does not close the screen.
    EXPECT_THAT(told, testing::ElementsAre(std::stoi(c.code)));
    auto hud = ui::ProgressHUD::HUDForView(nav_->view());
    ASSERT_TRUE(hud) << "the error shows over the navigation view";
    // Together with the 0.2 below this brackets the delay: the screen must still be there at 1.4
    // seconds and, for a closing code, be gone by 1.6.
    env_.advance(1.4);
    EXPECT_EQ(nav_->topViewController(), screen_) << "the cached header stays while the error shows";
    EXPECT_EQ(screen_->userNameLabel->text(), "山里的风");
    env_.advance(0.2);
    driver_.settle();
    EXPECT_EQ(nav_->topViewController() == screen_, !c.closes);
    // Needed for the case that stays open; after a close the stack is already at its root.
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// Leaves the screen while its delayed close is still pending, then lets the delay run out.
TEST_F(FeedDetailTest, AScreenAlreadyGoneIsNotClosedAgain) {
  auto keep = std::make_shared<ui::ViewController>();
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  ASSERT_NO_FATAL_FAILURE(answerShow(refused("20430")));
  nav_->popViewController(false);
  nav_->pushViewController(keep, false);
  // Watches the screen without owning it. If the pending close held a strong reference, the
  // pointer would not expire.
  std::weak_ptr<Detail> weak = screen_;
  // The fixture's reference must go as well, or it would keep the screen alive by itself.
  screen_.reset();
  driver_.settle();
  // Two seconds lie well past the 1.6 by which a closing screen has gone.
  env_.advance(2);
  driver_.settle();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(nav_->topViewController(), keep) << "nothing else is popped on its behalf";
}

TEST_F(FeedDetailTest, OnlyAGoodReplyEnablesTheMoreButton) {
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  ASSERT_TRUE(screen_->moreButton);
  EXPECT_FALSE(screen_->moreButton->isHidden()) << "in a stack the button shows";
  EXPECT_FALSE(screen_->moreButton->isEnabled());
  ASSERT_NO_FATAL_FAILURE(answerShow(refused("20101")));
  EXPECT_FALSE(screen_->moreButton->isEnabled());
  // Sends a new request, which answerShow() then picks up as the latest one.
  screen_->refreshFeedInfo();
  ASSERT_NO_FATAL_FAILURE(answerShow(std::nullopt));
  EXPECT_FALSE(screen_->moreButton->isEnabled()) << "no reply at all";
  screen_->refreshFeedInfo();
  ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson())));
  EXPECT_TRUE(screen_->moreButton->isEnabled());
}

TEST_F(FeedDetailTest, WithoutAStackTheMoreButtonShowsOnlyForTheOwnerOrADeleter) {
  // The three rows separate the two reasons for showing the button: the viewer wrote the feed, or
  // the service marks it with "delete": "yes".
  struct Case {
    const char* name;
    json feed;
    bool shown;
  } cases[] = {
      {"someone else's", feedJson(), false},
      {"own", feedJson({{"uid", kUid}, {"user", author(kUid, "看的人")}}), true},
      {"deletable", feedJson({{"delete", "yes"}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KRScreenFactories::FeedDetailArgs args;
    args.feedInfo = idOnly();
    // Presented instead of pushed, so being in a stack cannot be what shows the button.
    ASSERT_NO_FATAL_FAILURE(open(args, false));
    EXPECT_TRUE(screen_->moreButton->isHidden());
    ASSERT_NO_FATAL_FAILURE(answerShow(ok(c.feed)));
    EXPECT_EQ(!screen_->moreButton->isHidden(), c.shown);
    // A good reply enables the button in each case, even where it stays hidden; visibility and
    // enabling are decided apart.
    EXPECT_TRUE(screen_->moreButton->isEnabled());
    nav_->dismissViewController(false);
    driver_.settle();
  }
}

TEST_F(FeedDetailTest, TheMoreButtonOpensTheFeedsSheetWhichLeavesWithTheScreen) {
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  // The feed belongs to the viewer, which is why the sheet offers the delete row checked below.
  ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson({{"uid", kUid}, {"user", author(kUid, "看的人")}}))));
  ASSERT_TRUE(driver_.tap(screen_->moreButton));
  ASSERT_TRUE(screen_->shareAction);
  EXPECT_EQ(screen_->shareAction->shareFeedInfo(), screen_->feedInfo) << "the sheet acts on the screen's copy";
  driver_.settle();
  ASSERT_TRUE(screen_->shareAction->isShown());
  EXPECT_TRUE(driver_.isShowing("删除"));

  // Covering the screen with another one is enough to count as leaving; it does not have to be
  // popped.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  // Gives the sheet's way out time to finish before it is checked.
  env_.advance(1);
  EXPECT_FALSE(screen_->shareAction->isShown()) << "leaving the screen hides its sheet";
}

TEST_F(FeedDetailTest, OddFeedRepliesDrawWhatTheyCan) {
  // The replies are well-formed envelopes with a wrong or missing part inside, so they reach the
  // screen as good replies.
  struct Case {
    const char* name;
    json result;
  } cases[] = {
      {"result not an object", json::array({1, 2})},
      {"no id", feedJson({{"id", nullptr}})},
      {"likes as text", feedJson({{"likes_count", "7"}, {"likes", "none"}})},
      {"unknown link body", feedJson({{"fflag", 4}, {"text", "不是 JSON"}})},
      {"activity without body", feedJson({{"fflag", 2}, {"text", nullptr}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(open(idOnly("f1")));
    ASSERT_NO_FATAL_FAILURE(answerShow(ok(c.result)));
    // An array or a null id must not overwrite the id, since the next refresh builds its request
    // from it.
    EXPECT_EQ(screen_->feedInfo->feedId, "f1") << "the screen keeps asking for the feed it was opened on";
    screen_->refreshFeedInfo();
    // The same screen then gets a normal feed, which proves that the odd reply left it able to
    // draw.
    ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson())));
    EXPECT_EQ(screen_->feedTextLabel->text(), "周末去爬山，有人一起吗");
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// ---- The plain header ------------------------------------------------------------------------

TEST_F(FeedDetailTest, PictureGridsTakeTheirSizeFromTheCount) {
  // The sizes follow from 4 pt gaps: two pictures give 2 × 113 + 4 = 230, three give 3 × 75 + 2 ×
  // 4 = 233. Four form a square of two by two, 2 × 75 + 4 = 154. From five on there are three
  // columns, with a second row up to six and a third from seven, so five give 233 by 154.
  struct Case {
    int pictures;
    ui::Size grid;
    ui::Size item;
  } cases[] = {
      {1, FeedTimelineCell2::disposePicSize({300, 150}), FeedTimelineCell2::disposePicSize({300, 150})},
      {2, {230, 113}, {113, 113}},
      {3, {233, 75}, {75, 75}},
      {4, {154, 154}, {75, 75}},
      {5, {233, 154}, {75, 75}},
      {6, {233, 154}, {75, 75}},
      {7, {233, 233}, {75, 75}},
      {9, {233, 233}, {75, 75}},
  };
  // One screen takes the counts in turn, so a size left over from the previous count would be
  // caught.
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pictures);
    screen_->refreshFeedInfo();
    ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson({{"pic", picIds(c.pictures)}}))));
    const auto& grid = *screen_->imageGridView;
    EXPECT_FALSE(grid.isHidden());
    EXPECT_EQ(grid.frame().size, c.grid);
    EXPECT_EQ(grid.itemSize(), c.item);
    // The grid starts exactly where the box with the text ends.
    EXPECT_DOUBLE_EQ(grid.frame().y(), screen_->feedInfoContainerView->frame().maxY());
    EXPECT_EQ(screen_->numberOfItemsInGridView(*screen_->imageGridView), c.pictures);
  }
  // Pins the one-picture row to real numbers, since that row is computed by the function under
  // test: 300 by 150 is halved to 150 by 75.
  EXPECT_EQ(FeedTimelineCell2::disposePicSize({300, 150}), (ui::Size{150, 75}));
}

TEST_F(FeedDetailTest, TheNameTheCountersAndTheLikersFollowTheirRules) {
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson({{"likes_count", 25}, {"comments_count", 3}}))));
  // Likes are assigned directly and followed by a redraw, so the test needs no answer to a likes
  // request.
  screen_->feedLikes = likes(21);
  screen_->refeshHeaderView();
  // 25 is more than the 21 asked for: the count stays the service's.
  EXPECT_EQ(screen_->likesLabel->text(), "25赞 · 0评");
  EXPECT_FALSE(screen_->likesLabel->isHidden());
  EXPECT_EQ(screen_->likesAvatarGridView->frame().size, (ui::Size{245, 100}));
  EXPECT_EQ(screen_->numberOfItemsInGridView(*screen_->likesAvatarGridView), 21);

  // Within the asked-for count the loaded likes are counted; comments below 100 too.
  screen_->refreshFeedInfo();
  ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson({{"likes_count", 5}, {"comments_count", 120}}))));
  screen_->feedLikes = likes(4);
  screen_->refeshHeaderView();
  // The service says 5 likes, which is within the 21 asked for, so the 4 loaded ones are counted.
  // 120 comments is not below 100 and stays as sent.
  EXPECT_EQ(screen_->likesLabel->text(), "4赞 · 120评");
  EXPECT_EQ(screen_->likesAvatarGridView->frame().size, (ui::Size{175, 30}));
  const auto box = screen_->likesContainerView->frame();
  EXPECT_DOUBLE_EQ(box.height(), screen_->likesAvatarGridView->frame().maxY());
  EXPECT_DOUBLE_EQ(screen_->commentMoreContainerView->frame().y(), box.maxY() + 8);
  // The earlier-comments row starts 8 pt below the box, but while there is nothing earlier the
  // header ends 6 pt above that row. A box ending at 300 puts the row at 308 and the header's end
  // at 302.
  EXPECT_DOUBLE_EQ(screen_->headContainerView->frame().height(), box.maxY() + 8 - 6);

  // A short name gets 40 pt and no gap before the link tip.
  screen_->refreshFeedInfo();
  ASSERT_NO_FATAL_FAILURE(answerShow(
      ok(feedJson({{"user", author("200", "A")},
                   {"fflag", 4},
                   {"text", test::shareBody("share", "好文", "一篇文章", "", "", nullptr, json{{"type", "link"}})}}))));
  // 40 is the least width a name gets, and the tip starts right at its edge.
  EXPECT_DOUBLE_EQ(screen_->userNameLabel->frame().width(), 40);
  EXPECT_DOUBLE_EQ(screen_->linkTipLabel->frame().x(), screen_->userNameLabel->frame().maxX());
  EXPECT_FALSE(screen_->linkTipLabel->isHidden());
}

TEST_F(FeedDetailTest, WithoutLikesOrCommentsTheEarlierCommentsRowSits25Below) {
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson())));
  EXPECT_TRUE(screen_->likesLabel->isHidden());
  const auto box = screen_->likesContainerView->frame();
  // Measured from the top of the likes box, not its bottom as in the test with likes. The header
  // ends at the same point, so the hidden row takes no room.
  EXPECT_DOUBLE_EQ(screen_->commentMoreContainerView->frame().y(), box.y() + 25);
  EXPECT_TRUE(screen_->commentMoreContainerView->isHidden());
  EXPECT_DOUBLE_EQ(screen_->headContainerView->frame().height(), box.y() + 25);
  EXPECT_EQ(screen_->tableView->tableHeaderView(), screen_->headContainerView);

  // A cursor other than zero means that earlier comments exist. The row then shows, and the header
  // grows to 3 pt below it.
  screen_->nextCursor = 42;
  screen_->refeshHeaderView();
  EXPECT_FALSE(screen_->commentMoreContainerView->isHidden());
  EXPECT_DOUBLE_EQ(screen_->headContainerView->frame().height(), screen_->commentMoreContainerView->frame().maxY() + 3);
}

TEST_F(FeedDetailTest, APlainFeedWithPicturesLikesAPlaceAndItsGroup) {
  auto group = json{{"gid", "g9"}, {"name", "周末徒步俱乐部"}, {"cat1", 2}};
  KRScreenFactories::FeedDetailArgs args;
  args.feedInfo = idOnly();
  // The group row needs this flag from the opener as well as the group in the reply.
  args.bShowGroupEntry = true;
  ASSERT_NO_FATAL_FAILURE(open(args));
  answerShow(ok(feedJson({{"pic", picIds(4)},
                          {"likes_count", 3},
                          {"comments_count", 2},
                          {"istop", 1},
                          {"group", group},
                          {"geo", {{"address", "香山公园东门"}, {"latitude", 39.99}, {"longitude", 116.19}}}})));
  // answerShow() was called without the macro, so a fatal failure inside it has to be noticed here
  // before the views are read.
  if (HasFatalFailure()) return;
  screen_->feedLikes = likes(3);
  screen_->refeshHeaderView();
  EXPECT_FALSE(screen_->stickFeedTipLabel->isHidden());
  EXPECT_FALSE(screen_->feedGeoContainerView->isHidden());
  EXPECT_EQ(screen_->feedGeoLabel->text(), "香山公园东门");
  EXPECT_FALSE(screen_->showGroupView->isHidden());
  // The group row hangs 4 pt below the place row, so its position depends on the place being
  // shown.
  EXPECT_DOUBLE_EQ(screen_->showGroupView->frame().y(), screen_->feedGeoContainerView->frame().maxY() + 4);
  // The name label is no member of the screen and is found by its tag; the cast gives null if the
  // tag moves to another kind of view.
  auto name = std::dynamic_pointer_cast<ui::Label>(screen_->showGroupView->viewWithTag(2));
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text(), "周末徒步俱乐部");
  EXPECT_LE(name->frame().width(), Detail::kGroupNameMaxWidth);
  // The row is as wide as the name plus 20 pt, and the name is capped by the line above, which
  // bounds the row too.
  EXPECT_DOUBLE_EQ(screen_->showGroupView->frame().width(), name->frame().width() + 20);
  shot("plain");
}

// ---- Header taps -----------------------------------------------------------------------------

TEST_F(FeedDetailTest, HeaderTapsOpenTheirScreens) {
  auto groupJson = json{{"gid", "g9"}, {"name", "骑行联盟"}, {"cat1", 2}, {"cat2", 1}};
  KRScreenFactories::FeedDetailArgs args;
  args.feedInfo = idOnly();
  args.bShowGroupEntry = true;
  ASSERT_NO_FATAL_FAILURE(open(args));
  answerShow(ok(feedJson({{"likes_count", 2},
                          {"group_id", "g9"},
                          {"group", groupJson},
                          {"geo", {{"address", "奥森南门"}, {"latitude", 40.0}, {"longitude", 116.4}}}})));
  if (HasFatalFailure()) return;

  // Returns the arguments that a placeholder screen was opened with, or null when the top screen
  // is no placeholder or is of another kind. The null lets a test assert that the right screen
  // opened before reading its fields.
  auto topArgs = [&]<class Args>(KRScreenKind<Args> kind) -> const Args* {
    auto top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    return top && top->className() == kind.name ? top->args(kind) : nullptr;
  };
  // Returns to the detail between taps, since the next button can be tapped only when the detail
  // is on top again.
  auto back = [&] {
    nav_->popToViewController(screen_, false);
    driver_.settle();
  };

  ASSERT_TRUE(driver_.tap(screen_->userAvatarBtn));
  auto profile = topArgs(KRScreenFactories::kProfile);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->userInfo->uid, "200");
  // The profile is told where the visitor came from: the feed's group_id "g9" becomes the source
  // value.
  EXPECT_EQ(profile->sourceType, "uni_group");
  EXPECT_EQ(profile->sourceValue, "g9");
  back();

  ASSERT_TRUE(driver_.tap(screen_->feedGeoBtn));
  auto map = topArgs(KRScreenFactories::kMapChoose);
  ASSERT_TRUE(map);
  // Compared with a tolerance because a coordinate need not survive its conversions bit for bit.
  EXPECT_NEAR(*map->latitude, 40.0, 1e-4);
  EXPECT_NEAR(*map->longitude, 116.4, 1e-4);
  back();

  ASSERT_TRUE(driver_.tap(screen_->likesButton));
  auto likers = std::dynamic_pointer_cast<ui::ViewController>(nav_->topViewController());
  // The likers' list is a real screen, not a placeholder, so it is recognised by its class name
  // and not through topArgs().
  EXPECT_EQ(likers->className(), "FeedLikeMembersViewController");
  back();

  ASSERT_TRUE(driver_.tap(screen_->groupContainerButton));
  auto home = topArgs(KRScreenFactories::kGroupHome);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->groupInfo->groupId(), "g9");
}

// ---- Pictures --------------------------------------------------------------------------------

TEST_F(FeedDetailTest, APictureOpensTheBrowserOrGoesBackToTheOneBelow) {
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson({{"pic", picIds(3)}}))));
  ASSERT_TRUE(driver_.tap(screen_->imageGridView->cellForItemAtIndex(2)));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->currentPageIndex(), 2);
  EXPECT_EQ(browser->numberOfPhotos(), 3);
  EXPECT_FALSE(browser->displayActionButton());
  // Pages run from 0 to 2, so 3 is the first index past the end and must give null.
  EXPECT_EQ(screen_->photoBrowserPhotoAtIndex(*browser, 3), nullptr);
  std::optional<base::Error> refusedError;
  // The error is expected before this call returns, since the next line checks it without waiting.
  screen_->photoBrowserActionSheetAtIndex(*browser, 1, nullptr,
                                          [&](const std::optional<base::Error>& e) { refusedError = e; });
  ASSERT_TRUE(refusedError);
  EXPECT_EQ(refusedError->domain, "未实现");
  EXPECT_THAT(screen_->actionSheetTitlesInPhotoBrowser(*browser), testing::Optional(testing::ElementsAre("转发")));

  // The detail opened from that browser: a tap goes back to it.
  auto again = std::dynamic_pointer_cast<Detail>(
      KRScreenFactories::make(KRScreenFactories::kFeedDetail, KRScreenFactories::FeedDetailArgs{idOnly()}));
  nav_->pushViewController(again, false);
  driver_.settle();
  // Both details ask the same route; the second one asked last, so its request is at the back.
  auto sent = sentTo(std::string(kShow));
  ASSERT_NO_FATAL_FAILURE(answer(sent.back().tag, ok(feedJson({{"pic", picIds(3)}}))));
  driver_.settle();
  const size_t depth = nav_->viewControllers().size();
  ASSERT_TRUE(driver_.tap(again->imageGridView->cellForItemAtIndex(0)));
  EXPECT_EQ(nav_->topViewController(), browser);
  // One screen fewer proves that the second detail was popped and that no new browser was pushed.
  EXPECT_EQ(nav_->viewControllers().size(), depth - 1);
}

// ---- Shared links ----------------------------------------------------------------------------

TEST_F(FeedDetailTest, ASharedLinkOpensOnlyWhatThisVersionKnows) {
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  answerShow(ok(feedJson(
      {{"fflag", 4}, {"text", test::shareBody("share", "看看这个人", "阿峰的主页", "http://example.org/a.png")}})));
  if (HasFatalFailure()) return;
  ASSERT_FALSE(screen_->linkContainerView->isHidden());
  EXPECT_EQ(screen_->feedTextLabel->text(), "看看这个人");
  // The height of a link box with a picture; without one it is 36, as a later test checks.
  EXPECT_DOUBLE_EQ(screen_->linkContainerView->frame().height(), 58);
  EXPECT_EQ(screen_->linkNameLabel->text(), "阿峰的主页");
  shot("shared_link");

  // A "share" body opens its link.
  screen_->feedInfo->text =
      json{{"type", "share"},
           {"data", {{"object", {{"type", "status"}, {"desc", "x"}, {"href", "parlix://user/777"}}}}}}
          .dump();
  ASSERT_TRUE(driver_.tap(screen_->shareLinkButton));
  EXPECT_EQ(nav_->topViewController()->className(), "PersonalProfileViewController");
  nav_->popToViewController(screen_, false);
  driver_.settle();

  // Any other body only explains itself.
  screen_->feedInfo->text = json{{"type", "music"}, {"data", json::object()}}.dump();
  // The visible link button still comes from the first reply, but the tap acts on the "music" body
  // now in the record.
  ASSERT_TRUE(driver_.tap(screen_->shareLinkButton));
  EXPECT_EQ(nav_->topViewController(), screen_);
  auto alerts = ui::AlertView::visibleAlerts();
  // Exactly one alert, so the message is not raised twice and index 0 below is valid.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "温馨提示!");
  EXPECT_EQ(alerts[0]->message(), "此版本不支持的格式，是否要下载新版本？");
  // Dismisses the alert so that it does not remain on screen after the test.
  EXPECT_TRUE(driver_.tapAlertButton("确定"));
}

TEST_F(FeedDetailTest, TheLinkTipNamesTheKindOfLink) {
  // "music" follows known kinds, so a leftover tip would show, and the closing "link" proves that
  // the full tip returns after an unnamed kind.
  struct Case {
    const char* type;
    const char* tip;
  } cases[] = {{"status", "分享了一个动态"}, {"link", "分享了一个链接"},   {"activity", "分享了一个活动"},
               {"cengfan", "分享了一个蹭饭"}, {"music", "分享了"}, {"link", "分享了一个链接"}};
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  // In turn on one screen: a kind this version does not name never keeps the previous tip.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    screen_->refreshFeedInfo();
    ASSERT_NO_FATAL_FAILURE(
        answerShow(ok(feedJson({{"fflag", 4}, {"text", test::shareBody(c.type, "看看", "标题")}}))));
    EXPECT_EQ(screen_->linkTipLabel->text(), c.tip);
  }
}

TEST_F(FeedDetailTest, ALinkBoxWithoutPictureIsShort) {
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  answerShow(ok(feedJson(
      {{"fflag", 4}, {"text", test::shareBody("share", "", "一条链接", "", "", nullptr, json{{"type", "link"}})}})));
  if (HasFatalFailure()) return;
  EXPECT_TRUE(screen_->linkImageView->isHidden());
  EXPECT_DOUBLE_EQ(screen_->linkContainerView->frame().height(), 36);
  // With no picture the name moves to the left edge of the box, at 11 pt.
  EXPECT_DOUBLE_EQ(screen_->linkNameLabel->frame().x(), 11);
  EXPECT_DOUBLE_EQ(screen_->linkContainerView->frame().y(), screen_->feedInfoContainerView->frame().maxY() - 4)
      << "4 pt higher under an empty text";
}

// ---- Copying the text ------------------------------------------------------------------------

TEST_F(FeedDetailTest, ALongPressCopiesTheTextOfEachKind) {
  // The link's expected text is the recommendation alone, not its title and not the JSON body; for
  // an activity it is the description, not the title.
  struct Case {
    const char* name;
    json feed;
    const char* copied;
  } cases[] = {
      {"plain", feedJson({{"text", "普通的一条"}}), "普通的一条"},
      {"link", feedJson({{"fflag", 4}, {"text", test::shareBody("share", "推荐语", "标题")}}), "推荐语"},
      {"activity", feedJson({{"fflag", 2}, {"text", test::activityBody("夜跑", "八点集合", std::nullopt)}}),
       "八点集合"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(open(idOnly()));
    ASSERT_NO_FATAL_FAILURE(answerShow(ok(c.feed)));
    // An activity shows its text in a label of its own, and pressing the plain header's label
    // would not reach it.
    auto label = screen_->isActivity() ? screen_->activityDesLabel : screen_->feedTextLabel;
    ASSERT_TRUE(driver_.longPress(label));
    EXPECT_TRUE(app_->menu->isMenuVisible());
    ASSERT_TRUE(driver_.tapMenuItem("复制"));
    // Reads the shared pasteboard, which is why TearDown() purges it.
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), c.copied);
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// ---- The activity header ---------------------------------------------------------------------

TEST_F(FeedDetailTest, AnActivityShowsTheJoinBarUntilTheViewerJoins) {
  // Three days ahead, so the activity is still open and its button can be pressed.
  const auto start = base::Date::now().addingTimeInterval(3 * 24 * 3600);
  auto activity = feedJson({{"fflag", 2},
                            {"likes_count", 3},
                            {"comments_count", 2},
                            {"text", test::activityBody("香山看红叶", "早上八点东门集合，自带午饭。", start)},
                            {"geo", {{"address", "香山公园东门"}}}});
  ASSERT_NO_FATAL_FAILURE(open(idOnly()));
  ASSERT_NO_FATAL_FAILURE(answerShow(ok(activity)));
  screen_->feedLikes = likes(3);
  screen_->refeshHeaderView();
  EXPECT_TRUE(screen_->commentBar->toolbarContainerView->isHidden());
  ASSERT_TRUE(screen_->bottomButtonViewContainer->superview());
  // The list ends where the bar begins, so the last row is not covered by it.
  EXPECT_DOUBLE_EQ(screen_->tableView->frame().maxY(), screen_->bottomButtonViewContainer->frame().y());
  EXPECT_TRUE(screen_->bottomButton->isEnabled());
  EXPECT_EQ(screen_->activityStateLabel->text(), "|报名中");
  EXPECT_EQ(screen_->activityJoinTipLabel->text(), "已参加成员（3人）");
  EXPECT_EQ(screen_->activityCommentTipLabel->text(), "评论");
  EXPECT_EQ(screen_->activityJoinAvatarGridView->frame().size, (ui::Size{105, 28}));
  // An activity has its own header view in the table, not the plain feed's headContainerView.
  EXPECT_EQ(screen_->tableView->tableHeaderView(), screen_->activityHeadView);
  shot("activity_not_joined");

  // Joined through the sheet: the join bar gives way to the comment bar.
  auto d = std::make_shared<RecordingDelegate>();
  // Set only now, so the list holds nothing but the two answers that follow.
  screen_->delegate = d;
  // The flag is set before the callback because the callback reads it to tell joining from
  // leaving; with false, as further down, the same call takes the viewer out.
  screen_->feedInfo->isLiked = true;
  // The reply carries the id of the new like.
  screen_->exitAndJoinActivityShareAction(screen_->feedInfo, json{{"result", {{"id", "l9"}}}});
  EXPECT_FALSE(screen_->bottomButtonViewContainer->superview());
  EXPECT_FALSE(screen_->commentBar->toolbarContainerView->isHidden());
  // The list now ends at the top of the comment bar, which has taken the join bar's place.
  EXPECT_DOUBLE_EQ(screen_->tableView->frame().maxY(), screen_->commentBar->barTop());
  // The three joiners from before plus the viewer make 4.
  EXPECT_EQ(screen_->activityJoinTipLabel->text(), "已参加成员（4人）");
  ASSERT_TRUE(screen_->feedLikes);
  // The viewer is put in front of the others, not at the end.
  EXPECT_EQ(screen_->feedLikes->front()->userId, kUid);
  shot("activity_joined");

  screen_->feedInfo->isLiked = false;
  screen_->exitAndJoinActivityShareAction(screen_->feedInfo, json::object());
  // Leaving takes the count from 4 back to 3, and the next line checks that the viewer's entry
  // left the list too.
  EXPECT_EQ(screen_->feedInfo->likeCount, 3);
  EXPECT_EQ(screen_->feedLikes->size(), 3u);
  EXPECT_THAT(d->heard, testing::ElementsAre(std::string("like+ ") + kUid + " 4", std::string("like- ") + kUid + " 3"));
}

TEST_F(FeedDetailTest, AnActivityStateColoursItsLabelAndTheButton) {
  // startIn is in seconds from now, so the two rows start three days ahead and three days ago. A
  // past start ends the activity and disables the button.
  struct Case {
    double startIn;
    const char* state;
    ui::Color colour;
    bool enabled;
  } cases[] = {
      {3 * 24 * 3600, "|报名中", ui::Color::rgb255(255, 43, 81), true},
      {-3 * 24 * 3600, "|已结束", ui::Color::rgb255(156, 156, 156), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    ASSERT_NO_FATAL_FAILURE(open(idOnly()));
    ASSERT_NO_FATAL_FAILURE(answerShow(
        ok(feedJson({{"fflag", 2},
                     {"text", test::activityBody("活动", "说明", base::Date::now().addingTimeInterval(c.startIn))}}))));
    EXPECT_EQ(screen_->activityStateLabel->text(), c.state);
    EXPECT_EQ(screen_->activityStateLabel->textColor(), c.colour);
    EXPECT_EQ(screen_->bottomButton->isEnabled(), c.enabled);
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// ---- The sheet's and the editor's answers ----------------------------------------------------

TEST_F(FeedDetailTest, TheSheetsAnswersReachTheDelegate) {
  auto d = std::make_shared<RecordingDelegate>();
  KRScreenFactories::FeedDetailArgs args;
  args.feedInfo = idOnly();
  args.delegate = d;
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson())));
  // The sheet reports after the record has changed, so the test changes the flag itself before
  // calling back.
  screen_->feedInfo->isTop = true;
  screen_->stickFinishedAction(screen_->feedInfo);
  EXPECT_FALSE(screen_->stickFeedTipLabel->isHidden()) << "the header shows the pin at once";
  screen_->essenceFinishedAction(screen_->feedInfo);
  screen_->deleteFeedInShareAction(screen_->feedInfo);
  // The pinned feed arrives with its flag already set, and the three answers keep the order of the
  // calls.
  EXPECT_THAT(d->heard, testing::ElementsAre("stick 1", "essence f1", "delete f1"));
  EXPECT_EQ(nav_->topViewController(), screen_) << "a delegate that answers the delete decides";
}

TEST_F(FeedDetailTest, WithoutAnAnswerToTheDeleteTheScreenGoesBackItself) {
  auto silent = std::make_shared<RecordingDelegate>(false);
  // Covers both ways of getting no answer: a delegate that declines the delete, and no delegate at
  // all.
  for (auto d : {std::shared_ptr<FeedDetailViewControllerDelegate>(silent),
                 std::shared_ptr<FeedDetailViewControllerDelegate>()}) {
    KRScreenFactories::FeedDetailArgs args;
    args.feedInfo = idOnly();
    args.delegate = d;
    ASSERT_NO_FATAL_FAILURE(open(args));
    ASSERT_NO_FATAL_FAILURE(answerShow(ok(feedJson())));
    screen_->deleteFeedInShareAction(screen_->feedInfo);
    driver_.settle();
    // The test checks just that the detail is no longer on top, which holds for either round.
    EXPECT_NE(nav_->topViewController(), screen_);
  }
  EXPECT_TRUE(silent->heard.empty());
}

TEST_F(FeedDetailTest, TheEditedActivityComesBackAndIsAskedForAgain) {
  auto d = std::make_shared<RecordingDelegate>();
  KRScreenFactories::FeedDetailArgs args;
  args.feedInfo = idOnly();
  args.delegate = d;
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_NO_FATAL_FAILURE(answerShow(
      ok(feedJson({{"fflag", 2}, {"uid", kUid}, {"text", test::activityBody("夜跑", "八点", std::nullopt)}}))));
  screen_->editActivityInShareAction(screen_->feedInfo);
  driver_.settle();
  auto editor = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(editor);
  auto* editArgs = editor->args(KRScreenFactories::kCreateActivity);
  ASSERT_TRUE(editArgs);
  EXPECT_EQ(editArgs->feedInfo, screen_->feedInfo);
  // An empty callback would throw when called below.
  ASSERT_TRUE(editArgs->didCreate);
  // Counted before the callback, so the check further down sees just the request that the edit
  // causes.
  const size_t asked = sentTo(std::string(kShow)).size();
  // The editor hands the activity as the service saved it.
  auto answered = std::make_shared<KRFeedInfo>();
  answered->feedId = "f1";
  answered->fflag = 2;
  answered->userId = kUid;
  answered->text = test::activityBody("夜跑改期", "九点", std::nullopt);
  // Called by hand in the editor's place; the screen must then leave the editor, take the record
  // and ask the service again.
  editArgs->didCreate(*editor, answered);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), screen_);
  EXPECT_EQ(sentTo(std::string(kShow)).size(), asked + 1);
  // The new request has not been answered yet, so this text can only have come from the record the
  // editor handed over.
  EXPECT_EQ(screen_->feedInfo->text, answered->text) << "the detail takes the saved activity";
  EXPECT_EQ(screen_->feedInfo->feedId, "f1");
  // The opener hears of the edit too, and just once.
  EXPECT_THAT(d->heard, testing::ElementsAre("edit f1"));
}

}  // namespace feed_detail_view_controller_test
}  // namespace parlix
