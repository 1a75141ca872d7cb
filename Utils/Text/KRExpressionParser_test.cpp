// Expression tokens turned into inline placeholders, and the token splitter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Text/ExpressionLabel.h"
#include "Utils/Text/KRExpressionParser.h"
#include "platform/ui/AttributedString.h"

namespace parlix {
namespace kr_expression_parser_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::string_view P = ui::kAttachmentCharacter;

struct ParseCase {
  std::string name;
  std::string input;
  std::string expected;  // U+FFFC where a placeholder stands
  std::vector<std::pair<size_t, std::string>> records;  // location, file name
};

TEST(KRExpressionParserTest, ReplacesKnownTokensAndRecordsWhereThePicturesGo) {
  const std::string P2 = std::string(P);
  const std::vector<ParseCase> cases = {
      {"two in a row", "[微笑][微笑]", P2 + P2,
       {{0, "expression/Expression22_60.png"}, {1, "expression/Expression22_60.png"}}},
      {"unknown name", "a[未知]b", "a[未知]b", {}},
      {"outer brackets stay", "[[微笑]]", "[" + P2 + "]", {{1, "expression/Expression22_60.png"}}},
      {"empty brackets", "[]", "[]", {}},
      {"lone open", "[", "[", {}},
      {"lone close", "]", "]", {}},
      {"latin names", "[good][OK]", P2 + P2,
       {{0, "expression/Expression80_60.png"}, {1, "expression/Expression88_60.png"}}},
      {"case matters", "[Good][ok]", "[Good][ok]", {}},
      {"three digits", "[鱼]", P2, {{0, "expression/Expression115_60.png"}}},
      {"two digits", "[卖萌]", P2, {{0, "expression/Expression07_60.png"}}},
      {"line break inside", "[微\n笑]", "[微\n笑]", {}},
      // Locations are in the finished text: each earlier token of n units shifts by n - 1.
      {"mixed", "ab[微笑]c[未知][酷]d", "ab" + P2 + "c[未知]" + P2 + "d",
       {{2, "expression/Expression22_60.png"}, {8, "expression/Expression05_60.png"}}},
      {"surrogate pair before", "😀[酷]", "😀" + P2, {{2, "expression/Expression05_60.png"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KRExpressionParser parser;
    ui::AttributedString out = parser.attributedStringByProcessingMarkupInString(c.input);
    EXPECT_EQ(out.string(), c.expected);
    std::vector<std::pair<size_t, std::string>> records;
    for (const auto& r : parser.imagesInfo()) {
      EXPECT_EQ(r["width"].get<double>(), 18);
      EXPECT_EQ(r["height"].get<double>(), 18);
      records.emplace_back(r["location"].get<size_t>(), r["fileName"].get<std::string>());
      // The record points at a placeholder.
      EXPECT_TRUE(out.attributesAt(records.back().first).attachment.has_value());
    }
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(out.attachments().size(), c.records.size());
  }
}

TEST(KRExpressionParserTest, PlaceholderMetricsSplitTheHeight) {
  struct Case {
    double height, ascent, descent;
  };
  for (const Case& c : {Case{30, 21, 9}, Case{20, 16, 4}, Case{25, 20, 5}, Case{26, 18.2f, 7.8f},
                        Case{19, 15.2f, 3.8f}}) {
    SCOPED_TRACE(c.height);
    ui::TextAttachment a = KRExpressionParser::placeholderMetrics({32, c.height});
    EXPECT_EQ(a.width, 32);
    EXPECT_DOUBLE_EQ(a.ascent, c.ascent);
    EXPECT_DOUBLE_EQ(a.descent, c.descent);
  }
}

TEST(KRExpressionParserTest, PlaceholderCarriesOnlyItsInlineObject) {
  ui::TextAttributes styled;
  styled.font = ui::Font::systemFont(16);
  styled.foregroundColor = ui::Color::rgba(1, 0, 0);
  ui::ParagraphStyle para;
  para.lineSpacing = 4;
  styled.paragraphStyle = para;
  const ui::AttributedString input("[微笑]x", styled);

  KRExpressionParser parser;
  parser.setImageSize({32, 30});
  ui::AttributedString out = parser.attributedStringByProcessingMarkupInAttributedString(input);
  EXPECT_EQ(input.string(), "[微笑]x");  // the argument is untouched
  ui::TextAttributes at0 = out.attributesAt(0);
  ASSERT_TRUE(at0.attachment.has_value());
  EXPECT_EQ(at0.attachment->width, 32);
  EXPECT_EQ(at0.attachment->ascent, 21);
  EXPECT_EQ(at0.attachment->descent, 9);
  EXPECT_FALSE(at0.font || at0.foregroundColor || at0.paragraphStyle);
  EXPECT_EQ(out.attributesAt(1), styled);
  ASSERT_EQ(parser.imagesInfo().size(), 1u);
  EXPECT_EQ(parser.imagesInfo()[0]["width"], 32);
  EXPECT_EQ(parser.imagesInfo()[0]["height"], 30);
}

TEST(KRExpressionParserTest, ASecondTextAppendsRecordsRelativeToItself) {
  KRExpressionParser parser;
  parser.attributedStringByProcessingMarkupInString("[酷]");
  parser.setImageSize({22, 20});
  parser.attributedStringByProcessingMarkupInString("ab[微笑]");
  ASSERT_EQ(parser.imagesInfo().size(), 2u);
  EXPECT_EQ(parser.imagesInfo()[0]["location"], 0);
  EXPECT_EQ(parser.imagesInfo()[0]["width"], 18);
  EXPECT_EQ(parser.imagesInfo()[1]["location"], 2);
  EXPECT_EQ(parser.imagesInfo()[1]["width"], 22);
  // Each call of tagMappings starts its own shift at 0.
  ASSERT_EQ(parser.tagMappings().size(), 1u);
  EXPECT_EQ(parser.tagMappings().front().first, KRExpressionParser::kTokenPattern);
}

TEST(ExpressionLabelSplitTest, CutsPlainRunsAndShortTokens) {
  struct Case {
    std::string text;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"ab[微笑]cd", {"ab", "[微笑]", "cd"}},
      {"[微笑][酷]", {"[微笑]", "[酷]"}},
      {"x[abcdefgh]", {"x[abcdefgh]"}},
      {"[abcdefgh]", {"[abcdefgh]"}},
      {"[a[b]", {"[a", "[b]"}},
      {"", {}},
      {"[abcde]", {"[abcde]"}},      // 7 units: a token
      {"x[abcdef]", {"x[abcdef]"}},  // 8 units: plain
      {"a]b[", {"a]b["}},
      {"[[微笑]]", {"[", "[微笑]", "]"}},
      {"[]", {"[]"}},
  };
  // The label and the engine's count share one splitter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpressionLabel::splitText(c.text), c.parts);
    EXPECT_EQ(KRCommonUtils::splitExpressionText(c.text), c.parts);
  }
  EXPECT_EQ(KRCommonUtils::emojiCountInText("[]"), 1);
  EXPECT_EQ(KRCommonUtils::emojiCountInText("[a[b]"), 1);
  EXPECT_EQ(KRCommonUtils::emojiCountInText("x[abcdefgh]"), 0);
  EXPECT_EQ(KRCommonUtils::emojiCountInText("[[微笑]]"), 1);
  EXPECT_TRUE(ExpressionLabel::isToken("[abcdefgh]"));
  EXPECT_FALSE(ExpressionLabel::isToken("x[ab]"));
}

}  // namespace
}  // namespace parlix
