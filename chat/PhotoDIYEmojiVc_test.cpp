// Framing a face from a picked photo, through the UI driver: the first
// framing, the fitting of a found face (a detector fake with a known box,
// and the real cascade on a drawn face), the gestures and their limits, the
// heads and the cut face picture.
#include "chat/PhotoDIYEmojiVc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "chat/DIYHeadMasks.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/vision/test/DrawnFace.h"

namespace parlix {
namespace photo_diy_emoji_vc_test {

ui::ImagePtr plain(ui::Size size, uint32_t rgb = 0x4A90D9) { return ui::Image::withColor(ui::Color::hex(rgb), size); }

void expectRect(const ui::Rect& actual, const ui::Rect& expected, double tolerance = 0.01) {
  EXPECT_NEAR(actual.x(), expected.x(), tolerance);
  EXPECT_NEAR(actual.y(), expected.y(), tolerance);
  EXPECT_NEAR(actual.width(), expected.width(), tolerance);
  EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

class PhotoDIYEmojiVcTest : public test::ShellScreenTest {
 protected:
  void TearDown() override {
    PhotoDIYEmojiVc::setFaceDetectForTesting(nullptr);
    ui::Screen::reset();
  }

  // The camera's place in the stack, then the framing screen over it.
  std::shared_ptr<PhotoDIYEmojiVc> open(ui::ImagePtr picture, int head = 0) {
    camera = std::make_shared<ui::ViewController>();
    showInNavigation(camera);
    auto screen = std::make_shared<PhotoDIYEmojiVc>();
    screen->originalPic = std::move(picture);
    screen->curHeadTag = head;
    screen->faceMade = [this](const std::string& faceId, const ui::ImagePtr& face) {
      madeIds.push_back(faceId);
      madeFace = face;
    };
    nav->pushViewController(screen, false);
    driver.settle();
    return screen;
  }

  void smallScreen() {
    ui::Screen::mainScreen().setSize({320, 480});
    ui::Screen::mainScreen().setScale(2);
  }

  ui::ViewControllerPtr camera;
  std::vector<std::string> madeIds;
  ui::ImagePtr madeFace;
};

TEST_F(PhotoDIYEmojiVcTest, FirstFramingFollowsThePictureSize) {
  struct Case {
    ui::Size picture, screen;
    ui::Rect frame;
  } cases[] = {
      {{640, 960}, {320, 480}, {0, 0, 320, 480}},    // large: half size, centred
      {{200, 100}, {320, 568}, {-140, 50, 600, 300}},  // short height below 300: k = 3
      {{100, 200}, {320, 568}, {10, -16, 300, 600}},   // short width below 300
      {{250, 250}, {320, 568}, {10, 50, 300, 300}},    // equal sides: the height rule, k = 1.2
      {{400, 350}, {320, 480}, {-40, 65, 400, 350}},   // at least 300: natural size, centred
      {{700, 300}, {320, 568}, {-190, 134, 700, 300}}, // one side too short for half size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.width << "x" << c.picture.height);
    expectRect(PhotoDIYEmojiVc::firstFrame(c.picture, c.screen), c.frame);
  }
}

TEST_F(PhotoDIYEmojiVcTest, AFoundFaceLandsInTheHeadsFaceWindow) {
  smallScreen();
  ui::Size seen;
  // x 100, 200 up from the bottom, 80 wide and 100 tall in the 320 x 480 copy.
  PhotoDIYEmojiVc::setFaceDetectForTesting([&](const ui::Image& copy) {
    seen = copy.size();
    return std::vector<vision::FaceFeature>{{ui::Rect(100, 200, 80, 100)}};
  });
  auto screen = open(plain({640, 960}));
  env.runUntilIdle();
  EXPECT_EQ(screen->deviceResolution(), DIYHeadMasks::kShortClass);
  EXPECT_EQ(seen.width, 320);
  EXPECT_EQ(seen.height, 480);
  // The face's top-left was at (100, 480 - 200 - 100) on the screen; its
  // longer side becomes 170 and its corner goes to (75, 125).
  const double k = 100.0 / 170;
  const ui::Rect f = screen->originalImageView()->frame();
  expectRect(f, {75 - 100 / k, 125 - 180 / k, 320 / k, 480 / k});
  EXPECT_NEAR(f.x() + 100 / k, 75, 0.01);
  EXPECT_NEAR(f.y() + 180 / k, 125, 0.01);
}

TEST_F(PhotoDIYEmojiVcTest, EachFaceIsFittedInTurnFromWhereThePictureThenIs) {
  // A wide face: the width decides the scale. The second face is fitted
  // from the frame the first one left.
  PhotoDIYEmojiVc::setFaceDetectForTesting([](const ui::Image&) {
    return std::vector<vision::FaceFeature>{{ui::Rect(0, 0, 340, 170)}, {ui::Rect(0, 0, 170, 170)}};
  });
  auto screen = open(plain({640, 1136}));
  env.runUntilIdle();
  // First (k = 2): the view (0, 0, 320, 568) becomes (75, 175 - 398 / 2, 160, 284).
  // Second (k = 1): read in the new 284-point bounds, its corner is at
  // (75, -24 + 114) on the screen and moves to (75, 175).
  expectRect(screen->originalImageView()->frame(), {75, 61, 160, 284});
}

TEST_F(PhotoDIYEmojiVcTest, ThePictureWithoutAFaceKeepsItsFirstFraming) {
  PhotoDIYEmojiVc::setFaceDetectForTesting([](const ui::Image&) { return std::vector<vision::FaceFeature>{}; });
  auto screen = open(plain({250, 250}));
  env.runUntilIdle();
  expectRect(screen->originalImageView()->frame(), {10, 50, 300, 300});
  EXPECT_EQ(screen->originalImageView()->frame(), screen->oldFrame());
}

TEST_F(PhotoDIYEmojiVcTest, TheRealDetectorFitsADrawnFaceAndLeavesAWallAlone) {
  auto screen = open(test::drawnFacePicture());
  env.runUntilIdle();
  // Shown at half size first; the drawn oval's centre is the picture's.
  const ui::Rect f = screen->originalImageView()->frame();
  EXPECT_GT(f.height(), 320 * 1.5) << "the face was not fitted";
  const ui::Point centre{f.x() + f.width() / 2, f.y() + f.height() / 2};
  const ui::Rect target = screen->matchFace();
  EXPECT_NEAR(centre.x, target.x() + target.width() / 2, 20);
  EXPECT_NEAR(centre.y, target.y() + target.height() / 2, 25);
  screenshot("PhotoDIYEmojiVc-fitted");

  auto g = ui::GraphicsContext::makeBitmap({480, 640}, 1, true);
  g->setFillColor(ui::Color::rgb255(150, 160, 170));
  g->fillRect({0, 0, 480, 640});
  g->setFillColor(ui::Color::rgb255(90, 60, 40));
  g->fillEllipse({120, 200, 240, 200});
  nav->popViewController(false);
  auto wall = open(g->image());
  env.runUntilIdle();
  expectRect(wall->originalImageView()->frame(), wall->oldFrame());
}

TEST_F(PhotoDIYEmojiVcTest, PinchingStopsPastThreeTimesAndBelowAThird) {
  PhotoDIYEmojiVc::setFaceDetectForTesting([](const ui::Image&) { return std::vector<vision::FaceFeature>{}; });
  auto screen = open(plain({250, 250}));
  auto picture = screen->originalImageView();
  auto ratio = [&] { return picture->frame().height() / screen->oldFrame().height(); };
  for (int i = 0; i < 8; ++i) driver.pinch(picture, 1.6);
  EXPECT_GT(ratio(), 3);
  EXPECT_LT(ratio(), 3 * 1.6 + 0.01);
  for (int i = 0; i < 16; ++i) driver.pinch(picture, 0.6);
  EXPECT_LT(ratio(), 0.35);
  EXPECT_GT(ratio(), 0.35 * 0.6 - 0.01);
}

TEST_F(PhotoDIYEmojiVcTest, AFastRightwardStrokeIsLeftToTheSwipeBack) {
  PhotoDIYEmojiVc::setFaceDetectForTesting([](const ui::Image&) { return std::vector<vision::FaceFeature>{}; });
  auto screen = open(plain({250, 250}));
  auto picture = screen->originalImageView();
  struct Case {
    const char* name;
    ui::Point to;
    int steps;
    double stepSeconds;
    bool moves;
  } cases[] = {
      {"slow right", {260, 200}, 20, 0.05, true},  // 100 points in 1 s
      {"fast left", {60, 200}, 5, 0.016, true},
      {"slow down", {160, 300}, 20, 0.05, true},
      {"fast right", {260, 200}, 5, 0.016, false},  // over 1000 points a second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::Point before = picture->center();
    driver.drag({160, 200}, c.to, c.steps, c.stepSeconds);
    const ui::Point after = picture->center();
    EXPECT_EQ(after.x != before.x || after.y != before.y, c.moves);
  }
  EXPECT_EQ(nav->topViewController(), camera) << "the fast stroke went back";
}

TEST_F(PhotoDIYEmojiVcTest, ChangingTheHeadChangesOverlayMaskAndTheNumberSentOn) {
  PhotoDIYEmojiVc::setFaceDetectForTesting([](const ui::Image&) { return std::vector<vision::FaceFeature>{}; });
  auto screen = open(plain({640, 1136}), 1);
  auto strip = screen->headButtonBackScrollView();
  auto button = [&](int head) {
    return std::dynamic_pointer_cast<ui::Button>(strip->viewWithTag(DIYHeadMasks::kButtonTagBase + head));
  };
  EXPECT_TRUE(button(1)->isSelected());
  EXPECT_EQ(screen->maskString(), "diy_back_boy_tow_i5_mask");
  ASSERT_TRUE(driver.tap(button(3)));
  EXPECT_FALSE(button(1)->isSelected());
  EXPECT_TRUE(button(3)->isSelected());
  EXPECT_EQ(screen->headBckImage()->image()->name(), "diy_back_girl_two_i5");
  EXPECT_EQ(screen->maskString(), "diy_back_girl_two_i5_mask");
  // Tapping the chosen head again keeps it.
  ASSERT_TRUE(driver.tap(button(3)));
  EXPECT_TRUE(button(3)->isSelected());
  EXPECT_EQ(screen->curHeadTag, 3);
  ASSERT_TRUE(driver.tap(screen->finishButton()));
  ASSERT_EQ(madeIds, std::vector<std::string>{"3"});
}

TEST_F(PhotoDIYEmojiVcTest, FinishingCutsTheFaceWindowOfWhatTheScreenShows) {
  smallScreen();
  PhotoDIYEmojiVc::setFaceDetectForTesting([](const ui::Image&) { return std::vector<vision::FaceFeature>{}; });
  auto screen = open(plain({640, 960}, 0xD94A4A));
  screenshot("PhotoDIYEmojiVc-small-screen");
  ASSERT_TRUE(driver.tap(screen->finishButton()));
  ASSERT_EQ(madeIds, std::vector<std::string>{"0"});
  ASSERT_TRUE(madeFace);
  EXPECT_EQ(madeFace->pixelWidth(), 280);
  EXPECT_EQ(madeFace->pixelHeight(), 280);
  // Inside the window the photo shows; the corners are cut away.
  const ui::Color centre = madeFace->pixelAt(140, 170);
  EXPECT_NEAR(centre.red, 0xD9 / 255.0, 0.02);
  EXPECT_NEAR(centre.green, 0x4A / 255.0, 0.02);
  EXPECT_EQ(madeFace->pixelAt(2, 2).alpha, 0);
  EXPECT_EQ(madeFace->pixelAt(277, 277).alpha, 0);
}

TEST_F(PhotoDIYEmojiVcTest, CancelGoesBackToTheCamera) {
  PhotoDIYEmojiVc::setFaceDetectForTesting([](const ui::Image&) { return std::vector<vision::FaceFeature>{}; });
  auto screen = open(plain({250, 250}));
  ASSERT_TRUE(driver.tap(screen->cancelButtonView()));
  EXPECT_EQ(nav->topViewController(), camera);
  EXPECT_TRUE(madeIds.empty());
}

// On the real queues: the detector works off the main thread, which keeps
// serving the user, and its answer is applied to the picture as the user
// has moved it meanwhile.
TEST(PhotoDIYEmojiVcThreadsTest, TheAnswerMeetsThePictureWhereTheUserLeftIt) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> detectorOnMain{true};
  PhotoDIYEmojiVc::setFaceDetectForTesting([&](const ui::Image&) {
    detectorOnMain = base::isMainThread();
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return release; });
    return std::vector<vision::FaceFeature>{{ui::Rect(0, 0, 85, 85)}};
  });
  auto screen = std::make_shared<PhotoDIYEmojiVc>();
  screen->originalPic = plain({640, 1136});
  auto nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
  auto window = ui::Window::make();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  nav->pushViewController(screen, false);
  base::MainQueue::shared().runFor(0.1);

  // The user moves the picture 30 points right and 40 down while it looks.
  auto picture = screen->originalImageView();
  const ui::Point c = picture->center();
  picture->setCenter({c.x + 30, c.y + 40});
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(base::MainQueue::shared().runFor(5, [&] { return picture->frame().x() != 30; }));
  EXPECT_FALSE(detectorOnMain.load());
  // The face's corner, at (30, 40 + 568 - 85) on the moved picture, still
  // lands on (75, 175) at k = 0.5.
  expectRect(picture->frame(), {75, 175 - 483 * 2, 640, 1136});

  nav->popViewController(false);
  window->setRootViewController(nullptr);
  base::MainQueue::shared().runFor(0.1);
  PhotoDIYEmojiVc::setFaceDetectForTesting(nullptr);
}

}  // namespace photo_diy_emoji_vc_test
}  // namespace parlix
