/*
 * Writes and reads archives as property-list dictionaries holding a version, a class name and a
 * table of entries. An entry is itself a small dictionary with a type tag and a value, wrapped by
 * ArchiveValue. Encoding goes through a from... factory into the archiver's table, and
 * propertyList() assembles the whole for serializing or for nesting in another archive. Reading
 * goes the other way: the outer shape is checked first, and an entry only when it is decoded. A
 * tag that does not match the requested type gives nothing; only integer widths and real
 * precisions convert between each other.
 */
#include "platform/base/KeyedArchive.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/Error.h"

namespace parlix::base {

namespace keyed_archive {

// These strings are the stored format: changing one makes existing archives unreadable.
constexpr std::string_view kVersionKey = "$version";
constexpr std::string_view kObjectsKey = "$objects";
constexpr std::string_view kClassKey = "$class";
constexpr std::string_view kTypeKey = "t";
constexpr std::string_view kValueKey = "v";

constexpr std::string_view kBool = "bool";
constexpr std::string_view kInt32 = "i32";
constexpr std::string_view kInt64 = "i64";
constexpr std::string_view kFloat = "float";
constexpr std::string_view kDouble = "double";
constexpr std::string_view kString = "string";
constexpr std::string_view kData = "data";
constexpr std::string_view kDate = "date";
constexpr std::string_view kArchive = "archive";
constexpr std::string_view kArray = "array";
constexpr std::string_view kNull = "null";

// An empty list matches no class.
bool classIsOneOf(const std::string& name, std::initializer_list<std::string_view> classes) {
  for (auto c : classes)
    if (name == c) return true;
  return false;
}

// Declared ahead because the two nesting functions call each other: archives contain values, and
// values can contain archives.
int nestingOfValue(const PlistValue& entry, int limit);

// Levels of archives (and arrays) below an archive dictionary; stops counting
// once past `limit`.
int nestingOfArchive(const PlistValue& archive, int limit) {
  // Without a table there is nothing to descend into. The count is 0, and fromPropertyList() is
  // what refuses such a dictionary.
  auto* objects = archive.find(kObjectsKey);
  if (!objects || !objects->asDictionary()) return 0;
  int deepest = 0;
  for (auto& [key, entry] : *objects->asDictionary()) {
    deepest = std::max(deepest, nestingOfValue(entry, limit));
    if (deepest > limit) break;
  }
  return deepest;
}

// Each archive or array adds one level and passes on a limit one smaller. With limit 1 and three
// archives inside one another, the calls get 1, 0 and -1 and return 3, 2 and 1, so the caller sees
// 3 > 1.
int nestingOfValue(const PlistValue& entry, int limit) {
  // Stops the recursion once the limit is used up, which bounds the stack for hostile depth.
  // Returning 1 rather than 0 keeps the total above the limit the caller started with.
  if (limit < 0) return 1;
  auto* t = entry.find(kTypeKey);
  auto* v = entry.find(kValueKey);
  // An entry without a text tag or a value counts as no level, since decoding it as a container
  // gives nothing.
  if (!t || !t->asString() || !v) return 0;
  if (*t->asString() == kArchive) return 1 + nestingOfArchive(*v, limit - 1);
  if (*t->asString() == kArray && v->asArray()) {
    int deepest = 0;
    for (auto& item : *v->asArray()) {
      deepest = std::max(deepest, nestingOfValue(item, limit - 1));
      if (deepest > limit) break;
    }
    return 1 + deepest;
  }
  return 0;
}

// An absent input passes through as absent, so callers can hand over the property list's answer
// directly.
std::optional<int32_t> fitInt32(std::optional<int64_t> v) {
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*v);
}

// A real that a float can hold without overflowing (precision may drop).
std::optional<float> fitFloat(std::optional<double> v) {
  // Converting a finite double beyond the float range is undefined, so 1e39 is refused. Infinity
  // and NaN have float forms and pass.
  if (!v || (std::isfinite(*v) && std::fabs(*v) > FLT_MAX)) return std::nullopt;
  return static_cast<float>(*v);
}

}  // namespace keyed_archive

// ---------------------------------------------------------------------------
// ArchiveValue

ArchiveValue ArchiveValue::tagged(std::string_view type, PlistValue value) {
  // Starts from an empty dictionary, which is what makes the unchecked dereference on the next
  // line valid.
  ArchiveValue out{PlistValue(PlistValue::Dictionary())};
  auto& entry = *out.entry_.asDictionary();
  entry.emplace(keyed_archive::kTypeKey, std::string(type));
  entry.emplace(keyed_archive::kValueKey, std::move(value));
  return out;
}

