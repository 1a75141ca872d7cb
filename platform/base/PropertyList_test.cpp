/*
 * Checks that property lists survive being written and read in XML and binary form, that bad input
 * gives nothing and bad trees are refused, and how values map to and from JSON. Tests that take a
 * format as a parameter run once for each form, while the rest pick a form or loop over both.
 * Well-formed trees mostly come from one shared sample, which is serialized, parsed and compared
 * with the original. Malformed binary lists are assembled byte by byte by small builders, because
 * the writer can't produce them. A shared table of dates drives both the check of the written XML
 * text and a cross-check with Python's plistlib. Tests that touch files work inside a sandbox
 * folder of their own.
 */
#include "platform/base/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix::base {
namespace property_list_test {

using Array = PlistValue::Array;
using Dictionary = PlistValue::Dictionary;

// One of every kind of value, including the awkward ones: the extremes of both
// integer ranges, text that needs escaping, empty containers and bytes 0/255.
PlistValue everyKind() {
  // The dates must stay whole seconds, or the XML round trip would round them down and the
  // comparison with the original would fail. 1 << 63 is the first integer too large for int64, so
  // it is held as unsigned. The -0.0 matches 0.0 under ==, so comparing trees can't show a lost
  // sign; NegativeZeroKeepsItsSign looks at that.
  return Dictionary{
      {"bools", Array{true, false}},
      {"ints", Array{0, -1, 1, 255, 65536, std::numeric_limits<int64_t>::min(),
                     std::numeric_limits<int64_t>::max(), uint64_t{1} << 63,
                     std::numeric_limits<uint64_t>::max()}},
      {"reals", Array{0.1, -2.5e-300, 1e300, 1.0 / 3, -0.0, 3.0}},
      {"strings", Array{"", "plain", "a<b>&\"c\"'d'", "tab\tnew\nline", "日本語 😀 é",
                        std::string(10000, 'x')}},
      {"dates", Array{Date(0), Date(1796083200), Date(-86400 * 365.0), Date(978307200)}},
      {"data", Array{Data{}, Data{0, 1, 2, 255}, Data(3000, 0xab)}},
      {"empty", Dictionary{{"array", Array{}}, {"dict", Dictionary{}}}},
      {"nested", Array{Dictionary{{"k", Array{Array{Dictionary{{"deep", 1}}}}}}}},
      {"ключ with spaces", "unicode key"},
      {"", "empty key"},
  };
}

// --- Hand-made inputs ---------------------------------------------------------

std::string be(uint64_t v, int size) {
  // Emits the lowest `size` bytes of v, most significant first: be(258, 4) gives 00 00 01 02.
  // Higher bytes are dropped, and size must not exceed 8, as a shift by 64 bits or more is
  // undefined.
  std::string out;
  for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}

// A binary list whose objects are given raw; refs and offsets are 4 bytes.
std::string binaryList(const std::vector<std::string>& objects, uint64_t top = 0) {
  // The offsets count from the start of the file, so the 8-byte header puts the first object at
  // offset 8.
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (auto& o : objects) {
    // Taken before the object is appended, so that it is the position of the object's marker byte.
    offsets.push_back(out.size());
    out += o;
  }
  uint64_t table = out.size();
  for (auto off : offsets) out += be(off, 4);
  // The 32-byte trailer: six zero bytes, the size of an offset (4), the size of a reference (4),
  // then the object count, the index of the top object and the position of the offset table, 8
  // bytes each. With the single object "\x08" the table starts at 9 and the list is 9 + 4 + 32 =
  // 45 bytes long.
  out += std::string(6, '\0') + '\x04' + '\x04' + be(objects.size(), 8) + be(top, 8) + be(table, 8);
  return out;
}

// Array i holds `width` references to array i+1; the last one is empty.
std::string nestedBinaryArrays(int depth, int width) {
  // The file grows with depth, but the tree it describes grows with width to the power of depth.
  // nestedBinaryArrays(3, 2) stores three objects that expand to 1 + 2 + 4 = 7 values.
  std::vector<std::string> objects;
  for (int i = 0; i < depth; ++i) {
    if (i == depth - 1) {
      objects.push_back("\xA0");
    } else {
      // The high half of the marker says array and the low half holds the count, so width must be
      // at most 14: a low half of 15 means that the count follows as an integer object.
      std::string o(1, static_cast<char>(0xA0 | width));
      for (int w = 0; w < width; ++w) o += be(i + 1, 4);
      objects.push_back(o);
    }
  }
  return binaryList(objects);
}

// `open` may carry attributes but has to open exactly one array, since each is closed by a plain
// closing tag. The innermost array is empty, so the tree equals the one from
// nestedBinaryArrays(depth, 1).
std::string nestedXmlArrays(int depth, const std::string& open = "<array>") {
  std::string s = "<plist>";
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += "</array>";
  return s + "</plist>";
}

// Adds nothing to its base; the type ties the TEST_P cases to the list of formats instantiated
// below, and GetParam() gives the format of the current run.
class PropertyListFormatTest : public ::testing::TestWithParam<PlistFormat> {};

TEST_P(PropertyListFormatTest, EveryKindOfValueSurvivesARoundTrip) {
  const PlistValue original = everyKind();
  Error error;
  auto bytes = PropertyList::serialize(original, GetParam(), &error);
  ASSERT_TRUE(bytes) << error.description;
  // Starts as Xml, the first enumerator, so it is the binary run that shows parse() really sets
  // it.
  PlistFormat seen{};
  auto back = PropertyList::parse(*bytes, &seen);
  ASSERT_TRUE(back);
  EXPECT_EQ(seen, GetParam());
  EXPECT_EQ(*back, original);

  // Scalars at the top level work too.
  for (const PlistValue& scalar :
       {PlistValue("top"), PlistValue(-7), PlistValue(std::numeric_limits<uint64_t>::max()),
        PlistValue(2.5), PlistValue(true), PlistValue(Date(1e9)), PlistValue(Data{9, 8})}) {
    // A missing result compares unequal to any value, so the parse below needs no check of its
    // own, while `b` is dereferenced and does.
    auto b = PropertyList::serialize(scalar, GetParam());
    ASSERT_TRUE(b);
    EXPECT_EQ(PropertyList::parse(*b), scalar);
  }
}

// In 64 bits, -1 and the largest uint64 are the same pattern of ones, so a form that stored the
// bits without their sign would mix them up.
TEST_P(PropertyListFormatTest, IntegersKeepTheirSign) {
  auto bytes = PropertyList::serialize(
      Array{-1, std::numeric_limits<uint64_t>::max(), std::numeric_limits<int64_t>::min()},
      GetParam());
  ASSERT_TRUE(bytes);
  auto back = PropertyList::parse(*bytes);
  // The size is checked before indexing, because a[2] on a shorter array would be undefined
  // behaviour.
  ASSERT_TRUE(back && back->asArray() && back->asArray()->size() == 3);
  const auto& a = *back->asArray();
  // asInt64 and asUInt64 overlap only from 0 to INT64_MAX. Each value here lies outside that
  // range, so one accessor has to answer and the other, where it is asked, has to give nothing.
  EXPECT_EQ(a[0].asInt64(), -1);
  EXPECT_EQ(a[0].asUInt64(), std::nullopt);
  EXPECT_EQ(a[1].asInt64(), std::nullopt);
  EXPECT_EQ(a[1].asUInt64(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(a[2].asInt64(), std::numeric_limits<int64_t>::min());
}

TEST_P(PropertyListFormatTest, DatesFarFromTheReferenceDate) {
  // Whole seconds: XML has no fraction. Includes dates before 1970 and 2001
  // and the far past and future, which libplist's own date calls can't hold.
  for (double seconds : {-1.0, 978307199.0, -2208988800.0 /* 1900 */, 4102444800.0 /* 2100 */,
                         32503680000.0 /* 3000 */, -30610224000.0 /* 1000 */, -31000000000.0,
                         Date::distantFuture().seconds, Date::distantPast().seconds}) {
    auto bytes = PropertyList::serialize(Array{Date(seconds)}, GetParam());
    ASSERT_TRUE(bytes) << seconds;
    auto back = PropertyList::parse(*bytes);
    ASSERT_TRUE(back) << seconds;
    // Exact equality is fair here: whole seconds of this size are held exactly by a double, also
    // when counted from 2001 instead of 1970.
    EXPECT_EQ(back->asArray()->at(0).asDate(), Date(seconds)) << std::fixed << seconds;
  }
}

// The lambda names the runs, so a failure reads ".../Xml" or ".../Binary" instead of an index.
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, PropertyListFormatTest,
                         ::testing::Values(PlistFormat::Xml, PlistFormat::Binary),
                         [](const auto& info) {
                           return info.param == PlistFormat::Xml ? "Xml" : "Binary";
                         });

TEST(PropertyListTest, BinaryDatesKeepMicroseconds) {
  // Negative fractions since 1970 and since 2001 are the cases libplist's
  // date getter gets wrong.
  for (double seconds : {-0.5, 978307199.75, 978307200.000001, 1796083200.123456, -1e9 - 0.25}) {
    auto bytes = PropertyList::serialize(Date(seconds), PlistFormat::Binary);
    ASSERT_TRUE(bytes);
    auto back = PropertyList::parse(*bytes);
    ASSERT_TRUE(back && back->asDate());
    // Doubles near 1.8e9 are about 2.4e-7 apart, so moving a date between the 1970 and 2001 bases
    // can shift the last bits; the tolerance of one microsecond absorbs that.
    EXPECT_NEAR(back->asDate()->seconds, seconds, 1e-6) << std::fixed << seconds;
  }
}

// --- XML as other readers see it ----------------------------------------------

// The text of every <tag> element of `xml`, in order.
std::vector<std::string> elementTexts(const Data& xml, const std::string& tag) {
  // Kept in a local because the regex iterator points into this string and into `element`; both
  // have to outlive the loop.
  const std::string text(xml.begin(), xml.end());
  // Finds elements without attributes or children, and leaves entities in their text undecoded.
  // The tag goes into the pattern as it is, so it must hold no regex metacharacters.
  const std::regex element("<" + tag + ">([^<]*)</" + tag + ">");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

// `readBack` is `seconds` rounded down, not towards zero: -0.5 is written as 1969-12-31T23:59:59Z
// and comes back as -1.
struct XmlDateCase {
  const char* name;
  double seconds;    // what is written
  const char* text;  // what standard writers put in the file
  int64_t readBack;  // seconds since 1970 that any reader gets back
  bool pythonCanHold;  // Python's datetime starts at the year 1
};

// Year 0 is the far past's year; the year 1 a common "no date" default.
const std::vector<XmlDateCase> kXmlDates = {
    {"far past", Date::distantPast().seconds, "0000-12-30T00:00:00Z", -62135769600, false},
    {"first day of year 1", -62135596800, "0001-01-01T00:00:00Z", -62135596800, true},
    {"two-digit year", -59037893877, "0099-03-01T01:02:03Z", -59037893877, true},
    {"three-digit year", -30610224001, "0999-12-31T23:59:59Z", -30610224001, true},
    {"year 1000", -30610224000, "1000-01-01T00:00:00Z", -30610224000, true},
    {"1900", -2208988800, "1900-01-01T00:00:00Z", -2208988800, true},
    {"just before 1970, fractional", -0.5, "1969-12-31T23:59:59Z", -1, true},
    {"1970", 0, "1970-01-01T00:00:00Z", 0, true},
    {"just before 2001, fractional", 978307199.5, "2000-12-31T23:59:59Z", 978307199, true},
    {"leap day", 951825600, "2000-02-29T12:00:00Z", 951825600, true},
    {"after 2001, fractional", 1e9 + 0.9, "2001-09-09T01:46:40Z", 1000000000, true},
    {"far future", Date::distantFuture().seconds, "4001-01-01T00:00:00Z", 64092211200, true},
    {"last second of 9999", 253402300799.75, "9999-12-31T23:59:59Z", 253402300799, true},
};

TEST(PropertyListXmlTest, DatesAreWrittenWithFourDigitYearsAndReadBack) {
  // regex_match must match the whole text, so a year without its leading zeros ("99-03-01...") or
  // any fraction of a second fails.
  const std::regex standardForm(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
  for (const auto& c : kXmlDates) {
    SCOPED_TRACE(c.name);
    auto bytes = PropertyList::serialize(Array{Date(c.seconds)}, PlistFormat::Xml);
    ASSERT_TRUE(bytes);
    auto texts = elementTexts(*bytes, "date");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(std::regex_match(texts[0], standardForm)) << texts[0];
    // Comparing the text as well as the parsed value matters: a writer and reader sharing the same
    // mistake would still agree with each other.
    EXPECT_EQ(texts[0], c.text);
    auto back = PropertyList::parse(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->asArray()->at(0).asDate(), Date(static_cast<double>(c.readBack)));
  }
}

// The nearest refused values sit right at the limits: 253402300800 is one second after the last
// second of 9999, and -62167219201 is one second before the year 0 begins.
TEST(PropertyListXmlTest, DatesBeyondFourDigitYearsAreRefusedInXmlOnly) {
  // A year of five digits, or below 0, is read back wrongly or not at all by
  // other readers; binary lists hold them.
  for (double seconds : {253402300800.0 /* 10000 */, 1.7e12 /* milliseconds taken for seconds */,
                         -62167219201.0 /* the year -1 */, -1e15}) {
    SCOPED_TRACE(seconds);
    Error error;
    EXPECT_FALSE(PropertyList::serialize(Dictionary{{"when", Date(seconds)}}, PlistFormat::Xml, &error));
    EXPECT_EQ(error.code, PropertyList::kErrorInvalidValue);
    // The same dates must pass in binary, which shows that the refusal belongs to the XML form and
    // not to the value. They are whole seconds below 2^53, so the comparison can be exact.
    auto binary = PropertyList::serialize(Date(seconds), PlistFormat::Binary);
    ASSERT_TRUE(binary);
    EXPECT_EQ(PropertyList::parse(*binary), PlistValue(Date(seconds)));
  }
}

TEST(PropertyListXmlTest, NegativeZeroKeepsItsSign) {
  // Keys are written in sorted order, so the real elements appear in the XML as -0.0, 0.0, -1.5,
  // then -0.0 from "b" and 2.0 from "c". The checks on `reals` below rely on those positions; the
  // date is no real element and takes no place among them.
  const PlistValue value = Dictionary{{"a", Array{-0.0, 0.0, Date(-0.5), -1.5}}, {"b", -0.0}, {"c", 2.0}};
  for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    auto bytes = PropertyList::serialize(value, format);
    ASSERT_TRUE(bytes);
    auto back = PropertyList::parse(*bytes);
    ASSERT_TRUE(back);
    const auto& a = *back->find("a")->asArray();
    // signbit is needed because -0.0 == 0.0 is true, so EXPECT_EQ would pass with the sign lost.
    EXPECT_TRUE(std::signbit(*a[0].asReal()));
    EXPECT_FALSE(std::signbit(*a[1].asReal()));
    // XML has whole seconds only, rounded down.
    EXPECT_EQ(a[2].asDate(), Date(format == PlistFormat::Xml ? -1 : -0.5));
    EXPECT_EQ(a[3].asReal(), -1.5);
    EXPECT_TRUE(std::signbit(*back->find("b")->asReal()));
    EXPECT_EQ(back->find("c")->asReal(), 2.0);
    if (format == PlistFormat::Xml) {
      auto reals = elementTexts(*bytes, "real");
      ASSERT_EQ(reals.size(), 5u);
      EXPECT_EQ(reals[0], "-0.0");
      // The spelling of positive zero is left open, so its value and sign are checked instead of
      // its text.
      EXPECT_EQ(std::strtod(reals[1].c_str(), nullptr), 0.0);
      EXPECT_FALSE(std::signbit(std::strtod(reals[1].c_str(), nullptr)));
      EXPECT_EQ(reals[3], "-0.0");
    }
  }
}

// Reads `path` with Python's plistlib and prints, as JSON, every date of the
// "dates" array as seconds since 1970 and every real of "reals" with its sign.
constexpr const char* kPythonReader = R"(import datetime, json, math, plistlib, sys
with open(sys.argv[1], "rb") as f:
    v = plistlib.load(f)
epoch = datetime.datetime(1970, 1, 1)
print(json.dumps({"dates": [int((d.replace(tzinfo=None) - epoch).total_seconds()) for d in v["dates"]],
                  "reals": [[x, math.copysign(1.0, x) < 0] for x in v["reals"]]}))
)";

// The skip covers both a missing python3 and one that can't import plistlib, as either makes the
// command's status non-zero.
TEST(PropertyListXmlTest, PythonsReaderReadsWhatWeWrite) {
  if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 here";
  test::ScopedSandbox sandbox;
  Array dates;
  std::vector<int64_t> expected;
  for (const auto& c : kXmlDates) {
    // Both lists are filled under the same condition so that they stay parallel: the n-th date
    // Python prints is compared with the n-th expected number.
    if (!c.pythonCanHold) continue;
    dates.push_back(Date(c.seconds));
    expected.push_back(c.readBack);
  }
  const PlistValue value = Dictionary{{"dates", dates}, {"reals", Array{-0.0, 0.0, 0.1, -2.0, 1e300}}};
  const std::string plistPath = sandbox.root() + "/dates.plist";
  const std::string scriptPath = sandbox.root() + "/read.py";
  ASSERT_TRUE(PropertyList::writeFile(value, plistPath, PlistFormat::Xml));
  ASSERT_TRUE(file::writeAtomically(scriptPath, std::string_view(kPythonReader)));

  std::string output;
  // Error output is folded into the pipe, so a Python traceback shows up in the failure message.
  // The single quotes let the paths contain spaces.
  FILE* pipe = ::popen(("python3 '" + scriptPath + "' '" + plistPath + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // The pipe is drained to its end first; pclose then waits for the script and returns its status,
  // which is 0 only when it finished without an error.
  ASSERT_EQ(::pclose(pipe), 0) << output;

  // With exceptions turned off, text that isn't JSON gives a discarded value. That is not an
  // object, so the next check fails and prints what the script said.
  auto read = nlohmann::json::parse(output, nullptr, false);
  ASSERT_TRUE(read.is_object()) << output;
  EXPECT_EQ(read["dates"].get<std::vector<int64_t>>(), expected);
  // The flag beside each number carries the sign check, since -0.0 and 0.0 compare equal as JSON
  // numbers too.
  EXPECT_EQ(read["reals"], nlohmann::json::parse(R"([[-0.0, true], [0.0, false], [0.1, false], [-2.0, true], [1e300, false]])"));
}

TEST(PropertyListTest, ReadsXmlWrittenElsewhere) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
  <key>name</key><string>A &amp; B</string>
  <key>count</key><integer>-42</integer>
  <key>ratio</key><real>0.5</real>
  <key>on</key><true/>
  <key>when</key><date>2001-01-01T00:00:00Z</date>
  <key>blob</key><data>AAEC/w==</data>
  <key>cdata</key><string><![CDATA[<raw>]]></string>
</dict>
</plist>)";
  auto v = PropertyList::parse(xml);
  ASSERT_TRUE(v);
  // The base64 text AAEC/w== decodes to the bytes 0, 1, 2, 255. The keys were read in another
  // order than the sorted one kept by Dictionary, which makes no difference to the comparison.
  EXPECT_EQ(*v, PlistValue(Dictionary{{"name", "A & B"},
                                      {"count", -42},
                                      {"ratio", 0.5},
                                      {"on", true},
                                      {"when", Date(978307200)},
                                      {"blob", Data{0, 1, 2, 255}},
                                      {"cdata", "<raw>"}}));
}

TEST(PropertyListTest, UnwritableTextReadBecomesReplacementCharacters) {
  // The literal is split because a hex escape takes in as many hex digits as follow, and "\xffb"
  // would swallow the b. The byte 0xff can't occur in UTF-8, and the expected EF BF BD is U+FFFD
  // in UTF-8.
  auto v = PropertyList::parse(std::string("<plist><string>a\xff" "b</string></plist>"));
  ASSERT_TRUE(v && v->asString());
  EXPECT_EQ(*v->asString(), "a\xEF\xBF\xBD" "b");

  // Binary strings may hold NUL (libplist's getters choke on it). libplist
  // ends one-byte text there; UTF-16 text keeps it, as U+FFFD.
  const std::string nul("\0", 1);
  // 0xD2 is a dictionary of two pairs whose references list both keys (1, 2) before both values
  // (3, 4). 0x53 is a one-byte string of three characters. 0x63 is three big-endian UTF-16 units,
  // 00 61, 00 00 and 00 62, built with an explicit length of 7 because the literal contains NULs.
  auto d = PropertyList::parse(binaryList({"\xD2" + be(1, 4) + be(2, 4) + be(3, 4) + be(4, 4),
                                           "\x53" "one", "\x53" "two",
                                           "\x53" "a" + nul + "b",
                                           std::string("\x63\0a\0\0\0b", 7)}));
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, PlistValue(Dictionary{{"one", "a"}, {"two", "a\xEF\xBF\xBD" "b"}}));
  EXPECT_TRUE(PropertyList::isWritable(*d));
}

TEST(PropertyListTest, MalformedInputGivesNothing) {
  // Some binary cases aim at one particular limit. The huge count, 2^63 - 1, would wrap around 64
  // bits when multiplied by the 4-byte reference size. The long string claims 2^30 bytes and has
  // three. The reference bomb is 40 levels deep, well under kMaxDepth, so the node limit has to
  // stop it. A NUL makes a key unacceptable, although the same byte in a string value is
  // tolerated.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not a plist", "hello world"},
      {"json", R"({"a": 1})"},
      {"unclosed xml", "<plist><dict><key>a</key><string>x</string>"},
      {"mismatched tags", "<plist><array></dict></plist>"},
      {"unknown element", "<plist><banana/></plist>"},
      {"unterminated comment", "<plist><!-- <array></plist>"},
      {"bad entity", "<plist><string>&bogus;</string></plist>"},
      {"magic only", "bplist00"},
      {"binary garbage", "bplist00" + std::string(40, '\xff')},
      {"binary top out of range", binaryList({"\x08"}, 5)},
      {"binary ref out of range", binaryList({"\xA1" + be(7, 4)})},
      {"binary self cycle", binaryList({"\xA1" + be(0, 4)})},
      {"binary two-object cycle", binaryList({"\xA1" + be(1, 4), "\xA1" + be(0, 4)})},
      {"binary huge count", binaryList({"\xAF\x13" + be(UINT64_MAX / 2, 8)})},
      {"binary key with NUL",
       binaryList({"\xD1" + be(1, 4) + be(2, 4), "\x53" "k" + std::string(1, '\0') + "y", "\x10\x01"})},
      {"binary UTF-16 key with NUL",
       binaryList({"\xD1" + be(1, 4) + be(2, 4), std::string("\x61\x00\x00", 3), "\x10\x01"})},
      {"binary string past end", binaryList({"\x5F\x13" + be(1u << 30, 8) + "abc"})},
      // Deep enough to overflow the stack inside libplist if it ever got there.
      {"deep xml", nestedXmlArrays(100000)},
      {"deep binary", nestedBinaryArrays(100000, 1)},
      // Closing tags hidden in a quoted attribute must not hide the depth.
      {"deep xml with quoted closers", nestedXmlArrays(2000, "<array a=\"</array></array>\">")},
      // Shared references: 2^40 values once expanded.
      {"binary reference bomb", nestedBinaryArrays(40, 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PropertyList::parse(c.bytes), std::nullopt) << c.name;
  }
}

TEST(PropertyListTest, NestingUpToTheLimitIsAccepted) {
  // The limit counts the arrays themselves, so a nesting of exactly 256 still has to be read. The
  // shared-reference list at the end has 12 objects that expand to 2^12 - 1 = 4095 values, far
  // below kMaxNodes.
  const int depth = PropertyList::kMaxDepth;
  auto xml = PropertyList::parse(nestedXmlArrays(depth));
  ASSERT_TRUE(xml);
  auto bin = PropertyList::parse(nestedBinaryArrays(depth, 1));
  ASSERT_TRUE(bin);
  EXPECT_EQ(*xml, *bin);
  // A shared reference used many times but within the node limit is fine.
  EXPECT_TRUE(PropertyList::parse(nestedBinaryArrays(12, 2)));
}

TEST(PropertyListTest, TruncatedInputNeverGivesAWrongValue) {
  const PlistValue original = everyKind();
  for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
    auto bytes = PropertyList::serialize(original, format);
    ASSERT_TRUE(bytes);
    // Tries each proper prefix, from no bytes to all but the last. The sample holds a
    // 10000-character string and 3000 bytes of data, so this parses well over ten thousand inputs
    // per format; enlarging the sample makes the test slower quadratically.
    for (size_t len = 0; len < bytes->size(); ++len) {
      auto v = PropertyList::parse(Data(bytes->begin(), bytes->begin() + len));
      // Binary loses its trailer at once; XML may only lose trailing whitespace.
      if (v) {
        EXPECT_EQ(*v, original) << "length " << len;
      }
      if (format == PlistFormat::Binary) {
        EXPECT_FALSE(v) << "length " << len;
      }
    }
  }
}

