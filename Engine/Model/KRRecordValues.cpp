/*
 * Reads loosely typed JSON without failing and orders pinyins. A missing entry is turned into a
 * JSON null and a null into nothing, so the keyed reads need no check of their own for absence.
 * Ordering takes two steps: compareEmptyPinyins() settles the pairs with an empty side, and its
 * nullopt tells the caller that both strings exist and can go to compareNonEmptyPinyins().
 */
#include "Engine/Model/KRRecordValues.h"

#include <cmath>
#include <limits>

#include "platform/base/Json.h"
#include "platform/base/Text.h"

namespace parlix::record {

namespace kr_record_values {
// One lasting null, so entry() can return a reference even when nothing was found.
const Json& nullJson() {
  static const Json kNull;
  return kNull;
}

int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Tests one byte against ASCII, so text starting with "é" or "火" counts as no letter.
bool beginsWithLetter(const std::string& text) {
  if (text.empty()) return false;
  char c = text.front();
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}  // namespace kr_record_values

Text text(const Json& value) {
  if (value.is_string() || value.is_number() || value.is_boolean()) {
    return base::json::description(value);
  }
  return std::nullopt;
}

// The reference may point into `obj`, which has to outlive it.
const Json& entry(const Json& obj, std::string_view key) {
  const Json* found = base::json::find(obj, key);
  return found ? *found : kr_record_values::nullJson();
}

Text textForKey(const Json& obj, std::string_view key) { return text(entry(obj, key)); }

Json dict(const Json& value) { return base::json::toDict(value, nullptr); }

Json dictForKey(const Json& obj, std::string_view key) {
  return base::json::dictForKey(obj, key, nullptr);
}

Json array(const Json& value) { return base::json::toArray(value, nullptr); }

// Text that does not parse becomes null; values of other types come back unchanged.
Json parsedIfText(const Json& value) {
  if (!value.is_string()) return value;
  auto parsed = base::json::parse(value.get_ref<const std::string&>());
  return parsed ? std::move(*parsed) : Json();
}

int32_t intOf(const Json& value) { return base::json::toInt(value); }
int64_t int64Of(const Json& value) { return base::json::toInt64(value); }

float toFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // NaN fails both range comparisons below, so it is settled first.
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

Text lower(const Text& value) {
  if (!value) return std::nullopt;
  return base::text::lowercase(*value);
}

// An absent text equals nothing, not even "", although isEmpty() treats the two alike.
bool textEquals(const Text& value, std::string_view expected) {
  return value && *value == expected;
}

bool isEmpty(const Text& value) { return !value || value->empty(); }

std::optional<int> compareEmptyPinyins(const Text& mine, const Text& theirs,
                                       std::string_view mineId, std::string_view theirsId) {
  bool mineEmpty = isEmpty(mine);
  bool theirsEmpty = isEmpty(theirs);
  if (mineEmpty && !theirsEmpty) return 1;
  if (!mineEmpty && theirsEmpty) return -1;
  if (mineEmpty && theirsEmpty) return kr_record_values::sign(base::text::compareCaseInsensitive(mineId, theirsId));
  return std::nullopt;
}

int compareNonEmptyPinyins(const std::string& mine, const std::string& theirs) {
  bool mineLetter = kr_record_values::beginsWithLetter(mine);
  bool theirsLetter = kr_record_values::beginsWithLetter(theirs);
  // "zhang" comes before "123" here, although digits precede letters in ASCII.
  if (mineLetter && !theirsLetter) return -1;
  if (!mineLetter && theirsLetter) return 1;
  return kr_record_values::sign(base::text::compareCaseInsensitive(mine, theirs));
}

}  // namespace parlix::record
