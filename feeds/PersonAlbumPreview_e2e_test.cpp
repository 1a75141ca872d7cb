// The album preview on a signed-in client against the local service: a
// person's feeds read from their timeline, the pictures loaded from the
// picture route, likes and unlikes that change the records only once the
// service has answered (and a refused like that changes nothing), the
// opener hearing each change with no detail screen, and the status bar
// given back for the forwarding chooser while the controls are hidden.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "Utils/Feeds/test/FeedSheetDriving.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedCommentView.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "feeds/PersonAlbumPreviewViewController.h"
#include "feeds/test/FeedScreensEndToEndTest.h"
#include "platform/base/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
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
namespace person_album_preview_e2e_test {

using nlohmann::json;
using Album = PersonAlbumPreviewViewController;

// The account, its password and kUid belong to the viewer who signs in. kAuthor gets only a user
// record and no account, because nobody signs in as that person here.
constexpr const char* kAccount = "13900000181";
constexpr const char* kPassword = "pass-album";
constexpr const char* kUid = "30181";
constexpr const char* kAuthor = "30182";
// The service route whose answer the refusal test replaces; a like posted to another path would
// still get the normal answer.
constexpr std::string_view kLikeCreate = "/groups/like/create";

// Hears the likes as the person's feed page does, which keeps the record's
// list of likes current (the album shares the record and counts from it).
class Listener : public FeedDetailViewControllerDelegate {
 public:
  // One reported like change. The shared pointers let a test check that the very same record and
  // like objects came back, not merely equal ones.
  struct Heard {
    ui::ViewController* screen = nullptr;
    std::shared_ptr<KRFeedInfo> feed;
    std::shared_ptr<KRFeedLikeInfo> like;
    bool add = false;
  };
  std::vector<Heard> likes;
  std::vector<std::shared_ptr<KRFeedInfo>> deleted;
  void feedDetailViewControllerDeleteFeed(ui::ViewController* screen, const std::shared_ptr<KRFeedInfo>& feed) override {
    // Keeps a deletion only when no screen is named. One reported with a screen is dropped, and a
    // test waiting for `deleted` to grow then fails.
    if (!screen) deleted.push_back(feed);
  }
  void feedDetailViewControllerChangedFeedLike(ui::ViewController* screen, const std::shared_ptr<KRFeedInfo>& feed,
                                               const std::shared_ptr<KRFeedLikeInfo>& like, bool add) override {
    // Recorded before the record's list changes, so a like taken off that list stays alive here
    // and can still be compared with the earlier report.
    likes.push_back({screen, feed, like, add});
    if (add)
      feed->insertLike(like);
    else
      feed->removeLike(like);
  }
};

// Builds its world in a fixed order: service, users and feeds, client, sign-in, navigation. Tests
// then read feeds with authorsFeeds(), pass them to open(), and drive album_ while listener_
// collects what it reports.
class AlbumPreviewEndToEndTest : public test::FeedScreensEndToEndTest {
 protected:
  void SetUp() override {
    FeedScreensEndToEndTest::SetUp();
    // A fatal assertion inside a helper leaves only that helper, so the wrapper is what stops
    // SetUp before host_ is used without a running service.
    ASSERT_NO_FATAL_FAILURE(startService({}));
    auto& store = host_->store();
    store.putAccount({kAccount, kPassword, kUid});
    store.updateUser(kUid, {{"name", "看相册的"}});
    store.putUser(kAuthor, {{"name", "相册主人"}});
    service::FeedStore feeds(store);
    // Stores a plain 320 by 240 picture as PNG and returns what a feed lists it by. All of them
    // are stored under kAuthor, those in the viewer's own feeds too; the differing colours tell
    // the pages apart in screenshots.
    auto picture = [&](ui::Color color) {
      return feeds.addPicture(ui::Image::withColor(color, {320, 240})->pngData(), kAuthor);
    };
    // Oldest first: the timeline answers the newest first.
    service::FeedStore::Feed beach;
    beach.uid = kAuthor;
    beach.text = "海边的早晨，风很大[微笑]";
    beach.pictures = {picture(ui::Color::rgb255(70, 150, 220)), picture(ui::Color::rgb255(240, 170, 60))};
    beachId_ = feeds.addFeed(beach);
    service::FeedStore::Feed words;
    words.uid = kAuthor;
    // Has no pictures, so the service lists it but the album has to leave it out. Its id is not
    // kept, as no test opens it.
    words.text = "今天没有照片";
    feeds.addFeed(words);
    service::FeedStore::Feed hill;
    hill.uid = kAuthor;
    hill.text = "山顶";
    // With one picture here and two in the beach feed, the author's album has three pages: the
    // hill is 1, the beach is 2 and 3.
    hill.pictures = {picture(ui::Color::rgb255(90, 170, 90))};
    hillId_ = feeds.addFeed(hill);
    // The viewer's own feeds, which the sheet lets them delete.
    for (int i = 0; i < 2; ++i) {
      service::FeedStore::Feed own;
      own.uid = kUid;
      own.text = i == 0 ? "我的第一条" : "我的第二条";
      // The older feed (i = 0) ends up with two pictures and the newer with one, so the viewer's
      // album also has three pages, the newer feed's first.
      own.pictures = {picture(ui::Color::rgb255(200, 80 + 60 * i, 120))};
      if (i == 0) own.pictures.push_back(picture(ui::Color::rgb255(120, 80, 200)));
      ownIds_.push_back(feeds.addFeed(own));
    }
    startClientWithFeedScreens();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
    engine_->setGlobalDefaultConfig({{"variables", {{"timeline_cmt_count", 10}}}});
    showNavigation();
  }

