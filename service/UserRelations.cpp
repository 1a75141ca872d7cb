/*
 * Keeps users' remarks and waiting follow requests in two SQLite tables of the service's store.
 * Database work passes through ready(), which sees to the tables, and then runs one prepared
 * statement inside the store's with(). Both tables are keyed by an ordered pair of users, so (A,
 * B) and (B, A) are separate rows and writing a pair again replaces its row.
 */
#include "service/UserRelations.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "service/ServiceStore.h"

namespace parlix::service {
namespace user_relations {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS user_marks (viewer TEXT NOT NULL, uid TEXT NOT NULL, mark TEXT NOT NULL,
                                       PRIMARY KEY (viewer, uid));
CREATE TABLE IF NOT EXISTS follow_requests (requester TEXT NOT NULL, target TEXT NOT NULL,
                                            msg TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL,
                                            PRIMARY KEY (requester, target));
)sql";

// Readers take a const store; the schema is the store's own business.
ServiceStore& ready(const ServiceStore& store) {
  // Casting const away is defined only while the store object itself was not declared const, so
  // callers must hold a const view of a mutable store.
  auto& s = const_cast<ServiceStore&>(store);
  s.ensureSchema(kSchema);
  return s;
}

}  // namespace user_relations

std::optional<std::string> userMark(const ServiceStore& store, const std::string& viewer, const std::string& uid) {
  // Nobody keeps a remark on themselves, and without a viewer there is nobody to own one, so both
  // cases answer before the database is touched.
  if (viewer.empty() || viewer == uid) return std::nullopt;
  return user_relations::ready(store).with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT mark FROM user_marks WHERE viewer = ? AND uid = ?");
    s.bind(1, viewer);
    s.bind(2, uid);
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

void setUserMark(ServiceStore& store, const std::string& viewer, const std::string& uid, const std::string& mark) {
  user_relations::ready(store).with([&](SQLite::Database& db) {
    // Numbered placeholders give viewer and uid the same positions in both statements. The DELETE
    // has no ?3, and binding it there would throw, hence the second check of mark below.
    SQLite::Statement s(db, mark.empty() ? "DELETE FROM user_marks WHERE viewer = ?1 AND uid = ?2"
                                         : "INSERT OR REPLACE INTO user_marks (viewer, uid, mark) VALUES (?1, ?2, ?3)");
    s.bind(1, viewer);
    s.bind(2, uid);
    if (!mark.empty()) s.bind(3, mark);
    s.exec();
  });
}

void putFollowRequest(ServiceStore& store, const std::string& from, const std::string& to, const std::string& msg) {
  user_relations::ready(store).with([&](SQLite::Database& db) {
    // Asking again overwrites the message and the time instead of adding a second request.
    SQLite::Statement s(db, "INSERT OR REPLACE INTO follow_requests (requester, target, msg, created) VALUES (?, ?, ?, ?)");
    s.bind(1, from);
    s.bind(2, to);
    s.bind(3, msg);
    s.bind(4, ServiceStore::now());
    s.exec();
  });
}

bool hasFollowRequest(const ServiceStore& store, const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  return user_relations::ready(store).with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT 1 FROM follow_requests WHERE requester = ? AND target = ?");
    s.bind(1, from);
    s.bind(2, to);
    return s.executeStep();
  });
}

bool removeFollowRequest(ServiceStore& store, const std::string& from, const std::string& to) {
  return user_relations::ready(store).with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "DELETE FROM follow_requests WHERE requester = ? AND target = ?");
    s.bind(1, from);
    s.bind(2, to);
    // exec() returns the number of rows changed, here 0 or 1 because the pair is the primary key.
    // The follow route relies on this answer to tell an acceptance from a plain follow.
    return s.exec() > 0;
  });
}

}  // namespace parlix::service
