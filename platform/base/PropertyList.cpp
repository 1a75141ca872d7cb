/*
 * Converts PlistValue trees to and from JSON and to and from property list bytes, XML or binary.
 * Reading runs shape checks on the raw bytes, then libplist's parser, then fromNode, which copies
 * the nodes into a PlistValue. Writing checks the whole tree first, then builds libplist nodes and
 * encodes them; for XML, the texts of dates and some reals are patched in afterwards. Scalars that
 * libplist's value API can't carry travel through small one-object binary lists.
 */
#include "platform/base/PropertyList.h"

#include <plist/plist.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Base64.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Text.h"

namespace parlix::base {

// ---------------------------------------------------------------------------
// PlistValue

PlistValue::Type PlistValue::type() const {
  // The numbers follow the order of the variant's alternatives, so a change in that order must be
  // made here and in toJson too. Signed and unsigned integers are separate alternatives that share
  // one type.
  switch (v_.index()) {
    case 0: return Type::Null;
    case 1: return Type::Bool;
    case 2:
    case 3: return Type::Integer;
    case 4: return Type::Real;
    case 5: return Type::String;
    case 6: return Type::Date;
    case 7: return Type::Data;
    case 8: return Type::Array;
    default: return Type::Dictionary;
  }
}

std::optional<bool> PlistValue::asBool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<int64_t> PlistValue::asInt64() const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  return std::nullopt;  // unsigned values are always above INT64_MAX
}

std::optional<uint64_t> PlistValue::asUInt64() const {
  if (auto* i = std::get_if<int64_t>(&v_)) {
    // A negative number gives nullopt rather than wrapping to a huge unsigned one.
    if (*i >= 0) return static_cast<uint64_t>(*i);
    return std::nullopt;
  }
  if (auto* u = std::get_if<uint64_t>(&v_)) return *u;
  return std::nullopt;
}

std::optional<double> PlistValue::asReal() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

// Integers are converted to double, so those beyond 2^53 in magnitude may be rounded.
std::optional<double> PlistValue::asNumber() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* u = std::get_if<uint64_t>(&v_)) return static_cast<double>(*u);
  return std::nullopt;
}

const std::string* PlistValue::asString() const { return std::get_if<std::string>(&v_); }

std::optional<Date> PlistValue::asDate() const {
  if (auto* d = std::get_if<Date>(&v_)) return *d;
  return std::nullopt;
}

const Data* PlistValue::asData() const { return std::get_if<Data>(&v_); }
const PlistValue::Array* PlistValue::asArray() const { return std::get_if<Array>(&v_); }
PlistValue::Array* PlistValue::asArray() { return std::get_if<Array>(&v_); }
const PlistValue::Dictionary* PlistValue::asDictionary() const {
  return std::get_if<Dictionary>(&v_);
}
PlistValue::Dictionary* PlistValue::asDictionary() { return std::get_if<Dictionary>(&v_); }

// Returns nullptr both when this isn't a dictionary and when the key is absent. The pointer refers
// into this value's own dictionary and is good only as long as that entry exists.
const PlistValue* PlistValue::find(std::string_view key) const {
  auto* dict = asDictionary();
  if (!dict) return nullptr;
  auto it = dict->find(key);
  return it == dict->end() ? nullptr : &it->second;
}

// Searches arrays and dictionary values at every level. One null anywhere is enough for
// checkWritable to refuse the whole tree.
bool PlistValue::containsNull() const {
  if (isNull()) return true;
  if (auto* a = asArray()) {
    for (auto& item : *a)
      if (item.containsNull()) return true;
  }
  if (auto* d = asDictionary()) {
    for (auto& [key, item] : *d)
      if (item.containsNull()) return true;
  }
  return false;
}

// Dates become a plain number of seconds and data becomes base64 text, so fromJson reads them back
// as a number and a string, not as a date and data.
nlohmann::json PlistValue::toJson() const {
  using nlohmann::json;
  switch (v_.index()) {
    case 0: return nullptr;
    case 1: return std::get<bool>(v_);
    case 2: return std::get<int64_t>(v_);
    case 3: return std::get<uint64_t>(v_);
    case 4: return std::get<double>(v_);
    case 5: return std::get<std::string>(v_);
    case 6: return std::get<Date>(v_).seconds;
    case 7: return base64::encode(std::get<Data>(v_));
    case 8: {
      json out = json::array();
      for (auto& item : std::get<Array>(v_)) out.push_back(item.toJson());
      return out;
    }
    default: {
      json out = json::object();
      for (auto& [key, item] : std::get<Dictionary>(v_)) out[key] = item.toJson();
      return out;
    }
  }
}

