/*
 * Splits URL text into its parts, joins them again, resolves relative references, and handles
 * percent escapes and query strings. Parsing first checks the characters and escapes of the whole
 * text, then cuts off the scheme, fragment, query and authority, and what remains is the path; a
 * failed check gives nullopt rather than a partial URL. Parts keep their escapes, so decoding is a
 * separate step for the caller. Character sets decide which bytes the encoder leaves alone and
 * which ones a host may hold. They are built on first use and shared from then on.
 */
#include "platform/base/Url.h"

#include <cstring>

namespace parlix::base {
namespace url {

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kUnreservedMarks = "-._~";
constexpr std::string_view kSubDelims = "!$&'()*+,;=";
constexpr char kHex[] = "0123456789ABCDEF";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

CharacterSet makeSet(std::initializer_list<std::string_view> parts) {
  std::string all;
  for (auto p : parts) all += p;
  return CharacterSet::fromString(all);
}

const CharacterSet& unreserved() {
  static const CharacterSet set = makeSet({kUpper, kLower, kDigits, kUnreservedMarks});
  return set;
}
// Leaves out ':', '@', '[' and ']', which parseAuthority uses as separators. '%' is in because
// Url::parse has already checked the two digits after it.
const CharacterSet& regNameChars() {
  static const CharacterSet set = makeSet({kUpper, kLower, kDigits, kUnreservedMarks, kSubDelims, "%"});
  return set;
}

// Characters that may appear anywhere in a URL we accept: printable ASCII
// without space and the characters RFC 3986 never allows unescaped.
bool isUrlChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

bool validPercentEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return false;
    i += 2;
  }
  return true;
}

bool validIpv6(std::string_view h) {
  size_t zone = h.find("%25");
  std::string_view addr = h.substr(0, zone);
  if (addr.find(':') == std::string_view::npos) return false;
  for (char c : addr) {
    if (hexValue(c) < 0 && c != ':' && c != '.') return false;
  }
  if (zone != std::string_view::npos) {
    std::string_view id = h.substr(zone + 3);
    if (id.empty()) return false;
    for (char c : id) {
      if (!unreserved().contains(static_cast<unsigned char>(c))) return false;
    }
  }
  return true;
}

