// The group timeline's likes and comments on a signed-in client against the
// local service: liking and commenting in the list (shown at once, then
// confirmed or refused), replying from a comment line, deleting one's own
// comment, a comment made in the detail reaching both the pinned and the
// ordinary row, another member's like arriving as a notice, and the photo
// browser flying back to the tapped picture.

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/GroupTimelineViewController2.h"
#include "feeds/KRFeedsSetup.h"
#include "media/KRVTPhotoBrowser.h"
#include "media/VTZoomingScrollView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace group_timeline_rows_e2e_test {

using nlohmann::json;
using Screen = GroupTimelineViewController2;

// The client under test signs in as kMe. kOther never gets a client here: that member acts through
// seeded rows in the store or through direct posts to the service.
constexpr const char* kAccount = "13900000761";
constexpr const char* kPassword = "pass-r";
constexpr const char* kMe = "30761";
constexpr const char* kOther = "30762";

// Fixture with one group holding two feeds: kMe's text with one comment by kOther, and kOther's
// three pictures with no comments. Tests act through the real screen with driver_, then compare
// three things: the feed objects the list holds, the rows in the service's store, and the text on
// show. The expected counts in the tests start from this seed, so changing it shifts them.
class GroupTimelineRowsEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    // The seeding callback keeps the generated ids in the fixture's members, because the tests
    // find rows and stored comments by id and not by position.
    startWithAccounts("timeline-rows", {{kAccount, kPassword, kMe, "我"}, {"13900000762", "pass-o", kOther, "老周"}},
                      [this](service::ServiceStore& store) {
                        gid_ = store.createGroup(kMe, {{"name", "登山队"}, {"cat1", 2}});
                        store.addMember(gid_, kOther);
                        service::FeedStore feeds(store);
                        service::FeedStore::Feed mine;
                        mine.uid = kMe;
                        mine.gid = gid_;
                        mine.text = "我的动态";
                        mineId_ = feeds.addFeed(mine);
                        service::FeedStore::Comment c;
                        c.feedId = mineId_;
                        c.uid = kOther;
                        c.text = "老周说";
                        // Kept so that the reply test can check which comment the service recorded
                        // as the one answered.
                        otherCommentId_ = feeds.addComment(c);
                        service::FeedStore::Feed pictured;
                        pictured.uid = kOther;
                        pictured.gid = gid_;
                        pictured.text = "三张照片";
                        // Three different colours give three distinct pictures, so index 1, which
                        // the browser test taps, has a neighbour on either side.
                        for (auto color : {ui::Color::rgb255(200, 0, 0), ui::Color::rgb255(0, 160, 0),
                                           ui::Color::rgb255(0, 0, 200)}) {
                          auto png = ui::Image::withColor(color, {640, 480})->pngData();
                          pictured.pictures.push_back(feeds.addPicture(png, kOther, gid_));
                        }
                        picturedId_ = feeds.addFeed(pictured);
                      });
    // A fatal assertion in a helper returns only from that helper, so a failed start has to be
    // checked here before signing in.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kMe));
    installFeedsScreens();
    // A bare controller sits at the root so that the timeline is pushed above it, and details and
    // the browser are pushed above the timeline in turn.
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    open();
  }

  // GoogleTest runs this even when SetUp stopped early, hence the check on window_. The screen,
  // window and navigation controller are let go first, then the shared managers, and the base
  // fixture is torn down last.
  void TearDown() override {
    screen_.reset();
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    KRScreenFactories::resetForTesting();
    // The timeline woke these up; the next test signs in afresh.
    KRGroupsManager::purgeSharedInstance();
    KRFeedPulishManager::purgeSharedInstance();
    MsgManagerServiceTest::TearDown();
  }

  // Shows the timeline for the seeded group and returns once both seeded feeds are in the list. A
  // timeout is a fatal failure, and as this is the last step of SetUp, GoogleTest then skips the
  // test body.
  void open() {
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic({{"gid", gid_}, {"name", "登山队"}});
    screen_ = Screen::init();
    screen_->groupInfo = group;
    screen_->timeLineType = Screen::kStandAlone;
    nav_->pushViewController(screen_, false);
    driver_.settle();
    ASSERT_TRUE(waitTicking([&] { return screen_->feedInfos && screen_->feedInfos->size() == 2; }));
    driver_.settle();
  }

  // Searches from the top, so when a pinned copy shares the id, the pinned row is the one
  // returned. An unknown id records a failure and yields row 0, so the test carries on with the
  // wrong row but is still marked failed.
  size_t rowOf(int64_t id) const {
    for (size_t i = 0; i < screen_->feedInfos->size(); ++i)
      if ((*screen_->feedInfos)[i]->feedId == std::to_string(id)) return i;
    ADD_FAILURE() << "no row for " << id;
    return 0;
  }
  // Hands out the very object the list holds. Tests keep it across the service's answers, so their
  // expectations also require that the timeline updates feeds in place and does not swap them for
  // new ones.
  Screen::FeedPtr feed(int64_t id) const { return (*screen_->feedInfos)[rowOf(id)]; }
  // Scrolls the row to the middle and settles before asking for its cell. Some tests call it just
  // for that scroll, so that the row's text can be found on screen afterwards.
  std::shared_ptr<FeedTimelineCell2> cellOf(int64_t id) {
    const int row = int(rowOf(id));
    screen_->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    driver_.settle();
    return std::dynamic_pointer_cast<FeedTimelineCell2>(screen_->tableView->cellForRowAtIndexPath({0, row}));
  }
  // A null view gives false, so a failed lookup can be passed straight in and is caught by the
  // caller's assertion. It always settles afterwards; a test that must see an animation midway has
  // to use driver_.tap instead.
  bool tap(const std::shared_ptr<ui::View>& view) {
    const bool tapped = view && driver_.tap(view);
    driver_.settle();
    return tapped;
  }
  // The like and comment buttons it brings up belong to the screen, not to the cell, so this has
  // to come before each tap on likeActionBtn or commentActionBtn.
  bool openActions(int64_t id) {
    auto cell = cellOf(id);
    return cell && tap(cell->likeAndCommentsBtn);
  }
  // Returns once the send button was tapped, without waiting for the service's answer. Its
  // assertions leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void comment(int64_t id, const std::string& text) {
    ASSERT_TRUE(openActions(id));
    ASSERT_TRUE(tap(screen_->commentActionBtn));
    ASSERT_TRUE(driver_.typeText(text));
    ASSERT_TRUE(tap(screen_->commentBar->emotionSendBtn));
  }
  // The feed's comments on the service, oldest first.
  std::vector<service::FeedStore::Comment> stored(int64_t id) {
    // Reads the store directly, past the client and the HTTP interface, so it shows what the
    // service really kept.
    service::FeedStore feeds(host_->store());
    service::FeedStore::Page page;
    page.count = 100;
    auto rows = feeds.comments(id, page).rows;
    // The page lists the newest comment first; after the reversal back() is the latest one, which
    // the tests rely on.
    std::reverse(rows.begin(), rows.end());
    return rows;
  }
  // Goes through the HTTP interface with a session opened in the store for kOther, so the service
  // handles it like a request from another client. No answer gives a failure and a null value; a
  // body that isn't JSON gives a discarded value, as the parser is told not to throw.
  json postAsOther(const std::string& path, const httplib::Params& params) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    std::string token = host_->store().openSession(kOther).token;
    auto r = c.Post(path, {{"Authorization", "MAuth " + token}}, params);
    EXPECT_TRUE(r);
    return r ? json::parse(r->body, nullptr, false) : json();
  }

  std::string gid_;
  int64_t mineId_ = 0, picturedId_ = 0, otherCommentId_ = 0;
  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<Screen> screen_;
};

