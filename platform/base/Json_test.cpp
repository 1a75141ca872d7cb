/*
 * Exercises the JSON helpers from outside, mostly with tables of inputs and expected results run
 * through one loop. The parse tests pin what is refused, the reason given and the nesting limit;
 * the later ones pin written text, scalar conversions and keyed getters. Defaults are often chosen
 * to differ from the converted result, so a row shows whether the value or the default came back.
 * Each failure message prints the row's input, key or reason, since the loops share their
 * assertion lines.
 */
#include "platform/base/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace parlix::base::json {
namespace json_test {

// The groups fail for different causes: incomplete or malformed syntax, bytes that are not UTF-8,
// surrogate escapes without a partner, comments, depth, and valid JSON followed by something else.
// Texts like "true story" begin with a valid literal, so they pin that the whole text must be
// consumed.
TEST(JsonParse, RejectsBadTextWithoutThrowing) {
  const std::string cases[] = {
      "",
      "{",
      R"({"a":1)",
      R"({"a":"unterminated)",
      R"([1,2,])",
      "{'a':1}",
      R"({"a":1} trailing)",
      "\"\xC3\"",              // truncated two-byte sequence
      "\"\xFF\xFE\"",          // bytes that never occur in UTF-8
      "\"\xC0\xAF\"",          // overlong "/"
      "\"\xED\xA0\x80\"",      // a surrogate encoded directly
      R"("\ud800")",           // lone high surrogate escape
      R"("\udc00")",           // lone low surrogate escape
      R"("\ud800\u0041")",     // high surrogate followed by a non-surrogate
      "/* c */ 1",
      std::string(600, '[') + std::string(600, ']'),  // nests too deeply
      // Message bodies in plain text, tried as JSON by their readers.
      "hello",
      "true story",
      "nullable",
      "123abc",
      "1 2",
      "[] []",
  };
  // Asked with or without a reason, the same texts are refused.
  for (const auto& text : cases) {
    // The call without a reason takes the path that throws no exception, the one with a reason
    // takes the throwing path, so both need checking on each text.
    EXPECT_FALSE(parse(text).has_value()) << text;
    std::string why;
    EXPECT_FALSE(parse(text, &why).has_value()) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

// The reason names the fault and where, never the text: it goes to logs.
TEST(JsonParse, SaysWhyItRefusesWithoutQuotingTheText) {
  // Positions count bytes from 1. In the first row the brace after the trailing comma is byte 23.
  // The second text has 17 bytes, and its missing end is reported at 18, one past the last. In the
  // third, the invalid byte follows the opening quote and seven letters, which makes it byte 9.
  const struct {
    std::string text;
    std::string why;
  } cases[] = {
      {R"({"password":"hunter2",})", "not valid JSON at byte 23"},
      {R"({"token":"hunter2)", "not valid JSON at byte 18"},
      {"\"hunter2\xFF\"", "not valid JSON at byte 9"},
      {std::string(kMaxDepth + 1, '[') + "\"hunter2\"" + std::string(kMaxDepth + 1, ']'),
       "nested deeper than 512 levels"},
      {std::string(120000, '[') + std::string(120000, ']'), "nested deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(parse(c.text, &why).has_value()) << c.why;
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(why.find("hunter2"), std::string::npos) << why;
  }
  // A successful parse must not clear or overwrite the caller's string, and a null pointer must be
  // accepted when parsing fails.
  std::string why = "untouched";
  EXPECT_EQ(parse(R"({"a":1})", &why), Json({{"a", 1}}));
  EXPECT_EQ(why, "untouched");
  EXPECT_FALSE(parse("{", nullptr).has_value());
}

// The two escapes for the emoji form one surrogate pair and must come out as a single four-byte
// UTF-8 character. The depth check uses exactly kMaxDepth brackets, which is the deepest nesting
// still accepted.
TEST(JsonParse, AcceptsValidTextAndData) {
  auto v = parse(R"({"name":"中文","emoji":"\ud83d\ude00","n":[1,2.5,null,true]})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["name"], "中文");
  EXPECT_EQ((*v)["emoji"], "\xF0\x9F\x98\x80");
  EXPECT_TRUE((*v)["n"][2].is_null());

  auto fromData = parse(dataFromString(R"([ "a" , 1 ])"));
  ASSERT_TRUE(fromData.has_value());
  EXPECT_EQ(*fromData, Json::array({"a", 1}));

  // Deep but within the limit.
  EXPECT_TRUE(parse(std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')).has_value());
  // Brackets inside strings do not count as nesting.
  EXPECT_TRUE(parse("\"" + std::string(2000, '[') + "\"").has_value());
}

// The expected text lists a, t, url although the value was built in another order, because members
// are sorted by key. The literals are split after the hex escapes because the letter b is itself a
// hex digit and would be read as part of the escape.
TEST(JsonWrite, CompactKeepsUtf8AndSlashes) {
  Json v = {{"url", "http://a.b/c"}, {"t", "中 😀"}, {"a", Json::array({1, 2})}};
  std::string text = write(v);
  EXPECT_EQ(text, R"({"a":[1,2],"t":"中 😀","url":"http://a.b/c"})");
  EXPECT_EQ(parse(text), v);

  // Invalid UTF-8 in a value is replaced rather than throwing.
  EXPECT_EQ(write(Json("a\xFF" "b")), "\"a\xEF\xBF\xBD" "b\"");
  // JSON has no notation for infinity, so the result reads back as null and not as a number.
  EXPECT_EQ(write(Json(std::numeric_limits<double>::infinity())), "null");
}

// The C++ type of each initializer decides the stored kind: 3.0 is held as a real yet prints
// without a point, and the largest uint64_t is held as unsigned. The two int64_t limits check that
// neither end loses its sign or a digit.
TEST(JsonDescription, PrintsValuesAsThePhoneDoes) {
  struct Case {
    Json value;
    std::string expected;
  } cases[] = {
      {0, "0"},
      {42, "42"},
      {-7, "-7"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {3.0, "3"},
      {-2.0, "-2"},
      {1e-7, "1e-07"},
      {1e20, "1e+20"},
      {123456.789, "123456.789"},
      {0.30000000000000004, "0.30000000000000004"},
      {true, "1"},
      {false, "0"},
      {"text", "text"},
      {nullptr, ""},
      {Json::array({1, "a"}), R"([1,"a"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(description(c.value), c.expected) << c.value.dump();
  }
}

// One text can read differently per target. "2.5e3x" stops at the point for an integer and gives
// 2, but gives 2500 as a double; "true" is 0 as a number and true as a bool. "9223372036854775808"
// is one above the int64_t maximum and clamps, while its negative is exactly the minimum.
TEST(JsonConvert, TextReadLikeThePhone) {
  struct Case {
    const char* text;
    int64_t asInt;
    double asDouble;
    bool asBool;
  } cases[] = {
      {"12", 12, 12, true},
      {"  7 ", 7, 7, true},
      {"12abc", 12, 12, true},
      {"-5", -5, -5, true},
      {"+3", 3, 3, true},
      {"3.9", 3, 3.9, true},
      {"0.5", 0, 0.5, false},
      {"2.5e3x", 2, 2500, true},
      {"abc", 0, 0, false},
      {"", 0, 0, false},
      {"0", 0, 0, false},
      {"true", 0, 0, true},
      {" YES ", 0, 0, true},
      {"True", 0, 0, true},
      {"no", 0, 0, false},
      {"99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20, true},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min(), -1e20, true},
      {"9223372036854775808", std::numeric_limits<int64_t>::max(), 9223372036854775808.0, true},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), -9223372036854775808.0,
       true},
  };
  for (const auto& c : cases) {
    Json v = c.text;
    // The defaults here, -1 and true, must never show up for text: "abc" and the empty string have
    // to give 0 and false.
    EXPECT_EQ(toInt64(v, -1), c.asInt) << c.text;
    EXPECT_DOUBLE_EQ(toDouble(v, -1), c.asDouble) << c.text;
    EXPECT_EQ(toBool(v, true), c.asBool) << c.text;
  }
}

// 2^63 as a double is the first real too large for int64_t, so it checks the edge of the clamp.
// The last row is text: it fits 64 bits after reading and is clamped only on the way to int.
TEST(JsonConvert, NumbersClampInsteadOfOverflowing) {
  constexpr auto kIntMax = std::numeric_limits<int>::max();
  constexpr auto kIntMin = std::numeric_limits<int>::min();
  constexpr auto kI64Max = std::numeric_limits<int64_t>::max();
  constexpr auto kI64Min = std::numeric_limits<int64_t>::min();
  struct Case {
    Json value;
    int asInt;
    int64_t asInt64;
  } cases[] = {
      {3000000000LL, kIntMax, 3000000000LL},
      {-3000000000LL, kIntMin, -3000000000LL},
      {std::numeric_limits<uint64_t>::max(), kIntMax, kI64Max},
      {1e300, kIntMax, kI64Max},
      {-1e300, kIntMin, kI64Min},
      {9223372036854775808.0, kIntMax, kI64Max},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {-2.9, -2, -2},
      {"5000000000", kIntMax, 5000000000LL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toInt(c.value), c.asInt) << c.value.dump();
    EXPECT_EQ(toInt64(c.value), c.asInt64) << c.value.dump();
  }
}

// Each getter given each kind of value; wrong kinds give the default.
TEST(JsonGetters, LenientPerKind) {
  // Built by parsing, so the values have the kinds that received text produces: nlohmann stores 42
  // as unsigned and -3 as signed. The call to value() throws if the text is refused, which fails
  // the test before any getter runs.
  const Json obj = parse(R"({
    "int": 42, "neg": -3, "real": 2.75, "t": true, "f": false, "null": null,
    "text": "17", "word": "abc", "yes": "Yes",
    "dict": {"k": 1}, "dictText": "{\"k\":2}", "arr": [1,2], "arrText": "[3]",
    "badText": "{not json"
  })").value();

  // The field i serves both integer getters, so its values must fit in an int.
  struct Case {
    const char* key;
    std::string str;
    int i;
    double d;
    bool b;
  } cases[] = {
      {"int", "42", 42, 42, true},
      {"neg", "-3", -3, -3, true},
      {"real", "2.75", 2, 2.75, true},
      {"t", "1", 1, 1, true},
      {"f", "0", 0, 0, false},
      {"text", "17", 17, 17, true},
      {"word", "abc", 0, 0, false},
      {"yes", "Yes", 0, 0, true},
      // null, missing and containers give the defaults below
      {"null", "def", -1, -1.5, true},
      {"missing", "def", -1, -1.5, true},
      {"dict", "def", -1, -1.5, true},
      {"arr", "def", -1, -1.5, true},
  };
  // Each getter gets a default that the converting rows avoid, except for bool, where the false
  // rows "f" and "word" show that the entry was read.
  for (const auto& c : cases) {
    EXPECT_EQ(stringForKey(obj, c.key, "def"), c.str) << c.key;
    EXPECT_EQ(intForKey(obj, c.key, -1), c.i) << c.key;
    EXPECT_EQ(int64ForKey(obj, c.key, -1), c.i) << c.key;
    EXPECT_DOUBLE_EQ(doubleForKey(obj, c.key, -1.5), c.d) << c.key;
    EXPECT_EQ(boolForKey(obj, c.key, true), c.b) << c.key;
  }

  EXPECT_EQ(dictForKey(obj, "dict"), Json({{"k", 1}}));
  EXPECT_EQ(dictForKey(obj, "dictText"), Json({{"k", 2}}));
  EXPECT_EQ(arrayForKey(obj, "arr"), Json::array({1, 2}));
  EXPECT_EQ(arrayForKey(obj, "arrText"), Json::array({3}));
  // Text of the other container kind, bad text, scalars, null and missing keys.
  const Json fallback = {{"fallback", true}};
  // "arrText" holds valid JSON of the wrong kind, while "badText" and "word" do not parse at all;
  // both cases must end in the caller's fallback.
  for (const char* key : {"arrText", "badText", "int", "word", "null", "missing"}) {
    EXPECT_EQ(dictForKey(obj, key, fallback), fallback) << key;
  }
  // No default is passed here, so the declared one, an empty array, is what must come back.
  for (const char* key : {"dictText", "badText", "int", "null", "missing"}) {
    EXPECT_EQ(arrayForKey(obj, key), Json::array()) << key;
  }

  // Not a dictionary at all.
  for (const Json& notObject : {Json(nullptr), Json::array({1}), Json("x")}) {
    // Asking a value that is not an object is allowed and behaves like a missing key.
    EXPECT_EQ(find(notObject, "a"), nullptr);
    EXPECT_EQ(stringForKey(notObject, "a", "d"), "d");
    EXPECT_EQ(intForKey(notObject, "a", 9), 9);
  }
}

}  // namespace
}  // namespace parlix::base::json
