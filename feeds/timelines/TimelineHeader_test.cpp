// The timeline header: where the cover sits and how it stretches, where the
// refresh circle sits, when a pull starts the refresh; and, on a signed-in
// client against the local service, the cover hint, the sheets, the cover
// upload and its failures, and a real pull on the list.

#include "feeds/timelines/TimelineHeader.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "feeds/test/FeedScreensEndToEndTest.h"
#include "media/HNAssetPickerController.h"
#include "media/test/PickerTaps.h"
#include "media/KRSquareCropViewController.h"
#include "platform/av/CaptureDevice.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "service/ApiServer.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace timeline_header_test {

using nlohmann::json;

// A screen as small as a timeline gets: a list whose content starts with the
// header, the circle over it, and the refresh and avatar taps counted.
class HeaderScreen : public ui::ViewController, public TimelineHeaderHost, public ui::ScrollViewDelegate {
 public:
  // The screen is the header's host, so a started refresh and an avatar tap come back through the
  // overrides below and land in the two counters.
  TimelineHeader header{*this};
  std::shared_ptr<ui::ScrollView> list;
  int refreshes = 0;
  int avatarTaps = 0;
  // Like a real screen, a refresh spins the circle.
  bool spinOnRefresh = true;

  std::string className() const override { return "HeaderScreen"; }
  void viewDidLoad() override {
    const ui::Rect b = view()->bounds();
    view()->setBackgroundColor(ui::Color::whiteColor());
    // buildHeader has to run before headView is put into the list, since it makes the views that
    // the rest of this method places.
    header.buildHeader(b.width());
    list = std::make_shared<ui::ScrollView>(b);
    list->setAlwaysBounceVertical(true);
    list->addSubview(header.headView);
    // Two screens of content leave room to scroll up as well as to pull down.
    list->setContentSize({b.width(), b.height() * 2});
    // Through this delegate the list's own events reach the header. Tests that call
    // scrollViewDidScrollTo on the header skip this path and choose offset and finger state
    // themselves.
    list->setDelegate(std::dynamic_pointer_cast<ui::ScrollViewDelegate>(self()));
    view()->addSubview(list);
    // The circle goes into the screen's view rather than into the list, and after it, so it lies
    // over the rows and moves only when the header moves it.
    header.makeCircle(*view(), nullptr);
  }

  ui::ViewController& headerScreen() override { return *this; }
  std::shared_ptr<ui::NavigationController> headerNavigationController() const override {
    return navigationController();
  }
  void headerRefresh() override {
    ++refreshes;
    // startCircle sets isLoading, which keeps further pulls from starting another refresh until
    // stopCircle clears it.
    if (spinOnRefresh) header.startCircle();
  }
  void headerAvatarTapped() override { ++avatarTaps; }

  void scrollViewDidScroll(ui::ScrollView& s) override { header.scrollViewDidScroll(s); }
  void scrollViewWillBeginDragging(ui::ScrollView& s) override { header.scrollViewWillBeginDragging(s); }
  void scrollViewDidEndDragging(ui::ScrollView& s, bool decelerate) override {
    header.scrollViewDidEndDragging(s, decelerate);
  }
};

// ---- Geometry and the pull, without a service ------------------------------------------------------

struct CoverCase {
  const char* what;
  double y;
  // Empty stands for a header without an edge view; its rows come out as if the edge were at 0, (0
  // - 317) / 2 = -158.5.
  std::optional<double> edgeY;
  ui::Rect frame;
};

