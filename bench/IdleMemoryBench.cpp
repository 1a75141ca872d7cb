// What the client holds in memory when it sits idle, signed in, as
// scripts/run starts it: the local service program with its demo world, the
// client program on a new sandbox with its device view, a page watching the
// screen (asking for its patches as the browser page does), the demo account
// signed in through the welcome screen and the intro pages clicked through as
// a person does, then PARLIX_BENCH_IDLE_SECONDS (default 30; 1 in a smoke
// run) of nothing. Then the client's mappings are read from /proc and its
// heap from the device view's dump.
//
// Against it, in turn in every iteration: a bare process that links the same
// libraries (this program started again with --bare) and runs nothing. The
// counters, in MB: rss, anon (anonymous pages: heap, stacks, library data),
// file (file pages: the program, the shared libraries, fonts, other files),
// heap (what the allocator has handed out), for the client (signed_in_…) and
// the bare process (bare_…); rss_ratio is the client's resident size over
// the bare one's. The time is the whole round (not a figure to read).
//
// Everything lives in a temporary folder that is removed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "bench/Smoke.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace parlix;

constexpr const char* kAccount = "13800000001";
constexpr const char* kViewKey = "parlix-bench-idle-memory";

double idleSeconds() {
  if (const char* given = std::getenv("PARLIX_BENCH_IDLE_SECONDS"); given && *given) return std::atof(given);
  return bench::sized(30.0, 1.0);
}

// ---- What a process holds ----

struct Footprint {
  double anon = 0, file = 0, program = 0, libraries = 0, fonts = 0, otherFiles = 0, heap = 0;
  int threads = 0;
  double rss() const { return anon + file; }
};

constexpr double kMB = 1024.0 * 1024.0;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The resident pages of process `pid` by what they map; `program` is the
// program's own file.
Footprint footprintOf(pid_t pid, const std::string& program) {
  Footprint f;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line, path;
  std::string canonicalProgram = program.empty() ? "" : fs::weakly_canonical(program).string();
  while (std::getline(smaps, line)) {
    std::istringstream in(line);
    std::string first;
    in >> first;
    if (first.empty()) continue;
    if (first.back() != ':') {  // a mapping's first line: range perms offset dev inode [path]
      std::string perms, offset, dev, inode;
      in >> perms >> offset >> dev >> inode;
      path.clear();
      std::getline(in >> std::ws, path);
      continue;
    }
    double kb = 0;
    in >> kb;
    const double bytes = kb * 1024;
    if (first == "Anonymous:") {
      f.anon += bytes;
    } else if (first == "Rss:" && !path.empty() && path.front() == '/') {
      // A file's resident pages less its copied ones (counted as anonymous).
      f.file += bytes;
      double* part = &f.otherFiles;
      if (path == canonicalProgram) part = &f.program;
      else if (path.find(".so") != std::string::npos) part = &f.libraries;
      else if (endsWith(path, ".ttf") || endsWith(path, ".ttc") || endsWith(path, ".otf")) part = &f.fonts;
      *part += bytes;
    }
  }
  // The anonymous pages inside file mappings were counted with the file.
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  double rss = 0, anon = 0;
  while (std::getline(rollup, line)) {
    std::istringstream in(line);
    std::string key;
    double kb = 0;
    in >> key >> kb;
    if (key == "Rss:") rss = kb * 1024;
    if (key == "Anonymous:") anon = kb * 1024;
  }
  const double fileOnly = rss - anon;
  if (f.file > 0) {
    const double scale = fileOnly / f.file;
    f.program *= scale, f.libraries *= scale, f.fonts *= scale, f.otherFiles *= scale;
  }
  f.file = fileOnly;
  f.anon = anon;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
  return f;
}

