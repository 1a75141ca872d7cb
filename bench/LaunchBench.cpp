// Launch of the application with a stored signed-in account whose message
// store holds 1,000 conversations in 1,000,000 messages, until the first
// frame: the tab root shown with the managers logged in and the rows the
// conversation list's first screen shows read. Against it, opening the same
// store and reading all its conversation rows (and their latest messages)
// with plain SQLite.
//
// BM_RawAndLaunchInTurn gives the comparison: both run in turn in every
// iteration, each after the same settling and with a trimmed heap, as a
// fresh process would start. Its time is the launch's to the first frame;
// "full_ms" is the time from the start until the rest of the conversation
// list is read after the first frame and the list rebuilt with it, so what
// the first frame leaves for later stays in sight. The two separate loops
// show each side alone; the raw loop repeats the same read on a warm heap, so
// their quotient flatters the raw side and moves with the machine's load
// between them.
//
// The sandbox with the account and its store is built once and kept under
// the build folder (bench-cache/launch, or launch-smoke for a smoke run);
// delete it to build it again.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/RawSqlite.h"
#include "bench/Smoke.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/KRUtilsSetup.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "app/AppDelegate.h"
#include "data/KRContactsManager.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRPbMatchManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;
using bench::columnText;

constexpr const char* kUid = "10001";
const int kConversations = bench::sized(1000, 30);
const int kTotalMessages = bench::sized(1000000, 3000);
constexpr int64_t kStartTime = 1796083200;

// A smoke run keeps its small store apart from the measuring one.
std::string cacheRoot() {
  return std::string(PARLIX_BENCH_CACHE_DIR) + (bench::smokeRun() ? "/launch-smoke" : "/launch");
}

KorvaleEngine::Options engineOptions() {
  KorvaleEngine::Options options = KorvaleEngine::Options::offline();
  options.internetReachable = [] { return false; };
  return options;
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
}

