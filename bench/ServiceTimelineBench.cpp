// The service's friends' timeline against plain SQLite reading the same rows:
// 10,000 stored feeds of 50 users who each follow 10 others, a page of 20.
//
//  - BareQuery: one prepared statement on its own connection, stepping the 20
//    rows of the page and copying their columns. rowid_scan:0 leaves the plan
//    to SQLite (no statistics: it reads every row of the followed users and
//    sorts them); rowid_scan:1 walks the table newest first, the best plan for
//    this data and the floor of the work.
//  - StorePage: the store's page of feeds (rows with counts and like state),
//    as the route reads it.
//  - Route/<cmt>: the route handler as a request reaches it (session lookup,
//    the page query, authors, groups, counts, like state, the first <cmt>
//    comments and likes of each feed, JSON building), without the network.
//  - Http: the same route over loopback HTTP with cpp-httplib, a new
//    connection per request as the service answers.
// Each runs the first page and a page from the middle of the reader's
// timeline (about 1,900 of the 10,000 feeds).

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "bench/Smoke.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace {

using namespace parlix;
using namespace parlix::service;

constexpr int kUsers = 50;
constexpr int kFollowings = 10;
const int kFeeds = bench::sized(10000, 1000);
constexpr int kPage = 20;
const std::string kReader = "20001";

std::string uidOf(int i) { return std::to_string(20001 + i); }

struct World {
  std::shared_ptr<ServiceStore> store;
  std::shared_ptr<RouteContext> context;
  ApiServer server;
  std::string token;
  int64_t middleCursor = -1;
  size_t timelineLength = 0;

  World() {
    store = ServiceStore::openTemporary();
    context = std::make_shared<RouteContext>();
    context->store = store;
    server.start();
    server.setRequestLimit(16);
    context->baseUrl = server.baseUrl();
    registerFeedRoutes(server, context);

    FeedStore feeds(*store);
    std::vector<std::string> groups;
    for (int i = 0; i < kUsers; ++i) {
      store->putUser(uidOf(i), {{"name", "user " + std::to_string(i)}, {"avatar", "a" + std::to_string(i)}});
      for (int k = 1; k <= kFollowings; ++k) store->follow(uidOf(i), uidOf((i + k * 3) % kUsers));
    }
    for (int g = 0; g < 5; ++g) {
      groups.push_back(store->createGroup(uidOf(g), {{"name", "group " + std::to_string(g)}}));
      for (int i = 0; i < kUsers; i += 2) store->addMember(groups.back(), uidOf(i));
    }
    // The feeds in one transaction: the store's own calls nest under its lock.
    store->transaction([&](SQLite::Database&) {
      for (int n = 0; n < kFeeds; ++n) {
        FeedStore::Feed feed;
        feed.uid = uidOf((n * 7) % kUsers);
        feed.text = "feed number " + std::to_string(n) + " with a few words of text";
        if (n % 4 == 0) {
          feed.gid = groups[size_t(n / 4) % groups.size()];
          feed.shareToFriends = n % 8 == 0 ? 1 : 0;
        }
        if (n % 3 == 0) feed.pictures = {"640-480-" + std::to_string(n)};
        const int64_t id = feeds.addFeed(feed);
        if (n % 5 == 0) {
          for (int c = 0; c < 3; ++c) feeds.addComment({0, id, uidOf((n + c) % kUsers), "comment", 0, 0});
          feeds.like(id, uidOf((n + 1) % kUsers));
          feeds.like(id, kReader);
        }
      }
    });
    token = store->openSession(kReader).token;
    // A cursor half way down the reader's timeline.
    std::vector<int64_t> ids;
    FeedStore::Page page;
    page.count = 200;
    for (;;) {
      auto slice = feeds.friendsTimeline(kReader, page);
      for (const auto& f : slice.rows) ids.push_back(f.id);
      if (slice.nextCursor == -1) break;
      page.cursor = slice.nextCursor;
    }
    timelineLength = ids.size();
    middleCursor = ids[ids.size() / 2];
  }
};

