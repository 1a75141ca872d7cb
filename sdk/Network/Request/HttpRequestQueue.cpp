#include "sdk/Network/Request/HttpRequestQueue.h"
#include "platform/base/SharedInstance.h"

#include <mutex>

#include "platform/net/HttpClient.h"

namespace parlix {
namespace http_request_queue {

base::SharedInstance<HttpRequestQueue>& slot() {
  static auto& instance = base::SharedInstance<HttpRequestQueue>::forProcess();
  return instance;
}

}  // namespace http_request_queue

HttpRequestQueue::HttpRequestQueue() : client_(std::make_unique<net::HttpClient>()) {
  client_->setMaxConcurrent(kMaxConcurrentOperationCount);
}

HttpRequestQueue::~HttpRequestQueue() = default;

int HttpRequestQueue::maxConcurrentOperationCount() const { return client_->maxConcurrent(); }

std::shared_ptr<HttpRequestQueue> HttpRequestQueue::sharedInstancePtr() { return http_request_queue::slot().get(); }

HttpRequestQueue& HttpRequestQueue::sharedInstance() { return *sharedInstancePtr(); }

void HttpRequestQueue::purgeSharedInstance() {
  // The old queue goes here, outside the lock: its client may wait for its thread.
  http_request_queue::slot().reset();
}

}  // namespace parlix
