/*
 * Exercises keyed archives from both ends: what an archiver encodes must come back with the same
 * value, and input that breaks the format must decode to nothing. Round-trip tests encode to
 * bytes, reopen them with an unarchiver and compare key by key; sampleArchive and expectSample are
 * the two halves of one such check and share their key names. Tests of malformed input build
 * property lists by hand through archiveWith and entry, because the archiver's typed calls would
 * not write such entries. The last test adds the limits on size, nesting, class and root key that
 * apply to outside data.
 */
#include "platform/base/KeyedArchive.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix::base {
namespace keyed_archive_test {

using Dictionary = PlistValue::Dictionary;
using Array = PlistValue::Array;

// Each key written here is read back by name in expectSample, so a change to a key or value needs
// the same change there. The values sit at edges: integer limits, the largest float, empty string,
// data and array, and archives nested directly as well as inside an array.
KeyedArchiver sampleArchive() {
  KeyedArchiver inner;
  inner.encodeString("inner text", "name");
  inner.encodeInt32(-5, "n");
  KeyedArchiver innermost;
  innermost.encodeBool(true, "leaf");
  inner.encodeArchive(innermost, "child");

  KeyedArchiver a;
  a.encodeBool(true, "yes");
  a.encodeBool(false, "no");
  a.encodeInt32(std::numeric_limits<int32_t>::min(), "i32min");
  a.encodeInt32(std::numeric_limits<int32_t>::max(), "i32max");
  a.encodeInt64(std::numeric_limits<int64_t>::min(), "i64min");
  a.encodeInt64(std::numeric_limits<int64_t>::max(), "i64max");
  a.encodeFloat(FLT_MAX, "floatMax");
  a.encodeFloat(-1.5f, "float");
  a.encodeDouble(0.1, "double");
  // The smallest positive double. A text form with too few digits, or a conversion that flushes
  // denormals, would turn it into zero.
  a.encodeDouble(4.9e-324, "denormal");
  a.encodeString("", "empty");
  // Mixes three-byte and four-byte UTF-8 characters with the characters XML must escape, so the
  // XML form has to escape and restore them.
  a.encodeString("日本 😀 <&>", "text");
  a.encodeData(Data{}, "noBytes");
  a.encodeData(Data{0, 1, 255}, "bytes");
  a.encodeDate(Date(1796083200.123456789), "when");
  a.encodeDate(Date::distantPast(), "longAgo");
  a.encodeArchive(inner, "inner");
  a.encodeArray({ArchiveValue::fromInt32(1), ArchiveValue::fromString("two"),
                 ArchiveValue::fromArchive(innermost),
                 ArchiveValue::fromArray({ArchiveValue::fromDouble(3.5)})},
                "mixed");
  a.encodeArray({}, "none");
  return a;
}

// The ASSERT macros return from this function only, not from the calling test. A caller that must
// stop after a failure here has to check for it, as the file test does with
// ASSERT_NO_FATAL_FAILURE.
void expectSample(const KeyedUnarchiver& u) {
  EXPECT_EQ(u.decodeBool("yes"), true);
  EXPECT_EQ(u.decodeBool("no"), false);
  EXPECT_EQ(u.decodeInt32("i32min"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(u.decodeInt32("i32max"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(u.decodeInt64("i64min"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(u.decodeInt64("i64max"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(u.decodeFloat("floatMax"), FLT_MAX);
  EXPECT_EQ(u.decodeFloat("float"), -1.5f);
  EXPECT_EQ(u.decodeDouble("double"), 0.1);
  EXPECT_EQ(u.decodeDouble("denormal"), 4.9e-324);
  // Comparing the optional with a plain value also proves presence: an empty optional is unequal
  // to "", so a lost key can't pass as an empty string.
  EXPECT_EQ(u.decodeString("empty"), "");
  EXPECT_EQ(u.decodeString("text"), "日本 😀 <&>");
  EXPECT_EQ(u.decodeData("noBytes"), Data{});
  EXPECT_EQ(u.decodeData("bytes"), (Data{0, 1, 255}));
  // Dates are stored as reals, so they keep full precision in either form.
  EXPECT_EQ(u.decodeDate("when"), Date(1796083200.123456789));
  EXPECT_EQ(u.decodeDate("longAgo"), Date::distantPast());

  auto inner = u.decodeArchive("inner");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->decodeString("name"), "inner text");
  EXPECT_EQ(inner->decodeInt32("n"), -5);
  auto child = inner->decodeArchive("child");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->decodeBool("leaf"), true);

  auto mixed = u.decodeArray("mixed");
  ASSERT_TRUE(mixed);
  // The size must be certain before the elements are indexed below, since operator[] on a vector
  // does not check its range.
  ASSERT_EQ(mixed->size(), 4u);
  EXPECT_EQ((*mixed)[0].asInt32(), 1);
  EXPECT_EQ((*mixed)[1].asString(), "two");
  ASSERT_TRUE((*mixed)[2].asArchive());
  EXPECT_EQ((*mixed)[2].asArchive()->decodeBool("leaf"), true);
  auto nested = (*mixed)[3].asArray();
  ASSERT_TRUE(nested && nested->size() == 1);
  EXPECT_EQ((*nested)[0].asDouble(), 3.5);
  // An empty array must come back as a present, empty vector; nothing at all would mean the key is
  // missing or wrong.
  EXPECT_EQ(u.decodeArray("none"), std::vector<ArchiveValue>{});

  EXPECT_FALSE(u.containsValueForKey("missing"));
  EXPECT_EQ(u.decodeInt64("missing"), std::nullopt);
}

TEST(KeyedArchiveTest, EveryTypeSurvivesBothForms) {
  for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
    auto bytes = sampleArchive().encodedData(format);
    ASSERT_TRUE(bytes);
    auto u = KeyedUnarchiver::fromData(*bytes);
    ASSERT_TRUE(u);
    expectSample(*u);
  }
}

TEST(KeyedArchiveTest, WriteToFileAndReadBack) {
  test::ScopedSandbox sandbox;
  const std::string path = sandbox.root() + "/Documents/archive.bin";
  ASSERT_TRUE(sampleArchive().writeToFile(path));
  auto u = KeyedUnarchiver::fromFile(path);
  ASSERT_TRUE(u);
  ASSERT_NO_FATAL_FAILURE(expectSample(*u));
  // A path that holds no file gives an empty optional.
  EXPECT_FALSE(KeyedUnarchiver::fromFile(sandbox.root() + "/Documents/none.bin"));
}

TEST(KeyedArchiveTest, NonFiniteRealsSurviveBinary) {
  KeyedArchiver a;
  a.encodeFloat(std::numeric_limits<float>::infinity(), "inf");
  a.encodeDouble(std::nan(""), "nan");
  auto u = KeyedUnarchiver::fromData(*a.encodedData(PlistFormat::Binary));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->decodeFloat("inf"), std::numeric_limits<float>::infinity());
  // NaN is unequal to itself, so EXPECT_EQ would fail even on a correct result. Presence is
  // checked first, then isnan on the value.
  ASSERT_TRUE(u->decodeDouble("nan"));
  EXPECT_TRUE(std::isnan(*u->decodeDouble("nan")));
}

// Which decoders accept which stored value: only the value's own type plus
// lossless widening, and narrowing that keeps the value.
TEST(KeyedArchiveTest, DecodersAreStrictAboutTypes) {
  KeyedArchiver a;
  a.encodeBool(true, "bool");
  a.encodeInt32(7, "i32");
  a.encodeInt64(7, "i64small");
  // 2^40 is 1099511627776, above the int32 maximum of 2147483647, so only the 64-bit decoder may
  // return it. The 7 stored as i64 above fits both.
  a.encodeInt64(int64_t{1} << 40, "i64big");
  a.encodeFloat(1.5f, "float");
  a.encodeDouble(2.5, "double");
  // Above the largest float, about 3.4e38, so narrowing must fail rather than give infinity.
  a.encodeDouble(1e300, "doubleHuge");
  // Text that looks like a number must not be parsed into one.
  a.encodeString("7", "string");
  a.encodeData(Data{7}, "data");
  a.encodeDate(Date(7), "date");
  a.encodeArchive(KeyedArchiver(), "archive");
  a.encodeArray({ArchiveValue::fromInt32(7)}, "array");
  auto u = KeyedUnarchiver::fromData(*a.encodedData());
  ASSERT_TRUE(u);

  struct Case {
    const char* key;
    std::set<std::string> accepted;
  } cases[] = {
      {"bool", {"bool"}},
      {"i32", {"int32", "int64"}},
      {"i64small", {"int32", "int64"}},
      {"i64big", {"int64"}},
      {"float", {"float", "double"}},
      {"double", {"float", "double"}},
      {"doubleHuge", {"double"}},
      {"string", {"string"}},
      {"data", {"data"}},
      {"date", {"date"}},
      {"archive", {"archive"}},
      {"array", {"array"}},
  };
  // Runs each decoder on each key and compares whole sets, so a decoder that accepts too much
  // fails just like one that accepts too little. The conditions test whether a value is present,
  // not whether it is true or nonzero.
  for (const auto& c : cases) {
    std::set<std::string> accepted;
    if (u->decodeBool(c.key)) accepted.insert("bool");
    if (u->decodeInt32(c.key)) accepted.insert("int32");
    if (u->decodeInt64(c.key)) accepted.insert("int64");
    if (u->decodeFloat(c.key)) accepted.insert("float");
    if (u->decodeDouble(c.key)) accepted.insert("double");
    if (u->decodeString(c.key)) accepted.insert("string");
    if (u->decodeData(c.key)) accepted.insert("data");
    if (u->decodeDate(c.key)) accepted.insert("date");
    if (u->decodeArchive(c.key)) accepted.insert("archive");
    if (u->decodeArray(c.key)) accepted.insert("array");
    EXPECT_EQ(accepted, c.accepted) << c.key;
  }
  EXPECT_EQ(u->decodeInt32("i64small"), 7);
  EXPECT_EQ(u->decodeDouble("float"), 1.5);
  EXPECT_EQ(u->decodeValue("i64big")->type(), "i64");
}

// Leaves out "$class", so the result reads as class "" and suits only readers that expect no
// class.
PlistValue archiveWith(PlistValue::Dictionary objects) {
  return Dictionary{{"$version", 1}, {"$objects", std::move(objects)}};
}

// The type is a PlistValue rather than a string so that a test can store a tag that isn't text, as
// in entry(1, true).
PlistValue entry(PlistValue type, PlistValue value) {
  return Dictionary{{"t", std::move(type)}, {"v", std::move(value)}};
}

// The numeric cases lie just past their ranges where possible: 2^31 is 2147483648, one above the
// int32 maximum, and -(2^31) - 1 is one below its minimum. 1e39 exceeds the largest float.
TEST(KeyedArchiveTest, MalformedEntriesDecodeToNothing) {
  // Every entry is read with the decoder its tag names, and must fail.
  auto u = KeyedUnarchiver::fromPropertyList(archiveWith({
      {"boolAsString", entry("bool", "true")},
      {"i32TooBig", entry("i32", int64_t{1} << 31)},
      {"i32TooSmall", entry("i32", -(int64_t{1} << 31) - 1)},
      {"i64Unsigned", entry("i64", std::numeric_limits<uint64_t>::max())},
      {"i64AsReal", entry("i64", 1.0)},
      {"floatTooBig", entry("float", 1e39)},
      {"doubleAsInteger", entry("double", 3)},
      {"stringAsData", entry("string", Data{'a'})},
      {"dataAsString", entry("data", "AQI=")},
      {"dateAsString", entry("date", "2026-01-01")},
      {"dateAsNaN", entry("date", std::nan(""))},
      {"dateAsNative", entry("date", Date(5))},
      {"archiveWrongVersion", entry("archive", Dictionary{{"$version", 2},
                                                          {"$objects", Dictionary{}}})},
      {"archiveWithoutObjects", entry("archive", Dictionary{{"$version", 1}})},
      {"archiveAsArray", entry("archive", Array{})},
      {"arrayAsDictionary", entry("array", Dictionary{})},
      {"missingValue", Dictionary{{"t", "bool"}}},
      {"typeNotText", entry(1, true)},
      {"notAnEntry", true},
      {"unknownType", entry("quaternion", 1)},
  }));
  // Opening succeeds despite the bad entries, because only the outer dictionary is checked here
  // and entries are checked when decoded.
  ASSERT_TRUE(u);
  for (const auto& key : u->allKeys()) {
    auto v = u->decodeValue(key);
    ASSERT_TRUE(v) << key;
    // Tries all ten typed accessors, not just the one matching the tag, so a bad entry can't slip
    // out as another type either. A present false or 0 would also count as a value.
    bool anything = v->asBool() || v->asInt32() || v->asInt64() || v->asFloat() ||
                    v->asDouble() || v->asString() || v->asData() || v->asDate() ||
                    v->asArchive() || v->asArray();
    EXPECT_FALSE(anything) << key;
  }
  // The tag reads "bool", yet without a "v" the whole entry is malformed, so its type is reported
  // as "".
  EXPECT_EQ(u->decodeValue("missingValue")->type(), "");
}

TEST(KeyedArchiveTest, ABadArrayElementSpoilsOnlyItself) {
  auto u = KeyedUnarchiver::fromPropertyList(archiveWith(
      {{"list", entry("array", Array{entry("i32", 1), entry("i32", "two"), 3,
                                     entry("string", "four")})}}));
  ASSERT_TRUE(u);
  auto list = u->decodeArray("list");
  // All four elements are kept, including the bare 3 that is no entry, so the good ones hold their
  // positions.
  ASSERT_TRUE(list && list->size() == 4);
  EXPECT_EQ((*list)[0].asInt32(), 1);
  EXPECT_EQ((*list)[1].asInt32(), std::nullopt);
  EXPECT_EQ((*list)[2].asInt32(), std::nullopt);
  EXPECT_EQ((*list)[3].asString(), "four");
}

TEST(KeyedArchiveTest, OnlyArchivesAreAccepted) {
  struct Case {
    const char* name;
    PlistValue root;
  } cases[] = {
      {"array", Array{}},
      {"plain dictionary", Dictionary{{"a", 1}}},
      {"version missing", Dictionary{{"$objects", Dictionary{}}}},
      {"version 2", Dictionary{{"$version", 2}, {"$objects", Dictionary{}}}},
      {"version as text", Dictionary{{"$version", "1"}, {"$objects", Dictionary{}}}},
      {"objects as array", Dictionary{{"$version", 1}, {"$objects", Array{}}}},
  };
  // Each root is tried directly and again after serializing, so both ways in must refuse it. The
  // serialize step must succeed, which shows that the refusal comes from the archive rules and not
  // from unreadable bytes.
  for (const auto& c : cases) {
    EXPECT_FALSE(KeyedUnarchiver::fromPropertyList(c.root)) << c.name;
    auto bytes = PropertyList::serialize(c.root, PlistFormat::Binary);
    ASSERT_TRUE(bytes) << c.name;
    EXPECT_FALSE(KeyedUnarchiver::fromData(*bytes)) << c.name;
  }
  // The smallest acceptable archive, version 1 with no objects, shows that the refusals above are
  // due to what each root lacks.
  EXPECT_TRUE(KeyedUnarchiver::fromPropertyList(archiveWith({})));
}

TEST(KeyedArchiveTest, DamagedBytesGiveNothing) {
  auto bytes = sampleArchive().encodedData(PlistFormat::Binary);
  ASSERT_TRUE(bytes);
  // Tries each proper prefix, from no bytes up to one short of the full length; the complete
  // archive is left out because it would be read.
  for (size_t len = 0; len < bytes->size(); ++len) {
    EXPECT_FALSE(KeyedUnarchiver::fromData(Data(bytes->begin(), bytes->begin() + len)))
        << "length " << len;
  }
  EXPECT_FALSE(KeyedUnarchiver::fromData(dataFromString("not an archive")));
}

TEST(KeyedArchiveTest, UnstorableTextFailsToEncode) {
  KeyedArchiver a;
  // The explicit length 3 keeps the NUL and the "b"; the literal alone would end at "a" and store
  // without trouble. encodeString returns nothing, so the failure only shows when encodedData
  // runs.
  a.encodeString(std::string("a\0b", 3), "nul");
  Error error;
  EXPECT_FALSE(a.encodedData(PlistFormat::Binary, &error));
  EXPECT_EQ(error.domain, PropertyList::kErrorDomain);
}

// The second value has another type, so the test also shows that no trace of the first is left:
// the integer decoder finds nothing and the key is listed once.
TEST(KeyedArchiveTest, LaterEncodeReplacesEarlier) {
  KeyedArchiver a;
  a.encodeInt32(1, "k");
  a.encodeString("now text", "k");
  auto u = KeyedUnarchiver::fromData(*a.encodedData());
  ASSERT_TRUE(u);
  EXPECT_EQ(u->decodeInt32("k"), std::nullopt);
  EXPECT_EQ(u->decodeString("k"), "now text");
  EXPECT_EQ(u->allKeys(), std::vector<std::string>{"k"});
}

TEST(KeyedArchiveTest, ClassNamesAndNullsSurvive) {
  KeyedArchiver inner{"Inner"};
  inner.encodeNull("nothing");
  inner.encodeNullableString(std::nullopt, "noText");
  inner.encodeNullableData(Data{1, 2}, "bytes");
  KeyedArchiver outer{"Outer"};
  outer.encodeArchive(inner, "child");
  auto bytes = KeyedArchiver::archivedDataWithRootObject(outer, "root");
  ASSERT_TRUE(bytes);
  auto object = KeyedUnarchiver::unarchiveRootObject(*bytes, "root", {"Outer"});
  ASSERT_TRUE(object);
  EXPECT_EQ(object->className(), "Outer");
  EXPECT_FALSE(object->decodeArchive("child", {"Other"}));
  // One match in the list is enough; "Other" alone was refused just above.
  auto child = object->decodeArchive("child", {"Other", "Inner"});
  ASSERT_TRUE(child);
  // An explicit null is there, unlike a missing key, and is no value of any type.
  EXPECT_TRUE(child->decodeIsNull("nothing"));
  EXPECT_TRUE(child->containsValueForKey("nothing"));
  EXPECT_FALSE(child->decodeIsNull("missing"));
  EXPECT_EQ(child->decodeString("nothing"), std::nullopt);
  using NullableText = std::optional<std::optional<std::string>>;
  // The outer optional is present and the inner one empty, meaning nil was read successfully. The
  // missing key below gives the same result, so callers who need to tell the two apart must use
  // decodeIsNull or containsValueForKey.
  EXPECT_EQ(child->decodeNullableString("noText"), NullableText(std::optional<std::string>()));
  EXPECT_EQ(child->decodeNullableString("missing"), NullableText(std::optional<std::string>()));
  EXPECT_EQ(child->decodeNullableData("bytes"), std::optional<std::optional<Data>>(Data{1, 2}));
  // A value of another type is not taken for nil.
  EXPECT_EQ(child->decodeNullableString("bytes"), std::nullopt);
  // An archive written before class names existed reads as class "".
  auto old = KeyedUnarchiver::fromPropertyList(Dictionary{{"$version", 1}, {"$objects", Dictionary{}}});
  ASSERT_TRUE(old);
  EXPECT_EQ(old->className(), "");
  // A "$class" that isn't text refuses the whole archive instead of falling back to class "".
  EXPECT_FALSE(KeyedUnarchiver::fromPropertyList(
      Dictionary{{"$version", 1}, {"$class", 3}, {"$objects", Dictionary{}}}));
}

TEST(KeyedArchiveTest, StrictReadingChecksClassRootKeyAndBounds) {
  // Wraps a leaf archive depth times, so nested(4) has four archives below the outermost one. It
  // must pass with maxNesting 4 even after archivedDataWithRootObject wraps it once more, so that
  // root wrapper does not use up a level.
  auto nested = [](int depth) {
    KeyedArchiver leaf{"Thing"};
    leaf.encodeBool(true, "leaf");
    for (int i = 0; i < depth; ++i) {
      KeyedArchiver up{"Thing"};
      up.encodeArchive(leaf, "down");
      leaf = up;
    }
    return leaf;
  };
  ArchiveLimits limits;
  limits.maxBytes = 4096;
  limits.maxNesting = 4;
  KeyedArchiver big{"Thing"};
  // Parentheses ask for 5000 bytes of value 7, which alone exceeds maxBytes of 4096.
  big.encodeData(Data(5000, 7), "bytes");
  KeyedArchiver arrays{"Thing"};
  std::vector<ArchiveValue> deepArray{ArchiveValue::fromBool(true)};
  // Six rounds of wrapping plus the array passed to encodeArray make seven array levels, past the
  // bound of 4 without any nested archive.
  for (int i = 0; i < 6; ++i) deepArray = {ArchiveValue::fromArray(deepArray)};
  arrays.encodeArray(deepArray, "deep");
  struct Case {
    const char* name;
    KeyedArchiver object;
    const char* rootKey;
    bool read;
  } cases[] = {
      {"expected class and key", nested(0), "root", true},
      {"nesting at the bound", nested(4), "root", true},
      {"nesting past the bound", nested(5), "root", false},
      {"arrays past the bound", arrays, "root", false},
      {"another root key", nested(0), "other", false},
      {"oversize", big, "root", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes under the case's own root key but always reads "root" below, which is how the "other"
    // case comes to fail.
    auto bytes = KeyedArchiver::archivedDataWithRootObject(c.object, c.rootKey);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(KeyedUnarchiver::unarchiveRootObject(*bytes, "root", {"Thing"}, limits).has_value(), c.read);
  }
  // Encoded without a root wrapper, so fromData compares the expected class with the object's own
  // name directly.
  auto plain = nested(0).encodedData();
  EXPECT_TRUE(KeyedUnarchiver::fromData(*plain, "Thing", limits));
  EXPECT_FALSE(KeyedUnarchiver::fromData(*plain, "Other", limits));
  // The same object and key as the first case in the table, so only the expected class can cause
  // the refusal.
  auto good = KeyedArchiver::archivedDataWithRootObject(nested(0), "root");
  EXPECT_FALSE(KeyedUnarchiver::unarchiveRootObject(*good, "root", {"Other"}, limits));
}

}  // namespace
}  // namespace parlix::base