TEST(TimelineHeaderCover, FollowsThePullAndGrowsPastFortyFive) {
  // The header's own edge sits at 230: d = (230 - 317) / 2 = -43.5.
  const CoverCase cases[] = {
      {"far pull: grows, centred, top fixed", -100, 230, {-27.5, -1, 375, 375}},
      {"far pull without an edge view", -100, std::nullopt, {-27.5, -1, 375, 375}},
      {"a short pull slides at 0.8", -20, 230, {0, -43.5 + 16, 320, 320}},
      {"at rest", 0, 230, {0, -43.5, 320, 320}},
      {"just before the stretch", -44.9, 230, {0, -43.5 + 0.8 * 44.9, 320, 320}},
      {"the stretch starts at -45", -45, 230, {0, -1, 320, 320}},
      {"scrolled up: c is 1", 30, 230, {0, -73.5, 320, 320}},
      {"a low edge: v above 0 takes d / c - y", -10, 400, {0, 41.5 / 0.8 + 10, 320, 320}},
      {"a low edge at rest", 0, 400, {0, 41.5, 320, 320}},
      {"no edge view: d is -158.5", 0, std::nullopt, {0, -158.5, 320, 320}},
      {"no edge view, scrolled up", 20, std::nullopt, {0, -178.5, 320, 320}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With d from the edge, v = d / c - y, where c is 0.8 during a pull and 1 from y = 0 upwards;
    // a negative v is multiplied by c again. For y = -20 and edge 230 that is (-54.375 + 20) * 0.8
    // = -27.5. For y = -10 and edge 400, v = 51.875 + 10 = 61.875 is taken as it is. From y = -45
    // on the top is fixed at -1 and the side grows by the rest: at -100 by 55, to 375, with x =
    // -55 / 2.
    const ui::Rect f = TimelineHeader::coverFrame(c.y, c.edgeY);
    EXPECT_DOUBLE_EQ(f.x(), c.frame.x());
    // The top goes through 0.8, which a double cannot hold exactly, so it gets a tolerance; the
    // other sides are exact.
    EXPECT_NEAR(f.y(), c.frame.y(), 1e-9);
    EXPECT_DOUBLE_EQ(f.width(), c.frame.width());
    EXPECT_DOUBLE_EQ(f.height(), c.frame.height());
  }
}

class TimelineHeaderUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UIDriver::resetUIState();
    screen_ = std::make_shared<HeaderScreen>();
    // Asking for the view loads it, which runs viewDidLoad and builds the header; before this call
    // there is no circle to set up or measure.
    screen_->view();
    // The resting place is delYPos + 64.
    screen_->header.delYPos = 20;  // the circle rests at 84
  }
  void TearDown() override { uitest::UIDriver::resetUIState(); }
  TimelineHeader& header() { return screen_->header; }

  // Declared before the screen, so it is destroyed after it and the task environment outlives the
  // header's views.
  base::test::TaskEnvironment env_;
  std::shared_ptr<HeaderScreen> screen_;
};

