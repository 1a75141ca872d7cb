/*
 * Keeps one position per user in SQLite: a write replaces the row, while reads and deletes find it
 * by uid, the primary key. Each of these three first ensures the schema, so callers need no set-up
 * call.
 */
#include "service/Footprints.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "service/ServiceStore.h"

namespace parlix::service {

namespace footprints {

// The latitude index lets a nearby search read only the band around the caller.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS shell_locations (uid TEXT PRIMARY KEY, longitude REAL NOT NULL,"
    " latitude REAL NOT NULL, at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS shell_locations_latitude ON shell_locations (latitude);";

}  // namespace footprints

void ensureFootprintSchema(ServiceStore& store) { store.ensureSchema(footprints::kSchema); }

void putFootprint(ServiceStore& store, const std::string& uid, double longitude, double latitude, int64_t at) {
  ensureFootprintSchema(store);
  store.with([&](SQLite::Database& db) {
    // A second report for a uid conflicts on the primary key and replaces the whole row; `at` is
    // not compared, so the last write wins.
    SQLite::Statement s(db, "INSERT OR REPLACE INTO shell_locations (uid, longitude, latitude, at) VALUES (?, ?, ?, ?)");
    s.bind(1, uid);
    s.bind(2, longitude);
    s.bind(3, latitude);
    s.bind(4, at);
    s.exec();
  });
}

bool deleteFootprint(ServiceStore& store, const std::string& uid) {
  ensureFootprintSchema(store);
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "DELETE FROM shell_locations WHERE uid = ?");
    s.bind(1, uid);
    // exec() returns the rows changed, here 1 or 0, so repeating a delete gives false.
    return s.exec() > 0;
  });
}

std::optional<Footprint> footprintOf(ServiceStore& store, const std::string& uid) {
  ensureFootprintSchema(store);
  // The return type is spelled out because nullopt and Footprint would deduce differently.
  return store.with([&](SQLite::Database& db) -> std::optional<Footprint> {
    SQLite::Statement s(db, "SELECT longitude, latitude, at FROM shell_locations WHERE uid = ?");
    s.bind(1, uid);
    if (!s.executeStep()) return std::nullopt;
    // Columns count from 0, binds from 1; the SELECT order must match Footprint's fields.
    return Footprint{s.getColumn(0).getDouble(), s.getColumn(1).getDouble(), s.getColumn(2).getInt64()};
  });
}

}  // namespace parlix::service
