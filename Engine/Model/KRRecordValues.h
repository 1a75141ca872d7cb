#pragma once
// Reads of values inside the service's JSON, shared by all records.
//
// Lenient reads never throw: "text" is the value's decimal text form (numbers
// as the service prints them, booleans "1"/"0"); nothing for an absent value,
// a JSON null, an array or an object.
//
// Field readers (textValue, intValue, ...) serve the parse operations: a
// record parser stops quietly at the first value of an unexpected type (an
// array or object where a text, number or flag is expected). The readers throw
// UnexpectedValue, the record's parse operation catches it and keeps what it
// read before. A JSON null reads as nothing (nil, 0, false).

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix::record {

using Json = nlohmann::json;
using Text = std::optional<std::string>;

// --- Lenient reads ---------------------------------------------------------------

// Text form of a value (absent entries read as null).
Text text(const Json& value);
// The entry of an object, or null when `obj` is no object or lacks the key.
const Json& entry(const Json& obj, std::string_view key);
Text textForKey(const Json& obj, std::string_view key);
// An object as it is, or JSON text of an object parsed; else null.
Json dict(const Json& value);
Json dictForKey(const Json& obj, std::string_view key);
// An array as it is, or JSON text of an array parsed; else null.
Json array(const Json& value);
// The value when it is text holding JSON, parsed; otherwise the value itself.
Json parsedIfText(const Json& value);
// Integer value like the phone's intValue (numbers, leading digits of text).
int32_t intOf(const Json& value);
int64_t int64Of(const Json& value);
// The double as a float; beyond the float range it becomes an infinity, as
// the hardware conversion does (a plain cast is undefined there).
float toFloat(double value);
// Lower-cased text, or nothing.
Text lower(const Text& value);
bool textEquals(const Text& value, std::string_view expected);
bool isEmpty(const Text& value);

// --- Field readers of the parse operations ------------------------------------------

struct UnexpectedValue : std::exception {
  const char* what() const noexcept override { return "unexpected JSON value type"; }
};

// The entry under `key` (null included), or nullptr when `dict` is no object
// or lacks the key.
const Json* present(const Json& dict, std::string_view key);
// As present(), but a JSON null counts as absent.
const Json* given(const Json& dict, std::string_view key);
// The value itself when it is an object (array); anything else throws.
const Json& requireObject(const Json& value);
const Json& requireArray(const Json& value);

// Strings as they are, numbers and booleans as decimal text.
Text textValue(const Json& value);
// textValue() of the entry; nothing when the key is absent.
Text textValueForKey(const Json& dict, std::string_view key);
// Integer value like the phone's intValue (text: its leading integer).
int32_t intValue(const Json& value);
double doubleValue(const Json& value);
float floatValue(const Json& value);
bool boolValue(const Json& value);

// One record per item of an array, each filled by `fill`; anything but an
// array throws.
template <class Record>
std::vector<std::shared_ptr<Record>> recordsFrom(const Json& items,
                                                 void (Record::*fill)(const Json&)) {
  const Json& list = requireArray(items);
  std::vector<std::shared_ptr<Record>> records;
  records.reserve(list.size());
  for (const Json& item : list) {
    auto record = std::make_shared<Record>();
    ((*record).*fill)(item);
    records.push_back(std::move(record));
  }
  return records;
}

// --- Orders -----------------------------------------------------------------------

// First step of the pinyin orders: an empty pinyin sorts last, two empty ones
// by their ids case-insensitively. nullopt when both pinyins are non-empty.
std::optional<int> compareEmptyPinyins(const Text& mine, const Text& theirs,
                                       std::string_view mineId, std::string_view theirsId);
// Pinyins beginning with a letter first, then case-insensitively.
int compareNonEmptyPinyins(const std::string& mine, const std::string& theirs);

// --- The shared engine --------------------------------------------------------------

// Values of the installed engine (EngineAccess.h); empty without one.
std::string engineBaseUrl();
std::string engineUid();
Json engineGlobalConfig();

}  // namespace parlix::record
