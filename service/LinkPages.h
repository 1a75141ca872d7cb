#pragma once
// Pages the local service can preview for "/proxy/fetch": a stored table
// that tests and the demo fill. The service never fetches an outside address,
// so an address not in the table is answered with an error.

#include <optional>
#include <string>

namespace parlix::service {

class ServiceStore;

struct LinkPage {
  std::string url;  // the address asked for, exactly as sent
  std::optional<std::string> img, href, desc;
};

class LinkPages {
 public:
  static void ensureSchema(ServiceStore& store);
  static void addPage(ServiceStore& store, const LinkPage& page);
  static std::optional<LinkPage> page(ServiceStore& store, const std::string& url);
};

}  // namespace parlix::service
