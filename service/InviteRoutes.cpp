/*
 * Takes POST requests that invite people by phone number or Weibo uid and keeps them as rows of
 * the `invitations` table. Each handler reads and checks its targets first and then calls
 * record(), so a refused request leaves no row. invitationsSentBy() reads the rows back by sender.
 * registerInviteRoutes() creates the table, so it has to run before anything else here uses the
 * store.
 */
#include "service/InviteRoutes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "service/AuthCodes.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace invite_routes {

using nlohmann::json;

// No uniqueness is asked of the rows: inviting the same target twice keeps two. The growing id
// gives the order they are read back in.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS invitations (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL,"
    " channel TEXT NOT NULL, target TEXT NOT NULL, gid TEXT NOT NULL, msg TEXT NOT NULL, at INTEGER NOT NULL);";

// The targets of one invitation; a request naming none is refused.
std::vector<std::string> targets(const Call& call, std::string_view field) {
  auto list = splitList(call.text(field));
  if (list.empty()) throw RouteError::badParameter(field);
  return list;
}

void record(Call& call, std::string_view channel, const std::vector<std::string>& targets, const std::string& gid) {
  const std::string msg = call.optionalText("msg").value_or("");
  const auto at = static_cast<int64_t>(base::Clock::now());
  call.store().transaction([&](SQLite::Database& db) {
    SQLite::Statement s(db,
                        "INSERT INTO invitations (uid, channel, target, gid, msg, at) VALUES (?, ?, ?, ?, ?, ?)");
    for (const auto& target : targets) {
      // SQLite refuses new bindings on a statement that has been stepped, so it is reset before
      // each round; all six values are then bound afresh.
      s.reset();
      s.bind(1, call.uid);
      s.bind(2, std::string(channel));
      s.bind(3, target);
      s.bind(4, gid);
      s.bind(5, msg);
      s.bind(6, at);
      s.exec();
    }
  });
}

}  // namespace invite_routes

void registerInviteRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(invite_routes::kSchema);
  struct Path {
    std::string_view path, channel, field;
    bool group;
    size_t most;  // targets one request may name; 0 for any number
  };
  static constexpr Path kPaths[] = {
      {"/invite/friend/by_phone", "phone", "phone", false, 0},
      {"/invite/friend/by_weibo", "weibo", "wb_uid", false, 0},
      {"/invite/group/by_phone", "phone", "phone", true, 0},
      // A Weibo group's members are invited 200 at a time.
      {"/invite/group/by_weibo", "weibo", "wb_uid", true, 200},
  };
  for (const auto& p : kPaths) {
    // The handler outlives this loop, so it holds its own copy of the row; the views in it point
    // at string literals.
    addRoute(server, context, "POST", p.path, Access::SignedIn, [p](Call& call) {
      const auto list = invite_routes::targets(call, p.field);
      // With `most` at 200, a list of 200 passes and 201 is refused, before the group or the
      // caller's level is looked at. At 0 the size is not checked.
      if (p.most && list.size() > p.most) throw RouteError::badParameter(p.field);
      const std::string gid = p.group ? call.text("gid") : std::string();
      // Into a group only those invite whom its invite level lets.
      if (p.group) requireInviter(call, gid);
      invite_routes::record(call, p.channel, list, gid);
      return nlohmann::json::object();
    });
  }
  // A greeting to a Weibo user the service knows, kept as an invitation.
  addRoute(server, context, "POST", "/invite/greeting/by_weibo", Access::SignedIn, [](Call& call) {
    const std::string target = call.text("target_id");
    if (target.empty()) throw RouteError::badParameter("target_id");
    if (!WeiboUsers::get(call.store(), target)) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
    // Unlike the lists above, the target is taken whole, commas included, and gets a channel of
    // its own with an empty gid.
    invite_routes::record(call, "weibo_greeting", {target}, {});
    return nlohmann::json::object();
  });
}

std::vector<SentInvitation> invitationsSentBy(ServiceStore& store, const std::string& uid) {
  return store.with([&](SQLite::Database& db) {
    std::vector<SentInvitation> out;
    SQLite::Statement s(db, "SELECT channel, target, gid, msg FROM invitations WHERE uid = ? ORDER BY id");
    s.bind(1, uid);
    // Columns are read by position, so the SELECT must keep the field order of SentInvitation.
    while (s.executeStep())
      out.push_back({s.getColumn(0).getString(), s.getColumn(1).getString(), s.getColumn(2).getString(),
                     s.getColumn(3).getString()});
    return out;
  });
}

}  // namespace parlix::service
