// The feed detail screen on a signed-in client against the local service, as
// a person meets it: a feed with pictures from the cache and then live, its
// pictures in the browser, a feed deleted meanwhile closing the screen, a
// feed hidden from the reader showing only the service's error, an activity
// joined through the sheet, and a manager pinning, marking and
// deleting a member's feed while the opener hears each change.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Feeds/test/FeedSheetDriving.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Views/PictureGridCell.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/test/FeedScreensEndToEndTest.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace feed_detail_view_controller_e2e_test {

using nlohmann::json;
using Detail = FeedDetailViewController;

// Runs the detail screen in a real client against a service whose store the test fills directly.
// The fixture registers an owner and a member, puts both in one group, then starts the client. A
// test then signs in as the owner, adds a feed to the store and opens the screen with nothing but
// the feed's id. Replies come back over the wire, so a test waits for a visible effect before it
// reads labels. The Opener passed as delegate notes what the screen reports, while the store shows
// what the service really kept.
constexpr const char* kPassword = "pass-d";
constexpr const char* kOwner = "30401";   // the group's owner
constexpr const char* kMember = "30402";  // writes the feeds
// The first test stalls and overrides this route; a path other than the one the screen asks for
// would leave its request untouched.
constexpr std::string_view kShow = "/groups/statuses/show";

// Used both when seeding and when signing in, so the two agree: uid "30401" gives the account
// "13900030401".
std::string accountOf(const std::string& uid) { return "139000" + uid; }

// What the opener hears, in order.
class Opener : public FeedDetailViewControllerDelegate {
 public:
  // Records the delete and leaves navigation alone, so the manager test can find the screen still
  // on top afterwards.
  void feedDetailViewControllerDeleteFeed(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed) override {
    heard.push_back("delete");
  }
  void feedDetailViewControllerChangedFeedLike(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed,
                                               const std::shared_ptr<KRFeedLikeInfo>& like, bool add) override {
    // A like without a user id is noted as "?", which makes a failed match readable where
    // dereferencing an empty optional would not.
    heard.push_back(std::string(add ? "joined " : "left ") + like->userId.value_or("?"));
  }
  void feedDetailViewControllerStickFeed(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed) override {
    // Reads the flag at the moment of the call, so the entry is right only if the record was
    // changed before the opener is told.
    heard.push_back(feed->isTop ? "pinned" : "unpinned");
  }
  void feedDetailViewControllerEssenceFeed(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed) override {
    // The complete props are written out, so a mark that dropped a key already on the feed would
    // show up in the comparison.
    heard.push_back("essence " + feed->props.dump());
  }
  // Grows for the whole test. Its size doubles as the signal that an answer has arrived, so
  // entries are not removed between steps.
  std::vector<std::string> heard;
};

// Fixture with the service running and the client started but nobody signed in; a test calls
// signInAs() before it opens a screen.
class FeedDetailEndToEndTest : public test::FeedScreensEndToEndTest {
 protected:
  // The order matters: the service must run before its store can be filled, and the group needs
  // its id before a member can join it.
  void SetUp() override {
    FeedScreensEndToEndTest::SetUp();
    // Stops here if the service did not start, because the next line dereferences host_.
    ASSERT_NO_FATAL_FAILURE(startService({}));
    auto& store = host_->store();
    for (const auto& [uid, name] : {std::pair{kOwner, "群主阿强"}, {kMember, "山里的风"}}) {
      store.putAccount({accountOf(uid), kPassword, uid});
      // The name is what the header is later compared with, for example "山里的风" for the member.
      store.updateUser(uid, {{"name", name}});
    }
    gid_ = store.createGroup(kOwner, {{"name", "周末徒步"}, {"cat1", 2}});
    // The member writes and the owner reads, so the owner meets someone else's feed while holding
    // the group's highest role.
    store.addMember(gid_, kMember);
    startClientWithFeedScreens();
    showNavigation();
  }

