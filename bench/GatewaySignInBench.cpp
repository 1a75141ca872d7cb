// The gateway's sign-in throughput and sync latency while a flood of wrong
// passwords arrives, against the same without the flood, in turn.
//
// Each iteration, quiet then flooded: one client from 127.0.0.1 signs in
// kSignIns times (a new connection each, the right password) and a signed-in
// client syncs its folder kSyncs times. In the flooded half, kAttackers
// threads from 127.0.0.2 send wrong passwords for another account, each on a
// new connection, as fast as they are answered. Real sockets and threads; the
// gateway runs on its own queue as in production. The clients close their
// connections with a reset: a run opens some 17,000, and as many TIME_WAIT
// entries would keep their ports from every other connect on the machine for
// a minute.
//
// Counters: sign-ins per second and the sync's p99 in each half, and their
// ratios (flooded / quiet).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/Smoke.h"
#include "platform/base/Log.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/test/BlockingGatewayClient.h"

namespace {

using namespace parlix;
using Clock = std::chrono::steady_clock;

const int kSignIns = bench::sized(20, 2);
const int kSyncs = bench::sized(300, 20);
constexpr int kAttackers = 4;

std::shared_ptr<service::Gateway> g_gateway;
std::string g_goodCredential;
std::string g_badCredential;

using Client = service::test::BlockingGatewayClient;

wire::FenroPacket handshake(const std::string& username, const std::string& credential) {
  return Client::passwordHandshake(username, credential);
}

// Right-password sign-ins per second, each on a new connection.
double signInRate() {
  const auto start = Clock::now();
  int accepted = 0;
  for (int i = 0; i < kSignIns; ++i) {
    Client c;
    c.resetWhenClosed();
    if (!c.connect(g_gateway->port(), "127.0.0.1")) continue;
    auto reply = c.roundTrip(handshake("alice", g_goodCredential));
    accepted += reply && reply->code() == service::kCodeAccepted;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return accepted == kSignIns ? kSignIns / seconds : 0;
}

// The sync's p99 in milliseconds; a negative value when a sync failed.
double syncP99(Client& signedIn) {
  std::vector<double> ms;
  for (int i = 0; i < kSyncs; ++i) {
    const auto start = Clock::now();
    auto reply = signedIn.roundTrip(Client::syncRequest("101-conv-102"));
    if (!reply || reply->code() != service::kCodeAccepted) return -1;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[size_t(double(ms.size() - 1) * 0.99)];
}

struct Flood {
  std::atomic<bool> stop{false};
  std::atomic<long> attempts{0};
  std::vector<std::thread> threads;

  void start() {
    for (int i = 0; i < kAttackers; ++i) {
      threads.emplace_back([this] {
        while (!stop) {
          Client c;
          c.resetWhenClosed();
          if (!c.connect(g_gateway->port(), "127.0.0.2")) continue;
          (void)c.roundTrip(handshake("bob", g_badCredential), 2000);
          ++attempts;
        }
      });
    }
  }
  void finish() {
    stop = true;
    for (auto& t : threads) t.join();
  }
};

void BM_SignInAndSyncQuietThenFlooded(benchmark::State& state) {
  Client signedIn;
  if (!signedIn.connect(g_gateway->port())) return state.SkipWithError("cannot connect");
  auto hello = signedIn.roundTrip(handshake("alice", g_goodCredential));
  if (!hello || hello->code() != service::kCodeAccepted) return state.SkipWithError("cannot sign in");

  double quietRate = 0, floodRate = 0, quietP99 = 0, floodP99 = 0;
  long attempts = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double qRate = signInRate();
    const double qP99 = syncP99(signedIn);

    Flood flood;
    flood.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double fRate = signInRate();
    const double fP99 = syncP99(signedIn);
    flood.finish();
    if (qRate <= 0 || fRate <= 0 || qP99 < 0 || fP99 < 0) return state.SkipWithError("a sign-in or sync failed");

    quietRate += qRate;
    floodRate += fRate;
    quietP99 += qP99;
    floodP99 += fP99;
    attempts += flood.attempts;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // Settle: the flood's connections close before the next quiet half.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const double n = double(state.iterations());
  state.counters["signins_per_s_quiet"] = quietRate / n;
  state.counters["signins_per_s_flooded"] = floodRate / n;
  state.counters["signin_ratio"] = quietRate > 0 ? floodRate / quietRate : 0;
  state.counters["sync_p99_ms_quiet"] = quietP99 / n;
  state.counters["sync_p99_ms_flooded"] = floodP99 / n;
  state.counters["sync_p99_ratio"] = quietP99 > 0 ? floodP99 / quietP99 : 0;
  state.counters["bad_signins"] = double(attempts) / n;
}
BENCHMARK(BM_SignInAndSyncQuietThenFlooded)->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(5))->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  base::Log::setMinLevel(base::LogLevel::error);
  auto pair = CredentialCipher::generateKeyPair();
  if (!pair) return 1;
  service::GatewayOptions options;
  options.privateKeyPem = pair->privatePem;
  g_gateway = service::Gateway::make(options);
  if (!g_gateway) return 1;
  g_gateway->addAccount("alice", "secret-a", "101");
  g_gateway->addAccount("bob", "secret-b", "102");
  if (g_gateway->start()) return 1;
  g_goodCredential = CredentialCipher::encrypt("secret-a", pair->publicPem).value_or("");
  g_badCredential = CredentialCipher::encrypt("not-bobs", pair->publicPem).value_or("");

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_gateway->stop();
  g_gateway.reset();
  return 0;
}
