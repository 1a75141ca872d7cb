// Group creation, chat rooms, online counts and push modes for the conversation list.
// Creation, member adding and chat-room entry and exit are the group routes;
// here: how many members of each room are connected now, and each member's
// own settings of a group (push mode, mark).

#include <SQLiteCpp/SQLiteCpp.h>

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS group_member_extend (gid TEXT NOT NULL, uid TEXT NOT NULL, remind TEXT,
                                                mark TEXT, show_mark TEXT, PRIMARY KEY (gid, uid));
)sql";

constexpr const char* kRemindModes[] = {"remind", "undisturb", "shielded"};

bool isRemindMode(const std::string& mode) {
  for (const char* m : kRemindModes) {
    if (mode == m) return true;
  }
  return false;
}

// The caller's stored settings of a group, as the record carries them.
nlohmann::json extendOf(Call& call, const std::string& gid) {
  return call.store().with([&](SQLite::Database& db) {
    nlohmann::json out = nlohmann::json::object();
    SQLite::Statement s(db, "SELECT remind, mark, show_mark FROM group_member_extend WHERE gid = ? AND uid = ?");
    s.bind(1, gid);
    s.bind(2, call.uid);
    if (s.executeStep()) {
      if (!s.getColumn(0).isNull()) out["group_remind"] = s.getColumn(0).getString();
      if (!s.getColumn(1).isNull()) out["local_mark"] = s.getColumn(1).getString();
      if (!s.getColumn(2).isNull()) out["local_show_mark"] = s.getColumn(2).getString();
    }
    return out;
  });
}

}  // namespace

void registerConversationListRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(kSchema);

  // {gid: members connected now} for every known group of the list.
  addRoute(server, context, "GET", "/groupuser/get_member_num_in_group", Access::SignedIn, [](Call& call) {
    nlohmann::json counts = nlohmann::json::object();
    for (const auto& gid : splitList(call.optionalText("gidList").value_or(""))) {
      if (!call.store().group(gid)) continue;
      int64_t online = 0;
      for (const auto& member : call.store().members(gid)) {
        if (call.context.isOnline && call.context.isOnline(member.uid)) ++online;
      }
      counts[gid] = online;
    }
    return counts;
  });

  // A member's own settings of a group: the push mode ("remind"), the mark.
  addRoute(server, context, "POST", "/groupuser/update_extend", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    if (call.text("uid") != call.uid) throw RouteError(std::string(kErrorNoPermission), "无权限");
    if (!call.store().group(gid)) throw RouteError(std::string(kErrorNoSuchGroup), "该群组已被群主解散");
    if (!call.store().member(gid, call.uid)) throw RouteError(std::string(kErrorNotGroupMember), "不是群成员");
    auto remind = call.optionalText("remind");
    if (remind && !isRemindMode(*remind)) throw RouteError::badParameter("remind");
    auto mark = call.optionalText("mark");
    auto showMark = call.optionalText("show_mark");
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement ensure(db, "INSERT OR IGNORE INTO group_member_extend (gid, uid) VALUES (?, ?)");
      ensure.bind(1, gid);
      ensure.bind(2, call.uid);
      ensure.exec();
      const std::pair<const char*, const std::optional<std::string>*> columns[] = {
          {"remind", &remind}, {"mark", &mark}, {"show_mark", &showMark}};
      for (const auto& [column, value] : columns) {
        if (!*value) continue;
        SQLite::Statement s(db, std::string("UPDATE group_member_extend SET ") + column +
                                    " = ? WHERE gid = ? AND uid = ?");
        s.bind(1, **value);
        s.bind(2, gid);
        s.bind(3, call.uid);
        s.exec();
      }
    });
    nlohmann::json record = groupRecord(call.store(), gid, call.uid).value_or(nlohmann::json::object());
    record.update(extendOf(call, gid));
    return record;
  });
}

}  // namespace parlix::service
