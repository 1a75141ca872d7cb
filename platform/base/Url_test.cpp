/*
 * Checks URL parsing, reference resolution, percent-encoding, query strings, host matching and
 * path segments with GoogleTest, largely from tables that pair an input with its expected result.
 * SCOPED_TRACE or a streamed id names the row in a failure message, since the loops share one
 * assertion line. Several tests also go the other way, by parsing rebuilt text, decoding encoded
 * bytes or swapping the two hosts. The tests share no state of their own and can run in any order.
 */
#include "platform/base/Url.h"

#include <gtest/gtest.h>

namespace parlix::base {
namespace url_test {

// The rebuilt text differs from the input where parsing normalises: scheme and host become
// lower-case, and "a.com:" loses its colon because an empty port stays unset, while port 0 is
// kept.
TEST(UrlTest, ParsesComponentsAndRebuilds) {
  const struct {
    std::string_view input;
    std::string_view scheme, user, password, host;
    std::optional<int> port;
    std::string_view path, query, fragment;
    std::string_view rebuilt;
  } cases[] = {
      {"HTTP://User:Pw@Example.COM:8080/a/B?x=1&y=2#Frag", "http", "User", "Pw", "example.com", 8080,
       "/a/B", "x=1&y=2", "Frag", "http://User:Pw@example.com:8080/a/B?x=1&y=2#Frag"},
      {"http://[::1]:8080/x", "http", "", "", "::1", 8080, "/x", "", "", "http://[::1]:8080/x"},
      {"http://[FE80::1%25eth0]/", "http", "", "", "fe80::1%25eth0", std::nullopt, "/", "", "",
       "http://[fe80::1%25eth0]/"},
      {"https://example.com", "https", "", "", "example.com", std::nullopt, "", "", "",
       "https://example.com"},
      {"https://example.com?q=1", "https", "", "", "example.com", std::nullopt, "", "q=1", "",
       "https://example.com?q=1"},
      // '?' after '#' belongs to the fragment; a second '?' belongs to the query.
      {"http://a.com/p#frag?notquery", "http", "", "", "a.com", std::nullopt, "/p", "", "frag?notquery",
       "http://a.com/p#frag?notquery"},
      {"http://a.com/p?x=1?y#f", "http", "", "", "a.com", std::nullopt, "/p", "x=1?y", "f",
       "http://a.com/p?x=1?y#f"},
      {"http://a.com:/x", "http", "", "", "a.com", std::nullopt, "/x", "", "", "http://a.com/x"},
      {"http://a.com:0/x", "http", "", "", "a.com", 0, "/x", "", "", "http://a.com:0/x"},
      {"mailto:bob@example.com", "mailto", "", "", "", std::nullopt, "bob@example.com", "", "",
       "mailto:bob@example.com"},
      {"file:///tmp/x%20y", "file", "", "", "", std::nullopt, "/tmp/x%20y", "", "", "file:///tmp/x%20y"},
      {"/relative/path?x#y", "", "", "", "", std::nullopt, "/relative/path", "x", "y",
       "/relative/path?x#y"},
      {"user@host.com:22", "", "", "", "", std::nullopt, "user@host.com:22", "", "", "user@host.com:22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    // Ends the test on failure, because the lines below dereference the optional.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->user, c.user);
    EXPECT_EQ(url->password, c.password);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
    EXPECT_EQ(url->string(), c.rebuilt);
    // The rebuilt text parses to the same URL.
    EXPECT_EQ(Url::parse(url->string()), url);
  }
}

TEST(UrlTest, RefusesMalformedInput) {
  for (std::string_view bad : {
           "http://a.com:99999/", "http://a.com:65536/", "http://a.com:abc/", "http://a.com:-1/",
           "http://a.com:8080x/", "http://a.com:123456/", "http://[::1/", "http://[::1]x/",
           "http://[zz::1]/", "http://[127.0.0.1]/", "http://a b.com/", "http://a.com/x y",
           "http://a.com/%zz", "http://a.com/%4", "http://a.com/%", "http://", "http:///path",
           "https://?q", "http:g", "http://exa<mple.com/", "http://a.com/\x01", "http://h\xc3\xa9.com/",
           "http://a.com/{x}", "http://a.com/a[0]", "http://us[er@a.com/", "http://a.com\\@b.com/",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Url::parse(bad), std::nullopt);
  }
}

// With the base path "/b/c/d;p", "../../g" merges to "/b/c/../../g" and comes out as "/g"; further
// ".." steps change nothing. The dots in "g?y/../x" stay, as only the path has its dot segments
// removed.
TEST(UrlTest, ResolvesReferencesAgainstABase) {
  // The normal and abnormal examples of RFC 3986 section 5.4.
  auto base = Url::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.has_value());
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
  };
  for (const auto& [ref, expected] : cases) {
    SCOPED_TRACE(ref);
    auto resolved = base->resolve(ref);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->string(), expected);
  }

