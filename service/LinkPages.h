#pragma once
// Pages the local service can preview for "/proxy/fetch" and show through
// "/proxy/redirect": a stored table that tests and the demo fill. The service
// never fetches an outside address, so an address not in the table is
// answered with an error (a 404 page for the redirect).

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace parlix::service {

class ServiceStore;

struct LinkPage {
  std::string url;  // the address asked for, exactly as sent
  std::optional<std::string> img, href, desc;
  // The page's HTML as "/proxy/redirect" serves it; without one a small page
  // is made of the preview's fields.
  std::optional<std::string> body;
};

class LinkPages {
 public:
  static void ensureSchema(ServiceStore& store);
  static void addPage(ServiceStore& store, const LinkPage& page);
  static std::optional<LinkPage> page(ServiceStore& store, const std::string& url);
};

// The world's "linkPages": each {"url", "desc", "href", "img" or "imgFile", "body"};
// an "imgFile" (relative to the world's "demo" folder) is stored and given as
// "img://pic/<file id>": the client asks the picture route for it.
void seedLinkPages(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir);

}  // namespace parlix::service