// The message store: made by the store itself, filled with plain SQLite.
void buildStore(const std::string& path) {
  KRMsgDataBase::openAtPath(kUid, path);
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db, "open");
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO msgTable (msg_uid, peer_id, peer_nick, msg_body, peer_avatar, status, type, "
                           "create_time, is_sender, group_msg, sender_id, ext_content, ser_msgid, bsid, u_ext1, "
                           "u_ext2, new_svrID) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr),
        db, "prepare");
  std::vector<int64_t> latest(kConversations, 0);
  for (int64_t id = 1; id <= kTotalMessages; ++id) {
    const int c = static_cast<int>(id % kConversations);
    const std::string peer = std::to_string(20000 + c);
    const std::string body = "{\"id\":1,\"body\":\"晚上七点在老地方见，记得带上那本书。 message " + std::to_string(id) + "\"}";
    const std::string ext = "{\"uinfo\":{\"id\":\"" + peer + "\",\"name\":\"小明\"},\"message_iden\":\"m" +
                            std::to_string(id) + "\"}";
    const std::string ser = std::string(kUid) + "-conv-" + peer + "-" + std::to_string(id);
    sqlite3_bind_int64(insert, 1, id);
    sqlite3_bind_text(insert, 2, peer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, "小明", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, body.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, "avatar", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 6, 3);
    sqlite3_bind_int(insert, 7, 1);
    sqlite3_bind_int64(insert, 8, kStartTime + id);
    sqlite3_bind_int(insert, 9, id % 2 == 0);
    sqlite3_bind_int(insert, 10, 0);
    sqlite3_bind_text(insert, 11, id % 2 == 0 ? kUid : peer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 12, ext.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 13, ser.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_null(insert, 14);
    sqlite3_bind_null(insert, 15);
    sqlite3_bind_null(insert, 16);
    sqlite3_bind_int64(insert, 17, 0);
    check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
    latest[c] = id;
  }
  sqlite3_finalize(insert);
  sqlite3_stmt* conv = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT OR REPLACE INTO msgSeqTable (peer_id, msg_uid, unread_count, ext_int, conv_type, "
                           "peer_name, peer_avatar, lastestmsg_time, ext_varchar) values(?,?,?,?,?,?,?,?,?)",
                           -1, &conv, nullptr),
        db, "prepare");
  for (int c = 0; c < kConversations; ++c) {
    const std::string peer = std::to_string(20000 + c);
    sqlite3_bind_text(conv, 1, peer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(conv, 2, latest[c]);
    sqlite3_bind_int(conv, 3, c % 3);
    sqlite3_bind_int(conv, 4, 0);
    sqlite3_bind_int(conv, 5, 0);
    sqlite3_bind_text(conv, 6, "小明", -1, SQLITE_STATIC);
    sqlite3_bind_text(conv, 7, "avatar", -1, SQLITE_STATIC);
    sqlite3_bind_int(conv, 8, 0);
    sqlite3_bind_null(conv, 9);
    check(sqlite3_step(conv), db, "conversation");
    sqlite3_reset(conv);
  }
  sqlite3_finalize(conv);
  sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The sandbox: a signed-in account (account file and user record), this
// version started before, and the store. Returns the store's path.
std::string preparedSandbox() {
  static std::string path = [] {
    const std::string root = cacheRoot();
    base::Error error;
    if (!base::Sandbox::setup(root, &error)) {
      std::fprintf(stderr, "sandbox: %s\n", error.description.c_str());
      std::abort();
    }
    const std::string done = root + "/complete";
    {
      auto engine = KorvaleEngine::make(engineOptions());
      KorvaleEngine::setSharedInstanceForTesting(engine);
      engine->setUid(kUid);
      const std::string store = engine->getCurrentAccoutDocDirectory() + "/DB/" + std::string(KRMsgDataBase::kFileName);
      if (!base::file::exists(done)) {
        std::fprintf(stderr, "building the launch store (once) in %s\n", root.c_str());
        engine->setAccountID(std::string("ann"));
        engine->setUserPassword(std::string("secret-pw"));
        engine->saveAccount();
        auto user = std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic({{"id", kUid}, {"nickname", "Ann"}, {"screen_name", "Ann"}});
        engine->setUserInfo(user);
        engine->saveUserInfo();
        KRSettingConfig::saveEnterVersion();
        base::file::createDirectories(engine->getCurrentAccoutDocDirectory() + "/DB");
        base::file::remove(store);
        buildStore(store);
        std::fclose(std::fopen(done.c_str(), "w"));
      }
      KorvaleEngine::purgeSharedInstance();
      return store;
    }
  }();
  return path;
}

void purgeApplication() {
  KRAppDelegateInterface::install(nullptr);
  MyStatusBarManager::logout();
  MyStatusBarOverlay::purgeSharedInstance();
  ui::Application::purgeSharedInstance();
  KRMsgManager::purgeSharedInstance();
  KRMediaPlayer::purgeSharedInstance();
  KRGroupsManager::purgeSharedInstance();
  KRContactsManager::purgeSharedInstance();
  KRFeedPulishManager::purgeSharedInstance();
  KRPbMatchManager::purgeSharedInstance();
  KRSettingConfig::logout();
  KRSettingConfig::resetVersionCacheForTesting();
  KorvaleEngine::purgeSharedInstance();
  base::MainQueue::shared().runFor(0.01);
}

constexpr const char* kNotShown = "the tabs or the whole conversation list did not come";
constexpr const char* kWrongCount = "wrong conversation count";

// What the last run left behind settles, and the heap it freed goes back, so
// that the next run starts as a fresh process would.
void settle() {
  base::MainQueue::shared().runFor(0.05);
  malloc_trim(0);
}

struct LaunchTimes {
  double firstFrame = -1;  // seconds; negative when the tabs did not come
  double fullList = -1;    // seconds; negative when the rest of the list did not come
};

// One launch until the first frame and then until the whole conversation
// list is loaded, then the closing (not measured).
LaunchTimes launchOnce() {
  const double start = base::Clock::uptime();
  auto engine = KorvaleEngine::make(engineOptions());
  KorvaleEngine::setSharedInstanceForTesting(engine);
  auto delegate = AppDelegate::make();
  ui::Application::shared().setDelegate(delegate);
  ui::Application::shared().launch();
  auto& messages = KRMsgManager::shareInstance();
  auto shown = [&] {
    return delegate->mainTabRoot() && engine->hasAddListener() && !messages.loadedConversations().empty();
  };
  auto full = [&] {
    return !messages.hasRemainingConversations() && messages.loadedConversations().size() == size_t(kConversations);
  };
  LaunchTimes times;
  if (shown() || base::MainQueue::shared().runFor(10, shown)) {
    times.firstFrame = base::Clock::uptime() - start;
    if (full() || base::MainQueue::shared().runFor(10, full)) times.fullList = base::Clock::uptime() - start;
  }
  // Closing is not measured; what it leaves behind settles before the next launch.
  ui::Application::shared().setDelegate(nullptr);
  delegate.reset();
  engine.reset();
  purgeApplication();
  settle();
  return times;
}

void BM_LaunchToTabsWithManagers(benchmark::State& state) {
  preparedSandbox();
  KRUtilsSetup::install();
  for (auto _ : state) {
    const LaunchTimes times = launchOnce();
    if (times.fullList < 0) {
      state.SkipWithError(kNotShown);
      return;
    }
    state.SetIterationTime(times.firstFrame);
  }
}
BENCHMARK(BM_LaunchToTabsWithManagers)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(bench::minTime(3));

// Opening the store and reading the conversation rows with their latest
// messages, nothing built. False when a row or message is missing.
bool readConversationsRaw(const std::string& path) {
  struct Row {
    std::string peerId, name, avatar, body, ext;
    int64_t msgUid = 0, time = 0;
    int unread = 0;
  };
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  std::vector<Row> rows;
  rows.reserve(kConversations);
  std::string ids;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM msgSeqTable", -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    Row r;
    r.peerId = columnText(s, 0);
    r.msgUid = sqlite3_column_int64(s, 1);
    r.unread = sqlite3_column_int(s, 2);
    r.time = sqlite3_column_int64(s, 7);
    r.name = columnText(s, 8);
    r.avatar = columnText(s, 9);
    if (!ids.empty()) ids += ",";
    ids += std::to_string(r.msgUid);
    rows.push_back(std::move(r));
  }
  sqlite3_finalize(s);
  size_t matched = 0;
  const std::string sql = "SELECT msg_uid, msg_body, ext_content FROM msgTable WHERE msg_uid in (" + ids + ")";
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    rows[matched % rows.size()].body = columnText(s, 1);
    rows[matched % rows.size()].ext = columnText(s, 2);
    ++matched;
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  benchmark::DoNotOptimize(rows);
  return rows.size() == size_t(kConversations) && matched == size_t(kConversations);
}

