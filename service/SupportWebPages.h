#pragma once
// The service's own pages the about screen opens on the web host: the terms
// of service ("/terms") and the feedback page ("/support"). Each visit is
// kept with the query it came with, so the demo and tests can see what a
// client sent; the feedback page shows the details it received.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix::service {

class ServiceStore;

struct WebPageVisit {
  std::string path;
  nlohmann::json query;  // every query item as text, the last of a repeated name
};

// The visits of one page, oldest first.
std::vector<WebPageVisit> webPageVisits(ServiceStore& store, std::string_view path);

}  // namespace parlix::service
