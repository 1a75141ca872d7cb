// Costs of the service's store that must not grow with it, against plain
// SQLite doing the least the same step needs, on stores of 10 MB, 100 MB and
// 1 GB (1 and 4 MB in a smoke run); and what synced commits cost the gateway.
//
// The stores hold what a service's grows with, in proportion: chat items in
// folders (one in fifty names a stored picture, as a forwarded picture's
// message does), accounts with avatars, feeds with pictures. Each is built
// once through the store and kept under the build folder
// (bench-cache/service-store-v1-<MB>; delete it to build it again).
//
//  - BM_ReleaseInTurn/<MB>: each iteration stores a feed picture nothing
//    names and a file row of the same size (untimed), then releases the raw
//    one with plain SQLite (a DELETE by key in one synced transaction, the
//    file removed) and the picture with FeedStore::releasePictures (the
//    lookup in file_refs, both deletes, one synced commit, the file removed).
//  - BM_StartInTurn/<MB>: each iteration opens the database with plain SQLite
//    and reads its schema, then opens the store (ServiceStore::open after a
//    clean stop: its checks, id marks and reference triggers); each closed
//    untimed after.
//  - BM_SendsInTurn: a signed-in client sends kSends texts to a peer, one
//    sync each, waiting for each confirmation, to a gateway on a folder store
//    that syncs its commits and to one that does not (the journal written,
//    not synced), in turn.
// Each reports its time for the store's side (manual time), "raw_us" (or
// "unsynced_us") for the other, and "ratio", store over raw: flat across the
// sizes means the cost does not grow with the store.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "bench/Smoke.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/Gateway.h"
#include "service/ServiceStore.h"
#include "service/test/BlockingGatewayClient.h"

