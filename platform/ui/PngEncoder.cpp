/*
 * Encodes 32-bit pixels as PNG into a string through libpng. One pass over the pixels decides
 * between RGB and RGBA; a second converts each row into a small buffer and hands it to libpng,
 * whose write callback appends to the result. A libpng error jumps back to the setjmp point, which
 * frees the structures and returns an empty string.
 */
#include "platform/ui/PngEncoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace parlix::ui {

namespace png_encoder {

void append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

// stride counts bytes, not pixels, so the step is taken on a byte pointer.
const uint32_t* rowAt(const uint32_t* pixels, int stride, int y) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const unsigned char*>(pixels) + size_t(y) * size_t(stride));
}

bool allOpaque(const uint32_t* pixels, int w, int h, int stride) {
  for (int y = 0; y < h; ++y) {
    const uint32_t* r = rowAt(pixels, stride, y);
    uint32_t a = 0xFF000000u;
    // The alpha bits survive only if every pixel in the row has them all set.
    for (int x = 0; x < w; ++x) a &= r[x];
    if (a != 0xFF000000u) return false;
  }
  return true;
}

// Undoes premultiplication with rounding: colour 64 at alpha 128 gives (64 * 255 + 64) / 128 =
// 128. The cap covers colours larger than their alpha. a must not be 0.
uint8_t undo(uint32_t c, uint32_t a) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); }

}  // namespace png_encoder

std::string encodeFastPng(const uint32_t* pixels, int w, int h, int stride) {
  std::string out;
  if (!pixels || w <= 0 || h <= 0) return out;
  const bool opaque = png_encoder::allOpaque(pixels, w, h, stride);
  const size_t channels = opaque ? 3 : 4;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  // Made before setjmp, so an error jump does not skip its destructor.
  std::vector<png_byte> row(size_t(w) * channels);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  out.reserve(size_t(w) * size_t(h) / 8 + 1024);
  png_set_write_fn(png, &out, png_encoder::append, png_encoder::noFlush);
  png_set_compression_level(png, 1);  // zlib's fastest
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = png_encoder::rowAt(pixels, stride, y);
    png_byte* dst = row.data();
    if (opaque) {
      for (int x = 0; x < w; ++x, dst += 3) {
        const uint32_t p = src[x];
        dst[0] = png_byte(p >> 16);
        dst[1] = png_byte(p >> 8);
        dst[2] = png_byte(p);
      }
    } else {
      for (int x = 0; x < w; ++x, dst += 4) {
        const uint32_t p = src[x], a = p >> 24;
        // Full alpha needs no division, and zero alpha would divide by zero, so it is written as
        // black.
        if (a == 255 || a == 0) {
          dst[0] = a ? png_byte(p >> 16) : 0;
          dst[1] = a ? png_byte(p >> 8) : 0;
          dst[2] = a ? png_byte(p) : 0;
        } else {
          dst[0] = png_encoder::undo((p >> 16) & 0xFF, a);
          dst[1] = png_encoder::undo((p >> 8) & 0xFF, a);
          dst[2] = png_encoder::undo(p & 0xFF, a);
        }
        dst[3] = png_byte(a);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace parlix::ui
