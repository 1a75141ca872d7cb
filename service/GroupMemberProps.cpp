#include "service/GroupMemberProps.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace parlix::service {
namespace group_member_props {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS group_member_props (gid TEXT NOT NULL, uid TEXT NOT NULL, mark TEXT, remind TEXT,
                                               show_mark INTEGER, PRIMARY KEY (gid, uid));
)sql";

}  // namespace group_member_props

void ensureGroupMemberPropsSchema(ServiceStore& store) { store.ensureSchema(group_member_props::kSchema); }

std::vector<std::pair<std::string, std::string>> shieldedGroupMembers(ServiceStore& store) {
  return store.with([](SQLite::Database& db) {
    std::vector<std::pair<std::string, std::string>> found;
    SQLite::Statement s(db, "SELECT uid, gid FROM group_member_props WHERE remind = ?");
    s.bind(1, std::string(kRemindShielded));
    while (s.executeStep()) found.emplace_back(s.getColumn(0).getString(), s.getColumn(1).getString());
    return found;
  });
}

std::optional<std::string> groupRemindOf(ServiceStore& store, const std::string& gid, const std::string& uid) {
  return store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT remind FROM group_member_props WHERE gid = ? AND uid = ?");
    s.bind(1, gid);
    s.bind(2, uid);
    if (!s.executeStep() || s.getColumn(0).isNull()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

}  // namespace parlix::service
