#pragma once
// Keyed archives: named, typed values stored as a property list.
//
// Format (our own): a dictionary
//
//   { "$version": 1,
//     "$objects": { <key>: { "t": <type>, "v": <value> }, ... } }
//
// where <type> and the property-list form of <value> are:
//
//   "bool"    bool             "string"  string
//   "i32"     integer          "data"    data
//   "i64"     integer          "date"    real, seconds since 1970
//   "float"   real             "archive" a nested archive dictionary
//   "double"  real             "array"   array of { "t", "v" } entries
//
// Decoding is strict, since archives may come from outside: a missing key, a
// different type, a value out of its type's range or a malformed entry gives
// nothing. The only conversions are lossless widening (i32 read as int64,
// float as double) and narrowing that keeps the value (an i64 that fits in
// int32, a double within float range).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Data.h"
#include "platform/base/Date.h"
#include "platform/base/PropertyList.h"

namespace parlix::base {

struct Error;
class KeyedArchiver;
class KeyedUnarchiver;

// One typed value: an element of an encoded array, or any entry of an archive.
class ArchiveValue {
 public:
  static ArchiveValue fromBool(bool v);
  static ArchiveValue fromInt32(int32_t v);
  static ArchiveValue fromInt64(int64_t v);
  static ArchiveValue fromFloat(float v);
  static ArchiveValue fromDouble(double v);
  static ArchiveValue fromString(std::string_view v);
  static ArchiveValue fromData(const Data& v);
  static ArchiveValue fromDate(Date v);
  static ArchiveValue fromArchive(const KeyedArchiver& v);
  static ArchiveValue fromArray(const std::vector<ArchiveValue>& v);

  // The stored type tag ("bool", "i32", ...), or "" when the entry is malformed.
  std::string_view type() const;

  std::optional<bool> asBool() const;
  std::optional<int32_t> asInt32() const;
  std::optional<int64_t> asInt64() const;
  std::optional<float> asFloat() const;
  std::optional<double> asDouble() const;
  std::optional<std::string> asString() const;
  std::optional<Data> asData() const;
  std::optional<Date> asDate() const;
  std::optional<KeyedUnarchiver> asArchive() const;
  // Elements are checked when read, each through its own accessor.
  std::optional<std::vector<ArchiveValue>> asArray() const;

  // The { "t", "v" } entry.
  const PlistValue& propertyList() const { return entry_; }

  friend bool operator==(const ArchiveValue& a, const ArchiveValue& b) {
    return a.entry_ == b.entry_;
  }

 private:
  friend class KeyedUnarchiver;
  explicit ArchiveValue(PlistValue entry) : entry_(std::move(entry)) {}
  static ArchiveValue tagged(std::string_view type, PlistValue value);
  const PlistValue* valueIf(std::string_view type) const;

  PlistValue entry_;
};

class KeyedArchiver {
 public:
  static constexpr int kVersion = 1;

  void encodeBool(bool value, std::string_view key);
  void encodeInt32(int32_t value, std::string_view key);
  void encodeInt64(int64_t value, std::string_view key);
  void encodeFloat(float value, std::string_view key);
  void encodeDouble(double value, std::string_view key);
  void encodeString(std::string_view value, std::string_view key);
  void encodeData(const Data& value, std::string_view key);
  void encodeDate(Date value, std::string_view key);
  void encodeArchive(const KeyedArchiver& value, std::string_view key);
  void encodeArray(const std::vector<ArchiveValue>& value, std::string_view key);
  void encodeValue(const ArchiveValue& value, std::string_view key);

  // The archive dictionary described above.
  PlistValue propertyList() const;
  // Nothing when a string can't be stored (NUL or invalid UTF-8).
  std::optional<Data> encodedData(PlistFormat format = PlistFormat::Binary,
                                  Error* error = nullptr) const;
  // Writes encodedData() atomically.
  bool writeToFile(const std::string& path, Error* error = nullptr) const;

 private:
  PlistValue::Dictionary objects_;
};

class KeyedUnarchiver {
 public:
  // Nothing unless the input is a property list dictionary with "$version" 1
  // and an "$objects" dictionary. Entries are checked when decoded.
  static std::optional<KeyedUnarchiver> fromData(const Data& bytes);
  static std::optional<KeyedUnarchiver> fromPropertyList(const PlistValue& root);
  static std::optional<KeyedUnarchiver> fromFile(const std::string& path);

  bool containsValueForKey(std::string_view key) const;
  std::vector<std::string> allKeys() const;

  std::optional<bool> decodeBool(std::string_view key) const;
  std::optional<int32_t> decodeInt32(std::string_view key) const;
  std::optional<int64_t> decodeInt64(std::string_view key) const;
  std::optional<float> decodeFloat(std::string_view key) const;
  std::optional<double> decodeDouble(std::string_view key) const;
  std::optional<std::string> decodeString(std::string_view key) const;
  std::optional<Data> decodeData(std::string_view key) const;
  std::optional<Date> decodeDate(std::string_view key) const;
  std::optional<KeyedUnarchiver> decodeArchive(std::string_view key) const;
  std::optional<std::vector<ArchiveValue>> decodeArray(std::string_view key) const;
  std::optional<ArchiveValue> decodeValue(std::string_view key) const;

 private:
  explicit KeyedUnarchiver(PlistValue::Dictionary objects) : objects_(std::move(objects)) {}

  PlistValue::Dictionary objects_;
};

}  // namespace parlix::base
