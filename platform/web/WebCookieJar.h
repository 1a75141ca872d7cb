#pragma once
// The web view's cookies: Set-Cookie fields kept with their domain, path,
// expiry and secure flag, and given back as one Cookie field to requests they
// match. One jar per sandbox; cookies with an expiry are kept in a small
// file (Library/Cookies/Cookies.json), session cookies only in memory.
// Main thread.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace parlix::ui {

class WebCookieJar {
 public:
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower-case, without a leading dot
    std::string path;
    bool hostOnly = true;
    bool secure = false;
    double expires = 0;  // seconds since 1970; 0: ends with the session
  };

  // Bounds on what pages may store.
  static constexpr size_t kMaxCookieBytes = 4096;
  static constexpr size_t kMaxCookiesPerDomain = 50;
  static constexpr size_t kMaxCookies = 1000;

  // The jar of the sandbox in use (a new sandbox gets its own jar).
  static WebCookieJar& current();

  // A jar kept in `filePath` ("" keeps nothing on disk).
  explicit WebCookieJar(std::string filePath);

  // Takes one Set-Cookie field received from `url`. Returns false when the
  // cookie is refused (malformed, too long, or for a domain the URL may not set).
  bool setCookieFromHeader(std::string_view url, std::string_view header);
  // "a=1; b=2" for a request to `url` ("" when nothing matches): longer
  // paths first, expired cookies dropped.
  std::string cookieHeaderForURL(std::string_view url);
  // Every cookie still valid, in the order they were stored.
  std::vector<Cookie> cookies();
  void clear();

 private:
  void load();
  void save() const;
  void dropExpired();

  std::string filePath_;
  std::vector<Cookie> cookies_;
};

}  // namespace parlix::ui
