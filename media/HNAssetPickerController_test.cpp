// The multi-photo picker: preparing chosen pictures in the background, the
// limit, denied access, and handing each picture over with its own asset.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/HNAlbumTableViewController.h"
#include "media/HNAssetPickerController.h"
#include "media/HNAssetPickerState.h"
#include "media/KRAssetViewController.h"
#include "media/KRPreviewAssetViewController.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "testing/ui/NavigationScreenTest.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace hn_asset_picker_controller_test {

// A picture of one plain colour: hue 0.3 gives red 0.3, green 0.5 and blue 0.7. Varying the hue or
// the size makes pictures that differ.
base::Data jpeg(int w, int h, double hue = 0.3) {
  return ui::Image::withColor(ui::Color::rgba(hue, 0.5, 1 - hue, 1), {double(w), double(h)})->jpegData(0.8);
}

// The three prepared sizes of a 320 x 568 screen at scale 2.
TEST(HNAssetPickerControllerStateTest, PreparedSizesFollowTheScreenAndTheTallPictureRule) {
  // The screen is 640 x 1136 pixels. The 640 x 2000 picture would shrink to about 364 x 1136 if it
  // were fitted whole, which is what the tall rule avoids. For 1242 x 4000 the factor is 640 /
  // 1242, giving a height of 2061. The 3264 x 2448 photo is limited by its width: 2448 x 640 /
  // 3264 = 480. At 1280 x 2272 both rules agree on one half.
  struct Case {
    const char* what;
    int w, h;
    int outW, outH;
  } cases[] = {
      {"tall, shorter side not above 640: full resolution", 640, 2000, 640, 2000},
      {"tall, shorter side above 640: brought to 640", 1242, 4000, 640, 2061},
      {"wide camera photo: the full-screen picture", 3264, 2448, 640, 480},
      {"small picture: never enlarged", 100, 80, 100, 80},
      {"exactly the screen's shape: full screen", 1280, 2272, 640, 1136},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto full = ui::Image::withColor(ui::Color::redColor(), {double(c.w), double(c.h)});
    auto out = HNAssetPickerState::preparedImage(full, {320, 568}, 2);
    ASSERT_TRUE(out && out->hasPixels());
    EXPECT_EQ(out->pixelWidth(), c.outW);
    EXPECT_EQ(out->pixelHeight(), c.outH);
  }
  // No source picture gives no prepared picture, rather than an empty one.
  EXPECT_FALSE(HNAssetPickerState::preparedImage(nullptr, {320, 568}, 2));
}

// Runs the picker inside a navigation screen over a sandboxed photo library and records what its
// two callbacks report. Pictures go in with add() before present(), because the picker reads an
// album when it opens it and keeps that reading. choose() then acts on the grid on top of the
// stack.
class HNAssetPickerControllerTest : public uitest::NavigationScreenTest {
 protected:
  // The sandbox member is built before SetUp() and destroyed after TearDown(), so both purges
  // happen while it is in place. Tests that deny access do so on this shared instance, which is
  // why it is dropped on both sides of a test.
  void SetUp() override { sys::PhotoLibrary::purgeSharedInstance(); }
  void TearDown() override { sys::PhotoLibrary::purgeSharedInstance(); }
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. A failed save is reported and the test goes on with a default asset.
  sys::PhotoAsset add(const base::Data& bytes) {
    auto asset = sys::PhotoLibrary::shared().saveImageData(bytes);
    EXPECT_TRUE(asset);
    return asset.value_or(sys::PhotoAsset{});
  }
  std::shared_ptr<HNAssetPickerController> present() {
    showInNavigation(std::make_shared<ui::ViewController>());
    auto picker = std::make_shared<HNAssetPickerController>();
    picker->onFinish = [this](const std::vector<HNPickedPhoto>& photos, bool isResolution) {
      ++finished;
      handed = photos;
      handedResolution = isResolution;
    };
    picker->onCancel = [this] { ++cancelled; };
    nav->presentViewController(picker, false);
    // Lets the queued reading of the saved photos finish, so that assets() is filled when the test
    // gets the picker.
    driver.settle();
    return picker;
  }
  // Toggles, so a second call with the same row takes the picture back. It needs a grid on top,
  // since tableView() is null otherwise, and it runs no queues: the preparation it starts is still
  // pending when it returns.
  void choose(HNAssetPickerController& picker, int row) {
    picker.tableViewDidSelectRowAtIndexPath(*picker.tableView(), {0, row});
  }
  base::test::ScopedSandbox sandbox;
  // Counters rather than flags, so a test can tell one answer from two; `handed` keeps the latest
  // choice.
  int finished = 0, cancelled = 0;
  std::vector<HNPickedPhoto> handed;
  bool handedResolution = false;
};

