// Expression tokens turned into inline placeholders, and the token splitter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Text/ExpressionLabel.h"
#include "Utils/Text/KRExpressionParser.h"
#include "platform/ui/AttributedString.h"

namespace parlix {
namespace kr_expression_parser_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Tables of inputs fix what the parser puts in place of tokens, where its records point and how
// tokens() cuts a text. The same inputs, and random ones, are then read a second time by the
// regular expression, and the hand-written scan has to agree with it through three entry points.
// Records pile up in a parser, so the comparisons use a new parser for each text. The last test
// covers a separate splitter with rules of its own. The constant is the character a placeholder
// leaves in the text.
constexpr std::string_view P = ui::kAttachmentCharacter;

// Record locations count UTF-16 units of the finished text, not of the input and not bytes. A case
// without a known token expects its input back and no records.
struct ParseCase {
  std::string name;
  std::string input;
  std::string expected;  // U+FFFC where a placeholder stands
  std::vector<std::pair<size_t, std::string>> records;  // location, file name
};

TEST(KRExpressionParserTest, ReplacesKnownTokensAndRecordsWhereThePicturesGo) {
  const std::string P2 = std::string(P);
  // In "mixed" the first token starts at 2 and has 4 units, so it gives up 3. The second starts at
  // 11 in the input and is recorded at 11 - 3 = 8; the unknown name between them shifts nothing.
  // The emoji takes two units, which puts the token after it at 2. A line break is allowed inside
  // brackets, but the name it makes is not in the table.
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
    // A parser kept from the case before would still hold that case's records.
    KRExpressionParser parser;
    ui::AttributedString out = parser.attributedStringByProcessingMarkupInString(c.input);
    EXPECT_EQ(out.string(), c.expected);
    std::vector<std::pair<size_t, std::string>> records;
    for (const auto& r : parser.imagesInfo()) {
      // 18 x 18 is the size of a parser that was given none.
      EXPECT_EQ(r.size.width, 18);
      EXPECT_EQ(r.size.height, 18);
      records.emplace_back(r.location, r.fileName());
      // The record points at a placeholder.
      EXPECT_TRUE(out.attributesAt(records.back().first).attachment.has_value());
    }
    EXPECT_EQ(records, c.records);
    // Together with the check in the loop this rules out a placeholder without a record.
    EXPECT_EQ(out.attachments().size(), c.records.size());
  }
}

// The reading by the token pattern, as the parser once did it: every match
// of a known name becomes a placeholder, its record shifted by the units the
// tokens before it gave up.
struct PatternReading {
  ui::AttributedString text;
  std::vector<ExpressionImage> images;
};

// Uses the same name table and placeholder as the parser, so it checks how tokens are found and
// placed, not the table or the metrics.
PatternReading readByPattern(const ui::AttributedString& input, ui::Size size) {
  PatternReading out{input, {}};
  std::vector<ui::TextRange> ranges;
  size_t shift = 0;
  for (const auto& m : base::text::allMatches(KRExpressionParser::kTokenPattern, input.string())) {
    const int index = utils::KRUIUtils::getExpressionIndexByMeans(m.text);
    if (index == 0) continue;
    // Match locations refer to the input. In "[酷][酷]" the second match is at 3, and the first gave
    // up 2 units, so its record says 1.
    out.images.push_back({size, index, m.range.location - shift});
    shift += m.range.length - 1;
    ranges.push_back({m.range.location, m.range.length});
  }
  // The ranges are replaced together at the end: replacing one at a time would move the text under
  // the ranges still to come.
  if (!ranges.empty()) out.text.replaceCharacters(ranges, KRExpressionParser::placeholder(size));
  return out;
}

// Runs the string, the attributed and the in-place operation on one input and holds text and
// records of each against the pattern reading.
void expectSameAsPatternReading(const std::string& input) {
  const ui::AttributedString attributed(input);
  // A size other than the default, so that a path ignoring setImageSize would show up in the
  // records and the metrics.
  const PatternReading want = readByPattern(attributed, {22, 20});
  KRExpressionParser fromString, fromAttributed, inPlace;
  fromString.setImageSize({22, 20});
  fromAttributed.setImageSize({22, 20});
  inPlace.setImageSize({22, 20});
  EXPECT_EQ(fromString.attributedStringByProcessingMarkupInString(input), want.text);
  EXPECT_EQ(fromString.imagesInfo(), want.images);
  EXPECT_EQ(fromAttributed.attributedStringByProcessingMarkupInAttributedString(attributed), want.text);
  EXPECT_EQ(fromAttributed.imagesInfo(), want.images);
  // A copy, because the in-place operation changes its argument.
  ui::AttributedString edited = attributed;
  inPlace.processMarkupInAttributedString(edited);
  EXPECT_EQ(edited, want.text);
  EXPECT_EQ(inPlace.imagesInfo(), want.images);
}

