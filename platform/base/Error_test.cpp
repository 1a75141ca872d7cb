/*
 * Pins down how Error compares, how setError treats its out-parameter and how toString assembles
 * its text.
 */
#include "platform/base/Error.h"

#include <gtest/gtest.h>

namespace parlix::base {
namespace error_test {

TEST(ErrorTest, EqualityIsDomainAndCodeOnly) {
  Error a = Error::make("net", 404, "not found", {{"url", "http://a/"}});
  // EXPECT_EQ and EXPECT_NE go through the friend operator==, so a differing description and
  // missing userInfo don't matter here.
  EXPECT_EQ(a, Error::make("net", 404, "other text"));
  EXPECT_NE(a, Error::make("net", 500, "not found"));
  EXPECT_NE(a, Error::make("db", 404, "not found"));
  EXPECT_EQ(a.userInfo["url"], "http://a/");
}

TEST(ErrorTest, SetErrorFillsOnlyANonNullOutParameter) {
  setError(nullptr, Error::make("x", 1, "ignored"));  // must not crash

  Error out;
  setError(&out, Error::make("x", 2, "kept"));
  EXPECT_EQ(out.domain, "x");
  EXPECT_EQ(out.code, 2);
  EXPECT_EQ(out.description, "kept");
}

TEST(ErrorTest, ToStringCarriesEveryPartAndSurvivesBadUtf8) {
  EXPECT_EQ(toString(Error::make("db", 7, "locked")), "db 7: locked");
  // An empty description drops the colon too, and null userInfo adds no trailing space.
  EXPECT_EQ(toString(Error::make("db", 7, "")), "db 7");
  EXPECT_EQ(toString(Error::make("db", 7, "locked", {{"k", 1}})), "db 7: locked {\"k\":1}");
  // userInfo from outside may hold invalid UTF-8; printing must not throw.
  EXPECT_NO_THROW(toString(Error::make("x", 1, "bad", {{"k", std::string("\xff\xfe")}})));
}

}  // namespace
}  // namespace parlix::base
