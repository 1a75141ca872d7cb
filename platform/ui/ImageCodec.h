#pragma once
// Internal to Image: JPEG, PNG and GIF bytes to and from Cairo ARGB32 surfaces.
// Decoders never crash on bad bytes: they fail and leave nothing behind.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/Data.h"

extern "C" {
typedef struct _cairo_surface cairo_surface_t;
}

namespace parlix::ui::codec {

// Pictures larger than this (per side, and in pixels over all frames) are refused.
inline constexpr int kMaxSide = 16384;
inline constexpr int64_t kMaxTotalPixels = 64ll * 1024 * 1024;

struct Decoded {
  // Owned references; release with clear().
  std::vector<cairo_surface_t*> frames;
  std::vector<double> delays;  // seconds, GIF only
  std::vector<bool> hasDelay;  // the frame had a graphic control block (GIF only)
  int loopCount = 1;           // 0 = for ever
  bool isGif = false;
  ~Decoded() { clear(); }
  void clear();
};

bool decode(const uint8_t* data, size_t size, Decoded& out);
base::Data encodeJpeg(cairo_surface_t* surface, double quality);
base::Data encodePng(cairo_surface_t* surface);
base::Data encodeGif(const std::vector<cairo_surface_t*>& frames, const std::vector<double>& delays, int loopCount);

// The fixed palette: 6 levels of red, 7 of green, 6 of blue; index 252 is transparent.
inline constexpr int kGifTransparentIndex = 252;
int gifPaletteIndex(uint8_t r, uint8_t g, uint8_t b);

}  // namespace parlix::ui::codec
