#pragma once
// PNG made for speed over size: screens that cross loopback and test
// screenshots, written many times and read rarely. The lowest zlib level
// with the Sub filter; three bytes a pixel when every pixel is opaque.
// Safe on any thread.

#include <cstdint>
#include <string>

namespace parlix::ui {

// `pixels`: rows of Cairo ARGB32 (premultiplied, native endian), `stride`
// bytes apart. Empty when the size is not positive or encoding fails.
std::string encodeFastPng(const uint32_t* pixels, int width, int height, int stride);

}  // namespace parlix::ui