TEST_F(GroupTimelineRowsEndToEndTest, LikesAndCommentsAreConfirmedInPlaceOrRefused) {
  auto pictured = feed(picturedId_);
  ASSERT_TRUE(openActions(picturedId_));
  ASSERT_TRUE(tap(screen_->likeActionBtn));
  EXPECT_TRUE(pictured->isLiked) << "at once";
  EXPECT_EQ(pictured->likeCount, 1);
  // The like is already in the list by now; the wait is for the id that comes with the service's
  // answer. Count and size must still be 1 afterwards: the answer completes the like shown earlier
  // and does not add a second.
  ASSERT_TRUE(waitTicking([&] { return !pictured->likes()->empty() && pictured->likes()->front()->likeId; }));
  EXPECT_EQ(pictured->likeCount, 1);
  EXPECT_EQ(pictured->likes()->size(), 1u);
  EXPECT_EQ(pictured->likes()->front()->userId, kMe);

  // The service's answer is held so the row is seen before it.
  host_->api().stall("POST", "/groups/comments/create");
  ASSERT_NO_FATAL_FAILURE(comment(picturedId_, "拍得好"));
  ASSERT_EQ(pictured->comments()->size(), 1u);
  // While the answer is held the row is marked isUnreal. Once released, the same last row must
  // carry the id the store gave the comment.
  EXPECT_TRUE(pictured->comments()->back()->isUnreal);
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return pictured->commentCount == 1; }));
  EXPECT_EQ(pictured->comments()->back()->commentId, std::to_string(stored(picturedId_).back().id));
  EXPECT_TRUE(driver_.isShowing("我: 拍得好"));

  // The feed is gone from the service meanwhile: the comment is refused and leaves.
  service::FeedStore(host_->store()).deleteFeed(picturedId_);
  host_->api().stall("POST", "/groups/comments/create");
  ASSERT_NO_FATAL_FAILURE(comment(picturedId_, "还在吗"));
  // One confirmed comment plus the new provisional one. The refusal must take away only the
  // latter, leaving one row and a commentCount of 1.
  ASSERT_EQ(pictured->comments()->size(), 2u);
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return pictured->comments()->size() == 1; }));
  EXPECT_EQ(pictured->commentCount, 1);
  EXPECT_FALSE(driver_.isShowing("我: 还在吗"));
  // Taking the like back is refused too (once the error has gone): the feed stays liked.
  env_.advance(2);
  driver_.settle();
  // The earlier refusal's message must be gone first, or the wait below would end on that old one
  // and prove nothing about the like.
  ASSERT_FALSE(ui::ProgressHUD::HUDForView(screen_->view()));
  ASSERT_TRUE(openActions(picturedId_));
  ASSERT_TRUE(tap(screen_->likeActionBtn));
  ASSERT_TRUE(waitTicking([&] { return ui::ProgressHUD::HUDForView(screen_->view()) != nullptr; }));
  driver_.settle();
  EXPECT_TRUE(pictured->isLiked);
  EXPECT_EQ(pictured->likeCount, 1);
  EXPECT_EQ(pictured->likes()->size(), 1u);
}

