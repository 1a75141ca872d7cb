/*
 * Answers HTTP requests from tables of handlers keyed by method and path, and keeps a bounded
 * record of what arrived. A request from the network passes the header checks, has its body read
 * within a limit, and reaches serve(), which records it, holds it while its route is stalled,
 * picks a handler and lets the filter refuse it. dispatch() enters at serve(), so header checks
 * and body limits do not apply there. One mutex guards the tables, the record and the stall state,
 * while handlers and the filter run outside it on copies. start() and the destructor both go
 * through stop(), which wakes stalled requests before joining the listening thread.
 */
#include "service/ApiServer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include <httplib.h>

#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "platform/net/HttpHeaders.h"
#include "service/HttpServerSupport.h"

namespace parlix::service {
namespace api_server {

// The first of several equal keys wins. A key that is present with an empty value gives an empty
// string, not nullopt.
std::optional<std::string> find(const ApiRequest::Pairs& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// The request's line and headers; the body comes from readBody().
ApiRequest requestHead(const httplib::Request& req) {
  ApiRequest r;
  r.method = req.method;
  r.path = req.path;
  // The raw query is cut from the target, so "/a?x=1" leaves "x=1", and is then split by the same
  // parser that reads form bodies.
  if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
  r.queryItems = base::parseQuery(r.query);
  r.headers.assign(req.headers.begin(), req.headers.end());
  r.remoteAddress = req.remote_addr;
  return r;
}

// Reads the body into `r` (parts of a multipart body), counting bytes as they
// arrive; false as soon as they pass `limit`.
bool readBody(const httplib::Request& req, const httplib::ContentReader& reader, size_t limit, ApiRequest& r) {
  size_t total = 0;
  // The total runs over the whole body, all parts together, and is checked before anything is
  // appended. With a limit of 10, pieces of 6 and 4 bytes pass; one more byte makes 11 and ends
  // the reading.
  auto take = [&](size_t n) { return (total += n) <= limit; };
  if (req.is_multipart_form_data()) {
    bool ok = reader(
        [&](const httplib::MultipartFormData& file) {
          // A part's header opens a new entry, and the data that follows is appended to the last
          // entry, so the order of these two callbacks matters.
          r.parts.push_back({file.name, file.filename, file.content_type, {}});
          return true;
        },
        [&](const char* data, size_t n) {
          if (!take(n) || r.parts.empty()) return false;
          r.parts.back().content.append(data, n);
          return true;
        });
    if (!ok) return false;
    for (const auto& part : r.parts) {
      // A part without a file name is an ordinary form field, so formValue() finds it; it stays in
      // `parts` as well.
      if (part.fileName.empty()) r.formFields.emplace_back(part.name, part.content);
    }
    return true;
  }
  bool ok = reader([&](const char* data, size_t n) {
    if (!take(n)) return false;
    r.body.append(data, n);
    return true;
  });
  if (!ok) return false;
  // Only the start of the type is compared, so a charset after it does no harm. The raw body is
  // kept beside the parsed fields.
  if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    r.formFields = base::parseQuery(r.body);
  }
  return true;
}

// What the recorder keeps of a request: bodies cut to their first bytes.
ApiRequest recorded(const ApiRequest& request) {
  // Cuts a copy, because the handler still needs the request in full.
  ApiRequest r = request;
  if (r.body.size() > ApiServer::kRecordedBodyBytes) r.body.resize(ApiServer::kRecordedBodyBytes);
  for (auto& part : r.parts) {
    if (part.content.size() > ApiServer::kRecordedBodyBytes) part.content.resize(ApiServer::kRecordedBodyBytes);
  }
  for (auto& [name, value] : r.formFields) {
    if (value.size() > ApiServer::kRecordedBodyBytes) value.resize(ApiServer::kRecordedBodyBytes);
  }
  return r;
}

bool isLoopbackAddress(const std::string& address) {
  return address == "127.0.0.1" || address == "localhost" || address == "::1";
}

// A refusal may leave a body unread: the connection ends with it.
void refuse(httplib::Response& res, int status, std::string_view error) {
  res.status = status;
  res.set_header("Connection", "close");
  res.set_header("X-Content-Type-Options", "nosniff");
  // The HTTP status is repeated as the error code, so a 413 carries "413" in its JSON.
  res.set_content(base::json::write(ApiServer::failure(error, std::to_string(status))), "application/json");
}

}  // namespace api_server

std::string ApiRequest::header(std::string_view name) const {
  // A missing header and an empty one both give ""; hasHeader() tells them apart.
  const std::string* value = findHeader(headers, name);
  return value ? *value : std::string();
}

bool ApiRequest::hasHeader(std::string_view name) const { return findHeader(headers, name) != nullptr; }

std::optional<std::string> ApiRequest::queryValue(std::string_view key) const { return api_server::find(queryItems, key); }

std::optional<std::string> ApiRequest::formValue(std::string_view key) const { return api_server::find(formFields, key); }

// The query wins over the form here, while in params() the form overwrites the query: with id=1 in
// the query and id=2 in the form, param("id") gives "1" and params()["id"] gives "2".
std::optional<std::string> ApiRequest::param(std::string_view key) const {
  if (auto v = queryValue(key)) return v;
  return formValue(key);
}

nlohmann::json ApiRequest::params() const {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [k, v] : queryItems) out[k] = v;
  for (const auto& [k, v] : formFields) out[k] = v;
  return out;
}