// Whatever is read from damaged bytes can be written back: the reader never
// hands out nulls, bad text or too-deep trees.
TEST(PropertyListTest, CorruptedBytesNeverCrashAndWhatIsReadIsWritable) {
  // The fixed seed makes the run repeatable. Each round uses up numbers from the same generator,
  // so a failing round is reached again only by running the loops from their start.
  std::mt19937 rng(1234);
  for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
    auto bytes = PropertyList::serialize(everyKind(), format);
    ASSERT_TRUE(bytes);
    for (int round = 0; round < 3000; ++round) {
      Data mutated = *bytes;
      int edits = 1 + static_cast<int>(rng() % 6);
      for (int e = 0; e < edits; ++e) {
        size_t at = rng() % mutated.size();
        // Half of the edits put in a random byte and the other half flip a single bit, which turns
        // a marker, count or offset into a close neighbour.
        mutated[at] = static_cast<uint8_t>(rng() % 2 ? rng() : mutated[at] ^ (1u << (rng() % 8)));
      }
      // Giving nothing is a valid outcome for damaged bytes; the rule applies to the trees that
      // are returned.
      if (auto v = PropertyList::parse(mutated)) {
        ASSERT_TRUE(PropertyList::isWritable(*v)) << "round " << round;
      }
    }
  }
}

