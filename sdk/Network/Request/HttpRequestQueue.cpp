#include "sdk/Network/Request/HttpRequestQueue.h"

#include <mutex>

#include "platform/net/HttpClient.h"

namespace parlix {
namespace {

std::mutex& instanceMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<HttpRequestQueue>& instanceSlot() {
  static std::shared_ptr<HttpRequestQueue> instance;
  return instance;
}

}  // namespace

HttpRequestQueue::HttpRequestQueue() : client_(std::make_unique<net::HttpClient>()) {
  client_->setMaxConcurrent(kMaxConcurrentOperationCount);
}

HttpRequestQueue::~HttpRequestQueue() = default;

int HttpRequestQueue::maxConcurrentOperationCount() const { return client_->maxConcurrent(); }

std::shared_ptr<HttpRequestQueue> HttpRequestQueue::sharedInstancePtr() {
  std::lock_guard lock(instanceMutex());
  auto& slot = instanceSlot();
  if (!slot) slot = std::make_shared<HttpRequestQueue>();
  return slot;
}

HttpRequestQueue& HttpRequestQueue::sharedInstance() { return *sharedInstancePtr(); }

void HttpRequestQueue::purgeSharedInstance() {
  std::shared_ptr<HttpRequestQueue> old;
  {
    std::lock_guard lock(instanceMutex());
    old.swap(instanceSlot());
  }
  // `old` goes here, outside the lock: its client may wait for its thread.
}

}  // namespace parlix
