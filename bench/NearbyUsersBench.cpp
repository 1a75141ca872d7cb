// People nearby over 20,000 stored footprints spread over a city (about 66 by
// 51 km), 2,000 of them too old and a tenth of the users hiding their
// position; the caller asks for the women within 5 km.
//
// BM_RawQueryAndRouteInTurn: in every iteration, first one raw SQLite
// statement on its own connection to the same database making the same
// selection (the band around the caller, the footprint's age, not the
// caller, the gender, "show_geo", the radius, nearest first, the first 100)
// and copying its columns, then "/recommend/users/nearby" as a request
// reaches the route (session, footprint refresh, selection, records, JSON),
// without the network. Both run in turn, so a busy spell of the machine
// falls on both alike: the time is the route's, "raw_ms" the baseline's,
// "ratio" route over raw (aimed at 1.5 or less). "listed" is the number of
// users in the reply.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "bench/RawSqlite.h"
#include "bench/Smoke.h"
#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/Footprints.h"
#include "service/NearbyRoutes.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace {

using namespace parlix;
using namespace parlix::service;

const int kFootprints = bench::sized(20000, 1000);
constexpr double kLat = 39.9961;
constexpr double kLon = 116.4701;
constexpr double kSpread = 0.3;  // degrees either side of the centre
const std::string kCaller = "20000";

struct World {
  std::shared_ptr<ServiceStore> store;
  std::shared_ptr<RouteContext> context;
  ApiServer server;
  NearbySettings settings;
  std::string token;

  World() {
    store = ServiceStore::openTemporary();
    context = std::make_shared<RouteContext>();
    context->store = store;
    server.setRequestLimit(16);
    registerNearbyRoutes(server, context, settings);
    std::mt19937 random(80);
    std::uniform_real_distribution<double> offset(-kSpread, kSpread);
    const int64_t now = ServiceStore::now();
    store->transaction([&](SQLite::Database&) {
      store->putUser(kCaller, {{"nickname", "caller"}, {"gender", "m"}});
      for (int i = 1; i <= kFootprints; ++i) {
        const std::string uid = std::to_string(20000 + i);
        nlohmann::json profile = {{"name", "user " + uid},
                                  {"nickname", "附近的人 " + uid},
                                  {"gender", i % 2 ? "m" : "f"},
                                  {"description", "a line about myself, not too long, as most people write"},
                                  {"avatar", "avatar-" + uid},
                                  {"birthday", "1990-5-12"},
                                  {"region", "110000"},
                                  {"region_name", "北京"}};
        if (i % 10 == 0) profile["geo_enabled"] = false;
        store->putUser(uid, std::move(profile));
        const int64_t at = i % 10 == 5 ? now - 2 * settings.footprintLifetime : now - i % 3600;
        putFootprint(*store, uid, kLon + offset(random), kLat + offset(random), at);
      }
    });
    token = store->openSession(kCaller).token;
  }
};

World& world() {
  static World w;
  return w;
}

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The same selection in one statement: the distance on a plane scaled by the
// latitude, which orders as the great circle does at this size.
struct RawQuery {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;

  explicit RawQuery(const World& w) {
    sqlite3_open_v2((w.store->dataDir() + "/service.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT l.uid, l.longitude, l.latitude, u.profile,"
                       " (l.latitude - ?1) * (l.latitude - ?1) * ?9 + (l.longitude - ?2) * (l.longitude - ?2) * ?10 AS d2"
                       " FROM shell_locations l JOIN users u ON u.uid = l.uid"
                       " WHERE l.latitude BETWEEN ?1 - ?3 AND ?1 + ?3 AND l.longitude BETWEEN ?2 - ?4 AND ?2 + ?4"
                       " AND l.at >= ?5 AND l.uid != ?6"
                       " AND coalesce(json_extract(u.profile, '$.geo_enabled'), 1) != 0"
                       " AND json_extract(u.profile, '$.gender') IN ('f', '2')"
                       " AND d2 <= ?7 ORDER BY d2 LIMIT ?8",
                       -1, &stmt, nullptr);
  }
  ~RawQuery() {
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }

  int run(const World& w) {
    constexpr double kMetresPerDegree = 111195;
    const double k = kMetresPerDegree * std::cos(kLat * std::numbers::pi / 180);
    const double radius = w.settings.radiusMetres;
    sqlite3_bind_double(stmt, 1, kLat);
    sqlite3_bind_double(stmt, 2, kLon);
    sqlite3_bind_double(stmt, 3, radius / kMetresPerDegree);
    sqlite3_bind_double(stmt, 4, radius / k);
    sqlite3_bind_int64(stmt, 5, ServiceStore::now() - w.settings.footprintLifetime);
    sqlite3_bind_text(stmt, 6, kCaller.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(stmt, 7, radius * radius);
    sqlite3_bind_int64(stmt, 8, int64_t(w.settings.listedUsers));
    sqlite3_bind_double(stmt, 9, kMetresPerDegree * kMetresPerDegree);
    sqlite3_bind_double(stmt, 10, k * k);
    int rows = 0;
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      bytes += bench::columnText(stmt, 0).size() + bench::columnText(stmt, 3).size();
      benchmark::DoNotOptimize(sqlite3_column_double(stmt, 1) + sqlite3_column_double(stmt, 2) +
                               sqlite3_column_double(stmt, 4));
      ++rows;
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(bytes);
    return rows;
  }
};

void BM_RawQueryAndRouteInTurn(benchmark::State& state) {
  World& w = world();
  RawQuery raw(w);
  ApiRequest request;
  request.method = "GET";
  request.path = "/recommend/users/nearby";
  request.headers = {{"Authorization", "MAuth " + w.token}};
  request.queryItems = {{"uid", kCaller}, {"longitude", "116.4701"}, {"latitude", "39.9961"}, {"gender", "f"}};
  double routeTotal = 0, rawTotal = 0;
  size_t listed = 0;
  for (auto _ : state) {
    const double rawStart = secondsNow();
    const int rows = raw.run(w);
    const double rawTook = secondsNow() - rawStart;

    const double start = secondsNow();
    ApiReply reply = w.server.dispatch(request);
    const double took = secondsNow() - start;
    if (reply.status != 200) {
      state.SkipWithError("route failed");
      return;
    }
    listed = base::json::parse(reply.body).value_or(nlohmann::json())["result"]["users"].size();
    if (listed != size_t(rows)) {
      state.SkipWithError("the route and the raw query chose differently");
      return;
    }
    state.SetIterationTime(took);
    routeTotal += took;
    rawTotal += rawTook;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? routeTotal / rawTotal : 0;
  state.counters["listed"] = double(listed);
}
BENCHMARK(BM_RawQueryAndRouteInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
