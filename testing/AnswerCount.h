#pragma once
// Counts the answers one route of the API server has given. The server
// records a request when it arrives, before its route has run, so a test
// that next reads what the route did (a hold stored, a row removed) waits
// for this count, not for the request's.

#include <atomic>
#include <memory>
#include <string_view>

#include "service/ApiServer.h"

namespace parlix::test {

class AnswerCount {
 public:
  // Wraps the route's handler; the count is taken once it has returned.
  AnswerCount(service::ApiServer& api, std::string_view method, std::string_view path)
      : count_(std::make_shared<std::atomic<size_t>>(0)) {
    auto real = api.handlerFor(method, path);
    if (!real) return;
    api.setHandler(method, path, [real, count = count_](const service::ApiRequest& request) {
      service::ApiReply reply = real(request);
      count->fetch_add(1);
      return reply;
    });
    wrapped_ = true;
  }

  // False when the server has no such route.
  bool wrapped() const { return wrapped_; }
  size_t operator()() const { return count_->load(); }

 private:
  std::shared_ptr<std::atomic<size_t>> count_;
  bool wrapped_ = false;
};

}  // namespace parlix::test
