// The simple expression view: its own 18-point line breaking, measured and drawn.

#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Text/ExpressionLabel.h"
#include "platform/ui/TextLayout.h"

namespace parlix {
namespace expression_label_test {

TEST(ExpressionLabelTest, SizeForTextWrapsBy18PointLines) {
  const double a = ui::TextLayout::sizeWithFont("a", ui::Font::systemFont(15), {320, 40}).width;
  struct Case {
    std::string text;
    int maxWidth;
    ui::Size size;
  };
  const std::vector<Case> cases = {
      {"[微笑]", 100, {18, 18}},
      {"[微笑][微笑]", 30, {30, 36}},  // the second picture wraps
      {"[微笑]", 10, {10, 36}},        // the first already starts a new line
      {"", 100, {0, 18}},
      {"[未知]", 100, {18, 18}},  // unknown names keep their space
      {"aa", 100, {2 * a, 18}},
      {"aaaa[酷]", static_cast<int>(4 * a), {std::floor(4 * a), 36}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.maxWidth));
    EXPECT_EQ(ExpressionLabel::sizeForText(c.text, std::nullopt, c.maxWidth), c.size);
  }
}

TEST(ExpressionLabelTest, DrawsPiecesWithinItsBoundsAndStopsBelowThem) {
  auto label = std::make_shared<ExpressionLabel>(ui::Rect(0, 0, 40, 20));
  label->setText("[微笑][酷][呵呵][愁][花心]");
  EXPECT_EQ(label->splitList().size(), 5u);
  auto placed = label->placedPieces();
  // Two a line; the third line starts at y 36, below the height of 20.
  ASSERT_EQ(placed.size(), 4u);
  EXPECT_EQ(placed[0].rect, ui::Rect(0, 0, 18, 18));
  EXPECT_EQ(placed[1].rect, ui::Rect(18, 0, 18, 18));
  EXPECT_EQ(placed[2].rect, ui::Rect(0, 18, 18, 18));
  EXPECT_TRUE(placed[3].token);

  // Composed characters stay whole.
  label->setText("e\xCC\x81x");
  placed = label->placedPieces();
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].text, "e\xCC\x81");
}

// What the label draws as an expression is what the sending limits count as
// one, with nothing installed by a feature.
TEST(ExpressionLabelTest, DrawsAsExpressionsWhatTheCountCounts) {
  for (const char* text : {"[]x[abcde]", "x[\U0001F600\U0001F600\U0001F600]", "x[ab\U0001F600\U0001F600]", "[a[b]"}) {
    SCOPED_TRACE(text);
    auto label = std::make_shared<ExpressionLabel>(ui::Rect(0, 0, 300, 40));
    label->setText(text);
    int64_t tokens = 0;
    for (const auto& placed : label->placedPieces()) tokens += placed.token ? 1 : 0;
    int64_t plainEmoji = 0;
    for (const auto& piece : label->splitList())
      if (!ExpressionLabel::isToken(piece)) plainEmoji += KRCommonUtils::emojiCountInText(piece);
    EXPECT_EQ(tokens + plainEmoji, KRCommonUtils::emojiCountInText(text));
  }
}

}  // namespace
}  // namespace parlix
