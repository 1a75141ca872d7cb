/*
 * Tests the pinyin conversion at three levels: spelled texts, the bytes of the generated table,
 * and the parser on hand-made records. tableBytes() and parse() feed the parser without a file,
 * while the other spelling tests need the bundle's real table. The last test ties the two data
 * sources together by comparing the compiled-in first letters with the loaded spellings.
 */
#include "Engine/Common/PinyinUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "Engine/Common/KRCommonUtils.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"

namespace parlix {
namespace pinyin_utils_test {

using Entry = PinyinUtils::Entry;

// Builds table bytes from (code, spelling) records.
std::string tableBytes(std::initializer_list<std::pair<uint16_t, std::string>> records) {
  std::string out;
  for (const auto& [code, spelling] : records) {
    // High byte first, as parseTable() reads it: (0x4E00, "yi") becomes 4E 00 79 69 00.
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    out += spelling;
    out += '\0';
  }
  return out;
}

std::vector<Entry> parse(const std::string& bytes) {
  // The length comes from the string object, so 0 bytes inside the data do not cut it short.
  return PinyinUtils::parseTable(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(PinyinUtilsTest, SpellsTextsThroughTheBundledTable) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      // Every syllable starts with a capital, so the capitals are the initials.
      {"中国", "ZhongGuo"},
      {"张三", "ZhangSan"},
      {"小林", "XiaoLin"},
      // Polyphones take the one reading the table was made with.
      {"重庆", "ZhongQing"},
      {"长沙", "ZhangSha"},
      {"银行", "YinXing"},
      {"快乐", "KuaiLe"},
      {"曾", "Ceng"},
      {"都", "Dou"},
      // ü is written v.
      {"绿女", "LvNv"},
      // Longest spellings.
      {"双庄", "ShuangZhuang"},
      // Everything without an entry passes through unchanged.
      {"Tom汤姆 123!", "TomTangMu 123!"},
      {"あ😀中", "あ😀Zhong"},
      {"丂", "丂"},  // an ideograph outside the table
      // A common name character that GB2312 lacks is in the table.
      {"喆", "Zhe"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PinyinUtils::Unicode2Pinyin(c.text), c.expected) << c.text;
}

// Names are found by the initials of their spelling as well as by fragments
// of it, typed in either case.
TEST(PinyinUtilsTest, SpelledNamesAreFoundByInitialsAndFragments) {
  struct Case {
    const char* name;
    const char* typed;
    bool found;
  } cases[] = {
      {"小林", "xl", true},     {"小林", "XL", true},   {"小林", "xiaolin", true},
      {"小林", "lin", true},    {"小林", "LX", false},  {"林小雨", "lxy", true},
      {"林小雨", "xy", true},   {"林小雨", "ly", false}, {"Tom汤姆", "ttm", true},
  };
  for (const auto& c : cases) {
    // Initials must form an unbroken run in order: 林小雨 is spelled LinXiaoYu with initials LXY, so
    // "xy" is found and "ly" is not.
    EXPECT_EQ(KRCommonUtils::searchPinYin(PinyinUtils::Unicode2Pinyin(c.name), c.typed), c.found)
        << c.name << " / " << c.typed;
  }
}

TEST(PinyinUtilsTest, GeneratedTableFileLayout) {
  std::string path = base::Sandbox::pathForResource(PinyinUtils::kTableResourceName,
                                                    PinyinUtils::kTableResourceType);
  ASSERT_FALSE(path.empty()) << "the build's generated bundle holds the table";
  auto data = base::file::readData(path);
  ASSERT_TRUE(data);

  // Read the records back independently of the loader.
  size_t records = 0, pos = 0;
  // Lower than every code, so the first record passes the ascending check.
  int previous = -1;
  while (pos < data->size()) {
    // The shortest record has 4 bytes: two for the code, one letter and the 0 byte. It is an
    // ASSERT because the reads below would otherwise run past the data.
    ASSERT_LE(pos + 4, data->size()) << "record " << records << " is cut off";
    int code = ((*data)[pos] << 8) | (*data)[pos + 1];
    // The binary search in the loader's lookup depends on this order.
    EXPECT_GT(code, previous) << "codes ascend, record " << records;
    EXPECT_GE(code, 0x4E00);
    EXPECT_LE(code, 0x9FA5);
    size_t length = 0;
    while (pos + 2 + length < data->size() && (*data)[pos + 2 + length] != 0) {
      uint8_t c = (*data)[pos + 2 + length];
      // A capital first letter, then lower case.
      if (length == 0)
        EXPECT_TRUE(c >= 'A' && c <= 'Z') << "record " << records;
      else
        EXPECT_TRUE(c >= 'a' && c <= 'z') << "record " << records;
      ++length;
    }
    ASSERT_LT(pos + 2 + length, data->size()) << "spelling without its 0 byte";
    EXPECT_GE(length, 1u);
    EXPECT_LE(length, PinyinUtils::kMaxSpellingLength);
    previous = code;
    pos += length + 3;
    ++records;
  }
  // An exact match also means that the parser's limit on entries cuts nothing off the real file.
  EXPECT_EQ(records, PinyinUtils::kTableEntries);
  EXPECT_EQ(PinyinUtils::loadedEntryCount(), PinyinUtils::kTableEntries);
}

TEST(PinyinUtilsTest, ParseTableStopsAtTheFirstBadRecord) {
  const std::string good = tableBytes({{0x4E00, "yi"}, {0x4E2D, "zhong"}});
  struct Case {
    const char* name;
    // Two rows put a valid record after the bad one; the result of 2 instead of 3 shows that
    // parsing ends there and does not skip ahead. The row without a closing 0 byte gives its
    // length of 5 explicitly, since its code contains a 0 byte.
    std::string bytes;
    size_t expected;
  } cases[] = {
      {"whole table", good, 2},
      {"empty", "", 0},
      {"spelling too long", good + tableBytes({{0x5000, "abcdefg"}, {0x5001, "a"}}), 2},
      {"empty spelling", good + tableBytes({{0x5000, ""}, {0x5001, "a"}}), 2},
      {"no 0 byte at the end", good + std::string("\x50\x00" "abc", 5), 2},
      {"lone code byte", good + std::string("\x50", 1), 2},
  };
  for (const auto& c : cases) {
    auto entries = parse(c.bytes);
    EXPECT_EQ(entries.size(), c.expected) << c.name;
  }
  auto entries = parse(good);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].code, 0x4E2D);
  EXPECT_STREQ(entries[1].spelling, "zhong");
  // A null pointer gives no entries, whatever size is claimed.
  EXPECT_EQ(PinyinUtils::parseTable(nullptr, 10).size(), 0u);
}

TEST(PinyinUtilsTest, ParseTableTakesAtMostTheFixedNumberOfEntries) {
  std::string bytes;
  for (uint32_t i = 0; i < PinyinUtils::kTableEntries + 10; ++i)
    bytes += tableBytes({{static_cast<uint16_t>(0x4E00 + i), "a"}});
  auto entries = parse(bytes);
  ASSERT_EQ(entries.size(), PinyinUtils::kTableEntries);
  // The first entries are kept and the ten surplus ones dropped: the last code is 0x4E00 + 6833 =
  // 0x68B1.
  EXPECT_EQ(entries.back().code, 0x4E00 + PinyinUtils::kTableEntries - 1);
}

TEST(PinyinUtilsTest, FirstLetterOfHanzi) {
  struct Case {
    uint16_t unit;
    char expected;
  } cases[] = {
      {0x4E00, 'y'}, {0x4E01, 'd'}, {0x4E03, 'q'}, {0x4E2D, 'z'}, {0x4EBA, 'r'},
      {0x56FD, 'g'}, {0x5927, 'd'}, {0x597D, 'h'}, {0x6C11, 'm'}, {0x963F, 'a'},
      // Outside U+4E00..U+9FA5, including codes below it that wrap round.
      {0x4DFF, '#'}, {0x9FA6, '#'}, {0x0000, '#'}, {'A', '#'}, {0x3042, '#'}, {0xFFFF, '#'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(firstLetterOfHanzi(c.unit), c.expected) << std::hex << c.unit;
  // U+9FA5 is index 20901, the last letter of the compiled table; U+9FA6 above is the first index
  // past it.
  EXPECT_NE(firstLetterOfHanzi(0x9FA5), '#');

  // No syllable begins with i, u or v.
  for (uint32_t unit = 0x4E00; unit <= 0x9FA5; ++unit) {
    char c = firstLetterOfHanzi(static_cast<uint16_t>(unit));
    EXPECT_TRUE(c == '#' || (c >= 'a' && c <= 'z' && c != 'i' && c != 'u' && c != 'v'))
        << std::hex << unit << " " << c;
  }
}

TEST(PinyinUtilsTest, FirstLetterAgreesWithTheSpellingTable) {
  size_t spelled = 0;
  for (uint32_t unit = 0x4E00; unit <= 0x9FA5; ++unit) {
    // UTF-8 of a three-byte code point.
    std::string ch = {static_cast<char>(0xE0 | (unit >> 12)),
                      static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (unit & 0x3F))};
    std::string pinyin = PinyinUtils::Unicode2Pinyin(ch);
    // Text that comes back unchanged has no entry in the spelling table, so there is nothing to
    // compare.
    if (pinyin == ch) continue;
    ++spelled;
    // Spellings start with a capital while the first-letter table is in lower case.
    EXPECT_EQ(firstLetterOfHanzi(static_cast<uint16_t>(unit)), std::tolower(static_cast<unsigned char>(pinyin.front())))
        << std::hex << unit << " " << pinyin;
  }
  // Guards against a loop that skipped everything, as it would with a missing table, and shows
  // that each entry was compared.
  EXPECT_EQ(spelled, PinyinUtils::kTableEntries);
}

}  // namespace
}  // namespace parlix