  void TearDown() override {
    // The fixture lets go of the album before the base class takes down the window, the navigation
    // and the client.
    album_.reset();
    FeedScreensEndToEndTest::TearDown();
  }

  // A person's feeds (the author's unless told) as their page reads them.
  std::vector<std::shared_ptr<KRFeedInfo>> authorsFeeds(const std::string& uid = kAuthor) {
    auto d = call([&](int32_t tag) {
      return engine_->userTimelineWithFeature(0, 10, 10, -1, 20, std::nullopt, uid, false, tag, nullptr);
    });
    std::vector<std::shared_ptr<KRFeedInfo>> out;
    for (const auto& entry : base::json::arrayForKey(d.result(), "group_statuses")) {
      auto feed = std::make_shared<KRFeedInfo>();
      // Every call builds new records. A test that watches a feed change must look it up in the
      // same vector it gives to open(), or it would be watching a different object.
      feed->setFeedInfoByDic(entry);
      out.push_back(feed);
    }
    return out;
  }
  // Ids are numbers in the store but strings in the records, hence the conversion. Gives null when
  // the id is not among the feeds.
  std::shared_ptr<KRFeedInfo> feedOf(const std::vector<std::shared_ptr<KRFeedInfo>>& feeds, int64_t id) {
    for (const auto& f : feeds)
      if (f->feedId == std::to_string(id)) return f;
    return nullptr;
  }

