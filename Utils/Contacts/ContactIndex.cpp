/*
 * Turns the pinyin of display names into section keys, sort order and search matches. The same key
 * rule, keyOfPinyin, decides both the sections that make files users into and the jump titles that
 * rowIndex collects for a list drawn as one section. make keeps the order it is given, so
 * sortContacts has to run first if the lists inside its sections are to be sorted.
 */
#include "Utils/Contacts/ContactIndex.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/Text.h"

namespace parlix {

// A user without pinyin is treated as having an empty one and so lands under "#".
std::string ContactIndex::keyOf(const KRUserInfo& user) { return keyOfPinyin(user.pinyinOfNickName().value_or("")); }

std::string ContactIndex::keyOfPinyin(std::string_view pinyin) {
  // Only an ASCII first byte can be a letter; anything else is "#".
  char c = pinyin.empty() ? '\0' : pinyin.front();
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  // Tested after the fold to upper case, so "li" gives "L", while "9" and an empty pinyin give
  // "#".
  if (c < 'A' || c > 'Z') return std::string(kOtherKey);
  return std::string(1, c);
}

ContactIndex ContactIndex::make(const std::vector<UserPtr>& contacts) {
  ContactIndex index;
  std::tie(index.keys, index.sections) = file(contacts, [](const KRUserInfo& user) { return keyOf(user); });
  return index;
}

std::vector<ContactIndex::UserPtr> ContactIndex::sortContacts(std::vector<UserPtr> contacts) {
  // Nulls go first because the comparison below dereferences both pointers.
  contacts.erase(std::remove(contacts.begin(), contacts.end(), nullptr), contacts.end());
  std::stable_sort(contacts.begin(), contacts.end(),
                   [](const UserPtr& a, const UserPtr& b) { return a->compareByPinyinOfNcikName(*b) < 0; });
  return contacts;
}

int ContactIndex::compareLettersFirst(std::string_view a, std::string_view b) {
  // The difference puts an empty key last: "" against "li" gives 1 - 0 = 1, and two empty keys
  // give 0.
  if (a.empty() || b.empty()) return int(a.empty()) - int(b.empty());
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (letter(a.front()) != letter(b.front())) return letter(a.front()) ? -1 : 1;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    // Unsigned, so that bytes of 0x80 and above sort after ASCII even where char is signed.
    const unsigned char x = lower(a[i]), y = lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool ContactIndex::matches(KRUserInfo& user, std::string_view text) {
  return matchesName(user.nickName().value_or(""), user.pinyinOfNickName().value_or(""), text);
}

bool ContactIndex::matchesName(std::string_view name, std::string_view pinyin, std::string_view text) {
  if (base::text::containsCaseInsensitive(name, text)) return true;
  return KRCommonUtils::searchPinYin(pinyin, text);
}

ContactIndex::RowIndex ContactIndex::rowIndex(const std::vector<std::string>& pinyinKeys) {
  RowIndex index;
  index.titles.emplace_back(kIndexSearch);
  // One below "A", so that a first row under "A" still counts as later. Rows "an", "bo", "an",
  // "chen" give A at 0, B at 1 and C at 3; the second "an" adds nothing because "A" is not after
  // "B".
  char last = 'A' - 1;
  std::optional<int> otherRow;
  for (size_t row = 0; row < pinyinKeys.size(); ++row) {
    const std::string key = keyOfPinyin(pinyinKeys[row]);
    if (key == kOtherKey) {
      otherRow = int(row);
      break;
    }
    const char c = key.front();
    if (c > last) {
      last = c;
      index.titles.emplace_back(1, c);
      index.rows[index.titles.back()] = int(row);
    }
  }
  if (otherRow) {
    index.titles.emplace_back(kOtherKey);
    index.rows[std::string(kOtherKey)] = *otherRow;
  }
  return index;
}

}  // namespace parlix
