/*
 * Turns picture data into a list of equally long frames plus a total duration, which is what an
 * animated image is made from. File input is resolved to a path, read and passed to the same
 * decoding step as data in memory. A failure at any stage comes back as an empty optional or a
 * null image.
 */
#include "platform/ui/AnimatedGIF.h"

#include <cmath>
#include <numeric>

#include "platform/base/FileUtil.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "platform/ui/ImageCodec.h"

namespace parlix::ui {

namespace animated_gif {

// "file:///path" or a plain path.
std::optional<std::string> pathOfFileUrl(std::string_view fileUrl) {
  if (base::text::hasPrefix(fileUrl, "file:")) {
    std::optional<base::Url> url = base::Url::parse(fileUrl);
    if (!url || url->path.empty()) return std::nullopt;
    return base::percentDecode(url->path);
  }
  if (fileUrl.empty()) return std::nullopt;
  return std::string(fileUrl);
}

}  // namespace animated_gif

int AnimatedGIF::frameDelayCentiseconds(std::optional<double> seconds) {
  // Infinite and NaN values also count as 1, and the upper cap keeps the cast within int. For
  // example, 0.125 s is 12.5, which rounds to 12.
  if (!seconds || !std::isfinite(*seconds)) return 1;
  // nearbyint rounds half to even in the default rounding mode.
  double centiseconds = std::nearbyint(*seconds * 100);
  if (centiseconds < 1) return 1;
  if (centiseconds > 1e9) return 1000000000;
  return static_cast<int>(centiseconds);
}

std::optional<AnimatedGIF::Frames> AnimatedGIF::framesFromData(const base::Data& data) {
  codec::Decoded decoded;
  if (!codec::decode(data.data(), data.size(), decoded) || decoded.frames.empty()) return std::nullopt;
  Frames out;
  for (size_t i = 0; i < decoded.frames.size(); ++i) {
    bool hasDelay = decoded.isGif && i < decoded.hasDelay.size() && decoded.hasDelay[i] && i < decoded.delays.size();
    out.delays.push_back(frameDelayCentiseconds(hasDelay ? std::optional<double>(decoded.delays[i]) : std::nullopt));
  }
  int64_t total = 0;
  // Starting at 0 works because gcd(0, n) is n. Delays of 10, 20 and 30 give divisor 10 and total
  // 60, so 6 list entries.
  int divisor = 0;
  for (int delay : out.delays) {
    total += delay;
    divisor = std::gcd(divisor, delay);
  }
  // Every delay is at least 1, so the divisor is too.
  if (total / divisor > static_cast<int64_t>(kMaxExpandedFrames)) return std::nullopt;
  out.images.reserve(static_cast<size_t>(total / divisor));
  for (size_t i = 0; i < decoded.frames.size(); ++i) {
    ImagePtr frame = Image::fromSurface(decoded.frames[i], 1);
    if (!frame) return std::nullopt;
    // Repeats share one image pointer, so a long delay costs list entries and not pixels.
    out.images.insert(out.images.end(), static_cast<size_t>(out.delays[i] / divisor), frame);
  }
  out.duration = static_cast<double>(total) / 100;
  return out;
}

std::optional<AnimatedGIF::Frames> AnimatedGIF::framesFromURL(std::string_view fileUrl) {
  std::optional<std::string> path = animated_gif::pathOfFileUrl(fileUrl);
  if (!path) return std::nullopt;
  std::optional<base::Data> data = base::file::readData(*path);
  if (!data) return std::nullopt;
  return framesFromData(*data);
}

ImagePtr AnimatedGIF::animatedImageWithAnimatedGIFURL(std::string_view fileUrl) {
  std::optional<Frames> frames = framesFromURL(fileUrl);
  if (!frames) return nullptr;
  return Image::animated(std::move(frames->images), frames->duration);
}

ImagePtr AnimatedGIF::animatedImageWithAnimatedGIFData(const base::Data& data) {
  std::optional<Frames> frames = framesFromData(data);
  if (!frames) return nullptr;
  return Image::animated(std::move(frames->images), frames->duration);
}

std::optional<std::vector<ImagePtr>> AnimatedGIF::animatedImagesFromGIFData(std::string_view fileUrl) {
  std::optional<Frames> frames = framesFromURL(fileUrl);
  if (!frames) return std::nullopt;
  return std::move(frames->images);
}

}  // namespace parlix::ui
