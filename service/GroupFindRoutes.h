#pragma once
// Finding public groups and places; the keyword search of groups is shared
// with "/search/data".

#include <string>

#include <nlohmann/json.hpp>

namespace parlix::service {

class Call;
class ServiceStore;

enum class GroupKind { Any, Unions };
// A page of public groups (of `kind`) whose name or introduction holds `key`
// (or whose id is `key`), nearest first when the call carries a position:
// {"result": [...], "nextCursor": next page or -1}.
nlohmann::json searchGroupsByKey(Call& call, const std::string& key, GroupKind kind = GroupKind::Any);

// Fills the place table from the world's "places": {"poiid", "title",
// "address", "category", "lat", "lon"}, positions as numbers or as text.
void seedPlaces(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir);

}  // namespace parlix::service
