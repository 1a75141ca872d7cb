#include "service/NearbyRoutes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "platform/geo/LocationManager.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/Footprints.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace nearby_routes {

using nlohmann::json;

constexpr double kMetresPerDegree = 111320;

struct Found {
  std::string uid;
  double metres = 0;
  std::string profile;  // parsed only for the users listed
};

// The stored gender texts a filter takes: clients write "m"/"f", older
// records "1"/"2". Empty: everyone.
std::pair<std::string, std::string> genderFilter(Call& call) {
  const std::string gender = call.optionalText("gender").value_or("all");
  if (gender == "m") return {"m", "1"};
  if (gender == "f") return {"f", "2"};
  if (gender == "all" || gender.empty()) return {};
  throw RouteError::badParameter("gender");
}

// Users around `centre` as the settings and the call allow, nearest first.
// Distances are measured between position cells (AccessRules.h), for the
// radius and the order as well as the answer. The band of latitudes (and
// longitudes, away from the poles and the date line) is read through SQL,
// wide enough for a cell's reach; the cells' distance decides.
std::vector<Found> usersAround(ServiceStore& store, const std::string& caller, geo::Coordinate centre, double radius,
                               int64_t since, const std::pair<std::string, std::string>& gender, size_t limit) {
  const double reach = radius + 2 * kPositionCellMetres;
  const double dLat = reach / kMetresPerDegree;
  const double cosLat = std::cos(centre.latitude * std::numbers::pi / 180);
  double dLon = cosLat > 1e-6 ? reach / (kMetresPerDegree * cosLat) : 360;
  if (centre.longitude - dLon < -180 || centre.longitude + dLon > 180) dLon = 360;
  std::vector<Found> found;
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db,
                        "SELECT l.uid, l.longitude, l.latitude, u.profile FROM shell_locations l"
                        " JOIN users u ON u.uid = l.uid"
                        " WHERE l.latitude BETWEEN ?1 AND ?2 AND l.longitude BETWEEN ?3 AND ?4"
                        " AND l.at >= ?5 AND l.uid != ?6"
                        " AND coalesce(json_extract(u.profile, '$.geo_enabled'), 1) != 0"
                        " AND (?7 = '' OR json_extract(u.profile, '$.gender') IN (?7, ?8))");
    s.bind(1, centre.latitude - dLat);
    s.bind(2, centre.latitude + dLat);
    s.bind(3, centre.longitude - dLon);
    s.bind(4, centre.longitude + dLon);
    s.bind(5, since);
    s.bind(6, caller);
    s.bind(7, gender.first);
    s.bind(8, gender.second);
    while (s.executeStep()) {
      const geo::Coordinate at{s.getColumn(2).getDouble(), s.getColumn(1).getDouble()};
      const double metres = cellDistanceMetres(centre, at);
      if (metres > radius) continue;
      found.push_back({s.getColumn(0).getString(), metres, s.getColumn(3).getString()});
    }
  });
  auto nearer = [](const Found& a, const Found& b) { return a.metres != b.metres ? a.metres < b.metres : a.uid < b.uid; };
  if (found.size() > limit) {
    std::partial_sort(found.begin(), found.begin() + std::ptrdiff_t(limit), found.end(), nearer);
    found.resize(limit);
  } else {
    std::sort(found.begin(), found.end(), nearer);
  }
  return found;
}

}  // namespace nearby_routes

void seedFootprints(ServiceStore& store, const nlohmann::json& world, const std::string& /*baseDir*/) {
  const int64_t now = ServiceStore::now();
  for (const auto& entry : base::json::arrayForKey(world, "footprints")) {
    const std::string uid = base::json::stringForKey(entry, "uid");
    if (uid.empty() || !store.user(uid)) continue;
    const double latitude = base::json::doubleForKey(entry, "latitude", 1000);
    const double longitude = base::json::doubleForKey(entry, "longitude", 1000);
    if (std::abs(latitude) > 90 || std::abs(longitude) > 180) continue;
    putFootprint(store, uid, longitude, latitude, now - 60 * base::json::intForKey(entry, "minutesAgo", 0));
  }
}

void registerNearbyRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context,
                          const NearbySettings& settings) {
  using namespace nearby_routes;
  ensureFootprintSchema(*context->store);

  // Each look keeps the caller's footprint.
  storesWhatItBrings(*context, "GET", "/recommend/users/nearby");
  addRoute(server, context, "GET", "/recommend/users/nearby", Access::SignedIn, [settings](Call& call) {
    auto& store = call.store();
    const auto longitude = call.coordinate("longitude", 180);
    const auto latitude = call.coordinate("latitude", 90);
    if (longitude.has_value() != latitude.has_value()) {
      throw RouteError::missingParameter(longitude ? "latitude" : "longitude");
    }
    const int64_t range = call.integer("range", 0);
    const int64_t lastUpdate = call.integer("lastupdate", 0);
    if (range < 0) throw RouteError::badParameter("range");
    if (lastUpdate < 0) throw RouteError::badParameter("lastupdate");
    const auto gender = genderFilter(call);
    const int64_t now = ServiceStore::now();
    geo::Coordinate centre;
    if (longitude) {
      // 0/0 is the client's "no position": never stored as a footprint.
      if (*longitude == 0 && *latitude == 0) throw RouteError::badParameter("longitude");
      // The list is told from where the caller is taken to be, never from
      // any place a request names.
      centre = requireReachablePosition(call, {*latitude, *longitude});
      putFootprint(store, call.uid, centre.longitude, centre.latitude, now);
    } else {
      auto stored = footprintOf(store, call.uid);
      if (!stored) throw RouteError::missingParameter("longitude");
      centre = {stored->latitude, stored->longitude};
    }
    const double radius = range > 0 ? std::min(double(range), settings.radiusMetres) : settings.radiusMetres;
    const int64_t since = std::max(now - settings.footprintLifetime, lastUpdate);
    json users = json::array();
    for (auto& f : usersAround(store, call.uid, centre, radius, since, gender, settings.listedUsers)) {
      json record = visibleProfile(base::json::parse(f.profile).value_or(json::object()), f.uid, call.uid);
      record["distance"] = toldDistanceMetres(f.metres);
      users.push_back(std::move(record));
    }
    return json{{"users", std::move(users)}, {"lastupdate", now}};
  });

  addRoute(server, context, "POST", "/recommend/users/nearby/delete", Access::SignedIn, [](Call& call) {
    deleteFootprint(call.store(), call.uid);
    // Nothing stored afterwards either way: the caller is no longer listed.
    return json(true);
  });

  addRoute(server, context, "GET", "/recommend/users/nearby/footprint", Access::SignedIn, [settings](Call& call) {
    auto stored = footprintOf(call.store(), call.uid);
    const int64_t left = stored ? stored->at + settings.footprintLifetime - ServiceStore::now() : -1;
    // "leftMin": whole minutes the footprint stays listed; the client waits that long before asking again.
    return json{{"footprint", left >= 0}, {"leftMin", left >= 0 ? left / 60 : 0}};
  });
}

}  // namespace parlix::service