bool parsePort(std::string_view text, std::optional<int>& port) {
  if (text.empty()) return true;  // "host:" means the default port
  // Five digits keep value at 99999 or below, so the int cannot overflow before the range test.
  if (text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  port = value;
  return true;
}

bool needsHost(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

// Fills user, password, host and port from the text after "//". On failure url may already hold
// some of them, so the caller has to drop it, as Url::parse does by returning nullopt.
bool parseAuthority(std::string_view auth, Url& url) {
  // The last '@' ends the user info: "a@b@c" gives user "a@b" and host "c".
  size_t at = auth.rfind('@');
  std::string_view hostPort = auth;
  if (at != std::string_view::npos) {
    std::string_view userInfo = auth.substr(0, at);
    hostPort = auth.substr(at + 1);
    size_t colon = userInfo.find(':');
    url.user = std::string(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) url.password = std::string(userInfo.substr(colon + 1));
    // The bracket test in Url::parse sees only what follows the authority, so brackets in the user
    // info have to be refused here.
    if (userInfo.find('[') != std::string_view::npos || userInfo.find(']') != std::string_view::npos) {
      return false;
    }
  }
  std::string_view host;
  std::string_view portText;
  if (!hostPort.empty() && hostPort.front() == '[') {
    size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:8080" close is 4, so host is "::1" and rest is ":8080".
    host = hostPort.substr(1, close - 1);
    std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      portText = rest.substr(1);
    }
    if (!validIpv6(host)) return false;
  } else {
    // The first colon splits, so "a:1:2" has the port text "1:2", which parsePort refuses.
    size_t colon = hostPort.find(':');
    host = hostPort.substr(0, colon);
    if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
    for (char c : host) {
      if (!regNameChars().contains(static_cast<unsigned char>(c))) return false;
    }
  }
  if (!parsePort(portText, url.port)) return false;
  url.host = toLower(host);
  return true;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string_view in) {
  // Moves one segment at a time, with its leading '/', from in to out, and ".." takes the last one
  // off again. "/b/c/../d" puts "/b" and "/c" in out, cuts "/c" at the "..", then appends "/d" for
  // "/b/d". Each pass shortens in, so the loop ends.
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // When out is already empty, as for "/../g", there is nothing to cut, so extra ".." steps
      // stop at the root.
      size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Starting at 1 skips the segment's own '/'; otherwise next would be 0 and the loop would
      // never move on.
      size_t next = in.find('/', in.front() == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

void copyAuthority(const Url& from, Url& to) {
  to.hasAuthority = from.hasAuthority;
  to.user = from.user;
  to.password = from.password;
  to.host = from.host;
  to.port = from.port;
}

// Text with "://" goes through Url::parse; the rest is read as a host with an optional port. A
// bare "a.com:80" is split by hand because parse would take "a.com" for a scheme. An empty result
// means no usable host.
std::string hostOf(std::string_view text) {
  if (text.find("://") != std::string_view::npos) {
    auto url = Url::parse(text);
    return url ? url->host : std::string();
  }
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    return close == std::string_view::npos ? std::string() : toLower(text.substr(1, close - 1));
  }
  size_t colon = text.find(':');
  return toLower(text.substr(0, colon));
}

}  // namespace url

CharacterSet CharacterSet::fromString(std::string_view chars) { return CharacterSet().adding(chars); }

CharacterSet CharacterSet::withMembers(std::string_view chars, bool on) const {
  CharacterSet s = *this;
  for (char c : chars) {
    auto u = static_cast<unsigned char>(c);
    // bitset::set throws for positions of 128 and up, so other bytes are skipped.
    if (u < 128) s.bits_.set(u, on);
  }
  return s;
}

CharacterSet CharacterSet::adding(std::string_view chars) const { return withMembers(chars, true); }

CharacterSet CharacterSet::removing(std::string_view chars) const { return withMembers(chars, false); }

const CharacterSet& CharacterSet::urlPathAllowed() {
  static const CharacterSet set = url::makeSet({url::kUpper, url::kLower, url::kDigits, url::kUnreservedMarks, url::kSubDelims, ":@/"});
  return set;
}
const CharacterSet& CharacterSet::urlQueryAllowed() {
  static const CharacterSet set = url::makeSet({url::kUpper, url::kLower, url::kDigits, url::kUnreservedMarks, url::kSubDelims, ":@/?"});
  return set;
}
const CharacterSet& CharacterSet::urlFragmentAllowed() { return urlQueryAllowed(); }
const CharacterSet& CharacterSet::alphanumerics() {
  static const CharacterSet set = url::makeSet({url::kUpper, url::kLower, url::kDigits});
  return set;
}
const CharacterSet& CharacterSet::urlFormValueAllowed() { return url::unreserved(); }

// '%' is in none of the sets CharacterSet offers, so with them text that is already escaped is
// escaped again: "%20" becomes "%2520".
std::string percentEncode(std::string_view text, const CharacterSet& allowed) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (allowed.contains(u)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(url::kHex[u >> 4]);
      out.push_back(url::kHex[u & 15]);
    }
  }
  return out;
}

// Makes a single pass and does not read decoded bytes again, so "%2541" gives "%41" and not 'A'.
std::string percentDecode(std::string_view text, bool plusAsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && url::hexValue(text[i + 1]) >= 0 && url::hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(url::hexValue(text[i + 1]) * 16 + url::hexValue(text[i + 2])));
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string buildQuery(const QueryItems& items) {
  std::string out;
  for (const auto& [key, value] : items) {
    // The '=' added below makes out non-empty after the first item, even when its key and value
    // are empty.
    if (!out.empty()) out.push_back('&');
    out += percentEncode(key, CharacterSet::urlFormValueAllowed());
    out.push_back('=');
    out += percentEncode(value, CharacterSet::urlFormValueAllowed());
  }
  return out;
}

// Splits first and decodes afterwards, so an escaped "%26" or "%3D" stays inside its key or value.
// Repeated keys are kept as separate items.
QueryItems parseQuery(std::string_view query) {
  QueryItems items;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    std::string_view key = part.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    items.emplace_back(percentDecode(key, true), percentDecode(value, true));
  }
  return items;
}

