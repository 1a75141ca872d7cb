/*
 * Keeps one process-wide table of service managers, which the engine's code looks up by role. Each
 * public getter and setter names its slot with a pointer to member, and get() and put() copy or
 * replace that slot under one mutex. The mutex guards the slots only, not calls made on a service
 * afterwards. A slot is null until its setter has run, and resetForTesting() empties the whole
 * table.
 */
#include "Engine/Services/EngineServices.h"

#include <mutex>

namespace parlix {
namespace engine_services {

// The slots own their services, so a registered service lives at least until it is replaced or the
// table is reset. Five slots share the type KRAccountService and two share KRPurgeableService, so
// the compiler does not notice an accessor that names the wrong slot of the same type.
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
  // Built on first use, which C++ makes thread-safe, so it is ready however early the first call
  // comes. The mutex is not recursive: code that holds it must not call get() or put().
  static std::mutex m;
  return m;
}

// Takes no lock itself, so hold registryMutex() for as long as the returned reference is used.
Registry& registry() {
  static Registry r;
  return r;
}

// T follows from the slot: &Registry::msgManager makes it KRMsgManagerService. The returned copy
// is made before the lock is released, so a concurrent put() cannot change the slot halfway
// through.
template <typename T>
std::shared_ptr<T> get(std::shared_ptr<T> Registry::*slot) {
  std::lock_guard lock(registryMutex());
  return registry().*slot;
}

// Both arguments must give the same T, which is why the setters take exactly the slot's interface
// type. A null value empties the slot.
template <typename T>
void put(std::shared_ptr<T> Registry::*slot, std::shared_ptr<T> value) {
  std::lock_guard lock(registryMutex());
  registry().*slot = std::move(value);
}

}  // namespace engine_services

// The getters hand out a shared owner, so a service stays alive for its caller even if the slot
// changes meanwhile. Two calls can return different services; keep the result in a local variable
// when several steps need the same one.
std::shared_ptr<KRMsgManagerService> EngineServices::msgManager() { return engine_services::get(&engine_services::Registry::msgManager); }
std::shared_ptr<KRGroupsManagerService> EngineServices::groupsManager() { return engine_services::get(&engine_services::Registry::groupsManager); }
std::shared_ptr<KRAccountService> EngineServices::contactsManager() { return engine_services::get(&engine_services::Registry::contactsManager); }
std::shared_ptr<KRAccountService> EngineServices::feedPulishManager() { return engine_services::get(&engine_services::Registry::feedPulishManager); }
std::shared_ptr<KRSettingConfigService> EngineServices::settingConfig() { return engine_services::get(&engine_services::Registry::settingConfig); }
std::shared_ptr<KRPbMatchManagerService> EngineServices::pbMatchManager() { return engine_services::get(&engine_services::Registry::pbMatchManager); }
std::shared_ptr<KRAccountService> EngineServices::userGuideConfig() { return engine_services::get(&engine_services::Registry::userGuideConfig); }
std::shared_ptr<KRAccountService> EngineServices::statusBarManager() { return engine_services::get(&engine_services::Registry::statusBarManager); }
std::shared_ptr<KRAccountService> EngineServices::voicemediaManager() { return engine_services::get(&engine_services::Registry::voicemediaManager); }
std::shared_ptr<KRPurgeableService> EngineServices::chatBackgroundManager() {
  return engine_services::get(&engine_services::Registry::chatBackgroundManager);
}
std::shared_ptr<KRPurgeableService> EngineServices::weiboAuthManager() { return engine_services::get(&engine_services::Registry::weiboAuthManager); }

// Setting a slot again replaces the service: after a then b, later getter calls return b, while
// callers that already fetched a keep it.
void EngineServices::setMsgManager(std::shared_ptr<KRMsgManagerService> s) { engine_services::put(&engine_services::Registry::msgManager, std::move(s)); }
void EngineServices::setGroupsManager(std::shared_ptr<KRGroupsManagerService> s) {
  engine_services::put(&engine_services::Registry::groupsManager, std::move(s));
}
void EngineServices::setContactsManager(std::shared_ptr<KRAccountService> s) {
  engine_services::put(&engine_services::Registry::contactsManager, std::move(s));
}
void EngineServices::setFeedPulishManager(std::shared_ptr<KRAccountService> s) {
  engine_services::put(&engine_services::Registry::feedPulishManager, std::move(s));
}
void EngineServices::setSettingConfig(std::shared_ptr<KRSettingConfigService> s) {
  engine_services::put(&engine_services::Registry::settingConfig, std::move(s));
}
void EngineServices::setPbMatchManager(std::shared_ptr<KRPbMatchManagerService> s) {
  engine_services::put(&engine_services::Registry::pbMatchManager, std::move(s));
}
void EngineServices::setUserGuideConfig(std::shared_ptr<KRAccountService> s) {
  engine_services::put(&engine_services::Registry::userGuideConfig, std::move(s));
}
void EngineServices::setStatusBarManager(std::shared_ptr<KRAccountService> s) {
  engine_services::put(&engine_services::Registry::statusBarManager, std::move(s));
}
void EngineServices::setVoicemediaManager(std::shared_ptr<KRAccountService> s) {
  engine_services::put(&engine_services::Registry::voicemediaManager, std::move(s));
}
void EngineServices::setChatBackgroundManager(std::shared_ptr<KRPurgeableService> s) {
  engine_services::put(&engine_services::Registry::chatBackgroundManager, std::move(s));
}
void EngineServices::setWeiboAuthManager(std::shared_ptr<KRPurgeableService> s) {
  engine_services::put(&engine_services::Registry::weiboAuthManager, std::move(s));
}
void EngineServices::resetForTesting() {
  // One lock spans the whole replacement, so no reader sees a half-emptied table. Calling put()
  // for each slot would release the lock in between.
  std::lock_guard lock(engine_services::registryMutex());
  engine_services::registry() = engine_services::Registry{};
}

}  // namespace parlix
