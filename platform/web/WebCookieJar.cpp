/*
 * Keeps the cookies that pages set and builds the Cookie header for a request. Headers are parsed
 * into cookies_, where name, domain and path together identify an entry and the order is that of
 * setting, oldest first. A cookie with a positive expires, in seconds since 1970, is also written
 * to a JSON file; the others last as long as the jar. Lookups first drop what has expired, so even
 * reading cookies can rewrite the file.
 */
#include "platform/web/WebCookieJar.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/base/Clock.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Url.h"

namespace parlix::ui {

namespace web_cookie_jar {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// "Sun, 06 Nov 1994 08:49:37 GMT" and the older forms with dashes; nullopt when unreadable.
std::optional<double> parseHttpDate(std::string_view text) {
  static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
  // Tokens are told apart by their shape and not by their place, which lets one loop read the
  // different date forms. Weekday and zone names match nothing and are skipped.
  std::string s = lower(text);
  for (char& c : s) {
    // Turns "06-Nov-94" into three tokens.
    if (c == '-' || c == ',') c = ' ';
  }
  int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    std::string token = s.substr(i, j - i);
    i = j;
    if (token.empty()) continue;
    int h, m, sec;
    char extra;
    // The extra %c catches trailing characters: "08:49:37" gives 3 and is taken, "08:49:37x" gives
    // 4 and is not.
    if (std::sscanf(token.c_str(), "%d:%d:%d%c", &h, &m, &sec, &extra) == 3) {
      hour = h, minute = m, second = sec;
    } else if (std::isdigit(static_cast<unsigned char>(token[0]))) {
      int n = std::atoi(token.c_str());
      // The first number of one or two digits is the day; a later one is the year. Two-digit years
      // below 70 belong to the 2000s: 37 is 2037, 94 is 1994.
      if (day < 0 && token.size() <= 2) {
        day = n;
      } else {
        year = token.size() == 2 ? (n < 70 ? 2000 + n : 1900 + n) : n;
      }
    } else {
      for (int k = 0; k < 12; ++k) {
        if (token.starts_with(kMonths[k])) month = k;
      }
    }
  }
  // Parts that were not found are still -1 and fail here. Second 60 is let through for leap
  // seconds.
  if (day < 1 || day > 31 || month < 0 || year < 1601 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
  return static_cast<double>(timegm(&tm));
}

bool domainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  // The character before the suffix must be a dot: "m.news.test" matches "news.test",
  // "mynews.test" does not.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  // "/shop" covers "/shop/cart" but not "/shopping". The index is in range, since the request path
  // starts with the cookie path and is not equal to it.
  return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

// The directory of the request's path, as a cookie without Path attribute gets.
std::string defaultPath(const std::string& path) {
  // "/a/b" gives "/a", while "/a" gives "/".
  if (path.empty() || path[0] != '/') return "/";
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Judges by shape alone: a colon, or nothing but digits and dots. Addresses need the test because
// their last numbers would otherwise pass as a parent domain.
bool isIPAddress(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
  });
}

}  // namespace web_cookie_jar

// One jar per sandbox root. When the root changes, the old jar is destroyed and one for the new
// place is loaded, so a reference must not be kept across such a change.
WebCookieJar& WebCookieJar::current() {
  static std::unique_ptr<WebCookieJar> jar;
  static std::string root;
  std::string now = base::Sandbox::rootPath();
  if (!jar || now != root) {
    root = now;
    jar = std::make_unique<WebCookieJar>(base::Sandbox::libraryPath() + "/Cookies/Cookies.json");
  }
  return *jar;
}

WebCookieJar::WebCookieJar(std::string filePath) : filePath_(std::move(filePath)) { load(); }

