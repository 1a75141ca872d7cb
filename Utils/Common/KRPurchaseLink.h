#pragma once
// The application's links inside the service's purchase pages:
// "parlix://purchase?data=<JSON object>" buys a product, and
// "parlix://member/<group id>" opens a group's membership page. The scheme is
// compared without regard to case, the host exactly.
//
// A purchase link is read as the pages always read it: "+" becomes a space,
// percent escapes are removed (UTF-8), XML character entities decoded, and
// the text after the first "=" is read as a JSON object. Anything else (no
// "=", not an object, a key of the wrong type, a text over kMaxLinkBytes) is
// no purchase at all.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parlix {

// What a purchase link asks for; a key the link does not carry is absent.
struct KRPurchaseRequest {
  std::optional<int32_t> productType;
  std::optional<std::string> priceID;
  std::optional<std::string> productID;
  std::optional<std::string> videoUrl;

  friend bool operator==(const KRPurchaseRequest&, const KRPurchaseRequest&) = default;
};

class KRPurchaseLink {
 public:
  static constexpr std::string_view kScheme = "parlix";
  static constexpr std::string_view kServiceScheme = "fenro";
  static constexpr std::string_view kPurchaseHost = "purchase";
  static constexpr std::string_view kMemberHost = "member";
  // Links longer than this (before decoding) are never read.
  static constexpr size_t kMaxLinkBytes = 8 * 1024;

  // "+" to a space, then percent escapes removed.
  static std::string decodeUrlString(std::string_view text);
  // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and numeric entities; an
  // unknown or broken entity stays as written.
  static std::string decodeXmlEntities(std::string_view text);

  // The link's scheme (before the first ':'), lower-cased; "" when it has none.
  static std::string schemeOf(std::string_view link);
  // The host as written (after "scheme://", up to '/', '?' or '#').
  static std::string hostOf(std::string_view link);
  static bool isAppLink(std::string_view link) { return schemeOf(link) == kScheme; }
  static bool isServiceLink(std::string_view link) { return schemeOf(link) == kServiceScheme; }

  // The purchase a link's text asks for, read as above; the scheme and host
  // are not looked at.
  static std::optional<KRPurchaseRequest> readPurchase(std::string_view link);

  // The group id of a member link: the last component of its path, without
  // the query or fragment, percent escapes removed; nothing when empty.
  static std::optional<std::string> memberGroupId(std::string_view link);
};

}  // namespace parlix
