#include "platform/base/Log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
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

// Marks the internal message that flush() sends through the queue; its line
// field carries the ticket.
constexpr char kBarrierFile[] = "<log-barrier>";

// Lines the queue to the log's thread holds.
constexpr size_t kQueuedLines = 1024;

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

// The logger's only sink: redacts each message, then hands it to the real
// sinks. Runs on the logging thread.
class RedactingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RedactingSink(std::vector<spdlog::sink_ptr> sinks) : sinks_(std::move(sinks)) {}

  void addSink(spdlog::sink_ptr sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sinks_.push_back(std::move(sink));
  }
  void removeSink(const spdlog::sink_ptr& sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(sinks_, sink);
  }

  // flush() waits here for its barrier to come out of the queue.
  bool waitForBarrier(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(barrierMutex_);
    // Bounded so that a wedged sink cannot hang the caller for ever.
    bool done = barrierDone_.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return passed_.count(ticket) != 0; });
    passed_.erase(ticket);
    return done;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (msg.source.filename == kBarrierFile) {
      flushSinks();
      {
        std::lock_guard<std::mutex> lock(barrierMutex_);
        passed_.insert(static_cast<uint64_t>(msg.source.line));
      }
      barrierDone_.notify_all();
      return;
    }
    std::string redacted = redactSecrets(std::string_view(msg.payload.data(), msg.payload.size()));
    spdlog::details::log_msg copy = msg;
    copy.payload = spdlog::string_view_t(redacted.data(), redacted.size());
    for (auto& sink : sinks_) {
      if (!sink->should_log(copy.level)) continue;
      try {
        sink->log(copy);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "log sink failed: %s\n", e.what());
      }
    }
  }
  void flush_() override { flushSinks(); }
  void set_pattern_(const std::string&) override {}
  void set_formatter_(std::unique_ptr<spdlog::formatter>) override {}

 private:
  void flushSinks() {
    for (auto& sink : sinks_) {
      try {
        sink->flush();
      } catch (const std::exception&) {
      }
    }
  }

  std::vector<spdlog::sink_ptr> sinks_;
  std::mutex barrierMutex_;
  std::condition_variable barrierDone_;
  std::unordered_set<uint64_t> passed_;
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

struct LogState {
  // Shared while logging, exclusive while the logger is replaced or stopped.
  std::shared_mutex mutex;
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<RedactingSink> fanout;
  std::shared_ptr<spdlog::async_logger> logger;
  std::shared_ptr<CaptureSink> capture;  // kept across setup()
  std::atomic<int> minLevel{static_cast<int>(LogLevel::info)};
  std::atomic<uint64_t> nextTicket{0};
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

// Builds the logger for `options`; with the state locked exclusively.
bool installLocked(LogState& s, const LogOptions& options) {
  std::vector<spdlog::sink_ptr> sinks;
  if (options.console) {
    auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    console->set_formatter(makeFormatter(true));
    sinks.push_back(console);
  }
  bool ok = true;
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
  if (s.capture) sinks.push_back(s.capture);

  if (!s.pool) {
    // The host's zone is looked up (tzset) before the log's thread formats
    // its first time (localtime_r): both replace glibc's copy of TZ the first
    // time, so doing one of them here, ahead of the thread, writes it once.
    defaultTimeZoneId();
    // Room for a burst of lines; its slots are allocated up front (some 400
    // bytes each) and a full queue makes the writer wait, never drops.
    s.pool = std::make_shared<spdlog::details::thread_pool>(kQueuedLines, 1);
  }
  s.fanout = std::make_shared<RedactingSink>(std::move(sinks));
  // Block rather than drop when the queue is full: losing lines hides faults.
  s.logger = std::make_shared<spdlog::async_logger>("parlix", s.fanout, s.pool,
                                                    spdlog::async_overflow_policy::block);
  s.logger->set_level(spdlog::level::trace);
  return ok;
}

// Posts a barrier through the queue and waits for it; with the state locked shared.
void flushLocked(LogState& s) {
  if (!s.logger) return;
  uint64_t ticket = ++s.nextTicket;
  s.logger->log(spdlog::source_loc{kBarrierFile, static_cast<int>(ticket & 0x7fffffff), ""},
                spdlog::level::critical, spdlog::string_view_t());
  s.fanout->waitForBarrier(ticket & 0x7fffffff);
}

void stopLocked(LogState& s) {
  if (s.logger) flushLocked(s);
  s.logger.reset();
  s.fanout.reset();
  s.pool.reset();  // joins the logging thread
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace log

bool Log::setup(const LogOptions& options) {
  log::LogState& s = log::state();
  std::unique_lock<std::shared_mutex> lock(s.mutex);
  if (s.logger) log::flushLocked(s);
  s.minLevel = static_cast<int>(options.minLevel);
  return log::installLocked(s, options);
}

void Log::setMinLevel(LogLevel level) { log::state().minLevel = static_cast<int>(level); }

bool Log::isEnabled(LogLevel level) { return static_cast<int>(level) >= log::state().minLevel.load(); }

void Log::write(LogLevel level, const char* file, const char* function, int line,
                std::string_view message) {
  if (!isEnabled(level)) return;
  log::LogState& s = log::state();
  for (;;) {
    {
      std::shared_lock<std::shared_mutex> lock(s.mutex);
      if (s.logger) {
        s.logger->log(spdlog::source_loc{log::baseName(file ? file : ""), line, function ? function : ""},
                      log::toSpd(level), spdlog::string_view_t(message.data(), message.size()));
        return;
      }
    }
    std::unique_lock<std::shared_mutex> lock(s.mutex);
    if (!s.logger) log::installLocked(s, LogOptions{});
  }
}

void Log::flush() {
  log::LogState& s = log::state();
  std::shared_lock<std::shared_mutex> lock(s.mutex);
  log::flushLocked(s);
}

void Log::shutdown() {
  log::LogState& s = log::state();
  std::unique_lock<std::shared_mutex> lock(s.mutex);
  log::stopLocked(s);
  s.minLevel = static_cast<int>(LogOptions{}.minLevel);
}

void Log::addCaptureSink() {
  log::LogState& s = log::state();
  std::unique_lock<std::shared_mutex> lock(s.mutex);
  if (s.capture) return;
  s.capture = std::make_shared<log::CaptureSink>();
  if (s.fanout) s.fanout->addSink(s.capture);
}

void Log::removeCaptureSink() {
  log::LogState& s = log::state();
  std::unique_lock<std::shared_mutex> lock(s.mutex);
  if (!s.capture) return;
  if (s.logger) log::flushLocked(s);
  if (s.fanout) s.fanout->removeSink(s.capture);
  s.capture.reset();
}

std::vector<std::string> Log::capturedLines() {
  log::LogState& s = log::state();
  std::shared_lock<std::shared_mutex> lock(s.mutex);
  log::flushLocked(s);
  return s.capture ? s.capture->lines() : std::vector<std::string>{};
}

void Log::clearCaptured() {
  log::LogState& s = log::state();
  std::shared_lock<std::shared_mutex> lock(s.mutex);
  log::flushLocked(s);
  if (s.capture) s.capture->clear();
}

}  // namespace parlix::base
