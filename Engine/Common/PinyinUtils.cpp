/*
 * Turns Chinese text into pinyin through two separate tables. Unicode2Pinyin() looks up each
 * UTF-16 unit by binary search in entries that parseTable() reads from the bundle once per
 * process; firstLetterOfHanzi() indexes a compiled-in string and needs no loading. After the
 * one-time load the entries are not changed again, so threads read them without a lock.
 */
#include "Engine/Common/PinyinUtils.h"

#include <cstring>
#include <mutex>

#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Text.h"

namespace parlix {

namespace pinyin_utils {

static_assert(sizeof(PinyinUtils::Entry) == 10, "table entries are 10 bytes");

// Generated at build time from ICU: one letter per code point from U+4E00.
constexpr char kFirstLetters[] =
#include "PinyinFirstLetters.inc"
    ;
constexpr uint16_t kFirstHanzi = 0x4E00;
constexpr size_t kFirstLetterCount = 20902;
// The extra one is the string literal's closing 0 byte.
static_assert(sizeof(kFirstLetters) == kFirstLetterCount + 1, "one letter per ideograph");

struct Table {
  std::once_flag once;
  std::vector<PinyinUtils::Entry> entries;
};

Table& table() {
  static Table t;
  return t;
}

const std::vector<PinyinUtils::Entry>& loadedEntries() {
  Table& t = table();
  std::call_once(t.once, [&t] {
    std::string path = base::Sandbox::pathForResource(PinyinUtils::kTableResourceName,
                                                      PinyinUtils::kTableResourceType);
    std::optional<base::Data> data;
    if (!path.empty()) data = base::file::readData(path);
    if (!data) {
      PLX_LOG_ERROR("pinyin table {}.{} is missing", PinyinUtils::kTableResourceName,
                    PinyinUtils::kTableResourceType);
      // Returning normally completes the call_once, so a missing file is not looked for again and
      // the entries stay empty.
      return;
    }
    t.entries = PinyinUtils::parseTable(data->data(), data->size());
    // A table of another size is still used, as far as it was parsed.
    if (t.entries.size() != PinyinUtils::kTableEntries)
      PLX_LOG_WARN("pinyin table holds {} entries", t.entries.size());
  });
  return t.entries;
}

const PinyinUtils::Entry* find(const std::vector<PinyinUtils::Entry>& entries, char16_t unit) {
  // Only the loaded entries are searched: a short table must not match
  // entries that were never filled.
  size_t low = 0, high = entries.size();
  // The range is [low, high) and relies on ascending codes, which parseTable() takes from the file
  // unchecked.
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    uint16_t code = entries[mid].code;
    if (code == unit) return &entries[mid];
    if (unit < code)
      high = mid;
    else
      low = mid + 1;
  }
  return nullptr;
}

}  // namespace pinyin_utils

std::vector<PinyinUtils::Entry> PinyinUtils::parseTable(const uint8_t* bytes, size_t size) {
  std::vector<Entry> out;
  out.reserve(kTableEntries);
  size_t pos = 0;
  // A record needs at least one byte after its two code bytes.
  while (bytes && pos + 2 < size && out.size() < kTableEntries) {
    Entry e{};
    e.code = static_cast<uint16_t>((bytes[pos] << 8) | bytes[pos + 1]);
    const uint8_t* spelling = bytes + pos + 2;
    const void* end = std::memchr(spelling, 0, size - pos - 2);
    if (!end) break;
    size_t length = static_cast<const uint8_t*>(end) - spelling;
    if (length == 0 || length > kMaxSpellingLength) break;
    // The 0 byte is not copied: e started zeroed, and at most 6 of its 8 letters are filled.
    std::memcpy(e.spelling, spelling, length);
    out.push_back(e);
    // Two code bytes, the spelling and its 0 byte: "yi" takes 5 bytes.
    pos += length + 3;
  }
  return out;
}

void PinyinUtils::initData() { pinyin_utils::loadedEntries(); }

size_t PinyinUtils::loadedEntryCount() { return pinyin_utils::loadedEntries().size(); }

std::string PinyinUtils::Unicode2Pinyin(std::string_view text) {
  if (text.empty()) return {};
  const auto& entries = pinyin_utils::loadedEntries();
  std::u16string units = base::text::toUtf16(text);
  std::u16string out;
  out.reserve(units.size() * 3);
  for (char16_t unit : units) {
    if (const Entry* e = pinyin_utils::find(entries, unit)) {
      for (const char* c = e->spelling; *c; ++c) out += static_cast<char16_t>(*c);
    } else {
      out += unit;
    }
  }
  return base::text::fromUtf16(out);
}

char firstLetterOfHanzi(uint16_t unit) {
  // Codes below U+4E00 wrap round to large differences.
  uint16_t index = static_cast<uint16_t>(unit - pinyin_utils::kFirstHanzi);
  // Unit 0x4DFF gives index 0xFFFF, and unit 0 gives 0xB200 (45568), the smallest wrapped index;
  // both lie beyond 20902.
  return index < pinyin_utils::kFirstLetterCount ? pinyin_utils::kFirstLetters[index] : '#';
}

}  // namespace parlix
