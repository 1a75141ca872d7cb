#include "sdk/Core/Manager/SIPManager.h"

#include "platform/base/Log.h"

namespace parlix {

namespace {
// Only the latest signals are kept.
constexpr size_t kMaxKept = 100;

std::mutex& instanceMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<SIPManager>& instanceSlot() {
  static std::shared_ptr<SIPManager> instance;
  return instance;
}
}  // namespace

std::shared_ptr<SIPManager> SIPManager::sharedInstancePtr() {
  std::lock_guard lock(instanceMutex());
  auto& slot = instanceSlot();
  if (!slot) slot = std::make_shared<SIPManager>();
  return slot;
}

SIPManager& SIPManager::sharedInstance() { return *sharedInstancePtr(); }

void SIPManager::purgeSharedInstance() {
  std::shared_ptr<SIPManager> old;
  {
    std::lock_guard lock(instanceMutex());
    old.swap(instanceSlot());
  }
}

void SIPManager::setHttpconnection(std::weak_ptr<HttpConnection> connection) {
  std::lock_guard lock(mutex_);
  connection_ = std::move(connection);
}

void SIPManager::recvSIPMessage(const base::Data& content, int64_t time) {
  PLX_LOG_VERBOSE("SIP signal, {} bytes, time {}", content.size(), time);
  std::lock_guard lock(mutex_);
  if (received_.size() >= kMaxKept) received_.erase(received_.begin());
  received_.push_back({content, time, false});
}

void SIPManager::recvSIPMessageCallback(const base::Data& content) {
  PLX_LOG_VERBOSE("SIP signal reply, {} bytes", content.size());
  std::lock_guard lock(mutex_);
  if (received_.size() >= kMaxKept) received_.erase(received_.begin());
  received_.push_back({content, 0, true});
}

std::vector<SIPManager::Received> SIPManager::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace parlix
