#include "Engine/Model/KRRecordValues.h"

#include <vector>

#include "platform/base/Json.h"
#include "platform/base/Text.h"

namespace parlix::record {

namespace {
const Json& nullJson() {
  static const Json kNull;
  return kNull;
}
}  // namespace

Text text(const Json& value) {
  if (value.is_string() || value.is_number() || value.is_boolean()) {
    return base::json::description(value);
  }
  return std::nullopt;
}

const Json& entry(const Json& obj, std::string_view key) {
  const Json* found = base::json::find(obj, key);
  return found ? *found : nullJson();
}

Text textForKey(const Json& obj, std::string_view key) { return text(entry(obj, key)); }

Json dict(const Json& value) {
  if (value.is_object()) return value;
  if (value.is_string()) {
    auto parsed = base::json::parse(value.get_ref<const std::string&>());
    if (parsed && parsed->is_object()) return std::move(*parsed);
  }
  return nullptr;
}

Json dictForKey(const Json& obj, std::string_view key) { return dict(entry(obj, key)); }

Json array(const Json& value) {
  if (value.is_array()) return value;
  if (value.is_string()) {
    auto parsed = base::json::parse(value.get_ref<const std::string&>());
    if (parsed && parsed->is_array()) return std::move(*parsed);
  }
  return nullptr;
}

Json parsedIfText(const Json& value) {
  if (!value.is_string()) return value;
  auto parsed = base::json::parse(value.get_ref<const std::string&>());
  return parsed ? std::move(*parsed) : Json();
}

int32_t intOf(const Json& value) { return base::json::toInt(value); }
int64_t int64Of(const Json& value) { return base::json::toInt64(value); }

Text lower(const Text& value) {
  if (!value) return std::nullopt;
  return base::text::lowercase(*value);
}

bool textEquals(const Text& value, std::string_view expected) {
  return value && *value == expected;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

}  // namespace parlix::record
