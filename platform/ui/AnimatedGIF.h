#pragma once
// Animated pictures from GIF files: every frame stays on screen for its own
// delay. A frame that lasts k time units stands k times in a row in the
// frame list, the time unit being the greatest common divisor of all delays
// (in hundredths of a second), and the animation lasts the sum of the delays.
//
// Stateless; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Data.h"
#include "platform/ui/Image.h"

namespace parlix::ui {

class AnimatedGIF {
 public:
  // Longer expansions are refused: the list would not fit in memory.
  static constexpr size_t kMaxExpandedFrames = size_t{1} << 20;

  struct Frames {
    std::vector<ImagePtr> images;    // expanded: frame i repeated delay(i) / gcd times
    std::vector<int> delays;         // centiseconds of each decoded frame
    double duration = 0;             // seconds: the sum of the delays / 100
  };

  // A frame's delay in centiseconds: seconds times 100, rounded half to
  // even. A frame without a delay, or one that rounds to 0, lasts 1.
  static int frameDelayCentiseconds(std::optional<double> seconds);

  // The frames of any decodable picture (a still one is one frame of 1
  // centisecond); nothing for data that holds no frame or expands too far.
  static std::optional<Frames> framesFromData(const base::Data& data);
  static std::optional<Frames> framesFromURL(std::string_view fileUrl);

  // An animated picture of the expanded frames lasting the total duration;
  // null when the file cannot be read as a picture.
  static ImagePtr animatedImageWithAnimatedGIFURL(std::string_view fileUrl);
  static ImagePtr animatedImageWithAnimatedGIFData(const base::Data& data);
  // The expanded frame list (the argument is a file URL, as its callers pass).
  static std::optional<std::vector<ImagePtr>> animatedImagesFromGIFData(std::string_view fileUrl);
};

}  // namespace parlix::ui
