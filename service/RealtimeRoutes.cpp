#include "service/RealtimeRoutes.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "platform/geo/LocationManager.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/NoticeRoutes.h"
#include "service/RateLimit.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace realtime_routes {

using nlohmann::json;

// A match is kept while both holds go on, so that it is told once.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS realtime_holds (uid TEXT NOT NULL, id TEXT NOT NULL, type INTEGER NOT NULL,"
    " longitude REAL NOT NULL, latitude REAL NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (uid, id, type));"
    "CREATE TABLE IF NOT EXISTS realtime_matches (one TEXT NOT NULL, other TEXT NOT NULL, at INTEGER NOT NULL,"
    " PRIMARY KEY (one, other));";

// Holds one user may start in a minute: a person pressing the button, not a
// loop probing places.
constexpr size_t kStartsPerMinute = 10;

constexpr int64_t kUserHold = 0;
constexpr int64_t kGroupHold = 1;

struct Hold {
  std::string uid;
  std::string id;
  int64_t type = 0;
  double longitude = 0;
  double latitude = 0;

  bool isGroup() const { return type == kGroupHold; }
  // Who holds: a user, or a group (whichever member holds for it).
  std::string party() const { return (isGroup() ? "g:" : "u:") + id; }
};

// The only actions a match offers: each an operation the client's action
// sender allows, with exactly these fields, in this order.
struct ActionKind {
  std::string_view path;
  std::array<std::string_view, 2> fields;
  std::string_view label;
  std::string_view labelAfter;
};
constexpr ActionKind kFollow{"/graph/following/add", {"uid", ""}, "加为好友", "已添加"};
constexpr ActionKind kApply{"/groupapply/add", {"gid", ""}, "申请加入", "已申请"};
constexpr ActionKind kInvite{"/group/invite", {"gid", "uid"}, "邀请加入", "已邀请"};

json actionOf(const ActionKind& kind, const std::array<std::string, 2>& values, bool done) {
  json parameters = json::array();
  for (size_t i = 0; i < kind.fields.size(); ++i) {
    if (kind.fields[i].empty()) break;
    parameters.push_back({{"name", kind.fields[i]}, {"value", values[i]}});
  }
  return {{"id", kind.path.substr(kind.path.rfind('/') + 1)},
          {"label", kind.label},
          {"lable_after_processed", kind.labelAfter},
          {"status", done ? 3 : 1},
          {"href", "api:/" + std::string(kind.path)},
          {"parameters", std::move(parameters)}};
}

// What `to` can do about `found`, and whether it is done already.
json actionFor(ServiceStore& store, const Hold& to, const Hold& found) {
  if (!to.isGroup() && !found.isGroup()) return actionOf(kFollow, {found.uid, ""}, store.isFollowing(to.uid, found.uid));
  if (!to.isGroup()) return actionOf(kApply, {found.id, ""}, store.member(found.id, to.uid).has_value());
  return actionOf(kInvite, {to.id, found.uid}, store.member(to.id, found.uid).has_value());
}

// The hold's id and type from the call: a user holds only in their own name,
// and in a group's only as its member.
Hold holdOf(Call& call) {
  Hold hold;
  hold.uid = call.uid;
  hold.id = call.text("id");
  hold.type = call.integer("type");
  if (hold.type == kUserHold) {
    if (hold.id != call.uid) throw RouteError::badParameter("id");
  } else if (hold.type == kGroupHold) {
    requireMembership(call, hold.id);
  } else {
    throw RouteError::badParameter("type");
  }
  return hold;
}

bool canMatch(const Hold& a, const Hold& b) {
  if (a.isGroup() && b.isGroup()) return false;
  // A member holding for their group does not find the group's other holders.
  return a.party() != b.party();
}

json partyOf(RouteContext& context, ServiceStore& store, const Hold& hold) {
  if (!hold.isGroup()) {
    json party = userNoticeParty(context, store, hold.uid);
    if (base::json::stringForKey(party, "desc").empty()) party["desc"] = hold.uid;
    return party;
  }
  auto group = store.group(hold.id);
  std::string name = group ? base::json::stringForKey(group->info, "name") : std::string();
  if (name.empty()) name = hold.id;
  return {{"id", hold.id}, {"type", "group"}, {"desc", name}};
}

