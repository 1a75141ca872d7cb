/*
 * Checks the text functions, largely through tables of input and expected result, from encoding
 * and UTF-16 ranges to graphemes, ordering, trimming and regular expressions. The shared emoji
 * constants have different lengths in bytes, units, code points and perceived characters, so a
 * function that mixes up two measures gives a wrong number. Expected ranges are in UTF-16 units,
 * except for ByteRange values and cursor results, which are bytes.
 */
#include "platform/base/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace parlix::base::text {
namespace text_test {

// Emoji and marks used across the tables.
const std::string kGrin = "\xF0\x9F\x98\x80";                          // U+1F600, 2 units
// Each person takes two units and each joiner one: 2 + 1 + 2 + 1 + 2 = 8, from five code points
// that form one perceived character.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                            "\xF0\x9F\x91\xA7";                        // man ZWJ woman ZWJ girl, 8 units
const std::string kFlagCN = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";        // regional indicators C N, 4 units
const std::string kThumbDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF";     // thumbs up + skin tone, 4 units
// Two code points that count separately in length16 and serviceLength but form one grapheme.
const std::string kEAcute = "e\xCC\x81";                               // e + combining acute, 2 units

TEST(TextEncoding, LengthsAndRoundTrips) {
  struct Case {
    std::string s;
    size_t length16;
    size_t service;
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 2},
      {"abcd", 4, 2},
      {"中文", 2, 2},
      {"a中", 2, 2},
      {"a中b", 3, 2},
      {kGrin, 2, 1},
      {"a" + kGrin, 3, 2},
      {kFamily, 8, 5},
      {kEAcute, 2, 2},
      {"\xFF", 1, 1},  // an invalid byte stands for one U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(length16(c.s), c.length16) << c.s;
    // Counts code points, not graphemes: the family gives 5, and e with its combining accent gives
    // 1 + (1 + 1) / 2 = 2.
    EXPECT_EQ(serviceLength(c.s), c.service) << c.s;
    EXPECT_EQ(toUtf16(c.s).size(), c.length16) << c.s;
    // Only valid text survives the round trip; the byte FF would come back as the three bytes of
    // U+FFFD.
    if (isValidUtf8(c.s)) {
      EXPECT_EQ(fromUtf16(toUtf16(c.s)), c.s);
    }
  }
  // Pins the values and order of the pair, which the size check above cannot see.
  EXPECT_EQ(toUtf16(kGrin), std::u16string(u"\xD83D\xDE00"));
  // A lead followed by a letter and a trail at the very end are both unpaired. The literals are
  // split because "b" would otherwise be read as one more hex digit of the escape before it.
  EXPECT_EQ(fromUtf16(u"a\xD800" "b\xDC00"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(TextEncoding, ValidatesUtf8Strictly) {
  // The rows starting with E0, ED and F4 80-style tails have proper continuation bytes; where they
  // are invalid, only the narrowed range of the second byte turns them down.
  struct Case {
    std::string s;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"中文" + kGrin, true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC3", false},              // truncated
      {"\xE4\xB8", false},          // truncated three-byte
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xFE", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.s), c.valid) << testing::PrintToString(c.s);
  }
}

TEST(TextEncoding, TellsVisibleAndControlCharacters) {
  struct Case {
    std::string s;
    bool visible;
    bool control;
  };
  // The row with "\0" passes its length, since a string built from the bare literal would end at
  // the zero.
  const Case cases[] = {
      {"Mei", true, false},
      {"字", true, false},
      {" \u3000\u200b", false, false},
      {"\u3164\ufeff\u2060\u00ad", false, false},  // fillers and format characters draw nothing
      {"\u2800\u2800", false, false},                // the blank braille pattern
      {"\uffa0\u115f\u1160\U0001D159", false, false},  // more fillers, the null notehead
      {"\u2800\u3164a", true, false},
      {"\t\n", false, true},
      {std::string("a\0b", 3), true, true},
      {"a\u0085b", true, true},
      {"\u200b😀", true, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasVisibleCharacter(c.s), c.visible) << testing::PrintToString(c.s);
    EXPECT_EQ(hasControlCharacter(c.s), c.control) << testing::PrintToString(c.s);
  }
}

TEST(TextEncoding, DecodesNamedCharacterSets) {
  struct Case {
    std::string bytes;
    const char* charset;
    std::optional<std::string> utf8;
  } cases[] = {
      {"\xC4\xE3\xBA\xC3", "GBK", "\xE4\xBD\xA0\xE5\xA5\xBD"},          // 你好
      {"\xC4\xE3\xBA\xC3", "gb2312", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"caf\xE9", "ISO-8859-1", "caf\xC3\xA9"},
      {"\xE4\xBD\xA0", "utf-8", "\xE4\xBD\xA0"},
      {"a\xFF", "UTF-8", "a\xEF\xBF\xBD"},                                   // invalid byte
      {"", "GBK", ""},
      {"abc", "no-such-charset", std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing optionals keeps two results apart: empty bytes in a known set give an empty
    // string, an unknown set gives nothing.
    EXPECT_EQ(utf8FromCharset(c.bytes, c.charset), c.utf8) << c.charset;
  }
}

TEST(TextRanges, Utf16RangesMapToWholeCodePoints) {
  const std::string s = "a中" + kGrin + "b";  // units: a=0, 中=1, grin=2..3, b=4
  // The row with kNotFound also covers overflow: 1 + kNotFound would wrap to 0 and give an empty
  // result.
  struct Case {
    size_t start, len;
    std::string expected;
  } cases[] = {
      {0, 1, "a"},
      {1, 1, "中"},
      {2, 2, kGrin},
      {0, 5, s},
      {0, 100, s},
      {1, kNotFound, "中" + kGrin + "b"},
      {2, 1, ""},      // end falls inside the pair: the emoji is left out
      {3, 2, "b"},     // start inside the pair moves past it
      {1, 2, "中"},
      {5, 3, ""},
      {50, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substr16(s, c.start, c.len), c.expected) << c.start << "+" << c.len;
  }
  // In bytes, a is 0, 中 is 1 to 3, the emoji is 4 to 7 and b is 8.
  EXPECT_EQ(rangeToUtf8(s, 2, 2), (ByteRange{4, 4}));
  // The start moves on to byte 8 while the end falls back to 4, so the length must be held at 0.
  EXPECT_EQ(rangeToUtf8(s, 3, 0), (ByteRange{8, 0}));
  EXPECT_EQ(rangeToUtf8(s, 9, 9), (ByteRange{s.size(), 0}));
  // Invalid bytes keep one unit each, so ranges still line up.
  EXPECT_EQ(substr16("x\xFFy", 2, 1), "y");
}

TEST(TextRanges, CursorAgreesWithFreshWalksInAnyOrder) {
  // Pairs, a three-byte character and an invalid byte (one unit) between ASCII.
  const std::string s = "a" + kGrin + "中\xFF" + kGrin + "b";  // units: a=0, grin=1..2, 中=3, FFFD=4, grin=5..6, b=7
  // Rising, repeated, falling back and past the end: each answer must be what
  // a walk from the start gives.
  const size_t asked[] = {0, 1, 2, 2, 3, 6, 5, 0, 4, 8, 99, 2, 7};
  // These three keep their position through the whole loop, while the expected values come from
  // new cursors that start at 0.
  Utf16Cursor before(s), after(s), ranges(s);
  for (size_t i : asked) {
    // With length 0 the offset equals byteAtOrAfter(i), because the end is never placed before the
    // start.
    ByteRange fresh = rangeToUtf8(s, i, 0);
    EXPECT_EQ(before.byteAtOrBefore(i), Utf16Cursor(s).byteAtOrBefore(i)) << i;
    EXPECT_EQ(after.byteAtOrAfter(i), fresh.offset) << i;
    EXPECT_EQ(ranges.range(i, 3), rangeToUtf8(s, i, 3)) << i;
  }
  // In bytes, a is 0, the first emoji 1 to 4, 中 5 to 7, the bad byte 8, the second emoji 9 to 12
  // and b 13. Index 6 lies inside the second emoji, hence 9 before it and 13 after.
  struct Case {
    size_t index16, before, after;
  } cases[] = {{0, 0, 0}, {2, 1, 5}, {3, 5, 5}, {4, 8, 8}, {5, 9, 9}, {6, 9, 13}, {8, 14, 14}, {50, 14, 14}};
  for (const auto& c : cases) {
    // Both calls below use the same cursor, so the second goes on from where the first stopped.
    Utf16Cursor cursor(s);
    EXPECT_EQ(cursor.byteAtOrBefore(c.index16), c.before) << c.index16;
    EXPECT_EQ(cursor.byteAtOrAfter(c.index16), c.after) << c.index16;
  }
}

TEST(TextGraphemes, ComposedCharacterRanges) {
  const std::string s = "a" + kEAcute + kGrin + kFamily + kFlagCN + kThumbDark + "中";
  // a=0, é=1..2, grin=3..4, family=5..12, flag=13..16, thumb=17..20, 中=21
  struct Case {
    size_t index;
    Range expected;
  } cases[] = {
      {0, {0, 1}},   {1, {1, 2}},  {2, {1, 2}},   {4, {3, 2}},   {5, {5, 8}},
      {9, {5, 8}},   {12, {5, 8}}, {14, {13, 4}}, {16, {13, 4}}, {18, {17, 4}},
      {21, {21, 1}}, {22, {22, 0}}, {99, {22, 0}},
  };
  for (const auto& c : cases) {
    // An index anywhere inside a cluster gives the whole cluster: 9 is in the middle of the family
    // and yields {5, 8}. The text has 22 units, so 22 and 99 both give the empty range at 22.
    EXPECT_EQ(composedCharacterRange(s, c.index), c.expected) << c.index;
  }
}

TEST(TextGraphemes, CutNeverSplitsACharacter) {
  // Two flags cut at 6 units would leave half of the second, so only the first 4 remain. The thumb
  // with its skin tone needs 4, so a limit of 3 leaves nothing.
  struct Case {
    std::string s;
    size_t max16;
    std::string expected;
  } cases[] = {
      {"hello", 10, "hello"},
      {"hello", 5, "hello"},
      {"hello", 3, "hel"},
      {"中文字", 2, "中文"},
      {"ab" + kGrin, 3, "ab"},
      {"ab" + kGrin, 4, "ab" + kGrin},
      {"a" + kFamily + "b", 8, "a"},
      {"a" + kFamily + "b", 9, "a" + kFamily},
      {kFlagCN + kFlagCN, 6, kFlagCN},
      {"x" + kEAcute, 2, "x"},
      {kThumbDark, 3, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    std::string cut = cutToLength16(c.s, c.max16);
    EXPECT_EQ(cut, c.expected) << c.s << " to " << c.max16;
    // The result may fall short of the limit but must not pass it.
    EXPECT_LE(length16(cut), c.max16);
  }
}

TEST(TextCompare, CaseInsensitiveAndAffixes) {
  EXPECT_EQ(compareCaseInsensitive("Hello", "hELLO"), 0);
  EXPECT_EQ(compareCaseInsensitive("STRASSE", "straße"), 0);  // full case folding
  // The final sigma "ς" and the ordinary "σ" fold to the same letter.
  EXPECT_EQ(compareCaseInsensitive("ΣΊΣΥΦΟΣ", "σίσυφος"), 0);
  EXPECT_LT(compareCaseInsensitive("apple", "Banana"), 0);
  EXPECT_GT(compareCaseInsensitive("b", "A"), 0);
  // Code point order: a supplementary character sorts after U+FFxx.
  EXPECT_GT(compareCaseInsensitive(kGrin, "\xEF\xBD\xA1"), 0);

  EXPECT_TRUE(containsCaseInsensitive("Hello World", "o w"));
  EXPECT_TRUE(containsCaseInsensitive("中文ABC", "abc"));
  EXPECT_FALSE(containsCaseInsensitive("Hello", "xyz"));
  EXPECT_FALSE(containsCaseInsensitive("Hello", ""));

  EXPECT_TRUE(hasPrefix("http://x", "http://"));
  // A prefix longer than the text must fail without reading past its end.
  EXPECT_FALSE(hasPrefix("ht", "http"));
  EXPECT_FALSE(hasPrefix("abc", ""));
  EXPECT_TRUE(hasSuffix("photo.JPG", ".JPG"));
  EXPECT_FALSE(hasSuffix("photo.JPG", ".jpg"));
  EXPECT_FALSE(hasSuffix("g", ".jpg"));
  EXPECT_FALSE(hasSuffix("abc", ""));
}

TEST(TextCompare, NumericAwareOrder) {
  // Number and letter differences outrank case: "Photo 3" precedes "photo 20" by value, and "abc"
  // precedes "ABD" although "A" is the smaller byte.
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"a2", "a10", -1},   {"a10", "a2", 1},       {"file9.txt", "file10.txt", -1},
      {"x", "x", 0},       {"2", "10", -1},        {"abc", "ABD", -1},
      {"b1", "a20", 1},    {"Photo 3", "photo 20", -1},
  };
  for (const auto& c : cases) {
    int r = compareNumeric(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so that only its sign is tested.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  std::vector<std::string> names = {"img12", "img1", "Img3", "img2"};
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return compareNumeric(a, b) < 0; });
  // Plain byte order would give Img3, img1, img12, img2.
  EXPECT_EQ(names, (std::vector<std::string>{"img1", "img2", "Img3", "img12"}));
}

TEST(TextCase, LowerUpperTrim) {
  // This sigma stands alone after a space, so the rule for a word's last letter does not apply and
  // it becomes "σ", not "ς".
  EXPECT_EQ(lowercase("HeLLo ÄÖ Σ"), "hello äö σ");
  EXPECT_EQ(uppercase("straße abc 中"), "STRASSE ABC 中");
  // Root locale rules, not Turkish ones.
  EXPECT_EQ(lowercase("I"), "i");

  // White space inside the text stays, as in "x y"; only the ends are trimmed.
  struct Case {
    std::string s;
    std::string expected;
  } cases[] = {
      {"  abc  ", "abc"},
      {"\t\r\n abc \n", "abc"},
      {"\xE3\x80\x80中文\xE3\x80\x80", "中文"},         // ideographic space
      {"\xC2\xA0x y\xE2\x80\xA8", "x y"},               // no-break space, line separator
      {"   ", ""},
      {"", ""},
      {"a", "a"},
      {" " + kGrin + " ", kGrin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.s), c.expected) << testing::PrintToString(c.s);
  }
}

TEST(TextRegex, MatchesAndGroupsInUtf16Units) {
  EXPECT_TRUE(matches("[0-9]{11}", "13800138000"));
  EXPECT_FALSE(matches("[0-9]{11}", "13800138000x"));  // whole text only
  EXPECT_TRUE(matches("\\p{Han}+", "中文"));
  EXPECT_TRUE(matches("abc", "ABC", kCaseInsensitive));
  EXPECT_FALSE(matches("abc", "ABC"));

  // Units: emoji 0 to 1, [smile] 2 to 8, 中 at 10 between two spaces, [cry] 12 to 16. Counting code
  // points instead would put each range one too low.
  const std::string s = kGrin + "[smile] 中 [cry]";
  auto m = firstMatch("\\[(\\w+)\\](x)?", s);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->range, (Range{2, 7}));
  EXPECT_EQ(m->text, "[smile]");
  // The optional (x) takes no part in the match but keeps its place, so group numbers still line
  // up with the vector.
  ASSERT_EQ(m->groups.size(), 2u);
  EXPECT_EQ(m->groups[0], (Range{3, 5}));
  EXPECT_EQ(m->groupTexts[0], "smile");
  EXPECT_FALSE(m->groups[1].found());
  EXPECT_EQ(m->groupTexts[1], "");

  auto all = allMatches("\\[(\\w+)\\]", s);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].range, (Range{12, 5}));
  EXPECT_EQ(all[1].groupTexts[0], "cry");
  // Passing the range back to substr16 shows that both count in the same units.
  EXPECT_EQ(substr16(s, all[1].range.location, all[1].range.length), "[cry]");

  EXPECT_FALSE(firstMatch("z", s).has_value());
  // Empty matches at 0, 1 and the end, 2.
  EXPECT_EQ(allMatches("x*", "ab").size(), 3u);  // empty matches still advance

  EXPECT_EQ(replaceAll("\\[(\\w+)\\]", s, "<$1>"), kGrin + "<smile> 中 <cry>");
  // After C++ escaping the template is \$$1: a literal dollar sign, then group 1.
  EXPECT_EQ(replaceAll("(\\d+)", "a1b22", "\\$$1"), "a$1b$22");
  EXPECT_EQ(replaceAll("\\s+", "a \n b", " "), "a b");
}

TEST(TextRegex, InvalidPatternOrTemplateMatchesNothing) {
  // In turn: an unclosed group, an unclosed set, a repeat with nothing before it, reversed bounds
  // and a lone backslash.
  for (const char* bad : {"(", "[a-", "*a", "a{2,1}", "\\"}) {
    EXPECT_FALSE(isValidPattern(bad)) << bad;
    EXPECT_FALSE(matches(bad, "a")) << bad;
    EXPECT_FALSE(firstMatch(bad, "(a").has_value()) << bad;
    EXPECT_TRUE(allMatches(bad, "(a").empty()) << bad;
    EXPECT_EQ(replaceAll(bad, "(a[", "x"), "(a[") << bad;
  }
  // A template naming a group the pattern lacks leaves the text alone.
  EXPECT_EQ(replaceAll("(a)", "abc", "$3"), "abc");
  // The same pattern again comes from the cache and still works.
  EXPECT_TRUE(isValidPattern("a+"));
  // Uses the default options 0, as isValidPattern does, so both calls share one cache key.
  EXPECT_TRUE(matches("a+", "aaa"));
}

}  // namespace
}  // namespace parlix::base::text
