/*
 * Runs a small HTTP server that logs each POST to its two paths and answers it, or fails it on
 * request. Handlers copy the request into a StatsRequest and pass it to record(), which under
 * mutex_ uses up one planned failure for that path, stores the request and returns the failure to
 * act out. The accessors lock the same mutex and hand out copies, so callers can read while
 * requests arrive. start() and stop() manage server_ and thread_ outside that lock.
 */
#include "service/StatsServer.h"

#include <httplib.h>

#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "service/HttpServerSupport.h"

namespace parlix::service {

namespace stats_server {

void answerJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(base::json::write(body), "application/json");
}

// Sends the headers and part of the body, then gives up: the client sees the
// connection end early.
void dropAnswer(httplib::Response& res) {
  res.status = 200;
  res.set_content_provider(
      64, "application/json",
      [](size_t, size_t, httplib::DataSink& sink) {
        // Six bytes of the 64 announced; returning false then makes httplib abandon the response.
        sink.write("{\"resu", 6);
        return false;
      },
      nullptr);
}

}  // namespace stats_server

std::string StatsRequest::header(std::string_view name) const {
  const std::string* value = findHeader(headers, name);
  return value ? *value : std::string();
}

std::optional<std::string> StatsRequest::formValue(std::string_view key) const {
  for (auto& [k, v] : base::parseQuery(body))
    if (k == key) return v;
  return std::nullopt;
}

StatsServer::StatsServer() = default;

StatsServer::~StatsServer() { stop(); }

bool StatsServer::start(const std::string& address, uint16_t port) {
  // Starting twice restarts: the old thread must be joined before server_ and thread_ are
  // replaced.
  stop();
  server_ = std::make_unique<httplib::Server>();
  // One request per connection, so stop() never waits for an idle client.
  server_->set_keep_alive_max_count(1);
  address_ = address;

  server_->Post(std::string(kStatsAnalyticsPath), [this](const httplib::Request& req, httplib::Response& res) {
    StatsRequest r{req.method, req.path, {req.headers.begin(), req.headers.end()}, req.body};
    auto failure = record(std::move(r));
    // An empty optional equals no StatsFailure value, so an unplanned request passes both checks;
    // RefuseCode has no special answer on this path and gets the 500.
    if (failure == StatsFailure::Drop) return stats_server::dropAnswer(res);
    if (failure) return stats_server::answerJson(res, 500, {{"result", "Error"}});
    stats_server::answerJson(res, 200, {{"result", "Success"}});
  });

  server_->Post(std::string(kStatsReportPath), [this](const httplib::Request& req, httplib::Response& res) {
    StatsRequest r{req.method, req.path, {req.headers.begin(), req.headers.end()}, req.body};
    // Read before r is moved into record(), after which its body can't be relied on.
    std::optional<std::string> s = r.formValue("s");
    auto failure = record(std::move(r));
    if (failure == StatsFailure::Drop) return stats_server::dropAnswer(res);
    if (failure == StatsFailure::Status500) return stats_server::answerJson(res, 500, {{"code", 500}});
    std::optional<nlohmann::json> batch = s ? base::json::parse(*s) : std::nullopt;
    if (failure == StatsFailure::RefuseCode || !batch || !batch->is_object() || !batch->contains("tag"))
      return stats_server::answerJson(res, 200, {{"code", kStatsReportRefused}, {"message", "bad request"}});
    stats_server::answerJson(res, 200, {{"code", kStatsReportAccepted}, {"result", {{"tag", (*batch)["tag"]}}}});
  });

  port_ = bindAndListen(*server_, address, port, thread_);
  if (port_ == 0) server_.reset();
  return port_ != 0;
}

void StatsServer::stop() {
  // The listening thread uses *server_, so it is told to end and joined before the server is
  // destroyed.
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string StatsServer::baseUrl() const { return "http://" + address_ + ":" + std::to_string(port_); }

void StatsServer::failNext(std::string_view path, int times, StatsFailure how) {
  std::lock_guard lock(mutex_);
  // Replaces what was left of an earlier plan for the path instead of adding to it.
  failing_[std::string(path)] = Failing{times, how};
}

std::optional<StatsFailure> StatsServer::record(StatsRequest request) {
  std::lock_guard lock(mutex_);
  std::optional<StatsFailure> failure;
  if (auto it = failing_.find(request.path); it != failing_.end() && it->second.times > 0) {
    --it->second.times;
    failure = it->second.how;
  }
  request.failed = failure.has_value();
  requests_.push_back(std::move(request));
  // Removing one is enough: setRequestLimit() has already trimmed the deque, and each call adds
  // one.
  if (requestLimit_ > 0 && requests_.size() > requestLimit_) requests_.pop_front();
  return failure;
}

std::vector<StatsRequest> StatsServer::requests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<StatsRequest> out;
  for (const auto& r : requests_)
    if (path.empty() || r.path == path) out.push_back(r);
  return out;
}

size_t StatsServer::requestCount(std::string_view path) const { return requests(path).size(); }

// Takes no lock of its own: requests() locks mutex_, and a std::mutex can't be locked twice by one
// thread.
std::vector<StatsRequest> StatsServer::accepted(std::string_view path) const {
  std::vector<StatsRequest> out;
  for (auto& r : requests(path))
    if (!r.failed) out.push_back(std::move(r));
  return out;
}

void StatsServer::setRequestLimit(size_t limit) {
  std::lock_guard lock(mutex_);
  requestLimit_ = limit;
  while (limit > 0 && requests_.size() > limit) requests_.pop_front();
}

// Also cancels planned failures; the request limit stays.
void StatsServer::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  failing_.clear();
}

}  // namespace parlix::service