// --- Writing ---------------------------------------------------------------

TEST(PropertyListTest, UnwritableTreesFailWithoutTouchingTheFile) {
  test::ScopedSandbox sandbox;
  const std::string path = sandbox.root() + "/Documents/list.plist";
  ASSERT_TRUE(PropertyList::writeFile(Dictionary{{"kept", 1}}, path, PlistFormat::Binary));
  // The baseline for the checks below. It is taken once, so a refused write that changed the file
  // would show up in the rounds after it as well.
  const auto before = file::readData(path);

  // Strings with a NUL are built with an explicit length, as a plain literal would be cut at the
  // NUL and become valid. In "\xc3(" the first byte announces a two-byte sequence, but "(" can't
  // continue one.
  struct Case {
    const char* name;
    PlistValue value;
  } cases[] = {
      {"null at the top", PlistValue()},
      {"null in an array", Array{1, PlistValue(), 3}},
      {"null deep in a dictionary", Dictionary{{"a", Dictionary{{"b", nullptr}}}}},
      {"NUL in a string", std::string("a\0b", 3)},
      {"NUL in a key", Dictionary{{std::string("k\0", 2), 1}}},
      {"invalid UTF-8", std::string("\xc3(")},
      {"NaN date", Date(std::nan(""))},
  };
  for (const auto& c : cases) {
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
      // Fresh for each attempt, so a code left by an earlier case can't make the checks pass.
      Error error;
      EXPECT_FALSE(PropertyList::serialize(c.value, format, &error)) << c.name;
      EXPECT_EQ(error.domain, PropertyList::kErrorDomain) << c.name;
      EXPECT_EQ(error.code, PropertyList::kErrorInvalidValue) << c.name;
      EXPECT_FALSE(PropertyList::writeFile(c.value, path, format)) << c.name;
      EXPECT_EQ(file::readData(path), before) << c.name;
    }
  }
  // Nothing but the original file is in the folder: no temporary leftovers.
  EXPECT_EQ(file::contentsOfDirectory(sandbox.root() + "/Documents"),
            std::vector<std::string>{"list.plist"});
}