void tell(RouteContext& context, ServiceStore& store, const Hold& to, const Hold& found) {
  json source = partyOf(context, store, found);
  const std::string desc = source["desc"].get<std::string>();
  json body = {{"type", found.isGroup() ? "realtime_recommend_group" : "realtime_recommend_user"},
               {"desc", desc},
               {"source", std::move(source)},
               {"object", {{"id", to.id}, {"type", to.isGroup() ? "group" : "user"}}},
               {"action", actionFor(store, to, found)}};
  postSystemNotice(context, to.uid, kMyMessagesPeer, kNoticeEventType, std::move(body));
}

void forgetExpired(SQLite::Database& db, int64_t before) {
  SQLite::Statement holds(db, "DELETE FROM realtime_holds WHERE at < ?");
  holds.bind(1, before);
  holds.exec();
  SQLite::Statement matches(db, "DELETE FROM realtime_matches WHERE at < ?");
  matches.bind(1, before);
  matches.exec();
}

// True the first time the pair is matched while their holds go on.
bool firstMatch(SQLite::Database& db, const Hold& a, const Hold& b, int64_t now) {
  std::string one = a.party(), other = b.party();
  if (other < one) std::swap(one, other);
  SQLite::Statement s(db, "INSERT OR IGNORE INTO realtime_matches (one, other, at) VALUES (?, ?, ?)");
  s.bind(1, one);
  s.bind(2, other);
  s.bind(3, now);
  return s.exec() == 1;
}

}  // namespace realtime_routes

void registerRealtimeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context,
                            const NearbySettings& settings) {
  using namespace realtime_routes;
  context->store->ensureSchema(kSchema);

  auto starts = std::make_shared<RateLimit>(kStartsPerMinute, 60);
  storesWhatItBrings(*context, "GET", "/recommend/realtime/start");
  storesWhatItBrings(*context, "GET", "/recommend/realtime/end");
  addRoute(server, context, "GET", "/recommend/realtime/start", Access::SignedIn, [settings, starts](Call& call) {
    Hold hold = holdOf(call);
    auto longitude = call.coordinate("longitude", 180);
    auto latitude = call.coordinate("latitude", 90);
    if (!longitude) throw RouteError::missingParameter("longitude");
    if (!latitude) throw RouteError::missingParameter("latitude");
    requireCallerQuota(*starts, call);
    // Held where the caller is taken to be; matched by position cells.
    const geo::Coordinate at = requireReachablePosition(call, {*latitude, *longitude});
    hold.longitude = at.longitude;
    hold.latitude = at.latitude;
    const int64_t now = ServiceStore::now();
    std::vector<Hold> matches;
    // One transaction: of two holds starting at once, the later one sees the
    // earlier and the pair is recorded once.
    call.store().transaction([&](SQLite::Database& db) {
      forgetExpired(db, now - settings.holdLifetime);
      SQLite::Statement put(db,
                            "INSERT OR REPLACE INTO realtime_holds (uid, id, type, longitude, latitude, at)"
                            " VALUES (?, ?, ?, ?, ?, ?)");
      put.bind(1, hold.uid);
      put.bind(2, hold.id);
      put.bind(3, hold.type);
      put.bind(4, hold.longitude);
      put.bind(5, hold.latitude);
      put.bind(6, now);
      put.exec();
      SQLite::Statement others(db,
                               "SELECT uid, id, type, longitude, latitude FROM realtime_holds"
                               " WHERE uid != ? ORDER BY at, rowid");
      others.bind(1, hold.uid);
      std::vector<Hold> near;
      while (others.executeStep()) {
        Hold other{others.getColumn(0).getString(), others.getColumn(1).getString(), others.getColumn(2).getInt64(),
                   others.getColumn(3).getDouble(), others.getColumn(4).getDouble()};
        if (!canMatch(hold, other)) continue;
        if (cellDistanceMetres({hold.latitude, hold.longitude}, {other.latitude, other.longitude}) >
            settings.holdMetres)
          continue;
        near.push_back(std::move(other));
      }
      others.reset();
      for (auto& other : near) {
        if (firstMatch(db, hold, other, now)) matches.push_back(std::move(other));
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
    call.store().transaction([&](SQLite::Database& db) {
      SQLite::Statement s(db, "DELETE FROM realtime_holds WHERE uid = ? AND id = ? AND type = ?");
      s.bind(1, hold.uid);
      s.bind(2, hold.id);
      s.bind(3, hold.type);
      s.exec();
      // A later hold of the same party is a new search: its matches are new.
      SQLite::Statement m(db, "DELETE FROM realtime_matches WHERE one = ?1 OR other = ?1");
      m.bind(1, hold.party());
      m.exec();
    });
    return json::object();
  });
}

}  // namespace parlix::service
