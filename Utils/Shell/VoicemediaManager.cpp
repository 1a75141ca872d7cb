#include "Utils/Shell/VoicemediaManager.h"

#include "platform/base/Log.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/UserDefaults.h"

namespace parlix {

namespace {
base::SharedInstance<VoicemediaManager>& slot() {
  static base::SharedInstance<VoicemediaManager> s;
  return s;
}
}  // namespace

VoicemediaManager& VoicemediaManager::shareInstance() { return *slot().get(); }
std::shared_ptr<VoicemediaManager> VoicemediaManager::shareInstancePtr() { return slot().get(); }
void VoicemediaManager::purgeSharedInstance() { slot().reset(); }

void VoicemediaManager::registerService() { EngineServices::setVoicemediaManager(shareInstancePtr()); }

void VoicemediaManager::login() { loggedIn_ = true; }

void VoicemediaManager::logout() {
  loggedIn_ = false;
  currentConferenceId_.reset();
}

void VoicemediaManager::willResignActiveAction() { active_ = false; }

void VoicemediaManager::didBecomeActiveAction() { active_ = true; }

bool VoicemediaManager::mediaSwitchOn() const {
  auto& defaults = base::UserDefaults::standard();
  if (!defaults.objectForKey(kMediaSwitchOnKey)) return true;
  return defaults.boolForKey(kMediaSwitchOnKey);
}

void VoicemediaManager::setMediaSwitchOn(bool on) { base::UserDefaults::standard().setBool(on, kMediaSwitchOnKey); }

void VoicemediaManager::terminateCall() {
  if (!currentConferenceId_) return;
  PLX_LOG_INFO("ending conference {}", *currentConferenceId_);
  currentConferenceId_.reset();
  ++terminated_;
}

}  // namespace parlix
