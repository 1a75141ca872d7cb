// The service's friends' timeline against plain SQLite reading the same page:
// 10,000 stored feeds of 50 users who each follow 10 others, a page of 20.
// Of the reader's ten, one he shields, one withholds his circle from him and
// one black-listed him, so three authors' feeds are left out of every page.
//
//  - Floor: one statement prepared once on its own connection, giving the
//    page's rows with the columns the service reads (comment and like
//    counts, the reader's like) for the authors the reader may see (himself
//    and whom he follows, less the three), walking the table newest first
//    (the best plan for this data), and copying its columns. (The hidden
//    authors are one list of UNION ALL: with UNION, SQLite reads it again
//    for every row.)
//  - StorePage: the store's page of feeds (rows with counts and like state),
//    as the route reads it.
//  - Route/<cmt>: the route handler as a request reaches it (session lookup,
//    the page query, authors, groups, counts, like state, the first <cmt>
//    comments and likes of each feed, JSON building), without the network.
//  - Http: the same route over loopback HTTP, a new connection per request
//    as the service answers.
// StorePage and Route run the floor and then the path in every iteration, so
// a busy spell of the machine falls on both alike: the time is the path's,
// "floor_us" the floor's, "ratio" path over floor. Each runs the first page
// and a page from the middle of the reader's timeline.

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "bench/RawSqlite.h"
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

// A text of a few to some forty words, different for every `n`.
std::string textOf(const char* kind, int n) {
  static const char* const kWords[] = {"今天", "天气", "不错", "一起", "出去", "走走", "吃饭", "看看", "电影",
                                       "the",  "park", "was",  "full", "of",   "kites", "and",  "dogs", "again"};
  constexpr int kWordCount = int(std::size(kWords));
  std::string text = std::string(kind) + " " + std::to_string(n);
  const int words = 3 + (n * 37) % 40;
  for (int w = 0; w < words; ++w) text += std::string(" ") + kWords[(n * 7 + w * w * 3 + w) % kWordCount];
  return text;
}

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
    registerContactRoutes(server, context);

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
        feed.text = textOf("feed", n);
        if (n % 4 == 0) {
          feed.gid = groups[size_t(n / 4) % groups.size()];
          feed.shareToFriends = n % 8 == 0 ? 1 : 0;
        }
        if (n % 3 == 0) feed.pictures = {"640-480-" + std::to_string(n)};
        const int64_t id = feeds.addFeed(feed);
        if (n % 5 == 0) {
          for (int c = 0; c < 3; ++c) feeds.addComment({0, id, uidOf((n + c) % kUsers), textOf("comment", n * 3 + c), 0, 0});
          feeds.like(id, uidOf((n + 1) % kUsers));
          feeds.like(id, kReader);
        }
      }
    });
    token = store->openSession(kReader).token;
    // The reader follows 20004, 20007, 20010, ...: he shields the first, the
    // second withholds his circle from him, the third black-lists him.
    hide("shield", uidOf(3), token);
    hide("not_share", kReader, store->openSession(uidOf(6)).token);
    store->addToBlacklist(uidOf(9), kReader);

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

  void hide(const char* kind, const std::string& uid, const std::string& by) {
    ApiRequest request;
    request.method = "POST";
    request.path = "/groups/statuses/friends_timeline_blacklist/add";
    request.headers = {{"Authorization", "MAuth " + by}};
    request.formFields = {{"type", kind}, {"uid", uid}};
    if (server.dispatch(request).status != 200) std::abort();
  }
};

World& world() {
  static World w;
  return w;
}

int64_t cursorOf(const benchmark::State& state) { return state.range(0) == 0 ? -1 : world().middleCursor; }

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The page in one statement, prepared once.
struct Floor {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;