TEST_F(GroupTimelineRowsEndToEndTest, ReplyingFromALineAndDeletingOnesOwnComment) {
  auto mine = feed(mineId_);
  auto cell = cellOf(mineId_);
  ASSERT_TRUE(cell);
  // The comment line is found by its displayed text. Tapping another member's line starts a reply,
  // while tapping one's own, further down, brings up the sheet with the delete button.
  ASSERT_TRUE(tap(driver_.findIn(cell, "老周: 老周说")));
  ASSERT_TRUE(screen_->commentBar->isEditing());
  ASSERT_TRUE(driver_.typeText("一起去"));
  ASSERT_TRUE(tap(screen_->commentBar->emotionSendBtn));
  // One seeded comment plus the reply makes 2.
  ASSERT_TRUE(waitTicking([&] { return mine->commentCount == 2; }));
  auto kept = stored(mineId_);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.back().replyTo, otherCommentId_);
  EXPECT_EQ(FeedTimelineCell2::getCommentTextByCommentInfo(*mine->comments()->back()), "我: 回复 老周: 一起去");

  // The cell is looked up afresh, since the reply has changed the row since the first lookup.
  ASSERT_TRUE(tap(driver_.findIn(cellOf(mineId_), "我: 回复 老周: 一起去")));
  ASSERT_TRUE(driver_.tapActionSheetButton("删除"));
  driver_.settle();
  // The count falls from 2 to 1 before the test waits for the service. The store is checked next,
  // and the list once more after settling, in case the answer brought the comment back.
  EXPECT_EQ(mine->commentCount, 1);
  ASSERT_TRUE(waitTicking([&] { return stored(mineId_).size() == 1; }));
  driver_.settle();
  EXPECT_EQ(mine->comments()->size(), 1u) << "the service accepted: it stays gone";
}