// Has a tag but no value, which is why type() handles null before it asks for a value.
ArchiveValue ArchiveValue::null() {
  ArchiveValue out{PlistValue(PlistValue::Dictionary())};
  out.entry_.asDictionary()->emplace(keyed_archive::kTypeKey, std::string(keyed_archive::kNull));
  return out;
}

ArchiveValue ArchiveValue::fromBool(bool v) { return tagged(keyed_archive::kBool, PlistValue(v)); }
ArchiveValue ArchiveValue::fromInt32(int32_t v) { return tagged(keyed_archive::kInt32, PlistValue(v)); }
ArchiveValue ArchiveValue::fromInt64(int64_t v) { return tagged(keyed_archive::kInt64, PlistValue(v)); }
// Stored as a double, which holds any float exactly, so asFloat() returns the same number.
ArchiveValue ArchiveValue::fromFloat(float v) {
  return tagged(keyed_archive::kFloat, PlistValue(static_cast<double>(v)));
}
ArchiveValue ArchiveValue::fromDouble(double v) { return tagged(keyed_archive::kDouble, PlistValue(v)); }
ArchiveValue ArchiveValue::fromString(std::string_view v) { return tagged(keyed_archive::kString, PlistValue(v)); }
ArchiveValue ArchiveValue::fromData(const Data& v) { return tagged(keyed_archive::kData, PlistValue(v)); }
// Stored as a plain number of seconds; only the tag tells it from a double, and asDouble() does
// not read it.
ArchiveValue ArchiveValue::fromDate(Date v) { return tagged(keyed_archive::kDate, PlistValue(v.seconds)); }
// Takes the archiver's entries as they are at this call, so the nested object must be fully
// encoded first.
ArchiveValue ArchiveValue::fromArchive(const KeyedArchiver& v) {
  return tagged(keyed_archive::kArchive, v.propertyList());
}
// Each element keeps its own tag, so one array may mix types, nulls and archives.
ArchiveValue ArchiveValue::fromArray(const std::vector<ArchiveValue>& v) {
  PlistValue::Array items;
  items.reserve(v.size());
  for (auto& item : v) items.push_back(item.entry_);
  return tagged(keyed_archive::kArray, PlistValue(std::move(items)));
}

// Gives an empty view for an entry whose tag is missing or not text, or which has a tag other than
// null and no value. Unknown tags are returned as they stand.
std::string_view ArchiveValue::type() const {
  auto* t = entry_.find(keyed_archive::kTypeKey);
  if (t && t->asString() && *t->asString() == keyed_archive::kNull) return keyed_archive::kNull;
  if (!t || !t->asString() || !entry_.find(keyed_archive::kValueKey)) return {};
  return *t->asString();
}

// The gate for all the typed readers: they see a value only when the tag is exactly the one they
// ask for. The value's own type is still unchecked here, so each reader tests that next.
const PlistValue* ArchiveValue::valueIf(std::string_view type) const {
  auto* t = entry_.find(keyed_archive::kTypeKey);
  if (!t || !t->asString() || *t->asString() != type) return nullptr;
  return entry_.find(keyed_archive::kValueKey);
}

std::optional<bool> ArchiveValue::asBool() const {
  auto* v = valueIf(keyed_archive::kBool);
  return v ? v->asBool() : std::nullopt;
}

// Accepts an "i64" entry when the number fits: 5 is read, 3000000000 gives nothing. It is never
// clamped or cut.
std::optional<int32_t> ArchiveValue::asInt32() const {
  if (auto* v = valueIf(keyed_archive::kInt32)) return keyed_archive::fitInt32(v->asInt64());
  if (auto* v = valueIf(keyed_archive::kInt64)) return keyed_archive::fitInt32(v->asInt64());
  return std::nullopt;
}

std::optional<int64_t> ArchiveValue::asInt64() const {
  // An "i32" entry holding more than 32 bits is malformed, not widened.
  if (auto* v = valueIf(keyed_archive::kInt32)) {
    auto narrow = keyed_archive::fitInt32(v->asInt64());
    return narrow ? std::optional<int64_t>(*narrow) : std::nullopt;
  }
  if (auto* v = valueIf(keyed_archive::kInt64)) return v->asInt64();
  return std::nullopt;
}