TEST_F(TimelineHeaderUnitTest, TheCircleComesDownWithThePullAndStaysWhileItSpins) {
  struct Case {
    const char* what;
    bool loading;
    double y;
    double circleY;
    // Empty where the row makes no statement about the alpha.
    std::optional<double> alpha;
  };
  const Case cases[] = {
      {"fades in over the first 20 points", false, -10, 10, 0.5},
      {"comes down with the pull", false, -50, 50, 1},
      {"stops at its resting place", false, -120, 84, 1},
      {"at rest it hides above the screen", false, 0, TimelineHeader::kCircleHiddenY, 0},
      {"scrolled up it stays out of sight", false, 30, -30, std::nullopt},
      {"spinning, it scrolls away with the list", true, 30, 54, 1},
      {"spinning, a pull leaves it in place", true, -40, 84, 1},
      {"spinning, a far pull too", true, -130, 84, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A spinning row starts and stops its own circle, because all rows share one screen and a
    // circle left loading would change how the next row's offset is handled.
    if (c.loading) header().startCircle();
    header().scrollViewDidScrollTo(c.y, true);
    // Idle, the circle's top is the pulled distance, at most 84: 50 for y = -50, and 84 for y =
    // -120. Its alpha is that distance / 20, at most 1, so 0.5 at 10 points. While loading it
    // stays at 84 for any pull and goes up with the list, 84 - 30 = 54.
    EXPECT_DOUBLE_EQ(header().loadingBgView->frame().y(), c.circleY);
    if (c.alpha) EXPECT_DOUBLE_EQ(header().loadingBgView->alpha(), *c.alpha);
    if (c.loading) header().stopCircle();
    env_.runUntilIdle();
  }
}

TEST_F(TimelineHeaderUnitTest, ThePulledCircleTurnsFourDegreesPerPoint) {
  header().scrollViewDidScrollTo(-45, true);
  const ui::Transform turned = header().loadingView->transform();
  // 45 points at four degrees each make 180 degrees, turned in the negative direction. The matrix
  // entries are compared with a tolerance because the sine of pi is not exactly zero in doubles.
  const ui::Transform expected = ui::Transform::rotation(-std::numbers::pi);
  EXPECT_NEAR(turned.a, expected.a, 1e-9);
  EXPECT_NEAR(turned.b, expected.b, 1e-9);
  EXPECT_NEAR(turned.c, expected.c, 1e-9);
  EXPECT_NEAR(turned.d, expected.d, 1e-9);
}

TEST_F(TimelineHeaderUnitTest, TheCircleSpinsFromStartToStopAndGoesBackUp) {
  header().startCircle();
  EXPECT_TRUE(header().isLoading);
  EXPECT_DOUBLE_EQ(header().loadingBgView->frame().y(), 84);
  EXPECT_DOUBLE_EQ(header().loadingBgView->alpha(), 1);
  const ui::LayerAnimation* spin = header().loadingView->layer().animationForKey(TimelineHeader::kSpinKey);
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->keyPath, "transform.rotation.z");
  EXPECT_DOUBLE_EQ(spin->fromValue.get<double>(), 0);
  EXPECT_DOUBLE_EQ(spin->toValue.get<double>(), 2 * std::numbers::pi);
  EXPECT_DOUBLE_EQ(spin->duration, 0.6);
  EXPECT_FALSE(spin->autoreverses);
  EXPECT_LT(spin->totalDuration(), 0) << "turns until it is taken off";
  // A minute is a hundred turns of 0.6 seconds, so an animation with a finite short run would be
  // gone by now.
  env_.advance(60);
  EXPECT_TRUE(header().loadingView->layer().animationForKey(TimelineHeader::kSpinKey));

  header().stopCircle();
  EXPECT_FALSE(header().isLoading);
  // The spin comes off at once, before any time passes; only the way back up is given its 0.6
  // seconds below.
  EXPECT_TRUE(header().loadingView->layer().animationKeys().empty());
  env_.advance(0.6);
  EXPECT_DOUBLE_EQ(header().loadingBgView->frame().y(), TimelineHeader::kCircleHiddenY);
  EXPECT_DOUBLE_EQ(header().loadingBgView->alpha(), 1) << "going up leaves its alpha alone";
}

TEST_F(TimelineHeaderUnitTest, AFadingCircleLeavesItsAlphaToThePullAndFadesAsItGoes) {
  // With this flag startCircle moves the circle to its place without touching the alpha, and
  // stopCircle takes the alpha to 0. Without it, as the test above shows, the start sets 1 and the
  // stop leaves it there.
  header().fadingCircle = true;
  // A refresh started without a pull: the circle stays as clear as it was.
  header().loadingBgView->setAlpha(0);
  header().startCircle();
  EXPECT_TRUE(header().isLoading);
  EXPECT_DOUBLE_EQ(header().loadingBgView->frame().y(), 84);
  EXPECT_DOUBLE_EQ(header().loadingBgView->alpha(), 0);
  header().stopCircle();
  // A pulled one shows, and fades out while it goes back up.
  header().scrollViewDidScrollTo(-70, true);
  // 70 points are past the 20 of the fade, so the circle is fully visible. The rest of the test
  // needs this: from an alpha of 0 the fade out could not be seen.
  ASSERT_DOUBLE_EQ(header().loadingBgView->alpha(), 1);
  header().startCircle();
  EXPECT_DOUBLE_EQ(header().loadingBgView->alpha(), 1);
  header().stopCircle();
  env_.advance(0.6);
  EXPECT_DOUBLE_EQ(header().loadingBgView->frame().y(), TimelineHeader::kCircleHiddenY);
  EXPECT_DOUBLE_EQ(header().loadingBgView->alpha(), 0);
}

// One scroll event, a drag beginning, or the refresh ending.
struct Event {
  // Only Scroll uses y and dragging; the other two kinds leave them at their defaults.
  enum Kind { Scroll, BeginDrag, Stop } kind;
  double y = 0;
  bool dragging = false;
};
constexpr Event begin{Event::BeginDrag};
constexpr Event stop{Event::Stop};
// A scroll event with the finger still down.
constexpr Event held(double y) { return {Event::Scroll, y, true}; }
// A scroll event after the finger has left, as the list rolls back.
constexpr Event loose(double y) { return {Event::Scroll, y, false}; }

