#include "platform/base/Log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "platform/base/DateFormatter.h"

namespace parlix::base {
namespace log {

// "%L" prints our level names instead of spdlog's.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::err:
      case spdlog::level::critical: name = "error"; break;
      case spdlog::level::warn: name = "warning"; break;
      case spdlog::level::info: name = "info"; break;
      default: name = "verbose"; break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> makeFormatter(bool color) {
  auto f = std::make_unique<spdlog::pattern_formatter>();
  f->add_flag<LevelFlag>('L');
  f->set_pattern(color ? "%Y-%m-%d %H:%M:%S.%e %t %^%L%$ [%s:%# %!] %v"
                       : "%Y-%m-%d %H:%M:%S.%e %t %L [%s:%# %!] %v");
  return f;
}

// The queue to the log's thread is bounded: a writer that finds it full
// waits, so lines are never dropped and a burst never grows without end.
constexpr size_t kQueuedLines = 1024;
constexpr size_t kQueuedBytes = 1 << 20;
// Lines gather this long before the log's thread takes them: waking it for
// every line cost the logging thread a system call each.
constexpr auto kGathering = std::chrono::milliseconds(5);

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  CaptureSink() { set_formatter_(makeFormatter(false)); }

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::string line(buf.data(), buf.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines_.push_back(std::move(line));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

spdlog::level::level_enum toSpd(LogLevel level) {
  switch (level) {
    case LogLevel::error: return spdlog::level::err;
    case LogLevel::warning: return spdlog::level::warn;
    case LogLevel::info: return spdlog::level::info;
    case LogLevel::verbose: break;
  }
  return spdlog::level::debug;
}

// A line on its way to the sinks; file and function are the literals the
// macros pass.
struct Entry {
  spdlog::log_clock::time_point time;
  size_t threadId = 0;
  LogLevel level = LogLevel::info;
  const char* file = "";
  const char* function = "";
  int line = 0;
  std::string message;
};

struct LogState {
  std::atomic<int> minLevel{static_cast<int>(LogLevel::info)};
  // Held while the log's thread is started or stopped, so that one is never
  // started before the last has ended.
  std::mutex lifecycle;

  // The queue and the log's thread.
  std::mutex mutex;
  std::condition_variable lineCame;   // the log's thread waits for lines
  std::condition_variable roomCame;   // writers wait for room
  std::condition_variable linesDone;  // flush() waits for its lines
  std::vector<Entry> queue;
  size_t queuedBytes = 0;
  uint64_t queued = 0;    // lines ever queued
  uint64_t written = 0;   // of them, through the sinks, which are flushed
  bool running = false;   // the log's thread and its sinks are in place
  bool waiting = false;   // the log's thread waits for a first line
  bool gathering = false; // the log's thread lets lines gather
  bool urgent = false;    // take the lines now: an error, a full queue, a flush
  bool stopping = false;
  std::thread thread;

  // The sinks, used by the log's thread and replaced by setup().
  std::mutex sinkMutex;
  std::vector<spdlog::sink_ptr> sinks;
  std::shared_ptr<CaptureSink> capture;  // kept across setup()
};

// Never destroyed: other objects may log while the process exits.
LogState& state() {
  static LogState* s = [] {
    auto* created = new LogState;
    std::atexit([] { Log::flush(); });
    return created;
  }();
  return *s;
}

// Writes the batch and flushes the sinks, so the file is never far behind.
void writeToSinks(LogState& s, std::vector<Entry>& batch) {
  std::lock_guard<std::mutex> lock(s.sinkMutex);
  for (Entry& e : batch) {
    const std::string redacted = redactSecrets(e.message);
    spdlog::details::log_msg msg(e.time, spdlog::source_loc{e.file, e.line, e.function}, "parlix", toSpd(e.level),
                                 spdlog::string_view_t(redacted.data(), redacted.size()));
    msg.thread_id = e.threadId;
    for (auto& sink : s.sinks) {
      if (!sink->should_log(msg.level)) continue;
      try {
        sink->log(msg);
      } catch (const std::exception& ex) {
        std::fprintf(stderr, "log sink failed: %s\n", ex.what());
      }
    }
  }
  for (auto& sink : s.sinks) {
    try {
      sink->flush();
    } catch (const std::exception&) {
    }
  }
}

void runLogThread(LogState& s) {
  std::vector<Entry> batch;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.waiting = true;
    s.lineCame.wait(lock, [&] { return !s.queue.empty() || s.stopping; });
    s.waiting = false;
    if (!s.urgent && !s.stopping) {
      s.gathering = true;
      s.lineCame.wait_for(lock, kGathering, [&] { return s.urgent || s.stopping; });
      s.gathering = false;
    }
    s.urgent = false;
    batch.clear();
    std::swap(batch, s.queue);
    s.queuedBytes = 0;
    const uint64_t upTo = s.written + batch.size();
    lock.unlock();
    s.roomCame.notify_all();
    writeToSinks(s, batch);
    lock.lock();
    s.written = upTo;
    s.linesDone.notify_all();
    if (s.stopping && s.queue.empty()) return;
  }
}

// Wakes the log's thread for lines that must not wait; with the queue locked.
// Returns whether to notify it.
bool hurryLocked(LogState& s) {
  s.urgent = true;
  return s.waiting || s.gathering;
}

// Builds the sinks for `options`, the capture sink aside.
bool makeSinks(const LogOptions& options, std::vector<spdlog::sink_ptr>& sinks) {
  bool ok = true;
  if (options.console) {
    auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    console->set_formatter(makeFormatter(true));
    sinks.push_back(console);
  }
  if (!options.filePath.empty()) {
    try {
      auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          options.filePath, options.maxFileSize, options.maxBackupFiles);
      file->set_formatter(makeFormatter(false));
      sinks.push_back(file);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot open log file: %s\n", e.what());
      ok = false;
    }
  }
  return ok;
}

// Every line queued before the call is through the sinks, which are flushed.
void flushAll(LogState& s) {
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.running) return;
  const uint64_t target = s.queued;
  if (s.written >= target) return;
  const bool wake = hurryLocked(s);
  if (wake) s.lineCame.notify_one();
  // Bounded so that a wedged sink cannot hang the caller for ever.
  s.linesDone.wait_for(lock, std::chrono::seconds(10), [&] { return s.written >= target; });
}

