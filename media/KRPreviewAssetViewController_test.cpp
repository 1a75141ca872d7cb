// The picked-photo preview: choosing on open and under the limit, the size
// texts, date and place with a late place ignored, and freeing the embedded
// browser when the preview goes, the bars it hides and slides.

#include <gtest/gtest.h>

#include "media/HNAssetPickerState.h"
#include "media/KRGeocoderUtils.h"
#include "media/KRPreviewAssetViewController.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/NavigationScreenTest.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_preview_asset_view_controller_test {

// The sizes sit on both sides of each unit change. 3565158 bytes divided by 1048576 is just under
// 3.4, which checks the single decimal.
TEST(KRPreviewAssetViewControllerTextTest, SizeTextsAndTitles) {
  struct Size {
    int64_t bytes;
    const char* text;
  } sizes[] = {{0, "原图(0B)"},
               {1023, "原图(1023B)"},
               {1024, "原图(1K)"},
               {1048575, "原图(1024K)"},
               {1048576, "原图(1.0M)"},
               {3565158, "原图(3.4M)"}};
  for (const auto& s : sizes) EXPECT_EQ(KRPreviewAssetViewController::originalSizeText(s.bytes), s.text) << s.bytes;
  const double day = 1700000000;  // 2023-11-14 UTC
  const geo::Placemark both{"上海市", "黄浦区"}, localityOnly{"上海市", std::nullopt}, none{};
  const std::string date = KRPreviewAssetViewController::titleText(day, std::nullopt);
  // This moment is 22:13 UTC, so zones two hours or more to the east already show the next day.
  // Only the length of the date is checked, and the texts below are built from the formatted
  // result.
  EXPECT_EQ(date.size(), 10u);
  EXPECT_EQ(KRPreviewAssetViewController::titleText(day, both), date + " 上海市黄浦区");
  EXPECT_EQ(KRPreviewAssetViewController::titleText(std::nullopt, localityOnly), "上海市");
  EXPECT_EQ(KRPreviewAssetViewController::titleText(std::nullopt, none), "");
}

// Gives each test three stored pictures, a geocoder with a canned answer and a picker state. The
// picker state is held here because the preview keeps only a weak pointer to it.
class KRPreviewAssetViewControllerTest : public uitest::NavigationScreenTest {
 protected:
  void SetUp() override {
    // The shared instances outlive a test, so they are dropped first; otherwise pictures and
    // places from an earlier test could show up in this one.
    sys::PhotoLibrary::purgeSharedInstance();
    KRGeocoderUtils::purgeSharedInstance();
    geo::Geocoder::resetForTesting();
    // The delay leaves a gap in which a test can look at the title, or turn the page, before the
    // place arrives.
    geo::Geocoder::setReplyDelayForTesting(1);
    // Widths of 400, 500 and 600 and a changing red part make the three pictures differ.
    for (int i = 0; i < 3; ++i) {
      auto asset = sys::PhotoLibrary::shared().saveImageData(
          ui::Image::withColor(ui::Color::rgba(0.2 * i, 0.5, 0.7, 1), {400.0 + 100 * i, 300})->jpegData(0.9));
      ASSERT_TRUE(asset);
      assets.push_back(*asset);
    }
    // The second picture was taken in Shanghai.
    ASSERT_TRUE(base::file::writeAtomically(
        sys::PhotoLibrary::shared().folder() + "/" + assets[1].identifier + ".json",
        std::string_view(R"({"date": 1700000000, "latitude": 31.2304, "longitude": 121.4737})")));
    // The coordinates match those written for the second picture; the other two are given none, so
    // no place is expected for them.
    geo::Geocoder::setPlacemarksForTesting({31.2304, 121.4737}, {{"上海市", "黄浦区"}});
    state = HNAssetPickerState::make();
    // Type 1 is what makes the preview show the original-size button that a test below taps.
    state->previewAssetType = 1;
  }
  void TearDown() override {
    KRGeocoderUtils::purgeSharedInstance();
    geo::Geocoder::resetForTesting();
    sys::PhotoLibrary::purgeSharedInstance();
  }
  // A plain screen goes in first so that the preview has something to be popped back to. The
  // fields are filled before the push because viewDidLoad reads them.
  std::shared_ptr<KRPreviewAssetViewController> push(int index) {
    showInNavigation(std::make_shared<ui::ViewController>());
    auto preview = std::make_shared<KRPreviewAssetViewController>();
    preview->assetPickerState = state;
    preview->imagesArray = assets;
    preview->showIndex = index;
    // Counts only calls that ask for a refresh.
    preview->refreshBlock = [this](bool refresh) { refreshed += refresh ? 1 : 0; };
    preview->finishSelectedImageBlock = [this] { ++finished; };
    nav->pushViewController(preview, false);
    driver.settle();
    return preview;
  }
  base::test::ScopedSandbox sandbox;
  std::vector<sys::PhotoAsset> assets;
  std::shared_ptr<HNAssetPickerState> state;
  int refreshed = 0, finished = 0;
};