TEST_F(HNAssetPickerControllerTest, DoneWithNothingChosenHandsOverAnEmptyChoiceAtOnce) {
  add(jpeg(40, 30));
  auto picker = present();
  picker->finish();
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(handed.empty());
  // The state is already kFinished, so this call returns before reaching deliver().
  picker->finish();
  EXPECT_EQ(finished, 1) << "one choice, one answer";
}

TEST_F(HNAssetPickerControllerTest, EachPictureTravelsWithItsOwnAssetEvenWhenOneCannotBePrepared) {
  // The first file names a picture's size but holds no image; the second is whole.
  auto broken = add({0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x28, 0x00, 0x3c, 0x03, 0x01, 0x22, 0x00,
                0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xd9});
  auto good = add(jpeg(60, 40));
  auto picker = present();
  ASSERT_EQ(picker->assets().size(), 2u);
  choose(*picker, 0);
  choose(*picker, 1);
  // Both preparations have to run before sending: with originals on, finish() does not wait for
  // them and would hand over fewer pairs.
  driver.settle();
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kOriginalTitle));
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kSendTitle));
  driver.settle();
  ASSERT_EQ(finished, 1);
  EXPECT_TRUE(handedResolution);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].asset.identifier, broken.identifier);
  EXPECT_FALSE(handed[0].image->hasPixels()) << "an empty picture stands in";
  EXPECT_EQ(handed[1].asset.identifier, good.identifier);
  EXPECT_EQ(handed[1].image->pixelWidth(), 60);
}

TEST_F(HNAssetPickerControllerTest, WithOriginalsOnlyThePreparedPicturesAreHandedOverAtOnce) {
  auto first = add(jpeg(30, 30));
  auto second = add(jpeg(50, 20));
  auto picker = present();
  choose(*picker, 0);
  // Runs the first picture's preparation to its end, so exactly one of the two is ready later.
  env.runUntilIdle();
  // The second is chosen but its preparation has not run yet.
  choose(*picker, 1);
  // No queue runs between the second choice and finish(), which keeps the counts at 1 prepared of
  // 2 chosen. The flag is what lets deliver() skip its wait.
  picker->assetPickerState()->isResolutionImage = true;
  picker->finish();
  ASSERT_EQ(finished, 1);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].asset.identifier, first.identifier);
  EXPECT_EQ(handed[0].image->pixelWidth(), 30);
}

TEST_F(HNAssetPickerControllerTest, WithoutOriginalsFinishingWaitsForEveryPicture) {
  add(jpeg(30, 30));
  add(jpeg(50, 20));
  auto picker = present();
  choose(*picker, 0);
  choose(*picker, 1);
  picker->finish();
  // Neither picture is prepared yet, 0 of 2, so deliver() has put up the notice and set its retry.
  EXPECT_EQ(finished, 0);
  ASSERT_TRUE(picker->hud());
  EXPECT_EQ(picker->hud()->labelText(), HNAssetPickerController::kProcessingText);
  // Runs the preparations without moving the clock. Both pictures are ready now, but nothing tells
  // the picker so; it finds out at its next timed look.
  env.runUntilIdle();
  EXPECT_EQ(finished, 0) << "the next look is 0.1 s away";
  uitest::keepScreenshot(driver, "asset-picker-processing");
  // Reaches the retry, which finds 2 of 2 prepared and delivers.
  env.advance(HNAssetPickerController::kDeliveryRetryInterval);
  ASSERT_EQ(finished, 1);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[1].image->pixelWidth(), 50);
}