// Installs the sinks for `options` and starts the log's thread if it is not
// running; with `onlyIfStopped`, does nothing when it is.
bool start(LogState& s, const LogOptions& options, bool onlyIfStopped) {
  std::lock_guard<std::mutex> life(s.lifecycle);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (onlyIfStopped && s.running) return true;
  }
  std::vector<spdlog::sink_ptr> sinks;
  const bool ok = makeSinks(options, sinks);
  {
    std::lock_guard<std::mutex> lock(s.sinkMutex);
    if (s.capture) sinks.push_back(s.capture);
    s.sinks = std::move(sinks);
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.running) {
    // The host's zone is looked up (tzset) before the log's thread formats
    // its first time (localtime_r): both replace glibc's copy of TZ the first
    // time, so doing one of them here, ahead of the thread, writes it once.
    defaultTimeZoneId();
    s.stopping = false;
    s.running = true;
    s.thread = std::thread([&s] { runLogThread(s); });
  }
  return ok;
}

void stop(LogState& s) {
  std::lock_guard<std::mutex> life(s.lifecycle);
  flushAll(s);
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running) return;
    s.stopping = true;
    s.running = false;
    thread = std::move(s.thread);
  }
  s.lineCame.notify_one();
  thread.join();
  std::lock_guard<std::mutex> lock(s.sinkMutex);
  s.sinks.clear();
}

void enqueue(LogState& s, Entry&& entry) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      if (s.running) {
        bool wake = false;
        while (s.running && !s.queue.empty() &&
               (s.queue.size() >= kQueuedLines || s.queuedBytes + entry.message.size() > kQueuedBytes)) {
          if (hurryLocked(s)) s.lineCame.notify_one();
          s.roomCame.wait(lock);
        }
        if (s.running) {
          s.queuedBytes += entry.message.size();
          const bool error = entry.level == LogLevel::error;
          s.queue.push_back(std::move(entry));
          ++s.queued;
          wake = error ? hurryLocked(s) : s.waiting;
          lock.unlock();
          if (wake) s.lineCame.notify_one();
          return;
        }
      }
    }
    // Before setup() or after shutdown(): the defaults.
    start(s, LogOptions{}, true);
  }
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace log

bool Log::setup(const LogOptions& options) {
  log::LogState& s = log::state();
  // Lines logged before go to the sinks they were logged for.
  log::flushAll(s);
  s.minLevel = static_cast<int>(options.minLevel);
  return log::start(s, options, false);
}

void Log::setMinLevel(LogLevel level) { log::state().minLevel = static_cast<int>(level); }

bool Log::isEnabled(LogLevel level) { return static_cast<int>(level) >= log::state().minLevel.load(); }

void Log::write(LogLevel level, const char* file, const char* function, int line, std::string&& message) {
  if (!isEnabled(level)) return;
  log::Entry entry;
  entry.time = spdlog::log_clock::now();
  entry.threadId = spdlog::details::os::thread_id();
  entry.level = level;
  entry.file = log::baseName(file ? file : "");
  entry.function = function ? function : "";
  entry.line = line;
  entry.message = std::move(message);
  log::enqueue(log::state(), std::move(entry));
}

void Log::write(LogLevel level, const char* file, const char* function, int line, std::string_view message) {
  if (!isEnabled(level)) return;
  write(level, file, function, line, std::string(message));
}

void Log::flush() { log::flushAll(log::state()); }

void Log::shutdown() {
  log::LogState& s = log::state();
  log::stop(s);
  s.minLevel = static_cast<int>(LogOptions{}.minLevel);
}

void Log::addCaptureSink() {
  log::LogState& s = log::state();
  std::lock_guard<std::mutex> lock(s.sinkMutex);
  if (s.capture) return;
  s.capture = std::make_shared<log::CaptureSink>();
  s.sinks.push_back(s.capture);
}

void Log::removeCaptureSink() {
  log::LogState& s = log::state();
  log::flushAll(s);
  std::lock_guard<std::mutex> lock(s.sinkMutex);
  if (!s.capture) return;
  std::erase(s.sinks, std::static_pointer_cast<spdlog::sinks::sink>(s.capture));
  s.capture.reset();
}

std::vector<std::string> Log::capturedLines() {
  log::LogState& s = log::state();
  log::flushAll(s);
  std::lock_guard<std::mutex> lock(s.sinkMutex);
  return s.capture ? s.capture->lines() : std::vector<std::string>{};
}

void Log::clearCaptured() {
  log::LogState& s = log::state();
  log::flushAll(s);
  std::lock_guard<std::mutex> lock(s.sinkMutex);
  if (s.capture) s.capture->clear();
}

}  // namespace parlix::base