TEST_F(KRPreviewAssetViewControllerTest, OpeningChoosesThePictureAndShowsDateAndPlace) {
  // With room under the limit, opening the second picture chooses it, which gives one of nine on
  // the finish button.
  state->maxSelectNum = 9;
  auto preview = push(1);
  EXPECT_TRUE(state->isSelected(assets[1]));
  EXPECT_EQ(preview->finishButton()->currentTitle(), "完成(1/9)");
  const std::string day = KRPreviewAssetViewController::titleText(1700000000.0, std::nullopt);
  EXPECT_EQ(preview->titleLabel()->text(), day) << "the place comes later";
  // Reaches the reply delay set in SetUp, so the place joins the date.
  env.advance(1);
  EXPECT_EQ(preview->titleLabel()->text(), day + " 上海市黄浦区");
  uitest::keepScreenshot(driver, "picked-photo-preview");
  // Original size: the byte size of the picture shown.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("original size")));
  // The byte size is fetched on a later turn of the main queue, so the label is final only after
  // settling.
  driver.settle();
  EXPECT_TRUE(state->isResolutionImage);
  auto info = sys::PhotoLibrary::shared().info(assets[1]);
  EXPECT_EQ(preview->originalLabel()->text(), KRPreviewAssetViewController::originalSizeText(int64_t(info->byteSize)));
  // The picture was chosen on opening, so this tap unchooses it. The count falls to zero and the
  // finish button is disabled.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("choose picture")));
  EXPECT_FALSE(state->isSelected(assets[1]));
  EXPECT_FALSE(preview->finishButton()->isEnabled());
  ASSERT_TRUE(driver.tap("返回"));
  driver.settle();
  // The choice changed twice, on opening and by the tap, yet the refresh is reported once, on the
  // way back.
  EXPECT_EQ(refreshed, 1) << "the grid reloads after a change";
}

TEST_F(KRPreviewAssetViewControllerTest, ALatePlaceForALeftPageIsIgnored) {
  auto preview = push(1);
  // The user moves on before the place arrives.
  preview->selectedImageAtIndex(2);
  const std::string title = preview->titleLabel()->text();
  // Goes past the reply delay, so the place for page 1 has had time to arrive. The preview is on
  // page 2 by then and the title must not move.
  env.advance(2);
  EXPECT_EQ(preview->titleLabel()->text(), title);
  EXPECT_EQ(preview->titleLabel()->text().find("上海"), std::string::npos);
}

TEST_F(KRPreviewAssetViewControllerTest, AtTheLimitOpeningChoosesNothingAndTheButtonAlerts) {
  state->maxSelectNum = 1;
  // The first picture uses up the limit of one before the preview opens on the third.
  state->changeSelectionState(true, assets[0]);
  auto preview = push(2);
  EXPECT_FALSE(state->isSelected(assets[2]));
  EXPECT_EQ(preview->finishButton()->currentTitle(), "完成(1/1)");
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("choose picture")));
  EXPECT_TRUE(driver.isShowing("您一次最多只能选择1张图片哦"));
  // The refused tap must neither add the third picture nor push out the first.
  EXPECT_EQ(state->selectedCount(), 1u);
}

TEST_F(KRPreviewAssetViewControllerTest, FullScreenWithoutTheHostsBarsAndATapSlidesItsOwn) {
  auto& app = ui::Application::shared();
  // Starts with the status bar visible, so that hiding it and bringing it back at the end are both
  // real changes.
  app.setStatusBarHidden(false);
  auto preview = push(0);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_TRUE(app.isStatusBarHidden());
  EXPECT_EQ(preview->view()->frame(), nav->view()->bounds());
  EXPECT_EQ(driver.findAll("返回").size(), 1u) << "no host title bar above the preview";
  // The back button sits directly in the top bar, so its superview is the bar whose frame is
  // followed below.
  auto bar = driver.find("返回")->superview();
  ASSERT_TRUE(bar);
  // A tap on the picture slides the bars away, the browser stays.
  ASSERT_TRUE(driver.tap(preview->previewBrowser()->imageView()));
  // A tap counts as a single tap only once the delay for a second one has passed, so time moves
  // just beyond it before the slide can settle.
  env.advance(VTZoomingScrollView::kSingleTapDelay + 0.01);
  driver.settle();
  EXPECT_EQ(bar->frame().y(), -bar->frame().height());
  EXPECT_FALSE(preview->isShowing());
  EXPECT_EQ(nav->topViewController(), preview);
  uitest::keepScreenshot(driver, "picked-photo-preview-bars-away");
  ASSERT_TRUE(driver.tap(preview->previewBrowser()->imageView()));
  env.advance(VTZoomingScrollView::kSingleTapDelay + 0.01);
  driver.settle();
  EXPECT_EQ(bar->frame().y(), 0);
  EXPECT_TRUE(preview->isShowing());
  ASSERT_TRUE(driver.tap("返回"));
  driver.settle();
  EXPECT_FALSE(nav->isNavigationBarHidden());
  EXPECT_FALSE(app.isStatusBarHidden());
}

TEST_F(KRPreviewAssetViewControllerTest, TheEmbeddedBrowserAndItsPhotosAreFreedWithThePreview) {
  std::weak_ptr<KRPreviewAssetViewController> weakPreview;
  std::weak_ptr<KRVTPhotoBrowser> weakBrowser;
  std::weak_ptr<VTPhoto> weakPhoto;
  {
    // The inner scope drops the test's own strong pointers, leaving the navigation stack to hold
    // the preview. Anything alive after the pop would point to a reference cycle or a missed
    // teardown.
    auto preview = push(0);
    weakPreview = preview;
    weakBrowser = preview->previewBrowser();
    EXPECT_EQ(preview->previewBrowser()->ownerViewController(), preview) << "the preview presents for it";
    weakPhoto = preview->previewBrowser()->currentPhoto();
    // Makes sure a photo was really loaded; otherwise the expiry check at the end would pass
    // without proving anything.
    ASSERT_FALSE(weakPhoto.expired());
  }
  nav->popViewController(false);
  driver.settle();
  EXPECT_TRUE(weakPreview.expired());
  EXPECT_TRUE(weakBrowser.expired());
  EXPECT_TRUE(weakPhoto.expired());
}

}  // namespace kr_preview_asset_view_controller_test
}  // namespace parlix