// Two steps lead to a refresh. A loose event below -60 sets readyForRefresh, and a later event
// below -60, loose or held, starts the refresh and clears it, provided a drag began since the last
// refresh and the circle is not spinning. In the second row held(-80) does nothing, loose(-75)
// arms and loose(-68) starts.
TEST_F(TimelineHeaderUnitTest, APullArmsOnTheFirstEventAfterReleaseAndStartsOnTheNext) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    int refreshes;
    bool armedAfter;
  };
  const std::vector<Case> cases = {
      {"released at -50: nothing", {begin, held(-30), held(-50), loose(-40), loose(-20), loose(0)}, 0, false},
      {"released at -80, two events below -60 follow",
       {begin, held(-50), held(-80), loose(-75), loose(-68), loose(-30), loose(0)}, 1, false},
      {"only one event below -60 after release: armed, not started",
       {begin, held(-80), loose(-65), loose(-40), loose(0)}, 0, true},
      {"an armed refresh starts on the next pull at once, finger still down",
       {begin, held(-80), loose(-65), loose(-40), loose(0), begin, held(-30), held(-61)}, 1, false},
      {"exactly -60 is not past it", {begin, held(-60), loose(-60), loose(-60)}, 0, false},
      {"a pull with the finger down never arms", {begin, held(-70), held(-90), held(-70)}, 0, false},
      {"no second refresh while the circle spins",
       {begin, held(-80), loose(-75), loose(-70), loose(-68), loose(-65), begin, held(-90), loose(-85), loose(-80)}, 1,
       false},
      {"after a refresh a new drag is needed to start again",
       {begin, held(-80), loose(-75), loose(-70), stop, loose(-70), loose(-65), loose(-62)}, 1, true},
      {"and with it the next refresh starts",
       {begin, held(-80), loose(-75), loose(-70), stop, loose(-70), begin, held(-65)}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Arming, the drag and the loading state live in the header, so every row gets a fresh screen;
    // otherwise the row that ends armed would start a refresh in the next one.
    screen_ = std::make_shared<HeaderScreen>();
    screen_->view();
    for (const Event& e : c.events) {
      if (e.kind == Event::BeginDrag) header().scrollViewWillBeginDragging(*screen_->list);
      else if (e.kind == Event::Stop) header().stopCircle();
      else header().scrollViewDidScrollTo(e.y, e.dragging);
    }
    EXPECT_EQ(screen_->refreshes, c.refreshes);
    EXPECT_EQ(header().readyForRefresh, c.armedAfter);
    env_.runUntilIdle();
  }
}

// ---- On a signed-in client ---------------------------------------------------------------------------

constexpr const char* kAccount = "13900000771";
constexpr const char* kPassword = "pass-cover";
constexpr const char* kUid = "30771";
constexpr const char* kOther = "30772";
// The cover is posted to this path with type 1 and the picture in the part named pic. The same
// path is used to hold the answer, to replace it and to read the last request.
constexpr std::string_view kUpload = "/users/update/avatar";

class TimelineHeaderEndToEndTest : public test::FeedScreensEndToEndTest {
 protected:
  void SetUp() override {
    sys::PhotoLibrary::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
    FeedScreensEndToEndTest::SetUp();
    // A fatal assertion inside a helper only returns from that helper; this wrapper makes SetUp
    // stop too instead of going on without a service.
    ASSERT_NO_FATAL_FAILURE(startService({}));
    auto& store = host_->store();
    store.putAccount({kAccount, kPassword, kUid});
    avatarId_ = store.storeFile(ui::Image::withColor(ui::Color::rgb255(250, 200, 60), {80, 80})->pngData(), "image/png",
                                service::ServiceStore::FileKind::Avatar);
    // No background_image is set, so the signed-in user starts without a cover. The store is
    // filled before the sign-in so that the client already finds this record.
    store.updateUser(kUid, {{"name", "换封面的"}, {"avatar", avatarId_}});
    store.putUser(kOther, {{"name", "别人"}});
    startClientWithFeedScreens();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
    // The tests read the engine's record directly, so SetUp waits until it is there and belongs to
    // this user.
    ASSERT_TRUE(waitFor([&] { return engine_->userInfo() && engine_->userInfo()->uid == kUid; }));
    showNavigation();
  }
  void TearDown() override {
    // The test's own hold on the screen is given up before the base class takes down the client
    // the screen was working with.
    screen_.reset();
    FeedScreensEndToEndTest::TearDown();
    sys::PhotoLibrary::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
  }