// ---- Child processes ----

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // Output and errors go to `log` ("" keeps this program's).
  bool start(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  pid_t pid() const { return pid_; }

  // The exit status, or nothing while it runs after `seconds`.
  std::optional<int> wait(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  // Asks it to stop, then makes it.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait(20)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
};

// Runs a program to its end; true when it exits with 0.
bool runToEnd(const std::vector<std::string>& args, const std::string& log) {
  Child child;
  if (!child.start(args, log)) return false;
  auto status = child.wait(60);
  return status && *status == 0;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first match of `pattern` in file `path`, waiting (bounded) while `child` runs.
std::optional<std::smatch> waitForLine(const std::string& path, const std::regex& pattern, Child& child,
                                       double seconds, std::string* text) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    *text = readText(path);
    std::smatch m;
    if (std::regex_search(*text, m, pattern)) return m;
    if (child.wait(0)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// ---- The service, once for the whole run ----

struct Run {
  fs::path work;
  Child service;
  std::string settings;
  std::string error;

  bool start() {
    std::string pattern = (fs::temp_directory_path() / "parlix-bench-idle-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fail("no temporary folder");
    work = pattern;
    const std::string log = (work / "service.log").string();
    const std::string key = (work / "gateway-key.pem").string();
    const std::string cookie = std::to_string(std::random_device()() & 0x7fffffff);
    if (!service.start({PARLIX_SERVICE_PROGRAM, "--data", (work / "service").string(), "--public-key-out", key,
                        "--relay-cookie", cookie},
                       log)) {
      return fail("the service does not start");
    }
    std::string text;
    if (!waitForLine(log, std::regex("\nstatistics listening on |^statistics listening on "), service, 60, &text))
      return fail("the service did not start: " + text);
    settings = (work / "settings.json").string();
    const std::string tool = std::string(PARLIX_SOURCE_DIR) + "/scripts/client_settings.py";
    const std::string toolLog = (work / "settings.log").string();
    if (!runToEnd({"python3", tool, "service", "--log", log, "--key", key, "--relay-cookie", cookie, "--out", settings},
                  toolLog) ||
        !runToEnd({"python3", tool, "account", "--settings", settings, "--world",
                   std::string(PARLIX_SOURCE_DIR) + "/service/demo-world.json", "--account", kAccount},
                  toolLog)) {
      return fail("the client's settings: " + readText(toolLog));
    }
    return true;
  }

  bool fail(std::string why) {
    error = std::move(why);
    return false;
  }

  ~Run() {
    service.stop();
    std::error_code ignored;
    if (!work.empty()) fs::remove_all(work, ignored);
  }
};

Run& theRun() {
  static Run run;
  return run;
}

// ---- The client, driven through its device view ----

struct DumpLine {
  std::string cls, text;
  double x = 0, y = 0;
};

std::vector<DumpLine> parseDump(const std::string& dump) {
  static const std::regex line(R"re(^\s*(\w+) \([^)]*\) @([\d.-]+),([\d.-]+)(?: "(.*?)")?)re");
  std::vector<DumpLine> out;
  std::istringstream in(dump);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_search(text, m, line)) out.push_back({m[1], m[4], std::stod(m[2]), std::stod(m[3])});
  }
  return out;
}

class View {
 public:
  explicit View(int port)
      : port_(port), control_("127.0.0.1", port), headers_{{"Cookie", cookie()}} {
    control_.set_keep_alive(true);
    control_.set_read_timeout(30, 0);
  }

  std::string cookie() const { return "parlix_view_key_" + std::to_string(port_) + "=" + kViewKey; }

  std::string dump() {
    auto res = control_.Get("/dump", headers_);
    return res && res->status == 200 ? res->body : std::string();
  }

  bool pointer(const char* phase, double x, double y) {
    const std::string body = "{\"type\":\"pointer\",\"phase\":\"" + std::string(phase) + "\",\"x\":" +
                             std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
    auto res = control_.Post("/input", headers_, body, "application/json");
    return res && res->status == 200;
  }

  void click(double x, double y) {
    pointer("down", x, y);
    pointer("up", x, y);
  }

  // A flick to the left across the middle of the screen.
  void flick() {
    pointer("down", 280, 300);
    for (double x : {200.0, 120.0, 40.0}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pointer("move", x, 300);
    }
    pointer("up", 40, 300);
  }

  // Waits (bounded) until `found` says yes of a dump; the last dump.
  std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& found, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      std::string d = dump();
      if (!d.empty() && found(d)) return d;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

  // As the browser page does: the patches since the frame shown, again and again.
  void startWatching() {
    watcher_ = std::thread([this] {
      httplib::Client c("127.0.0.1", port_);
      c.set_keep_alive(true);
      c.set_read_timeout(30, 0);
      uint64_t shown = 0;
      while (!stopWatching_) {
        if (auto res = c.Get("/patches?since=" + std::to_string(shown), headers_); res && res->status == 200)
          shown = std::strtoull(res->get_header_value("X-Frame").c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }

  ~View() {
    stopWatching_ = true;
    if (watcher_.joinable()) watcher_.join();
  }

 private:
  int port_;
  httplib::Client control_;
  httplib::Headers headers_;
  std::atomic<bool> stopWatching_{false};
  std::thread watcher_;
};

bool hasTabBar(const std::string& dump) {
  static const std::regex tabBar(R"((^|\n)\s*(KR)?TabBar(View)? )");
  return std::regex_search(dump, tabBar);
}

std::optional<DumpLine> signInButton(const std::string& dump) {
  for (const auto& l : parseDump(dump))
    if (l.cls == "Button" && l.text.find("登录") != std::string::npos) return l;
  return std::nullopt;
}

// The welcome screen's sign-in (its fields hold the demo account), then the
// intro pages as a person pages through them.
bool signIn(View& view, std::string* why) {
  auto welcome = view.waitFor([](const std::string& d) { return signInButton(d).has_value(); }, 60);
  if (!welcome) return *why = "no welcome screen", false;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its slide-in ends
  const DumpLine button = *signInButton(*welcome);
  view.click(button.x, button.y);
  auto landed = view.waitFor(
      [](const std::string& d) { return hasTabBar(d) || d.find("XKIntroView") != std::string::npos; }, 60);
  if (!landed) return *why = "no tabs after signing in:\n" + view.dump(), false;
  for (int page = 0; page < 8 && !hasTabBar(*landed); ++page) {
    // The last page's button, once it is the page shown.
    static const std::regex enterButton(R"re((^|\n)\s*Button \([^)]*\) @([\d.-]+),([\d.-]+) .*"进入")re");
    std::optional<DumpLine> enter;
    if (std::smatch m; std::regex_search(*landed, m, enterButton) && std::stod(m[2]) > 0 && std::stod(m[2]) < 320)
      enter = DumpLine{"Button", "进入", std::stod(m[2]), std::stod(m[3])};
    if (enter) view.click(enter->x, enter->y);
    else view.flick();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    landed = view.dump();
  }
  if (!view.waitFor(hasTabBar, 30)) return *why = "the intro pages did not lead to the tabs:\n" + view.dump(), false;
  return true;
}

std::optional<double> heapOfDump(const std::string& dump) {
  static const std::regex heap(R"((^|\n)heap-in-use: (\d+))");
  std::smatch m;
  if (!std::regex_search(dump, m, heap)) return std::nullopt;
  return std::stod(m[2]);
}

// One signed-in client, idle, measured; nothing when it did not get there.
std::optional<Footprint> idleClient(int round, std::string* why) {
  Run& run = theRun();
  const fs::path sandbox = run.work / ("client-" + std::to_string(round));
  const std::string tool = std::string(PARLIX_SOURCE_DIR) + "/scripts/client_settings.py";
  // The demo clients have the call module switched on, as scripts/run leaves them.
  if (!runToEnd({"python3", tool, "calls-on", "--sandbox", sandbox.string()}, (run.work / "calls-on.log").string()))
    return *why = "cannot switch calls on", std::nullopt;
  const std::string out = (run.work / "client.out").string();
  Child client;
  if (!client.start({PARLIX_CLIENT_PROGRAM, "--bundle", std::string(PARLIX_SOURCE_DIR) + "/resources",
                     "--generated-bundle", PARLIX_GENERATED_BUNDLE_DIR, "--sandbox", sandbox.string(), "--settings",
                     run.settings, "--view-port", "0", "--view-key", kViewKey, "--location", "39.9948,116.4640",
                     "--camera", PARLIX_DEMO_CAMERA_DIR},
                    out)) {
    return *why = "the client does not start", std::nullopt;
  }
  std::optional<Footprint> measured;
  {
    std::string text;
    auto open = waitForLine(out, std::regex(R"(open http://127\.0\.0\.1:(\d+)/)"), client, 120, &text);
    if (!open) {
      *why = "the client did not open its view: " + text;
    } else {
      View view(std::stoi((*open)[1]));
      view.startWatching();
      if (signIn(view, why)) {
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds()));
        const std::string dump = view.dump();
        Footprint f = footprintOf(client.pid(), PARLIX_CLIENT_PROGRAM);
        if (auto heap = heapOfDump(dump)) {
          f.heap = *heap;
          measured = f;
        } else {
          *why = "the dump tells no heap:\n" + dump;
        }
      }
    }
  }
  client.stop();
  std::error_code ignored;
  fs::remove_all(sandbox, ignored);
  return measured;
}

// This program again, bare: it loads what it links and reports.
std::optional<Footprint> bareProcess(std::string* why) {
  const std::string out = (theRun().work / "bare.out").string();
  if (!runToEnd({"/proc/self/exe", "--bare"}, out)) return *why = "the bare process failed", std::nullopt;
  Footprint f;
  std::istringstream in(readText(out));
  in >> f.anon >> f.file >> f.program >> f.libraries >> f.fonts >> f.otherFiles >> f.heap >> f.threads;
  if (!in) return *why = "the bare process told nothing", std::nullopt;
  return f;
}

void report(benchmark::State& state, const std::string& prefix, const Footprint& f) {
  auto& c = state.counters;
  c[prefix + "rss_mb"] = f.rss() / kMB;
  c[prefix + "anon_mb"] = f.anon / kMB;
  c[prefix + "heap_mb"] = f.heap / kMB;
  c[prefix + "file_mb"] = f.file / kMB;
  c[prefix + "file_program_mb"] = f.program / kMB;
  c[prefix + "file_libraries_mb"] = f.libraries / kMB;
  c[prefix + "file_fonts_mb"] = f.fonts / kMB;
  c[prefix + "file_other_mb"] = f.otherFiles / kMB;
  c[prefix + "threads"] = f.threads;
}

void BM_BareAndIdleSignedInClientInTurn(benchmark::State& state) {
  Run& run = theRun();
  if (run.work.empty() && !run.start()) {
    state.SkipWithError(run.error.c_str());
    return;
  }
  if (!run.error.empty()) {
    state.SkipWithError(run.error.c_str());
    return;
  }
  static int round = 0;
  Footprint bare, client;
  for (auto _ : state) {
    std::string why;
    auto b = bareProcess(&why);
    auto c = b ? idleClient(++round, &why) : std::nullopt;
    if (!c) {
      state.SkipWithError(why.c_str());
      return;
    }
    bare = *b;
    client = *c;
  }
  report(state, "signed_in_", client);
  report(state, "bare_", bare);
  state.counters["rss_ratio"] = bare.rss() > 0 ? client.rss() / bare.rss() : 0;
}
BENCHMARK(BM_BareAndIdleSignedInClientInTurn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--bare") {
    // The client's code is linked in (and so every library it needs), never run.
    static auto* volatile linked = &AppDelegate::make;
    (void)linked;
    Footprint f = footprintOf(::getpid(), fs::read_symlink("/proc/self/exe").string());
    const struct mallinfo2 heap = mallinfo2();
    std::printf("%.0f %.0f %.0f %.0f %.0f %.0f %zu %d\n", f.anon, f.file, f.program, f.libraries, f.fonts,
                f.otherFiles, heap.uordblks + heap.hblkhd, f.threads);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
