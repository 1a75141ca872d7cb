#include "Utils/Shell/VoicemediaManager.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineListener.h"
#include "Utils/Shell/ConferenceInfo.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"
#include "platform/net/Reachability.h"
#include "sdk/Core/YondaSDK.h"
#include "platform/base/UserDefaults.h"

namespace parlix {

namespace {
base::SharedInstance<VoicemediaManager>& slot() {
  static base::SharedInstance<VoicemediaManager> s;
  return s;
}

// The conference command that answers a room request.
constexpr int32_t kRoomCreatedCommand = 1;

class ConferenceListener : public KorvaleEngineListener {
 public:
  void onReceiveConfeneceCallback(YondaSDK*, int32_t type, const OptText& fromUser, const OptText& groupID,
                                  const OptText& roomID, const OptText& key, const Users& users,
                                  const OptText& startTime, const OptText& endTime, const Err& error) override {
    if (type != kRoomCreatedCommand) return;
    nlohmann::json info = nlohmann::json::object();
    auto put = [&info](const char* name, const OptText& value) {
      if (value) info[name] = *value;
    };
    put("fromUid", fromUser);
    put("groupid", groupID);
    put("roomid", roomID);
    put("key", key);
    put("startTime", startTime);
    put("endTime", endTime);
    if (users) info["users"] = *users;
    if (error) info["error"] = error->description.empty() ? std::to_string(error->code) : error->description;
    VoicemediaManager::postConferenceRoomInfo(info);
  }
};

bool fail(base::Error* error, int code, std::string_view text) {
  if (error) *error = base::Error{"VoicemediaManager", code, std::string(text), nullptr};
  return false;
}
}  // namespace

VoicemediaManager::VoicemediaManager() = default;
VoicemediaManager::~VoicemediaManager() = default;

void VoicemediaManager::setSharedInstanceForTesting(std::shared_ptr<VoicemediaManager> manager) {
  slot().set(std::move(manager));
}

VoicemediaManager& VoicemediaManager::shareInstance() { return *slot().get(); }
std::shared_ptr<VoicemediaManager> VoicemediaManager::shareInstancePtr() { return slot().get(); }
void VoicemediaManager::purgeSharedInstance() { slot().reset(); }

void VoicemediaManager::registerService() { EngineServices::setVoicemediaManager(shareInstancePtr()); }

void VoicemediaManager::login() {
  loggedIn_ = true;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (engine && !conferenceListener_) {
    conferenceListener_ = std::make_shared<ConferenceListener>();
    engine->addNoTagYondaDelegate(conferenceListener_);
  }
}

void VoicemediaManager::logout() {
  loggedIn_ = false;
  currentConferenceId_.reset();
  isInConference_ = kNotInCall;
  isInConferenceVc_ = false;
  curConferenceInfo_.reset();
  if (conferenceListener_) {
    if (auto engine = KorvaleEngine::shareInstancePtr()) engine->removeNoTagYondaDelegate(conferenceListener_);
    conferenceListener_.reset();
  }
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

void VoicemediaManager::postConferenceRoomInfo(const nlohmann::json& userInfo) {
  base::NotificationCenter::defaultCenter().post(kConferenceRoomInfoNotice, nullptr, userInfo);
}

bool VoicemediaManager::hasNotNetWork() const {
  auto reach = net::Reachability::forInternetConnection();
  return !reach || reach->currentReachabilityStatus() == net::NetworkStatus::NotReachable;
}

bool VoicemediaManager::callUser(const std::string& uid, base::Error* error) {
  if (uid.empty()) return fail(error, kErrorBadParameter, "no peer");
  // The call screen that ends a call comes with the calls feature; until
  // then only a conference leg counts as a call in progress.
  if (currentConferenceId_) return fail(error, kErrorInCall, "a conference is running");
  if (hasNotNetWork()) return fail(error, kErrorBadNetwork, "no network");
  PLX_LOG_INFO("calling {}", uid);
  return true;
}

bool VoicemediaManager::callRoom(const std::string& roomId, const std::string& key, base::Error* error) {
  if (roomId.empty() || key.empty()) return fail(error, kErrorBadParameter, "no room");
  if (currentConferenceId_) return fail(error, kErrorInCall, "a conference is running");
  if (hasNotNetWork()) return fail(error, kErrorBadNetwork, "no network");
  currentConferenceId_ = roomId;
  return true;
}

void VoicemediaManager::conferenceRequestRoomWithGroupID(const std::string& groupId) {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto sdk = engine ? engine->ruZoduInstance() : nullptr;
  base::Error error;
  if (sdk && sdk->yondaConferenceRequestRoomWithGroupID(groupId, engine->uid(), &error)) return;
  PLX_LOG_WARN("conference room for group {} not asked: {}", groupId, error.description);
  postConferenceRoomInfo({{"groupid", groupId}, {"error", error.description.empty() ? "no session" : error.description}});
}

bool VoicemediaManager::conferenceInviteUsers(const std::vector<std::string>& uids, const std::string& groupId,
                                              const std::string& roomId, const std::string& key,
                                              base::Error* error) {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto sdk = engine ? engine->ruZoduInstance() : nullptr;
  if (!sdk) return fail(error, kErrorBadNetwork, "no session");
  return sdk->yondaConferenceInviteUsers(uids, groupId, roomId, key, error);
}

}  // namespace parlix