// Also reads a "double" entry within the float range, possibly losing precision.
std::optional<float> ArchiveValue::asFloat() const {
  if (auto* v = valueIf(keyed_archive::kFloat)) return keyed_archive::fitFloat(v->asReal());
  if (auto* v = valueIf(keyed_archive::kDouble)) return keyed_archive::fitFloat(v->asReal());
  return std::nullopt;
}

std::optional<double> ArchiveValue::asDouble() const {
  if (auto* v = valueIf(keyed_archive::kFloat)) {
    // Goes through float so that the result is what asFloat() would give: a "float" entry holding
    // 0.1 reads as about 0.100000001, not as 0.1.
    auto f = keyed_archive::fitFloat(v->asReal());
    return f ? std::optional<double>(*f) : std::nullopt;
  }
  if (auto* v = valueIf(keyed_archive::kDouble)) return v->asReal();
  return std::nullopt;
}

std::optional<std::string> ArchiveValue::asString() const {
  auto* v = valueIf(keyed_archive::kString);
  if (!v || !v->asString()) return std::nullopt;
  return *v->asString();
}

std::optional<Data> ArchiveValue::asData() const {
  auto* v = valueIf(keyed_archive::kData);
  if (!v || !v->asData()) return std::nullopt;
  return *v->asData();
}

std::optional<Date> ArchiveValue::asDate() const {
  auto* v = valueIf(keyed_archive::kDate);
  if (!v) return std::nullopt;
  auto seconds = v->asReal();
  // Infinity and NaN are refused here, although asDouble() lets them through.
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  return Date(*seconds);
}

std::optional<KeyedUnarchiver> ArchiveValue::asArchive() const {
  auto* v = valueIf(keyed_archive::kArchive);
  if (!v) return std::nullopt;
  // Checks the nested archive's version and table now, but not its class; decodeArchive() with
  // expected classes does that.
  return KeyedUnarchiver::fromPropertyList(*v);
}

std::optional<std::vector<ArchiveValue>> ArchiveValue::asArray() const {
  auto* v = valueIf(keyed_archive::kArray);
  if (!v || !v->asArray()) return std::nullopt;
  std::vector<ArchiveValue> out;
  out.reserve(v->asArray()->size());
  // Elements are wrapped without a check, so a malformed one does not fail the array; it shows up
  // when that element is read.
  for (auto& item : *v->asArray()) out.push_back(ArchiveValue(item));
  return out;
}

// ---------------------------------------------------------------------------
// KeyedArchiver

void KeyedArchiver::encodeValue(const ArchiveValue& value, std::string_view key) {
  // The last value encoded for a key wins, even if its type differs from the earlier one. The
  // other encode methods all end up here.
  objects_.insert_or_assign(std::string(key), value.propertyList());
}

void KeyedArchiver::encodeNull(std::string_view key) { encodeValue(ArchiveValue::null(), key); }

// Writes an explicit null instead of leaving the key out, so containsValueForKey() stays true for
// it.
void KeyedArchiver::encodeNullableString(const std::optional<std::string>& value, std::string_view key) {
  if (value) encodeString(*value, key);
  else encodeNull(key);
}

void KeyedArchiver::encodeNullableData(const std::optional<Data>& value, std::string_view key) {
  if (value) encodeData(*value, key);
  else encodeNull(key);
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
  encodeValue(ArchiveValue::fromBool(value), key);
}
void KeyedArchiver::encodeInt32(int32_t value, std::string_view key) {
  encodeValue(ArchiveValue::fromInt32(value), key);
}
void KeyedArchiver::encodeInt64(int64_t value, std::string_view key) {
  encodeValue(ArchiveValue::fromInt64(value), key);
}
void KeyedArchiver::encodeFloat(float value, std::string_view key) {
  encodeValue(ArchiveValue::fromFloat(value), key);
}
void KeyedArchiver::encodeDouble(double value, std::string_view key) {
  encodeValue(ArchiveValue::fromDouble(value), key);
}
void KeyedArchiver::encodeString(std::string_view value, std::string_view key) {
  encodeValue(ArchiveValue::fromString(value), key);
}
void KeyedArchiver::encodeData(const Data& value, std::string_view key) {
  encodeValue(ArchiveValue::fromData(value), key);
}
void KeyedArchiver::encodeDate(Date value, std::string_view key) {
  encodeValue(ArchiveValue::fromDate(value), key);
}
void KeyedArchiver::encodeArchive(const KeyedArchiver& value, std::string_view key) {
  encodeValue(ArchiveValue::fromArchive(value), key);
}
void KeyedArchiver::encodeArray(const std::vector<ArchiveValue>& value, std::string_view key) {
  encodeValue(ArchiveValue::fromArray(value), key);
}

