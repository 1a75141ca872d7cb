/*
 * Pins down the measuring and wrapping results of TextLayout with exact numbers, which hold as
 * long as the bundled face and its unhinted metrics stay the same. Most cases use the 15 point
 * system font, whose line height is about 17.585, and a width of 100. Expected heights follow from
 * that: line count times line height, rounded up once at the end. A change of font or rounding
 * shows up here first.
 */
#include "platform/ui/TextLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace parlix::ui {
namespace text_layout_test {

constexpr std::string_view kSentence = "the quick brown fox jumps over the lazy dog";
// Seventeen characters of one em: at 15 points they take 255, so a width of 100 holds six of them
// (90) and the text has to wrap or be cut.
constexpr std::string_view kChinese = "我们今天去公园玩了很长时间非常开心";

// Two CJK characters at 15 points are 30 wide, and the line height 17.585 rounds up to 18. At 13
// points the height is about 15.24, hence 16.
TEST(TextLayoutTest, SingleLineSizesAreExactAndRoundedUp) {
  struct Case {
    std::string_view text;
    Font font;
    Size expected;
  } cases[] = {
      // Every CJK character is one em wide.
      {"你好", Font::systemFont(13), {26, 16}},
      {"你好", Font::systemFont(15), {30, 18}},
      {"你好", Font::systemFont(17), {34, 20}},
      {"Hello", Font::systemFont(13), {31, 16}},
      {"Hello", Font::systemFont(15), {35, 18}},
      {"Hello", Font::systemFont(17), {40, 20}},
      {"Hello 你好", Font::systemFont(15), {69, 18}},
      {"iiii", Font::systemFont(15), {16, 18}},
      {"WWWW", Font::systemFont(15), {54, 18}},
      // Synthetic bold keeps the advances of the regular face.
      {"你好", Font::boldSystemFont(15), {30, 18}},
      {"Hello", Font::boldSystemFont(17), {40, 20}},
      // Named fonts map to the same face.
      {"Hello", Font::named("Helvetica", 15), {35, 18}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.font.pointSize));
    EXPECT_EQ(TextLayout::sizeWithFont(c.text, c.font), c.expected);
    // The general overload has no line limit, yet must agree with the one-line overload, since
    // these texts have no line breaks and the width is unconstrained.
    EXPECT_EQ(TextLayout::sizeWithFont(c.text, c.font, {kTextUnconstrained, kTextUnconstrained}), c.expected);
  }
}

TEST(TextLayoutTest, LineMetricsScaleWithThePointSize) {
  EXPECT_NEAR(TextLayout::lineHeight(Font::systemFont(15)), 17.585, 0.001);
  for (double pt : {13.0, 15.0, 17.0}) {
    Font f = Font::systemFont(pt);
    // Unhinted metrics: the same proportions at every size.
    EXPECT_NEAR(TextLayout::lineHeight(f) / pt, 17.585 / 15, 0.001) << pt;
    // The tolerance covers floating-point error alone, as the descent is derived from the other
    // two values.
    EXPECT_NEAR(TextLayout::ascender(f) + TextLayout::descender(f), TextLayout::lineHeight(f), 1e-9);
    EXPECT_GT(TextLayout::ascender(f), 3 * TextLayout::descender(f));
  }
}

TEST(TextLayoutTest, WordWrapKeepsWordsWholeAndCharWrapFillsLines) {
  Font f = Font::systemFont(15);
  auto words = TextLayout::displayedLines(kSentence, f, {100, kTextUnconstrained}, LineBreakMode::WordWrap);
  auto chars = TextLayout::displayedLines(kSentence, f, {100, kTextUnconstrained}, LineBreakMode::CharWrap);
  // Stops the test here if there are too few lines, because the next checks index into the vector.
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(words[0], "the quick ");
  EXPECT_EQ(words[1], "brown fox ");
  EXPECT_EQ(chars[0], "the quick bro");
  // Filling lines by character may not need more lines than keeping words whole; equal counts
  // pass.
  EXPECT_LT(chars.size(), words.size() + 1);
  // Wrapped lines keep their trailing spaces, so joining them must give back the source with
  // nothing lost or doubled.
  std::string joined;
  for (const auto& l : words) joined += l;
  EXPECT_EQ(joined, kSentence);
  for (const auto& l : words) {
    EXPECT_LE(TextLayout::sizeWithFont(l, f).width, 100 + 5) << l;  // a trailing space may hang over
  }
  // The unrounded line height is multiplied before rounding. Three lines give 52.755, so 53, where
  // three rounded lines would give 54.
  double lh = TextLayout::lineHeight(f);
  EXPECT_EQ(TextLayout::sizeWithFont(kSentence, f, {100, kTextUnconstrained}).height,
            std::ceil(words.size() * lh));
  EXPECT_EQ(TextLayout::numberOfLines(kSentence, f, 100), static_cast<int>(words.size()));
  EXPECT_EQ(TextLayout::numberOfLines(kSentence, f, kTextUnconstrained), 1);
  // A word longer than the width is broken inside.
  auto longWord = TextLayout::displayedLines("abcdefghijklmnopqrstuvwxyz", f, {60, kTextUnconstrained});
  EXPECT_GT(longWord.size(), 1u);
  // CJK breaks between any two characters.
  EXPECT_EQ(TextLayout::displayedLines(kChinese, f, {100, kTextUnconstrained})[0], "我们今天去公");
  // Explicit newlines start lines.
  EXPECT_EQ(TextLayout::numberOfLines("a\nb\nc", f, 100), 3);
}

