#include "Engine/Model/KRRecordParsing.h"

#include "platform/base/Json.h"

namespace parlix::record_parse {

namespace {

void requireScalar(const nlohmann::json& value) {
  if (value.is_array() || value.is_object() || value.is_binary()) throw UnexpectedValue();
}

}  // namespace

const nlohmann::json* present(const nlohmann::json& dict, std::string_view key) {
  return base::json::find(dict, key);
}

std::optional<std::string> textValue(const nlohmann::json& value) {
  requireScalar(value);
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  return base::json::description(value);
}

int32_t intValue(const nlohmann::json& value) {
  requireScalar(value);
  return base::json::toInt(value);
}

int64_t int64Value(const nlohmann::json& value) {
  requireScalar(value);
  return base::json::toInt64(value);
}

double doubleValue(const nlohmann::json& value) {
  requireScalar(value);
  return base::json::toDouble(value);
}

bool boolValue(const nlohmann::json& value) {
  requireScalar(value);
  return base::json::toBool(value);
}

}  // namespace parlix::record_parse
