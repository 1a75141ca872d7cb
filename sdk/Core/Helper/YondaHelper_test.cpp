/*
 * Compares reported sizes with those of an archive built by hand, and checks what non-dictionaries
 * give and how the size follows the content.
 */
#include "sdk/Core/Helper/YondaHelper.h"

#include <gtest/gtest.h>

#include "platform/base/KeyedArchive.h"

namespace parlix {
namespace yonda_helper_test {

using Json = nlohmann::json;

TEST(YondaHelperTest, NoDictionaryIsZeroBytes) {
  for (const Json& none : {Json(nullptr), Json::array({1, 2}), Json("text"), Json(5)}) {
    EXPECT_EQ(YondaHelper::BytesForDictionary(none), 0u) << none.dump();
  }
}

// The keys are added here in another order than the sorted one in which a JSON object is walked,
// so the sizes are compared and not the bytes.
TEST(YondaHelperTest, SizeIsThatOfTheKeyedArchive) {
  base::KeyedArchiver expected;
  expected.encodeString("n", "name");
  expected.encodeInt64(3, "age");
  base::KeyedArchiver inner;
  inner.encodeBool(true, "ok");
  expected.encodeArchive(inner, "more");
  expected.encodeArray({base::ArchiveValue::fromDouble(1.5), base::ArchiveValue::fromData({1, 2})}, "list");
  auto bytes = expected.encodedData(base::PlistFormat::Binary);
  ASSERT_TRUE(bytes);

  // "gone" has no counterpart in the archive above; equal sizes show that a null entry costs
  // nothing.
  Json dict = {{"name", "n"},
               {"age", 3},
               {"more", {{"ok", true}}},
               {"list", Json::array({1.5, Json::binary({1, 2})})},
               {"gone", nullptr}};
  EXPECT_EQ(YondaHelper::BytesForDictionary(dict), bytes->size());
}

TEST(YondaHelperTest, GrowsWithTheContent) {
  uint64_t empty = YondaHelper::BytesForDictionary(Json::object());
  uint64_t small = YondaHelper::BytesForDictionary({{"k", "x"}});
  uint64_t large = YondaHelper::BytesForDictionary({{"k", std::string(1000, 'x')}});
  EXPECT_GT(empty, 0u);
  EXPECT_GT(small, empty);
  // Going from 1 to 1000 characters adds 999 bytes of text; the longer string may also need a
  // longer length field, hence "at least".
  EXPECT_GE(large, small + 999);
}

}  // namespace
}  // namespace parlix
