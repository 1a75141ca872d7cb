#include "service/RealtimeRoutes.h"

#include <cmath>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/geo/LocationManager.h"
#include "service/ApiServer.h"
#include "service/NoticeRoutes.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace realtime_routes {

using nlohmann::json;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS realtime_holds (uid TEXT NOT NULL, id TEXT NOT NULL, type INTEGER NOT NULL,"
    " longitude REAL NOT NULL, latitude REAL NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (uid, id, type));";

// Holds within this distance of each other match.
constexpr double kNearbyMetres = 1000;
// A hold that was never ended (the client went away) stops matching after this.
constexpr int64_t kHoldLifetime = 600;

struct Hold {
  std::string uid;
  std::string id;
  int64_t type = 0;
  double longitude = 0;
  double latitude = 0;
};

int64_t now() { return static_cast<int64_t>(base::Clock::now()); }

double metresBetween(const Hold& a, const Hold& b) {
  return geo::distanceMetres({a.latitude, a.longitude}, {b.latitude, b.longitude});
}

// The hold's id and type from the call: a user holds only in their own name,
// and in a group's only as its member.
Hold holdOf(Call& call) {
  Hold hold;
  hold.uid = call.uid;
  hold.id = call.text("id");
  hold.type = call.integer("type");
  if (hold.type == 0) {
    if (hold.id != call.uid) throw RouteError::badParameter("id");
  } else {
    requireMembership(call, hold.id);
  }
  return hold;
}

// Who the hold is, as the other holder is told.
json partyOf(ServiceStore& store, const Hold& hold) {
  if (hold.type == 0) {
    auto profile = store.user(hold.uid).value_or(json::object());
    std::string name = base::json::stringForKey(profile, "nickname");
    if (name.empty()) name = base::json::stringForKey(profile, "name");
    if (name.empty()) name = hold.uid;
    return {{"id", hold.uid}, {"type", "user"}, {"desc", name}, {"href", "parlix://user/" + hold.uid}};
  }
  auto group = store.group(hold.id);
  std::string name = group ? base::json::stringForKey(group->info, "name") : std::string();
  if (name.empty()) name = hold.id;
  return {{"id", hold.id}, {"type", "group"}, {"desc", name}, {"href", "parlix://group/" + hold.id}};
}

void tell(RouteContext& context, ServiceStore& store, const Hold& to, const Hold& found) {
  json source = partyOf(store, found);
  const std::string desc = source["desc"].get<std::string>();
  json body = {{"type", found.type == 0 ? "realtime_recommend_user" : "realtime_recommend_group"},
               {"desc", desc},
               {"source", std::move(source)},
               {"object", {{"id", to.id}, {"type", to.type == 0 ? "user" : "group"}}}};
  postSystemNotice(context, to.uid, kMyMessagesPeer, kNoticeEventType, std::move(body));
}

}  // namespace realtime_routes

void registerRealtimeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  using namespace realtime_routes;
  context->store->ensureSchema(kSchema);

  addRoute(server, context, "GET", "/recommend/realtime/start", Access::SignedIn, [](Call& call) {
    Hold hold = holdOf(call);
    auto at = call.coordinate("longitude", 180);
    auto lat = call.coordinate("latitude", 90);
    if (!at) throw RouteError::missingParameter("longitude");
    if (!lat) throw RouteError::missingParameter("latitude");
    hold.longitude = *at;
    hold.latitude = *lat;
    const int64_t started = now();
    std::vector<Hold> matches;
    call.store().transaction([&](SQLite::Database& db) {
      SQLite::Statement put(db,
                            "INSERT OR REPLACE INTO realtime_holds (uid, id, type, longitude, latitude, at)"
                            " VALUES (?, ?, ?, ?, ?, ?)");
      put.bind(1, hold.uid);
      put.bind(2, hold.id);
      put.bind(3, hold.type);
      put.bind(4, hold.longitude);
      put.bind(5, hold.latitude);
      put.bind(6, started);
      put.exec();
      SQLite::Statement others(db,
                               "SELECT uid, id, type, longitude, latitude FROM realtime_holds"
                               " WHERE uid != ? AND at >= ? ORDER BY at");
      others.bind(1, hold.uid);
      others.bind(2, started - kHoldLifetime);
      while (others.executeStep()) {
        Hold other{others.getColumn(0).getString(), others.getColumn(1).getString(), others.getColumn(2).getInt64(),
                   others.getColumn(3).getDouble(), others.getColumn(4).getDouble()};
        // Two members holding in the name of the same group do not find it.
        if (other.type != 0 && hold.type != 0 && other.id == hold.id) continue;
        if (metresBetween(hold, other) <= kNearbyMetres) matches.push_back(std::move(other));
      }
    });
    for (const auto& other : matches) {
      tell(call.context, call.store(), hold, other);
      tell(call.context, call.store(), other, hold);
    }
    return json{{"matches", matches.size()}};
  });

  addRoute(server, context, "GET", "/recommend/realtime/end", Access::SignedIn, [](Call& call) {
    const Hold hold = holdOf(call);
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "DELETE FROM realtime_holds WHERE uid = ? AND id = ? AND type = ?");
      s.bind(1, hold.uid);
      s.bind(2, hold.id);
      s.bind(3, hold.type);
      s.exec();
    });
    return json::object();
  });
}

}  // namespace parlix::service
