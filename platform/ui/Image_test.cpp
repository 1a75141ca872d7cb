/*
 * Builds small pictures with known pixels, passes them through coding, turning, scaling, cropping,
 * tinting and grids, and compares sizes and single pixels. The tests with a fixture write a bundle
 * and a generated bundle into a temporary folder and check how Image::named() finds a picture,
 * which size it gets and how long it is held. That lookup depends on paths and a screen scale set
 * through static calls, so SetUp() sets them before each of these tests.
 */
#include "platform/ui/Image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/Sandbox.h"
#include "platform/ui/GraphicsContext.h"

namespace parlix::ui {
namespace image_test {

constexpr Color kRed = Color::rgba(1, 0, 0);
constexpr Color kGreen = Color::rgba(0, 1, 0);
constexpr Color kBlue = Color::rgba(0, 0, 1);
constexpr Color kWhite = Color::rgba(1, 1, 1);

// Colours of the cells of a grid picture, one pixel each (scale 1).
ImagePtr cells(const std::vector<std::vector<Color>>& rows, double cell = 1) {
  // The first row sets the width, so rows must not be empty and the others should be as long. With
  // a cell of 1, pixelAt(x, y) of the result is rows[y][x].
  auto ctx = GraphicsContext::makeBitmap({rows[0].size() * cell, rows.size() * cell}, 1);
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      ctx->setFillColor(rows[y][x]);
      ctx->fillRect(Rect(x * cell, y * cell, cell, cell));
    }
  }
  return ctx->image();
}

// The default tolerance is about one step of an 8-bit channel, 1 / 255 = 0.0039.
void expectColor(const Color& actual, const Color& expected, double tolerance = 0.004) {
  EXPECT_NEAR(actual.red, expected.red, tolerance);
  EXPECT_NEAR(actual.green, expected.green, tolerance);
  EXPECT_NEAR(actual.blue, expected.blue, tolerance);
  EXPECT_NEAR(actual.alpha, expected.alpha, tolerance);
}

TEST(ImageTest, PngRoundTripKeepsPixels) {
  ImagePtr image = cells({{kRed, kGreen, Color::rgba(0.2, 0.4, 0.6, 0.5)}, {kBlue, kWhite, Color::clear()}});
  base::Data png = image->pngData();
  ASSERT_FALSE(png.empty());
  // Decoded at scale 2, the 3 x 2 pixels make a picture of 1.5 x 1 points.
  ImagePtr back = Image::fromData(png, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 3);
  EXPECT_EQ(back->pixelHeight(), 2);
  EXPECT_EQ(back->size(), (Size{1.5, 1}));
  expectColor(back->pixelAt(0, 0), kRed);
  expectColor(back->pixelAt(1, 1), kWhite);
  // Looser, because the colour is multiplied by alpha and divided again: at alpha 128, 51 is
  // stored as 26 and comes back as 52.
  expectColor(back->pixelAt(2, 0), Color::rgba(0.2, 0.4, 0.6, 0.5), 0.01);
  EXPECT_EQ(back->pixelAt(2, 1).alpha, 0);
}

TEST(ImageTest, JpegRoundTripIsCloseAndQualityMatters) {
  // Cells of 16 pixels cover whole JPEG blocks, and the pixels read below lie well inside a cell.
  // The tolerance of 0.08, about 20 steps of 255, is then left for the coding loss and not for
  // colour running in from a neighbour.
  ImagePtr image = cells({{kRed, kBlue}, {Color::rgba(0.5, 0.5, 0.5), kWhite}}, 16);
  base::Data high = image->jpegData(0.95);
  base::Data low = image->jpegData(0.1);
  ASSERT_FALSE(high.empty());
  EXPECT_LT(low.size(), high.size());
  ImagePtr back = Image::fromData(high);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), (Size{32, 32}));
  expectColor(back->pixelAt(4, 4), kRed, 0.08);
  expectColor(back->pixelAt(27, 4), kBlue, 0.08);
  expectColor(back->pixelAt(4, 27), Color::rgba(0.5, 0.5, 0.5), 0.08);
  expectColor(back->pixelAt(27, 27), kWhite, 0.08);
}