  // The screen pushed, showing the signed-in user as the service has him now.
  void open() {
    screen_ = std::make_shared<HeaderScreen>();
    nav_->pushViewController(screen_, false);
    driver_.settle();
    // HeaderScreen shows no user by itself, so the engine's current record is handed to the header
    // here. A cover set up later would not be seen, which is why giveCover goes before open.
    screen_->header.refreshUserInfoShow(engine_->userInfo());
    driver_.settle();
  }
  // The signed-in user with a cover on the service and in the engine.
  void giveCover() {
    const std::string cover = host_->store().storeFile(
        ui::Image::withColor(ui::Color::rgb255(60, 120, 200), {320, 320})->pngData(), "image/png",
        service::ServiceStore::FileKind::Avatar);
    host_->store().updateUser(kUid, {{"background_image", cover}});
    // The engine gets a new record made from the service's fields instead of a fresh fetch, so
    // both sides agree at once.
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(*host_->store().user(kUid));
    user->uid = kUid;
    engine_->setUserInfo(user);
  }
  // Gives an empty string while the user has no cover. The user himself must exist in the store,
  // which SetUp sees to.
  std::string storedCoverId() { return base::json::stringForKey(*host_->store().user(kUid), "background_image"); }
  // The cover picture the service keeps, decoded.
  ui::ImagePtr storedCover() {
    auto bytes = host_->store().fileBytes(storedCoverId());
    // Null when the service has no bytes under that id, so callers assert the result before
    // reading its size.
    return bytes ? ui::Image::fromData(*bytes) : nullptr;
  }
  std::shared_ptr<ui::ProgressHUD> hud() { return ui::ProgressHUD::HUDForView(screen_->view()); }
  bool uploaded() {
    // Waits for the HUD to go, which happens on success and on failure alike, so the caller checks
    // the outcome. It must follow a picked cover: with no HUD up yet it would be true at once.
    return waitFor([&] {
      driver_.settle();
      return !hud();
    });
  }
  // Later subviews are drawn over earlier ones, so the index gives the depth. A view that is not a
  // child gets the number of subviews, which is above every real index.
  size_t indexIn(const ui::View& parent, const ui::View* child) {
    const auto& subviews = parent.subviews();
    for (size_t i = 0; i < subviews.size(); ++i)
      if (subviews[i].get() == child) return i;
    return subviews.size();
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<HeaderScreen> screen_;
  std::string avatarId_;
};

TEST_F(TimelineHeaderEndToEndTest, AUserWithoutACoverSeesTheHintAndHisFirstCoverReplacesIt) {
  // SetUp emptied the library, so this is its one picture and the one at index 0 that is picked
  // below.
  ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(
      ui::Image::withColor(ui::Color::rgb255(90, 170, 90), {1280, 960})->jpegData(0.9)));
  ASSERT_NO_FATAL_FAILURE(open());
  auto& h = screen_->header;
  ASSERT_FALSE(engine_->userInfo()->backgroudImageUrl());
  // Kept for the comparison after the upload, since the cover goes up over the avatar's path and
  // must not replace the avatar.
  const auto avatarUrl = engine_->userInfo()->largeAvatarUrl();
  ASSERT_TRUE(avatarUrl);

