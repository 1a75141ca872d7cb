/*
 * Reads one entry of a JSON dictionary as text, integer, array or dictionary and tolerates values
 * of another type. Each accessor first goes through entry(), which folds a missing key and a JSON
 * null into one null pointer, then tests the value's type before converting it. Those type tests
 * decide which forms count for which accessor, while the conversions are left to base::json.
 * Results are returned by value, so they outlive the dictionary.
 */
#include "Engine/Common/KRDictionaryAccessors.h"

#include "platform/base/Json.h"

namespace parlix {

namespace kr_dictionary_accessors {

// Hands back a borrowed pointer, not a copy, so a caller must take what it needs while the
// dictionary is alive and unchanged.
const nlohmann::json* entry(const nlohmann::json& dict, std::string_view key) {
  const nlohmann::json* value = base::json::find(dict, key);
  if (value == nullptr || value->is_null()) return nullptr;
  return value;
}

}  // namespace kr_dictionary_accessors

std::optional<std::string> stringObjectForKey(const nlohmann::json& dict, std::string_view key) {
  const nlohmann::json* value = kr_dictionary_accessors::entry(dict, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number() || value->is_boolean()) return base::json::description(*value);
  return std::nullopt;
}

int32_t intValueForKey(const nlohmann::json& dict, std::string_view key) {
  const nlohmann::json* value = kr_dictionary_accessors::entry(dict, key);
  if (value == nullptr) return 0;
  if (value->is_number() || value->is_boolean() || value->is_string()) {
    return base::json::toInt(*value);
  }
  return 0;
}

int64_t longValueForKey(const nlohmann::json& dict, std::string_view key) {
  const nlohmann::json* value = kr_dictionary_accessors::entry(dict, key);
  if (value == nullptr) return 0;
  // Text is left out here, unlike in longLongValueForKey: "6000000000" gives 0 as text but
  // 6000000000 as a number.
  if (value->is_number() || value->is_boolean()) return base::json::toInt64(*value);
  return 0;
}

int64_t longLongValueForKey(const nlohmann::json& dict, std::string_view key) {
  const nlohmann::json* value = kr_dictionary_accessors::entry(dict, key);
  if (value == nullptr) return 0;
  if (value->is_number() || value->is_boolean() || value->is_string()) {
    return base::json::toInt64(*value);
  }
  return 0;
}

std::optional<nlohmann::json> arrayObjectForKey(const nlohmann::json& dict, std::string_view key) {
  const nlohmann::json* value = kr_dictionary_accessors::entry(dict, key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  return *value;
}

std::optional<nlohmann::json> dictionaryObjectForKey(const nlohmann::json& dict,
                                                     std::string_view key) {
  const nlohmann::json* value = kr_dictionary_accessors::entry(dict, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_object()) return *value;
  if (value->is_string()) {
    std::optional<nlohmann::json> parsed = base::json::parse(value->get_ref<const std::string&>());
    // Parsing alone is not enough: the text "[1,2]" is valid JSON but an array, so it ends as
    // nullopt like text that fails to parse.
    if (parsed && parsed->is_object()) return parsed;
  }
  return std::nullopt;
}

}  // namespace parlix
