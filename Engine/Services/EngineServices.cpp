#include "Engine/Services/EngineServices.h"

#include <mutex>

namespace parlix {
namespace engine_services {

struct Registry {
  std::shared_ptr<KRMsgManagerService> msgManager;
  std::shared_ptr<KRGroupsManagerService> groupsManager;
  std::shared_ptr<KRAccountService> contactsManager;
  std::shared_ptr<KRAccountService> feedPulishManager;
  std::shared_ptr<KRSettingConfigService> settingConfig;
  std::shared_ptr<KRPbMatchManagerService> pbMatchManager;
  std::shared_ptr<KRAccountService> userGuideConfig;
  std::shared_ptr<KRAccountService> statusBarManager;
  std::shared_ptr<KRAccountService> voicemediaManager;
  std::shared_ptr<KRPurgeableService> chatBackgroundManager;
  std::shared_ptr<KRPurgeableService> weiboAuthManager;
};

// Registration happens at start-up, but records may be read from background
// queues, so the slots are guarded.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

Registry& registry() {
  static Registry r;
  return r;
}

template <typename T>
std::shared_ptr<T> get(std::shared_ptr<T> Registry::*slot) {
  std::lock_guard lock(registryMutex());
  return registry().*slot;
}

template <typename T>
void put(std::shared_ptr<T> Registry::*slot, std::shared_ptr<T> value) {
  std::lock_guard lock(registryMutex());
  registry().*slot = std::move(value);
}

}  // namespace engine_services
using namespace engine_services;

std::shared_ptr<KRMsgManagerService> EngineServices::msgManager() { return get(&Registry::msgManager); }
std::shared_ptr<KRGroupsManagerService> EngineServices::groupsManager() { return get(&Registry::groupsManager); }
std::shared_ptr<KRAccountService> EngineServices::contactsManager() { return get(&Registry::contactsManager); }
std::shared_ptr<KRAccountService> EngineServices::feedPulishManager() { return get(&Registry::feedPulishManager); }
std::shared_ptr<KRSettingConfigService> EngineServices::settingConfig() { return get(&Registry::settingConfig); }
std::shared_ptr<KRPbMatchManagerService> EngineServices::pbMatchManager() { return get(&Registry::pbMatchManager); }
std::shared_ptr<KRAccountService> EngineServices::userGuideConfig() { return get(&Registry::userGuideConfig); }
std::shared_ptr<KRAccountService> EngineServices::statusBarManager() { return get(&Registry::statusBarManager); }
std::shared_ptr<KRAccountService> EngineServices::voicemediaManager() { return get(&Registry::voicemediaManager); }
std::shared_ptr<KRPurgeableService> EngineServices::chatBackgroundManager() {
  return get(&Registry::chatBackgroundManager);
}
std::shared_ptr<KRPurgeableService> EngineServices::weiboAuthManager() { return get(&Registry::weiboAuthManager); }

void EngineServices::setMsgManager(std::shared_ptr<KRMsgManagerService> s) { put(&Registry::msgManager, std::move(s)); }
void EngineServices::setGroupsManager(std::shared_ptr<KRGroupsManagerService> s) {
  put(&Registry::groupsManager, std::move(s));
}
void EngineServices::setContactsManager(std::shared_ptr<KRAccountService> s) {
  put(&Registry::contactsManager, std::move(s));
}
void EngineServices::setFeedPulishManager(std::shared_ptr<KRAccountService> s) {
  put(&Registry::feedPulishManager, std::move(s));
}
void EngineServices::setSettingConfig(std::shared_ptr<KRSettingConfigService> s) {
  put(&Registry::settingConfig, std::move(s));
}
void EngineServices::setPbMatchManager(std::shared_ptr<KRPbMatchManagerService> s) {
  put(&Registry::pbMatchManager, std::move(s));
}
void EngineServices::setUserGuideConfig(std::shared_ptr<KRAccountService> s) {
  put(&Registry::userGuideConfig, std::move(s));
}
void EngineServices::setStatusBarManager(std::shared_ptr<KRAccountService> s) {
  put(&Registry::statusBarManager, std::move(s));
}
void EngineServices::setVoicemediaManager(std::shared_ptr<KRAccountService> s) {
  put(&Registry::voicemediaManager, std::move(s));
}
void EngineServices::setChatBackgroundManager(std::shared_ptr<KRPurgeableService> s) {
  put(&Registry::chatBackgroundManager, std::move(s));
}
void EngineServices::setWeiboAuthManager(std::shared_ptr<KRPurgeableService> s) {
  put(&Registry::weiboAuthManager, std::move(s));
}
void EngineServices::resetForTesting() {
  std::lock_guard lock(registryMutex());
  registry() = Registry{};
}

}  // namespace parlix