  ASSERT_TRUE(h.isCoverHintShown());
  EXPECT_TRUE(driver_.isShowing(TimelineHeader::kCoverHint));
  const ui::Rect hint = h.headTipLabelView->frame();
  EXPECT_DOUBLE_EQ(hint.midX(), h.headView->bounds().width() / 2);
  EXPECT_DOUBLE_EQ(hint.midY(), h.headView->bounds().height() / 2);
  {
    // The screen makes room for its notices entry; the hint stays centred and the cover where it rests.
    const ui::Rect rest = h.headView->frame(), cover = h.bkImageView->frame();
    // Half of the new height of 350 is 175, where the hint's middle must move by itself, with no
    // further call to the header.
    h.headView->setFrame(ui::Rect(rest.x(), rest.y(), rest.width(), 350));
    EXPECT_DOUBLE_EQ(h.headTipLabelView->frame().midY(), 175);
    EXPECT_EQ(h.bkImageView->frame(), cover);
    h.headView->setFrame(rest);
  }
  EXPECT_GT(indexIn(*h.headView, h.headTipLabelView.get()), indexIn(*h.headView, h.bkImageView.get()))
      << "the hint is drawn over the cover, not hidden under it";
  EXPECT_LT(indexIn(*h.headView, h.headTipLabelView.get()), indexIn(*h.headView, h.ownerHeadImageView.get()));
  EXPECT_EQ(h.bkImageView->image()->name(), TimelineHeader::kCoverPlaceholder);
  ASSERT_TRUE(waitFor([&] {
    driver_.settle();
    return h.ownerHeadImageView->image()->name() != TimelineHeader::kAvatarPlaceholder;
  })) << "the avatar loads from its address";
  uitest::keepScreenshot(driver_, "timeline-header-cover-hint");

  // Without a cover the tap goes straight to camera or album.
  ASSERT_TRUE(driver_.tap(h.coverButton));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(TimelineHeader::kChangeCoverTitle));
  ASSERT_TRUE(driver_.isShowing(TimelineHeader::kTakePhotoTitle));
  ASSERT_TRUE(driver_.tapActionSheetButton(TimelineHeader::kFromAlbumTitle));
  driver_.settle();
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav_->presentedViewController());
  ASSERT_TRUE(picker) << "the album opens on the navigation";
  ASSERT_NO_FATAL_FAILURE(test::tapPictureToPick(driver_, picker, 0));
  ASSERT_TRUE(std::dynamic_pointer_cast<KRSquareCropViewController>(picker->presentedViewController()));
  // The service holds the upload until the saving text has been seen.
  host_->api().stall("POST", kUpload);
  ASSERT_TRUE(driver_.tap(KRSquareCropViewController::kChooseTitle));
  driver_.settle();
  ASSERT_TRUE(hud());
  EXPECT_EQ(hud()->labelText(), TimelineHeader::kSavingCover);
  // The held answer has to be let go before the wait below, as the HUD stays up until it arrives.
  host_->api().release();

  ASSERT_TRUE(uploaded());
  EXPECT_FALSE(nav_->presentedViewController());
  const auto& record = engine_->userInfo();
  ASSERT_TRUE(record->backgroudImageUrl()) << "the engine's record has the new cover";
  EXPECT_NE(record->backgroudImageUrl()->find(storedCoverId()), std::string::npos);
  EXPECT_EQ(record->largeAvatarUrl(), avatarUrl) << "the avatar stays";
  // Both are compared as pointers: the header shows the very record the engine holds, not one with
  // equal contents.
  EXPECT_EQ(record, h.userInfo);
  EXPECT_FALSE(h.isCoverHintShown());
  auto cover = storedCover();
  ASSERT_TRUE(cover);
  EXPECT_NEAR(cover->pixelWidth(), cover->pixelHeight(), 1) << "the square the user cut";
  ASSERT_TRUE(h.bkImageView->image());
  EXPECT_EQ(h.bkImageView->image()->pixelWidth(), cover->pixelWidth()) << "the uploaded picture shows without a reload";
  EXPECT_NE(h.bkImageView->image()->name(), TimelineHeader::kCoverPlaceholder);
}