TEST(KRExpressionParserTest, TokensCoverTheTextAndAgreeWithThePattern) {
  using K = ExpressionToken::Kind;
  // Owns its text, unlike ExpressionToken, whose view points into the parsed string.
  struct Piece {
    K kind;
    std::string text;
    size_t location, length;
    int index;
  };
  struct Case {
    std::string name;
    std::string input;  // read as an attributed string reads it
    std::vector<Piece> pieces;
  };
  // Ranges are in UTF-16 units: "[未知][Good]x" is 4 + 6 + 1 = 11 long, and unknown names join the
  // plain text around them in one piece. The bytes C1 9B are an overlong form of "[" and must not
  // open a token. The NUL case states its length of 9 bytes, 5 for the token, 1 for the NUL and 3
  // for the surrogate, since a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"plain", "今天吃饭", {{K::Text, "今天吃饭", 0, 4, 0}}},
      {"only a token", "[微笑]", {{K::Expression, "[微笑]", 0, 4, 22}}},
      {"around", "a[酷]b", {{K::Text, "a", 0, 1, 0}, {K::Expression, "[酷]", 1, 3, 5}, {K::Text, "b", 4, 1, 0}}},
      {"unknown names stay text", "[未知][Good]x[鱼]",
       {{K::Text, "[未知][Good]x", 0, 11, 0}, {K::Expression, "[鱼]", 11, 3, 115}}},
      {"nested: the inner one", "[[微笑]]",
       {{K::Text, "[", 0, 1, 0}, {K::Expression, "[微笑]", 1, 4, 22}, {K::Text, "]", 5, 1, 0}}},
      {"an open bracket restarts", "[a[酷]", {{K::Text, "[a", 0, 2, 0}, {K::Expression, "[酷]", 2, 3, 5}}},
      {"empty brackets then a token", "[][酷]", {{K::Text, "[]", 0, 2, 0}, {K::Expression, "[酷]", 2, 3, 5}}},
      {"never closed", "[酷", {{K::Text, "[酷", 0, 2, 0}}},
      {"line break in a name", "[微\n笑]", {{K::Text, "[微\n笑]", 0, 5, 0}}},
      {"surrogate pair before", "😀[酷]", {{K::Text, "😀", 0, 2, 0}, {K::Expression, "[酷]", 2, 3, 5}}},
      {"neighbours", "[good][OK]", {{K::Expression, "[good]", 0, 6, 80}, {K::Expression, "[OK]", 6, 4, 88}}},
      // Bytes that are no UTF-8 read as U+FFFD: a name broken by one is unknown.
      {"broken byte before", "\xff[酷]", {{K::Text, "\xEF\xBF\xBD", 0, 1, 0}, {K::Expression, "[酷]", 1, 3, 5}}},
      {"broken byte inside", "[微\xe5笑]", {{K::Text, "[微\xEF\xBF\xBD笑]", 0, 5, 0}}},
      {"cut sequence at the end", "[酷]\xe4\xb8",
       {{K::Expression, "[酷]", 0, 3, 5}, {K::Text, "\xEF\xBF\xBD\xEF\xBF\xBD", 3, 2, 0}}},
      {"an overlong bracket is no bracket", "\xc1\x9b酷]", {{K::Text, "\xEF\xBF\xBD\xEF\xBF\xBD酷]", 0, 4, 0}}},
      {"NUL and a surrogate's bytes", std::string("[酷]\0\xed\xa0\x80", 9),
       {{K::Expression, "[酷]", 0, 3, 5}, {K::Text, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3, 4, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // tokens() expects well-formed UTF-8, so broken bytes are turned into U+FFFD here before the
    // text is cut.
    const ui::AttributedString read(c.input);
    std::vector<Piece> got;
    for (const auto& t : KRExpressionParser::tokens(read.string()))
      got.push_back({t.kind, std::string(t.text), t.range.location, t.range.length, t.index});
    // Ends the test on a wrong count, as the loop below indexes both lists.
    ASSERT_EQ(got.size(), c.pieces.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].kind, c.pieces[i].kind);
      EXPECT_EQ(got[i].text, c.pieces[i].text);
      EXPECT_EQ(got[i].location, c.pieces[i].location);
      EXPECT_EQ(got[i].length, c.pieces[i].length);
      EXPECT_EQ(got[i].index, c.pieces[i].index);
    }
    expectSameAsPatternReading(c.input);
  }

  // Made-up texts of names, brackets, broken bytes and filler, read both ways.
  const std::vector<std::string> parts = {"[微笑]", "[酷]", "[鱼]", "[OK]", "[未知]", "[", "]", "[]", "字", "a",
                                          "😀", "\n", "\xff", "\xe4\xb8", "[微", "笑]", " "};
  // The fixed seed gives the same 400 texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int t = 0; t < 400; ++t) {
    std::string text;
    // 0 to 23 parts; 0 gives the empty text. Chance also joins fragments, so "[微" followed by "笑]"
    // makes a known token.
    const int n = int(random() % 24);
    for (int k = 0; k < n; ++k) text += parts[random() % parts.size()];
    SCOPED_TRACE(text);
    expectSameAsPatternReading(text);
  }
}

