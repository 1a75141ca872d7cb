#include "sdk/Core/Manager/SIPManager.h"

#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/net/UdpSocket.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/NotificationCenter.h"
#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {

namespace {
// Only the latest signals are kept.
constexpr size_t kMaxKept = 100;

base::SharedInstance<SIPManager>& slot() {
  static base::SharedInstance<SIPManager> instance;
  return instance;
}
}  // namespace

std::shared_ptr<SIPManager> SIPManager::sharedInstancePtr() { return slot().get(); }

SIPManager& SIPManager::sharedInstance() { return *sharedInstancePtr(); }

void SIPManager::purgeSharedInstance() { slot().reset(); }

void SIPManager::setHttpconnection(std::weak_ptr<HttpConnection> connection) {
  std::lock_guard lock(mutex_);
  connection_ = std::move(connection);
}

void SIPManager::setCoreManager(std::weak_ptr<CoreManager> settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

void SIPManager::recvSIPMessage(const base::Data& content, int64_t time) {
  if (content.empty()) {
    PLX_LOG_VERBOSE("------------ recvSIPMessage is nil");
    return;
  }
  PLX_LOG_VERBOSE("SIP signal, {} bytes, time {}", content.size(), time);
  {
    std::lock_guard lock(mutex_);
    if (received_.size() >= kMaxKept) received_.erase(received_.begin());
    received_.push_back({content, time, false});
  }
  auto signal = base::json::parse(content);
  if (!signal || !signal->is_object()) {
    PLX_LOG_ERROR("SIP signal is not a JSON object ({} bytes), dropped", content.size());
    return;
  }
  if (!base::json::find(*signal, "from")) {
    PLX_LOG_ERROR("------------ from uid is nil");
    return;
  }
  if (isExpired(*signal, time)) return;
  // Handing the signal to the SIP core comes with the tunnel's UDP side.
}

bool SIPManager::isExpired(const nlohmann::json& signal, int64_t time) {
  PLX_LOG_VERBOSE("------------ check isExpired");
  const nlohmann::json* invite = base::json::find(signal, "isInvite");
  if (!invite || !base::json::toBool(*invite)) return false;
  std::shared_ptr<CoreManager> own;
  {
    std::lock_guard lock(mutex_);
    own = settings_.lock();
  }
  const CoreManager& settings = own ? *own : CoreManager::sharedInstance();
  const int32_t serverTime = settings.serverTime();
  const int32_t age = int32_t(int64_t(serverTime) - time);
  PLX_LOG_VERBOSE("------------ serverTime - time <= missTimeout : {} - {} = {}", serverTime, time, age);
  if (age < settings.missTimeout()) return false;
  PLX_LOG_INFO("------------ kNotificationMissCallFromUser fired");
  const nlohmann::json* from = base::json::find(signal, "from");
  const std::string fromUid = from->is_string() ? from->get<std::string>() : base::json::description(*from);
  base::NotificationCenter::defaultCenter().post(kMissCallNotification, nullptr,
                                                 {{"fromUid", fromUid}, {"time", std::to_string(time)}});
  return true;
}

SIPManager::~SIPManager() {
  if (tunnel_) tunnel_->close();
}

bool SIPManager::bindTunnel() {
  std::lock_guard lock(mutex_);
  if (tunnel_) return true;
  auto socket = net::UdpSocket::make(base::SerialQueue::make("sipTunnel"));
  if (auto error = socket->bind("127.0.0.1", 0)) {
    PLX_LOG_ERROR("SIP tunnel cannot bind: {}", base::toString(*error));
    return false;
  }
  tunnel_ = std::move(socket);
  yondaPort_ = int32_t(tunnel_->localPort());
  PLX_LOG_INFO("SIP tunnel bound to port {}", yondaPort_);
  return true;
}

int32_t SIPManager::yondaPort() const {
  std::lock_guard lock(mutex_);
  return yondaPort_;
}

void SIPManager::setMediaPort(int32_t port) {
  std::lock_guard lock(mutex_);
  mediaPort_ = port;
}

int32_t SIPManager::mediaPort() const {
  std::lock_guard lock(mutex_);
  return mediaPort_;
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