TEST_F(TimelineHeaderEndToEndTest, WidePicturesGoUpSixHundredFortyWideAndNarrowOnesAsTheyAre) {
  struct Case {
    ui::Size picked;
    int width, height;
  };
  // Wider than 640 is scaled with its proportions kept: 1280 to 640 is a half, so 960 becomes 480.
  // The last row sits exactly on the limit and stays as it is.
  const Case cases[] = {{{1280, 960}, 640, 480}, {{600, 400}, 600, 400}, {{640, 200}, 640, 200}};
  ASSERT_NO_FATAL_FAILURE(open());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picked.width << "x" << c.picked.height);
    // From the second row on a cover already exists, so only a changed id proves that this row's
    // picture was stored.
    const std::string before = storedCoverId();
    // Called directly, past the album and the square crop, so that pictures that are not square
    // reach the upload.
    screen_->header.coverPicked(ui::Image::withColor(ui::Color::rgb255(200, 90, 90), c.picked));
    ASSERT_TRUE(uploaded());
    ASSERT_NE(storedCoverId(), before);
    auto request = host_->api().lastRequest(kUpload);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("type"), "1");
    EXPECT_TRUE(request->part("pic"));
    auto cover = storedCover();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->pixelWidth(), c.width);
    EXPECT_EQ(cover->pixelHeight(), c.height);
  }
}

TEST_F(TimelineHeaderEndToEndTest, ARefusedUploadSaysWhyAndChangesNothing) {
  host_->api().setReply("POST", kUpload, service::ApiServer::failure("failed", "20003", "图片太大"));
  ASSERT_NO_FATAL_FAILURE(open());
  auto& h = screen_->header;
  // Holds the record from before the upload. The pointer comparison below shows it was not
  // replaced, and the check of its cover address shows it was not changed in place either.
  const auto record = engine_->userInfo();
  h.coverPicked(ui::Image::withColor(ui::Color::rgb255(200, 90, 90), {800, 600}));
  ASSERT_TRUE(uploaded());
  // The service's own reason comes first, followed by the header's fixed text.
  EXPECT_TRUE(driver_.isShowing("图片太大,封面保存失败，请重试")) << driver_.dump();
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(engine_->userInfo(), record);
  EXPECT_FALSE(engine_->userInfo()->backgroudImageUrl());
  EXPECT_TRUE(h.isCoverHintShown());
  EXPECT_EQ(h.bkImageView->image()->name(), TimelineHeader::kCoverPlaceholder);
  EXPECT_EQ(storedCoverId(), "");
}

TEST_F(TimelineHeaderEndToEndTest, AnAnswerAfterTheScreenLeftItsStackIsDropped) {
  ASSERT_NO_FATAL_FAILURE(open());
  const auto record = engine_->userInfo();
  screen_->header.coverPicked(ui::Image::withColor(ui::Color::rgb255(200, 90, 90), {800, 600}));
  // The screen leaves before the answer is read.
  nav_->popViewController(false);
  // The test still owns the screen, so it is alive when the answer comes; having no navigation
  // controller is what sets it apart from a screen still in use.
  ASSERT_FALSE(screen_->navigationController());
  // Once the answer was handled the engine lets go of its block, the last
  // holder of the HUD taken off the screen here.
  std::weak_ptr<ui::ProgressHUD> heldByTheAnswer = hud();
  ASSERT_FALSE(heldByTheAnswer.expired());
  hud()->removeFromSuperview();
  // uploaded() cannot serve here, because the HUD was taken off by hand and hud() is already null.
  // The weak pointer expires only when the last holder lets go.
  ASSERT_TRUE(waitFor([&] {
    driver_.settle();
    return heldByTheAnswer.expired();
  }));
  EXPECT_NE(storedCoverId(), "") << "the service took the picture";
  EXPECT_EQ(engine_->userInfo(), record);
  EXPECT_FALSE(engine_->userInfo()->backgroudImageUrl()) << "the answer changed nothing here";
  EXPECT_TRUE(screen_->header.isCoverHintShown());
  EXPECT_EQ(screen_->header.bkImageView->image()->name(), TimelineHeader::kCoverPlaceholder);
}