// False means that the header was refused and the jar is unchanged. True also covers a header that
// deletes a cookie by giving a past expiry.
bool WebCookieJar::setCookieFromHeader(std::string_view url, std::string_view header) {
  using namespace web_cookie_jar;
  auto parsed = base::Url::parse(url);
  if (!parsed || parsed->host.empty() || header.size() > kMaxCookieBytes) return false;
  const std::string host = lower(parsed->host);

  size_t semicolon = header.find(';');
  std::string_view pair = header.substr(0, semicolon);
  // The first '=' splits the pair, so "a=b=c" is the name a with the value b=c.
  size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return false;
  Cookie cookie;
  cookie.name = trim(pair.substr(0, eq));
  cookie.value = trim(pair.substr(eq + 1));
  if (cookie.name.empty()) return false;
  // Name and value are later copied into a request header, where a control character such as a
  // line break would corrupt it.
  for (char c : cookie.name + cookie.value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ';') return false;
  }
  cookie.domain = host;
  cookie.path = defaultPath(parsed->path);

  std::optional<double> maxAge;
  std::optional<double> expires;
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
  // Attributes may come in any order, and a repeated one replaces the earlier. Unknown keys are
  // ignored.
  while (!rest.empty()) {
    size_t next = rest.find(';');
    std::string_view attr = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    size_t aeq = attr.find('=');
    // Without an '=' the whole piece is the key, as with "Secure".
    std::string key = lower(trim(attr.substr(0, aeq)));
    std::string value = aeq == std::string_view::npos ? "" : trim(attr.substr(aeq + 1));
    if (key == "domain" && !value.empty()) {
      std::string domain = lower(value[0] == '.' ? value.substr(1) : value);
      // A page may set cookies for its own host or a parent domain, never for
      // another site, a bare top-level name or a different address.
      if (domain.empty() || !domainMatches(host, domain) || domain.find('.') == std::string::npos ||
          (isIPAddress(host) && domain != host)) {
        return false;
      }
      cookie.domain = domain;
      cookie.hostOnly = false;
    } else if (key == "path") {
      cookie.path = value.empty() || value[0] != '/' ? defaultPath(parsed->path) : value;
    } else if (key == "max-age") {
      char* end = nullptr;
      long long seconds = std::strtoll(value.c_str(), &end, 10);
      // The whole value must be a number: "60s" is ignored, as if Max-Age were not there.
      if (!value.empty() && end && *end == '\0') maxAge = static_cast<double>(seconds);
    } else if (key == "expires") {
      expires = parseHttpDate(value);
    } else if (key == "secure") {
      cookie.secure = true;
    }
  }
  const double now = base::Clock::now();
  bool expired = false;
  // Max-Age wins over Expires in whatever order they came. At time 1000, a Max-Age of 60 gives
  // 1060. Zero or less gives 1, which is long past but still positive, so the change counts as one
  // to persist.
  if (maxAge) {
    cookie.expires = *maxAge <= 0 ? 1 : now + *maxAge;
    expired = *maxAge <= 0;
  } else if (expires) {
    // A date at or before 1970 would give zero or less, which marks a session cookie; 1 keeps it
    // an expired one.
    cookie.expires = std::max(*expires, 1.0);
    expired = *expires <= now;
  }

  auto same = [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  };
  auto it = std::find_if(cookies_.begin(), cookies_.end(), same);
  // Worked out before the erase, while `it` is still valid. A session cookie that replaces a
  // stored one must also rewrite the file, or the old one would return at the next load.
  bool persistentChange = cookie.expires > 0 || (it != cookies_.end() && it->expires > 0);
  // Erased before the limits are counted, so renewing a cookie pushes out no other. The new one
  // goes to the back and becomes the youngest.
  if (it != cookies_.end()) cookies_.erase(it);
  if (!expired) {
    size_t forDomain = std::count_if(cookies_.begin(), cookies_.end(),
                                     [&](const Cookie& c) { return c.domain == cookie.domain; });
    // At the limit, the domain's first entry, its oldest, makes room. The check on the whole jar
    // comes after and may then find space already.
    if (forDomain >= kMaxCookiesPerDomain) {
      cookies_.erase(std::find_if(cookies_.begin(), cookies_.end(),
                                  [&](const Cookie& c) { return c.domain == cookie.domain; }));
    }
    if (cookies_.size() >= kMaxCookies) cookies_.erase(cookies_.begin());
    cookies_.push_back(std::move(cookie));
  }
  if (persistentChange) save();
  return true;
}

