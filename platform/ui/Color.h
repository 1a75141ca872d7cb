/*
 * A small value type whose factories all end in four doubles. The integer forms funnel through
 * rgb255(), which divides by 255, and nothing clamps, so callers must pass components already in
 * range.
 */
#pragma once
// RGBA colour, components 0..1.

#include <cstdint>
#include <string_view>

namespace parlix::ui {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 0;
  // Compares the doubles exactly: rgb255(128, 128, 128) is about 0.502 per component and so
  // differs from gray().
  bool operator==(const Color&) const = default;

  static constexpr Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  // 0..255 components, the way designs give them.
  static constexpr Color rgb255(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
  static constexpr Color white(double w, double a = 1) { return {w, w, w, a}; }
  // 0xRRGGBB.
  static constexpr Color hex(uint32_t rgb, double a = 1) {
    // Each shift and mask isolates one byte: 0x336699 gives 51, 102 and 153, or 0.2, 0.4 and 0.6.
    return rgb255(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff), a);
  }
  // 24-bit 0xRRGGBB with an alpha; bits above 23 are ignored.
  static constexpr Color colorWithHex(uint32_t rgb, double alpha) { return hex(rgb & 0xffffff, alpha); }
  // "#RRGGBB", "RRGGBB", "#RRGGBBAA" or "#RGB"; clear on malformed text.
  static Color fromHexString(std::string_view text);

  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
  static constexpr Color gray() { return {0.5, 0.5, 0.5, 1}; }
  static constexpr Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
  static constexpr Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
  static constexpr Color redColor() { return {1, 0, 0, 1}; }
  static constexpr Color greenColor() { return {0, 1, 0, 1}; }
  static constexpr Color blueColor() { return {0, 0, 1, 1}; }

  Color withAlpha(double a) const { return {red, green, blue, a}; }
  // Looks at alpha alone, so white with alpha 0 is clear yet not equal to clear().
  bool isClear() const { return alpha == 0; }
};

}  // namespace parlix::ui