TEST_F(TimelineHeaderEndToEndTest, OnlyTheOwnerChangesTheCoverAndAnOwnedCoverAsksFirst) {
  giveCover();
  ASSERT_NO_FATAL_FAILURE(open());
  auto& h = screen_->header;
  EXPECT_FALSE(h.isCoverHintShown());

  // A user who has a cover first gets the sheet with the change entry alone; camera and album come
  // after choosing it. Without a cover that first step is left out.
  ASSERT_TRUE(driver_.tap(h.coverButton));
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing(TimelineHeader::kChangeCoverTitle));
  EXPECT_FALSE(driver_.isShowing(TimelineHeader::kTakePhotoTitle));
  ASSERT_TRUE(driver_.tapActionSheetButton(TimelineHeader::kChangeCoverTitle));
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing(TimelineHeader::kFromAlbumTitle));

  // No camera: the reason, and no picker.
  av::CaptureDevice::setCameraAvailable(false);
  ASSERT_TRUE(driver_.tapActionSheetButton(TimelineHeader::kTakePhotoTitle));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(utils::KRUIUtils::documentOfCameraDenied()));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_FALSE(nav_->presentedViewController());

  // The avatar belongs to the screen.
  ASSERT_TRUE(driver_.tap(h.ownerHeadButton));
  EXPECT_EQ(screen_->avatarTaps, 1);

  // Someone else's header: the cover does nothing.
  auto other = std::make_shared<KRUserInfo>();
  other->setUserInfoByJsonDic(*host_->store().user(kOther));
  // The header now shows a uid other than the signed-in one, and that makes the same tap on the
  // cover do nothing.
  other->uid = kOther;
  h.refreshUserInfoShow(other);
  driver_.settle();
  // The tap itself must still succeed, so that the missing sheets below come from the header and
  // not from a touch that hit nothing.
  ASSERT_TRUE(driver_.tap(h.coverButton));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(TimelineHeader::kChangeCoverTitle));
  EXPECT_FALSE(driver_.isShowing(TimelineHeader::kTakePhotoTitle));
}

TEST_F(TimelineHeaderEndToEndTest, PullingTheListPastSixtyAndLettingGoRefreshesOnce) {
  ASSERT_NO_FATAL_FAILURE(open());
  auto list = screen_->list;
  // Taken once with the list at rest, since the cover moves and stretches during a pull.
  const ui::Point top = uitest::UIDriver::screenCenterOf(*screen_->header.bkImageView);
  auto pullTo = [&](double pulled) {
    auto touch = driver_.touchDown(top);
    double y = 0;
    while (list->contentOffset().y > -pulled && y < 2 * pulled) driver_.touchMove(touch, {top.x, top.y + (y += 5)});
    // The finger moves five points at a time until the offset is reached, and at most twice the
    // distance, so a list that does not follow ends the loop and fails here.
    ASSERT_DOUBLE_EQ(list->contentOffset().y, -pulled) << "the list follows the finger";
    driver_.touchUp(touch, {top.x, top.y + y});
    // The list springs back only now, and its events after the release are the ones that arm and
    // start the refresh.
    driver_.settle();
  };
  ASSERT_NO_FATAL_FAILURE(pullTo(50));
  ASSERT_GT(list->contentOffset().y, -60);
  EXPECT_EQ(screen_->refreshes, 0);
  EXPECT_FALSE(screen_->header.isLoading);

  // From 90 points the way back passes enough events below -60 for both steps; the pull of 50
  // before it never got there.
  ASSERT_NO_FATAL_FAILURE(pullTo(90));
  EXPECT_EQ(screen_->refreshes, 1);
  EXPECT_TRUE(screen_->header.isLoading);
  // The list returns fully to the top while the circle spins over it; no gap is kept open for the
  // refresh.
  EXPECT_DOUBLE_EQ(list->contentOffset().y, 0);
  EXPECT_DOUBLE_EQ(screen_->header.loadingBgView->frame().y(), screen_->header.delYPos + 64);
  EXPECT_TRUE(screen_->header.loadingView->layer().animationForKey(TimelineHeader::kSpinKey));
  screen_->header.loadingView->setTransform(ui::Transform::rotation(std::numbers::pi / 3));
  uitest::keepScreenshot(driver_, "timeline-header-circle-spinning");

  // This pull goes just as far as the last one, so only the running refresh can keep the count at
  // one.
  ASSERT_NO_FATAL_FAILURE(pullTo(90));
  EXPECT_EQ(screen_->refreshes, 1) << "no second refresh while one runs";
  screen_->header.stopCircle();
  driver_.settle();
  EXPECT_DOUBLE_EQ(screen_->header.loadingBgView->frame().y(), TimelineHeader::kCircleHiddenY);
}

}  // namespace timeline_header_test
}  // namespace parlix