std::string WebCookieJar::cookieHeaderForURL(std::string_view url) {
  using namespace web_cookie_jar;
  auto parsed = base::Url::parse(url);
  if (!parsed || parsed->host.empty()) return "";
  // Must come before the pointers below are gathered, since erasing from cookies_ would invalidate
  // them.
  dropExpired();
  const std::string host = lower(parsed->host);
  const std::string path = parsed->path.empty() ? "/" : parsed->path;
  const bool secure = parsed->scheme == "https";
  std::vector<const Cookie*> matching;
  for (const auto& c : cookies_) {
    // A host-only cookie goes back to exactly the host that set it; one with a Domain attribute
    // also goes to that domain's subdomains.
    bool hostOk = c.hostOnly ? host == c.domain : domainMatches(host, c.domain);
    if (hostOk && pathMatches(path, c.path) && (!c.secure || secure)) matching.push_back(&c);
  }
  // Longer paths come first, so "/shop" stands before "/". The stable sort leaves cookies with
  // paths of equal length in the order they were set.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
  std::string out;
  for (const Cookie* c : matching) {
    if (!out.empty()) out += "; ";
    out += c->name + "=" + c->value;
  }
  return out;
}

std::vector<WebCookieJar::Cookie> WebCookieJar::cookies() {
  dropExpired();
  return cookies_;
}

// Removes the file too; otherwise the next jar at this path would load the cookies again.
void WebCookieJar::clear() {
  cookies_.clear();
  if (!filePath_.empty()) base::file::remove(filePath_);
}

void WebCookieJar::dropExpired() {
  const double now = base::Clock::now();
  size_t before = cookies_.size();
  // A cookie is gone at the very second it expires. Session cookies, at zero, are passed over.
  std::erase_if(cookies_, [now](const Cookie& c) { return c.expires > 0 && c.expires <= now; });
  if (cookies_.size() != before) save();
}

void WebCookieJar::load() {
  if (filePath_.empty()) return;
  auto text = base::file::readString(filePath_);
  if (!text) return;
  auto json = base::json::parse(*text);
  // The unreadable file is left in place until a later save replaces it.
  if (!json || !json->is_array()) {
    PLX_LOG_WARN("the cookie file is unreadable; starting empty");
    return;
  }
  for (const auto& item : *json) {
    if (!item.is_object()) continue;
    Cookie c;
    c.name = base::json::stringForKey(item, "name");
    c.value = base::json::stringForKey(item, "value");
    c.domain = base::json::stringForKey(item, "domain");
    c.path = base::json::stringForKey(item, "path", "/");
    // An entry without hostOnly is taken as host-only, the narrower reading.
    c.hostOnly = base::json::intForKey(item, "hostOnly", 1) != 0;
    c.secure = base::json::intForKey(item, "secure") != 0;
    if (const auto* e = base::json::find(item, "expires")) c.expires = base::json::toDouble(*e);
    // Skips entries that save would not have written, such as those without an expiry, and stops
    // adding at kMaxCookies.
    if (c.name.empty() || c.domain.empty() || c.expires <= 0 || cookies_.size() >= kMaxCookies) continue;
    cookies_.push_back(std::move(c));
  }
  // Cookies that expired since the last save go now, and the file is rewritten if there were any.
  dropExpired();
}

// Writes the full list each time, leaving out session cookies. A failure is logged and the cookies
// in memory stay usable.
void WebCookieJar::save() const {
  if (filePath_.empty()) return;
  nlohmann::json out = nlohmann::json::array();
  for (const auto& c : cookies_) {
    if (c.expires <= 0) continue;
    out.push_back({{"name", c.name},
                   {"value", c.value},
                   {"domain", c.domain},
                   {"path", c.path},
                   {"hostOnly", c.hostOnly ? 1 : 0},
                   {"secure", c.secure ? 1 : 0},
                   {"expires", c.expires}});
  }
  size_t slash = filePath_.rfind('/');
  if (slash != std::string::npos) base::file::createDirectories(filePath_.substr(0, slash));
  base::Error error;
  // Mode 0600 lets only the file's owner read it, as cookies can carry logins. The atomic write
  // keeps a half-written file from replacing the old one.
  if (!base::file::writeAtomically(filePath_, base::json::write(out), &error, 0600)) {
    PLX_LOG_WARN("cannot keep the cookies: {}", error.description);
  }
}

}  // namespace parlix::ui
