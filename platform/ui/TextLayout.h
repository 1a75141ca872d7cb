#pragma once
// Measuring and laying out text with the one bundled CJK face.
//
// Metrics are deterministic: one font file in a private font configuration,
// 72 dpi (1 pt = 1 unit), no hinting. Sizes returned by sizeWithFont are
// rounded up to whole points, as the phone does.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace parlix::ui {

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };
enum class TextAlignment { Left, Center, Right, Justified, Natural };

// "As large as you like" for a constrained size.
inline constexpr double kTextUnconstrained = 1e7;

// The truncation mark put where text was cut.
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

class TextLayout {
 public:
  // Every mode wraps lines (CharWrap at any character, the others at words,
  // breaking inside a word only when it is longer than the width); the
  // truncation modes cut the last line that fits with "…". The height holds
  // the whole lines that fit in constrainedSize.height (at least one line).
  static Size sizeWithFont(std::string_view text, const Font& font, Size constrainedSize,
                           LineBreakMode mode = LineBreakMode::WordWrap);
  // As above with at most maxLines lines (0 = no limit).
  static Size sizeWithFont(std::string_view text, const Font& font, Size constrainedSize, LineBreakMode mode,
                           int maxLines);
  // One line, no width limit.
  static Size sizeWithFont(std::string_view text, const Font& font);

  // Distance between the baselines of two lines (not rounded).
  static double lineHeight(const Font& font);
  static double ascender(const Font& font);
  // Positive: distance below the baseline.
  static double descender(const Font& font);

  // Lines the text takes when word-wrapped to `width`.
  static int numberOfLines(std::string_view text, const Font& font, double width);

  // The text of each line as shown, with "…" where it was truncated.
  static std::vector<std::string> displayedLines(std::string_view text, const Font& font, Size constrainedSize,
                                                 LineBreakMode mode = LineBreakMode::WordWrap, int maxLines = 0);
};

}  // namespace parlix::ui
