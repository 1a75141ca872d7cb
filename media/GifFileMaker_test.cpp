// The GIF maker and the live GIF-with-text composition.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "media/GifFileMaker.h"
#include "media/GifWithTextView.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/AnimatedGIF.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace gif_file_maker_test {

namespace fs = std::filesystem;

// A bundle of one test GIF: frames of `delays` hundredths, `side` pixels square.
class GifBundle : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes that run at the same time out of each
  // other's bundles.
  void SetUp() override {
    bundle = fs::temp_directory_path() / ("gif-bundle-" + std::to_string(::getpid()));
    fs::create_directories(bundle);
    base::Sandbox::setBundlePath(bundle.string());
  }
  void TearDown() override {
    base::Sandbox::setBundlePath("");
    fs::remove_all(bundle);
  }
  // Writes one solid-colour frame for each entry of `seconds`, and that entry is the frame's
  // delay. The assertion inside ends only this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void writeGif(const std::string& name, const std::vector<double>& seconds, double side = 240) {
    std::vector<ui::ImagePtr> frames;
    const uint32_t colours[] = {0xF48FB1, 0x64B5F6, 0xAED581, 0xFFD54F};
    for (size_t i = 0; i < seconds.size(); ++i)
      frames.push_back(ui::Image::withColor(ui::Color::hex(colours[i % 4]), {side, side}, 1));
    ASSERT_TRUE(base::file::writeAtomically((bundle / (name + ".gif")).string(), ui::Image::gifData(frames, seconds)));
  }
  fs::path bundle;
};

using GifFileMakerTest = GifBundle;

TEST_F(GifFileMakerTest, FramesRepeatByTheirDelaysAndTheFileLoopsForEverAtATenthEach) {
  struct Case {
    std::vector<double> delays;
    size_t frames;
  };
  for (const Case& c : {Case{{0.1, 0.2}, 3}, Case{{0.07, 0.07, 0.07}, 3}, Case{{0.3}, 1}}) {
    SCOPED_TRACE(c.frames);
    ASSERT_NO_FATAL_FAILURE(writeGif("source", c.delays));
    auto data = GifFileMaker::sharedInstance().createNewGifFileWithText(
        "你好", "source", {75, 120}, {0, 0}, "fruitBorder", GifWithTextView::kFinalOneLineFrame);
    ASSERT_TRUE(data);
    // Decoding the result leaves the count as it was, because its delays are all equal and no
    // frame needs repeating.
    auto frames = ui::AnimatedGIF::framesFromData(*data);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->images.size(), c.frames);
    // Delays come back in hundredths of a second, so 0.1 s reads as 10, even for the source whose
    // frames lasted 0.07 s.
    EXPECT_EQ(frames->delays, std::vector<int>(c.frames, 10));
    EXPECT_EQ(frames->images[0]->size(), (ui::Size{240, 240}));
    auto animated = ui::Image::fromData(*data);
    ASSERT_TRUE(animated);
    // A loop count of 0 means the GIF repeats without end.
    EXPECT_EQ(animated->loopCount(), 0);
    // The returned data and the shared file must hold the same bytes after each making.
    EXPECT_EQ(base::file::readData(GifFileMaker::sharedInstance().getFilePath()), data);
  }
  EXPECT_EQ(fs::path(GifFileMaker::sharedInstance().getFilePath()).filename(), "test101.gif");
  EXPECT_EQ(fs::path(GifFileMaker::sharedInstance().getFilePath()).parent_path().filename(), "gif");
}

