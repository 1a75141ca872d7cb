/*
 * Stores the region tree as flat rows, each naming its parent's code, and rebuilds as much of it
 * as a request needs. putRegions replaces all rows in one walk over the world file, numbering them
 * as it goes, and children() reads them back by parent in that numbering. The routes list the top
 * regions, one region's direct children, or a region by its code with two levels below it. An
 * unknown code ends in the same RouteError from requireRegion, while findRegion reports it as a
 * value to callers outside the routes.
 */
#include "service/RegionRoutes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace region_routes {

using nlohmann::json;

// The index covers both the parent filter and the position order, so listing a region's children
// needs no separate sort.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS regions (code TEXT PRIMARY KEY, parent TEXT NOT NULL, name TEXT NOT NULL,"
    " fullname TEXT NOT NULL, position INTEGER NOT NULL, inline_children INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS regions_by_parent ON regions (parent, position);";
// A country's parent.
constexpr const char* kTop = "";
// Below a country: its provinces, then their cities.
constexpr int kLevelsBelowCountry = 2;

// Stores each region before its children, all levels drawing on the one `position` counter. China,
// Beijing, its district, Taiwan, USA would get 0, 1, 2, 3, 4: siblings are not numbered without
// gaps, but their order holds, and only that is used.
void putTree(SQLite::Statement& insert, const json& regions, const std::string& parent, int64_t& position) {
  for (const auto& region : regions) {
    const std::string code = base::json::stringForKey(region, "code");
    // Skips the children too, as they would have no parent code to hang on.
    if (code.empty()) continue;
    insert.reset();
    insert.bind(1, code);
    insert.bind(2, parent);
    insert.bind(3, base::json::stringForKey(region, "name"));
    insert.bind(4, base::json::stringForKey(region, "fullname"));
    insert.bind(5, position++);
    insert.bind(6, base::json::toBool(region.value("inline", json(false))) ? 1 : 0);
    insert.exec();
    // The same statement serves the whole recursion. That works because this region's insert is
    // finished by now and every call binds all six values anew.
    putTree(insert, base::json::arrayForKey(region, "children"), code, position);
  }
}

// Reads by column number, so each query passed here has to select code, name and fullname first
// and in this order; further columns may follow.
json record(const SQLite::Statement& row) {
  return {{"code", row.getColumn(0).getString()},
          {"name", row.getColumn(1).getString()},
          {"fullname", row.getColumn(2).getString()}};
}

// The regions under `parent`; with `levels` above 1 each carries its own
// "children" too (when it has any), so a chooser walks them without asking.
json children(SQLite::Database& db, const std::string& parent, int levels = 1) {
  SQLite::Statement s(db, "SELECT code, name, fullname FROM regions WHERE parent = ? ORDER BY position");
  s.bind(1, parent);
  json out = json::array();
  while (s.executeStep()) out.push_back(record(s));
  if (levels > 1) {
    for (auto& region : out) {
      // Each step down lowers `levels`: with 2, the provinces get their cities, and the cities,
      // read with 1, are not asked for theirs. It takes one query per region listed.
      json below = children(db, region["code"].get<std::string>(), levels - 1);
      if (!below.empty()) region["children"] = std::move(below);
    }
  }
  return out;
}

RouteError noSuchRegion() { return RouteError(std::string(kErrorBadParameter), "地区不存在"); }

// The region of `code`, or noSuchRegion.
json requireRegion(SQLite::Database& db, const std::string& code) {
  SQLite::Statement s(db, "SELECT code, name, fullname FROM regions WHERE code = ?");
  s.bind(1, code);
  if (!s.executeStep()) throw noSuchRegion();
  return record(s);
}

}  // namespace region_routes

void putRegions(ServiceStore& store, const nlohmann::json& world) {
  store.ensureSchema(region_routes::kSchema);
  store.transaction([&](SQLite::Database& db) {
    // Cleared in the same transaction as the inserts, so the new tree takes the place of the old
    // one in one step.
    db.exec("DELETE FROM regions");
    SQLite::Statement insert(db,
                             "INSERT OR REPLACE INTO regions (code, parent, name, fullname, position, inline_children)"
                             " VALUES (?, ?, ?, ?, ?, ?)");
    int64_t position = 0;
    region_routes::putTree(insert, base::json::arrayForKey(world, "regions"), region_routes::kTop, position);
  });
}

// Leaves `region` untouched unless the answer is Known, and accepts null when only the answer
// matters. It makes sure of the schema itself, so it can be called before any seeding or route
// registration.
RegionLookup findRegion(ServiceStore& store, const std::string& code, nlohmann::json* region) {
  store.ensureSchema(region_routes::kSchema);
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT code, name, fullname FROM regions WHERE code = ?");
    s.bind(1, code);
    if (s.executeStep()) {
      if (region) *region = region_routes::record(s);
      return RegionLookup::Known;
    }
    // Tells a wrong code from a store without any regions, where no code could be found.
    SQLite::Statement any(db, "SELECT 1 FROM regions LIMIT 1");
    return any.executeStep() ? RegionLookup::Unknown : RegionLookup::NoTree;
  });
}

void registerRegionRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  using region_routes::json;
  context->store->ensureSchema(region_routes::kSchema);
  addRoute(server, context, "GET", "/common/region/contries", Access::Open, [](Call& call) {
    return call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db,
                          "SELECT code, name, fullname, inline_children FROM regions WHERE parent = ? ORDER BY position");
      s.bind(1, region_routes::kTop);
      json out = json::array();
      while (s.executeStep()) {
        json country = region_routes::record(s);
        if (s.getColumn(3).getInt() != 0) country["children"] =
              region_routes::children(db, country["code"].get<std::string>(), region_routes::kLevelsBelowCountry);
        out.push_back(std::move(country));
      }
      return out;
    });
  });
  addRoute(server, context, "GET", "/common/region/children", Access::Open, [](Call& call) {
    const std::string code = call.text("code");
    return call.store().with([&](SQLite::Database& db) {
      // Called only for its throw: without it an unknown code would get an empty list, just like a
      // region that has no children.
      region_routes::requireRegion(db, code);
      return region_routes::children(db, code);
    });
  });
  addRoute(server, context, "GET", "/common/region/by_code", Access::Open, [](Call& call) {
    const std::string code = call.text("code");
    const bool withChildren = call.flag("with_children", false);
    return call.store().with([&](SQLite::Database& db) {
      json region = region_routes::requireRegion(db, code);
      // Sets "children" even when the list is empty, unlike the nested levels, so a caller who
      // asked for them always finds the key.
      if (withChildren) region["children"] = region_routes::children(db, code, region_routes::kLevelsBelowCountry);
      return region;
    });
  });
}

}  // namespace parlix::service
