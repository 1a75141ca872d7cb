// GIF (and other picture) bytes through the animated-picture path: decoding,
// frame delays, the common divisor and the expansion of the frame list.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ui/AnimatedGIF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlix;
  base::Data bytes(data, data + size);
  auto frames = ui::AnimatedGIF::framesFromData(bytes);
  if (!frames) return 0;
  // Every frame stands at least once and no delay is below one centisecond.
  if (frames->images.empty() || frames->delays.empty() || frames->duration <= 0) std::abort();
  for (int delay : frames->delays) {
    if (delay < 1) std::abort();
  }
  if (frames->images.size() > ui::AnimatedGIF::kMaxExpandedFrames) std::abort();
  return 0;
}
