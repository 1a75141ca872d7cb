#include "platform/ui/AttributedString.h"

#include <gtest/gtest.h>

namespace parlix::ui {
namespace attributed_string_test {

TextAttributes colored(const Color& c) {
  TextAttributes a;
  a.foregroundColor = c;
  return a;
}

TEST(AttributedStringTest, RangesCountUtf16Units) {
  // "a", an emoji outside the BMP (two units), "中", "b".
  AttributedString s("a\xF0\x9F\x98\x80\xE4\xB8\xAD" "b");
  EXPECT_EQ(s.length(), 5u);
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
  s.append("!", colored(Color::black()));
  EXPECT_EQ(s.runs().size(), 1u);
  EXPECT_EQ(s.runs()[0].range, (TextRange{0, 12}));

  // Ranges past the end are clipped.
  s.addAttributes({10, 100}, colored(Color::blueColor()));
  EXPECT_EQ(s.runs().back().range, (TextRange{10, 2}));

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
  EXPECT_EQ(s.string().substr(3, 3), kAttachmentCharacter);

  TextAttributes a;
  a.custom["link"] = "x";
  a.underline = true;
  TextAttributes b;
  b.custom["id"] = "7";
  b.underline = false;
  a.merge(b);
  EXPECT_EQ(a.custom.size(), 2u);
  EXPECT_FALSE(*a.underline);
  // Invalid bytes are replaced, not kept.
  EXPECT_EQ(AttributedString("a\xC0\xAF").string(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace parlix::ui
