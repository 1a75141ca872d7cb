// The zooming page: the width rule and its tolerance, loading with a
// thumbnail and the ring, double taps and the delayed single tap.

#include <gtest/gtest.h>

#include "media/KRRoundProgressView.h"
#include "media/KRVTPhotoBrowser.h"
#include "media/VTTapDetectingImageView.h"
#include "media/VTZoomingScrollView.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace vt_zooming_scroll_view_test {

// In each row with a picture, the expected minimum is the fitting scale capped at 1, and the
// expected maximum is the larger of 1 and twice that minimum. So 753 x 500 fits by height at 320 /
// 500 = 0.64 and may grow to 1.28, while 4000 x 1000 fits at 0.08 and still reaches 1.
TEST(VTZoomingScrollViewRuleTest, TheWidthRuleFitsTheWidthUnlessAnOrdinaryPictureMeetsALandscapePage) {
  using Z = VTZoomingScrollView::ZoomScales;
  struct Case {
    const char* what;
    ui::Size page, image;
    // In the order maximum, minimum, zoom. The zoom is not held to the maximum: 100 x 100 is
    // expected to fill the width at 3.2 although its maximum is 2.
    Z scales;
  } cases[] = {
      {"4000 x 1000 on a portrait page", {320, 480}, {4000, 1000}, Z{1, 0.08, 0.08}},
      {"100 x 100: fitting scale 3.2", {320, 480}, {100, 100}, Z{2, 1, 3.2}},
      {"480 x 320 on its own landscape page: by width", {480, 320}, {480, 320}, Z{2, 1, 1}},
      {"aspects 0.002 apart count as equal: by width", {480, 320}, {751, 500}, Z{2 * 480.0 / 751, 480.0 / 751,
                                                                               480.0 / 751}},
      {"aspects 0.006 apart: by height", {480, 320}, {753, 500}, Z{1.28, 0.64, 0.64}},
      {"4:3 on a landscape page: by height", {480, 320}, {400, 300}, Z{2, 1, 320.0 / 300}},
      {"elongated on a landscape page: by width", {480, 320}, {2000, 400}, Z{1, 0.24, 0.24}},
      {"a tall page takes the width", {320, 480}, {640, 2000}, Z{1, 0.5, 0.5}},
      {"no picture", {320, 480}, {0, 0}, Z{1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = VTZoomingScrollView::zoomScalesForWidthRule(c.page, c.image, 2);
    // Compared with a tolerance because scales such as 480 / 751 have no exact binary form.
    EXPECT_NEAR(s.maximum, c.scales.maximum, 1e-9);
    EXPECT_NEAR(s.minimum, c.scales.minimum, 1e-9);
    EXPECT_NEAR(s.zoom, c.scales.zoom, 1e-9);
  }
}

// Plays the browser for a single page: it hands out whatever pictures the test has set and counts
// the calls that reach it.
class Owner : public VTZoomingScrollViewOwner {
 public:
  // Both start out null, so a test that sets neither shows the page a photo without a picture.
  ui::ImagePtr image, thumbnail;
  int asked = 0, toggles = 0, hides = 0;
  ui::ImagePtr imageForPhoto(const std::shared_ptr<VTPhoto>&) override {
    ++asked;
    return image;
  }
  ui::ImagePtr performImageForPhoto(const std::shared_ptr<VTPhoto>&) override { return thumbnail; }
  void toggleControls() override { ++toggles; }
  void hideControlsAfterDelay() override { ++hides; }
};

class VTZoomingScrollViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = std::make_shared<Owner>();
    page = VTZoomingScrollView::initWithPhotoBrowser(owner);
    page->setFrame({0, 0, 320, 480});
    window = ui::Window::make();
    window->addSubview(page);
    window->makeKeyAndVisible();
  }
  void TearDown() override { page->removeFromSuperview(); }
  // Declared first because the driver is built on it. Members are destroyed in reverse order, so
  // the window and the page also go before the environment does.
  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<Owner> owner;
  std::shared_ptr<VTZoomingScrollView> page;
  std::shared_ptr<ui::Window> window;
};

TEST_F(VTZoomingScrollViewTest, ALoadedPictureIsFittedAndDoubleTapsZoomInAndBack) {
  owner->image = ui::Image::withColor(ui::Color::rgba(0.2, 0.4, 0.8, 1), {4000, 1000});
  page->setPhoto(std::make_shared<VTPhoto>());
  driver.settle();
  EXPECT_TRUE(page->progressBar()->isHidden());
  // The page is 320 wide, and 320 / 4000 = 0.08.
  EXPECT_DOUBLE_EQ(page->zoomScale(), 0.08);
  EXPECT_DOUBLE_EQ(page->minimumZoomScale(), 0.08);
  EXPECT_DOUBLE_EQ(page->maximumZoomScale(), 1);
  uitest::keepScreenshot(driver, "zooming-page-fitted");
  // The point is in the picture's own coordinates, here the centre of 4000 x 1000, not in those of
  // the 320-wide page.
  page->handleDoubleTap({2000, 500}, *page->photoImageView());
  driver.settle();
  EXPECT_DOUBLE_EQ(page->zoomScale(), 1) << "zoomed in around the point";
  page->handleDoubleTap({10, 10}, *page->photoImageView());
  driver.settle();
  EXPECT_DOUBLE_EQ(page->zoomScale(), 0.08) << "back to the minimum";
  // One call for each double tap, zooming in or out; loading the picture adds none.
  EXPECT_EQ(owner->hides, 2);
}

