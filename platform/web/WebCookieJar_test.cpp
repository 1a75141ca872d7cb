// The cookie jar's rules: which pages may set a cookie, which requests get
// it back, expiry, and what is kept on disk.

#include "platform/web/WebCookieJar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::ui {
namespace web_cookie_jar_test {

// Gives each test a controllable clock and a sandbox of its own, so cookie files written by one
// test are not seen by the next.
class WebCookieJarTest : public ::testing::Test {
 protected:
  // 1.7e9 seconds falls in November 2023, so the fixed Expires dates used below, 2015 and 2031,
  // lie on known sides of now whenever the tests run.
  void SetUp() override { env.setWallClock(1.7e9); }
  std::string path() const { return base::Sandbox::libraryPath() + "/Cookies/Cookies.json"; }

  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
};

TEST_F(WebCookieJarTest, PagesSetCookiesOnlyForThemselvesOrTheirParentDomain) {
  struct Case {
    std::string url;
    std::string header;
    bool accepted;
  };
  // The "big" value alone is exactly kMaxCookieBytes long, so its name takes the cookie over the
  // bound.
  const Case cases[] = {
      {"http://a.example.com/x", "plain=1", true},
      {"http://a.example.com/x", "parent=1; Domain=.example.com", true},
      {"http://a.example.com/x", "other=1; Domain=other.com", false},
      {"http://a.example.com/x", "sibling=1; Domain=b.example.com", false},
      {"http://a.example.com/x", "suffix=1; Domain=com", false},
      {"http://evilexample.com/x", "lookalike=1; Domain=example.com", false},
      {"http://127.0.0.1/x", "ip=1; Domain=0.0.1", false},
      {"http://a.example.com/x", "=nameless", false},
      {"http://a.example.com/x", "no-equals", false},
      {"http://a.example.com/x", "big=" + std::string(WebCookieJar::kMaxCookieBytes, 'v'), false},
      {"not a url", "a=1", false},
  };
  // One jar takes all the cases, so the request checks after the loop also show that refused
  // cookies left nothing behind.
  WebCookieJar jar("");
  for (const auto& c : cases) {
    // The header is cut to 40 characters so that a failure in the "big" case does not print 4 KB.
    SCOPED_TRACE(c.header.substr(0, 40));
    EXPECT_EQ(jar.setCookieFromHeader(c.url, c.header), c.accepted);
  }
  EXPECT_EQ(jar.cookieHeaderForURL("http://a.example.com/"), "plain=1; parent=1");
  // "plain" named no Domain, so it stays with a.example.com; "parent" reaches the sibling host.
  EXPECT_EQ(jar.cookieHeaderForURL("http://www.example.com/"), "parent=1");
  EXPECT_EQ(jar.cookieHeaderForURL("http://other.com/"), "");
}

TEST_F(WebCookieJarTest, RequestsGetCookiesByPathSecurityAndExpiry) {
  WebCookieJar jar("");
  const std::string origin = "https://shop.example.com/store/item";
  ASSERT_TRUE(jar.setCookieFromHeader(origin, "dir=1"));  // default path: /store
  ASSERT_TRUE(jar.setCookieFromHeader(origin, "root=1; Path=/"));
  ASSERT_TRUE(jar.setCookieFromHeader(origin, "deep=1; Path=/store/item"));
  ASSERT_TRUE(jar.setCookieFromHeader(origin, "safe=1; Path=/; Secure"));
  ASSERT_TRUE(jar.setCookieFromHeader(origin, "brief=1; Path=/; Max-Age=60"));
  ASSERT_TRUE(jar.setCookieFromHeader(origin, "dated=1; Path=/; Expires=Wed, 01 Jan 2031 00:00:00 GMT"));
  // Already expired when set, yet accepted: the true result means well formed, not stored. It must
  // not show up in the headers below.
  ASSERT_TRUE(jar.setCookieFromHeader(origin, "old=1; Path=/; Expires=Thu, 01 Jan 2015 00:00:00 GMT"));

  struct Case {
    std::string url;
    std::string header;
  };
  // Paths sort by length, then by the order stored: /store/item, /store, then the cookies for "/".
  // "/storefront" begins with "/store" but not at a segment boundary, so "dir" is left out there.
  const Case cases[] = {
      {"https://shop.example.com/store/item", "deep=1; dir=1; root=1; safe=1; brief=1; dated=1"},
      {"https://shop.example.com/store", "dir=1; root=1; safe=1; brief=1; dated=1"},
      {"https://shop.example.com/storefront", "root=1; safe=1; brief=1; dated=1"},
      {"http://shop.example.com/", "root=1; brief=1; dated=1"},
      {"https://example.com/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jar.cookieHeaderForURL(c.url), c.header) << c.url;

  // One second past the Max-Age of "brief"; "dated" runs until 2031 and stays.
  env.advance(61);
  EXPECT_EQ(jar.cookieHeaderForURL("http://shop.example.com/"), "root=1; dated=1");
  // A cookie set again replaces the old one; an expired one removes it.
  ASSERT_TRUE(jar.setCookieFromHeader(origin, "root=2; Path=/"));
  ASSERT_TRUE(jar.setCookieFromHeader(origin, "dated=; Path=/; Max-Age=0"));
  EXPECT_EQ(jar.cookieHeaderForURL("http://shop.example.com/"), "root=2");
}

TEST_F(WebCookieJarTest, OnlyCookiesWithAnExpiryAreKept) {
  {
    // The inner scope destroys this jar before the next one opens the same path, so whatever
    // "again" returns came from the file.
    WebCookieJar jar(path());
    ASSERT_TRUE(jar.setCookieFromHeader("http://a.test/", "session=1"));
    ASSERT_TRUE(jar.setCookieFromHeader("http://a.test/", "kept=1; Max-Age=3600"));
  }
  WebCookieJar again(path());
  EXPECT_EQ(again.cookieHeaderForURL("http://a.test/"), "kept=1");

  // A damaged file starts an empty jar.
  ASSERT_TRUE(base::file::writeAtomically(path(), std::string("{not json")));
  WebCookieJar damaged(path());
  EXPECT_TRUE(damaged.cookies().empty());
  damaged.clear();
  EXPECT_FALSE(base::file::exists(path()));
}

TEST_F(WebCookieJarTest, ADomainKeepsABoundedNumberOfCookies) {
  WebCookieJar jar("");
  // Stores 55 cookies for a bound of 50. Each call still succeeds because older cookies make room,
  // so c0 to c4 are gone.
  for (size_t i = 0; i < WebCookieJar::kMaxCookiesPerDomain + 5; ++i) {
    ASSERT_TRUE(jar.setCookieFromHeader("http://a.test/", "c" + std::to_string(i) + "=1"));
  }
  auto cookies = jar.cookies();
  ASSERT_EQ(cookies.size(), WebCookieJar::kMaxCookiesPerDomain);
  EXPECT_EQ(cookies.front().name, "c5");  // the oldest went first
}

}  // namespace web_cookie_jar_test
}  // namespace parlix::ui
