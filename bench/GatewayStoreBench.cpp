// The gateway's memory and time against what its store holds: a data folder
// of 10 MB and one of 300 MB of folder items (10 KB items in 20 users'
// conversations, a fifth of them in the one the reader reads), in turn with
// plain SQLite reading the same.
//
//  - Raw: one SQLite connection on the store counts the user's folders'
//    items and reads the first page (1 MB) of one of them.
//  - Gateway: the gateway starts on the store, the user signs in with his
//    session token, asks for his unread list and syncs the first page of
//    the same folder, and the gateway stops.
// Each iteration runs the raw read, then the gateway, after the same settling.
// Counters: the resident memory the live gateway added (MB, the most seen
// over the iterations; it must not grow with the store), the gateway's time
// and the raw time (ms), and their ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "bench/Smoke.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "sdk/Network/FrameCodec.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/ServiceStore.h"
#include "service/test/BlockingGatewayClient.h"

namespace {

using namespace parlix;
using Clock = std::chrono::steady_clock;
using Client = service::test::BlockingGatewayClient;

constexpr int kUsers = 20;
constexpr size_t kItemBytes = 10 * 1024;
const std::string kReader = "20001";
const std::string kFolder = "20001-conv-20002";

std::string g_privateKey;

std::string uidOf(int i) { return std::to_string(20001 + i); }

// Resident memory of the process, in bytes.
double residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

std::string scratchDir(int megabytes) {
  const std::string name = "parlix-bench-gateway-store-" + std::to_string(megabytes) + "-" + std::to_string(getpid());
  return (std::filesystem::temp_directory_path() / name).string();
}

// A data folder holding `megabytes` of items, made once per size; the
// reader's session token.
struct Folder {
  std::string dir;
  std::string token;
};

const Folder& folderOf(int megabytes) {
  static std::map<int, Folder> folders;
  auto& folder = folders[megabytes];
  if (!folder.dir.empty()) return folder;
  folder.dir = scratchDir(megabytes);
  base::file::remove(folder.dir);
  auto store = service::ServiceStore::open(folder.dir);
  if (!store) return folder;
  for (int i = 0; i < kUsers; ++i) store->putAccount({"user" + std::to_string(i), "pw", uidOf(i)});
  const size_t items = size_t(megabytes) * 1024 * 1024 / kItemBytes;
  store->transaction([&](SQLite::Database&) {
    for (size_t n = 0; n < items; ++n) {
      // A fifth of the items in the folder the reader reads, the rest spread.
      int from = int(n % kUsers), to = int((n / kUsers + n) % kUsers);
      if (n % 5 == 0 || from == to) from = 1, to = 0;
      wire::Meta item;
      item.set_index(std::to_string(100001 + n));
      item.set_type(std::string(1, '\x01'));
      item.set_from(uidOf(from));
      item.set_to(uidOf(to));
      item.set_time(int32_t(1796083200 + n));
      item.set_content(std::string(kItemBytes, char('a' + n % 26)));
      store->appendFolderItem(uidOf(to) + "-conv-" + uidOf(from), item.index(), item.SerializeAsString(),
                              {item.from(), {}});
    }
  });
  folder.token = store->openSession(kReader).token;
  return folder;
}

// The raw read: the reader's folders' item counts and one page of items.
bool rawRead(const std::string& dir, size_t* pageBytes) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((dir + "/service.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT folder, max(position) FROM folder_items WHERE folder >= ?1 AND folder < ?2"
                     " GROUP BY folder",
                     -1, &s, nullptr);
  const std::string low = kReader + "-", high = kReader + ".";
  sqlite3_bind_text(s, 1, low.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, high.c_str(), -1, SQLITE_TRANSIENT);
  int folders = 0;
  while (sqlite3_step(s) == SQLITE_ROW) ++folders;
  sqlite3_finalize(s);
  sqlite3_prepare_v2(db, "SELECT item FROM folder_items WHERE folder = ? AND position >= 0 ORDER BY position", -1, &s,
                     nullptr);
  sqlite3_bind_text(s, 1, kFolder.c_str(), -1, SQLITE_TRANSIENT);
  *pageBytes = 0;
  while (*pageBytes < 1024 * 1024 && sqlite3_step(s) == SQLITE_ROW) *pageBytes += size_t(sqlite3_column_bytes(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return folders > 0 && *pageBytes > 0;
}

// The gateway's part; the resident memory it added while live, or nothing
// when a step failed.
std::optional<double> gatewayRead(const std::shared_ptr<service::ServiceStore>& store, const std::string& token) {
  const double before = residentBytes();
  service::GatewayOptions options;
  options.privateKeyPem = g_privateKey;
  auto gateway = service::Gateway::make(options, store);
  if (gateway->start()) return std::nullopt;
  std::optional<double> grown;
  {
    Client client;
    client.resetWhenClosed();
    auto hello = client.connect(gateway->port()) ? client.roundTrip(Client::tokenHandshake(token)) : std::nullopt;
    wire::FenroPacket unread;
    unread.set_sort(3);
    unread.set_callbackid("13");
    auto list = hello && hello->code() == service::kCodeAccepted ? client.roundTrip(unread) : std::nullopt;
    auto page = list ? client.roundTrip(Client::syncRequest(kFolder, "0")) : std::nullopt;
    wire::SyncResp resp;
    if (page && page->code() == service::kCodeAccepted && resp.ParseFromString(page->content()) &&
        resp.serverchanges_size() > 0)
      grown = residentBytes() - before;
  }
  gateway->stop();
  return grown;
}

void BM_RawThenGatewayOverTheStore(benchmark::State& state) {
  const int megabytes = int(state.range(0));
  const Folder& folder = folderOf(megabytes);
  if (folder.token.empty()) return state.SkipWithError("the store could not be made");
  auto store = service::ServiceStore::open(folder.dir);
  if (!store) return state.SkipWithError("the store does not open");
  double rawTotal = 0, gatewayTotal = 0, mostGrown = 0;
  for (auto _ : state) {
    size_t pageBytes = 0;
    const auto rawStart = Clock::now();
    if (!rawRead(folder.dir, &pageBytes)) return state.SkipWithError("the raw read failed");
    const double raw = std::chrono::duration<double>(Clock::now() - rawStart).count();

    const auto gatewayStart = Clock::now();
    const auto grown = gatewayRead(store, folder.token);
    const double took = std::chrono::duration<double>(Clock::now() - gatewayStart).count();
    if (!grown) return state.SkipWithError("the gateway did not answer");
    state.SetIterationTime(took);
    rawTotal += raw;
    gatewayTotal += took;
    mostGrown = std::max(mostGrown, *grown);
  }
  const double n = double(state.iterations());
  state.counters["store_mb"] = double(megabytes);
  state.counters["rss_growth_mb"] = mostGrown / (1024 * 1024);
  state.counters["gateway_ms"] = 1000 * gatewayTotal / n;
  state.counters["raw_ms"] = 1000 * rawTotal / n;
  state.counters["ratio"] = rawTotal > 0 ? gatewayTotal / rawTotal : 0;
}
BENCHMARK(BM_RawThenGatewayOverTheStore)
    ->Arg(bench::sized(10, 1))
    ->Arg(bench::sized(300, 3))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(5))
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  base::Log::setMinLevel(base::LogLevel::error);
  auto pair = CredentialCipher::generateKeyPair();
  if (!pair) return 1;
  g_privateKey = pair->privatePem;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int megabytes : {bench::sized(10, 1), bench::sized(300, 3)}) base::file::remove(scratchDir(megabytes));
  return 0;
}