TEST_F(GifFileMakerTest, TheFrameIsShiftedToCentreTheBorderAndTheHalfSizeGif) {
  // (240 - (75 + 120)) / 2 = 22.5.
  EXPECT_DOUBLE_EQ(GifFileMaker::shiftFor(240, 75), 22.5);
  auto frame = ui::Image::withColor(ui::Color::hex(0x0000FF), {240, 240}, 1);
  // With no border and no text, the blue frame is the only thing drawn, so any coloured pixel
  // belongs to it.
  auto composed = GifFileMaker::addGifImage(*frame, {75, 120}, nullptr, {0, 0}, "", {25, 62, 185, 60});
  ASSERT_TRUE(composed);
  EXPECT_EQ(composed->size(), (ui::Size{240, 240}));
  // The half-size frame covers (97.5, 120) to (217.5, 240).
  EXPECT_NEAR(composed->pixelAt(100, 200).blue, 1, 0.01);
  // This point and the one before lie just inside opposite edges of the frame. The next two lie
  // just outside its left and right edges, where the canvas must still be transparent.
  EXPECT_NEAR(composed->pixelAt(215, 125).blue, 1, 0.01);
  EXPECT_DOUBLE_EQ(composed->pixelAt(95, 200).alpha, 0);
  EXPECT_DOUBLE_EQ(composed->pixelAt(220, 200).alpha, 0);
}

// The two sources differ in both frame count and side, so data mixed up between the threads would
// show in either check. Source a gives 1 + 2 = 3 pictures of 240 pixels, source b four of 200.
TEST_F(GifFileMakerTest, TwoMakingsAtOnceGiveTwoWholeFiles) {
  ASSERT_NO_FATAL_FAILURE(writeGif("a", {0.1, 0.2}));
  ASSERT_NO_FATAL_FAILURE(writeGif("b", {0.1, 0.1, 0.1, 0.1}, 200));
  std::optional<base::Data> fromA, fromB;
  std::thread one([&] {
    fromA = GifFileMaker::sharedInstance().createNewGifFileWithText("一", "a", {75, 120}, {0, 0}, "fruitBorder",
                                                                    GifWithTextView::kFinalOneLineFrame);
  });
  std::thread two([&] {
    fromB = GifFileMaker::sharedInstance().createNewGifFileWithText("二", "b", {75, 120}, {0, 0}, "fruitBorder",
                                                                    GifWithTextView::kFinalOneLineFrame);
  });
  one.join();
  two.join();
  ASSERT_TRUE(fromA && fromB);
  auto a = ui::AnimatedGIF::framesFromData(*fromA);
  auto b = ui::AnimatedGIF::framesFromData(*fromB);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->images.size(), 3u);
  EXPECT_EQ(a->images[0]->size(), (ui::Size{240, 240}));
  ASSERT_EQ(b->images.size(), 4u);
  EXPECT_EQ(b->images[0]->size(), (ui::Size{200, 200}));
}

// A missing resource gives no GIF; an output file the disk refuses (a folder
// in its place, a full disk) still gives the GIF made in memory, so the
// whisper is not lost before its sender can store or fail it.
TEST_F(GifFileMakerTest, AMissingResourceGivesNoDataAndAnUnwritableFileStillTheGif) {
  auto& maker = GifFileMaker::sharedInstance();
  EXPECT_FALSE(maker.createNewGifFileWithText("x", "nothing", {75, 120}, {0, 0}, "fruitBorder", {}));
  ASSERT_NO_FATAL_FAILURE(writeGif("source", {0.1}));
  const std::string path = maker.getFilePath();
  // Any file left by an earlier making has to go first, since a folder cannot be created over it.
  fs::remove(path);
  fs::create_directories(path);
  auto inPlaceOfAFolder = maker.createNewGifFileWithText("x", "source", {75, 120}, {0, 0}, "fruitBorder", {});
  fs::remove_all(path);
  // The hook makes every write fail with a full-disk error until it is cleared. It is global, so
  // leaving it set would also break the writes of later tests.
  base::file::setWriteRefusalForTesting([](const std::string&) { return ENOSPC; });
  auto onAFullDisk = maker.createNewGifFileWithText("x", "source", {75, 120}, {0, 0}, "fruitBorder", {});
  base::file::setWriteRefusalForTesting(nullptr);
  for (const auto& gif : {inPlaceOfAFolder, onAFullDisk}) {
    ASSERT_TRUE(gif);
    auto frames = ui::AnimatedGIF::framesFromData(*gif);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->images.size(), 1u);
  }
  // The folder was removed before the refused write, so anything found here would have come from
  // that write.
  EXPECT_FALSE(fs::exists(path)) << "nothing was written";
  // A missing border picture is skipped when the frame is drawn and does not stop the GIF, unlike
  // a missing source.
  EXPECT_TRUE(maker.createNewGifFileWithText("x", "source", {75, 120}, {0, 0}, "nothing either", {}));
}

