// Launch of the application with a stored signed-in account whose message
// store holds 1,000 conversations in 1,000,000 messages (PARLIX_BENCH_MESSAGES
// sets the number of messages), until the first frame: the tab root shown
// with the managers logged in and the rows the conversation list's first
// screen shows read. Against it, what that first frame needs of the store
// with plain SQLite: opening the same file, reading every row's summary (its
// peer, unread count, type and latest message's time, which choose the rows
// shown) and then the rows the first screen shows with their latest
// messages, the same number as the launch shows.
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
// The sandbox with the account and its store is built once per number of
// messages and kept under the build folder (bench-cache/launch-<messages>,
// launch-smoke-<messages> for a smoke run); delete it to build it again.
// Each run of the program launches in a copy of it (beside it, removed at
// the end), so every run starts from the same files; the application runs
// with both bundles, the checkout's and the one the build generates.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ChatTexts.h"
#include "bench/RawSqlite.h"
#include "bench/Smoke.h"
#include "bench/StoredConversation.h"
#include "Engine/Common/PinyinUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/KRUtilsSetup.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "app/AppDelegate.h"
#include "chat/ConversationCell.h"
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
#include "platform/ui/Screen.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;
using bench::columnText;

constexpr const char* kUid = "10001";
const int kTotalMessages = bench::messagesSetting(1000000, 3000);
// Every conversation has a message.
const int kConversations = std::min(bench::sized(1000, 30), kTotalMessages);
constexpr int64_t kStartTime = 1796083200;

// The kept sandbox of this size; a smoke run keeps its own.
std::string cacheRoot() {
  return std::string(PARLIX_BENCH_CACHE_DIR) + (bench::smokeRun() ? "/launch-smoke-" : "/launch-") +
         std::to_string(kTotalMessages);
}
// The copy this run launches in.
std::string runRoot() { return cacheRoot() + ".run-" + std::to_string(getpid()); }

// Copies left by runs that ended without cleaning up (a crash, a kill).
void removeLeftRuns() {
  const std::filesystem::path cache(cacheRoot());
  const std::string prefix = cache.filename().string() + ".run-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(cache.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const pid_t pid = pid_t(std::atol(name.c_str() + prefix.size()));
    if (pid > 0 && kill(pid, 0) == 0) continue;  // another run in progress
    base::file::remove(entry.path().string());
  }
}

// The list's rows on the first screen, as the application reckons them.
size_t firstScreenRows() {
  return size_t(ui::Screen::mainScreen().bounds().height() / ConversationCell::kRowHeight) + 2;
}