// The pointer leads into `parts`, so it holds only as long as this request lives and its parts are
// not changed. Null when no part has the name.
const ApiRequest::Part* ApiRequest::part(std::string_view name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

ApiServer::ApiServer() = default;

ApiServer::~ApiServer() { stop(); }

nlohmann::json ApiServer::success(nlohmann::json result) {
  return {{"apistatus", 1}, {"result", std::move(result)}};
}

nlohmann::json ApiServer::failure(std::string_view error, std::string_view errorCode, std::string_view errorZhCN) {
  nlohmann::json result = {{"error", error}, {"error_code", errorCode}};
  if (!errorZhCN.empty()) result["error_zh_CN"] = errorZhCN;
  return {{"apistatus", 0}, {"result", result}};
}

// Upper-cases the method only, so "get" and "/a" give "GET /a" while the path keeps its case. The
// cast is needed because toupper() is undefined for negative characters.
std::string ApiServer::key(std::string_view method, std::string_view path) {
  std::string k;
  for (char c : method) k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  k += ' ';
  k += path;
  return k;
}

bool ApiServer::start(const std::string& address, uint16_t port, const net::HttpServerLimits& limits) {
  // Ends an earlier run first, since assigning to a thread that is still joinable would terminate
  // the program. stop() leaves `stopping_` set, so it is cleared afterwards; otherwise stalled
  // requests would return at once without an answer.
  stop();
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  server_ = std::make_unique<httplib::Server>();
  // One request per connection, so stop() never waits for an idle client.
  server_->set_keep_alive_max_count(1);
  address_ = address;
  const bool loopback = api_server::isLoopbackAddress(address);
  // Everything that refuses a request is decided on its headers, before a
  // byte of its body is read.
  auto refusal = [this, loopback](const httplib::Request& req, httplib::Response& res) {
    if (loopback && !net::isLoopbackHost(req.get_header_value("Host"))) {
      api_server::refuse(res, 403, "this service answers only to 127.0.0.1 and localhost");
      return true;
    }
    if (net::hasEncodedBody(req.get_header_value("Content-Encoding"))) {
      api_server::refuse(res, 415, "encoded bodies are not taken");
      return true;
    }
    // Only POST and PUT read their bodies counting; any other method's
    // chunks would be kept whole.
    if (req.has_header("Transfer-Encoding") && req.method != "POST" && req.method != "PUT") {
      api_server::refuse(res, 411, "a body needs its length");
      return true;
    }
    // Refuses early on the declared length; a length equal to the limit passes. Bodies sent in
    // chunks declare none, and are held to the same limit by the counting in readBody().
    if (req.has_header("Content-Length") &&
        std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > bodyLimit(req.method, req.path)) {
      api_server::refuse(res, 413, "the body is too large");
      return true;
    }
    return false;
  };
  server_->set_pre_routing_handler([refusal](const httplib::Request& req, httplib::Response& res) {
    // Handled keeps httplib from routing the request further, so the refusal already written to
    // `res` is what the client gets.
    return refusal(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that asks before sending a large body is told at once.
  server_->set_expect_100_continue_handler([refusal](const httplib::Request& req, httplib::Response& res) {
    return refusal(req, res) ? res.status : 100;
  });
  // Builds the callback that serve() answers with. It holds `res` by reference, which works
  // because serve() calls it before the route returns.
  auto reply = [](httplib::Response& res) {
    return [&res](const ApiReply& r) {
      res.status = r.status;
      res.set_header("X-Content-Type-Options", "nosniff");
      if (!r.location.empty()) res.set_header("Location", r.location);
      if (r.pieceSize == 0 && !r.withoutLength) {
        res.set_content(r.body, r.contentType.c_str());
        return;
      }
      // httplib asks for the pieces after the route has returned, when `r` is gone, so the
      // providers share ownership of a copy.
      auto body = std::make_shared<const std::string>(r.body);
      // Without a piece size the whole body is one piece.
      const size_t piece = r.pieceSize ? r.pieceSize : body->size();
      // Writes the piece at `offset`; the delay comes first so that the
      // client has read the head before the first bytes arrive.
      auto write = [body, piece, delay = r.pieceDelay](size_t offset, httplib::DataSink& sink) {
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2, at offsets
        // 0, 4 and 8.
        const size_t n = std::min(piece, body->size() - offset);
        return sink.write(body->data() + offset, n);
      };
      if (r.withoutLength) {
        res.set_chunked_content_provider(r.contentType, [body, write](size_t offset, httplib::DataSink& sink) {
          // With no length announced, done() is the only sign of the end. An empty body gets here
          // on the first call.
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          return write(offset, sink);
        });
      } else {
        res.set_content_provider(body->size(), r.contentType,
                                 [write](size_t offset, size_t, httplib::DataSink& sink) { return write(offset, sink); });
      }
    };
  };
  auto route = [this, reply](const httplib::Request& req, httplib::Response& res) {
    serve(api_server::requestHead(req), reply(res));
  };
  auto routeWithBody = [this, reply](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    ApiRequest request = api_server::requestHead(req);
    if (!api_server::readBody(req, reader, bodyLimit(req.method, req.path), request)) {
      return api_server::refuse(res, 413, "the body is too large or broken");
    }
    serve(std::move(request), reply(res));
  };
  // One pattern takes every path, since the choice of handler is made in serve(); handlers can
  // therefore be added or removed while the server runs. The forms with a ContentReader leave the
  // body unread until readBody() asks for it.
  server_->Get(".*", route);
  server_->Post(".*", route);
  server_->Post(".*", routeWithBody);
  server_->Put(".*", route);
  server_->Put(".*", routeWithBody);
  server_->Delete(".*", route);

  port_ = bindAndListen(*server_, address, port, thread_, limits);
  // Port 0 means that listening failed.
  if (port_ == 0) {
    server_.reset();
    return false;
  }
  return true;
}

void ApiServer::stop() {
  {
    // The flag is set under the lock so that a request about to wait in serve() cannot miss it,
    // and waiters are woken before the join, which would otherwise wait for them.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  if (server_) server_->stop();
  // The thread works on `*server_`, so it must have ended before the server is destroyed.
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string ApiServer::baseUrl() const { return "http://" + address_ + ":" + std::to_string(port_); }

void ApiServer::setReply(std::string_view method, std::string_view path, const nlohmann::json& body, int status) {
  // The JSON is written once, here; each request then gets a copy of that text.
  std::string text = base::json::write(body);
  setHandler(method, path, [text, status](const ApiRequest&) { return ApiReply{status, text, "application/json"}; });
}

void ApiServer::setRawReply(std::string_view method, std::string_view path, std::string body,
                            std::string contentType, int status) {
  setHandler(method, path, [body = std::move(body), contentType = std::move(contentType), status](const ApiRequest&) {
    return ApiReply{status, body, contentType};
  });
}

void ApiServer::setHandler(std::string_view method, std::string_view path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier handler for the same key. A request already being served keeps the copy it
  // took.
  handlers_[key(method, path)] = std::move(handler);
}

// Looks at exact paths only, not at prefix handlers, and returns an empty Handler when there is
// none.
ApiServer::Handler ApiServer::handlerFor(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = handlers_.find(key(method, path));
  return it == handlers_.end() ? Handler() : it->second;
}

void ApiServer::setPrefixHandler(std::string_view method, std::string_view prefix, Handler handler) {
  std::lock_guard lock(mutex_);
  // The method is part of the stored prefix, so "GET /img/" takes "GET /img/a" but not "POST
  // /img/a".
  prefixHandlers_[key(method, prefix)] = std::move(handler);
}

void ApiServer::setFilter(Filter filter) {
  std::lock_guard lock(mutex_);
  // An empty filter removes the current one.
  filter_ = std::move(filter);
}

bool ApiServer::hasFilter() const {
  std::lock_guard lock(mutex_);
  return bool(filter_);
}

void ApiServer::removeReply(std::string_view method, std::string_view path) {
  std::lock_guard lock(mutex_);
  // A prefix handler that covers the path answers from now on; without one the path gets a 404.
  handlers_.erase(key(method, path));
}

// Requests to this route are held in serve() until release() or stop(), whether or not a handler
// exists.
void ApiServer::stall(std::string_view method, std::string_view path) {
  std::lock_guard lock(mutex_);
  stalled_[key(method, path)] = true;
}

void ApiServer::release() {
  {
    std::lock_guard lock(mutex_);
    stalled_.clear();
    // Waiters watch this number, not the table. If they began at 3, the step to 4 lets them go
    // even when the same route is stalled again before they wake.
    ++releaseGeneration_;
  }
  released_.notify_all();
}

// Calls `answer` once, on the calling thread, or not at all when the server stops during a stall.
void ApiServer::serve(ApiRequest request, std::function<void(const ApiReply&)> answer) {
  std::string k = key(request.method, request.path);
  Handler handler;
  Filter filter;
  {
    std::unique_lock lock(mutex_);
    // Recorded before the stall, so a caller can see that a held request has arrived. The oldest
    // entries make room for new ones, and a limit of 0 keeps none.
    requests_.push_back(api_server::recorded(request));
    while (requests_.size() > requestLimit_) requests_.pop_front();
    if (stalled_.count(k)) {
      uint64_t generation = releaseGeneration_;
      // Waiting gives up the mutex, so release(), stop() and the setters can run meanwhile.
      released_.wait(lock, [&] { return stopping_ || releaseGeneration_ != generation; });
      if (stopping_) return;
    }
    // Filter and handler are looked up after the wait, so a handler set during a stall is the one
    // that answers.
    filter = filter_;
    if (auto it = handlers_.find(k); it != handlers_.end()) {
      handler = it->second;
    } else {
      // The longest matching prefix wins whatever the order in the table: "GET /a/b/c" goes to
      // "GET /a/b/" rather than "GET /a/".
      size_t longest = 0;
      for (const auto& [prefix, h] : prefixHandlers_) {
        if (k.starts_with(prefix) && prefix.size() > longest) {
          longest = prefix.size();
          handler = h;
        }
      }
    }
  }
  // The lock is released by now, so a filter or handler may call back into the server. The filter
  // is asked only when there is a handler; an unknown path gets its 404 without it.
  if (handler && filter) {
    if (auto refused = filter(request)) {
      answer(*refused);
      return;
    }
  }
  if (handler) {
    answer(handler(request));
    return;
  }
  answer(ApiReply{404, base::json::write(failure("no reply for " + request.method + " " + request.path,
                                                 kApiUnknownPathCode)),
                  "application/json"});
}

ApiReply ApiServer::dispatch(ApiRequest request) {
  // Status 0 remains if serve() returns without an answer because the server is stopping.
  ApiReply reply{0, {}, {}};
  serve(std::move(request), [&reply](const ApiReply& r) { reply = r; });
  return reply;
}

void ApiServer::setBodyLimit(size_t bytes) {
  std::lock_guard lock(mutex_);
  defaultBodyLimit_ = bytes;
}

void ApiServer::setBodyLimit(std::string_view method, std::string_view path, size_t bytes) {
  std::lock_guard lock(mutex_);
  bodyLimits_[key(method, path)] = bytes;
}

// An exact entry wins, then the longest entry ending in '/', then the default. With a default of
// 1000 and 5000 for "POST /up/", "/up/a" may send 5000 bytes but "/up" only 1000.
size_t ApiServer::bodyLimit(std::string_view method, std::string_view path) const {
  const std::string k = key(method, path);
  std::lock_guard lock(mutex_);
  if (auto it = bodyLimits_.find(k); it != bodyLimits_.end()) return it->second;
  size_t longest = 0;
  size_t limit = defaultBodyLimit_;
  for (const auto& [prefix, bytes] : bodyLimits_) {
    if (prefix.ends_with('/') && k.starts_with(prefix) && prefix.size() > longest) {
      longest = prefix.size();
      limit = bytes;
    }
  }
  return limit;
}

void ApiServer::setRequestLimit(size_t limit) {
  std::lock_guard lock(mutex_);
  requestLimit_ = limit;
  while (requests_.size() > requestLimit_) requests_.pop_front();
}

// Returns copies in order of arrival, which later requests do not change; an empty path selects
// all. Only what the request limit has kept is seen, so requestCount() can be lower than the
// number served.
std::vector<ApiRequest> ApiServer::requests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<ApiRequest> out;
  for (const auto& r : requests_) {
    if (path.empty() || r.path == path) out.push_back(r);
  }
  return out;
}

size_t ApiServer::requestCount(std::string_view path) const { return requests(path).size(); }

std::optional<ApiRequest> ApiServer::lastRequest(std::string_view path) const {
  auto all = requests(path);
  if (all.empty()) return std::nullopt;
  return all.back();
}

void ApiServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace parlix::service
