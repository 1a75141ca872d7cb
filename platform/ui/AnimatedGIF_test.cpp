// Frame timing of animated GIFs, with small GIFs written by giflib here.

#include <gif_lib.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/AnimatedGIF.h"

namespace parlix::ui {
namespace animated_gif_test {

struct Frame {
  std::optional<int> delay;  // centiseconds; nothing: no graphic control block
  int colour = 1;            // palette index filling the frame
};

// The write callback of giflib: UserData is the pointer given to EGifOpen, and returning the full
// length reports that every byte was taken.
int writeToVector(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<base::Data*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

// A 2 x 2 GIF of the frames; `frames` may be empty (a screen without images).
base::Data makeGif(const std::vector<Frame>& frames, int side = 2) {
  base::Data out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, writeToVector, &error);
  // Index 1 is red, 2 green and 3 blue, which the pixel checks below rely on. The map size must be
  // a power of two for giflib.
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // Selects GIF89a, the version that defines the graphic control extension carrying the delays.
  EGifSetGifVersion(gif, true);
  EXPECT_EQ(EGifPutScreenDesc(gif, side, side, 2, 0, map), GIF_OK);
  for (const Frame& frame : frames) {
    // The control block applies to the image that follows it, so it is written before the image
    // descriptor.
    if (frame.delay) {
      GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, *frame.delay, NO_TRANSPARENT_COLOR};
      GifByteType block[4];
      size_t length = EGifGCBToExtension(&gcb, block);
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block), GIF_OK);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, side, side, false, nullptr), GIF_OK);
    std::vector<GifPixelType> line(static_cast<size_t>(side), static_cast<GifPixelType>(frame.colour));
    for (int y = 0; y < side; ++y) EXPECT_EQ(EGifPutLine(gif, line.data(), side), GIF_OK);
  }
  // Closing writes the trailer and frees the gif handle. The colour map was copied by giflib, so
  // the one made here is freed separately.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// The values 0.125, 0.375 and 0.625 are exact in binary, so they are true ties: 12.5 goes to 12,
// 37.5 to 38 and 62.5 to 62. The 0.005 case gives at most about 0.5, rounds to 0 and is raised to
// 1.
TEST(AnimatedGIFTest, DelaysRoundHalfToEvenAndNeverReachZero) {
  const std::vector<std::pair<std::optional<double>, int>> cases = {
      {std::nullopt, 1}, {0.0, 1},   {0.004, 1},  {0.005, 1}, {0.1, 10},
      {0.125, 12},       {0.375, 38}, {0.625, 62}, {1.0, 100}, {-0.5, 1},
  };
  for (const auto& [seconds, centiseconds] : cases) {
    EXPECT_EQ(AnimatedGIF::frameDelayCentiseconds(seconds), centiseconds) << seconds.value_or(-1);
  }
}

TEST(AnimatedGIFTest, FramesStandAsOftenAsTheirDelayInUnitsOfTheCommonDivisor) {
  // The divisor of 10, 20 and 30 is 10, so the list is red once, green twice and blue three times.
  // The comparisons below are between pointers: equal entries are the same image object.
  auto frames = AnimatedGIF::framesFromData(makeGif({{10, 1}, {20, 2}, {30, 3}}));
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->delays, (std::vector<int>{10, 20, 30}));
  ASSERT_EQ(frames->images.size(), 6u);
  EXPECT_DOUBLE_EQ(frames->duration, 0.6);
  const auto& list = frames->images;
  EXPECT_NE(list[0], list[1]);
  EXPECT_EQ(list[1], list[2]);
  EXPECT_NE(list[2], list[3]);
  EXPECT_EQ(list[3], list[4]);
  EXPECT_EQ(list[4], list[5]);
  EXPECT_EQ(list[0]->pixelAt(0, 0), Color::redColor());
  EXPECT_EQ(list[5]->pixelAt(1, 1), Color::blueColor());
  EXPECT_EQ(list[0]->scale(), 1);

  // Equal delays reduce to one entry each, whatever their length.
  auto even = AnimatedGIF::framesFromData(makeGif({{10}, {10}, {10}, {10}}));
  ASSERT_TRUE(even);
  EXPECT_EQ(even->images.size(), 4u);
  EXPECT_DOUBLE_EQ(even->duration, 0.4);

  auto animated = AnimatedGIF::animatedImageWithAnimatedGIFData(makeGif({{10, 1}, {20, 2}, {30, 3}}));
  ASSERT_TRUE(animated);
  EXPECT_EQ(animated->images().size(), 6u);
  EXPECT_NEAR(animated->duration(), 0.6, 1e-9);
}

