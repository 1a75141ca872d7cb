#pragma once
// URLs (RFC 3986 references), percent-encoding and query strings.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlix::base {

// The bytes that percentEncode leaves as they are. Only ASCII characters can
// be members; every other byte is always encoded.
class CharacterSet {
 public:
  CharacterSet() = default;
  static CharacterSet fromString(std::string_view chars);

  // Path, query and fragment characters of RFC 3986 (unreserved, sub-delims,
  // ':' and '@'; plus '/' for paths, '/' and '?' for queries and fragments).
  static const CharacterSet& urlPathAllowed();
  static const CharacterSet& urlQueryAllowed();
  static const CharacterSet& urlFragmentAllowed();
  // ASCII letters and digits.
  static const CharacterSet& alphanumerics();
  // Unreserved only (letters, digits, "-._~"): for keys and values in form
  // bodies and query strings, so '&', '=', '+', '/' and space are encoded.
  static const CharacterSet& urlFormValueAllowed();

  bool contains(unsigned char c) const { return c < 128 && bits_.test(c); }
  CharacterSet adding(std::string_view chars) const;
  CharacterSet removing(std::string_view chars) const;

 private:
  // A copy with the ASCII characters among `chars` set to `on`.
  CharacterSet withMembers(std::string_view chars, bool on) const;
  std::bitset<128> bits_;
};

// Encodes every byte outside `allowed` as %XX (upper-case hex).
std::string percentEncode(std::string_view text, const CharacterSet& allowed);
// Decodes %XX sequences (invalid ones stay as written) and, when asked, '+'
// as space. The result holds whatever bytes the escapes name.
std::string percentDecode(std::string_view text, bool plusAsSpace = false);

using QueryItems = std::vector<std::pair<std::string, std::string>>;
// "k1=v1&k2=v2" with keys and values encoded for form values, order kept.
std::string buildQuery(const QueryItems& items);
// Splits on '&' and the first '='; '+' is a space; empty parts are skipped.
QueryItems parseQuery(std::string_view query);

class Url {
 public:
  std::string scheme;    // lower-case; empty for a relative reference
  std::string user;      // as written (percent-encoded)
  std::string password;  // as written
  std::string host;      // lower-case; IPv6 literals without brackets
  std::optional<int> port;
  std::string path;      // as written, may be empty
  std::string query;     // without '?'
  std::string fragment;  // without '#'
  bool hasAuthority = false;  // "//" was present (host may still be empty: "file:///x")

  // Parses an absolute URL or a relative reference. Refuses spaces, control
  // and non-ASCII characters, bad %-escapes, bad hosts and bad ports, and
  // http(s)/ws(s) URLs without a host.
  static std::optional<Url> parse(std::string_view text);

  std::string string() const;
  bool isAbsolute() const { return !scheme.empty(); }
  // The port, or the scheme's usual one (80, 443, ...), or nullopt.
  std::optional<int> effectivePort() const;

  // The target of `reference` taken relative to this URL (RFC 3986 5.2).
  Url resolve(const Url& reference) const;
  std::optional<Url> resolve(std::string_view reference) const;

  friend bool operator==(const Url&, const Url&) = default;
};

// Exact host match (case-insensitive, port ignored): "api.x.com" matches
// "API.x.com:443" or "https://api.x.com/v1" but never "evil-api.x.com" or
// "api.x.com.evil.net". Empty hosts never match.
bool isSameHost(std::string_view a, std::string_view b);
bool isSameHost(const Url& a, const Url& b);

// One segment of a path built from an id the service sent: a plain file name
// (not empty, not "." or "..", at most 255 bytes, no '/', '\\' or NUL) that
// also cannot end the path early ('?', '#') or hide an encoded byte ('%').
bool isPlainPathSegment(std::string_view id);

}  // namespace parlix::base