  // A base without a path merges as if its path were "/".
  EXPECT_EQ(Url::parse("https://h.com")->resolve("x/y")->string(), "https://h.com/x/y");
  // A reference that fails to parse gives nullopt and does not fall back to the base.
  EXPECT_EQ(base->resolve("http://a.com:bad/"), std::nullopt);
}

TEST(UrlTest, EffectivePortFallsBackToTheSchemeDefault) {
  EXPECT_EQ(Url::parse("http://a.com/")->effectivePort(), 80);
  // Gives 443 only because parse has lower-cased the scheme; effectivePort compares it as stored.
  EXPECT_EQ(Url::parse("HTTPS://a.com/")->effectivePort(), 443);
  EXPECT_EQ(Url::parse("https://a.com:8443/")->effectivePort(), 8443);
  EXPECT_EQ(Url::parse("foo://a.com/")->effectivePort(), std::nullopt);
}

// Encoding works on bytes: each of the two Chinese characters takes three bytes in UTF-8 and so
// gives three escapes. The last row states its length because its text starts with a NUL.
TEST(PercentEncodingTest, EncodesWithEachSet) {
  const CharacterSet custom = CharacterSet::fromString("ab/");
  const struct {
    std::string_view text;
    // custom.removing("/") is a temporary, and brace initialisation of this aggregate extends its
    // life to that of the array. Giving the struct a constructor that takes the set would leave
    // the reference dangling.
    const CharacterSet& set;
    std::string_view expected;
  } cases[] = {
      {"a b&c=d/e+f~g", CharacterSet::urlFormValueAllowed(), "a%20b%26c%3Dd%2Fe%2Bf~g"},
      {"中文", CharacterSet::urlFormValueAllowed(), "%E4%B8%AD%E6%96%87"},
      {"/a b/c?d#e", CharacterSet::urlPathAllowed(), "/a%20b/c%3Fd%23e"},
      {"k=v&w=a/b?c#d", CharacterSet::urlQueryAllowed(), "k=v&w=a/b?c%23d"},
      {"x?y#z", CharacterSet::urlFragmentAllowed(), "x?y%23z"},
      {"Az09-._~", CharacterSet::alphanumerics(), "Az09%2D%2E%5F%7E"},
      {"abc/", custom, "ab%63/"},
      {"ab/", custom.removing("/"), "ab%2F"},
      {std::string_view("\0\xff", 2), CharacterSet::urlQueryAllowed(), "%00%FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentEncode(c.text, c.set), c.expected);
  }
}

// A broken escape is copied and scanning goes on at the next character, so "%%41" keeps its first
// '%' and turns "%41" into 'A'. "%2B" gives '+' even with plusAsSpace, which applies only to a '+'
// in the input.
TEST(PercentEncodingTest, DecodesAndKeepsInvalidEscapes) {
  const struct {
    std::string_view text;
    bool plusAsSpace;
    std::string_view expected;
  } cases[] = {
      {"a%20b", false, "a b"},       {"a+b", false, "a+b"},      {"a+b", true, "a b"},
      {"%2B", true, "+"},            {"%E4%b8%AD", false, "中"}, {"100%", false, "100%"},
      {"%zz%4", false, "%zz%4"},     {"%%41", false, "%A"},      {"%ff", false, "\xff"},
      {"%00x", false, std::string_view("\0x", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentDecode(c.text, c.plusAsSpace), c.expected);
  }
}

TEST(PercentEncodingTest, EncodeThenDecodeRoundTripsForEverySet) {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
  for (const CharacterSet* set :
       {&CharacterSet::urlQueryAllowed(), &CharacterSet::urlPathAllowed(), &CharacterSet::urlFragmentAllowed(),
        &CharacterSet::alphanumerics(), &CharacterSet::urlFormValueAllowed()}) {
    // plusAsSpace has to stay false here: the path, query and fragment sets leave '+' as it is,
    // and it would come back as a space.
    EXPECT_EQ(percentDecode(percentEncode(allBytes, *set)), allBytes);
  }
}

// The '=' in the key "k=1" becomes %3D, so the first raw '=' is still the separator. "q" appears
// twice and both items must survive in order, which a map would not allow.
TEST(QueryTest, BuildsAndParsesFormEncodedPairs) {
  const QueryItems items = {
      {"q", "a b&c"}, {"emoji", "😀"}, {"k=1", "v+1/2"}, {"empty", ""}, {"q", "second"},
  };
  const std::string query = buildQuery(items);
  EXPECT_EQ(query, "q=a%20b%26c&emoji=%F0%9F%98%80&k%3D1=v%2B1%2F2&empty=&q=second");
  EXPECT_EQ(parseQuery(query), items);
  EXPECT_EQ(buildQuery({}), "");
}

TEST(QueryTest, ParsesLooseQueries) {
  // The empty parts from "&&" and the final '&' leave no item. "d=%3D=" splits at its first '=',
  // and the remaining "%3D=" decodes to "==".
  const QueryItems expected = {{"a", "1"}, {"b", "x y"}, {"c", ""}, {"d", "=="}, {"", "v"}};
  EXPECT_EQ(parseQuery("a=1&&b=x+y&c&d=%3D=&=v&"), expected);
  EXPECT_TRUE(parseQuery("").empty());
}

TEST(HostTest, SameHostIsAnExactCaseInsensitiveMatch) {
  const struct {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"api.x.com", "api.x.com", true},
      {"api.x.com", "API.X.COM:443", true},
      {"api.x.com", "https://api.x.com/v1?a=b", true},
      {"https://API.x.com:8443/", "http://api.x.com/", true},
      {"[::1]:80", "http://[::1]/", true},
      {"api.x.com", "evil-api.x.com", false},
      {"api.x.com", "api.x.com.evil.net", false},
      {"x.com", "api.x.com", false},
      {"https://api.x.com@evil.net/", "api.x.com", false},
      {"https://evil.net/api.x.com", "api.x.com", false},
      {"", "", false},
      {"http://a b/", "http://a b/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(isSameHost(c.a, c.b), c.same);
    EXPECT_EQ(isSameHost(c.b, c.a), c.same);
  }
  EXPECT_TRUE(isSameHost(*Url::parse("https://A.com/x"), *Url::parse("http://a.com:81/")));
  // Relative references have no host, so even equal ones do not match.
  EXPECT_FALSE(isSameHost(*Url::parse("/path"), *Url::parse("/path")));
}

TEST(PathSegmentTest, OnlyOnePlainSegmentPasses) {
  // The length of 3 keeps the NUL and the 'b'; without it the string would be just "a", which
  // passes.
  const std::string nul("a\0b", 3);
  const struct {
    // Owns its text, because the ids of 255 and 256 bytes, on either side of the limit, are built
    // from temporaries that a string_view would outlive.
    std::string id;
    bool plain;
  } cases[] = {
      {"c4ke01", true},       {"a.b-c_d", true},  {std::string(255, 'a'), true}, {"", false},
      {".", false},           {"..", false},      {"../x", false},               {"a/b", false},
      {"a\\b", false},        {nul, false},       {"m?size=9", false},           {"av9#frag", false},
      {"a%2F..%2Fb", false},  {std::string(256, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPlainPathSegment(c.id), c.plain) << c.id;
}

}  // namespace
}  // namespace parlix::base
