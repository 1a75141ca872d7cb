/*
 * Measures a JSON dictionary by archiving it and taking the length of the result.
 * BytesForDictionary() admits only an object, encodeObject() writes its entries under their keys,
 * and toArchiveValue() converts each value, calling itself for array elements and encodeObject()
 * for nested objects.
 */
#include "sdk/Core/Helper/YondaHelper.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/Log.h"

namespace parlix {
namespace yonda_helper {

using Json = nlohmann::json;

// Declared ahead because this function and toArchiveValue() call each other.
void encodeObject(const Json& object, base::KeyedArchiver& archive);

std::optional<base::ArchiveValue> toArchiveValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return base::ArchiveValue::fromBool(value.get<bool>());
    case Json::value_t::number_integer:
      return base::ArchiveValue::fromInt64(value.get<int64_t>());
    case Json::value_t::number_unsigned: {
      // Past INT64_MAX only a real keeps the magnitude.
      uint64_t u = value.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return base::ArchiveValue::fromInt64(static_cast<int64_t>(u));
      // 2^63, for example, is stored as the real 9223372036854775808.0, where a cast to int64_t
      // would make it negative. Low digits may be rounded.
      return base::ArchiveValue::fromDouble(static_cast<double>(u));
    }
    case Json::value_t::number_float:
      return base::ArchiveValue::fromDouble(value.get<double>());
    case Json::value_t::string:
      return base::ArchiveValue::fromString(value.get_ref<const std::string&>());
    case Json::value_t::binary: {
      const auto& bin = value.get_binary();
      return base::ArchiveValue::fromData(base::Data(bin.begin(), bin.end()));
    }
    case Json::value_t::array: {
      std::vector<base::ArchiveValue> items;
      for (const auto& element : value) {
        // Nulls are skipped and the array closes up: [1, null, 2] gives two items.
        if (auto item = toArchiveValue(element)) items.push_back(std::move(*item));
      }
      return base::ArchiveValue::fromArray(items);
    }
    case Json::value_t::object: {
      base::KeyedArchiver nested;
      encodeObject(value, nested);
      return base::ArchiveValue::fromArchive(nested);
    }
    default:
      return std::nullopt;  // null, discarded
  }
}

void encodeObject(const Json& object, base::KeyedArchiver& archive) {
  for (const auto& [key, value] : object.items()) {
    // Without a value the key is left out as well, so a null entry adds no bytes.
    if (auto v = toArchiveValue(value)) archive.encodeValue(*v, key);
  }
}

}  // namespace yonda_helper

uint64_t YondaHelper::BytesForDictionary(const yonda_helper::Json& dict) {
  if (!dict.is_object()) return 0;
  base::KeyedArchiver archive;
  yonda_helper::encodeObject(dict, archive);
  base::Error error;
  auto bytes = archive.encodedData(base::PlistFormat::Binary, &error);
  // A failure is logged and reported as 0. An empty dictionary is no failure: its archive still
  // has a size.
  if (!bytes) {
    PLX_LOG_WARN("BytesForDictionary: cannot archive: {}", error.description);
    return 0;
  }
  return bytes->size();
}

}  // namespace parlix
