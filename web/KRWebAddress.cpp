/*
 * Converts between a page's own address and the address the browser loads for it, using the URL
 * parser and addresses taken from the shared engine. proxiedURL wraps a page on the way out and
 * pageAddress unwraps it for sharing, while isSignedInPage tells whether an address is the
 * service's plug-in page. Nothing is kept between calls.
 */
#include "web/KRWebAddress.h"

#include "Engine/KorvaleEngine.h"
#include "platform/base/Url.h"

namespace parlix::web_address {

std::string proxiedURL(const std::string& address) {
  const auto url = base::Url::parse(address);
  if (!url || !url->isAbsolute()) return {};
  // The scheme is kept lower-case by the parser: "HTTPS:" counts too.
  if (url->scheme.rfind("http", 0) != 0) return address;
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->getProxyUrlWithUrl(address) : std::string();
}

bool isSignedInPage(const std::string& address) {
  auto engine = KorvaleEngine::shareInstancePtr();
  const auto url = base::Url::parse(address);
  const auto page = engine ? base::Url::parse(engine->assemblePluginUrl("", "")) : std::nullopt;
  // The query is left out, so any group id matches; a user or password refuses.
  return url && page && url->user.empty() && url->password.empty() && url->scheme == page->scheme &&
         url->host == page->host && url->effectivePort() == page->effectivePort() && url->path == page->path;
}

std::string pageAddress(const std::string& shown) {
  auto engine = KorvaleEngine::shareInstancePtr();
  const auto url = base::Url::parse(shown);
  const auto proxy = engine ? base::Url::parse(engine->getProxyUrlWithUrl("")) : std::nullopt;
  // The proxy address of an empty page is the pattern.
  if (!url || !proxy || url->scheme != proxy->scheme || url->host != proxy->host ||
      url->effectivePort() != proxy->effectivePort() || url->path != proxy->path)
    return shown;
  for (const auto& [key, value] : base::parseQuery(url->query))
    if (key == "url" && !value.empty()) return value;
  return shown;
}

}  // namespace parlix::web_address
