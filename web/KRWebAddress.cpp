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

}  // namespace parlix::web_address
