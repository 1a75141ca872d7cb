#pragma once
// The process-wide queue that runs the SDK's HTTP requests: at most
// kMaxConcurrentOperationCount at a time, the rest wait in order.

#include <memory>

namespace parlix::net {
class HttpClient;
}

namespace parlix {

class HttpRequestQueue {
 public:
  static constexpr int kMaxConcurrentOperationCount = 5;

  // Created on the first call, once per process (until purged).
  static HttpRequestQueue& sharedInstance();
  static std::shared_ptr<HttpRequestQueue> sharedInstancePtr();
  // Releases the queue; requests still running keep it until they finish.
  static void purgeSharedInstance();

  HttpRequestQueue();
  ~HttpRequestQueue();
  HttpRequestQueue(const HttpRequestQueue&) = delete;
  HttpRequestQueue& operator=(const HttpRequestQueue&) = delete;

  net::HttpClient& client() { return *client_; }
  int maxConcurrentOperationCount() const;

 private:
  std::unique_ptr<net::HttpClient> client_;
};

}  // namespace parlix