TEST(PropertyListTest, WriteFileThenReadFile) {
  test::ScopedSandbox sandbox;
  const std::string path = sandbox.root() + "/tmp/x.plist";
  for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
    // Both rounds use the same path, so the binary round also shows that an existing XML file is
    // replaced whole.
    ASSERT_TRUE(PropertyList::writeFile(everyKind(), path, format));
    PlistFormat seen{};
    EXPECT_EQ(PropertyList::readFile(path, &seen), everyKind());
    EXPECT_EQ(seen, format);
  }
  EXPECT_EQ(PropertyList::readFile(sandbox.root() + "/tmp/missing.plist"), std::nullopt);
}

// --- JSON ----------------------------------------------------------------------

TEST(PropertyListTest, JsonRoundTripKeepsIntegersApartFromReals) {
  // 18446744073709551615 is 2^64 - 1, which fits only the unsigned alternative. 3.0 is parsed by
  // the JSON library as a floating-point number and has to stay one, although its value is whole.
  const auto json = nlohmann::json::parse(
      R"({"s":"x","i":-3,"u":18446744073709551615,"r":2.5,"whole":3.0,"b":false,
          "a":[1,[],{}],"o":{"n":{"m":true}}})");
  PlistValue v = PlistValue::fromJson(json);
  EXPECT_EQ(v.find("i")->asInt64(), -3);
  EXPECT_EQ(v.find("u")->asUInt64(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(v.find("whole")->type(), PlistValue::Type::Real);
  EXPECT_EQ(v.find("b")->type(), PlistValue::Type::Bool);
  EXPECT_EQ(v.toJson(), json);
  // Needed besides the == above, because the JSON library treats 3 and 3.0 as equal; the dumped
  // text tells them apart. Both sides keep object keys sorted, so the texts can be compared
  // directly.
  EXPECT_EQ(v.toJson().dump(), json.dump());
}

TEST(PropertyListTest, JsonFormsOfDatesDataAndNull) {
  PlistValue v = Dictionary{{"when", Date(1500000000.5)}, {"blob", Data{'h', 'i', '!'}}};
  // "aGkh" is the base64 of the three bytes of "hi!", which need no padding. 1500000000.5 is exact
  // as a double, so the number can be compared as it is.
  EXPECT_EQ(v.toJson(), nlohmann::json::parse(R"({"when":1500000000.5,"blob":"aGkh"})"));
  // One way: the JSON forms come back as a number and a string.
  PlistValue back = PlistValue::fromJson(v.toJson());
  EXPECT_EQ(back.find("when")->type(), PlistValue::Type::Real);
  EXPECT_EQ(back.find("blob")->type(), PlistValue::Type::String);

  // A JSON null is kept as a null inside the array instead of being dropped, so the conversion
  // succeeds and the refusal comes only when the tree is serialized.
  PlistValue withNull = PlistValue::fromJson(nlohmann::json::parse(R"({"a":[1,null]})"));
  EXPECT_TRUE(withNull.containsNull());
  EXPECT_FALSE(PropertyList::serialize(withNull, PlistFormat::Binary));
}

}  // namespace
}  // namespace parlix::base
