/*
 * Checks the dictionary accessors against one parsed dictionary, kDict, with a key for each value
 * form. The first test walks a table whose rows name a key and the result expected from each
 * accessor; the second passes values that are not dictionaries at all.
 */
#include "Engine/Common/KRDictionaryAccessors.h"

#include <gtest/gtest.h>

namespace parlix {
namespace kr_dictionary_accessors_test {

using nlohmann::json;

// One entry per value form the service sends; every accessor is checked on it.
struct AccessorCase {
  // A row may name a key that kDict lacks, as "missing" does, to cover the absent case.
  const char* key;
  std::optional<std::string> text;
  int32_t intValue;
  int64_t longValue;
  int64_t longLongValue;
  bool isArray;
  bool isDict;
};

// In this raw string \" is an escape for the JSON parser, not for C++, so dictText holds the text
// {"a":1} and not an object.
const json kDict = json::parse(R"({
  "int": 42, "negative": -7, "real": 3.9, "big": 6000000000,
  "text": "hello", "numericText": "12abc", "bigText": "6000000000",
  "true": true, "null": null, "list": [1, 2], "dict": {"a": 1},
  "dictText": "{\"a\":1}", "listText": "[1,2]"
})");

TEST(KRDictionaryAccessorsTest, EachValueFormReadsByEveryAccessor) {
  const AccessorCase cases[] = {
      {"int", "42", 42, 42, 42, false, false},
      {"negative", "-7", -7, -7, -7, false, false},
      {"real", "3.9", 3, 3, 3, false, false},
      {"big", "6000000000", INT32_MAX, 6000000000, 6000000000, false, false},
      {"text", "hello", 0, 0, 0, false, false},
      // Text gives an int and a long long value, but no long value.
      {"numericText", "12abc", 12, 0, 12, false, false},
      {"bigText", "6000000000", INT32_MAX, 0, 6000000000, false, false},
      {"true", "1", 1, 1, 1, false, false},
      {"null", std::nullopt, 0, 0, 0, false, false},
      {"missing", std::nullopt, 0, 0, 0, false, false},
      // Containers never turn into text or numbers.
      {"list", std::nullopt, 0, 0, 0, true, false},
      {"dict", std::nullopt, 0, 0, 0, false, true},
      {"dictText", "{\"a\":1}", 0, 0, 0, false, true},
      {"listText", "[1,2]", 0, 0, 0, false, false},
  };
  for (const AccessorCase& c : cases) {
    // Adds the key to a failure's output, since the same expectations run for each row.
    SCOPED_TRACE(c.key);
    EXPECT_EQ(stringObjectForKey(kDict, c.key), c.text);
    EXPECT_EQ(intValueForKey(kDict, c.key), c.intValue);
    EXPECT_EQ(longValueForKey(kDict, c.key), c.longValue);
    EXPECT_EQ(longLongValueForKey(kDict, c.key), c.longLongValue);
    EXPECT_EQ(arrayObjectForKey(kDict, c.key).has_value(), c.isArray);
    EXPECT_EQ(dictionaryObjectForKey(kDict, c.key).has_value(), c.isDict);
  }
  // The table compares only presence, so contents are checked here. The brace forms differ: a list
  // of pairs that start with a string builds an object, while {1, 2} builds an array.
  EXPECT_EQ(*dictionaryObjectForKey(kDict, "dictText"), json({{"a", 1}}));
  EXPECT_EQ(*arrayObjectForKey(kDict, "list"), json({1, 2}));
}

TEST(KRDictionaryAccessorsTest, NonDictionariesReadAsEmpty) {
  for (const json& notDict : {json(), json(5), json("text"), json::array({1})}) {
    EXPECT_EQ(stringObjectForKey(notDict, "a"), std::nullopt);
    EXPECT_EQ(intValueForKey(notDict, "a"), 0);
    EXPECT_EQ(longLongValueForKey(notDict, "a"), 0);
    EXPECT_FALSE(dictionaryObjectForKey(notDict, "a"));
  }
}

}  // namespace
}  // namespace parlix