// Builds the layout that fromPropertyList() expects. It is the single source for data, files and
// nested archives, so all three have the same form.
PlistValue KeyedArchiver::propertyList() const {
  return PlistValue::Dictionary{{std::string(keyed_archive::kVersionKey), PlistValue(kVersion)},
                                {std::string(keyed_archive::kClassKey), PlistValue(className_)},
                                {std::string(keyed_archive::kObjectsKey), PlistValue(objects_)}};
}

// Wraps the object in an outer archive under rootKey. unarchiveRootObject() reads it back and
// needs the same key. A failure comes back as nothing, with no reason attached.
std::optional<Data> KeyedArchiver::archivedDataWithRootObject(const KeyedArchiver& object, std::string_view rootKey,
                                                              PlistFormat format) {
  KeyedArchiver top;
  top.encodeArchive(object, rootKey);
  return top.encodedData(format);
}

std::optional<Data> KeyedArchiver::encodedData(PlistFormat format, Error* error) const {
  return PropertyList::serialize(propertyList(), format, error);
}

bool KeyedArchiver::writeToFile(const std::string& path, Error* error) const {
  // Files use the binary format; encodedData() is the way to choose another.
  return PropertyList::writeFile(propertyList(), path, PlistFormat::Binary, error);
}

// ---------------------------------------------------------------------------
// KeyedUnarchiver

std::optional<KeyedUnarchiver> KeyedUnarchiver::fromPropertyList(const PlistValue& root) {
  auto* version = root.find(keyed_archive::kVersionKey);
  auto* objects = root.find(keyed_archive::kObjectsKey);
  // Only the exact current version is accepted. A version that is not an integer compares unequal
  // as well, because its optional is empty.
  if (!version || version->asInt64() != KeyedArchiver::kVersion) return std::nullopt;
  if (!objects || !objects->asDictionary()) return std::nullopt;
  std::string className;
  // A missing class is allowed and leaves the name empty, but one that is present and not text
  // makes the archive malformed.
  if (auto* c = root.find(keyed_archive::kClassKey)) {
    if (!c->asString()) return std::nullopt;
    className = *c->asString();
  }
  return KeyedUnarchiver(std::move(className), *objects->asDictionary());
}