TEST_F(GroupTimelineRowsEndToEndTest, ACommentInTheDetailReachesThePinnedAndTheOrdinaryRow) {
  // The detail pinned the feed earlier: the list holds a pinned copy too.
  auto report = std::make_shared<KRFeedInfo>();
  // The round trip through JSON makes a separate object, so marking it as pinned leaves the list's
  // own feed untouched.
  report->setFeedInfoByDic(json::parse(feed(mineId_)->jsonString()));
  report->isTop = true;
  screen_->feedDetailViewControllerStickFeed(nullptr, report);
  ASSERT_EQ(screen_->feedInfos->size(), 3u);
  auto pinned = screen_->feedInfos->front();
  ASSERT_TRUE(pinned->isTop);
  // The order is now the pinned copy, the picture feed, then the ordinary row, hence index 2.
  // Looking it up by id would find the pinned copy at 0.
  auto ordinary = (*screen_->feedInfos)[2];
  ASSERT_EQ(ordinary->feedId, std::to_string(mineId_));
  ASSERT_FALSE(ordinary->isTop);

  screen_->tableView->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
  driver_.settle();
  ASSERT_TRUE(tap(screen_->tableView->cellForRowAtIndexPath({0, 0})));
  auto detail = std::dynamic_pointer_cast<FeedDetailViewController>(nav_->topViewController());
  ASSERT_TRUE(detail);
  // Waits for the seeded comment to load, so the new one is added to a complete list.
  ASSERT_TRUE(waitTicking([&] { return detail->feedComments.size() == 1; }));
  detail->commentBar->beginEditing();
  driver_.settle();
  ASSERT_TRUE(driver_.typeText("详情里说"));
  ASSERT_TRUE(tap(detail->commentBar->emotionSendBtn));
  // The detail was opened from the pinned row, so waiting on the ordinary one shows that the
  // comment reaches the copy that was not opened. Both go from 1 to 2.
  ASSERT_TRUE(waitTicking([&] { return ordinary->commentCount == 2; }));
  EXPECT_EQ(pinned->commentCount, 2);
  EXPECT_EQ(ordinary->comments()->back()->text, "详情里说");
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("我: 详情里说"));
}