void BM_OpenStoreAndReadConversationsRaw(benchmark::State& state) {
  const std::string path = preparedSandbox();
  for (auto _ : state)
    if (!readConversationsRaw(path)) state.SkipWithError(kWrongCount);
}
BENCHMARK(BM_OpenStoreAndReadConversationsRaw)->Unit(benchmark::kMillisecond)->MinTime(bench::minTime(3));

// Both in turn within each iteration, each after the same settling and with
// the heap given back, so that a busy spell of the machine falls on both
// alike: the time is the launch's to the first frame, "raw_ms" the raw
// read's, "ratio" launch over raw, "full_ms" the launch's to the whole list.
void BM_RawAndLaunchInTurn(benchmark::State& state) {
  const std::string path = preparedSandbox();
  KRUtilsSetup::install();
  double launchTotal = 0, rawTotal = 0, fullTotal = 0;
  for (auto _ : state) {
    const double rawStart = base::Clock::uptime();
    const bool read = readConversationsRaw(path);
    const double raw = base::Clock::uptime() - rawStart;
    settle();
    const LaunchTimes launch = launchOnce();
    if (launch.fullList < 0 || !read) {
      state.SkipWithError(launch.fullList < 0 ? kNotShown : kWrongCount);
      return;
    }
    state.SetIterationTime(launch.firstFrame);
    launchTotal += launch.firstFrame;
    fullTotal += launch.fullList;
    rawTotal += raw;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["full_ms"] = 1000 * fullTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? launchTotal / rawTotal : 0;
}
BENCHMARK(BM_RawAndLaunchInTurn)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(bench::minTime(3));

}  // namespace

int main(int argc, char** argv) {
  base::markMainThread();
  base::Sandbox::setBundlePath(PARLIX_BENCH_BUNDLE_DIR);
  // The launch measured is the offline one: what it starts in the background
  // (configuration, upgrade check, statistics, avatars) fails at once at a
  // closed local port instead of waiting on a name server.
  test::pointHostsAtAClosedPort();
  benchmark::Initialize(&argc, argv);
  base::Log::setMinLevel(base::LogLevel::error);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  purgeApplication();
  return 0;
}
