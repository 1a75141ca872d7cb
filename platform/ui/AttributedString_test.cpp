/*
 * Exercises attributed text whose ranges count UTF-16 units over UTF-8 storage. The cases build
 * strings from coloured pieces, then check the text, the run list and the attributes found at an
 * index, since an edit must keep all three in step. Batch replacement is mostly checked without
 * hand-written results: it is compared with single replacements made from the back, and its runs
 * are then walked to see that they join without gaps and that neighbours differ.
 */
#include "platform/ui/AttributedString.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace parlix::ui {
namespace attributed_string_test {

// Sets the colour alone; the other fields stay unset, so adding this to a range leaves a font
// already there in place.
TextAttributes colored(const Color& c) {
  TextAttributes a;
  a.foregroundColor = c;
  return a;
}

TEST(AttributedStringTest, RangesCountUtf16Units) {
  // "a", an emoji outside the BMP (two units), "中", "b".
  AttributedString s("a\xF0\x9F\x98\x80\xE4\xB8\xAD" "b");
  // 1 + 2 + 1 + 1 units, against 1 + 4 + 3 + 1 = 9 bytes of UTF-8.
  EXPECT_EQ(s.length(), 5u);
  // Index 2 lies between the halves of the emoji and goes back to byte 1; 99 is past the end and
  // is clipped to byte 9.
  struct Case {
    size_t index16, byte;
  } cases[] = {{0, 0}, {1, 1}, {2, 1} /* inside the pair */, {3, 5}, {4, 8}, {5, 9}, {99, 9}};
  for (const auto& c : cases) EXPECT_EQ(s.byteOffset(c.index16), c.byte) << c.index16;
  EXPECT_EQ(s.index16(5), 3u);
  EXPECT_EQ(s.substring({1, 2}).string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(s.substring({3, 10}).string(), "\xE4\xB8\xAD" "b");
}

TEST(AttributedStringTest, AttributesSplitMergeAndAppend) {
  AttributedString s("hello world", colored(Color::black()));
  s.addAttributes({6, 5}, colored(Color::redColor()));
  TextAttributes bold;
  bold.font = Font::boldSystemFont(15);
  // The range 4 to 8 crosses the colour seam at 6, so cuts at 4, 6 and 8 leave four runs: 0-4,
  // 4-6, 6-8 and 8-11. Only the font is set, so the red from 6 on survives.
  s.addAttributes({4, 4}, bold);
  ASSERT_EQ(s.runs().size(), 4u);
  EXPECT_EQ(s.runs()[0].range, (TextRange{0, 4}));
  EXPECT_EQ(s.runs()[1].range, (TextRange{4, 2}));
  EXPECT_EQ(s.runs()[2].range, (TextRange{6, 2}));
  EXPECT_EQ(*s.runs()[2].attributes.foregroundColor, Color::redColor());
  EXPECT_TRUE(s.runs()[2].attributes.font.has_value());
  TextRange effective;
  EXPECT_EQ(*s.attributesAt(9, &effective).foregroundColor, Color::redColor());
  EXPECT_EQ(effective, (TextRange{8, 3}));

  // Setting replaces; equal neighbours merge back into one run.
  s.setAttributes({0, 11}, colored(Color::black()));
  ASSERT_EQ(s.runs().size(), 1u);
  // The attributes equal those of the last run, so that run grows from 11 to 12 units and no
  // second one starts.
  s.append("!", colored(Color::black()));
  ASSERT_EQ(s.runs().size(), 1u);
  EXPECT_EQ(s.runs()[0].range, (TextRange{0, 12}));

  // Ranges past the end are clipped.
  s.addAttributes({10, 100}, colored(Color::blueColor()));
  EXPECT_EQ(s.runs().back().range, (TextRange{10, 2}));

  // Five units give way to three, so the string shrinks from 12 units to 10 and the text after the
  // range moves from index 5 to 3.
  s.replaceCharacters({0, 5}, AttributedString("bye", colored(Color::greenColor())));
  EXPECT_EQ(s.string(), "bye world!");
  EXPECT_EQ(s.runs().front().range, (TextRange{0, 3}));
  EXPECT_EQ(*s.runs().front().attributes.foregroundColor, Color::greenColor());
}

TEST(AttributedStringTest, AttachmentsAndMergingAttributes) {
  TextAttachment face{24, 20, 4, "face_01", nullptr};
  AttributedString s("hi ");
  s.append(AttributedString::withAttachment(face));
  s.append(" there");
  auto atts = s.attachments();
  ASSERT_EQ(atts.size(), 1u);
  EXPECT_EQ(atts[0].first, 3u);
  EXPECT_EQ(atts[0].second.payload, "face_01");
  // The three characters before the attachment are ASCII, so its byte offset is 3 as well; U+FFFC
  // takes three bytes in UTF-8.
  EXPECT_EQ(s.string().substr(3, 3), kAttachmentCharacter);

  TextAttributes a;
  a.custom["link"] = "x";
  a.underline = true;
  TextAttributes b;
  b.custom["id"] = "7";
  // A set false still counts as set, so it replaces the true; leaving the field unset would have
  // kept it.
  b.underline = false;
  a.merge(b);
  EXPECT_EQ(a.custom.size(), 2u);
  EXPECT_FALSE(*a.underline);
  // Invalid bytes are replaced, not kept.
  EXPECT_EQ(AttributedString("a\xC0\xAF").string(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(AttributedStringTest, ReplacingManyRangesAtOnceMatchesOneAtATime) {
  // Coloured runs, a pair outside the BMP and a three-byte character, so the
  // cuts fall on run seams, inside runs and beside the pair.
  AttributedString base("ab", colored(Color::black()));
  base.append("\xF0\x9F\x98\x80" "cd", colored(Color::redColor()));
  base.append("\xE4\xB8\xAD" "efgh", colored(Color::black()));  // units: a b pair(2,3) c d 中 e f g h
  const AttributedString face = AttributedString::withAttachment({20, 16, 4, "face", nullptr});
  const AttributedString blue("XY", colored(Color::blueColor()));
  using Edits = std::vector<std::pair<TextRange, AttributedString>>;
  // The base is 11 units long, so {11, 0} inserts at the very end and {8, 50} is cut to three
  // units. {3, 1} begins in the middle of the pair at 2-3.
  struct Case {
    const char* name;
    Edits edits;
  } cases[] = {
      {"none", {}},
      {"seams and middles", {{{1, 1}, face}, {{4, 2}, blue}, {{7, 1}, face}}},
      {"touching, first and last", {{{0, 2}, face}, {{2, 2}, face}, {{9, 2}, blue}}},
      {"empty ranges insert", {{{0, 0}, blue}, {{6, 0}, face}, {{11, 0}, blue}}},
      {"whole text", {{{0, 11}, blue}}},
      {"inside the pair", {{{3, 1}, face}, {{5, 1}, blue}}},
      {"past the end", {{{2, 2}, face}, {{8, 50}, blue}}},
  };
  for (const auto& c : cases) {
    AttributedString once = base;
    once.replaceCharacters(c.edits);
    // One at a time from the back, so earlier ranges still hold.
    AttributedString stepwise = base;
    for (auto e = c.edits.rbegin(); e != c.edits.rend(); ++e) stepwise.replaceCharacters(e->first, e->second);
    EXPECT_EQ(once, stepwise) << c.name << ": " << once.string() << " / " << stepwise.string();
    EXPECT_EQ(once.length(), stepwise.length()) << c.name;
    // One replacement for every range: the face in place of each text.
    std::vector<TextRange> ranges;
    AttributedString facesStepwise = base;
    for (auto e = c.edits.rbegin(); e != c.edits.rend(); ++e) {
      // The loop runs backwards, so inserting at the front restores the ascending order that the
      // batch call needs.
      ranges.insert(ranges.begin(), e->first);
      facesStepwise.replaceCharacters(e->first, face);
    }
    AttributedString faces = base;
    faces.replaceCharacters(ranges, face);
    EXPECT_EQ(faces, facesStepwise) << c.name << ": " << faces.string() << " / " << facesStepwise.string();
    // Runs stay merged and cover the text.
    size_t at = 0;
    // The end of the run before is kept in `at`, so a gap or an overlap shows up as a wrong start.
    for (size_t i = 0; i < once.runs().size(); ++i) {
      EXPECT_EQ(once.runs()[i].range.location, at) << c.name;
      if (i > 0) EXPECT_FALSE(once.runs()[i].attributes == once.runs()[i - 1].attributes) << c.name;
      at = once.runs()[i].range.end();
    }
    EXPECT_EQ(at, once.length()) << c.name;
  }

  // A cut inside a pair keeps the whole pair, in its own colour.
  AttributedString pair("a", colored(Color::black()));
  pair.append("\xF0\x9F\x98\x80", colored(Color::redColor()));
  pair.append("c", colored(Color::black()));
  // Index 2 is inside the pair at 1-2, so the cut moves back to 1 and the result has three units
  // although two were asked for.
  AttributedString fromPair = pair.substring({2, 2});
  EXPECT_EQ(fromPair.string(), "\xF0\x9F\x98\x80" "c");
  ASSERT_EQ(fromPair.runs().size(), 2u);
  EXPECT_EQ(fromPair.runs()[0].range, (TextRange{0, 2}));
  EXPECT_EQ(*fromPair.runs()[0].attributes.foregroundColor, Color::redColor());
  EXPECT_EQ(fromPair.runs()[1].range, (TextRange{2, 1}));

  AttributedString s = base;
  s.replaceCharacters(Edits{{{1, 1}, face}, {{4, 2}, blue}});
  EXPECT_EQ(s.string(), "a" + std::string(kAttachmentCharacter) + "\xF0\x9F\x98\x80XY\xE4\xB8\xAD" "efgh");
  EXPECT_EQ(s.attachments().size(), 1u);
  // The attachment swaps one unit for one, so the pair stays at 2-3 and XY takes the place of cd
  // at 4-5.
  EXPECT_EQ(*s.attributesAt(4).foregroundColor, Color::blueColor());
  EXPECT_EQ(*s.attributesAt(2).foregroundColor, Color::redColor());
}

TEST(AttributedStringTest, AttributesAtFindsTheRunOfEveryIndex) {
  AttributedString s;
  const Color colors[] = {Color::black(), Color::redColor(), Color::blueColor()};
  // Neighbours get different colours, so nothing merges and 30 runs remain; eight of them hold two
  // units, which makes 38 units in all.
  for (int i = 0; i < 30; ++i) s.append(i % 4 == 0 ? "xy" : "z", colored(colors[i % 3]));
  size_t index = 0;
  for (const auto& run : s.runs()) {
    for (size_t k = run.range.location; k < run.range.end(); ++k, ++index) {
      TextRange effective;
      EXPECT_EQ(s.attributesAt(k, &effective), run.attributes) << k;
      EXPECT_EQ(effective, run.range) << k;
    }
  }
  EXPECT_EQ(index, s.length());
  TextRange effective;
  // The index just past the last unit belongs to no run: it yields empty attributes and a
  // zero-length range at the end.
  EXPECT_TRUE(s.attributesAt(s.length(), &effective).empty());
  EXPECT_EQ(effective, (TextRange{s.length(), 0}));
}

}  // namespace
}  // namespace parlix::ui