TEST_F(VTZoomingScrollViewTest, WhileLoadingTheThumbnailAndTheRingShow) {
  // The owner's full picture stays null, which is what keeps the page in its loading state.
  owner->thumbnail = ui::Image::withColor(ui::Color::rgba(0.6, 0.6, 0.6, 1), {100, 75});
  page->setPhoto(std::make_shared<VTPhoto>());
  driver.settle();
  EXPECT_TRUE(page->isShowingThumbnail());
  EXPECT_FALSE(page->progressBar()->isHidden());
  EXPECT_EQ(page->progressBar()->progressType(), KRRoundProgressView::kRing);
  page->updateDownloadingProgress(0.4);
  EXPECT_DOUBLE_EQ(page->progressBar()->progress(), 0.4);
  uitest::keepScreenshot(driver, "zooming-page-loading");
  // A tap on the ring is a tap on the page: the browser still leaves on it.
  driver.tapAt(uitest::UIDriver::screenCenterOf(*page->progressBar()));
  // Twice the delay, so that the waiting single tap has surely fired before the count is read.
  env.advance(VTZoomingScrollView::kSingleTapDelay * 2);
  EXPECT_EQ(owner->toggles, 1) << "the ring took the tap";
  // The size is unknown: a turning arc whose progress stays put.
  page->changeProgressMode(true);
  EXPECT_TRUE(page->progressBar()->isAnimating());
  page->updateDownloadingProgress(0.9);
  // The earlier 0.4 has given way to 0.1, and the reported 0.9 is not taken over while this mode
  // is on.
  EXPECT_DOUBLE_EQ(page->progressBar()->progress(), 0.1);
  // The picture arrives and replaces the thumbnail.
  owner->image = ui::Image::withColor(ui::Color::rgba(0.9, 0.3, 0.3, 1), {320, 240});
  page->changeProgressMode(false);
  // The page asks its owner again here, so the picture has to be set before this call.
  page->displayImage();
  EXPECT_FALSE(page->isShowingThumbnail());
  EXPECT_EQ(page->photoImageView()->image(), owner->image);
  EXPECT_TRUE(page->progressBar()->isHidden());
  // A failed load hides the indicator and leaves the page as it is.
  page->prepareForReuse();
  // Cleared before the next photo is set; otherwise the page would find the old picture and there
  // would be no load to fail.
  owner->image = nullptr;
  page->setPhoto(std::make_shared<VTPhoto>());
  page->displayImageFailure();
  EXPECT_TRUE(page->progressBar()->isHidden());
}

TEST_F(VTZoomingScrollViewTest, ASingleTapWaitsAndADoubleTapCancelsIt) {
  owner->image = ui::Image::withColor(ui::Color::rgba(0.2, 0.4, 0.8, 1), {320, 240});
  page->setPhoto(std::make_shared<VTPhoto>());
  driver.settle();
  page->handleSingleTap();
  // Half the delay must not toggle yet; the full delay added below brings the wait to one and a
  // half, by which time it must have.
  env.advance(VTZoomingScrollView::kSingleTapDelay / 2);
  EXPECT_EQ(owner->toggles, 0);
  env.advance(VTZoomingScrollView::kSingleTapDelay);
  EXPECT_EQ(owner->toggles, 1);
  // Through the driver: a real double tap on the picture zooms in, no toggle.
  ASSERT_TRUE(driver.doubleTap(page->photoImageView()));
  env.advance(1);
  EXPECT_EQ(owner->toggles, 1);
  // 320 x 240 fits the 320-wide page at 1, so the maximum, and with it the zoomed-in scale, is 2.
  EXPECT_DOUBLE_EQ(page->zoomScale(), 2);
  page->handleSingleTap();
  // This wait has to stay shorter than kSingleTapDelay, or the toggle would come before the double
  // tap could cancel it. The longer wait afterwards gives a toggle that was not cancelled time to
  // show up.
  env.advance(0.1);
  page->handleDoubleTap({5, 5}, *page->photoImageView());
  env.advance(1);
  EXPECT_EQ(owner->toggles, 1) << "the double tap took the single tap's place";
  EXPECT_DOUBLE_EQ(page->zoomScale(), 1);
}

}  // namespace vt_zooming_scroll_view_test
}  // namespace parlix
