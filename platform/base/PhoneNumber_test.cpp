/*
 * Checks that different spellings of a phone number normalize to the same E.164 text and that
 * unreadable texts match nothing.
 */
#include "platform/base/PhoneNumber.h"

#include <gtest/gtest.h>

namespace parlix::base::phone {
namespace phone_number_test {

TEST(PhoneNumber, OneNumberHoweverWritten) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"+86 138 0000 0001", "13800000001", true},
      {"138-0000-0001", "+8613800000001", true},
      {"0086 138 0000 0001", "13800000001", true},
      {"13800000001", "13800000002", false},
      {"", "", false},
      {"abc", "abc", false},
      {"20001", "13800000001", false},
  };
  for (const auto& c : cases) {
    // Names the failing pair in the test output.
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(sameNumber(c.a, c.b), c.same);
  }
  EXPECT_EQ(normalized("138 0000 0001"), "+8613800000001");
  // The explicit country code wins over the region passed in.
  EXPECT_EQ(normalized("+1 650 253 0000", "CN"), "+16502530000");
}

}  // namespace phone_number_test
}  // namespace parlix::base::phone
