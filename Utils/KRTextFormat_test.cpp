// Numbers put into the "%d" places of the application's texts.

#include "Utils/KRTextFormat.h"

#include <gtest/gtest.h>

namespace parlix {
namespace kr_text_format_test {

TEST(KRTextFormatTest, EachPlaceTakesTheNextNumber) {
  struct Case {
    const char* format;
    // An initializer_list refers to its numbers without owning them; built in place with braces,
    // they live as long as the cases.
    std::initializer_list<long long> numbers;
    const char* expected;
  };
  // Besides plain filling, these cover too few numbers, a format without a place, a lone "%" at
  // the end and a "%s", which is not a place for a number.
  const Case cases[] = {
      {"不能少于%d个字", {2}, "不能少于2个字"},
      {"正在加载图片(%dK / %dK)", {0, 2}, "正在加载图片(0K / 2K)"},
      {"你最多可加入%d个群组，已加入%d个。", {-1, 12}, "你最多可加入-1个群组，已加入12个。"},
      {"%d%d", {1}, "1%d"},
      {"没有位置", {5}, "没有位置"},
      {"末尾%", {5}, "末尾%"},
      {"%s 与 %d", {7}, "%s 与 7"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.format);
    EXPECT_EQ(KRTextFormat::withNumbers(tc.format, tc.numbers), tc.expected);
  }
}

TEST(KRTextFormatTest, EachTextPlaceTakesTheNextTextAndLeavesTextsAlone) {
  struct Case {
    const char* format;
    std::initializer_list<std::string_view> texts;
    const char* expected;
  };
  // In the second case the first text holds a "%@" itself. Replacing the first match over and over
  // would give "ab%@"; the second text belongs in the format's own second place.
  const Case cases[] = {
      {"送%@%@", {"玫瑰", "5"}, "送玫瑰5"},
      {"%@%@", {"a%@", "b"}, "a%@b"},
      {"%@ - %@", {"x"}, "x - %@"},
      {"没有位置", {"x"}, "没有位置"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.format);
    EXPECT_EQ(KRTextFormat::withTexts(tc.format, tc.texts), tc.expected);
  }
}

}  // namespace
}  // namespace parlix
