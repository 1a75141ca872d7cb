#pragma once
// Property lists: a value tree (PlistValue) and its XML and binary forms.
//
// A PlistValue holds one of: null, bool, integer, real, string, date, data,
// array or dictionary.
// - Integers are signed 64-bit; unsigned values above INT64_MAX are kept as
//   unsigned, so the whole uint64 range survives a round trip.
// - Dictionaries are std::map: keys are unique and kept sorted, so the order
//   of keys in a file is not preserved and written files are deterministic.
// - Null exists only to stand for "nothing valid here": a tree holding a null
//   can't be written.
// - Strings and keys must be valid UTF-8 without NUL to be written; invalid
//   UTF-8 read from a file becomes U+FFFD.
// - Dates keep microseconds in the binary form. XML has no fraction: a date
//   is written as the whole second at or before it, "YYYY-MM-DDTHH:MM:SSZ"
//   with a four-digit year, so XML carries only the years 0 to 9999 (a date
//   outside them can't be written as XML; binary holds it).
// - Negative zero keeps its sign in both forms (XML "-0.0").
//
// Reading never crashes on malformed input: it gives nothing. Nesting deeper
// than kMaxDepth, reference cycles and binary lists that would expand to more
// than kMaxNodes values (shared references) are refused.

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "platform/base/Date.h"

namespace parlix::base {

struct Error;

class PlistValue {
 public:
  enum class Type { Null, Bool, Integer, Real, String, Date, Data, Array, Dictionary };
  using Array = std::vector<PlistValue>;
  using Dictionary = std::map<std::string, PlistValue, std::less<>>;

  PlistValue() = default;  // null
  PlistValue(std::nullptr_t) {}
  PlistValue(bool v) : v_(v) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  PlistValue(T v) {
    if constexpr (std::is_signed_v<T>) {
      v_ = static_cast<int64_t>(v);
    } else if (static_cast<uint64_t>(v) <= static_cast<uint64_t>(INT64_MAX)) {
      v_ = static_cast<int64_t>(v);
    } else {
      v_ = static_cast<uint64_t>(v);
    }
  }
  PlistValue(double v) : v_(v) {}
  PlistValue(const char* v) : v_(std::string(v)) {}
  PlistValue(std::string_view v) : v_(std::string(v)) {}
  PlistValue(std::string v) : v_(std::move(v)) {}
  PlistValue(base::Date v) : v_(v) {}
  PlistValue(base::Data v) : v_(std::move(v)) {}
  PlistValue(Array v) : v_(std::move(v)) {}
  PlistValue(Dictionary v) : v_(std::move(v)) {}

  Type type() const;
  bool isNull() const { return v_.index() == 0; }

  // Each accessor answers only for its own type (no conversions), except:
  // asInt64 gives any integer that fits int64, asUInt64 any integer >= 0, and
  // asNumber any integer or real as a double.
  std::optional<bool> asBool() const;
  std::optional<int64_t> asInt64() const;
  std::optional<uint64_t> asUInt64() const;
  std::optional<double> asReal() const;
  std::optional<double> asNumber() const;
  const std::string* asString() const;
  std::optional<base::Date> asDate() const;
  const base::Data* asData() const;
  const Array* asArray() const;
  Array* asArray();
  const Dictionary* asDictionary() const;
  Dictionary* asDictionary();

  // The entry for `key` when this is a dictionary holding it, else null.
  const PlistValue* find(std::string_view key) const;

  // True when a null appears anywhere in the tree.
  bool containsNull() const;

  // JSON form: null, booleans, numbers (integers stay integers), strings,
  // arrays and objects map one to one. Values JSON has no form for are
  // written as: a date -> its seconds since 1970 (a number), data -> base64
  // text. This is one way: fromJson never makes dates or data. fromJson maps
  // JSON binary values to data and everything else one to one (JSON null
  // becomes null, which then can't be written).
  nlohmann::json toJson() const;
  static PlistValue fromJson(const nlohmann::json& json);

  friend bool operator==(const PlistValue& a, const PlistValue& b) { return a.v_ == b.v_; }
  friend void PrintTo(const PlistValue& value, std::ostream* os);

 private:
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, base::Date,
               base::Data, Array, Dictionary>
      v_;
};

enum class PlistFormat { Xml, Binary };
void PrintTo(PlistFormat format, std::ostream* os);

class PropertyList {
 public:
  static constexpr std::string_view kErrorDomain = "parlix.plist";
  enum ErrorCode {
    kErrorInvalidValue = 1,  // null, bad string, too deep: nothing written
    kErrorEncoding = 2,      // the library produced nothing
    kErrorWrite = 3,         // the file could not be written
  };
  static constexpr int kMaxDepth = 256;
  static constexpr size_t kMaxNodes = 1000000;

  // Reads XML or binary (told apart by the "bplist00" header). `format`, when
  // given, receives the form that was read.
  static std::optional<PlistValue> parse(const Data& bytes, PlistFormat* format = nullptr);
  static std::optional<PlistValue> parse(std::string_view bytes, PlistFormat* format = nullptr);
  static std::optional<PlistValue> readFile(const std::string& path,
                                            PlistFormat* format = nullptr);

  // Whether serialize() would accept the tree (no null, no bad text, not too
  // deep), without building anything.
  static bool isWritable(const PlistValue& value, Error* error = nullptr);

  // Nothing (and an error) when the tree can't be written: see above.
  static std::optional<Data> serialize(const PlistValue& value, PlistFormat format,
                                       Error* error = nullptr);
  // Serializes first, then writes atomically: on any failure the file at
  // `path` is untouched.
  static bool writeFile(const PlistValue& value, const std::string& path, PlistFormat format,
                        Error* error = nullptr);
};

}  // namespace parlix::base