// JSON null becomes a Null value, which can be held in memory but which the writers refuse. Only
// JSON's binary type yields Data; a base64 string stays a string.
PlistValue PlistValue::fromJson(const nlohmann::json& j) {
  using json = nlohmann::json;
  switch (j.type()) {
    case json::value_t::boolean: return PlistValue(j.get<bool>());
    case json::value_t::number_integer: return PlistValue(j.get<int64_t>());
    case json::value_t::number_unsigned: return PlistValue(j.get<uint64_t>());
    case json::value_t::number_float: return PlistValue(j.get<double>());
    case json::value_t::string: return PlistValue(j.get_ref<const std::string&>());
    case json::value_t::binary: {
      auto& bin = j.get_binary();
      return PlistValue(Data(bin.begin(), bin.end()));
    }
    case json::value_t::array: {
      Array out;
      out.reserve(j.size());
      for (auto& item : j) out.push_back(fromJson(item));
      return PlistValue(std::move(out));
    }
    case json::value_t::object: {
      Dictionary out;
      for (auto it = j.begin(); it != j.end(); ++it) out.emplace(it.key(), fromJson(*it));
      return PlistValue(std::move(out));
    }
    default: return PlistValue();
  }
}

// GoogleTest finds this overload through the argument's namespace when it prints a value. A date
// or data at the top gets its own form here, while one nested in a container shows as toJson gives
// it.
void PrintTo(const PlistValue& value, std::ostream* os) {
  switch (value.type()) {
    case PlistValue::Type::Null: *os << "<null>"; return;
    case PlistValue::Type::Date: *os << "<date " << value.asDate()->seconds << ">"; return;
    case PlistValue::Type::Data: *os << "<data " << value.asData()->size() << " bytes>"; return;
    // With the replace handler, dump puts U+FFFD for invalid UTF-8 instead of throwing.
    default: *os << value.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

void PrintTo(PlistFormat format, std::ostream* os) {
  *os << (format == PlistFormat::Xml ? "Xml" : "Binary");
}

// ---------------------------------------------------------------------------
// Reading and writing through libplist.

namespace property_list {

// Binary property lists count dates from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

// The high half of a marker is the type, the low half the power of two of the payload size: 0x14
// is an integer of 1 << 4 = 16 bytes, 0x33 a date of 1 << 3 = 8 bytes.
constexpr uint8_t kMarkerInt8Bytes = 0x13;
constexpr uint8_t kMarkerInt16Bytes = 0x14;
constexpr uint8_t kMarkerDate = 0x33;
constexpr char kBinaryMagic[] = "bplist00";
// Leaves out the terminating NUL of the literal.
constexpr size_t kBinaryMagicSize = 8;
constexpr size_t kTrailerSize = 32;

// Freeing a node frees its children too, so only a root or a detached copy may be owned this way,
// not a node borrowed from a container.
struct PlistDeleter {
  void operator()(void* p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Size must be at most 8, or the leading bytes are shifted out. The bytes 01 02 give (1 << 8) | 2
// = 258.
uint64_t readBigEndian(const uint8_t* p, size_t size) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
  return v;
}

// Writes the highest byte first: v = 1 with size 8 gives seven zero bytes and then a 1.
void appendBigEndian(std::string& out, uint64_t v, size_t size) {
  for (size_t i = size; i-- > 0;) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// libplist's value API can't express some values (unsigned integers above
// INT64_MAX, dates outside ±68 years of 2001, negative fractional dates), but
// its binary reader and writer handle them. Such nodes are made from, and
// read back through, a one-object binary list.
plist_t nodeFromBinaryObject(const std::string& object) {
  std::string b(kBinaryMagic, kBinaryMagicSize);
  b += object;
  // The offset table follows the object directly: a 17-byte unsigned object after the 8-byte magic
  // puts it at 25.
  const uint64_t tableOffset = b.size();
  b.push_back(static_cast<char>(kBinaryMagicSize));  // offset of object 0
  // Starts the trailer, which must come to kTrailerSize: 6 zero bytes, 2 size bytes and three
  // 8-byte numbers make 32.
  b.append(6, '\0');
  b.push_back(1);  // offset size
  b.push_back(1);  // reference size
  appendBigEndian(b, 1, 8);  // object count
  appendBigEndian(b, 0, 8);  // top object
  appendBigEndian(b, tableOffset, 8);
  // Stays null if libplist refuses the bytes. The caller owns the node that is returned.
  plist_t node = nullptr;
  plist_from_bin(b.data(), static_cast<uint32_t>(b.size()), &node);
  return node;
}

// The binary form of one scalar node: its marker byte and payload.
std::string binaryObjectOf(plist_t node) {
  // Encodes a detached copy, so the node itself may remain a child in its tree.
  PlistPtr copy(plist_copy(node));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(copy.get(), &bytes, &length);
  std::string out;
  // Only the magic and the trailer are cut off, so the offset table is still at the end of the
  // result. Callers therefore read from the front and don't expect an exact length.
  if (bytes && length > kBinaryMagicSize + kTrailerSize)
    out.assign(bytes + kBinaryMagicSize, length - kBinaryMagicSize - kTrailerSize);
  free(bytes);
  return out;
}

// The double's bits are copied unchanged, which keeps fractions and far-off years. 1970-01-01 has
// seconds = 0 and is stored as -978307200.0.
plist_t makeDateNode(Date date) {
  std::string object(1, static_cast<char>(kMarkerDate));
  double since2001 = date.seconds - kReferenceDateOffset;
  uint64_t bits;
  std::memcpy(&bits, &since2001, sizeof bits);
  appendBigEndian(object, bits, 8);
  return nodeFromBinaryObject(object);
}

plist_t makeUnsignedNode(uint64_t v) {
  std::string object(1, static_cast<char>(kMarkerInt16Bytes));
  // The zero upper half marks the number as positive. In the 8-byte form a value with its top bit
  // set would read as negative.
  appendBigEndian(object, 0, 8);
  appendBigEndian(object, v, 8);
  return nodeFromBinaryObject(object);
}

std::optional<Date> dateOfNode(plist_t node) {
  std::string object = binaryObjectOf(node);
  // One marker byte and eight payload bytes are needed; more may follow, because binaryObjectOf
  // leaves the offset table in.
  if (object.size() < 9 || static_cast<uint8_t>(object[0]) != kMarkerDate) return std::nullopt;
  uint64_t bits = readBigEndian(reinterpret_cast<const uint8_t*>(object.data()) + 1, 8);
  double since2001;
  std::memcpy(&since2001, &bits, sizeof since2001);
  // Keeps infinities and NaN out of parsed values, as checkWritable does on the way out.
  if (!std::isfinite(since2001)) return std::nullopt;
  return Date(since2001 + kReferenceDateOffset);
}

// The 64 bits alone can't tell -1 from 2^64 - 1, as both arrive as all ones. The width of the
// binary form decides between them.
PlistValue integerOfNode(plist_t node) {
  uint64_t v = 0;
  plist_get_uint_val(node, &v);
  if (v <= static_cast<uint64_t>(INT64_MAX)) return PlistValue(static_cast<int64_t>(v));
  // Top bit set: a negative number, or an unsigned one written in 16 bytes.
  std::string object = binaryObjectOf(node);
  if (!object.empty() && static_cast<uint8_t>(object[0]) == kMarkerInt16Bytes) return PlistValue(v);
  // An 8-byte integer with the top bit set is a negative number, and the cast restores it.
  return PlistValue(static_cast<int64_t>(v));
}

// Text read from outside as a writable string: invalid UTF-8 and NUL become
// U+FFFD.
std::string validText(std::string s) {
  if (!text::isValidUtf8(s)) s = text::fromUtf16(text::toUtf16(s));
  if (s.find('\0') == std::string::npos) return s;
  std::string out;
  for (char c : s) {
    if (c == '\0')
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

// Copies a borrowed node and its children into a PlistValue; the caller still owns the tree. The
// root has depth 0. A single unreadable child, or one nested too deeply, fails the whole result,
// so no partial tree is returned.
std::optional<PlistValue> fromNode(plist_t node, int depth) {
  if (!node || depth > PropertyList::kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return PlistValue(b != 0);
    }
    case PLIST_UINT: return integerOfNode(node);
    case PLIST_UID: {
      // Only the phone's own archives use these; keep the number.
      uint64_t v = 0;
      // The result is an ordinary integer, so writing the value back gives an integer and not a
      // UID.
      plist_get_uid_val(node, &v);
      return PlistValue(v);
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return PlistValue(d);
    }
    case PLIST_STRING: {
      // Not plist_get_string_val: it asserts on an embedded NUL.
      uint64_t length = 0;
      // The pointer belongs to the node and must not be freed. Using its length keeps the text
      // after an embedded NUL for validText to repair.
      const char* s = plist_get_string_ptr(node, &length);
      if (!s) return std::nullopt;
      return PlistValue(validText(std::string(s, length)));
    }
    case PLIST_DATE: {
      auto date = dateOfNode(node);
      if (!date) return std::nullopt;
      return PlistValue(*date);
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      // Hands out an allocated copy, which must be freed here; a null buffer leaves the data
      // empty.
      plist_get_data_val(node, &bytes, &length);
      Data out;
      if (bytes) out.assign(bytes, bytes + length);
      free(bytes);
      return PlistValue(std::move(out));
    }
    case PLIST_ARRAY: {
      PlistValue::Array out;
      uint32_t n = plist_array_get_size(node);
      out.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        auto item = fromNode(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
      }
      return PlistValue(std::move(out));
    }
    case PLIST_DICT: {
      PlistValue::Dictionary out;
      // The iterator and each key are allocated by libplist, so every way out of the loop has to
      // free them.
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return std::nullopt;
      bool ok = true;
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        // A null item marks the end of the dictionary.
        if (!item) {
          free(key);
          break;
        }
        // An item without a key counts as a failure, like an unreadable value.
        auto value = key ? fromNode(item, depth + 1) : std::nullopt;
        if (!value) {
          free(key);
          ok = false;
          break;
        }
        // If two keys become equal once repaired, emplace keeps the first value and drops the
        // later one.
        out.emplace(validText(key), std::move(*value));
        free(key);
      }
      free(it);
      if (!ok) return std::nullopt;
      return PlistValue(std::move(out));
    }
    // Node types with no PlistValue counterpart fail the parse.
    default: return std::nullopt;
  }
}

// Strings and keys are handed to libplist as C strings, which would end at the first NUL.
bool writableText(std::string_view s) {
  return s.find('\0') == std::string_view::npos && text::isValidUtf8(s);
}

// Checks the whole tree before anything is built, so that a bad value fails
// the write instead of being silently dropped or cut.
bool checkWritable(const PlistValue& value, int depth, std::string& problem) {
  // The same limit as in fromNode, counted from 0 at the root, so a tree that passes is not too
  // deep to be read back.
  if (depth > PropertyList::kMaxDepth) {
    problem = "nested too deeply";
    return false;
  }
  switch (value.type()) {
    case PlistValue::Type::Null: problem = "holds a null"; return false;
    case PlistValue::Type::String:
      if (!writableText(*value.asString())) {
        problem = "holds a string with NUL or invalid UTF-8";
        return false;
      }
      return true;
    case PlistValue::Type::Date:
      if (!std::isfinite(value.asDate()->seconds)) {
        problem = "holds an invalid date";
        return false;
      }
      return true;
    case PlistValue::Type::Array:
      for (auto& item : *value.asArray())
        if (!checkWritable(item, depth + 1, problem)) return false;
      return true;
    case PlistValue::Type::Dictionary:
      for (auto& [key, item] : *value.asDictionary()) {
        if (!writableText(key)) {
          problem = "holds a key with NUL or invalid UTF-8";
          return false;
        }
        if (!checkWritable(item, depth + 1, problem)) return false;
      }
      return true;
    default: return true;
  }
}

// Expects a tree that checkWritable has accepted: the recursion has no depth limit of its own, and
// a Null gives nullptr. The caller owns the returned node.
plist_t toNode(const PlistValue& value) {
  switch (value.type()) {
    case PlistValue::Type::Bool: return plist_new_bool(*value.asBool() ? 1 : 0);
    case PlistValue::Type::Integer:
      // A negative number is passed as its 64-bit pattern, -1 as all ones; integerOfNode turns
      // that back.
      if (auto i = value.asInt64()) return plist_new_uint(static_cast<uint64_t>(*i));
      return makeUnsignedNode(*value.asUInt64());
    case PlistValue::Type::Real: return plist_new_real(*value.asReal());
    case PlistValue::Type::String: return plist_new_string(value.asString()->c_str());
    case PlistValue::Type::Date: return makeDateNode(*value.asDate());
    case PlistValue::Type::Data: {
      // An empty vector's data() may be null, so the address of a static byte is passed with
      // length 0 instead.
      static const char kEmpty = 0;
      auto* d = value.asData();
      return plist_new_data(d->empty() ? &kEmpty : reinterpret_cast<const char*>(d->data()),
                            d->size());
    }
    case PlistValue::Type::Array: {
      plist_t out = plist_new_array();
      for (auto& item : *value.asArray()) {
        plist_t child = toNode(item);
        // Freeing the container also frees the children already added, so nothing is left behind.
        if (!child) {
          plist_free(out);
          return nullptr;
        }
        // The container takes ownership of the child, which must not be freed separately after
        // this.
        plist_array_append_item(out, child);
      }
      return out;
    }
    case PlistValue::Type::Dictionary: {
      plist_t out = plist_new_dict();
      for (auto& [key, item] : *value.asDictionary()) {
        plist_t child = toNode(item);
        if (!child) {
          plist_free(out);
          return nullptr;
        }
        // Also passes ownership of the child. Items are added in the dictionary's own order, which
        // collectXmlTexts relies on.
        plist_dict_set_item(out, key.c_str(), child);
      }
      return out;
    }
    default: return nullptr;
  }
}

// --- Shape checks run before libplist sees outside bytes -------------------
// Its readers recurse once per nesting level and copy shared references, so a
// small crafted input could exhaust the stack or memory.

// Nesting depth of the elements of XML text. Run once honouring double quotes
// inside tags, processing instructions and DOCTYPE (as the reader does) and
// once not, so that a '>' or "</x>" hidden in quotes can't make it undercount.
bool xmlNestingWithin(std::string_view s, int maxDepth, bool honourQuotes) {
  const size_t n = s.size();
  // Index just past `terminator` from `from`, or npos.
  auto skipPast = [&](size_t from, std::string_view terminator, bool quotes) -> size_t {
    size_t i = from;
    while (i < n) {
      // A quoted stretch is skipped whole, so a terminator inside it doesn't count. A quote that
      // is never closed gives npos, and the text is refused.
      if (quotes && s[i] == '"') {
        size_t close = s.find('"', i + 1);
        if (close == std::string_view::npos) return std::string_view::npos;
        i = close + 1;
        continue;
      }
      if (s.compare(i, terminator.size(), terminator) == 0) return i + terminator.size();
      ++i;
    }
    return std::string_view::npos;
  };
  int depth = 0;
  size_t i = 0;
  // Only '<' can start something that changes the depth, so the text in between is skipped.
  while ((i = s.find('<', i)) != std::string_view::npos) {
    size_t next;
    if (s.compare(i, 4, "<!--") == 0) {
      // Quotes mean nothing inside comments and CDATA, so both runs scan these the same way.
      next = skipPast(i + 4, "-->", false);
    } else if (s.compare(i, 9, "<![CDATA[") == 0) {
      next = skipPast(i + 9, "]]>", false);
    } else if (s.compare(i, 2, "<?") == 0) {
      next = skipPast(i + 2, "?>", honourQuotes);
    } else if (s.compare(i, 2, "<!") == 0) {
      // DOCTYPE, maybe with an internal subset in brackets.
      size_t j = i + 2;
      // A '>' inside the bracketed subset ends a declaration there, not the DOCTYPE itself.
      int brackets = 0;
      next = std::string_view::npos;
      while (j < n) {
        char c = s[j];
        if (honourQuotes && c == '"') {
          size_t close = s.find('"', j + 1);
          if (close == std::string_view::npos) break;
          j = close + 1;
          continue;
        }
        if (c == '[') ++brackets;
        if (c == ']') --brackets;
        if (c == '>' && brackets <= 0) {
          next = j + 1;
          break;
        }
        ++j;
      }
    } else {
      size_t end = skipPast(i + 1, ">", honourQuotes);
      if (end == std::string_view::npos) return false;
      bool closing = i + 1 < n && s[i + 1] == '/';
      // The end is one past the '>', so end - 2 is the character before it. For a seven-character
      // self-closing tag at offset 0, end is 7 and s[5] is the slash.
      bool selfClosing = !closing && end >= 2 && s[end - 2] == '/';
      if (closing) {
        // A closing tag with nothing open is refused. Names aren't compared, since only the depth
        // matters here.
        if (--depth < 0) return false;
      } else if (!selfClosing) {
        if (++depth > maxDepth) return false;
      }
      next = end;
    }
    // Refuses a construct that runs to the end of the text without its terminator.
    if (next == std::string_view::npos) return false;
    i = next;
  }
  return true;
}

// Walks the object graph of a binary list without recursion: refuses broken
// tables, keys holding NUL, reference cycles, nesting deeper than maxDepth and graphs that
// expand to more than maxNodes values when shared references are copied.
bool binaryShapeIsSafe(const uint8_t* p, size_t n, int maxDepth, size_t maxNodes) {
  // Makes sure that the magic and the trailer can both be present, so the trailer reads below stay
  // inside the buffer.
  if (n < kBinaryMagicSize + kTrailerSize) return false;
  const uint8_t* trailer = p + n - kTrailerSize;
  const size_t offsetSize = trailer[6];
  const size_t refSize = trailer[7];
  const uint64_t count = readBigEndian(trailer + 8, 8);
  const uint64_t top = readBigEndian(trailer + 16, 8);
  const uint64_t tableOffset = readBigEndian(trailer + 24, 8);
  const size_t objectsEnd = n - kTrailerSize;
  // Wider fields would not fit the 64-bit result of readBigEndian, and a zero offset size would
  // divide by zero below.
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
  if (count == 0 || top >= count) return false;
  if (tableOffset < kBinaryMagicSize || tableOffset >= objectsEnd) return false;
  // Dividing avoids the overflow that count * offsetSize could have. It also ties count to the
  // input size, which limits the vectors allocated per object below.
  if (count > (objectsEnd - tableOffset) / offsetSize) return false;

  // The marker of object `index` and the position and item count after its
  // header, or false when the header is broken.
  auto headerOf = [&](uint64_t index, uint8_t& marker, uint64_t& pos, uint64_t& items) -> bool {
    // Index must be below count, or this reads past the table; top and every child are checked
    // before they get here.
    uint64_t offset = readBigEndian(p + tableOffset + index * offsetSize, offsetSize);
    if (offset < kBinaryMagicSize || offset >= objectsEnd) return false;
    marker = p[offset];
    items = marker & 0x0f;
    pos = offset + 1;
    // A low half of 15 means that the count follows as an integer object. For the bytes AF 10 14,
    // intSize is 1 << 0 = 1, items is 20 and pos ends at offset + 3.
    if (items == 0x0f) {
      if (pos >= objectsEnd || (p[pos] & 0xf0) != 0x10) return false;
      size_t intSize = size_t{1} << (p[pos] & 0x0f);
      if (intSize > 8 || pos + 1 + intSize > objectsEnd) return false;
      items = readBigEndian(p + pos + 1, intSize);
      pos += 1 + intSize;
    }
    return true;
  };

  // libplist asserts (aborts) on a dictionary key holding NUL.
  auto keyIsSafe = [&](uint64_t index) -> bool {
    uint8_t marker;
    uint64_t pos, items;
    if (!headerOf(index, marker, pos, items)) return false;
    const uint8_t kind = marker >> 4;
    // Text lengths count UTF-16 units, not bytes, so each item takes two bytes there.
    const uint64_t unit = kind == 0x6 ? 2 : 1;  // UTF-16 or one-byte text
    // Only text keys can hold a NUL character, so other kinds pass this check.
    if (kind != 0x5 && kind != 0x6 && kind != 0x7) return true;
    if (items > (objectsEnd - pos) / unit) return false;
    for (uint64_t i = 0; i < items; ++i) {
      // A UTF-16 unit is NUL only when both of its bytes are zero; a plain letter such as 00 41
      // has just one zero byte.
      if (unit == 1 ? p[pos + i] == 0 : (p[pos + 2 * i] == 0 && p[pos + 2 * i + 1] == 0))
        return false;
    }
    return true;
  };

  // Children of object `index`, or false when its header is broken.
  auto childrenOf = [&](uint64_t index, std::vector<uint64_t>& out) -> bool {
    out.clear();
    uint8_t marker;
    uint64_t pos, items;
    if (!headerOf(index, marker, pos, items)) return false;
    const uint8_t kind = marker >> 4;
    // A scalar succeeds with no children and becomes a leaf of the walk.
    if (kind != 0xA && kind != 0xC && kind != 0xD) return true;  // not a container
    // A dictionary stores all its key references and then all its value references, so 3 entries
    // take 6.
    const uint64_t refs = kind == 0xD ? items * 2 : items;
    // Limiting items by the input size also rules out a count so large that items * 2 would have
    // wrapped around.
    if (items > objectsEnd || refs > (objectsEnd - pos) / refSize) return false;
    out.reserve(static_cast<size_t>(refs));
    for (uint64_t r = 0; r < refs; ++r) {
      uint64_t child = readBigEndian(p + pos + r * refSize, refSize);
      if (child >= count) return false;
      // Keys come first in a dictionary.
      if (kind == 0xD && r < items && !keyIsSafe(child)) return false;
      out.push_back(child);
    }
    return true;
  };

  // Open objects are on the stack, so meeting one again means that it contains itself. Done
  // objects have their final height and expanded size, which are reused for each further reference
  // instead of walking them again.
  enum : uint8_t { kUnseen, kOpen, kDone };
  std::vector<uint8_t> state(static_cast<size_t>(count), kUnseen);
  std::vector<int> height(static_cast<size_t>(count), 0);
  std::vector<size_t> expanded(static_cast<size_t>(count), 0);
  // One object on the current path, with its children and the position of the next one to visit.
  struct Frame {
    uint64_t index;
    std::vector<uint64_t> children;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({top, {}, 0});
  if (!childrenOf(top, stack.back().children)) return false;
  state[top] = kOpen;
  while (!stack.empty()) {
    // A push_back below may move the frames and invalidate this reference, so the loop goes round
    // and fetches it again.
    Frame& f = stack.back();
    if (f.next < f.children.size()) {
      uint64_t child = f.children[f.next++];
      if (state[child] == kOpen) return false;  // cycle
      if (state[child] == kUnseen) {
        // The stack size is the number of levels on the current path, so the path can't grow
        // beyond maxDepth.
        if (static_cast<int>(stack.size()) >= maxDepth) return false;
        Frame frame{child, {}, 0};
        if (!childrenOf(child, frame.children)) return false;
        state[child] = kOpen;
        stack.push_back(std::move(frame));
      }
      continue;
    }
    // Each child is done by now. An array that refers twice to one scalar gets h = 2 and total = 1
    // + 1 + 1 = 3, although only two objects are stored.
    int h = 1;
    size_t total = 1;
    for (uint64_t child : f.children) {
      h = std::max(h, height[child] + 1);
      total += expanded[child];
      // Checked after each addition, so doubling at every level is stopped before the total can
      // grow without bound.
      if (total > maxNodes) return false;
    }
    height[f.index] = h;
    expanded[f.index] = total;
    state[f.index] = kDone;
    stack.pop_back();
  }
  // The stack check sees a shared object only on the path that reached it first. A longer path to
  // the same object shows up only in the final height.
  return height[top] <= maxDepth;
}

std::optional<PlistValue> parseBytes(const char* bytes, size_t size, PlistFormat* format) {
  // libplist takes 32-bit lengths, so a larger size would be cut by the casts below.
  if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  plist_t root = nullptr;
  // Input without the binary magic is treated as XML.
  if (size >= kBinaryMagicSize && std::memcmp(bytes, kBinaryMagic, kBinaryMagicSize) == 0) {
    if (!binaryShapeIsSafe(reinterpret_cast<const uint8_t*>(bytes), size, PropertyList::kMaxDepth,
                           PropertyList::kMaxNodes))
      return std::nullopt;
    plist_from_bin(bytes, static_cast<uint32_t>(size), &root);
    // Set before it is known whether parsing succeeded, so the format means something only
    // together with a result.
    if (format) *format = PlistFormat::Binary;
  } else {
    std::string_view text(bytes, size);
    // <plist> and a scalar element sit above the deepest container.
    const int limit = PropertyList::kMaxDepth + 2;
    if (!xmlNestingWithin(text, limit, true) || !xmlNestingWithin(text, limit, false))
      return std::nullopt;
    plist_from_xml(bytes, static_cast<uint32_t>(size), &root);
    if (format) *format = PlistFormat::Xml;
  }
  // Frees libplist's tree on return; fromNode has copied everything by then.
  PlistPtr owned(root);
  if (!root) return std::nullopt;
  return fromNode(root, 0);
}

// --- XML text of dates and negative zero ----------------------------------
// libplist writes a date's year without padding ("1-01-01T00:00:00Z" for the
// year 1, which other readers refuse), rounds fractional dates before 2001
// towards 2001, misreads years above 9999, and writes -0.0 as "0.0". The text
// of those elements is therefore written here, the way standard writers do:
// a four-digit year, whole seconds rounded down, and "-0.0".

// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z: four-digit years only.
constexpr double kXmlFirstDate = -62167219200.0;
constexpr double kXmlEndDate = 253402300800.0;

// The end is exclusive and xmlDateText rounds down, so 253402300799.5 still fits and becomes the
// last second of the year 9999.
bool xmlCanHoldDate(Date date) { return date.seconds >= kXmlFirstDate && date.seconds < kXmlEndDate; }

// "YYYY-MM-DDTHH:MM:SSZ" in the proleptic Gregorian calendar, from the whole
// second at or before `date`. `date` must be within the XML range.
std::string xmlDateText(Date date) {
  // Floor rather than truncation: -0.5 becomes -1, the last second of 1969, and not 1970-01-01.
  const auto total = static_cast<int64_t>(std::floor(date.seconds));
  int64_t days = total / 86400;
  int64_t second = total % 86400;
  // The remainder takes the sign of the dividend. A total of -1 gives days 0 and second -1,
  // corrected here to day -1 and second 86399.
  if (second < 0) {
    second += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
  days += 719468;
  // Days now count from 0000-03-01, and an era is 400 years or 146097 days. Subtracting 146096
  // makes the division round down for negative days: 0000-01-01 is day -60 and falls in era -1.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // For 1970-01-01, days is 719468, so era is 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months are counted from March, which puts the leap day at the end of the year. Day 306 gives
  // mp = 1532 / 153 = 10 and day = 306 - 306 + 1 = 1.
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year: mp = 10 is month 1, and 369 + 1600 + 1
  // = 1970.
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[32];
  // With a four-digit year the text is 20 characters long, so it fits the buffer.
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64 ":%02" PRId64 "Z",
                year, month, day, second / 3600, second / 60 % 60, second % 60);
  return text;
}

// The element text to put in place of libplist's, for every <date> and <real>
// in document order (arrays in order, dictionaries in key order, as toNode
// builds them); empty to keep libplist's text. False, with `problem` set, when
// a date can't be written as XML.
bool collectXmlTexts(const PlistValue& value, std::vector<std::string>& texts, std::string& problem) {
  switch (value.type()) {
    case PlistValue::Type::Date: {
      const Date date = *value.asDate();
      // Only XML has this limit; the binary form takes any finite date that checkWritable lets
      // through.
      if (!xmlCanHoldDate(date)) {
        problem = "holds a date outside the years 0 to 9999, which XML can't carry";
        return false;
      }
      texts.push_back(xmlDateText(date));
      return true;
    }
    case PlistValue::Type::Real: {
      const double v = *value.asReal();
      // Negative zero compares equal to 0, so the sign bit has to be tested as well. Other reals
      // still add an empty entry, because replaceXmlTexts pairs entries with elements by position.
      texts.push_back(v == 0 && std::signbit(v) ? "-0.0" : "");
      return true;
    }
    case PlistValue::Type::Array:
      for (auto& item : *value.asArray())
        if (!collectXmlTexts(item, texts, problem)) return false;
      return true;
    case PlistValue::Type::Dictionary:
      for (auto& [key, item] : *value.asDictionary())
        if (!collectXmlTexts(item, texts, problem)) return false;
      return true;
    default: return true;
  }
}

// Puts `texts` into the <date> and <real> elements of libplist's XML, in
// order. Strings and keys are escaped in that XML, so these tags can't come
// from text. False when the elements and the texts don't pair up.
bool replaceXmlTexts(std::string& xml, const std::vector<std::string>& texts) {
  size_t index = 0;
  size_t pos = 0;
  while (true) {
    const size_t date = xml.find("<date>", pos);
    const size_t real = xml.find("<real>", pos);
    // npos is the largest possible value, so the minimum picks the nearer tag, or the only one
    // left.
    const size_t open = std::min(date, real);
    if (open == std::string::npos) break;
    const std::string_view close = open == date ? "</date>" : "</real>";
    // Both opening tags are six characters long.
    const size_t start = open + 6;
    const size_t end = xml.find(close, start);
    // An element with no text left for it means that the two walks disagree, so the output is
    // refused rather than patched wrongly.
    if (end == std::string::npos || index >= texts.size()) return false;
    const std::string& text = texts[index++];
    if (!text.empty()) xml.replace(start, end - start, text);
    // A replacement may change the length, so the next search starts from the new text's size and
    // not from the old end.
    pos = start + (text.empty() ? end - start : text.size()) + close.size();
  }
  // Texts left over are a mismatch too.
  return index == texts.size();
}

Error plistError(int code, std::string description) {
  return Error::make(std::string(PropertyList::kErrorDomain), code, std::move(description));
}

}  // namespace property_list

std::optional<PlistValue> PropertyList::parse(const Data& bytes, PlistFormat* format) {
  return property_list::parseBytes(reinterpret_cast<const char*>(bytes.data()), bytes.size(), format);
}

std::optional<PlistValue> PropertyList::parse(std::string_view bytes, PlistFormat* format) {
  return property_list::parseBytes(bytes.data(), bytes.size(), format);
}

// An unreadable file and an invalid property list both give nullopt.
std::optional<PlistValue> PropertyList::readFile(const std::string& path, PlistFormat* format) {
  auto bytes = file::readData(path);
  if (!bytes) return std::nullopt;
  return parse(*bytes, format);
}

bool PropertyList::isWritable(const PlistValue& value, Error* error) {
  std::string problem;
  if (property_list::checkWritable(value, 0, problem)) return true;
  // Each problem is worded to finish this sentence, as in "can't write a property list that holds
  // a null".
  setError(error, property_list::plistError(kErrorInvalidValue, "can't write a property list that " + problem));
  return false;
}

std::optional<Data> PropertyList::serialize(const PlistValue& value, PlistFormat format,
                                            Error* error) {
  // Has to come before toNode, which relies on the depth limit and on the absence of nulls.
  if (!isWritable(value, error)) return std::nullopt;
  property_list::PlistPtr root(property_list::toNode(value));
  if (!root) {
    setError(error, property_list::plistError(kErrorEncoding, "can't build the property list"));
    return std::nullopt;
  }
  char* bytes = nullptr;  // libplist writes nothing unless this starts null
  uint32_t length = 0;
  std::vector<std::string> xmlTexts;
  if (format == PlistFormat::Xml) {
    std::string problem;
    // Runs before encoding, so a date that XML can't hold fails the write without any output being
    // made.
    if (!property_list::collectXmlTexts(value, xmlTexts, problem)) {
      setError(error, property_list::plistError(kErrorInvalidValue, "can't write a property list that " + problem));
      return std::nullopt;
    }
    plist_to_xml(root.get(), &bytes, &length);
  } else {
    plist_to_bin(root.get(), &bytes, &length);
  }
  if (!bytes) {
    setError(error, property_list::plistError(kErrorEncoding, "the property list could not be encoded"));
    return std::nullopt;
  }
  if (format == PlistFormat::Xml) {
    // Copies the output so that libplist's buffer is freed before either return below.
    std::string xml(bytes, length);
    free(bytes);
    if (!property_list::replaceXmlTexts(xml, xmlTexts)) {
      setError(error, property_list::plistError(kErrorEncoding, "the property list could not be encoded"));
      return std::nullopt;
    }
    return Data(xml.begin(), xml.end());
  }
  Data out(bytes, bytes + length);
  free(bytes);
  return out;
}

bool PropertyList::writeFile(const PlistValue& value, const std::string& path, PlistFormat format,
                             Error* error) {
  auto bytes = serialize(value, format, error);
  // A value that can't be serialized leaves the path untouched.
  if (!bytes) return false;
  Error fileError;
  if (!file::writeAtomically(path, *bytes, &fileError)) {
    // The caller sees this class's domain and write code, with the description and details of the
    // underlying file error kept.
    setError(error, Error::make(std::string(kErrorDomain), kErrorWrite, fileError.description,
                                fileError.userInfo));
    return false;
  }
  return true;
}

}  // namespace parlix::base