TEST_F(HNAssetPickerControllerTest, TheLimitKeepsTheFirstChoiceAndSaysTheNumber) {
  add(jpeg(30, 30));
  add(jpeg(40, 40));
  auto picker = present();
  // Setting the limit after presenting still works, because the grid reads it from the state it
  // shares with the picker.
  picker->setMaxSelectNum(1);
  choose(*picker, 0);
  choose(*picker, 1);
  driver.settle();
  EXPECT_TRUE(driver.isShowing("您一次最多只能选择1张图片哦"));
  uitest::keepScreenshot(driver, "asset-picker-limit");
  ASSERT_TRUE(driver.tapAlertButton(HNAssetPickerController::kLimitButtonTitle));
  // The refused picture must not push out the one chosen before it.
  auto chosen = picker->assetPickerState()->selectedAssets();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].identifier, picker->assets()[0].identifier);
}

TEST_F(HNAssetPickerControllerTest, DeniedAccessAlertsAndClosingItCancels) {
  add(jpeg(30, 30));
  // Has to be set before present(): the picker and the album list both check access as their views
  // load.
  sys::PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoLibrary::AuthorizationStatus::Denied);
  auto picker = present();
  // Without access no grid is pushed, so the album list stays on top and assets() has no grid to
  // ask.
  EXPECT_TRUE(picker->assets().empty()) << "nothing of the album is read";
  // The alert belongs to the album list. Closing it calls that page's onCancel, which the picker
  // has tied to its own cancel(), and that sets the state checked below.
  ASSERT_TRUE(driver.tapAlertButton(HNAssetPickerController::kDeniedButtonTitle));
  driver.settle();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(picker->assetPickerState()->state, HNAssetPickerState::kCancelled);
}

TEST_F(HNAssetPickerControllerTest, ChoosingThenUnchoosingLeavesNoPreparedPicture) {
  add(jpeg(30, 30));
  auto picker = present();
  auto state = picker->assetPickerState();
  choose(*picker, 0);
  // Takes the picture back before its preparation has had a chance to run. Running the queues
  // afterwards shows that the leftover work stores nothing.
  choose(*picker, 0);
  env.runUntilIdle();
  EXPECT_EQ(state->selectedCount(), 0u);
  EXPECT_EQ(state->preparedCount(), 0u);
}