  Floor() {
    sqlite3_open_v2((world().store->dataDir() + "/service.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(
        db,
        "SELECT f.id, f.uid, f.gid, f.text, f.pics, f.latitude, f.longitude, f.address, f.poiid, f.top, f.share, "
        "f.share_to_friends, f.created, (SELECT count(*) FROM feed_comments c WHERE c.feed = f.id), "
        "(SELECT count(*) FROM feed_likes l WHERE l.feed = f.id), "
        "EXISTS (SELECT 1 FROM feed_likes v WHERE v.feed = f.id AND v.uid = ?1), f.fflag, f.props, f.vflag "
        "FROM feeds f NOT INDEXED "
        "WHERE f.uid IN (SELECT ?1 UNION SELECT target FROM follows WHERE uid = ?1) "
        "AND f.uid NOT IN (SELECT target FROM contact_circle_blocks WHERE uid = ?1 AND kind = 'shield' "
        "UNION ALL SELECT uid FROM contact_circle_blocks WHERE target = ?1 AND kind = 'not_share' "
        "UNION ALL SELECT uid FROM blacklist WHERE target = ?1) "
        "AND (f.gid = '' OR f.share_to_friends != 0) AND f.fflag != 6 AND f.id < ?2 "
        "ORDER BY f.id DESC LIMIT ?3",
        -1, &stmt, nullptr);
  }
  ~Floor() {
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }

  // The page's ids, newest first; one more row than the page, as the store
  // reads to know whether an older page exists.
  std::vector<int64_t> run(int64_t cursor) {
    sqlite3_bind_text(stmt, 1, kReader.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 2, cursor > 0 ? cursor : INT64_MAX);
    sqlite3_bind_int(stmt, 3, kPage + 1);
    std::vector<int64_t> ids;
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ids.push_back(sqlite3_column_int64(stmt, 0));
      for (int c = 1; c < 19; ++c) bytes += bench::columnText(stmt, c).size();
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(bytes);
    if (ids.size() > size_t(kPage)) ids.resize(kPage);
    return ids;
  }
};

void BM_StorePage(benchmark::State& state) {
  World& w = world();
  Floor floor;
  FeedStore feeds(*w.store);
  FeedStore::Page page;
  page.cursor = cursorOf(state);
  page.count = kPage;
  page.viewer = kReader;
  double pathTotal = 0, floorTotal = 0;
  for (auto _ : state) {
    const double floorStart = secondsNow();
    const auto expected = floor.run(page.cursor);
    const double floorTook = secondsNow() - floorStart;

    const double start = secondsNow();
    auto slice = feeds.friendsTimeline(kReader, page);
    const double took = secondsNow() - start;
    std::vector<int64_t> ids;
    for (const auto& f : slice.rows) ids.push_back(f.id);
    if (ids != expected || ids.size() != size_t(kPage)) {
      state.SkipWithError("the store and the floor read different pages");
      return;
    }
    state.SetIterationTime(took);
    pathTotal += took;
    floorTotal += floorTook;
  }
  state.counters["floor_us"] = 1e6 * floorTotal / double(state.iterations());
  state.counters["ratio"] = floorTotal > 0 ? pathTotal / floorTotal : 0;
}

void BM_Route(benchmark::State& state) {
  World& w = world();
  Floor floor;
  const int64_t cursor = cursorOf(state);
  ApiRequest request;
  request.method = "GET";
  request.path = "/groups/statuses/friends_timeline";
  request.headers = {{"Authorization", "MAuth " + w.token}};
  request.queryItems = {{"feature", "0"}, {"cursor", std::to_string(cursor)}, {"count", std::to_string(kPage)}};
  state.counters["timeline"] = double(w.timelineLength);
  if (state.range(1) > 0) {
    request.queryItems.emplace_back("cmt_count", std::to_string(state.range(1)));
    request.queryItems.emplace_back("like_count", std::to_string(state.range(1)));
  }
  size_t bytes = 0;
  double pathTotal = 0, floorTotal = 0;
  for (auto _ : state) {
    const double floorStart = secondsNow();
    benchmark::DoNotOptimize(floor.run(cursor));
    const double floorTook = secondsNow() - floorStart;

    const double start = secondsNow();
    ApiReply reply = w.server.dispatch(request);
    const double took = secondsNow() - start;
    if (reply.status != 200) {
      state.SkipWithError("route failed");
      return;
    }
    bytes += reply.body.size();
    state.SetIterationTime(took);
    pathTotal += took;
    floorTotal += floorTook;
  }
  state.counters["reply_bytes"] = double(bytes) / double(state.iterations());
  state.counters["floor_us"] = 1e6 * floorTotal / double(state.iterations());
  state.counters["ratio"] = floorTotal > 0 ? pathTotal / floorTotal : 0;
}

// One GET on a new connection, as a client of the service makes it: the
// request, then the reply read whole (its head and Content-Length bytes).
// The service answers one request per connection and closes it first; the
// client then ends the connection with a reset, so neither side keeps a
// TIME_WAIT entry for each of the run's thousands of connections. False
// unless the reply is a whole 200.
bool getOnNewConnection(uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  bool whole = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    std::string got;
    size_t expected = std::string::npos;
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, size_t(n));
      if (expected == std::string::npos) {
        const size_t end = got.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const size_t length = got.find("Content-Length: ");
        if (length == std::string::npos || length > end) break;
        expected = end + 4 + std::strtoull(got.c_str() + length + 16, nullptr, 10);
      }
      if (got.size() >= expected) {
        whole = got.compare(0, 12, "HTTP/1.1 200") == 0;
        break;
      }
    }
  }
  const linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
  return whole;
}

void BM_Http(benchmark::State& state) {
  World& w = world();
  const std::string request = "GET /groups/statuses/friends_timeline?feature=0&count=20&cmt_count=3&like_count=3&cursor=" +
                              std::to_string(cursorOf(state)) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: MAuth " + w.token +
                              "\r\nAccept: */*\r\n\r\n";
  for (auto _ : state) {
    if (!getOnNewConnection(w.server.port(), request)) {
      state.SkipWithError("request failed");
      return;
    }
  }
}

BENCHMARK(BM_StorePage)->ArgName("middle")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Route)
    ->ArgNames({"middle", "cmt"})
    ->ArgsProduct({{0, 1}, {0, 3}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
// Real time: the request waits for the server's thread, so this thread's
// processor time is a tenth of it.
BENCHMARK(BM_Http)->ArgName("middle")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
