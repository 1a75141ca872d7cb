// Routes of the groups list's side questions: unread feeds in the caller's
// groups, and the records of system accounts.
//
// Unread feed counts come from this module's own table (uid, group, count);
// a group the caller does not belong to counts nothing.

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

namespace group_list_routes {

constexpr std::string_view kSchema = R"(
CREATE TABLE IF NOT EXISTS group_feed_unread (
  uid TEXT NOT NULL,
  gid TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (uid, gid)
);
CREATE TABLE IF NOT EXISTS system_users (
  id TEXT PRIMARY KEY,
  info TEXT NOT NULL
);
)";

// The system conversations every client knows.
const nlohmann::json& defaultSystemUsers() {
  static const nlohmann::json users = nlohmann::json::array({
      {{"id", "1"}, {"desc", "系统通知"}, {"img", ""}},
      {{"id", "2"}, {"desc", "群组消息"}, {"img", ""}},
      {{"id", "3"}, {"desc", "我的消息"}, {"img", ""}},
      {{"id", "4"}, {"desc", "新的朋友"}, {"img", ""}},
      {{"id", "6"}, {"desc", "打招呼的人"}, {"img", ""}},
      {{"id", "7"}, {"desc", "蹭饭消息"}, {"img", ""}},
  });
  return users;
}

std::vector<std::string> splitIds(const std::string& text) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) ids.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return ids;
}

int64_t unreadCount(ServiceStore& store, const std::string& uid, const std::string& gid) {
  if (!store.member(gid, uid)) return 0;
  return store.with([&](SQLite::Database& db) -> int64_t {
    SQLite::Statement q(db, "SELECT count FROM group_feed_unread WHERE uid = ? AND gid = ?");
    q.bind(1, uid);
    q.bind(2, gid);
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
  });
}

}  // namespace group_list_routes

void registerGroupListRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(group_list_routes::kSchema);
  context->store->with([](SQLite::Database& db) {
    SQLite::Statement insert(db, "INSERT OR IGNORE INTO system_users (id, info) VALUES (?, ?)");
    for (const auto& user : group_list_routes::defaultSystemUsers()) {
      insert.bind(1, user["id"].get<std::string>());
      insert.bind(2, base::json::write(user));
      insert.exec();
      insert.reset();
    }
  });

  // "collection" true: one entry with the total over the groups; otherwise one per group.
  addRoute(server, context, "GET", "/groups/statuses/get_unread_feeds_num", Access::SignedIn, [](Call& call) {
    const auto gids = group_list_routes::splitIds(call.text("gids"));
    const bool collection = call.flag("collection", false);
    nlohmann::json result = nlohmann::json::array();
    int64_t total = 0;
    for (const auto& gid : gids) {
      int64_t count = group_list_routes::unreadCount(call.store(), call.uid, gid);
      total += count;
      if (!collection) result.push_back({{"gid", gid}, {"unread_count", count}});
    }
    if (collection) result.push_back({{"unread_count", total}});
    return result;
  });

  addRoute(server, context, "GET", "/common/system_user/show", Access::Open, [](Call& call) {
    const std::string id = call.text("id");
    auto info = call.store().with([&](SQLite::Database& db) -> std::optional<std::string> {
      SQLite::Statement q(db, "SELECT info FROM system_users WHERE id = ?");
      q.bind(1, id);
      if (!q.executeStep()) return std::nullopt;
      return q.getColumn(0).getString();
    });
    auto record = info ? base::json::parse(*info) : std::nullopt;
    if (!record) throw RouteError(std::string(kErrorNoSuchUser), "no such system user");
    return *record;
  });
}

}  // namespace parlix::service
