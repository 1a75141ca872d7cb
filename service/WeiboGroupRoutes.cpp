/*
 * Keeps Weibo groups and their ordered members in two tables of the service's store and answers
 * one group over HTTP. Groups arrive as JSON through the put functions, which replace a stored
 * group whole. The route reads the tables back for a signed-in caller whose profile holds a Weibo
 * uid, while the name lookup reads the member rows alone. Each public function ensures the schema
 * first, so none depends on another having run.
 */
#include "service/WeiboGroupRoutes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace weibo_group_routes {

using nlohmann::json;

// The member key is the pair, so a Weibo user may be in several groups but once in each. Nothing
// ties the two tables together: whoever replaces a group must clear its member rows too.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS weibo_groups (wgid TEXT PRIMARY KEY, name TEXT NOT NULL, region TEXT NOT NULL,"
    " description TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS weibo_group_members (wgid TEXT NOT NULL, wb_uid TEXT NOT NULL, name TEXT NOT NULL,"
    " position INTEGER NOT NULL, PRIMARY KEY (wgid, wb_uid));";

}  // namespace weibo_group_routes

void putWeiboGroup(ServiceStore& store, const nlohmann::json& group) {
  store.ensureSchema(weibo_group_routes::kSchema);
  const std::string wgid = base::json::stringForKey(group, "id");
  if (wgid.empty()) return;
  store.transaction([&](SQLite::Database& db) {
    SQLite::Statement g(db, "INSERT OR REPLACE INTO weibo_groups (wgid, name, region, description) VALUES (?, ?, ?, ?)");
    g.bind(1, wgid);
    g.bind(2, base::json::stringForKey(group, "name"));
    g.bind(3, base::json::stringForKey(group, "region"));
    g.bind(4, base::json::stringForKey(group, "description"));
    g.exec();
    // Replacing the group row leaves its member rows alone. Without this, members absent from the
    // new form would stay, and OR IGNORE below would keep old names and positions.
    SQLite::Statement clear(db, "DELETE FROM weibo_group_members WHERE wgid = ?");
    clear.bind(1, wgid);
    clear.exec();
    // A uid listed twice in one group keeps its first name and position.
    SQLite::Statement m(db, "INSERT OR IGNORE INTO weibo_group_members (wgid, wb_uid, name, position) VALUES (?, ?, ?, ?)");
    int64_t position = 0;
    for (const auto& member : base::json::arrayForKey(group, "members")) {
      const std::string wbUid = base::json::stringForKey(member, "wb_uid");
      if (wbUid.empty()) continue;
      m.reset();
      m.bind(1, wgid);
      m.bind(2, wbUid);
      m.bind(3, base::json::stringForKey(member, "name"));
      // Counts only members with a uid; an ignored duplicate still uses up a number, which is
      // harmless as only the order is read.
      m.bind(4, position++);
      m.exec();
    }
  });
}

void putWeiboGroups(ServiceStore& store, const nlohmann::json& world) {
  store.ensureSchema(weibo_group_routes::kSchema);
  for (const auto& group : base::json::arrayForKey(world, "weiboGroups")) putWeiboGroup(store, group);
}

// Nothing when the user is in no group. With different names in several groups, which one comes
// back is not fixed, as the query sets no order.
std::optional<std::string> weiboGroupMemberName(ServiceStore& store, const std::string& wbUid) {
  store.ensureSchema(weibo_group_routes::kSchema);
  return store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT name FROM weibo_group_members WHERE wb_uid = ? LIMIT 1");
    s.bind(1, wbUid);
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

void registerWeiboGroupRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(weibo_group_routes::kSchema);
  // Read through the caller's Weibo binding, as the real port does.
  addRoute(server, context, "GET", "/weiboport/groups/show", Access::SignedIn, [](Call& call) {
    const std::string wgid = call.text("group_id");
    auto& store = call.store();
    // A caller without a stored profile counts as unbound. This comes before the group is looked
    // up, so an unbound caller gets the same answer whether or not the group exists.
    if (base::json::stringForKey(store.user(call.uid).value_or(nlohmann::json::object()), "wb_uid").empty())
      throw RouteError(std::string(kErrorNoWeibo), "请先绑定微博");
    return store.with([&](SQLite::Database& db) {
      SQLite::Statement g(db, "SELECT name, region, description FROM weibo_groups WHERE wgid = ?");
      g.bind(1, wgid);
      if (!g.executeStep()) throw RouteError(std::string(kErrorNoSuchGroup), "微博群不存在");
      nlohmann::json result = {{"id", wgid},
                     {"name", g.getColumn(0).getString()},
                     {"region", g.getColumn(1).getString()},
                     {"description", g.getColumn(2).getString()}};
      // Starts as an array so that a group without members answers [] and not null.
      nlohmann::json users = nlohmann::json::array();
      SQLite::Statement m(db, "SELECT wb_uid FROM weibo_group_members WHERE wgid = ? ORDER BY position");
      m.bind(1, wgid);
      while (m.executeStep()) users.push_back(m.getColumn(0).getString());
      result["active_weibo_users"] = std::move(users);
      return result;
    });
  });
}

}  // namespace parlix::service
