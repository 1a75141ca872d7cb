/*
 * Answers what a signed-in user can do with their Weibo friends, from friendships seeded by
 * putWeiboFriends into one table. The signed-in routes all start from weiboFriendsOf, which joins
 * the caller's stored friend rows with the Weibo ids bound to service accounts and so splits
 * friends into those with an account and those without. The recommendation route then filters the
 * first kind by who is already followed and adds groups the caller could join. The batch lookup
 * stands apart: it answers Weibo ids by name in Weibo's own format and does not depend on the
 * caller's friends.
 */
#include "service/RecommendRoutes.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"
#include "service/WeiboGroupRoutes.h"

namespace parlix::service {

namespace recommend_routes {

using nlohmann::json;

// One row per person and friend, so the same friend can occur under several people, each time with
// a name of its own. The table keeps SQLite's implicit rowid, which is what gives the friends
// their stored order.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS weibo_friends (wb_uid TEXT NOT NULL, friend TEXT NOT NULL, name TEXT NOT NULL,"
    " PRIMARY KEY (wb_uid, friend));";

// Groups offered at most, of each kind.
constexpr size_t kGroupsOffered = 10;
// Weibo friends counted as contacted most often: the first of the stored list.
constexpr size_t kRecentContacts = 20;

struct WeiboFriend {
  std::string wbUid;
  std::string name;
  std::optional<std::string> account;  // the service account bound to it
};

// The caller's Weibo friends in stored order; none while Weibo is unbound.
std::vector<WeiboFriend> weiboFriendsOf(Call& call) {
  auto& store = call.store();
  const std::string wbUid = base::json::stringForKey(store.user(call.uid).value_or(json::object()), "wb_uid");
  if (wbUid.empty()) return {};
  // Turns the user records around, from Weibo id to account, by reading every user once per call.
  // If two accounts carry the same Weibo id, the one later in userIds() wins.
  std::map<std::string, std::string> accountOfWeibo;
  for (const auto& uid : store.userIds()) {
    const std::string bound = base::json::stringForKey(store.user(uid).value_or(json::object()), "wb_uid");
    if (!bound.empty()) accountOfWeibo[bound] = uid;
  }
  std::vector<WeiboFriend> out;
  store.with([&](SQLite::Database& db) {
    // The rowid follows insertion, so this is the order of the world file's list; the recent
    // contacts are cut from its front and depend on it.
    SQLite::Statement s(db, "SELECT friend, name FROM weibo_friends WHERE wb_uid = ? ORDER BY rowid");
    s.bind(1, wbUid);
    while (s.executeStep()) {
      WeiboFriend f{s.getColumn(0).getString(), s.getColumn(1).getString(), std::nullopt};
      if (auto it = accountOfWeibo.find(f.wbUid); it != accountOfWeibo.end()) {
        // A friend entry that leads back to the caller's own account is dropped, so nobody is
        // offered themselves.
        if (it->second == call.uid) continue;
        f.account = it->second;
      }
      out.push_back(std::move(f));
    }
  });
  return out;
}

}  // namespace recommend_routes

// Adds to what is stored rather than replacing it: rows for friends no longer in `world` stay. A
// pair that is already there gets its name renewed and, as REPLACE inserts a new row, moves behind
// the older ones in rowid order.
void putWeiboFriends(ServiceStore& store, const nlohmann::json& world) {
  store.ensureSchema(recommend_routes::kSchema);
  store.transaction([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO weibo_friends (wb_uid, friend, name) VALUES (?, ?, ?)");
    for (const auto& person : base::json::arrayForKey(world, "weiboFriends")) {
      const std::string wbUid = base::json::stringForKey(person, "wb_uid");
      for (const auto& f : base::json::arrayForKey(person, "friends")) {
        const std::string friendUid = base::json::stringForKey(f, "wb_uid");
        if (wbUid.empty() || friendUid.empty()) continue;
        // SQLite refuses to bind to a statement that has been stepped and not reset. The reset
        // keeps the old bindings, so all three are set again for each row.
        s.reset();
        s.bind(1, wbUid);
        s.bind(2, friendUid);
        s.bind(3, base::json::stringForKey(f, "name"));
        s.exec();
      }
    }
  });
}

void registerRecommendRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(recommend_routes::kSchema);
  addRoute(server, context, "GET", "/register/recommend", Access::SignedIn, [](Call& call) {
    auto& store = call.store();
    nlohmann::json users = nlohmann::json::array();
    nlohmann::json invitees = nlohmann::json::array();
    // Splits by account first; the followed ones are taken out of `users` in the next loop, while
    // every friend without an account is an invitee.
    for (const auto& f : recommend_routes::weiboFriendsOf(call)) {
      if (f.account) {
        users.push_back(*f.account);
      } else {
        invitees.push_back({{"id", f.wbUid}, {"name", f.name}});
      }
    }
    nlohmann::json followable = nlohmann::json::array();
    for (const auto& uid : users) {
      if (store.isFollowing(call.uid, uid.get<std::string>())) continue;
      if (auto record = userRecord(store, uid.get<std::string>(), call.uid)) followable.push_back(*record);
    }
    // The ids are read out completely before the loop, so the member, group and record lookups run
    // after this statement is finished. The order by gid also decides which groups are offered
    // when there are more than the limit.
    const auto gids = store.with([](SQLite::Database& db) {
      std::vector<std::string> out;
      SQLite::Statement s(db, "SELECT gid FROM groups ORDER BY gid");
      while (s.executeStep()) out.push_back(s.getColumn(0).getString());
      return out;
    });
    nlohmann::json groups = nlohmann::json::array();
    nlohmann::json unions = nlohmann::json::array();
    for (const auto& gid : gids) {
      if (store.member(gid, call.uid)) continue;
      const auto group = store.group(gid);
      if (!group || !isOfferedToStrangers(*group)) continue;
      auto record = groupRecord(store, gid, call.uid);
      if (!record) continue;
      // Unions and plain groups share one table and are told apart only by "cat2" in the record; a
      // group without that key counts as a plain group.
      const bool isUnion = base::json::intForKey(*record, "cat2", 0) == 1;
      nlohmann::json& list = isUnion ? unions : groups;
      // Each list has its own limit, so the loop goes on when one is full: after ten plain groups
      // an eleventh is dropped, but a union behind it is still taken.
      if (list.size() < recommend_routes::kGroupsOffered) list.push_back(std::move(*record));
    }
    return nlohmann::json{{"users", std::move(followable)},
                {"inviteWeiboUser", std::move(invitees)},
                {"groups", std::move(groups)},
                {"groupUnions", std::move(unions)}};
  });