// The order keeps costs bounded: size before parsing, then depth, then the archive's shape, and
// the class last. A failure at any step looks the same to the caller.
std::optional<KeyedUnarchiver> KeyedUnarchiver::fromData(const Data& bytes, std::string_view expectedClass,
                                                         const ArchiveLimits& limits) {
  if (bytes.empty() || bytes.size() > limits.maxBytes) return std::nullopt;
  auto root = PropertyList::parse(bytes);
  if (!root || keyed_archive::nestingOfArchive(*root, limits.maxNesting) > limits.maxNesting) return std::nullopt;
  auto archive = fromPropertyList(*root);
  if (!archive || archive->className_ != expectedClass) return std::nullopt;
  return archive;
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::unarchiveRootObject(
    const Data& bytes, std::string_view rootKey, std::initializer_list<std::string_view> expectedClasses,
    const ArchiveLimits& limits) {
  // The top is one level more than the object under the root key.
  ArchiveLimits outer = limits;
  // The object's own entry already counts as one level below the top. If the limit is 2 and the
  // object holds two further levels, the count from the top is 3, which this allowance admits.
  outer.maxNesting = limits.maxNesting + 1;
  auto top = fromData(bytes, KeyedArchiver::kDefaultClassName, outer);
  if (!top) return std::nullopt;
  // The outer class was checked above; here the object under the root key must exist and be of one
  // of the expected classes.
  return top->decodeArchive(rootKey, expectedClasses);
}

// Takes neither limits nor an expected class, so the caller has to look at the class name itself.
std::optional<KeyedUnarchiver> KeyedUnarchiver::fromData(const Data& bytes) {
  auto root = PropertyList::parse(bytes);
  if (!root) return std::nullopt;
  return fromPropertyList(*root);
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::fromFile(const std::string& path) {
  auto root = PropertyList::readFile(path);
  if (!root) return std::nullopt;
  return fromPropertyList(*root);
}

// Tells only that the key is there: it is true for a null or malformed entry too.
bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return objects_.find(key) != objects_.end();
}

std::vector<std::string> KeyedUnarchiver::allKeys() const {
  std::vector<std::string> keys;
  keys.reserve(objects_.size());
  for (auto& [key, value] : objects_) keys.push_back(key);
  return keys;
}

// Nothing here means the key is missing. A malformed entry is still returned, and its typed
// readers then give nothing.
std::optional<ArchiveValue> KeyedUnarchiver::decodeValue(std::string_view key) const {
  auto it = objects_.find(key);
  if (it == objects_.end()) return std::nullopt;
  return ArchiveValue(it->second);
}

// Like the typed decoders after it, gives nothing alike for a missing key, a null and a wrong
// type. Callers that must tell these apart can use decodeIsNull() or containsValueForKey().
std::optional<bool> KeyedUnarchiver::decodeBool(std::string_view key) const {
  auto v = decodeValue(key);
  return v ? v->asBool() : std::nullopt;
}
std::optional<int32_t> KeyedUnarchiver::decodeInt32(std::string_view key) const {
  auto v = decodeValue(key);
  return v ? v->asInt32() : std::nullopt;
}
std::optional<int64_t> KeyedUnarchiver::decodeInt64(std::string_view key) const {
  auto v = decodeValue(key);
  return v ? v->asInt64() : std::nullopt;
}
std::optional<float> KeyedUnarchiver::decodeFloat(std::string_view key) const {
  auto v = decodeValue(key);
  return v ? v->asFloat() : std::nullopt;
}
std::optional<double> KeyedUnarchiver::decodeDouble(std::string_view key) const {
  auto v = decodeValue(key);
  return v ? v->asDouble() : std::nullopt;
}
std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) const {
  auto v = decodeValue(key);
  return v ? v->asString() : std::nullopt;
}
std::optional<Data> KeyedUnarchiver::decodeData(std::string_view key) const {
  auto v = decodeValue(key);
  return v ? v->asData() : std::nullopt;
}
std::optional<Date> KeyedUnarchiver::decodeDate(std::string_view key) const {
  auto v = decodeValue(key);
  return v ? v->asDate() : std::nullopt;
}
std::optional<KeyedUnarchiver> KeyedUnarchiver::decodeArchive(std::string_view key) const {
  auto v = decodeValue(key);
  return v ? v->asArchive() : std::nullopt;
}
std::optional<KeyedUnarchiver> KeyedUnarchiver::decodeArchive(
    std::string_view key, std::initializer_list<std::string_view> expectedClasses) const {
  auto archive = decodeArchive(key);
  // The class is compared by exact name, and an empty list refuses every archive.
  if (!archive || !keyed_archive::classIsOneOf(archive->className_, expectedClasses)) return std::nullopt;
  return archive;
}

// A missing key is not null here, although the nullable decoders below treat the two alike.
bool KeyedUnarchiver::decodeIsNull(std::string_view key) const {
  auto v = decodeValue(key);
  return v && v->isNull();
}

// The two optionals mean different things. The outer one is empty when the entry has the wrong
// type, which is an error; the inner one is empty when the key is missing or null, which is a
// valid answer. Test the outer one before using the inner.
std::optional<std::optional<std::string>> KeyedUnarchiver::decodeNullableString(std::string_view key) const {
  auto v = decodeValue(key);
  // The inner type is spelled out because returning nullopt would empty the outer optional and
  // report an error.
  if (!v || v->isNull()) return std::optional<std::string>();
  auto text = v->asString();
  if (!text) return std::nullopt;
  return std::optional<std::string>(std::move(*text));
}

// Follows the same two-level rule for bytes: a string entry under the key is an error, a missing
// key is not.
std::optional<std::optional<Data>> KeyedUnarchiver::decodeNullableData(std::string_view key) const {
  auto v = decodeValue(key);
  if (!v || v->isNull()) return std::optional<Data>();
  auto bytes = v->asData();
  if (!bytes) return std::nullopt;
  return std::optional<Data>(std::move(*bytes));
}

// An empty array comes back as an empty vector, which differs from nothing.
std::optional<std::vector<ArchiveValue>> KeyedUnarchiver::decodeArray(std::string_view key) const {
  auto v = decodeValue(key);
  return v ? v->asArray() : std::nullopt;
}

}  // namespace parlix::base
