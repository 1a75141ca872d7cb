#pragma once
// Keyed archives: named, typed values stored as a property list.
//
// Format (our own): a dictionary
//
//   { "$version": 1, "$class": <class name>,
//     "$objects": { <key>: { "t": <type>, "v": <value> }, ... } }
//
// where <type> and the property-list form of <value> are:
//
//   "bool"    bool             "string"  string
//   "i32"     integer          "data"    data
//   "i64"     integer          "date"    real, seconds since 1970
//   "float"   real             "archive" a nested archive dictionary
//   "double"  real             "array"   array of { "t", "v" } entries
//   "null"    (no "v")         an explicit nil, kept apart from a missing key
//
// Every archive names the class of the object it holds, so a reader that
// expects one class refuses another. Archives written before the class name
// existed read as class "" and pass only where no class is expected.
//
// Decoding is strict, since archives may come from outside: a missing key, a
// different type, a value out of its type's range or a malformed entry gives
// nothing. The only conversions are lossless widening (i32 read as int64,
// float as double) and narrowing that keeps the value (an i64 that fits in
// int32, a double within float range).

#include <cstdint>
#include <initializer_list>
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
  static ArchiveValue null();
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

  // The stored type tag ("bool", "i32", ..., "null"), or "" when the entry is malformed.
  std::string_view type() const;
  bool isNull() const { return type() == "null"; }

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

// Bounds on an archive read from outside, checked before its values are read
// (the property-list parser bounds the raw nesting before that).
struct ArchiveLimits {
  size_t maxBytes = 4 * 1024 * 1024;
  // Archives inside archives (an array counts as a level too).
  int maxNesting = 16;
};

class KeyedArchiver {
 public:
  static constexpr int kVersion = 1;
  // The class of archives that name none of their own (plain keyed values).
  static constexpr std::string_view kDefaultClassName = "NSObject";

  KeyedArchiver() : className_(kDefaultClassName) {}
  explicit KeyedArchiver(std::string_view className) : className_(className) {}
  const std::string& className() const { return className_; }

  // An archive holding `object` under `rootKey`, as a fresh archiver's
  // encodeObject:forKey: writes it; nothing when it can't be stored.
  static std::optional<Data> archivedDataWithRootObject(const KeyedArchiver& object, std::string_view rootKey,
                                                        PlistFormat format = PlistFormat::Binary);

  void encodeNull(std::string_view key);
  // The value, or an explicit null when there is none.
  void encodeNullableString(const std::optional<std::string>& value, std::string_view key);
  void encodeNullableData(const std::optional<Data>& value, std::string_view key);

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
  std::string className_;
  PlistValue::Dictionary objects_;
};

class KeyedUnarchiver {
 public:
  // Nothing unless the input is a property list dictionary with "$version" 1
  // and an "$objects" dictionary. Entries are checked when decoded.
  static std::optional<KeyedUnarchiver> fromData(const Data& bytes);
  static std::optional<KeyedUnarchiver> fromPropertyList(const PlistValue& root);
  static std::optional<KeyedUnarchiver> fromFile(const std::string& path);
  // Strict reading of outside data: nothing when the bytes exceed the limits
  // (size before parsing, archive nesting before any value is read) or the
  // archive's class is not `expectedClass`.
  static std::optional<KeyedUnarchiver> fromData(const Data& bytes, std::string_view expectedClass,
                                                 const ArchiveLimits& limits);
  // The object stored under `rootKey` by archivedDataWithRootObject, read as
  // above; its class must be one of `expectedClasses`.
  static std::optional<KeyedUnarchiver> unarchiveRootObject(const Data& bytes, std::string_view rootKey,
                                                            std::initializer_list<std::string_view> expectedClasses,
                                                            const ArchiveLimits& limits = {});

  // "" for archives that name no class.
  const std::string& className() const { return className_; }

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
  // Nothing unless the nested archive's class is one of `expectedClasses`.
  std::optional<KeyedUnarchiver> decodeArchive(std::string_view key,
                                               std::initializer_list<std::string_view> expectedClasses) const;
  // True when the key holds an explicit null.
  bool decodeIsNull(std::string_view key) const;
  // A value that may be nil: an empty inner optional when the key is missing
  // or holds null, nothing at all when it holds anything else.
  std::optional<std::optional<std::string>> decodeNullableString(std::string_view key) const;
  std::optional<std::optional<Data>> decodeNullableData(std::string_view key) const;
  std::optional<std::vector<ArchiveValue>> decodeArray(std::string_view key) const;
  std::optional<ArchiveValue> decodeValue(std::string_view key) const;

 private:
  KeyedUnarchiver(std::string className, PlistValue::Dictionary objects)
      : className_(std::move(className)), objects_(std::move(objects)) {}

  std::string className_;
  PlistValue::Dictionary objects_;
};

}  // namespace parlix::base