TEST_F(HNAssetPickerControllerTest, TheAlbumListShowsSavedPhotosFirstAndSwitchesAlbums) {
  add(jpeg(30, 30));
  // A folder inside the library's own folder is listed as an album under the folder's name.
  const std::string trips = sys::PhotoLibrary::shared().folder() + "/Trips";
  ASSERT_TRUE(base::file::createDirectories(trips));
  ASSERT_TRUE(base::file::writeAtomically(trips + "/a.jpg", jpeg(40, 40, 0.8)));
  ASSERT_TRUE(base::file::writeAtomically(trips + "/b.jpg", jpeg(50, 40, 0.1)));
  auto picker = present();
  ASSERT_TRUE(picker->assetGrid()) << "the picker opens on the saved photos";
  EXPECT_EQ(picker->assetGrid()->title(), sys::PhotoLibrary::kSavedPhotosName);
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kAlbumsTitle));
  driver.settle();
  auto albums = picker->albumList();
  ASSERT_EQ(picker->topViewController(), albums) << "back to the album list";
  EXPECT_EQ(picker->assetPickerState()->state, HNAssetPickerState::kAlbumList);
  EXPECT_EQ(albums->title(), HNAlbumTableViewController::kTitle);
  // The files under Trips count for that album alone: the saved photos stay at 1 and Trips has 2.
  ASSERT_EQ(albums->assetGroups().size(), 2u);
  EXPECT_EQ(albums->assetGroups()[0].type, sys::PhotoAssetsGroup::kTypeSavedPhotos);
  EXPECT_TRUE(driver.isShowing(std::string(sys::PhotoLibrary::kSavedPhotosName) + " (1)"));
  EXPECT_TRUE(driver.isShowing("Trips (2)"));
  uitest::keepScreenshot(driver, "album-list");
  // This push is animated and soon after opening. It is not dropped, because the unanimated first
  // grid left no push time behind.
  ASSERT_TRUE(driver.tap("Trips (2)"));
  driver.settle();
  ASSERT_TRUE(picker->assetGrid());
  EXPECT_EQ(picker->assetGrid()->title(), "Trips");
  EXPECT_EQ(picker->assetPickerState()->state, HNAssetPickerState::kPictureGrid);
  ASSERT_EQ(picker->assets().size(), 2u);
  // rfind with position 0 can match at the start alone, so 0 means the identifier begins with
  // "Trips/".
  EXPECT_EQ(picker->assets()[0].identifier.rfind("Trips/", 0), 0u);
  choose(*picker, 1);
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kOriginalTitle));
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kSendTitle));
  driver.settle();
  ASSERT_EQ(handed.size(), 1u);
  // Row 1 was chosen in the second album, so this fails if the row were looked up in the saved
  // photos, which hold a single picture.
  EXPECT_EQ(handed[0].asset.identifier, picker->assets()[1].identifier);
}

// Uses the album list on its own, without the picker, to show that the alert and the cancelling
// are its own work.
TEST_F(HNAssetPickerControllerTest, WithoutAccessTheAlbumListAlertsAndCancels) {
  auto albums = std::make_shared<HNAlbumTableViewController>();
  int cancelled = 0;
  albums->onCancel = [&] { ++cancelled; };
  sys::PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoLibrary::AuthorizationStatus::Denied);
  showInNavigation(albums);
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  driver.settle();
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(albums->assetGroups().empty());
  EXPECT_EQ(albums->title(), HNAlbumTableViewController::kLoadingTitle) << "nothing was read";
}