  // Drops the fixture's reference first, so it holds no screen while the base class tears down.
  void TearDown() override {
    screen_.reset();
    FeedScreensEndToEndTest::TearDown();
  }

  // A failed ASSERT leaves just this helper, not the test, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE as well.
  void signInAs(const std::string& uid) { ASSERT_NO_FATAL_FAILURE(signIn(accountOf(uid), kPassword, uid)); }

  // Fills in the member as author when none is given and overwrites any group id with the
  // fixture's group. The id is returned as text because the screen wants a string; calls on the
  // store turn it back with std::stoll.
  std::string addFeed(service::FeedStore::Feed feed) {
    feed.uid = feed.uid.empty() ? kMember : feed.uid;
    feed.gid = gid_;
    return std::to_string(service::FeedStore(host_->store()).addFeed(std::move(feed)));
  }
  // Stores a plain 120 by 90 JPEG as the member's upload in the group and returns the value that
  // goes into a feed's picture list.
  std::string picture(ui::Color colour) {
    auto bytes = ui::Image::withColor(colour, {120, 90})->jpegData(0.9);
    return service::FeedStore(host_->store()).addPicture(bytes, kMember, gid_);
  }

  // Opens the screen as a list does, with only the feed's id.
  void open(const std::string& feedId, std::function<void(int)> cmtDlg = nullptr) {
    KRScreenFactories::FeedDetailArgs args;
    args.feedInfo = std::make_shared<KRFeedInfo>();
    args.feedInfo->feedId = feedId;
    // Asks for the group row, which the first test expects to be visible.
    args.bShowGroupEntry = true;
    args.cmtDlg = std::move(cmtDlg);
    args.delegate = opener_;
    // The factory hands back a general controller; the cast gives access to the screen's members
    // and yields null if another class was built.
    screen_ = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kFeedDetail, args));
    ASSERT_TRUE(screen_);
    nav_->pushViewController(screen_, false);
    // The service's reply may still be on its way when this returns, so callers wait separately
    // for what they need.
    driver_.settle();
  }
  // Waits until the live feed has come (the more button is enabled by it).
  void waitForFeed() {
    // A good cached reply enables the button too, so on a feed seen before this could return ahead
    // of the live answer; the tests call it on a first opening. A refused feed would never satisfy
    // it.
    ASSERT_TRUE(waitFor([&] { return screen_->moreButton && screen_->moreButton->isEnabled(); }));
    driver_.settle();
  }
  // Pops whatever lies above the root, a photo browser included, and drops the reference so that
  // the next open() builds a fresh screen.
  void close() {
    nav_->popToRootViewController(false);
    screen_.reset();
    driver_.settle();
  }
  // Chooses `title` in the feed's sheet and waits for `done`.
  void choose(const std::string& title, const std::function<bool()>& done) {
    // The sheet hangs on the more button, which stays disabled until a good reply, so the feed
    // must be loaded before this is called.
    ASSERT_TRUE(driver_.tap(screen_->moreButton));
    driver_.settle();
    // The row settles with the viewer's role.
    ASSERT_TRUE(waitFor([&] { return screen_->shareAction && screen_->shareAction->myRole() != 0; }));
    driver_.settle();
    ASSERT_NO_FATAL_FAILURE(test::tapSheetItem(driver_, *screen_->shareAction->csheet(), title));
    // Deleting asks for confirmation and the request waits for it; titles that ask nothing skip
    // this line.
    if (driver_.isShowing("是否确认删除?")) ASSERT_TRUE(driver_.tapActionSheetButton("确认"));
    ASSERT_TRUE(waitFor(done)) << title;
    // The success HUD covers the screen until it goes.
    env_.advance(2);
    driver_.settle();
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<Detail> screen_;
  // One opener serves all screens of a test, so its list runs on across steps.
  std::shared_ptr<Opener> opener_ = std::make_shared<Opener>();
  std::string gid_;
};