namespace {

using namespace parlix;
using service::ServiceStore;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A picture-sized file's bytes: what a release removes. The stores' own
// files are small: their rows are what the database grows by.
const base::Data kPicture(24 * 1024, 0x5a);
const base::Data kStoredPicture(512, 0x3c);

std::string storeFolder(int64_t megabytes) {
  return std::string(PARLIX_BENCH_CACHE_DIR) + "/service-store-v1-" + std::to_string(megabytes);
}

// One share of what a store grows with: 200 chat items of about 500 bytes,
// four of them naming a picture; an account with an avatar; a feed with a
// picture.
void addShare(ServiceStore& store, int64_t n) {
  service::FeedStore feeds(store);
  const std::string uid = std::to_string(30000 + n);
  const std::string peer = std::to_string(30000 + (n * 7 + 1) % (n + 2));
  store.putAccount({"user" + uid, "pw-" + uid, uid});
  const std::string avatar = store.storeFile(kStoredPicture, "image/png", ServiceStore::FileKind::Avatar);
  store.updateUser(uid, {{"name", "user " + uid}, {"avatar", avatar}});
  service::FeedStore::Feed feed;
  feed.uid = uid;
  feed.text = "a feed of share " + std::to_string(n);
  feed.pictures = {feeds.addPicture(kStoredPicture, uid, "")};
  feeds.addFeed(feed);
  for (int i = 0; i < 200; ++i) {
    std::string text = "message " + std::to_string(i) + " of share " + std::to_string(n) + ": ";
    while (text.size() < 480) text += "words of an ordinary chat, ";
    if (i % 50 == 0) {
      text += "{\"picid\":\"" + store.storeFile(kStoredPicture, "image/jpeg", ServiceStore::FileKind::Picture) + "\"}";
    }
    wire::Meta item;
    item.set_index(std::to_string(store.nextCounter("message", 100001)));
    item.set_from(uid);
    item.set_to(peer);
    item.set_content(text);
    store.appendFolderItem(uid + "-conv-" + peer, item.index(), item.SerializeAsString());
  }
}

// The folder of a store of at least `megabytes`, built once.
std::string preparedStore(int64_t megabytes) {
  const std::string dir = storeFolder(megabytes);
  const std::string done = dir + "/.built";
  if (base::file::exists(done)) return dir;
  base::file::remove(dir);
  auto store = ServiceStore::open(dir);
  if (!store) return {};
  const std::string db = dir + "/" + std::string(ServiceStore::kStoreFile);
  // The database's own size: the journal copied into it first.
  auto size = [&] {
    store->with([](SQLite::Database& d) { d.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
    return int64_t(base::file::fileSize(db).value_or(0));
  };
  for (int64_t n = 0; size() < megabytes * 1024 * 1024; n += 20) {
    store->transaction([&](SQLite::Database&) {
      for (int64_t k = n; k < n + 20; ++k) addShare(*store, k);
    });
  }
  store.reset();
  base::file::writeAtomically(done, std::string("built\n"));
  return dir;
}

int64_t sizeOf(const benchmark::State& state) { return bench::sized<int64_t>(state.range(0), state.range(1)); }

// Plain SQLite's release: a file row deleted by key in one synced
// transaction, and the file removed.
struct RawRelease {
  sqlite3* db = nullptr;
  explicit RawRelease(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  }
  ~RawRelease() { sqlite3_close(db); }
  bool add(const std::string& id, const std::string& file) {
    const std::string sql = "INSERT INTO files (id, content_type, size, created, kind) VALUES ('" + id +
                            "', 'image/png', 1, 0, 'picture')";
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
           base::file::writeAtomically(file, kPicture);
  }
  bool release(const std::string& id, const std::string& file) {
    sqlite3_stmt* s = nullptr;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM files WHERE id = ?", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
    const bool deleted = sqlite3_step(s) == SQLITE_DONE && sqlite3_changes(db) == 1;
    sqlite3_finalize(s);
    const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return deleted && committed && base::file::remove(file);
  }
};

void BM_ReleaseInTurn(benchmark::State& state) {
  const std::string dir = preparedStore(sizeOf(state));
  auto store = dir.empty() ? nullptr : ServiceStore::open(dir);
  if (!store) return state.SkipWithError("no store");
  service::FeedStore feeds(*store);
  RawRelease raw(dir + "/" + std::string(ServiceStore::kStoreFile));
  double rawTotal = 0, storeTotal = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string rawId = "raw" + std::to_string(n++) + std::string(26, '0');
    const std::string rawFile = dir + "/files/" + rawId;
    const std::string picture = feeds.addPicture(kPicture, "30000", "");
    const auto file = feeds.pictureFile(picture);
    if (!raw.add(rawId, rawFile) || !file) return state.SkipWithError("setup failed");

    auto start = Clock::now();
    const bool rawDone = raw.release(rawId, rawFile);
    const double rawTime = since(start);
    start = Clock::now();
    feeds.releasePictures({picture});
    const double storeTime = since(start);
    if (!rawDone || store->fileBytes(*file)) return state.SkipWithError("not released");
    state.SetIterationTime(storeTime);
    rawTotal += rawTime;
    storeTotal += storeTime;
  }
  state.counters["raw_us"] = 1e6 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? storeTotal / rawTotal : 0;
  state.counters["store_mb"] = double(base::file::fileSize(dir + "/service.db").value_or(0)) / (1024 * 1024);
}

void BM_StartInTurn(benchmark::State& state) {
  const std::string dir = preparedStore(sizeOf(state));
  if (dir.empty()) return state.SkipWithError("no store");
  const std::string path = dir + "/" + std::string(ServiceStore::kStoreFile);
  double rawTotal = 0, storeTotal = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const bool read = sqlite3_exec(db, "PRAGMA journal_mode=WAL; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
    const double rawTime = since(start);
    sqlite3_close(db);

    start = Clock::now();
    auto store = ServiceStore::open(dir);
    const double storeTime = since(start);
    if (!read || !store) return state.SkipWithError("not opened");
    store.reset();
    state.SetIterationTime(storeTime);
    rawTotal += rawTime;
    storeTotal += storeTime;
  }
  state.counters["raw_us"] = 1e6 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? storeTotal / rawTotal : 0;
  state.counters["store_mb"] = double(base::file::fileSize(path).value_or(0)) / (1024 * 1024);
}

// {full size in MB, smoke size in MB}.
void storeSizes(benchmark::internal::Benchmark* b) {
  b->Args({10, 1})->Args({100, 2})->Args({1024, 4});
}
BENCHMARK(BM_ReleaseInTurn)->Apply(storeSizes)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->Iterations(bench::iterations(200));
BENCHMARK(BM_StartInTurn)->Apply(storeSizes)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(30));

// ---- What synced commits cost the gateway ----

const int kSends = bench::sized(50, 3);

struct SendingGateway {
  std::string dir;
  std::shared_ptr<service::Gateway> gateway;
  std::unique_ptr<service::test::BlockingGatewayClient> client;

