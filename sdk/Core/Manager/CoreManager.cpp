#include "sdk/Core/Manager/CoreManager.h"
#include "platform/base/SharedInstance.h"

#include "sdk/Core/Helper/CoreHelper.h"

namespace parlix {

namespace {

base::SharedInstance<CoreManager>& slot() {
  static base::SharedInstance<CoreManager> instance;
  return instance;
}

// The helpers read the shared settings through these, installed as the
// program starts (nothing is called here).
[[maybe_unused]] const bool kHelperSourcesInstalled = [] {
  CoreHelper::setSettingsSource([] {
    const CoreManager& s = CoreManager::sharedInstance();
    return CoreHelper::Settings{s.platform(), s.sdkVersion(), s.clientVersion(), s.udid(), s.channel(), s.clientId()};
  });
  CoreHelper::setPingResultSink([](int averagePingMs, int packageLost) {
    CoreManager& s = CoreManager::sharedInstance();
    s.setAveragePing(averagePingMs);
    s.setPackageLost(packageLost);
  });
  return true;
}();

}  // namespace

std::shared_ptr<CoreManager> CoreManager::sharedInstancePtr() {
  // The identifier is read outside the lock: its helper may read the settings.
  return slot().get([] { return std::make_shared<CoreManager>(CoreHelper::udid()); });
}

CoreManager& CoreManager::sharedInstance() { return *sharedInstancePtr(); }

void CoreManager::purgeSharedInstance() { slot().reset(); }

CoreManager::CoreManager(std::optional<std::string> udid) : udid_(std::move(udid)) {}

#define PLX_LOCKED_GET(expr)      \
  std::lock_guard lock(mutex_);   \
  return expr

std::optional<std::string> CoreManager::clientVersion() const { PLX_LOCKED_GET(clientVersion_); }
void CoreManager::setClientVersion(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  clientVersion_ = std::move(value);
}

std::string CoreManager::clientLanguage() const { PLX_LOCKED_GET(clientLanguage_); }
void CoreManager::setClientLanguage(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  clientLanguage_ = value ? std::move(*value) : std::string(kDefaultClientLanguage);
}

std::optional<std::string> CoreManager::udid() const { return udid_; }

std::string CoreManager::channel() const { PLX_LOCKED_GET(channel_); }
void CoreManager::setChannel(std::string value) {
  std::lock_guard lock(mutex_);
  channel_ = std::move(value);
}

std::optional<std::string> CoreManager::clientId() const { PLX_LOCKED_GET(clientId_); }
void CoreManager::setClientId(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  clientId_ = std::move(value);
}

std::optional<std::string> CoreManager::token() const { PLX_LOCKED_GET(token_); }
void CoreManager::setToken(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  token_ = std::move(value);
}

std::optional<std::string> CoreManager::userId() const { PLX_LOCKED_GET(userId_); }
void CoreManager::setUserId(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  userId_ = std::move(value);
}

nlohmann::json CoreManager::userInfo() const { PLX_LOCKED_GET(userInfo_); }
void CoreManager::setUserInfo(nlohmann::json value) {
  std::lock_guard lock(mutex_);
  userInfo_ = std::move(value);
}

int32_t CoreManager::platform() const { PLX_LOCKED_GET(platform_); }
void CoreManager::setPlatform(int32_t value) {
  std::lock_guard lock(mutex_);
  platform_ = value;
}

std::optional<std::string> CoreManager::netState() const { PLX_LOCKED_GET(netState_); }
void CoreManager::setNetState(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  netState_ = std::move(value);
}

uint32_t CoreManager::piecesize() const { PLX_LOCKED_GET(piecesize_); }
void CoreManager::setPiecesize(uint32_t value) {
  std::lock_guard lock(mutex_);
  piecesize_ = value == 0 ? kDefaultPiecesize : value;
}

int32_t CoreManager::missTimeout() const { PLX_LOCKED_GET(missTimeout_); }
void CoreManager::setMissTimeout(int32_t value) {
  std::lock_guard lock(mutex_);
  missTimeout_ = value;
}

int32_t CoreManager::serverTime() const { PLX_LOCKED_GET(serverTime_); }
void CoreManager::setServerTime(int32_t value) {
  std::lock_guard lock(mutex_);
  serverTime_ = value;
}

int32_t CoreManager::averagePing() const { PLX_LOCKED_GET(averagePing_); }
void CoreManager::setAveragePing(int32_t value) {
  std::lock_guard lock(mutex_);
  averagePing_ = value;
}

int32_t CoreManager::packageLost() const { PLX_LOCKED_GET(packageLost_); }
void CoreManager::setPackageLost(int32_t value) {
  std::lock_guard lock(mutex_);
  packageLost_ = value;
}

#undef PLX_LOCKED_GET

}  // namespace parlix
