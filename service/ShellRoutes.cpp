// Install and invitation reports, push subscriptions, locations and share
// links, kept in the store. (The version file and "/common/config" are the
// configuration routes'; "/users/show" is the user routes'.)

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/ConfigRoutes.h"
#include "service/FeedStore.h"
#include "service/Footprints.h"
#include "service/GroupFeedReply.h"
#include "service/NoticeRoutes.h"
#include "service/PushOutbox.h"
#include "service/RateLimit.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace shell_routes {

using nlohmann::json;

// Registers HTTP handlers that turn a request's parameters into checked values, write or read rows
// in the shared store, and answer with JSON. Tables are created first, since the handlers'
// statements name them. Two reply styles exist side by side: the push routes go through a local
// wrapper that puts the outcome in a "code" field of the body, while the others use the common
// route helper. Handlers check their input before they write, so a refused request leaves no
// partial record. Optional values are stored as NULL and left out again when a subscription is
// shown.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS shell_installs (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL,"
    " installed INTEGER NOT NULL, at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS shell_invitations (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL,"
    " share INTEGER NOT NULL, follow INTEGER NOT NULL, new_install INTEGER NOT NULL, channel TEXT NOT NULL,"
    " at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS shell_share_links (feed_id INTEGER PRIMARY KEY, img TEXT, href TEXT, desc TEXT,"
    " app TEXT);";

// Drops the fraction of the clock's reading, so times fit the INTEGER columns and compare as whole
// seconds.
int64_t now() { return static_cast<int64_t>(base::Clock::now()); }

// Installation starts one address may report in a minute, and how long they
// are kept; at most the service limits' "client_installs" newest are kept,
// whatever the addresses.
constexpr size_t kInstallsPerAddressPerMinute = 30;
// 30 * 24 * 3600 is 2,592,000 seconds, that is 30 days.
constexpr int64_t kInstallsKeptSeconds = 30 * 24 * 3600;
// The fallback for a store whose service limits carry no "client_installs".
constexpr int64_t kInstallsKept = 10000;

// The push host answers {"code": "<status>", "msg": ...} at the top level,
// not in the API's envelope.
void addPushRoute(ApiServer& server, const std::shared_ptr<RouteContext>& context, std::string_view method,
                  std::string_view path, std::function<json(Call&)> handler) {
  // The closure shares ownership of the context and owns the handler, so both live as long as the
  // server keeps the route. Every reply built here has HTTP status 200; a client must read "code"
  // to learn the outcome.
  server.setHandler(method, path, [context, handler = std::move(handler)](const ApiRequest& request) -> ApiReply {
    auto reply = [](const json& body) { return ApiReply{200, base::json::write(body), "application/json"}; };
    try {
      // The caller is settled before the Call is built, so a handler can rely on call.uid and
      // never runs for a request without a signed-in user.
      auto uid = callerUid(request, *context->store);
      if (!uid) return reply({{"code", "401"}, {"msg", "not signed in"}});
      Call call(request, *context, *uid);
      return reply(handler(call));
    } catch (const RouteError& e) {
      // The error's HTTP status becomes the "code" text: a RouteError made with 403 is sent as
      // "403" inside a 200 reply. Its own error code is not passed on. Other exception types are
      // not caught here.
      return reply({{"code", std::to_string(e.httpStatus())}, {"msg", e.what()}});
    }
  });
}

// A number field that may be missing; RouteError when malformed.
std::optional<int64_t> optionalInteger(const Call& call, std::string_view key) {
  // Absence is tested first, so that call.integer runs just for a parameter that was sent, and a
  // missing one is no error.
  if (!call.optionalText(key)) return std::nullopt;
  return call.integer(key);
}

// A bound of the push window: -1 (none) or an hour from 0 to 24.
std::optional<int64_t> windowBound(const Call& call, std::string_view key) {
  // A missing bound passes through unchecked as no value. The test below asks whether a value is
  // present, not whether it is nonzero, so hour 0 is still checked.
  auto hour = optionalInteger(call, key);
  if (hour && !isPushWindowBound(*hour)) {
    throw RouteError(std::string(kErrorBadParameter),
                     "bad parameter: " + std::string(key) + " must be -1 or an hour from 0 to 24");
  }
  return hour;
}

// A required position value: limit is the largest magnitude wanted, 180 for longitude and 90 for
// latitude. No value counts as a missing parameter.
double coordinate(const Call& call, std::string_view key, double limit) {
  auto v = call.coordinate(key, limit);
  if (!v) throw RouteError::missingParameter(key);
  return *v;
}

// Binding with an index alone stores NULL, which keeps "not given" apart from a real 0.
void bindOptional(SQLite::Statement& s, int index, const std::optional<int64_t>& v) {
  if (v) s.bind(index, *v);
  else s.bind(index);
}

// The same for text: a value that was not sent becomes NULL, not an empty string.
void bindOptional(SQLite::Statement& s, int index, const std::optional<std::string>& v) {
  if (v) s.bind(index, *v);
  else s.bind(index);
}

}  // namespace shell_routes

void registerShellRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(shell_routes::kSchema);
  ensurePushSchema(*context->store);
  ensureFootprintSchema(*context->store);

  // The first start of an installation; open, since it comes before any sign-in.
  auto quota = std::make_shared<RateLimit>(shell_routes::kInstallsPerAddressPerMinute, 60);
  // Although it is a GET, this route inserts and deletes rows.
  storesWhatItBrings(*context, "GET", "/users/client/install");
  // The limiter is captured by shared pointer, so all calls of this route count against the same
  // quota.
  addRoute(server, context, "GET", "/users/client/install", Access::Open, [quota](Call& call) {
    // A report without "install" counts as installed.
    const bool installed = call.flag("install", true);
    // Taken before the store is touched, so a call stopped by the quota adds no row.
    requireAddressQuota(*quota, call);
    // At least 1 is kept: with 0 the trim below would delete up to MAX(id) itself, and so the row
    // just inserted.
    const int64_t kept = std::max<int64_t>(
        1, base::json::int64ForKey(serviceLimits(call.store()), "client_installs", shell_routes::kInstallsKept));
    call.store().with([&](SQLite::Database& db) {
      // Only recent starts are kept.
      SQLite::Statement purge(db, "DELETE FROM shell_installs WHERE at <= ?");
      // The comparison includes the cutoff, so a row exactly 30 days old goes too.
      purge.bind(1, shell_routes::now() - shell_routes::kInstallsKeptSeconds);
      purge.exec();
      SQLite::Statement s(db, "INSERT INTO shell_installs (uid, installed, at) VALUES (?, ?, ?)");
      s.bind(1, call.uid);
      s.bind(2, installed ? 1 : 0);
      s.bind(3, shell_routes::now());
      s.exec();
      // Runs after the insert so that the new row counts. Ids only grow, so the highest are the
      // newest: with MAX(id) 10 and 4 kept, ids up to 6 go and 7 to 10 stay. Gaps in the ids can
      // leave fewer rows than the limit, not more.
      SQLite::Statement trim(db, "DELETE FROM shell_installs WHERE id <= (SELECT MAX(id) FROM shell_installs) - ?");
      trim.bind(1, kept);
      trim.exec();
    });
    return nlohmann::json::object();
  });

  // Flags that are not sent count as false. Each report adds its own row, so a repeated one is
  // stored twice.
  addRoute(server, context, "POST", "/invite/install/by_weibo", Access::SignedIn, [](Call& call) {
    const bool share = call.flag("share", false);
    const bool follow = call.flag("follow", false);
    const bool newInstall = call.flag("new_install", false);
    // The channel column is NOT NULL, so a missing channel is stored as empty text.
    const std::string channel = call.optionalText("channel").value_or("");
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db,
                          "INSERT INTO shell_invitations (uid, share, follow, new_install, channel, at)"
                          " VALUES (?, ?, ?, ?, ?, ?)");
      s.bind(1, call.uid);
      s.bind(2, share ? 1 : 0);
      s.bind(3, follow ? 1 : 0);
      s.bind(4, newInstall ? 1 : 0);
      s.bind(5, channel);
      s.bind(6, shell_routes::now());
      s.exec();
    });
    return nlohmann::json::object();
  });

  // The push host's subscription of a user: {"code": "200", "msg": {...}},
  // "404" when the user has none.
  shell_routes::addPushRoute(server, context, "GET", "/push/ios/subscribe/show", [](Call& call) {
    // "user_id" may be left out and then means the caller; naming anyone else is refused.
    const std::string uid = call.optionalText("user_id").value_or(call.uid);
    if (uid != call.uid) throw RouteError(std::string(kErrorNoPermission), "not your subscription", 403);
    // The empty optional tells "no row" apart from a row whose optional fields are all unset.
    auto row = call.store().with([&](SQLite::Database& db) -> std::optional<nlohmann::json> {
      SQLite::Statement s(db,
                          "SELECT device_token, start_time, end_time, data_type FROM shell_push WHERE uid = ?");
      s.bind(1, uid);
      if (!s.executeStep()) return std::nullopt;
      nlohmann::json msg = {{"user_id", uid}, {"device_token", s.getColumn(0).getString()}};
      // NULL columns are left out of the reply, so a window starting at hour 0 differs from having
      // no window.
      if (!s.getColumn(1).isNull()) msg["start_time"] = s.getColumn(1).getInt64();
      if (!s.getColumn(2).isNull()) msg["end_time"] = s.getColumn(2).getInt64();
      if (!s.getColumn(3).isNull()) msg["data_type"] = s.getColumn(3).getInt64();
      return msg;
    });
    if (!row) return nlohmann::json{{"code", "404"}, {"msg", nlohmann::json::object()}};
    return nlohmann::json{{"code", "200"}, {"msg", *row}};
  });

  shell_routes::addPushRoute(server, context, "POST", "/push/ios/subscribe/create", [](Call& call) {
    const std::string uid = call.optionalText("user_id").value_or(call.uid);
    if (uid != call.uid) throw RouteError(std::string(kErrorNoPermission), "not your subscription", 403);
    const std::string token = call.text("device_token");
    // Each bound is checked by itself, so 22 to 8 is accepted just as 8 to 23 is.
    const auto start = shell_routes::windowBound(call, "start_time");
    const auto end = shell_routes::windowBound(call, "end_time");
    const auto dataType = shell_routes::optionalInteger(call, "data_type");
    call.store().with([&](SQLite::Database& db) {
      // The whole row is written anew: a bound or data type missing from this request becomes NULL
      // and does not keep its earlier value.
      SQLite::Statement s(db,
                          "INSERT OR REPLACE INTO shell_push (uid, device_token, start_time, end_time, data_type)"
                          " VALUES (?, ?, ?, ?, ?)");
      s.bind(1, uid);
      s.bind(2, token);
      shell_routes::bindOptional(s, 3, start);
      shell_routes::bindOptional(s, 4, end);
      shell_routes::bindOptional(s, 5, dataType);
      s.exec();
    });
    return nlohmann::json{{"code", "200"}, {"msg", "ok"}};
  });

  shell_routes::addPushRoute(server, context, "POST", "/push/ios/subscribe/delete", [](Call& call) {
    // Works on the caller's uid and reads no "user_id". Deleting when there is no subscription
    // also answers "200".
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "DELETE FROM shell_push WHERE uid = ?");
      s.bind(1, call.uid);
      s.exec();
    });
    return nlohmann::json{{"code", "200"}, {"msg", "ok"}};
  });

  addRoute(server, context, "POST", "/recommend/location/add", Access::SignedIn, [](Call& call) {
    const double longitude = shell_routes::coordinate(call, "longitude", 180);
    const double latitude = shell_routes::coordinate(call, "latitude", 90);
    // Mind the order: the coordinate is built latitude first, while putFootprint below takes
    // longitude first. What is stored is the position this check returns, not the raw parameters.
    const geo::Coordinate at = requireReachablePosition(call, {latitude, longitude});
    putFootprint(call.store(), call.uid, at.longitude, at.latitude, shell_routes::now());
    return nlohmann::json::object();
  });

  // Needs no parameters, since the footprint is found by the caller's uid.
  addRoute(server, context, "POST", "/recommend/location/delete", Access::SignedIn, [](Call& call) {
    deleteFootprint(call.store(), call.uid);
    return nlohmann::json::object();
  });

  // A link shared from another application, published as a feed of the
  // caller (in a group the caller belongs to, or for the caller's friends).
  addRoute(server, context, "POST", "/groups/statuses/share_link", Access::SignedIn, [](Call& call) {
    // An empty "gid" is treated like a missing one: the link goes to the caller's friends and the
    // group checks are skipped.
    const std::string gid = call.optionalText("gid").value_or("");
    if (!gid.empty()) {
      // Both lookups must succeed before the level check, which dereferences the group and the
      // member.
      auto member = call.store().member(gid, call.uid);
      auto group = call.store().group(gid);
      if (!member || !group) throw RouteError(std::string(kErrorNotGroupMember), "not a member of the group", 403);
      // A shared link is a feed of the group: the group's feed writing level holds.
      if (!reachesWriteLevel(groupSettings(*group), "STATUS_W_ROLE", clientRole(member->role))) throw mayNotPostInGroup();
    }
    const auto img = call.optionalText("img");
    const auto href = call.optionalText("href");
    const auto desc = call.optionalText("desc");
    const auto app = call.optionalText("proxy_client_id");
    FeedStore feeds(call.store());
    FeedStore::Feed feed;
    feed.uid = call.uid;
    feed.gid = gid;
    // The caller's own words come first, then the link's description, then empty text.
    feed.text = call.optionalText("share_desc").value_or(desc.value_or(""));
    // Checked before addFeed, so a text that is refused here leaves neither a feed nor a link row.
    checkFeedTextLength(call, feed.text);
    feed.share = true;
    feed.shareToFriends = gid.empty() ? 2 : 1;
    feed.created = shell_routes::now();
    // The feed is stored first because its new id is the key of the link row.
    const int64_t id = feeds.addFeed(feed);
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "INSERT OR REPLACE INTO shell_share_links (feed_id, img, href, desc, app)"
                              " VALUES (?, ?, ?, ?, ?)");
      s.bind(1, id);
      shell_routes::bindOptional(s, 2, img);
      shell_routes::bindOptional(s, 3, href);
      shell_routes::bindOptional(s, 4, desc);
      shell_routes::bindOptional(s, 5, app);
      s.exec();
    });
    // Comes last, when the feed and its link row are both in the store.
    postFriendsTimelineEvent(call.context, feeds, id);
    // The id is sent as text, so a reader has to convert it back to a number.
    return nlohmann::json{{"id", std::to_string(id)}};
  });
}

}  // namespace parlix::service