std::optional<Url> Url::parse(std::string_view text) {
  for (char c : text) {
    if (!url::isUrlChar(c)) return std::nullopt;
  }
  if (!url::validPercentEscapes(text)) return std::nullopt;

  Url url;
  std::string_view rest = text;
  // A scheme is letters, digits, '+', '-', '.' starting with a letter, before any '/', '?', '#'.
  size_t colon = rest.find(':');
  // Without a '/', '?' or '#', find_first_of gives npos and the comparison holds. In "/a:b" the
  // '/' comes first, so the colon belongs to the path.
  if (colon != std::string_view::npos && colon > 0 && url::isAlpha(rest[0]) &&
      colon < rest.find_first_of("/?#")) {
    std::string_view scheme = rest.substr(0, colon);
    bool ok = true;
    for (char c : scheme) ok = ok && (url::isAlpha(c) || url::isDigit(c) || c == '+' || c == '-' || c == '.');
    if (ok) {
      url.scheme = url::toLower(scheme);
      rest.remove_prefix(colon + 1);
    }
  }

  // The fragment has to go first: in "/p#f?x" the '?' is part of it. Cutting off both before the
  // authority makes the host in "//a.com?q=1" end at the '?'.
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (!url::parseAuthority(rest.substr(0, slash), url)) return std::nullopt;
    url.hasAuthority = true;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (rest.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  url.path = std::string(rest);
  if (url::needsHost(url.scheme) && url.host.empty()) return std::nullopt;
  return url;
}

std::string Url::string() const {
  std::string s;
  if (!scheme.empty()) s += scheme + ":";
  if (hasAuthority) {
    s += "//";
    if (!user.empty() || !password.empty()) {
      s += user;
      if (!password.empty()) s += ":" + password;
      s += "@";
    }
    // Of the hosts parse accepts, only IPv6 ones hold a colon. Without the brackets their last
    // group would read as a port.
    s += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port) s += ":" + std::to_string(*port);
    if (!path.empty() && path.front() != '/') s += "/";
  }
  s += path;
  if (!query.empty()) s += "?" + query;
  if (!fragment.empty()) s += "#" + fragment;
  return s;
}

std::optional<int> Url::effectivePort() const {
  // Tests for presence, not value, so an explicit port 0 is returned as 0.
  if (port) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Url Url::resolve(const Url& ref) const {
  Url t;
  if (!ref.scheme.empty()) {
    t = ref;
    t.path = url::removeDotSegments(ref.path);
    return t;
  }
  if (ref.hasAuthority) {
    url::copyAuthority(ref, t);
    t.path = url::removeDotSegments(ref.path);
    t.query = ref.query;
  } else {
    url::copyAuthority(*this, t);
    if (ref.path.empty()) {
      t.path = path;
      t.query = ref.query.empty() ? query : ref.query;
    } else {
      if (ref.path.front() == '/') {
        t.path = url::removeDotSegments(ref.path);
      } else if (hasAuthority && path.empty()) {
        t.path = url::removeDotSegments("/" + ref.path);
      } else {
        size_t slash = path.rfind('/');
        std::string merged = slash == std::string::npos ? ref.path : path.substr(0, slash + 1) + ref.path;
        t.path = url::removeDotSegments(merged);
      }
      t.query = ref.query;
    }
  }
  t.scheme = scheme;
  t.fragment = ref.fragment;
  return t;
}

std::optional<Url> Url::resolve(std::string_view reference) const {
  // An empty reference parses too, and resolves to this URL without its fragment.
  auto ref = parse(reference);
  if (!ref) return std::nullopt;
  return resolve(*ref);
}

bool isPlainPathSegment(std::string_view id) {
  if (id.empty() || id.size() > 255 || id == "." || id == "..") return false;
  // The length is given because the literal holds a NUL. Without it the list would end there, and
  // '?', '#' and '%' would be let through.
  return id.find_first_of(std::string_view("/\\\0?#%", 6)) == std::string_view::npos;
}

bool isSameHost(std::string_view a, std::string_view b) {
  // hostOf gives an empty string for a URL that fails to parse, so two equal but malformed URLs do
  // not match.
  std::string ha = url::hostOf(a);
  return !ha.empty() && ha == url::hostOf(b);
}

bool isSameHost(const Url& a, const Url& b) {
  // parse lower-cases hosts, but the field is public and may have been set by hand.
  return !a.host.empty() && url::toLower(a.host) == url::toLower(b.host);
}

}  // namespace parlix::base