TEST(AnimatedGIFTest, MissingOrZeroDelaysCountOneCentisecond) {
  // A frame without a control block.
  auto missing = AnimatedGIF::framesFromData(makeGif({{std::nullopt}, {2}}));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->delays, (std::vector<int>{1, 2}));
  EXPECT_EQ(missing->images.size(), 3u);
  EXPECT_DOUBLE_EQ(missing->duration, 0.03);

  // Delays of 0 would leave no divisor (and drop the frame).
  auto zero = AnimatedGIF::framesFromData(makeGif({{0, 1}, {0, 2}}));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->delays, (std::vector<int>{1, 1}));
  EXPECT_EQ(zero->images.size(), 2u);
  EXPECT_DOUBLE_EQ(zero->duration, 0.02);

  // The zero delay becomes 1, which forces the divisor to 1 and gives the other frame 4 entries: 5
  // in all.
  auto mixed = AnimatedGIF::framesFromData(makeGif({{0, 1}, {4, 2}}));
  ASSERT_TRUE(mixed);
  ASSERT_EQ(mixed->images.size(), 5u) << "the zero frame is still shown";
  EXPECT_EQ(mixed->images[0]->pixelAt(0, 0), Color::redColor());
}

TEST(AnimatedGIFTest, NothingFromNoFramesNoFileOrTooLongAnExpansion) {
  EXPECT_FALSE(AnimatedGIF::framesFromData(makeGif({})));
  EXPECT_FALSE(AnimatedGIF::animatedImageWithAnimatedGIFData(makeGif({})));
  // A bare signature with no screen descriptor cannot be decoded, nor can empty data.
  EXPECT_FALSE(AnimatedGIF::framesFromData(base::Data{'G', 'I', 'F', '8', '9', 'a'}));
  EXPECT_FALSE(AnimatedGIF::framesFromData({}));

  // Delays with no common divisor above 1: 17 frames of about 11 minutes.
  std::vector<Frame> slow;
  // Nine delays of 65535 and eight of 65534 add up to 1114087, over the limit of 1048576. Sixteen
  // such frames would total 1048552 and still fit, so 17 is the smallest count that fails.
  for (int i = 0; i < 17; ++i) slow.push_back({i % 2 ? 65534 : 65535});
  EXPECT_FALSE(AnimatedGIF::framesFromData(makeGif(slow)));
  // The limit is on list entries and not on time: two equal delays of 65535 have that number as
  // divisor and need only two entries.
  auto two = AnimatedGIF::framesFromData(makeGif({{65535}, {65535}}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->images.size(), 2u);
}

TEST(AnimatedGIFTest, FromFileUrls) {
  base::test::ScopedSandbox sandbox;
  std::string path = sandbox.root() + "/clip.gif";
  ASSERT_TRUE(base::file::writeAtomically(path, makeGif({{10, 1}, {20, 2}})));
  // Delays 10 and 20 expand to 1 + 2 entries lasting 0.3 s, both as an animated image and as a
  // plain list.
  auto animated = AnimatedGIF::animatedImageWithAnimatedGIFURL("file://" + path);
  ASSERT_TRUE(animated);
  EXPECT_EQ(animated->images().size(), 3u);
  EXPECT_NEAR(animated->duration(), 0.3, 1e-9);
  auto list = AnimatedGIF::animatedImagesFromGIFData("file://" + path);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 3u);
  // The same file is also found by its plain path, without the URL prefix.
  EXPECT_TRUE(AnimatedGIF::animatedImageWithAnimatedGIFURL(path));

  EXPECT_FALSE(AnimatedGIF::animatedImageWithAnimatedGIFURL("file://" + sandbox.root() + "/none.gif"));
  EXPECT_FALSE(AnimatedGIF::animatedImagesFromGIFData("file://" + sandbox.root() + "/none.gif"));

  // A still picture is one frame of one centisecond.
  std::string png = sandbox.root() + "/still.png";
  ASSERT_TRUE(Image::withColor(Color::redColor(), {3, 3})->writePNG(png));
  // A PNG carries no GIF delay, so its single frame falls back to 1 centisecond.
  auto still = AnimatedGIF::framesFromURL(png);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->images.size(), 1u);
  EXPECT_DOUBLE_EQ(still->duration, 0.01);
}

}  // namespace
}  // namespace parlix::ui