TEST(ImageTest, AnimatedGifRoundTrip) {
  std::vector<ImagePtr> frames = {Image::withColor(kRed, {4, 3}), Image::withColor(kGreen, {4, 3}),
                                  cells({{kBlue, Color::clear(), kBlue, kBlue}, {kBlue, kBlue, kBlue, kBlue},
                                         {kBlue, kBlue, kBlue, Color::rgba(100 / 255.0, 150 / 255.0, 200 / 255.0)}})};
  struct Case {
    // 0 is for ever, 1 writes no loop block and 3 is written as 2 repeats, so the three take
    // different paths in the encoder.
    int loopCount;
  } cases[] = {{0}, {1}, {3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loopCount);
    base::Data gif = Image::gifData(frames, {0.1, 0.25, 0.5}, c.loopCount);
    ASSERT_FALSE(gif.empty());
    ImagePtr back = Image::fromData(gif);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->images().size(), 3u);
    EXPECT_EQ(back->frameDelays(), (std::vector<double>{0.1, 0.25, 0.5}));
    EXPECT_NEAR(back->duration(), 0.85, 1e-9);
    EXPECT_EQ(back->loopCount(), c.loopCount);
    EXPECT_EQ(back->size(), (Size{4, 3}));
    expectColor(back->pixelAt(0, 0), kRed);
    expectColor(back->images()[1]->pixelAt(3, 2), kGreen);
    // The green frame before it is cleared, so pixel (1, 0) must be see-through and not green.
    // Pixel (3, 2) went in as 100, 150, 200 and takes levels 2, 4 and 4, which are 102, 170 and
    // 204.
    const Image& third = *back->images()[2];
    expectColor(third.pixelAt(0, 0), kBlue);
    // Transparent pixels get the transparent index.
    EXPECT_EQ(third.pixelAt(1, 0).alpha, 0);
    // The nearest colour of the 6x7x6 cube.
    expectColor(third.pixelAt(3, 2), Color::rgba(0.4, 170 / 255.0, 0.8));
  }
  // An animated picture writes its own frames.
  ImagePtr anim = Image::animated(frames, 1.5);
  // The duration is shared evenly, so writing and reading it back gives 1.5 / 3 = 0.5 for each
  // frame.
  EXPECT_EQ(anim->images().size(), 3u);
  EXPECT_NEAR(anim->duration(), 1.5, 1e-9);
  ImagePtr again = Image::fromData(anim->gifData());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->frameDelays(), (std::vector<double>{0.5, 0.5, 0.5}));
  // A still picture is a one-frame GIF that decodes as a still picture.
  ImagePtr still = Image::fromData(frames[0]->gifData());
  ASSERT_TRUE(still);
  EXPECT_TRUE(still->images().empty());
  expectColor(still->pixelAt(1, 1), kRed);
}