TEST_F(FeedDetailEndToEndTest, AFeedComesFromTheCacheThenLiveAndItsPicturesOpenTheBrowser) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kOwner));
  service::FeedStore::Feed feed;
  feed.text = "香山的红叶正好，周末一起去？";
  feed.pictures = {picture(ui::Color::rgb255(200, 80, 60)), picture(ui::Color::rgb255(60, 140, 90)),
                   picture(ui::Color::rgb255(70, 110, 200))};
  feed.address = "香山公园东门";
  feed.latitude = 39.99;
  feed.longitude = 116.19;
  const std::string id = addFeed(feed);
  // Liked before the screen opens, so the counter has one like to show.
  service::FeedStore(host_->store()).like(std::stoll(id), kMember);

  // The feed's answer is held until the empty header was read.
  host_->api().stall("GET", kShow);
  // The stall is set before opening, otherwise a quick answer could fill the header before the
  // next check reads it.
  ASSERT_NO_FATAL_FAILURE(open(id));
  EXPECT_EQ(screen_->userNameLabel->text(), "") << "nothing is known before the service answers";
  host_->api().release();
  ASSERT_NO_FATAL_FAILURE(waitForFeed());
  EXPECT_EQ(screen_->userNameLabel->text(), "山里的风");
  EXPECT_EQ(screen_->feedTextLabel->text(), "香山的红叶正好，周末一起去？");
  // Three 75 pt pictures in one row with 4 pt gaps: 3 × 75 + 2 × 4 = 233 wide and 75 high.
  EXPECT_EQ(screen_->imageGridView->frame().size, (ui::Size{233, 75}));
  EXPECT_EQ(screen_->feedGeoLabel->text(), "香山公园东门");
  EXPECT_FALSE(screen_->showGroupView->isHidden());
  // The cell may not exist yet or may still show the placeholder, so the wait asks for a different
  // image. Index 2 is the last of the three.
  ASSERT_TRUE(waitFor([&] {
    auto item = std::dynamic_pointer_cast<PictureGridCell>(screen_->imageGridView->cellForItemAtIndex(2));
    return item && item->picture->image() && item->picture->image() != ui::Image::named(Detail::kSmallPlaceholder);
  })) << "the thumbnails load from the service";
  // The label counts likes the screen has loaded, and these may arrive after the feed itself, so
  // the text is polled.
  ASSERT_TRUE(waitFor([&] { return screen_->likesLabel->text() == "1赞 · 0评"; }));
  driver_.settle();
  uitest::keepScreenshot(driver_, "feed_detail_e2e_pictures");

  // A picture opens the browser on the large pictures.
  ASSERT_TRUE(driver_.tap(screen_->imageGridView->cellForItemAtIndex(1)));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser);
  // The browser keeps the grid's order: cell 1 opens page 1, which shows the second entry of
  // picURLs().
  EXPECT_EQ(browser->currentPageIndex(), 1);
  ASSERT_TRUE(browser->photoAtIndex(1));
  EXPECT_EQ(browser->photoAtIndex(1)->photoUrl(), screen_->feedInfo->picURLs()[1]);
  close();

  // Opened again while the service refuses: the cached feed shows, and the error.
  host_->api().setReply("GET", kShow, service::ApiServer::failure("failed", "20101", "服务忙"));
  ASSERT_NO_FATAL_FAILURE(open(id));
  ASSERT_TRUE(waitFor([&] { return screen_->userNameLabel->text() == "山里的风"; })) << "from the cache";
  ASSERT_TRUE(waitFor([&] { return ui::ProgressHUD::HUDForView(nav_->view()) != nullptr; }));
  EXPECT_EQ(screen_->feedTextLabel->text(), "香山的红叶正好，周末一起去？");
  // Code 20101 leaves the screen open, unlike 20430 in the tests below.
  EXPECT_EQ(nav_->topViewController(), screen_);
}

