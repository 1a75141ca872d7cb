#pragma once
// Logging: four levels, each line tagged with the source file, function and
// line. Messages are formatted on the calling thread and written by one
// background thread, which takes them a few milliseconds at a time (errors
// and flush() at once); every message passes through redactSecrets() before
// any sink sees it. Usable before setup() (console, info and above).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace parlix::base {

enum class LogLevel { verbose = 0, info = 1, warning = 2, error = 3 };

struct LogOptions {
  bool console = true;
  LogLevel minLevel = LogLevel::info;
  // Empty: no file. Otherwise a rotating file: when it would grow past
  // maxFileSize it becomes "<name>.1<ext>" and a new file starts.
  std::string filePath;
  std::size_t maxFileSize = 2 * 1024 * 1024;
  std::size_t maxBackupFiles = 1;
};

class Log {
 public:
  // Replaces the sinks and level. Returns false when the file could not be
  // opened; logging then continues without it.
  static bool setup(const LogOptions& options);
  static void setMinLevel(LogLevel level);
  static bool isEnabled(LogLevel level);

  // Logs an already formatted message; the macros below are the usual way in.
  // `file` and `function` must outlive the process's logging (literals).
  static void write(LogLevel level, const char* file, const char* function, int line,
                    std::string_view message);
  static void write(LogLevel level, const char* file, const char* function, int line,
                    std::string&& message);

  // Returns once every message logged before the call has reached the sinks.
  static void flush();
  // Flushes and stops the background thread. Logging afterwards starts the
  // default logger again.
  static void shutdown();

  // Test hook: while installed, every line that reaches the sinks is also kept
  // in memory. It stays installed across setup() calls.
  static void addCaptureSink();
  static void removeCaptureSink();
  // Flushes, then returns the captured lines (without line ends).
  static std::vector<std::string> capturedLines();
  static void clearCaptured();
};

// Replaces the values of secrets (Authorization and token headers, "MAuth"
// credentials, tokens and passwords in query strings, form bodies and JSON)
// with "***". Everything else is returned unchanged.
std::string redactSecrets(std::string_view text);

}  // namespace parlix::base

#define PLX_LOG_AT_(level, ...)                                                       \
  do {                                                                                \
    if (::parlix::base::Log::isEnabled(level)) {                                      \
      ::parlix::base::Log::write(level, __FILE__, __func__, __LINE__,                 \
                                 ::fmt::format(__VA_ARGS__));                         \
    }                                                                                 \
  } while (0)

#define PLX_LOG_ERROR(...) PLX_LOG_AT_(::parlix::base::LogLevel::error, __VA_ARGS__)
#define PLX_LOG_WARN(...) PLX_LOG_AT_(::parlix::base::LogLevel::warning, __VA_ARGS__)
#define PLX_LOG_INFO(...) PLX_LOG_AT_(::parlix::base::LogLevel::info, __VA_ARGS__)
#define PLX_LOG_VERBOSE(...) PLX_LOG_AT_(::parlix::base::LogLevel::verbose, __VA_ARGS__)