// Names and texts as varied as a person's: a name per conversation, and no
// two messages alike.
std::string nameOf(int conversation) {
  static constexpr std::array<const char*, 20> kFamily = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                                          "徐", "孙", "马", "朱", "胡", "郭", "何", "林", "罗", "高"};
  static constexpr std::array<const char*, 25> kGiven = {"晓明", "丽华", "建国", "秀英", "志强", "海燕", "文杰",
                                                         "静怡", "子轩", "梓涵", "浩然", "欣怡", "宇航", "雨萱",
                                                         "俊杰", "佳琪", "明辉", "婷婷", "国栋", "思远", "嘉怡",
                                                         "天佑", "诗涵", "立新", "慧敏"};
  std::string name = std::string(kFamily[size_t(conversation) % kFamily.size()]) +
                     kGiven[size_t(conversation / int(kFamily.size())) % kGiven.size()];
  if (conversation >= int(kFamily.size() * kGiven.size())) name += std::to_string(conversation);
  return name;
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
    const std::string name = nameOf(c);
    const std::string body = "{\"id\":1,\"body\":\"" + bench::chatLine(uint64_t(id)) + "\"}";
    const std::string ext = "{\"uinfo\":{\"id\":\"" + peer + "\",\"name\":\"" + name + "\"},\"message_iden\":\"m" +
                            std::to_string(id) + "\"}";
    const std::string ser = std::string(kUid) + "-conv-" + peer + "-" + std::to_string(id);
    sqlite3_bind_int64(insert, 1, id);
    sqlite3_bind_text(insert, 2, peer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, body.c_str(), -1, SQLITE_TRANSIENT);
    const std::string avatar = "http://127.0.0.1/avatars/" + peer + ".jpg";
    sqlite3_bind_text(insert, 5, avatar.c_str(), -1, SQLITE_TRANSIENT);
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
    const std::string name = nameOf(c);
    const std::string avatar = "http://127.0.0.1/avatars/" + peer + ".jpg";
    sqlite3_bind_text(conv, 1, peer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(conv, 2, latest[c]);
    sqlite3_bind_int(conv, 3, c % 3);
    sqlite3_bind_int(conv, 4, 0);
    sqlite3_bind_int(conv, 5, 0);
    sqlite3_bind_text(conv, 6, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(conv, 7, avatar.c_str(), -1, SQLITE_TRANSIENT);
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
// version started before, and the store, opened once by the store itself as
// the run before would have. Built in this run's copy and kept from there;
// later runs copy the kept one. Returns the store's path in the copy.
std::string preparedSandbox() {
  static std::string path = [] {
    const std::string cache = cacheRoot();
    const std::string run = runRoot();
    removeLeftRuns();
    const bool kept = base::file::exists(cache + "/complete");
    base::Error error;
    if (kept && !base::file::copy(cache, run, &error)) {
      std::fprintf(stderr, "copying %s: %s\n", cache.c_str(), error.description.c_str());
      std::abort();
    }
    if (!base::Sandbox::setup(run, &error)) {
      std::fprintf(stderr, "sandbox: %s\n", error.description.c_str());
      std::abort();
    }
    auto engine = KorvaleEngine::make(engineOptions());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    engine->setUid(kUid);
    const std::string store = engine->getCurrentAccoutDocDirectory() + "/DB/" + std::string(KRMsgDataBase::kFileName);
    if (!kept) {
      std::fprintf(stderr, "building the launch store (once) in %s\n", cache.c_str());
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
      // The rows the plain inserts left to check are checked now, not in the
      // first measured launch.
      KRMsgDataBase::openAtPath(kUid, store);
      std::fclose(std::fopen((run + "/complete").c_str(), "w"));
      base::file::remove(cache);
      if (!base::file::copy(run, cache, &error)) {
        std::fprintf(stderr, "keeping %s: %s\n", cache.c_str(), error.description.c_str());
        std::abort();
      }
    }
    KorvaleEngine::purgeSharedInstance();
    return store;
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
constexpr const char* kOtherRows = "the first frame read another number of rows than the raw read";

// What the last run left behind settles, and the heap it freed goes back, so
// that the next run starts as a fresh process would.
void settle() {
  base::MainQueue::shared().runFor(0.05);
  malloc_trim(0);
}

struct LaunchTimes {
  double firstFrame = -1;  // seconds; negative when the tabs did not come
  double fullList = -1;    // seconds; negative when the rest of the list did not come
  size_t firstFrameRows = 0;  // the conversation rows read for the first frame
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
    times.firstFrameRows = messages.loadedConversations().size();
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

// What the first frame needs of the store, nothing built: opening it,
// every row's summary, and then the `shown` newest rows with their latest
// messages. False when a row or message is missing.
bool readFirstScreenRaw(const std::string& path, size_t shown) {
  struct Summary {
    std::string peerId;
    int64_t time = 0;
  };
  struct Row {
    std::string peerId, name, avatar, body, ext, sender, serverId;
    int64_t msgUid = 0, time = 0, createTime = 0;
    int unread = 0, status = 0, type = 0;
  };
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // Read as the store reads, from the mapped file.
  sqlite3_exec(db, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
  std::vector<Summary> summaries;
  summaries.reserve(size_t(kConversations));
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT s.peer_id, s.unread_count, s.conv_type, m.msg_uid, m.create_time, m.group_msg FROM "
                     "msgSeqTable s LEFT JOIN msgTable m ON m.msg_uid=s.msg_uid",
                     -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    if (sqlite3_column_type(s, 3) == SQLITE_NULL) continue;
    summaries.push_back({columnText(s, 0), sqlite3_column_int64(s, 4)});
  }
  sqlite3_finalize(s);
  const size_t n = std::min(shown, summaries.size());
  std::partial_sort(summaries.begin(), summaries.begin() + ptrdiff_t(n), summaries.end(),
                    [](const Summary& a, const Summary& b) { return a.time != b.time ? a.time > b.time : a.peerId < b.peerId; });
  std::string sql =
      "SELECT s.peer_id, s.msg_uid, s.unread_count, s.lastestmsg_time, s.peer_name, s.peer_avatar, m.msg_body, "
      "m.ext_content, m.sender_id, m.ser_msgid, m.create_time, m.status, m.type FROM msgSeqTable s LEFT JOIN msgTable m "
      "ON m.msg_uid=s.msg_uid WHERE s.peer_id IN (";
  for (size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
  sql += ")";
  std::vector<Row> rows;
  rows.reserve(n);
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  for (size_t i = 0; i < n; ++i)
    sqlite3_bind_text(s, int(i + 1), summaries[i].peerId.data(), int(summaries[i].peerId.size()), SQLITE_STATIC);
  size_t matched = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    Row r;
    r.peerId = columnText(s, 0);
    r.msgUid = sqlite3_column_int64(s, 1);
    r.unread = sqlite3_column_int(s, 2);
    r.time = sqlite3_column_int64(s, 3);
    r.name = columnText(s, 4);
    r.avatar = columnText(s, 5);
    if (sqlite3_column_type(s, 6) != SQLITE_NULL) ++matched;
    r.body = columnText(s, 6);
    r.ext = columnText(s, 7);
    r.sender = columnText(s, 8);
    r.serverId = columnText(s, 9);
    r.createTime = sqlite3_column_int64(s, 10);
    r.status = sqlite3_column_int(s, 11);
    r.type = sqlite3_column_int(s, 12);
    rows.push_back(std::move(r));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  benchmark::DoNotOptimize(rows);
  return summaries.size() == size_t(kConversations) && rows.size() == n && matched == n;
}

void BM_OpenStoreAndReadFirstScreenRaw(benchmark::State& state) {
  const std::string path = preparedSandbox();
  for (auto _ : state)
    if (!readFirstScreenRaw(path, firstScreenRows())) state.SkipWithError(kWrongCount);
}
BENCHMARK(BM_OpenStoreAndReadFirstScreenRaw)->Unit(benchmark::kMillisecond)->MinTime(bench::minTime(3));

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
    const bool read = readFirstScreenRaw(path, firstScreenRows());
    const double raw = base::Clock::uptime() - rawStart;
    settle();
    const LaunchTimes launch = launchOnce();
    if (launch.fullList < 0 || !read) {
      state.SkipWithError(launch.fullList < 0 ? kNotShown : kWrongCount);
      return;
    }
    // The floor reads what the first frame read, no more and no less.
    if (launch.firstFrameRows != std::min(firstScreenRows(), size_t(kConversations))) {
      state.SkipWithError(kOtherRows);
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
  base::Sandbox::setGeneratedBundlePath(PARLIX_BENCH_GENERATED_BUNDLE_DIR);
  // A launch without the generated resources (the pinyin table, the drawn
  // pictures) does less than a person's.
  if (base::Sandbox::pathForResource(PinyinUtils::kTableResourceName, PinyinUtils::kTableResourceType).empty() ||
      base::Sandbox::pathForResource("s_n_tabbar_item_selected_bg@2x", "png").empty()) {
    std::fprintf(stderr, "the generated bundle is missing in %s\n", PARLIX_BENCH_GENERATED_BUNDLE_DIR);
    return 1;
  }
  // The launch measured is the offline one: what it starts in the background
  // (configuration, upgrade check, statistics, avatars) fails at once at a
  // closed local port instead of waiting on a name server.
  test::pointHostsAtAClosedPort();
  benchmark::Initialize(&argc, argv);
  base::Log::setMinLevel(base::LogLevel::error);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  purgeApplication();
  // The kept sandbox stays; this run's copy goes.
  if (base::Sandbox::isSetUp()) base::file::remove(runRoot());
  return 0;
}