  // The Weibo friends with an account ("uids") and without ("weibo_uids").
  addRoute(server, context, "GET", "/graph/wb_friends/ids", Access::SignedIn, [](Call& call) {
    nlohmann::json uids = nlohmann::json::array();
    nlohmann::json weiboUids = nlohmann::json::array();
    for (const auto& f : recommend_routes::weiboFriendsOf(call)) {
      if (f.account) {
        uids.push_back(*f.account);
      } else {
        weiboUids.push_back(f.wbUid);
      }
    }
    return nlohmann::json{{"uids", std::move(uids)}, {"weibo_uids", std::move(weiboUids)}};
  });

  // The Weibo open API's batch user lookup, as the Weibo host answers it (no
  // envelope).
  addWeiboApiRoute(
      server, context, "GET", "/2/users/show_batch.json",
      [](const ApiRequest& request, RouteContext& context, const std::string&) -> ApiReply {
        auto& store = *context.store;
        nlohmann::json users = nlohmann::json::array();
        for (const auto& wbUid : splitList(request.param("uids").value_or(""))) {
          auto name = store.with([&](SQLite::Database& db) -> std::optional<std::string> {
            // Looks through everybody's friend lists, not only the token owner's. A friend listed
            // under several people has several rows, and one of them is enough for a name.
            SQLite::Statement s(db, "SELECT name FROM weibo_friends WHERE friend = ? LIMIT 1");
            s.bind(1, wbUid);
            if (!s.executeStep()) return std::nullopt;
            return s.getColumn(0).getString();
          });
          if (!name) name = weiboGroupMemberName(store, wbUid);
          // Ids without a name in either source are left out instead of failing the request, so
          // "wb9,wb404,wb3" with wb404 unknown gives two users.
          if (!name) continue;
          users.push_back({{"id", wbUid}, {"idstr", wbUid}, {"name", *name}, {"screen_name", *name},
                           {"profile_image_url", ""}, {"gender", "n"}});
        }
        // Counted before the list is moved into the reply; afterwards `users` would no longer hold
        // the entries.
        const size_t total = users.size();
        return ApiReply{200, base::json::write(nlohmann::json{{"users", std::move(users)}, {"total_number", total}}),
                        "application/json"};
      });

  addRoute(server, context, "GET", "/weiboport/friendships/recently_contacts", Access::SignedIn, [](Call& call) {
    nlohmann::json recent = nlohmann::json::array();
    for (const auto& f : recommend_routes::weiboFriendsOf(call)) {
      if (recent.size() >= recommend_routes::kRecentContacts) break;
      recent.push_back(f.wbUid);
    }
    return recent;
  });
}

}  // namespace parlix::service