TEST(ImageTest, MalformedBytesGiveNull) {
  base::Data png = Image::withColor(kRed, {8, 8})->pngData();
  base::Data jpeg = Image::withColor(kRed, {8, 8})->jpegData(0.8);
  base::Data gif = Image::withColor(kRed, {8, 8})->gifData();
  auto bytes = [](std::string_view s) { return base::Data(s.begin(), s.end()); };
  // A GIF whose screen is far too large.
  base::Data hugeGif = gif;
  // Bytes 6 to 9 of a GIF hold the screen's width and height. The frame itself stays 8 x 8, so the
  // refusal has to come from the screen of 65,535 x 65,535, which is over the limit per side.
  hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xFF;
  std::vector<std::pair<std::string, base::Data>> cases = {
      {"empty", {}},
      {"text", bytes("hello, not a picture")},
      {"gif header only", bytes("GIF89a")},
      {"png signature only", base::Data(png.begin(), png.begin() + 8)},
      {"half a png", base::Data(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
      {"jpeg markers only", base::Data(jpeg.begin(), jpeg.begin() + 20)},
      {"half a gif", base::Data(gif.begin(), gif.begin() + static_cast<long>(gif.size() / 2))},
      {"huge gif", hugeGif},
  };
  for (const auto& [name, data] : cases) EXPECT_EQ(Image::fromData(data), nullptr) << name;
  // Corrupting bytes in the middle never crashes.
  for (size_t i = 0; i < png.size(); i += 3) {
    // Each round changes one byte in a fresh copy of each picture. The loop runs over the PNG's
    // length, so files shorter than that are skipped beyond their end.
    for (const base::Data* source : {&png, &jpeg, &gif}) {
      if (i >= source->size()) continue;
      base::Data bad = *source;
      bad[i] ^= 0x5A;
      // The result is ignored: some damaged bytes may still decode, and the test asks just that
      // the call returns.
      Image::fromData(bad);
    }
  }
}

TEST(ImageTest, OrientationsMapPixels) {
  // red green
  // blue white
  ImagePtr base = cells({{kRed, kGreen}, {kBlue, kWhite}});
  // What the top row shows after normalized(). The pair differs in all eight cases, so it is
  // enough to tell them apart. Left brings the right column to the top, green then white; Right
  // brings up the left column from below, blue then red.
  struct Case {
    ImageOrientation orientation;
    Color topLeft, topRight;
  } cases[] = {
      {ImageOrientation::Up, kRed, kGreen},
      {ImageOrientation::Down, kWhite, kBlue},
      {ImageOrientation::Left, kGreen, kWhite},
      {ImageOrientation::Right, kBlue, kRed},
      {ImageOrientation::UpMirrored, kGreen, kRed},
      {ImageOrientation::DownMirrored, kBlue, kWhite},
      {ImageOrientation::LeftMirrored, kRed, kBlue},
      {ImageOrientation::RightMirrored, kWhite, kGreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    ImagePtr up = base->withOrientation(c.orientation)->normalized();
    EXPECT_EQ(up->orientation(), ImageOrientation::Up);
    EXPECT_EQ(up->pixelAt(0, 0), c.topLeft);
    EXPECT_EQ(up->pixelAt(1, 0), c.topRight);
  }
  ImagePtr wide = Image::withColor(kRed, {3, 2});
  // A quarter turn swaps the sides, and size() has to say so before the pixels are turned as well
  // as after.
  EXPECT_EQ(wide->withOrientation(ImageOrientation::Left)->size(), (Size{2, 3}));
  EXPECT_EQ(wide->withOrientation(ImageOrientation::Left)->normalized()->size(), (Size{2, 3}));
  // A quarter turn clockwise puts the left column on top.
  ImagePtr row = cells({{kRed, kBlue}});
  ImagePtr turned = row->rotatedQuarterTurns(1);
  EXPECT_EQ(turned->size(), (Size{1, 2}));
  EXPECT_EQ(turned->pixelAt(0, 0), kRed);
  EXPECT_EQ(turned->pixelAt(0, 1), kBlue);
  // Counter-clockwise the right column comes on top, and two turns reverse the row; both put blue
  // first.
  EXPECT_EQ(row->rotatedQuarterTurns(-1)->pixelAt(0, 0), kBlue);
  EXPECT_EQ(row->rotatedQuarterTurns(2)->pixelAt(0, 0), kBlue);
}

TEST(ImageTest, ScalingCroppingTintingRounding) {
  // Left half red, right half blue, 200 x 100.
  ImagePtr image = cells({{kRed, kBlue}}, 100);
  // Fit takes the smaller of the two ratios: for 50 x 400 they are 0.25 and 4, so 200 x 100
  // becomes 50 x 25. Fill takes the larger one and cuts, so the result has the target's size.
  struct Case {
    ImageScaleMode mode;
    Size target, expected;
  } cases[] = {
      {ImageScaleMode::Stretch, {100, 100}, {100, 100}},
      {ImageScaleMode::AspectFit, {100, 100}, {100, 50}},
      {ImageScaleMode::AspectFill, {100, 100}, {100, 100}},
      {ImageScaleMode::AspectFit, {50, 400}, {50, 25}},
      {ImageScaleMode::AspectFill, {50, 400}, {50, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ImagePtr scaled = image->scaledToSize(c.target, c.mode);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), c.expected);
  }
  // Filling keeps the middle: 50 points of each colour around the centre.
  ImagePtr filled = image->scaledToSize({100, 100}, ImageScaleMode::AspectFill);
  // The scale is 1 here and columns 50 to 150 are kept, so x 10 was 60, in the red half, and x 90
  // was 140, in the blue.
  EXPECT_EQ(filled->pixelAt(10, 50), kRed);
  EXPECT_EQ(filled->pixelAt(90, 50), kBlue);
  ImagePtr stretched = image->scaledToSize({100, 100});
  EXPECT_EQ(stretched->pixelAt(10, 50), kRed);
  EXPECT_EQ(stretched->pixelAt(60, 50), kBlue);

  // The cut starts at 50, so x 60 reads column 110 of the source.
  ImagePtr cropped = image->croppedToRect(Rect(50, 0, 100, 100));
  ASSERT_TRUE(cropped);
  EXPECT_EQ(cropped->size(), (Size{100, 100}));
  EXPECT_EQ(cropped->pixelAt(10, 10), kRed);
  EXPECT_EQ(cropped->pixelAt(60, 10), kBlue);
  // A rectangle reaching past the edge is cut to the picture, which leaves 50 x 50; one wholly
  // outside gives null.
  EXPECT_EQ(image->croppedToRect(Rect(150, 50, 100, 100))->size(), (Size{50, 50}));
  EXPECT_EQ(image->croppedToRect(Rect(300, 0, 10, 10)), nullptr);

  ImagePtr mixed = cells({{Color::rgba(1, 0, 0, 0.5), Color::clear(), kGreen}});
  // Tinting replaces the colour and keeps alpha: half stays half, clear stays clear.
  ImagePtr tinted = mixed->tinted(kBlue);
  expectColor(tinted->pixelAt(0, 0), Color::rgba(0, 0, 1, 0.5));
  EXPECT_EQ(tinted->pixelAt(1, 0).alpha, 0);
  EXPECT_EQ(tinted->pixelAt(2, 0), kBlue);

  // 20 points at scale 2 are 40 pixels, and a radius of 10 points is half the side, so the result
  // is a circle: the corners are clear, the middle of the top edge is not.
  ImagePtr round = Image::withColor(kRed, {20, 20}, 2)->withRoundedCorners(10);
  EXPECT_EQ(round->scale(), 2);
  EXPECT_EQ(round->pixelAt(0, 0).alpha, 0);
  EXPECT_EQ(round->pixelAt(39, 39).alpha, 0);
  EXPECT_EQ(round->pixelAt(20, 20), kRed);
  EXPECT_EQ(round->pixelAt(20, 1), kRed);
}

TEST(ImageTest, GridTilesForGroupAvatars) {
  // With four tiles, two columns and three gaps of 2 leave (100 - 6) / 2 = 47 for a tile, and the
  // second column starts at 2 + 47 + 2 = 51. Two tiles are centred in height at (100 - 47) / 2 =
  // 26.5.
  struct Case {
    size_t count;
    std::vector<Rect> rects;
  } cases[] = {
      {2, {Rect(2, 26.5, 47, 47), Rect(51, 26.5, 47, 47)}},
      {3, {Rect(26.5, 2, 47, 47), Rect(2, 51, 47, 47), Rect(51, 51, 47, 47)}},
      {4, {Rect(2, 2, 47, 47), Rect(51, 2, 47, 47), Rect(2, 51, 47, 47), Rect(51, 51, 47, 47)}},
  };
  for (const auto& c : cases) EXPECT_EQ(Image::gridTileRects(c.count, {100, 100}, 2), c.rects) << c.count;
  auto five = Image::gridTileRects(5, {100, 100}, 2);
  ASSERT_EQ(five.size(), 5u);
  // Five tiles need three columns, so four gaps are taken off: 100 - 8 = 92. The first row has two
  // tiles, and index 2 opens the full second row at x 2.
  double tile = 92.0 / 3;
  EXPECT_NEAR(five[0].width(), tile, 1e-9);
  EXPECT_NEAR(five[0].x(), (100 - 2 * tile - 2) / 2, 1e-9);  // a short top row, centred
  EXPECT_NEAR(five[2].x(), 2, 1e-9);
  EXPECT_NEAR(five[0].y(), (100 - 2 * tile - 2) / 2, 1e-9);
  EXPECT_EQ(Image::gridTileRects(9, {100, 100}, 2).size(), 9u);
  EXPECT_EQ(Image::gridTileRects(12, {100, 100}, 2).size(), 9u);

  // Tiles reach from 2 to 49 and from 51 to 98, so 25 and 75 lie inside them and 50 in a gap.
  ImagePtr grid = Image::grid({Image::withColor(kRed, {10, 10}), Image::withColor(kGreen, {30, 10}),
                               Image::placeholder("gone"), Image::withColor(kBlue, {5, 5})},
                              {100, 100}, 2, kWhite);
  EXPECT_EQ(grid->pixelAt(25, 25), kRed);
  EXPECT_EQ(grid->pixelAt(75, 25), kGreen);
  EXPECT_EQ(grid->pixelAt(25, 75), kWhite);  // a missing picture leaves its tile empty
  EXPECT_EQ(grid->pixelAt(75, 75), kBlue);
  EXPECT_EQ(grid->pixelAt(50, 50), kWhite);  // the gaps
}

class ImageBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs at the same time apart. Folders come first, since opening a
    // file for writing does not create them.
    dir_ = std::filesystem::temp_directory_path() / ("parlix-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "sub");
    write("icon@2x.png", Image::withColor(kRed, {4, 4})->pngData());
    write("icon.png", Image::withColor(kGreen, {2, 2})->pngData());
    write("plain.png", Image::withColor(kBlue, {3, 3})->pngData());
    write("bg.jpg", Image::withColor(kWhite, {8, 8})->jpegData(0.9));
    write("sub/nested.png", Image::withColor(kRed, {1, 1})->pngData());
    write("images.json", base::dataFromString(R"({"missing": [40, 30], "odd": "x"})"));
    // The generated bundle, searched after the bundle.
    std::filesystem::create_directories(dir_ / "generated");
    write("generated/icon@2x.png", Image::withColor(kBlue, {4, 4})->pngData());
    write("generated/drawn@2x.png", Image::withColor(kBlue, {6, 4})->pngData());
    write("generated/tick@2x.png", Image::withColor(kGreen, {4, 4})->pngData());
    write("generated/page@2x.jpg", Image::withColor(kWhite, {8, 8})->jpegData(0.9));
    Image::setBundlePath(dir_.string());
    base::Sandbox::setGeneratedBundlePath((dir_ / "generated").string());
    Image::setScreenScale(2);
  }
  void TearDown() override {
    // Empties the paths before the folder goes, so tests that follow do not look into a folder
    // that is no longer there.
    Image::setBundlePath("");
    base::Sandbox::setGeneratedBundlePath("");
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& name, const base::Data& data) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  }
  std::filesystem::path dir_;
};

TEST_F(ImageBundleTest, NamedFollowsTheNameRules) {
  // A name not found still gives a picture, but without pixels; its size is the manifest's when
  // that holds two numbers, as for missing, and 0 x 0 otherwise. Where an @2x file is used the
  // size is half its pixels: 6 x 4 gives 3 x 2.
  struct Case {
    std::string name;
    bool pixels;
    double scale;
    Size size;
  } cases[] = {
      {"icon", true, 2, {2, 2}},
      {"icon.png", true, 2, {2, 2}},
      {"plain", true, 1, {3, 3}},
      {"bg.jpg", true, 1, {8, 8}},
      {"bg_568.jpg", true, 1, {8, 8}},  // the tall picture falls back to the ordinary one
      {"sub/nested", true, 1, {1, 1}},
      {"drawn", true, 2, {3, 2}},          // from the generated bundle
      {"drawn.png", true, 2, {3, 2}},
      {"tick@2x", true, 2, {2, 2}},        // a name that says @2x is taken at scale 2
      {"page.jpg", true, 2, {4, 4}},
      {"page_568.jpg", true, 2, {4, 4}},
      {"missing", false, 1, {40, 30}},  // size from the manifest
      {"odd", false, 1, {0, 0}},
      {"nothing", false, 1, {0, 0}},
      {"../secret", false, 1, {0, 0}},
      {"/etc/passwd", false, 1, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr image = Image::named(c.name);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->name(), c.name);
    EXPECT_EQ(image->hasPixels(), c.pixels);
    EXPECT_EQ(image->scale(), c.scale);
    EXPECT_EQ(image->size(), c.size);
  }
  EXPECT_EQ(Image::named("icon"), Image::named("icon"));
  EXPECT_EQ(Image::named("icon")->pixelAt(0, 0), kRed);  // the bundle comes first
  // On a 1x screen the plain file is taken.
  Image::setScreenScale(1);
  // A change of the screen scale must not give back the @2x picture loaded before.
  EXPECT_EQ(Image::named("icon")->pixelAt(0, 0), kGreen);
}

TEST_F(ImageBundleTest, OnlyBundlePicturesNotFoundArePlaceholdersOfTheBundle) {
  EXPECT_TRUE(Image::named("missing")->isBundlePlaceholder());
  EXPECT_TRUE(Image::named("missing")->stretchableImage(2, 2)->isBundlePlaceholder());
  EXPECT_TRUE(Image::named("../secret")->isBundlePlaceholder());
  EXPECT_FALSE(Image::named("drawn")->isBundlePlaceholder());
  EXPECT_FALSE(Image::placeholder("https://example.invalid/a.jpg")->isBundlePlaceholder());
}

TEST_F(ImageBundleTest, TheCacheBelongsToTheGeneratedBundleToo) {
  // Loads the picture first, so that a stale entry would show once the path changes.
  ASSERT_TRUE(Image::named("drawn")->hasPixels());
  std::filesystem::create_directories(dir_ / "empty");
  base::Sandbox::setGeneratedBundlePath((dir_ / "empty").string());
  EXPECT_FALSE(Image::named("drawn")->hasPixels());
  base::Sandbox::setGeneratedBundlePath((dir_ / "generated").string());
  EXPECT_TRUE(Image::named("drawn")->hasPixels());
}

// A picture of `bytes` bytes of pixels at scale 1 (a width of 256 pixels).
void writeBundlePicture(const std::filesystem::path& path, size_t bytes, const Color& color) {
  // Whole rows of 1024 bytes: the integer division drops a remainder.
  const double rows = double(bytes / (256 * 4));
  const base::Data png = Image::withColor(color, {256, rows})->pngData();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
}

TEST_F(ImageBundleTest, NamedHoldsRecentPicturesWithinItsBudgetAndSharesThoseInUse) {
  // A full-screen picture is shared while shown and let go with its screen.
  writeBundlePicture(dir_ / "screen.png", Image::kNamedLargestHeld + 256 * 4, kRed);
  {
    ImagePtr shown = Image::named("screen");
    ASSERT_GT(shown->pixelBytes(), Image::kNamedLargestHeld);
    EXPECT_EQ(Image::named("screen"), shown);
  }
  // The returned pointer dies with this statement, so the weak one expires unless the picture is
  // held elsewhere.
  std::weak_ptr<Image> screen = Image::named("screen");
  EXPECT_TRUE(screen.expired());
  EXPECT_EQ(Image::named("screen")->pixelAt(0, 0), kRed);  // read again when asked for again

  // Pictures asked for in turn, none kept by its caller: the latest ones
  // stay held, the oldest go once the budget is passed.
  const size_t each = Image::kNamedLargestHeld / 2;
  // Three more than the budget has room for, so the oldest must go.
  const int count = int(Image::kNamedHeldBytes / each) + 3;
  std::vector<std::weak_ptr<Image>> asked;
  for (int i = 0; i < count; ++i) {
    const std::string name = "picture" + std::to_string(i);
    writeBundlePicture(dir_ / (name + ".png"), each, kBlue);
    // Stored weakly, so the test itself keeps none of them alive.
    asked.push_back(Image::named(name));
    ASSERT_LE(Image::namedHeldBytesForTesting(), Image::kNamedHeldBytes);
  }
  const auto alive = std::count_if(asked.begin(), asked.end(), [](const auto& w) { return !w.expired(); });
  EXPECT_EQ(size_t(alive), Image::kNamedHeldBytes / each);
  EXPECT_FALSE(asked.back().expired());
  EXPECT_TRUE(asked.front().expired());

  // A picture asked for again is the latest again, so it outlives those asked for after it.
  ImagePtr first = Image::named("picture" + std::to_string(count - int(alive)));
  std::weak_ptr<Image> kept = first;
  // From here on the test has just a weak pointer, so the picture lives by the cache's hold alone.
  first.reset();
  for (int i = 0; i + 1 < int(alive); ++i) Image::named("picture" + std::to_string(i));
  EXPECT_FALSE(kept.expired());
  // Small pictures stay the same object between uses.
  std::weak_ptr<Image> icon = Image::named("icon");
  EXPECT_FALSE(icon.expired());
  EXPECT_EQ(Image::named("icon"), icon.lock());
}

TEST(ImageTest, PixelBytesCountEveryFrame) {
  EXPECT_EQ(Image::placeholder("none")->pixelBytes(), 0u);
  EXPECT_EQ(Image::withColor(kRed, {10, 5})->pixelBytes(), 10u * 5 * 4);
  ImagePtr gif = Image::animated({Image::withColor(kRed, {4, 4}), Image::withColor(kGreen, {4, 4}),
                                  Image::withColor(kBlue, {4, 4})},
                                 0.3);
  // 3 frames of 16 pixels with 4 bytes each, 192 in all.
  EXPECT_EQ(gif->pixelBytes(), 3u * 4 * 4 * 4);
}

TEST(ImageTest, CapsAndModesAreCarriedOnCopies) {
  ImagePtr image = Image::withColor(kRed, {10, 6});
  ImagePtr stretch = image->stretchableImage(4, 2);
  EXPECT_EQ(stretch->leftCapWidth(), 4);
  // One point is left to stretch between the caps: right is 10 - 4 - 1 = 5 and bottom is 6 - 2 - 1
  // = 3.
  EXPECT_EQ(stretch->capInsets(), (EdgeInsets{2, 4, 3, 5}));
  EXPECT_TRUE(stretch->isResizable());
  EXPECT_FALSE(image->isResizable());
  ImagePtr resizable = image->resizableImage({1, 2, 3, 4})->withRenderingMode(ImageRenderingMode::AlwaysTemplate);
  EXPECT_EQ(resizable->capInsets(), (EdgeInsets{1, 2, 3, 4}));
  EXPECT_EQ(resizable->renderingMode(), ImageRenderingMode::AlwaysTemplate);
  EXPECT_EQ(resizable->surface(), image->surface());  // pixels are shared
}

}  // namespace
}  // namespace parlix::ui