// The first visit is there to fill the client's cache; the second meets a feed that the service no
// longer has.
TEST_F(FeedDetailEndToEndTest, AFeedDeletedMeanwhileShowsItsErrorThenCloses) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kOwner));
  service::FeedStore::Feed feed;
  feed.text = "这条很快会被删";
  const std::string id = addFeed(feed);
  ASSERT_NO_FATAL_FAILURE(open(id));
  ASSERT_NO_FATAL_FAILURE(waitForFeed());
  close();

  // Deleted straight in the store, so the client learns of it only from the refusal.
  ASSERT_TRUE(service::FeedStore(host_->store()).deleteFeed(std::stoll(id)));
  std::vector<int> told;
  ASSERT_NO_FATAL_FAILURE(open(id, [&](int code) { told.push_back(code); }));
  ASSERT_TRUE(waitFor([&] { return !told.empty(); }));
  EXPECT_THAT(told, testing::ElementsAre(20430));
  EXPECT_EQ(screen_->feedTextLabel->text(), "这条很快会被删") << "the cached feed stays while the error shows";
  EXPECT_EQ(nav_->topViewController(), screen_);
  // Long enough to pass the screen's closing delay, which the unit test places between 1.4 and 1.6
  // seconds.
  env_.advance(1.6);
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), screen_);
}

// Opened from a link, a feed the reader may not see (one its author withholds
// from him, another's meal under review) shows the service's "no such feed"
// and closes: never the feed's content, never an endless wait.
TEST_F(FeedDetailEndToEndTest, AFeedHiddenFromTheReaderShowsTheRoutesErrorThenCloses) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kOwner));
  service::FeedStore feeds(host_->store());
  service::FeedStore::Feed withheld;
  withheld.uid = kMember;
  withheld.text = "只给朋友看的心情";
  // Added without the fixture's addFeed(), so no group id is set on this feed.
  const std::string withheldId = std::to_string(feeds.addFeed(withheld));
  httplib::Client client("127.0.0.1", host_->api().port());
  // The block goes through the service's route under the member's own session, so the service
  // itself applies the rule that hides the feed.
  auto blocked = client.Post("/groups/statuses/friends_timeline_blacklist/add",
                             {{"Authorization", "MAuth " + host_->store().openSession(kMember).token}},
                             httplib::Params{{"type", "not_share"}, {"uid", kOwner}});
  // The result is tested first because it holds no response when the connection fails.
  ASSERT_TRUE(blocked && blocked->status == 200);
  service::FeedStore::Feed meal;
  meal.uid = kMember;
  meal.text = json{{"topic", "审核中的饭局"}, {"state", 6}}.dump();
  meal.address = "东四十条";
  meal.vflag = 1;
  const std::string mealId = std::to_string(feeds.addMeal(meal, "审核中的饭局"));

  for (const auto& [what, id, content] : {std::tuple{"withheld", withheldId, "只给朋友看的心情"},
                                          std::tuple{"meal under review", mealId, "审核中的饭局"}}) {
    SCOPED_TRACE(what);
    std::vector<int> told;
    ASSERT_NO_FATAL_FAILURE(open(id, [&](int code) { told.push_back(code); }));
    ASSERT_TRUE(waitFor([&] { return !told.empty(); }));
    // The comments' answer is the same refusal: their spinner stops too.
    ASSERT_TRUE(waitFor([&] { return !screen_->loadingIndicator || !screen_->loadingIndicator->isAnimating(); }));
    driver_.settle();
    EXPECT_THAT(told, testing::ElementsAre(20430));
    auto hud = ui::ProgressHUD::HUDForView(nav_->view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->mode(), ui::ProgressHUDMode::CustomView) << "the error, not a spinner";
    EXPECT_EQ(hud->detailsLabelText(), "不存在");
    // Searches the dump of what is shown, not one label, so content leaking into any dumped view
    // fails the test.
    EXPECT_EQ(driver_.dump().find(content), std::string::npos) << driver_.dump();
    EXPECT_EQ(driver_.dump().find("东四十条"), std::string::npos);
    EXPECT_EQ(screen_->userNameLabel->text(), "");
    if (std::string_view(what) == "withheld") uitest::keepScreenshot(driver_, "feed_detail_e2e_hidden_feed");
    env_.advance(1.6);
    driver_.settle();
    EXPECT_NE(nav_->topViewController(), screen_) << "the screen closes itself";
    // The screen has already left the stack; this drops the old reference so the next round starts
    // from the root.
    close();
  }
}