TEST(KRExpressionParserTest, ReadsNoFurtherThanItsBound) {
  // Past the bound the rest is one plain piece; what came before is read.
  std::string text = "[酷]";
  // Fills up to two bytes short of the bound, which then falls inside "[微笑]", after its bracket
  // and the first byte of the next character. The bracket never closes within the part that is
  // read, so the token stays plain, and so does the whole "[酷]" past the bound.
  text += std::string(KRExpressionParser::kMaxParsedBytes - text.size() - 2, 'a');
  text += "[微笑][酷]";  // the first token straddles the bound
  const auto pieces = KRExpressionParser::tokens(text);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].kind, ExpressionToken::Kind::Expression);
  EXPECT_EQ(pieces[1].kind, ExpressionToken::Kind::Text);
  // The last piece reaches the end of the full text in UTF-16 units, not just the end of the part
  // that was searched.
  EXPECT_EQ(pieces[1].range.end(), base::text::length16(text));
  // 5 is the byte length of the first "[酷]": two brackets and a three-byte character.
  EXPECT_EQ(pieces[1].text.size(), text.size() - 5);
}

TEST(KRExpressionParserTest, PlaceholderMetricsSplitTheHeight) {
  struct Case {
    double height, ascent, descent;
  };
  // 25 is still split 80/20, into 20 and 5; 26 is the first whole height split 70/30, into 18.2
  // and 7.8. Values that are not whole are written as float because the metrics are stored that
  // way.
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
  // The style of the replaced token is dropped, paragraph style included, so a paragraph that
  // starts with a placeholder has no line spacing from it.
  EXPECT_FALSE(at0.font || at0.foregroundColor || at0.paragraphStyle);
  // The "x" moved from index 4 to 1 and keeps its style in full.
  EXPECT_EQ(out.attributesAt(1), styled);
  ASSERT_EQ(parser.imagesInfo().size(), 1u);
  EXPECT_EQ(parser.imagesInfo()[0].size, (ui::Size{32, 30}));
}

TEST(KRExpressionParserTest, ASecondTextAppendsRecordsRelativeToItself) {
  KRExpressionParser parser;
  parser.attributedStringByProcessingMarkupInString("[酷]");
  // Changed between the two texts: the first record keeps the 18 it was made with, and just the
  // second gets 22.
  parser.setImageSize({22, 20});
  parser.attributedStringByProcessingMarkupInString("ab[微笑]");
  ASSERT_EQ(parser.imagesInfo().size(), 2u);
  EXPECT_EQ(parser.imagesInfo()[0].location, 0u);
  EXPECT_EQ(parser.imagesInfo()[0].size.width, 18);
  // The shift starts at 0 for each text, so the token replaced in the first one does not pull this
  // location back.
  EXPECT_EQ(parser.imagesInfo()[1].location, 2u);
  EXPECT_EQ(parser.imagesInfo()[1].size.width, 22);
  // Each call of tagMappings starts its own shift at 0.
  ASSERT_EQ(parser.tagMappings().size(), 1u);
  EXPECT_EQ(parser.tagMappings().front().first, KRExpressionParser::kTokenPattern);
}

TEST(ExpressionLabelSplitTest, CutsPlainRunsAndShortTokens) {
  struct Case {
    std::string text;
    std::vector<std::string> parts;
  };
  // This splitter goes by length: a bracketed run of up to 7 units is cut out, while one of 8
  // stays in the plain text around it. "[a[b]" shows that a second open bracket starts the run
  // again.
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
  // Counting does not ask the name table: "[]" counts as one here, though KRExpressionParser
  // leaves it as text.
  EXPECT_EQ(KRCommonUtils::emojiCountInText("[]"), 1);
  EXPECT_EQ(KRCommonUtils::emojiCountInText("[a[b]"), 1);
  EXPECT_EQ(KRCommonUtils::emojiCountInText("x[abcdefgh]"), 0);
  EXPECT_EQ(KRCommonUtils::emojiCountInText("[[微笑]]"), 1);
  // The length limit belongs to the splitting; isToken accepts these 10 units, and rejects the
  // next string, which has a character before its bracket.
  EXPECT_TRUE(ExpressionLabel::isToken("[abcdefgh]"));
  EXPECT_FALSE(ExpressionLabel::isToken("x[ab]"));
}

}  // namespace
}  // namespace parlix