// The grid as a user meets it: rows of 75 x 75 pictures, ticks that choose,
// the strip of chosen pictures in the order of choosing, the finish title.
TEST_F(HNAssetPickerControllerTest, GridTicksFillTheStripAndTheFinishButtonCounts) {
  // Ten pictures with widths from 120 to 210 and red from 0 to 0.9, so neighbours can be told
  // apart in the screenshot.
  for (int i = 0; i < 10; ++i) add(jpeg(120 + 10 * i, 90, 0.1 * i));
  auto picker = present();
  picker->setMaxSelectNum(3);
  auto grid = picker->assetGrid();
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->fetchedAssets().size(), 10u);
  // Four columns take 316 of the 320 points and a fifth would need 395. Ten pictures in fours make
  // the 3 rows checked next.
  EXPECT_EQ(grid->assetsPerRow(), 4) << "320 points hold four columns of 79";
  EXPECT_EQ(grid->tableView()->numberOfRowsInSection(0), 3);
  // One finish control: the toolbar's "发送", not yet usable; no Done, no strip button.
  EXPECT_FALSE(picker->sendButton()->isEnabled()) << "nothing chosen yet";
  EXPECT_TRUE(grid->finishButton()->isHidden());
  EXPECT_EQ(grid->gridView()->frame().width(), grid->view()->bounds().width());
  auto right = grid->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(right);
  EXPECT_EQ(right->systemItem(), ui::BarButtonSystemItem::Cancel);
  EXPECT_FALSE(driver.isShowing("完成"));
  // Looks the cell up anew at each use, as a change of choice may reload the table and leave an
  // older pointer behind. The result is null if the row has no cell of this type.
  auto cellOf = [&](int row) {
    return std::dynamic_pointer_cast<HNAssetsTableViewCell>(grid->tableView()->cellForRowAtIndexPath({0, row}));
  };
  grid->tableView()->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
  driver.settle();
  auto first = cellOf(0);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->columnCount(), 4u);
  EXPECT_EQ(first->pictureButton(0)->frame().size, (ui::Size{75, 75}));
  // Two ticks in the first row, then one in the second: the strip follows.
  ASSERT_TRUE(driver.tap(first->tickButton(2)));
  ASSERT_TRUE(driver.tap(cellOf(0)->tickButton(0)));
  ASSERT_TRUE(driver.tap(cellOf(1)->tickButton(1)));
  driver.settle();
  auto chosen = picker->assetPickerState()->selectedAssets();
  ASSERT_EQ(chosen.size(), 3u);
  // A tick's picture is row x 4 + column: row 0 column 2 is 2, row 0 column 0 is 0, and row 1
  // column 1 is 5. The order is that of the taps, not of the grid.
  EXPECT_EQ(chosen[0], grid->fetchedAssets()[2]);
  EXPECT_EQ(chosen[1], grid->fetchedAssets()[0]);
  EXPECT_EQ(chosen[2], grid->fetchedAssets()[5]);
  EXPECT_EQ(grid->gridView()->numberOfItems(), 3);
  EXPECT_TRUE(cellOf(0)->tickButton(2)->isSelected());
  EXPECT_TRUE(picker->sendButton()->isEnabled());
  // One match means the toolbar alone offers to send, with no second button in the grid's strip.
  EXPECT_EQ(driver.findAll(HNAssetPickerController::kSendTitle).size(), 1u);
  EXPECT_FALSE(driver.isShowing("完成"));
  EXPECT_FALSE(driver.isShowing("完成(3/3)"));
  // Each strip item carries the mark that says a tap drops it, inside the bar.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto item = grid->gridView()->cellForItemAtIndex(i);
    ASSERT_TRUE(item);
    std::shared_ptr<ui::ImageView> mark;
    for (const auto& v : item->subviews())
      if (v->accessibilityLabel() == "drop picture") mark = std::dynamic_pointer_cast<ui::ImageView>(v);
    ASSERT_TRUE(mark && mark->image()) << "drawn by the picture generator";
    // The mark's frame is in its item's coordinates, so it is converted to the strip's before the
    // two can be compared.
    const ui::Rect inStrip = grid->gridView()->convertRectFrom(mark->frame(), item.get());
    EXPECT_TRUE(grid->gridView()->bounds().contains(inStrip));
  }
  uitest::keepScreenshot(driver, "asset-grid-with-strip");
  // Under the status bar: the title bar's light colour, not black (its text is dark).
  auto shown = ui::Renderer::renderApplication(1);
  ASSERT_TRUE(shown);
  // Rendered at scale 1, where a pixel is a point: this one lies at mid-width, 10 points below the
  // top edge.
  const ui::Color underStatusBar = shown->pixelAt(160, 10);
  // The three channels add up to 3 for white and 0 for black; above 2.4 means an average over 0.8.
  EXPECT_GT(underStatusBar.red + underStatusBar.green + underStatusBar.blue, 2.4) << "not a black strip";
  // A fourth is refused: the limit alert, and the tick goes away again.
  ASSERT_TRUE(driver.tap(cellOf(1)->tickButton(3)));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("您一次最多只能选择3张图片哦"));
  ASSERT_TRUE(driver.tapAlertButton(KRAssetViewController::kLimitButtonTitle));
  EXPECT_FALSE(cellOf(1)->tickButton(3)->isSelected());
  EXPECT_EQ(picker->assetPickerState()->selectedCount(), 3u);
  // Tapping the strip's middle item drops that choice and its tick.
  grid->gridView()->tapAtPoint(grid->gridView()->rectForItemAtIndex(1).center());
  driver.settle();
  chosen = picker->assetPickerState()->selectedAssets();
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[1], grid->fetchedAssets()[5]);
  EXPECT_FALSE(cellOf(0)->tickButton(0)->isSelected());
  EXPECT_EQ(grid->gridView()->numberOfItems(), 2);
  EXPECT_TRUE(picker->sendButton()->isEnabled());
  // Unticking in the grid drops the other strip item.
  ASSERT_TRUE(driver.tap(cellOf(0)->tickButton(2)));
  EXPECT_EQ(grid->gridView()->numberOfItems(), 1);
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kSendTitle));
  driver.settle();
  ASSERT_EQ(finished, 1);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].asset, grid->fetchedAssets()[5]);
}