  // Opens the album on the feed whose id is `first`, which need not be the first in the list. It
  // asserts fatally, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void open(std::vector<std::shared_ptr<KRFeedInfo>> feeds, int64_t first) {
    nav_->popToRootViewController(false);
    KRScreenFactories::PersonAlbumPreviewArgs args{std::move(feeds), listener_, std::to_string(first)};
    // The factory hands back a general screen; the cast gives null, and the assertion below fails,
    // if it made anything but the album.
    album_ = std::dynamic_pointer_cast<Album>(KRScreenFactories::make(KRScreenFactories::kPersonAlbumPreview, args));
    ASSERT_TRUE(album_);
    nav_->pushViewController(album_, false);
    driver_.settle();
  }
  // The picture comes over the local service, so this polls, settling the interface each round,
  // until the browser has an image or the wait runs out.
  bool pictureShown() {
    return waitFor([&] {
      driver_.settle();
      return album_->photoBrowser->currentImage() != nullptr;
    });
  }
  // A single tap on the picture, with the pause after it that tells it from a double tap.
  void tapPicture() {
    auto area = album_->previewViewContainer;
    const ui::Rect b = area->convertRectTo(area->bounds(), nullptr);
    // Aims at the middle across and a third of the way down: in an area 600 high starting at 0,
    // that is y = 200. The point goes from the view to the window and then to the screen, where
    // the driver taps.
    driver_.tapAt(window_->convertPointToScreen({b.midX(), b.y() + b.height() / 3}));
    env_.advance(0.5);
    driver_.settle();
  }
  void tapLike() {
    ASSERT_TRUE(driver_.tap(album_->favourButton));
  }
  // Reads the service's own store, so it shows what was really saved whatever the client believes.
  bool serviceHasLike(int64_t feedId) {
    return service::FeedStore(host_->store()).likeOf(feedId, kUid).has_value();
  }
  // The name of the button's normal image, compared with the album's constants to tell like from
  // unlike; empty when there is no image.
  std::string favourPicture() const {
    auto image = album_->favourButton->imageForState(ui::ControlState::Normal);
    return image ? image->name() : "";
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
  std::shared_ptr<Album> album_;
  int64_t beachId_ = 0, hillId_ = 0;
  std::vector<int64_t> ownIds_;
};

TEST_F(AlbumPreviewEndToEndTest, PicturesOfTheRunWithCaptionAndControls) {
  auto feeds = authorsFeeds();
  // The text-only feed is counted here, which shows that the album does the filtering and not the
  // timeline.
  ASSERT_EQ(feeds.size(), 3u);
  ASSERT_NO_FATAL_FAILURE(open(feeds, beachId_));
  EXPECT_EQ(album_->feedInfoArray.size(), 2u) << "the feed without pictures is left out";
  EXPECT_EQ(album_->titlePageLabel->text(), "2/3") << "the hill feed is newer and comes first";
  EXPECT_EQ(album_->currentShowFeedInfo->feedId, std::to_string(beachId_));
  // Compares only the words before the bracketed face, so the check does not depend on how the
  // label presents that part.
  EXPECT_TRUE(album_->describeTextLabel->text().starts_with("海边的早晨，风很大"));
  ASSERT_TRUE(pictureShown());
  uitest::keepScreenshot(driver_, "album-preview-caption-controls");

  tapPicture();
  ASSERT_TRUE(album_->isControlHide());
  uitest::keepScreenshot(driver_, "album-preview-controls-hidden");

  // The swipe is made with the controls hidden, and the title must still move on to the beach
  // feed's second picture, page 3 of 3.
  ASSERT_TRUE(driver_.swipe(album_->photoBrowser->pagingView(), uitest::Direction::Left));
  driver_.settle();
  EXPECT_EQ(album_->titlePageLabel->text(), "3/3");
  ASSERT_TRUE(pictureShown());
}

TEST_F(AlbumPreviewEndToEndTest, LikesChangeTheFeedOnlyOnceTheServiceAnswered) {
  auto feeds = authorsFeeds();
  auto beach = feedOf(feeds, beachId_);
  ASSERT_TRUE(beach);
  ASSERT_NO_FATAL_FAILURE(open(feeds, beachId_));
  ASSERT_FALSE(beach->isLiked);
  EXPECT_EQ(favourPicture(), Album::kFavourImage);
  EXPECT_EQ(album_->commentView->favourCountLabel()->text(), "0");

  // Called directly and not through tapLike(), so no driver step comes between the request and the
  // two checks that nothing has changed yet.
  album_->favourOrCancleFavourFeed();
  EXPECT_FALSE(beach->isLiked) << "nothing changes before the answer";
  EXPECT_EQ(beach->likeCount, 0);
  ASSERT_TRUE(waitFor([&] { return beach->isLiked; }));
  driver_.settle();
  EXPECT_TRUE(serviceHasLike(beachId_));
  EXPECT_EQ(beach->likeCount, 1);
  EXPECT_EQ(favourPicture(), Album::kCancelFavourImage);
  EXPECT_EQ(album_->commentView->favourCountLabel()->text(), "1");
  ASSERT_EQ(listener_->likes.size(), 1u);
  EXPECT_EQ(listener_->likes[0].screen, nullptr);
  // Pointer equality: the opener must be given the record it supplied, since its own list of likes
  // hangs on that object.
  EXPECT_EQ(listener_->likes[0].feed, beach);
  EXPECT_TRUE(listener_->likes[0].add);
  ASSERT_TRUE(listener_->likes[0].like);
  EXPECT_EQ(listener_->likes[0].like->userId, kUid);
  EXPECT_EQ(listener_->likes[0].like->userInfo, engine_->userInfo());

  // The unlike reports the viewer's own like of the record's list.
  ASSERT_NO_FATAL_FAILURE(tapLike());
  ASSERT_TRUE(waitFor([&] { return !beach->isLiked; }));
  driver_.settle();
  EXPECT_FALSE(serviceHasLike(beachId_));
  EXPECT_EQ(beach->likeCount, 0);
  EXPECT_EQ(favourPicture(), Album::kFavourImage);
  EXPECT_EQ(album_->commentView->favourCountLabel()->text(), "0");
  ASSERT_EQ(listener_->likes.size(), 2u);
  EXPECT_FALSE(listener_->likes[1].add);
  // Listener put the first like into the record's list, which is how the unlike can find it there
  // and report the same object instead of a new one.
  EXPECT_EQ(listener_->likes[1].like, listener_->likes[0].like);
}

TEST_F(AlbumPreviewEndToEndTest, ARefusedLikeChangesNothingAndShowsWhy) {
  // Set before the album opens, so the first like already meets the refusal. The last argument is
  // the message the test then looks for on screen.
  host_->api().setReply("POST", kLikeCreate, service::ApiServer::failure("failed", "20101", "动态不存在"));
  auto feeds = authorsFeeds();
  auto hill = feedOf(feeds, hillId_);
  ASSERT_NO_FATAL_FAILURE(open(feeds, hillId_));
  ASSERT_NO_FATAL_FAILURE(tapLike());
  // There may be no HUD yet while the request is under way, so a null one counts as not ready and
  // the wait goes on.
  ASSERT_TRUE(waitFor([&] {
    auto hud = ui::ProgressHUD::HUDForView(album_->view());
    return hud && hud->detailsLabelText() == "动态不存在";
  }));
  EXPECT_FALSE(hill->isLiked);
  EXPECT_EQ(hill->likeCount, 0);
  EXPECT_EQ(favourPicture(), Album::kFavourImage);
  EXPECT_EQ(album_->commentView->favourCountLabel()->text(), "0");
  EXPECT_TRUE(listener_->likes.empty());
  EXPECT_FALSE(serviceHasLike(hillId_));
}

TEST_F(AlbumPreviewEndToEndTest, TheForwardingChooserGetsTheStatusBarWhileTheControlsStayHidden) {
  auto& app = ui::Application::shared();
  ASSERT_NO_FATAL_FAILURE(open(authorsFeeds(), hillId_));
  ASSERT_TRUE(pictureShown());
  tapPicture();
  ASSERT_TRUE(app.isStatusBarHidden());

  // "转发" of the browser's sheet (offered: the feed is someone else's).
  ASSERT_EQ(album_->actionSheetTitlesInPhotoBrowser(), std::vector<std::string>{"转发"});
  // Starts out holding an error, so the later check passes only if the callback really ran and
  // reported none; an empty start would pass even if it was never called.
  std::optional<base::Error> answer = base::Error::make("unset", 1, "");
  // Index 0 is the sheet's only title, checked just above.
  album_->photoBrowserActionSheetAtIndex(*album_->photoBrowser, 0, nullptr,
                                         [&](const std::optional<base::Error>& e) { answer = e; });
  driver_.settle();
  EXPECT_FALSE(answer);
  auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav_->presentedViewController());
  ASSERT_TRUE(chooser) << "the album's stack presents the chooser";
  EXPECT_FALSE(app.isStatusBarHidden());
  // A negative y keeps the title bar above the top edge: the status bar's return must not bring
  // the album's controls back with it.
  EXPECT_LT(album_->titleNavBar->frame().y(), 0) << "the bars stay away";

