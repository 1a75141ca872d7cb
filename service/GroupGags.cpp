/*
 * Keeps two tables in the service store: who is muted in which group, and when each member last
 * spoke there. ensureGroupGagSchema has to run on a store before the functions that read or write
 * them. mayGagMember only decides and gagMembers writes without asking it, so callers check first.
 * Recording speech doesn't look at the mutes either.
 */
#include "service/GroupGags.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace parlix::service {
namespace group_gags {

// The paired keys allow one row per member and group, which the OR IGNORE and OR REPLACE inserts
// below rely on.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS group_gags (gid TEXT NOT NULL, uid TEXT NOT NULL, PRIMARY KEY (gid, uid));
CREATE TABLE IF NOT EXISTS group_speech (gid TEXT NOT NULL, uid TEXT NOT NULL, time INTEGER NOT NULL,
                                         PRIMARY KEY (gid, uid));
)sql";

}  // namespace group_gags

void ensureGroupGagSchema(ServiceStore& store) { store.ensureSchema(group_gags::kSchema); }

GroupDenial mayGagMember(const ServiceStore& store, const std::string& gid, const std::string& actor,
                         const std::string& target) {
  // Removal lets anyone leave; muting oneself is no such case.
  if (actor == target && store.member(gid, actor)) return GroupDenial::NotAdministrator;
  // Someone who names themselves without being a member also gets here, and the removal rules
  // answer.
  return mayRemoveMember(store, gid, actor, target);
}

void gagMembers(ServiceStore& store, const std::string& gid, const std::vector<std::string>& uids) {
  store.transaction([&](SQLite::Database& db) {
    // A uid that is already muted or listed twice is skipped instead of failing the batch.
    SQLite::Statement s(db, "INSERT OR IGNORE INTO group_gags (gid, uid) VALUES (?, ?)");
    for (const auto& uid : uids) {
      // A statement that has run must be reset before new values can be bound.
      s.reset();
      s.bind(1, gid);
      s.bind(2, uid);
      s.exec();
    }
  });
}

bool isGagged(ServiceStore& store, const std::string& gid, const std::string& uid) {
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT 1 FROM group_gags WHERE gid = ? AND uid = ?");
    s.bind(1, gid);
    s.bind(2, uid);
    return s.executeStep();
  });
}

void recordGroupSpeech(ServiceStore& store, const std::string& gid, const std::string& uid, int64_t time) {
  store.with([&](SQLite::Database& db) {
    // The latest write wins, even if its time is older than the stored one.
    SQLite::Statement s(db, "INSERT OR REPLACE INTO group_speech (gid, uid, time) VALUES (?, ?, ?)");
    s.bind(1, gid);
    s.bind(2, uid);
    s.bind(3, time);
    s.exec();
  });
}

std::optional<int64_t> lastGroupSpeech(ServiceStore& store, const std::string& gid, const std::string& uid) {
  return store.with([&](SQLite::Database& db) -> std::optional<int64_t> {
    SQLite::Statement s(db, "SELECT time FROM group_speech WHERE gid = ? AND uid = ?");
    s.bind(1, gid);
    s.bind(2, uid);
    // No row means no speech was recorded, which stays distinct from a time of 0.
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getInt64();
  });
}

std::unordered_map<std::string, int64_t> lastGroupSpeeches(ServiceStore& store, const std::string& gid) {
  std::unordered_map<std::string, int64_t> spoke;
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT uid, time FROM group_speech WHERE gid = ?");
    s.bind(1, gid);
    while (s.executeStep()) spoke.emplace(s.getColumn(0).getString(), s.getColumn(1).getInt64());
  });
  return spoke;
}

}  // namespace parlix::service
