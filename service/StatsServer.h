#pragma once
// The statistics endpoints of the local service on 127.0.0.1: "/i" takes
// analytics reports and "/report" takes log batches. Both keep every request
// as it arrived (method, path, headers, body) and answer as the service does:
// "/i" with {"result":"Success"}, "/report" with code 10000 and the batch's
// tag. Tests can make an endpoint fail the next N requests.
//
// Requests are served on the server's own threads; every accessor is
// thread-safe.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace parlix::service {

inline constexpr std::string_view kStatsAnalyticsPath = "/i";
inline constexpr std::string_view kStatsReportPath = "/report";
// What "/report" answers for a batch it accepted.
inline constexpr int kStatsReportAccepted = 10000;
// What it answers for a body it can't read, and under StatsFailure::RefuseCode.
inline constexpr int kStatsReportRefused = 10001;

struct StatsRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The endpoint was told to fail this one.
  bool failed = false;

  // The first header of that name (any case), or "".
  std::string header(std::string_view name) const;
  // The form-decoded value of a body field, or nothing.
  std::optional<std::string> formValue(std::string_view key) const;
};

enum class StatsFailure {
  Status500,   // answer HTTP 500
  Drop,        // close the connection in the middle of the answer
  RefuseCode,  // "/report": HTTP 200 with a code other than 10000
};

class StatsServer {
 public:
  StatsServer();
  ~StatsServer();
  StatsServer(const StatsServer&) = delete;
  StatsServer& operator=(const StatsServer&) = delete;

  // Listens on `address` (port 0: any free one). False when it can't.
  bool start(const std::string& address = "127.0.0.1", uint16_t port = 0);
  void stop();

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string baseUrl() const;

  // The next `times` requests to `path` fail as told.
  void failNext(std::string_view path, int times, StatsFailure how = StatsFailure::Status500);

  // Every request received (failed ones included), in arrival order; only
  // those to `path` when it is given.
  std::vector<StatsRequest> requests(std::string_view path = {}) const;
  size_t requestCount(std::string_view path = {}) const;
  // Requests to `path` that were answered normally.
  std::vector<StatsRequest> accepted(std::string_view path) const;
  void clear();
  // Keeps only the newest `limit` requests (0: all, the default), so a
  // service that runs for days does not grow with every report.
  void setRequestLimit(size_t limit);

 private:
  struct Failing {
    int times = 0;
    StatsFailure how = StatsFailure::Status500;
  };
  // Records the request; the failure to apply, if any.
  std::optional<StatsFailure> record(StatsRequest request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::string address_;
  mutable std::mutex mutex_;
  std::deque<StatsRequest> requests_;
  size_t requestLimit_ = 0;
  std::map<std::string, Failing, std::less<>> failing_;
};

}  // namespace parlix::service
