// The field readers of the parse operations, declared in KRRecordValues.h:
// the lenient reads with a type check in front.
#include "Engine/Model/KRRecordValues.h"

#include "platform/base/Json.h"

namespace parlix::record {

namespace kr_record_parsing {

// A null passes the check on purpose: the lenient read behind each caller turns it into nothing, 0
// or false, while [1] or {} throws before any conversion.
const Json& requireScalar(const Json& value) {
  if (value.is_array() || value.is_object() || value.is_binary()) throw UnexpectedValue();
  return value;
}

}  // namespace kr_record_parsing

const Json* present(const Json& dict, std::string_view key) { return base::json::find(dict, key); }

// The result points into `dict`, so it must not outlive it. {"a":null} gives nullptr here but a
// pointer from present().
const Json* given(const Json& dict, std::string_view key) {
  const Json* value = present(dict, key);
  return value && !value->is_null() ? value : nullptr;
}

const Json& requireObject(const Json& value) {
  if (!value.is_object()) throw UnexpectedValue();
  return value;
}

const Json& requireArray(const Json& value) {
  if (!value.is_array()) throw UnexpectedValue();
  return value;
}

Text textValue(const Json& value) { return text(kr_record_parsing::requireScalar(value)); }

// Absence and a wrong type part ways here: with {"a":[1]}, key "b" gives nothing, but "a" throws
// UnexpectedValue.
Text textValueForKey(const Json& dict, std::string_view key) {
  const Json* value = present(dict, key);
  return value ? textValue(*value) : std::nullopt;
}

int32_t intValue(const Json& value) { return intOf(kr_record_parsing::requireScalar(value)); }

double doubleValue(const Json& value) { return base::json::toDouble(kr_record_parsing::requireScalar(value)); }

// Narrows through toFloat(), so 1e39 becomes infinity.
float floatValue(const Json& value) { return toFloat(doubleValue(value)); }

bool boolValue(const Json& value) { return base::json::toBool(kr_record_parsing::requireScalar(value)); }

}  // namespace parlix::record
