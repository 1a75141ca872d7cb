#pragma once
// The region tree the profile's region chooser walks: countries, their
// provinces, the provinces' cities, each a record {"code", "name",
// "fullname"}. Codes are text ("010000" keeps its zero). A country marked
// "inline" is listed with its provinces and their cities; the others are
// asked for them ("by_code" with "with_children" gives the same two levels).
// Seeded from the world file's "regions": [{"code", "name", "fullname",
// "inline", "children": [...]}].

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace parlix::service {

class ApiServer;
class ServiceStore;
struct RouteContext;

// "/common/region/contries", "/common/region/children" and "/common/region/by_code".
void registerRegionRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
// Replaces the stored tree with the world's "regions".
void putRegions(ServiceStore& store, const nlohmann::json& world);

// What the tree says of a code a profile names.
enum class RegionLookup { NoTree, Unknown, Known };
// The record {"code", "name", "fullname"} of `code` into `region` when known.
RegionLookup findRegion(ServiceStore& store, const std::string& code, nlohmann::json* region);

}  // namespace parlix::service