TEST_F(HNAssetPickerControllerTest, TurningTheDeviceLaysTheRowsOutForTheNewWidth) {
  for (int i = 0; i < 10; ++i) add(jpeg(60, 40, 0.1 * i));
  auto picker = present();
  auto grid = picker->assetGrid();
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->tableView()->numberOfRowsInSection(0), 3);
  // Landscape: the page is 568 points wide, room for seven columns.
  grid->view()->setFrame({0, 0, 568, 320});
  auto& device = ui::Device::currentDevice();
  device.setOrientation(ui::DeviceOrientation::LandscapeLeft);
  driver.settle();
  EXPECT_EQ(grid->assetsPerRow(), 7);
  EXPECT_EQ(grid->tableView()->numberOfRowsInSection(0), 2);
  grid->tableView()->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
  driver.settle();
  auto first = std::dynamic_pointer_cast<HNAssetsTableViewCell>(grid->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->columnCount(), 7u);
  // The device object is shared, so the turn is undone for the tests that follow.
  device.setOrientation(ui::DeviceOrientation::Portrait);
}

// A limit above zero is shown after the count. Zero and negative limits both mean no limit, so the
// count stands alone.
TEST(HNAssetPickerControllerTitlesTest, FinishTitleWithAndWithoutALimit) {
  EXPECT_EQ(KRAssetViewController::finishTitle(2, 9), "完成(2/9)");
  EXPECT_EQ(KRAssetViewController::finishTitle(4, 0), "完成(4)");
  EXPECT_EQ(KRAssetViewController::finishTitle(0, -1), "完成(0)");
}

TEST_F(HNAssetPickerControllerTest, TappingAPicturePushesThePreviewFromThatPicture) {
  for (int i = 0; i < 3; ++i) add(jpeg(60, 40, 0.3 * i));
  auto picker = present();
  auto grid = picker->assetGrid();
  ASSERT_TRUE(grid);
  auto cell = std::dynamic_pointer_cast<HNAssetsTableViewCell>(grid->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  // Taps the picture and not its tick: the tick chooses, while the picture opens the preview.
  ASSERT_TRUE(driver.tap(cell->pictureButton(1)));
  driver.settle();
  auto preview = std::dynamic_pointer_cast<KRPreviewAssetViewController>(picker->topViewController());
  ASSERT_TRUE(preview);
  // Row 0, column 1 is picture 1. The preview gets the whole album, so this index has to fit the
  // same order as the grid.
  EXPECT_EQ(preview->showIndex, 1);
  EXPECT_EQ(preview->imagesArray, grid->fetchedAssets());
  // The preview chose the picture it opened on; the grid shows it on the way back.
  EXPECT_EQ(picker->assetPickerState()->selectedCount(), 1u);
  preview->backAction();
  driver.settle();
  // The strip was not told of the choice while the preview was on top; it has to catch up from the
  // shared state when the grid returns.
  EXPECT_EQ(grid->gridView()->numberOfItems(), 1);
  // The 9 is the picker's default limit. The title is kept up to date even though this button is
  // hidden when the toolbar finishes.
  EXPECT_EQ(grid->finishButton()->currentTitle(), "完成(1/9)");
}

// Two animated pushes within 0.8 s: only the first page is shown. Returning
// to an album reuses what was read of it.
TEST_F(HNAssetPickerControllerTest, APushTooSoonAfterTheLastIsDroppedAndAlbumsAreReadOnce) {
  add(jpeg(30, 30));
  auto picker = present();
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kAlbumsTitle));
  driver.settle();
  ASSERT_EQ(picker->topViewController(), picker->albumList());
  const auto saved = picker->albumList()->assetGroups().at(0);
  // Confirms that the album is already held in the state; otherwise the file added next would
  // rightly appear.
  ASSERT_TRUE(picker->assetPickerState()->getAssets(saved));
  // A new file, yet the album shows what was read when it first opened.
  add(jpeg(40, 40));
  // Back to back, the first call records its time and the second falls within 0.8 s of it. The
  // stack is then the album list and one grid, which makes 2.
  picker->showGroup(saved, true);
  picker->showGroup(saved, true);
  EXPECT_EQ(picker->viewControllers().size(), 2u) << "the second push was dropped";
  driver.settle();
  EXPECT_EQ(picker->assets().size(), 1u) << "read once per picker";
  picker->popViewController(false);
  // Popping does not clear the recorded push time, so the clock has to move on before another
  // animated push is accepted.
  env.advance(HNAssetPickerController::kPushDebounce);
  picker->showGroup(saved, true);
  EXPECT_EQ(picker->viewControllers().size(), 2u) << "0.8 s later a push goes through";
}

