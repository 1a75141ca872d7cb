#pragma once
// The service's HTTP API on 127.0.0.1 for tests and the demo. It records
// every request as it arrived (method, path, query, headers, body, form
// fields and multipart parts) and answers each one with the reply registered
// for its method and path; a path without a reply gets the service's error
// envelope {"apistatus": 0, "result": {"error": ..., "error_code": "404"}}
// with HTTP status 404.
//
// A table of operations runs against it like this:
//
//   server.setReply("GET", "/users/show", ApiServer::success({{"id", 7}}));
//   ... call the operation ...
//   auto r = server.lastRequest("/users/show");
//   EXPECT_EQ(r->param("uid"), "7");
//
// Requests are served on the server's own threads; every accessor is
// thread-safe.
//
// Bodies are bounded per route (setBodyLimit): a larger one is refused with
// 413 before it is read, or as soon as it passes the limit when its length
// is not announced; encoded bodies (Content-Encoding) are refused with 415.
// Listening on loopback, it answers only loopback Host names (403
// otherwise). Every answer carries "X-Content-Type-Options: nosniff".

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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

#include "platform/net/HttpServerLimits.h"

namespace httplib {
class Server;
}

namespace parlix::service {

inline constexpr std::string_view kApiUnknownPathCode = "404";

struct ApiRequest {
  struct Part {
    std::string name;
    std::string fileName;     // empty for a plain field
    std::string contentType;  // as sent, may be empty
    std::string content;
  };
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  std::string method;
  std::string path;
  std::string query;  // as sent, without "?"
  Pairs queryItems;   // decoded, in order
  Pairs headers;
  std::string body;  // as sent (empty for multipart bodies, see parts)
  Pairs formFields;  // a form-encoded body, or the plain fields of a multipart body
  std::vector<Part> parts;
  std::string remoteAddress;  // the peer's IP address

  // The first header of that name (any case), or "".
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  std::optional<std::string> queryValue(std::string_view key) const;
  std::optional<std::string> formValue(std::string_view key) const;
  // From the query, else from the form fields.
  std::optional<std::string> param(std::string_view key) const;
  // Every query and form field as one object of texts.
  nlohmann::json params() const;
  const Part* part(std::string_view name) const;
  bool isMultipart() const { return !parts.empty(); }
};

struct ApiReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  // Sent in pieces of this size (0: whole), each after `pieceDelay`; without
  // a length, chunked, so the client cannot know the total in advance.
  size_t pieceSize = 0;
  std::chrono::milliseconds pieceDelay{0};
  bool withoutLength = false;
  // A redirect's target (sent as Location when not empty).
  std::string location;
};

class ApiServer {
 public:
  using Handler = std::function<ApiReply(const ApiRequest&)>;

  ApiServer();
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  // {"apistatus": 1, "result": result}.
  static nlohmann::json success(nlohmann::json result = nlohmann::json::object());
  // {"apistatus": 0, "result": {"error", "error_zh_CN" (when given), "error_code"}}.
  static nlohmann::json failure(std::string_view error, std::string_view errorCode,
                                std::string_view errorZhCN = {});

  // Listens on `address` (port 0: any free one). False when it can't.
  bool start(const std::string& address = "127.0.0.1", uint16_t port = 0, const net::HttpServerLimits& limits = {});
  // Also releases every stalled request (which then gets no answer).
  void stop();
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string baseUrl() const;

  // The answer to `method` (GET, POST, ...) and `path`, replacing any earlier one.
  void setReply(std::string_view method, std::string_view path, const nlohmann::json& body, int status = 200);
  void setRawReply(std::string_view method, std::string_view path, std::string body,
                   std::string contentType = "text/plain", int status = 200);
  void setHandler(std::string_view method, std::string_view path, Handler handler);
  // Runs before every handler (after the request is recorded); a reply it
  // gives is the answer and the handler is not run. Empty by default.
  using Filter = std::function<std::optional<ApiReply>(const ApiRequest&)>;
  void setFilter(Filter filter);
  bool hasFilter() const;
  // The handler answering `method` `path` (a route's own, or one set by a
  // test); empty when none. Lets a test wrap a real route.
  Handler handlerFor(std::string_view method, std::string_view path) const;
  // Answers every path under `prefix` (for example "/files/") that has no
  // handler of its own; the longest matching prefix wins.
  void setPrefixHandler(std::string_view method, std::string_view prefix, Handler handler);
  void removeReply(std::string_view method, std::string_view path);
  // Requests to this method and path are recorded but not answered until
  // release() (or stop()): the client sees a request that never ends.
  void stall(std::string_view method, std::string_view path);
  void release();

  // Answers `request` on the calling thread as if it had arrived over HTTP
  // (recorded too); for benchmarks and tests that skip the network.
  ApiReply dispatch(ApiRequest request);

  // The largest body taken by routes without a limit of their own, and by
  // `method` `path` (an exact path, or a prefix ending in "/").
  static constexpr size_t kDefaultBodyLimit = 32 * 1024 * 1024;
  void setBodyLimit(size_t bytes);
  void setBodyLimit(std::string_view method, std::string_view path, size_t bytes);
  size_t bodyLimit(std::string_view method, std::string_view path) const;

  // How many requests are kept for requests() and lastRequest(): the oldest
  // are forgotten beyond it, so a long-running service stays bounded. A
  // recorded body, and each recorded part, keeps only its first
  // kRecordedBodyBytes (tests read them; the routes get the whole body).
  static constexpr size_t kDefaultRequestLimit = 10000;
  static constexpr size_t kRecordedBodyBytes = 4096;
  void setRequestLimit(size_t limit);

  // The requests received, in arrival order (at most the last limit of them);
  // only those to `path` when given.
  std::vector<ApiRequest> requests(std::string_view path = {}) const;
  size_t requestCount(std::string_view path = {}) const;
  std::optional<ApiRequest> lastRequest(std::string_view path = {}) const;
  // Forgets the recorded requests (replies stay).
  void clearRequests();

 private:
  void serve(ApiRequest request, std::function<void(const ApiReply&)> answer);
  static std::string key(std::string_view method, std::string_view path);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::string address_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  uint64_t releaseGeneration_ = 0;
  bool stopping_ = false;
  std::deque<ApiRequest> requests_;
  size_t requestLimit_ = kDefaultRequestLimit;
  std::map<std::string, Handler, std::less<>> handlers_;
  std::map<std::string, Handler, std::less<>> prefixHandlers_;
  Filter filter_;
  std::map<std::string, bool, std::less<>> stalled_;
  size_t defaultBodyLimit_ = kDefaultBodyLimit;
  std::map<std::string, size_t, std::less<>> bodyLimits_;
};

}  // namespace parlix::service