// Two lines take 35.17, which fits in 40, while a third would need 52.755. Only the last visible
// line is cut, and Clip and WordWrap drop the rest without a mark.
TEST(TextLayoutTest, TruncationPutsTheEllipsisWhereTheModeSays) {
  Font f = Font::systemFont(15);
  struct Case {
    LineBreakMode mode;
    std::vector<std::string> sentence;  // two lines fit in 100 x 40
    std::string chinese;                // one line fits in 100 x 20
  } cases[] = {
      {LineBreakMode::TruncateTail, {"the quick ", "brown fox j…"}, "我们今天去…"},
      {LineBreakMode::TruncateHead, {"the quick ", "… the lazy dog"}, "…间非常开心"},
      {LineBreakMode::TruncateMiddle, {"the quick ", "brown …y dog"}, "我们今…开心"},
      {LineBreakMode::Clip, {"the quick ", "brown fox "}, "我们今天去公"},
      {LineBreakMode::WordWrap, {"the quick ", "brown fox "}, "我们今天去公"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(TextLayout::displayedLines(kSentence, f, {100, 40}, c.mode), c.sentence);
    EXPECT_EQ(TextLayout::displayedLines(kChinese, f, {100, 20}, c.mode), std::vector<std::string>{c.chinese});
    Size s = TextLayout::sizeWithFont(kSentence, f, {100, 40}, c.mode);
    EXPECT_LE(s.width, 100);
    // The two lines' 35.17 rounded up; where the mark goes does not change the height.
    EXPECT_EQ(s.height, 36);
  }
  // The tail cut measures what is shown: five characters and the ellipsis.
  Size tail = TextLayout::sizeWithFont(kChinese, f, {100, 20}, LineBreakMode::TruncateTail);
  // Five characters of 15 make 75. The ellipsis width is already rounded up, and adding a whole
  // number to it equals rounding up the sum.
  EXPECT_EQ(tail.width, std::ceil(75 + TextLayout::sizeWithFont("…", f).width - 1e-9));
  // Text that fits is never cut.
  EXPECT_EQ(TextLayout::displayedLines("short", f, {100, 20}, LineBreakMode::TruncateTail),
            std::vector<std::string>{"short"});
  // A cut paragraph ending before a hidden one still shows the mark.
  EXPECT_EQ(TextLayout::displayedLines("one\ntwo", f, {100, 20}, LineBreakMode::TruncateTail),
            std::vector<std::string>{"one…"});
}

// The stricter of the two limits wins: a height of 40 with maxLines 3 still gives 2 lines. A
// height of exactly three lines holds three, and 0.01 less holds two.
TEST(TextLayoutTest, LineLimitsAndHeightLimits) {
  Font f = Font::systemFont(15);
  double lh = TextLayout::lineHeight(f);
  int all = TextLayout::numberOfLines(kSentence, f, 100);
  // The sentence must need more than three lines, or the limits in the table would not cut
  // anything.
  ASSERT_GT(all, 3);
  struct Case {
    Size constrained;
    int maxLines;
    int lines;
  } cases[] = {
      {{100, kTextUnconstrained}, 0, all},
      {{100, kTextUnconstrained}, 2, 2},
      {{100, kTextUnconstrained}, 1, 1},
      {{100, 40}, 0, 2},
      {{100, 40}, 3, 2},
      {{100, 3 * lh}, 0, 3},
      {{100, 3 * lh - 0.01}, 0, 2},
      // Always at least one line, however low.
      {{100, 5}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constrained.height);
    Size s = TextLayout::sizeWithFont(kSentence, f, c.constrained, LineBreakMode::WordWrap, c.maxLines);
    EXPECT_EQ(s.height, std::ceil(c.lines * lh));
    EXPECT_EQ(TextLayout::displayedLines(kSentence, f, c.constrained, LineBreakMode::WordWrap, c.maxLines).size(),
              static_cast<size_t>(c.lines));
  }
  // A line limit causes truncation just as a height limit does, even with unconstrained height.
  auto cut = TextLayout::displayedLines(kSentence, f, {100, kTextUnconstrained}, LineBreakMode::TruncateTail, 1);
  EXPECT_EQ(cut, std::vector<std::string>{"the quick br…"});
}

// The broken sample contains a zero byte, so its length of 5 is given explicitly; taken as a plain
// C string it would end after three bytes.
TEST(TextLayoutTest, EmptyAndBrokenText) {
  Font f = Font::systemFont(15);
  // Empty text measures zero in both directions, not one line high.
  EXPECT_EQ(TextLayout::sizeWithFont("", f), Size());
  EXPECT_EQ(TextLayout::numberOfLines("", f, 100), 0);
  // Bad bytes are shown as replacement characters, never a crash.
  Size bad = TextLayout::sizeWithFont(std::string_view("a\xff\xfe\0b", 5), f);
  EXPECT_GT(bad.width, TextLayout::sizeWithFont("ab", f).width);
  EXPECT_EQ(bad.height, 18);
  // These are the first two bytes of a three-byte character; the cut sequence still measures as
  // one line.
  EXPECT_EQ(TextLayout::sizeWithFont("\xe4\xbd", f).height, 18);
}

}  // namespace
}  // namespace parlix::ui