  SendingGateway(const std::string& folder, bool durable) : dir(folder) {
    base::file::remove(dir);
    auto store = ServiceStore::open(dir, {.durableCommits = durable});
    if (!store) return;
    service::GatewayOptions options;
    auto key = CredentialCipher::generateKeyPair(1024);
    if (!key) return;
    options.privateKeyPem = key->privatePem;
    gateway = service::Gateway::make(options, store);
    gateway->addAccount("ann", "pw-a", "101");
    gateway->addAccount("ben", "pw-b", "102");
    if (gateway->start()) return;
    client = std::make_unique<service::test::BlockingGatewayClient>();
    const auto credential = CredentialCipher::encrypt("pw-a", key->publicPem);
    auto reply = client->connect(gateway->port())
                     ? client->roundTrip(service::test::BlockingGatewayClient::passwordHandshake("ann", *credential))
                     : std::nullopt;
    if (!reply || reply->code() != service::kCodeAccepted) client.reset();
  }
  ~SendingGateway() {
    client.reset();
    if (gateway) gateway->stop();
    gateway.reset();
    base::file::remove(dir);
  }

  // kSends texts, one sync each; false when one was not confirmed.
  bool send(int round) {
    for (int i = 0; i < kSends; ++i) {
      wire::SyncReq req;
      req.set_folderid("101-conv-102");
      req.set_synckey(std::to_string(round * kSends + i));
      wire::Meta* item = req.add_clientchanges();
      item->set_index("c" + std::to_string(round) + "-" + std::to_string(i));
      item->set_type(std::string(1, '\x01'));
      item->set_content("{\"id\":1,\"body\":{\"text\":\"hello\"}}");
      wire::FenroPacket packet;
      packet.set_sort(2);
      packet.set_callbackid("07");
      packet.set_content(req.SerializeAsString());
      auto reply = client->roundTrip(packet);
      if (!reply || reply->code() != service::kCodeAccepted) return false;
    }
    return true;
  }
};

void BM_SendsInTurn(benchmark::State& state) {
  const std::string base = std::string(PARLIX_BENCH_CACHE_DIR) + "/gateway-sends";
  SendingGateway synced(base + "-synced", true), unsynced(base + "-unsynced", false);
  if (!synced.client || !unsynced.client) return state.SkipWithError("no gateway");
  double syncedTotal = 0, unsyncedTotal = 0;
  int round = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const bool a = unsynced.send(round);
    const double unsyncedTime = since(start);
    start = Clock::now();
    const bool b = synced.send(round);
    const double syncedTime = since(start);
    ++round;
    if (!a || !b) return state.SkipWithError("a send was not confirmed");
    state.SetIterationTime(syncedTime / kSends);
    syncedTotal += syncedTime;
    unsyncedTotal += unsyncedTime;
  }
  state.counters["unsynced_us"] = 1e6 * unsyncedTotal / double(state.iterations() * kSends);
  state.counters["ratio"] = unsyncedTotal > 0 ? syncedTotal / unsyncedTotal : 0;
}
BENCHMARK(BM_SendsInTurn)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(bench::iterations(20));

}  // namespace

int main(int argc, char** argv) {
  base::Log::setMinLevel(base::LogLevel::warning);
  base::markMainThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
