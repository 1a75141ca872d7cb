/*
 * Checks the text that KRApiFields produces without sending anything. The cases cover number
 * formatting at its limits, which fields are stored or left out, and how a caller's dictionary
 * turns into text fields. Field sets are read back through json() and compared as whole objects.
 */
#include "Engine/Api/KRApiFields.h"

#include <gtest/gtest.h>

#include <limits>

namespace parlix {
namespace kr_api_fields_test {

TEST(KRApiFieldsTest, NumbersAreFormattedAsTheServiceReadsThem) {
  struct Row {
    std::string text;
    std::string expected;
  };
  // The literal 16777217.f is already rounded to 16777216 as a float, and its eight digits exceed
  // the 7 allowed, so it turns to exponent form. 1e-8f does so because its exponent is below -4.
  const Row rows[] = {
      // Single precision: at most 7 significant digits, general notation.
      {KRApiFields::formatSingle(116.3975f), "116.3975"},
      {KRApiFields::formatSingle(0.1f), "0.1"},
      {KRApiFields::formatSingle(-180.f), "-180"},
      {KRApiFields::formatSingle(0.f), "0"},
      {KRApiFields::formatSingle(16777217.f), "1.677722e+07"},
      {KRApiFields::formatSingle(1e-8f), "1e-08"},
      // Double precision: at most 16.
      {KRApiFields::formatDouble(116.39751234567891), "116.3975123456789"},
      {KRApiFields::formatDouble(0.1), "0.1"},
      {KRApiFields::formatDouble(-0.5), "-0.5"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.text, row.expected);
}

TEST(KRApiFieldsTest, FieldsFollowTheirPresenceRules) {
  // json() returns a reference into the temporary builder; plain `auto` copies the object, so it
  // outlives this statement.
  auto fields = KRApiFields()
                    .text("empty", "")
                    .textIfSet("skipped", "")
                    .textIfSet("kept", "x")
                    .optionalText("absent", std::nullopt)
                    .optionalText("blank", std::string())
                    .optionalText("given", std::string("y"))
                    .integer("min64", std::numeric_limits<int64_t>::min())
                    .integer("max64u", std::numeric_limits<uint64_t>::max())
                    .integerIf(false, "no", 1)
                    .integerIf(true, "yes", -7)
                    .singleIf(false, "noSingle", 1.f)
                    .list("none", {})
                    .list("ids", {"1", "2", "3"})
                    .listIfNotEmpty("noIds", {})
                    .boolean("flag", false)
                    .json();
  // Whole-object equality also proves absence: a stray "skipped", "blank" or "noIds" key would
  // fail here. The two 64-bit limits show that integers never pass through a floating-point type.
  EXPECT_EQ(fields, nlohmann::json({{"empty", ""},
                                    {"kept", "x"},
                                    {"given", "y"},
                                    {"min64", "-9223372036854775808"},
                                    {"max64u", "18446744073709551615"},
                                    {"yes", "-7"},
                                    {"none", ""},
                                    {"ids", "1,2,3"},
                                    {"flag", "false"}}));
}

TEST(KRApiFieldsTest, DictionaryEntriesBecomeTextFields) {
  auto fields =
      KRApiFields().entries({{"gid", "g1"}, {"level", 3}, {"on", true}, {"ratio", 0.5}}).json();
  EXPECT_EQ(fields, nlohmann::json({{"gid", "g1"}, {"level", "3"}, {"on", "1"}, {"ratio", "0.5"}}));
  // An array and a null are not objects, so neither adds a field.
  EXPECT_TRUE(KRApiFields().entries(nlohmann::json::array({1, 2})).empty());
  EXPECT_TRUE(KRApiFields().entries(nullptr).empty());
}

}  // namespace
}  // namespace parlix
