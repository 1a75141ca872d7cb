#pragma once
// The order, the A–Z sections and the search rule that every contact list
// shares: the tab, its search and the picker.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlix {

class KRUserInfo;

struct ContactIndex {
  using UserPtr = std::shared_ptr<KRUserInfo>;

  static constexpr std::string_view kOtherKey = "#";
  // The section index's title drawn as a magnifier.
  static constexpr std::string_view kIndexSearch = "{search}";

  // The letters present, ascending, then "#" when anyone falls outside them.
  std::vector<std::string> keys;
  // One list per key in key order, each in the order given; one empty list
  // when there are no keys.
  std::vector<std::vector<UserPtr>> sections;

  // `contacts` already sorted (sortContacts).
  static ContactIndex make(const std::vector<UserPtr>& contacts);
  // The key of one user: the upper-cased first character of the pinyin of
  // its display name when that is "A" to "Z", else "#".
  static std::string keyOf(const KRUserInfo& user);
  // The same rule for any pinyin.
  static std::string keyOfPinyin(std::string_view pinyin);

  // Files `items` under their keys: the letters present ascending, then "#"
  // when anyone has it; each list in the order given; one empty list when
  // nothing is filed.
  template <class T, class KeyOf>
  static std::pair<std::vector<std::string>, std::vector<std::vector<T>>> file(const std::vector<T>& items,
                                                                               KeyOf keyOf) {
    std::map<std::string, std::vector<T>> byLetter;
    std::vector<T> other;
    for (const auto& item : items) {
      if (!item) continue;
      std::string key = keyOf(*item);
      if (key == kOtherKey) other.push_back(item);
      else byLetter[std::move(key)].push_back(item);
    }
    std::pair<std::vector<std::string>, std::vector<std::vector<T>>> filed;
    for (auto& [key, list] : byLetter) {
      filed.first.push_back(key);
      filed.second.push_back(std::move(list));
    }
    if (!other.empty()) {
      filed.first.emplace_back(kOtherKey);
      filed.second.push_back(std::move(other));
    }
    if (filed.second.empty()) filed.second.emplace_back();
    return filed;
  }

  // A copy sorted by the pinyin of the display name (letters first), then uid.
  static std::vector<UserPtr> sortContacts(std::vector<UserPtr> contacts);

  // The order of the friend-finding lists' group invitations, by pinyin
  // key: an empty key after the others, a key starting with an ASCII letter
  // before one that does not, case ignored within a class. Below zero when
  // `a` comes first.
  static int compareLettersFirst(std::string_view a, std::string_view b);

  // The display name contains the text (case ignored), or the pinyin of the
  // display name contains it, or the pinyin's initials do.
  static bool matches(KRUserInfo& user, std::string_view text);
  // The same rule for any name and its pinyin.
  static bool matchesName(std::string_view name, std::string_view pinyin, std::string_view text);

  // The index of a list shown as one section (the friend lists inviting into
  // a group), from the pinyin keys of its rows top to bottom: the search
  // symbol, each letter met walking down that comes after the last one met,
  // then "#" at the first row whose key is empty or no letter (the walk ends
  // there). `rows` gives the row each title jumps to.
  struct RowIndex {
    std::vector<std::string> titles;
    std::map<std::string, int> rows;
  };
  static RowIndex rowIndex(const std::vector<std::string>& pinyinKeys);
};

}  // namespace parlix
