#pragma once
// dataRepresentation / objectWithData of the share records: the record under
// its root key, read back only when the root object is of the record's class.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/base/Data.h"
#include "platform/base/KeyedArchive.h"

namespace parlix::px_record_archive {

template <typename Record>
base::Data representation(const Record& record, std::string_view rootKey) {
  base::KeyedArchiver object{Record::kClassName};
  record.encodeWithCoder(object);
  return base::KeyedArchiver::archivedDataWithRootObject(object, rootKey).value_or(base::Data{});
}

template <typename Record>
std::shared_ptr<Record> fromRepresentation(const base::Data& data, std::string_view rootKey) {
  auto object = base::KeyedUnarchiver::unarchiveRootObject(data, rootKey, {Record::kClassName});
  if (!object) return nullptr;
  auto record = Record::initWithCoder(*object);
  return record ? std::make_shared<Record>(std::move(*record)) : nullptr;
}

// A number object's integer or boolean value: 0 / NO when the key is missing,
// nothing when it holds something other than a number.
inline std::optional<int32_t> intNumber(const base::KeyedUnarchiver& coder, std::string_view key) {
  if (!coder.containsValueForKey(key)) return 0;
  if (auto v = coder.decodeInt32(key)) return v;
  if (auto b = coder.decodeBool(key)) return *b ? 1 : 0;
  return std::nullopt;
}

inline std::optional<bool> boolNumber(const base::KeyedUnarchiver& coder, std::string_view key) {
  auto v = intNumber(coder, key);
  if (!v) return std::nullopt;
  return *v != 0;
}

}  // namespace parlix::px_record_archive