  // Finishes the chooser with an action that carries nothing, after which the status bar has to
  // hide again.
  chooser->handleSelectedAction(std::monostate{});
  driver_.settle();
  EXPECT_TRUE(app.isStatusBarHidden()) << "back to the picture alone";
  EXPECT_TRUE(album_->isControlHide());
}

TEST_F(AlbumPreviewEndToEndTest, TheSheetDeletesTheShownFeedAndTheLastOneClosesTheAlbum) {
  auto feeds = authorsFeeds(kUid);
  ASSERT_EQ(feeds.size(), 2u);
  ASSERT_NO_FATAL_FAILURE(open(feeds, ownIds_[1]));
  ASSERT_EQ(album_->titlePageLabel->text(), "1/3");
  // Kept now because the album moves on to another feed once this one is deleted.
  auto shown = album_->currentShowFeedInfo;

  auto deleteShown = [&] {
    // The service may answer while the confirmation's tap settles.
    const size_t before = listener_->deleted.size();
    ASSERT_TRUE(driver_.tap(album_->moreButton));
    driver_.settle();
    // The share action, whose sheet holds the delete item, is expected only after the tap on the
    // more button.
    ASSERT_TRUE(album_->shareAction);
    ASSERT_NO_FATAL_FAILURE(test::tapSheetItem(driver_, *album_->shareAction->csheet(), "删除"));
    ASSERT_TRUE(driver_.isShowing("是否确认删除?")) << driver_.dump();
    ASSERT_TRUE(driver_.tapActionSheetButton("确认"));
    ASSERT_TRUE(waitFor([&] { return listener_->deleted.size() > before; }));
    driver_.settle();
  };
  ASSERT_NO_FATAL_FAILURE(deleteShown());
  EXPECT_EQ(listener_->deleted.back(), shown);
  EXPECT_FALSE(service::FeedStore(host_->store()).feed(ownIds_[1]));
  EXPECT_EQ(nav_->topViewController(), album_);
  // Three pages less the deleted feed's one leave two, and the album stands on the first of the
  // older feed.
  EXPECT_EQ(album_->titlePageLabel->text(), "1/2");
  EXPECT_EQ(album_->describeTextLabel->text(), "我的第一条");

  // One deletion removes the whole feed, so both remaining pages go together and the album has to
  // leave the stack.
  ASSERT_NO_FATAL_FAILURE(deleteShown());
  EXPECT_FALSE(service::FeedStore(host_->store()).feed(ownIds_[0]));
  EXPECT_NE(nav_->topViewController().get(), album_.get()) << "nothing left to show";
}

}  // namespace person_album_preview_e2e_test
}  // namespace parlix