using GifWithTextViewTest = GifBundle;

// The cases run on one view in order, so they also check that it leaves the two-line style again.
// Nine characters take one line at size 20; 10 and 18 characters take two lines at size 18; 5 and
// then 19 go back to one line at 20.
TEST_F(GifWithTextViewTest, TypeZeroLaysOutTheGifBorderAndATextStyledByItsLength) {
  ASSERT_NO_FATAL_FAILURE(writeGif("fruit", {0.1, 0.2}));
  auto view = GifWithTextView::make({0, 0, 320, 260}, 0, "", "fruit");
  EXPECT_EQ(view->gifImageView()->frame(), ui::Rect(75, 120, 120, 120));
  ASSERT_TRUE(view->gifImageView()->image());
  EXPECT_EQ(view->gifImageView()->image()->images().size(), 3u);
  EXPECT_EQ(view->textBgView()->frame(), ui::Rect(0, 0, 240, 120));
  EXPECT_EQ(view->borderImageName, "fruitBorder");

  struct Case {
    std::string text;
    double fontSize;
    int lines;
    ui::Rect frame;
  };
  for (const Case& c : {Case{"123456789", 20, 1, {25, 48, 185, 60}}, Case{"1234567890", 18, 2, {36, 45, 170, 60}},
                        Case{"一二三四五六七八九十一二三四五六七八", 18, 2, {36, 45, 170, 60}},
                        Case{"12345", 20, 1, {25, 48, 185, 60}},
                        Case{"1234567890123456789", 20, 1, {25, 48, 185, 60}}}) {
    SCOPED_TRACE(c.text);
    view->changeText(c.text);
    EXPECT_EQ(view->textView()->text(), c.text);
    EXPECT_EQ(view->textView()->font().pointSize, c.fontSize);
    EXPECT_TRUE(view->textView()->font().bold);
    EXPECT_EQ(view->textView()->numberOfLines(), c.lines);
    EXPECT_EQ(view->textView()->frame(), c.frame);
  }

  // A second set-up moves the GIF up by 5 and shrinks it by 10.
  view->setUpGifView();
  EXPECT_EQ(view->gifImageView()->frame(), ui::Rect(75, 115, 110, 110));
}

// Checks that the final GIF can be made away from the thread that owns the view, as the whisper
// screen does when sending.
TEST_F(GifWithTextViewTest, TheFinalGifDrawsTheCompositionOnABackgroundThread) {
  ASSERT_NO_FATAL_FAILURE(writeGif("fruit", {0.1, 0.2}));
  // Declared before the driver, which uses it, so that it is also destroyed after it.
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  auto view = GifWithTextView::make({0, 64, 320, 260}, 0, "周末一起吃饭", "fruit");
  auto root = std::make_shared<ui::ViewController>();
  auto window = ui::Window::make();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  root->view()->setBackgroundColor(ui::Color::whiteColor());
  root->view()->addSubview(view);
  driver.settle();
  uitest::keepScreenshot(driver, "gif_with_text");

  std::optional<base::Data> data;
  std::thread maker([&] { data = view->getFinalGifData(); });
  // This thread is blocked until the GIF is ready, so a rendering that waited for work on it would
  // hang here.
  maker.join();
  ASSERT_TRUE(data);
  auto frames = ui::AnimatedGIF::framesFromData(*data);
  ASSERT_TRUE(frames);
  // Delays of 0.1 and 0.2 s give 1 + 2 = 3 pictures.
  EXPECT_EQ(frames->images.size(), 3u);
  uitest::keepScreenshot("gif_with_text_frame", [&](const std::string& path) {
    return frames->images[0]->writePNG(path);
  });
}

}  // namespace gif_file_maker_test
}  // namespace parlix
