/*
 * Holds the SDK's shared settings in one Values struct, with the device identifier kept apart
 * because it is looked up on demand. At program start two callbacks are registered with
 * CoreHelper: one supplies the helpers with settings from the shared instance, the other stores
 * ping results in it. Purging puts the existing instance back to its defaults and does not replace
 * it.
 */
#include "sdk/Core/Manager/CoreManager.h"
#include "platform/base/SharedInstance.h"

#include "sdk/Core/Helper/CoreHelper.h"

namespace parlix {

namespace core_manager {

base::SharedInstance<CoreManager>& slot() {
  static auto& instance = base::SharedInstance<CoreManager>::forProcess();
  return instance;
}

// The helpers read the shared settings through these, installed as the
// program starts (nothing is called here).
[[maybe_unused]] const bool kHelperSourcesInstalled = [] {
  CoreHelper::setSettingsSource([] {
    const CoreManager& s = CoreManager::sharedInstance();
    // One snapshot, so platform, client version, channel and client id belong to the same moment
    // even if a setter runs meanwhile.
    const CoreManager::Values v = s.values();
    // The values are matched by position, so their order must follow that of Settings.
    return CoreHelper::Settings{v.platform, s.sdkVersion(), v.clientVersion, s.udid(), v.channel, v.clientId};
  });
  CoreHelper::setPingResultSink([](int averagePingMs, int packageLost) {
    CoreManager& s = CoreManager::sharedInstance();
    s.setAveragePing(averagePingMs);
    s.setPackageLost(packageLost);
  });
  return true;
}();

}  // namespace core_manager

std::shared_ptr<CoreManager> CoreManager::sharedInstancePtr() {
  // The identifier is read outside the lock: its helper may read the settings.
  return core_manager::slot().get([] { return std::make_shared<CoreManager>(CoreHelper::udid()); });
}

CoreManager& CoreManager::sharedInstance() { return *sharedInstancePtr(); }

// peek() creates nothing, so without an instance there is nothing to do. The slot keeps the
// instance, and references from sharedInstance() stay valid across a purge.
void CoreManager::purgeSharedInstance() {
  if (auto current = core_manager::slot().peek()) current->restoreDefaults();
}

CoreManager::CoreManager(std::optional<std::string> udid) : udid_(std::move(udid)) {}

void CoreManager::restoreDefaults() {
  std::lock_guard lock(mutex_);
  values_ = Values{};
  udid_.reset();
  // Clearing the identifier is not enough: with the flag still set, udid() would take the empty
  // value for a finished lookup and never read again.
  udidRead_ = false;
}

CoreManager::Values CoreManager::values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

std::optional<std::string> CoreManager::clientVersion() const { return get(&Values::clientVersion); }
void CoreManager::setClientVersion(std::optional<std::string> value) { set(&Values::clientVersion, std::move(value)); }

std::string CoreManager::clientLanguage() const { return get(&Values::clientLanguage); }
// No value means the default language, which is why the getter needs no optional.
void CoreManager::setClientLanguage(std::optional<std::string> value) {
  set(&Values::clientLanguage, value ? std::move(*value) : std::string(kDefaultClientLanguage));
}

std::optional<std::string> CoreManager::udid() const {
  {
    std::lock_guard lock(mutex_);
    if (udidRead_) return udid_;
  }
  // Read without the lock, because the helper may ask for the settings through the callback above,
  // and values() locks the same mutex.
  std::optional<std::string> read = CoreHelper::udid();
  std::lock_guard lock(mutex_);
  // Two threads may both have read by now. The first to get here stores its result and the other
  // drops its own, so both return the same identifier. A lookup that found nothing is remembered
  // too.
  if (!udidRead_) {
    udid_ = std::move(read);
    udidRead_ = true;
  }
  return udid_;
}

std::string CoreManager::channel() const { return get(&Values::channel); }
void CoreManager::setChannel(std::string value) { set(&Values::channel, std::move(value)); }

std::optional<std::string> CoreManager::clientId() const { return get(&Values::clientId); }
void CoreManager::setClientId(std::optional<std::string> value) { set(&Values::clientId, std::move(value)); }

std::optional<std::string> CoreManager::token() const { return get(&Values::token); }
void CoreManager::setToken(std::optional<std::string> value) { set(&Values::token, std::move(value)); }

std::optional<std::string> CoreManager::userId() const { return get(&Values::userId); }
void CoreManager::setUserId(std::optional<std::string> value) { set(&Values::userId, std::move(value)); }

// Returns a copy; changes to it reach the manager only through setUserInfo().
nlohmann::json CoreManager::userInfo() const { return get(&Values::userInfo); }
void CoreManager::setUserInfo(nlohmann::json value) { set(&Values::userInfo, std::move(value)); }

int32_t CoreManager::platform() const { return get(&Values::platform); }
void CoreManager::setPlatform(int32_t value) { set(&Values::platform, value); }

std::optional<std::string> CoreManager::netState() const { return get(&Values::netState); }
void CoreManager::setNetState(std::optional<std::string> value) { set(&Values::netState, std::move(value)); }

uint32_t CoreManager::piecesize() const { return get(&Values::piecesize); }
// 0 stands for the default size; any other value is kept as given.
void CoreManager::setPiecesize(uint32_t value) { set(&Values::piecesize, value == 0 ? kDefaultPiecesize : value); }

int32_t CoreManager::missTimeout() const { return get(&Values::missTimeout); }
void CoreManager::setMissTimeout(int32_t value) { set(&Values::missTimeout, value); }

int32_t CoreManager::serverTime() const { return get(&Values::serverTime); }
void CoreManager::setServerTime(int32_t value) { set(&Values::serverTime, value); }

int32_t CoreManager::averagePing() const { return get(&Values::averagePing); }
void CoreManager::setAveragePing(int32_t value) { set(&Values::averagePing, value); }

int32_t CoreManager::packageLost() const { return get(&Values::packageLost); }
void CoreManager::setPackageLost(int32_t value) { set(&Values::packageLost, value); }

}  // namespace parlix
