#pragma once
// Pinyin spellings of Chinese text, for sorting, grouping and searching names.
//
// Unicode2Pinyin() spells a text through the table in the bundle resource
// "UnicodeToPinYin.dat": records of a big-endian UTF-16 code unit followed by
// its toneless spelling (1 to 6 ASCII letters) and a 0 byte, in ascending code
// order. The table is loaded once per process, on first use.
// firstLetterOfHanzi() uses a separate table compiled into the program.
// Both are thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parlix {

class PinyinUtils {
 public:
  static constexpr std::string_view kTableResourceName = "UnicodeToPinYin";
  static constexpr std::string_view kTableResourceType = "dat";
  static constexpr size_t kTableEntries = 6834;
  static constexpr size_t kMaxSpellingLength = 6;

  struct Entry {
    uint16_t code;
    char spelling[8];  // 0-terminated
  };

  // Loads the bundle's table unless it is loaded already. A missing table
  // leaves every text unchanged.
  static void initData();
  // The text with every character found in the table replaced by its
  // spelling, joined without separators; everything else stays.
  static std::string Unicode2Pinyin(std::string_view text);

  // The entries of a table file's bytes, as the loader takes them: at most
  // kTableEntries; a record whose spelling is empty, longer than
  // kMaxSpellingLength or not terminated ends the table.
  static std::vector<Entry> parseTable(const uint8_t* bytes, size_t size);
  // The number of entries loaded (loads the table first).
  static size_t loadedEntryCount();
};

// The first letter of the pinyin of a CJK ideograph U+4E00..U+9FA5 (lower
// case), or '#' for every other code unit and for ideographs of no reading.
char firstLetterOfHanzi(uint16_t unit);

}  // namespace parlix