World& world() {
  static World w;
  return w;
}

int64_t cursorOf(const benchmark::State& state) { return state.range(0) == 0 ? -1 : world().middleCursor; }

void BM_BareQuery(benchmark::State& state) {
  World& w = world();
  sqlite3* db = nullptr;
  sqlite3_open_v2((w.store->dataDir() + "/service.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  const std::string from = state.range(1) ? "FROM feeds f NOT INDEXED " : "FROM feeds f ";
  sqlite3_prepare_v2(db,
                     ("SELECT f.id, f.uid, f.gid, f.text, f.pics, f.latitude, f.longitude, f.address, f.poiid, "
                     "f.top, f.share, f.share_to_friends, f.created " + from +
                     "WHERE (f.uid = ?1 OR f.uid IN (SELECT target FROM follows WHERE uid = ?1)) "
                     "AND (f.gid = '' OR f.share_to_friends != 0) AND f.id < ?2 AND f.id > 0 "
                     "ORDER BY f.id DESC LIMIT ?3").c_str(),
                     -1, &stmt, nullptr);
  const int64_t cursor = cursorOf(state);
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, kReader.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 2, cursor > 0 ? cursor : INT64_MAX);
    sqlite3_bind_int(stmt, 3, kPage);
    int rows = 0;
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < 13; ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        if (text) bytes += std::string(reinterpret_cast<const char*>(text)).size();
      }
      ++rows;
    }
    sqlite3_reset(stmt);
    if (rows != kPage) state.SkipWithError("short page");
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

void BM_StorePage(benchmark::State& state) {
  World& w = world();
  FeedStore feeds(*w.store);
  FeedStore::Page page;
  page.cursor = cursorOf(state);
  page.count = kPage;
  page.viewer = kReader;
  for (auto _ : state) {
    auto slice = feeds.friendsTimeline(kReader, page);
    if (slice.rows.size() != size_t(kPage)) state.SkipWithError("short page");
    benchmark::DoNotOptimize(slice);
  }
}

void BM_Route(benchmark::State& state) {
  World& w = world();
  ApiRequest request;
  request.method = "GET";
  request.path = "/groups/statuses/friends_timeline";
  request.headers = {{"Authorization", "MAuth " + w.token}};
  request.queryItems = {{"feature", "0"}, {"cursor", std::to_string(cursorOf(state))},
                        {"count", std::to_string(kPage)}};
  state.counters["timeline"] = double(w.timelineLength);
  if (state.range(1) > 0) {
    request.queryItems.emplace_back("cmt_count", std::to_string(state.range(1)));
    request.queryItems.emplace_back("like_count", std::to_string(state.range(1)));
  }
  size_t bytes = 0;
  for (auto _ : state) {
    ApiReply reply = w.server.dispatch(request);
    if (reply.status != 200) state.SkipWithError("route failed");
    bytes += reply.body.size();
  }
  state.counters["reply_bytes"] = double(bytes) / double(state.iterations());
}

void BM_Http(benchmark::State& state) {
  World& w = world();
  httplib::Client client("127.0.0.1", w.server.port());
  const httplib::Headers headers = {{"Authorization", "MAuth " + w.token}};
  const std::string target = "/groups/statuses/friends_timeline?feature=0&count=20&cmt_count=3&like_count=3&cursor=" +
                             std::to_string(cursorOf(state));
  for (auto _ : state) {
    auto res = client.Get(target, headers);
    if (!res || res->status != 200) state.SkipWithError("request failed");
  }
}

BENCHMARK(BM_BareQuery)->ArgNames({"middle", "rowid_scan"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorePage)->ArgName("middle")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Route)->ArgNames({"middle", "cmt"})->ArgsProduct({{0, 1}, {0, 3}})->Unit(benchmark::kMicrosecond);
// Real time: the request waits for the server's thread, so this thread's
// processor time is a tenth of it and would make thousands of connections
// (as many TIME_WAIT entries) before the minimum time is reached.
BENCHMARK(BM_Http)->ArgName("middle")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
