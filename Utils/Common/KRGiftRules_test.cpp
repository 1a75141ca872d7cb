/*
 * Runs both gift rules over tables of accepted and refused inputs, printing the failing input with
 * each mismatch.
 */
#include "Utils/Common/KRGiftRules.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace parlix {
namespace kr_gift_rules_test {

TEST(KRGiftRules, OnlyTheListedAmountsAnimate) {
  // The refused 2 and 10 lie between listed counts, so a mere range check from 1 to 99 would fail.
  struct Case {
    int amount;
    bool animates;
  } cases[] = {{1, true},  {5, true},   {11, true},  {30, true}, {50, true}, {99, true},
               {0, false}, {2, false},  {10, false}, {100, false}, {-1, false}, {199, false}};
  for (const auto& c : cases) EXPECT_EQ(KRGiftRules::isAnimatedGiftAmount(c.amount), c.animates) << c.amount;
}

TEST(KRGiftRules, PictureAddressTakesOnlyAPlainMetaName) {
  // An empty name, ".." or one holding a slash or backslash must give nullopt, not an address.
  struct Case {
    const char* meta;
    std::optional<std::string> address;
  } cases[] = {
      {"rose_3", "http://127.0.0.1:8080/pic/rose_3/0"},
      {"12345", "http://127.0.0.1:8080/pic/12345/0"},
      {"", std::nullopt},
      {"..", std::nullopt},
      {"../users/show", std::nullopt},
      {"a/b", std::nullopt},
      {"a\\b", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KRGiftRules::giftPictureAddress("http://127.0.0.1:8080", c.meta), c.address) << c.meta;
}

}  // namespace kr_gift_rules_test
}  // namespace parlix