// On the real queues: the asset is unchosen while its preparation is under
// way (held at the hook), and nothing is stored afterwards.
TEST(HNAssetPickerControllerThreadsTest, UnchoosingDuringPreparationLeavesNothing) {
  // A plain TEST without the fixture, so it sets up its own sandbox and purges the library itself,
  // in the same order as the fixture does.
  base::test::ScopedSandbox sandbox;
  sys::PhotoLibrary::purgeSharedInstance();
  auto asset = sys::PhotoLibrary::shared().saveImageData(jpeg(800, 600));
  ASSERT_TRUE(asset);
  auto state = HNAssetPickerState::make();
  // Guards `entered` and `release`, which the test and the preparation's thread both use.
  // `prepared` is atomic because the test polls it without the lock.
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  std::atomic<int> prepared{0};
  state->setPreparationHookForTesting([&](const sys::PhotoAsset&) {
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    // Holds the preparation until the test lets go. The predicate covers wake-ups without cause
    // and a release that came before the wait began.
    cv.wait(lock, [&] { return release; });
    ++prepared;
  });
  state->changeSelectionState(true, *asset);
  {
    std::unique_lock lock(m);
    // The time limit turns a preparation that never starts into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return entered; }));
  }
  // By now the hook has been entered and cannot leave, so the picture is certain to be unchosen in
  // the middle of its preparation.
  state->changeSelectionState(false, *asset);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // Give the preparation time to finish and post its result to the main queue.
  base::MainQueue::shared().runFor(1.0, [&] { return prepared.load() == 1; });
  // The count goes up while still inside the hook, before the preparation has returned, so a
  // little longer is needed for a late result to arrive.
  base::MainQueue::shared().runFor(0.3);
  // Shows that the preparation did get past the hook, so the empty result below is not just work
  // that never ran.
  EXPECT_EQ(prepared.load(), 1);
  EXPECT_EQ(state->selectedCount(), 0u);
  EXPECT_EQ(state->preparedCount(), 0u);
  // Chosen again, it is prepared and stored.
  state->setPreparationHookForTesting(nullptr);
  state->changeSelectionState(true, *asset);
  ASSERT_TRUE(base::MainQueue::shared().runFor(5, [&] { return state->preparedCount() == 1; }));
  // 800 x 600 is limited by its width: the factor is 640 / 800 = 0.8, which makes it 640 x 480.
  EXPECT_EQ(state->selectedImages().front()->pixelWidth(), 640) << "fitted to the screen's 640 pixels";
  sys::PhotoLibrary::purgeSharedInstance();
}

}  // namespace hn_asset_picker_controller_test
}  // namespace parlix