TEST_F(FeedDetailEndToEndTest, JoiningAnActivitySwapsTheJoinBarForTheCommentBar) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kOwner));
  service::FeedStore::Feed feed;
  feed.fflag = KRFeedInfo::kFlagActivity;
  // The start lies three days ahead, which keeps the activity open for joining.
  feed.text = test::activityBody("夜爬看日出", "凌晨四点东门集合，带头灯。",
                                 base::Date::now().addingTimeInterval(3 * 24 * 3600));
  feed.address = "香山公园东门";
  const std::string id = addFeed(feed);
  ASSERT_NO_FATAL_FAILURE(open(id));
  ASSERT_NO_FATAL_FAILURE(waitForFeed());
  EXPECT_EQ(screen_->title(), "活动详情");
  // Joining takes this bar out of the view tree, so its presence is judged by its superview, while
  // the comment bar is judged by being hidden.
  ASSERT_TRUE(screen_->bottomButtonViewContainer->superview());
  EXPECT_TRUE(screen_->commentBar->toolbarContainerView->isHidden());
  EXPECT_EQ(screen_->activityGroupTypeLabel->text(), "来自公开群");
  uitest::keepScreenshot(driver_, "feed_detail_e2e_activity_not_joined");

  ASSERT_NO_FATAL_FAILURE(choose("参加活动", [&] { return !opener_->heard.empty(); }));
  EXPECT_THAT(opener_->heard, testing::ElementsAre(std::string("joined ") + kOwner));
  EXPECT_FALSE(screen_->bottomButtonViewContainer->superview());
  EXPECT_FALSE(screen_->commentBar->toolbarContainerView->isHidden());
  EXPECT_EQ(screen_->activityJoinTipLabel->text(), "已参加成员（1人）");
  EXPECT_TRUE(service::FeedStore(host_->store()).likeOf(std::stoll(id), kOwner)) << "the service counts the join";
  uitest::keepScreenshot(driver_, "feed_detail_e2e_activity_joined");
}

TEST_F(FeedDetailEndToEndTest, AManagerPinsMarksAndDeletesAMembersFeed) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kOwner));
  service::FeedStore::Feed feed;
  feed.text = "群活动的照片在这里";
  feed.props = {{"source", "phone"}};
  const std::string id = addFeed(feed);
  ASSERT_NO_FATAL_FAILURE(open(id));
  ASSERT_NO_FATAL_FAILURE(waitForFeed());
  EXPECT_TRUE(screen_->stickFeedTipLabel->isHidden());

  // The list is never cleared, so the three steps wait for sizes 1, 2 and 3.
  ASSERT_NO_FATAL_FAILURE(choose("置顶", [&] { return opener_->heard.size() == 1; }));
  EXPECT_FALSE(screen_->stickFeedTipLabel->isHidden()) << "the header shows the pin";
  ASSERT_NO_FATAL_FAILURE(choose("精华", [&] { return opener_->heard.size() == 2; }));
  ASSERT_NO_FATAL_FAILURE(choose("删除", [&] { return opener_->heard.size() == 3; }));
  // The JSON library sorts object keys, so the dumped text is stable: "group_status_type" comes
  // before "source", and "source" proves that the mark kept the older key.
  EXPECT_THAT(opener_->heard,
              testing::ElementsAre("pinned", "essence " + json{{"group_status_type", 1}, {"source", "phone"}}.dump(),
                                   "delete"));
  EXPECT_EQ(nav_->topViewController(), screen_) << "the opener that hears the delete decides where to go";
  EXPECT_FALSE(service::FeedStore(host_->store()).feed(std::stoll(id)));
}

}  // namespace feed_detail_view_controller_e2e_test
}  // namespace parlix