TEST_F(GroupTimelineRowsEndToEndTest, AnotherMembersLikeArrivesAsANotice) {
  auto mine = feed(mineId_);
  ASSERT_EQ(mine->likeCount, 0);
  // Nothing in this test reloads the list, so the count on the held feed has to change through
  // what the service sends by itself.
  json reply = postAsOther("/groups/like/create", {{"id", std::to_string(mineId_)}});
  ASSERT_EQ(reply.value("apistatus", 0), 1) << reply;
  ASSERT_TRUE(waitTicking([&] { return mine->likeCount == 1; }));
  ASSERT_EQ(mine->likes()->size(), 1u);
  EXPECT_EQ(mine->likes()->front()->userId, kOther);
  driver_.settle();
  cellOf(mineId_);
  EXPECT_TRUE(driver_.isShowing(FeedTimelineCell2::likeNamesText(*mine->likes()).text));

  // A comment notice carries its comment once, even when it comes twice.
  reply = postAsOther("/groups/comments/create", {{"id", std::to_string(mineId_)}, {"comment", "顶"}});
  ASSERT_EQ(reply.value("apistatus", 0), 1) << reply;
  ASSERT_TRUE(waitTicking([&] { return mine->commentCount == 2; }));
  EXPECT_EQ(mine->comments()->back()->text, "顶");
  EXPECT_EQ(mine->comments()->back()->commentId, std::to_string(stored(mineId_).back().id));

  // A reply to my comment names me as the one answered.
  ASSERT_NO_FATAL_FAILURE(comment(mineId_, "谢谢"));
  // Waiting for 3 (the seeded comment, the one posted above and this one) ensures that the newest
  // stored comment is kMe's own when its id is read as the reply's target.
  ASSERT_TRUE(waitTicking([&] { return mine->commentCount == 3; }));
  reply = postAsOther("/groups/comments/reply", {{"id", std::to_string(mineId_)},
                                                 {"cid", std::to_string(stored(mineId_).back().id)},
                                                 {"comment", "不客气"}});
  ASSERT_EQ(reply.value("apistatus", 0), 1) << reply;
  ASSERT_TRUE(waitTicking([&] { return mine->commentCount == 4; }));
  EXPECT_EQ(FeedTimelineCell2::getCommentTextByCommentInfo(*mine->comments()->back()), "老周: 回复 我: 不客气");
  driver_.settle();
  cellOf(mineId_);
  EXPECT_TRUE(driver_.isShowing("老周: 回复 我: 不客气"));
}

TEST_F(GroupTimelineRowsEndToEndTest, TheBrowserFliesBackToTheTappedPicture) {
  auto cell = cellOf(picturedId_);
  ASSERT_TRUE(cell);
  auto tile = cell->imageGridView->cellForItemAtIndex(1);
  ASSERT_TRUE(tap(tile));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser);
  ASSERT_EQ(browser->currentPageIndex(), 1);
  // The picture has to be loaded before the browser is closed, as it is the image that flies back.
  ASSERT_TRUE(waitTicking([&] { return browser->currentImage() != nullptr; }));
  // The tile's place is worked out in the timeline's coordinates while the tile is at hand, and
  // the rows object must arrive at the same rectangle by itself.
  const ui::Rect goal = tile->convertRect(tile->bounds(), screen_->view().get());
  EXPECT_EQ(screen_->rows->goalFrameForIndex(1), goal);

  // With animations left unsettled, the moving image view can be caught before the flight ends and
  // it is removed.
  driver_.setSettlesAnimations(false);
  ASSERT_TRUE(driver_.tap(browser->pageDisplayedAtIndex(1)));
  // The single tap is known once no second one came; the flight starts then.
  std::shared_ptr<ui::ImageView> flying;
  // Up to 50 steps of 0.02 make one second of test time, enough for the single tap to be
  // recognised. Small steps keep the loop from jumping over the flight.
  for (int step = 0; step < 50 && !flying; ++step) {
    env_.advance(0.02);
    for (const auto& v : nav_->view()->subviews())
      if (auto image = std::dynamic_pointer_cast<ui::ImageView>(v)) flying = image;
  }
  driver_.setSettlesAnimations(true);
  ASSERT_TRUE(flying) << "the picture flies back";
  // The flying view sits in the navigation controller's view, so the goal is converted from the
  // timeline's coordinates before comparing.
  EXPECT_EQ(flying->frame(), screen_->view()->convertRect(goal, nav_->view().get()));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), screen_);
}

}  // namespace group_timeline_rows_e2e_test
}  // namespace parlix
