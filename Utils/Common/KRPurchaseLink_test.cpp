/*
 * Checks link reading mostly through tables of input and expected result, looped over with EXPECT
 * so that one failing row does not hide the rest. The rows cover the decoding layers, wrongly
 * typed keys, the case rules of scheme and host, and the choice of the path component. The size
 * limit is checked on both sides of its boundary. The tests share only the request helper and
 * depend on no order among themselves.
 */
#include "Utils/Common/KRPurchaseLink.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace parlix {
namespace kr_purchase_link_test {

// An argument of {} or nullopt stands for an absent key, which does not compare equal to a key
// with an empty text.
KRPurchaseRequest request(std::optional<int32_t> type, std::optional<std::string> price,
                          std::optional<std::string> product, std::optional<std::string> video = std::nullopt) {
  return KRPurchaseRequest{type, std::move(price), std::move(product), std::move(video)};
}

// The "xml entities" row covers both number bases: "&#x41;" is A and "&#66;" is B. In the row with
// an escaped "=", "%3D" is decoded before the search, so the JSON text would start with "ta=" and
// the parse fails. The "scheme and host" row passes with an http link because readPurchase leaves
// that choice to its caller.
TEST(KRPurchaseLink, ReadsThePurchaseAfterDecodingEveryLayer) {
  struct Case {
    const char* name;
    std::string link;
    std::optional<KRPurchaseRequest> read;
  } cases[] = {
      {"plain", R"(parlix://purchase?data={"productType":3,"priceID":"p.1","productID":"v1"})",
       request(3, "p.1", "v1")},
      {"percent escapes",
       "parlix://purchase?data=%7B%22productType%22%3A2%2C%22priceID%22%3A%22p%22%2C%22productID%22%3A%22%E8%A7%86%E9%A2%91%22%7D",
       request(2, "p", "视频")},
      {"plus is a space", R"(parlix://purchase?data={"productType":1,"priceID":"a+b","productID":"x"})",
       request(1, "a b", "x")},
      {"escaped plus stays a plus", R"(parlix://purchase?data={"productType":1,"priceID":"a%2Bb","productID":"x"})",
       request(1, "a+b", "x")},
      {"xml entities",
       "parlix://purchase?data={&quot;productType&quot;:4,&quot;priceID&quot;:&quot;a&amp;b&lt;&#x41;&#66;&quot;,"
       "&quot;productID&quot;:&quot;&apos;x&apos;&quot;}",
       request(4, "a&b<AB", "'x'")},
      {"only the first = separates",
       R"(parlix://purchase?data={"productType":2,"priceID":"p","productID":"x","videoUrl":"http://v/a?b=c&d=e"})",
       request(2, "p", "x", "http://v/a?b=c&d=e")},
      {"an escaped = before the data", "parlix://purchase?da%3Dta={\"productType\":2}", std::nullopt},
      {"missing keys stay absent", R"(parlix://purchase?data={"productType":5})", request(5, {}, {})},
      {"a fractional type is cut", R"(parlix://purchase?data={"productType":2.9,"priceID":"p"})",
       request(2, "p", {})},
      {"scheme and host are not looked at", R"(http://x/y?data={"priceID":"p"})", request({}, "p", {})},
      {"unknown or broken entity stays", R"(parlix://purchase?data={"priceID":"&bogus;&#xZZ;&#0;&"})",
       request({}, "&bogus;&#xZZ;&#0;&", {})},
      // Ignored safely.
      {"no =", R"(parlix://purchase/{"productType":1})", std::nullopt},
      {"nothing after =", "parlix://purchase?data=", std::nullopt},
      {"not json", "parlix://purchase?data={productType:1", std::nullopt},
      {"an array", R"(parlix://purchase?data=[{"productType":1}])", std::nullopt},
      {"a number", "parlix://purchase?data=12", std::nullopt},
      {"type as text", R"(parlix://purchase?data={"productType":"1","priceID":"p"})", std::nullopt},
      {"type as bool", R"(parlix://purchase?data={"productType":true,"priceID":"p"})", std::nullopt},
      {"type out of range", R"(parlix://purchase?data={"productType":99999999999,"priceID":"p"})", std::nullopt},
      {"price as number", R"(parlix://purchase?data={"productType":1,"priceID":7})", std::nullopt},
      {"product as null", R"(parlix://purchase?data={"productType":1,"productID":null})", std::nullopt},
      {"video as object", R"(parlix://purchase?data={"productType":1,"videoUrl":{}})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KRPurchaseLink::readPurchase(c.link), c.read) << c.name;
}

TEST(KRPurchaseLink, OverLongLinksAreNeverRead) {
  const std::string head = R"(parlix://purchase?data={"productType":1,"priceID":")";
  const std::string tail = R"("})";
  // The padding is what the limit leaves after head and tail, so the link is valid JSON of exactly
  // 8192 bytes.
  const std::string fits = head + std::string(KRPurchaseLink::kMaxLinkBytes - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(fits.size(), KRPurchaseLink::kMaxLinkBytes);
  EXPECT_TRUE(KRPurchaseLink::readPurchase(fits));
  // JSON allows white space at the end, so this 8193-byte link would parse; only the length check
  // can refuse it.
  EXPECT_FALSE(KRPurchaseLink::readPurchase(fits + " "));
  // 16 bytes of prefix and 8192 digits make 8208 bytes. Without the limit the digits would be
  // returned as the id.
  EXPECT_FALSE(KRPurchaseLink::memberGroupId("parlix://member/" + std::string(KRPurchaseLink::kMaxLinkBytes, '1')));
}

// A scheme needs only the first ':', but a host needs "://", so "parlix:purchase" is an
// application link with no host. "://member/12" has the separator but an empty scheme, and hostOf
// then gives "" as well.
TEST(KRPurchaseLink, SchemeIgnoresCaseHostDoesNot) {
  struct Case {
    const char* link;
    bool app;
    const char* host;
  } cases[] = {
      {"parlix://purchase?data={}", true, "purchase"},
      {"PARLIX://purchase?data={}", true, "purchase"},
      {"PaRlIx://Purchase?data={}", true, "Purchase"},
      {"parlixx://purchase", false, "purchase"},
      {"http://purchase", false, "purchase"},
      {"parlix:purchase", true, ""},
      {"parlix://member/12#top", true, "member"},
      {"://member/12", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KRPurchaseLink::isAppLink(c.link), c.app) << c.link;
    EXPECT_EQ(KRPurchaseLink::hostOf(c.link), c.host) << c.link;
  }
  EXPECT_TRUE(KRPurchaseLink::isServiceLink("FeNrO://group?id=1"));
}

TEST(KRPurchaseLink, MemberLinkGivesTheLastPathComponentWithoutQuery) {
  struct Case {
    const char* link;
    std::optional<std::string> gid;
  } cases[] = {
      {"parlix://member/1001", "1001"},
      {"parlix://member/1001?from=page", "1001"},
      {"parlix://member/1001?from=a/b", "1001"},
      {"parlix://member/x/1001/", "1001"},
      {"parlix://member/1001#vip", "1001"},
      {"parlix://member/g%201", "g 1"},
      {"parlix://member", std::nullopt},
      {"parlix://member/", std::nullopt},
      {"parlix://member?gid=1", std::nullopt},
      {"member/1001", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KRPurchaseLink::memberGroupId(c.link), c.gid) << c.link;
}

}  // namespace kr_purchase_link_test
}  // namespace parlix
