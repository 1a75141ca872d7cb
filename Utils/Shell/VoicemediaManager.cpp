/*
 * Keeps the call and conference state of a client and links the call facade, the SDK and the
 * screens. login attaches the facade, a conference listener and two notice observers when the
 * stored switch is on; detach undoes this. End, busy and error events first reset the call state,
 * then go to the screen of that call, or become an alert when no screen answers. Conference
 * replies and pushes arrive through the listener and leave as notices; an invitation also opens
 * the conference list. Callbacks registered here hold the manager weakly and do nothing once it is
 * gone.
 */
#include "Utils/Shell/VoicemediaManager.h"

#include "Utils/KRTextFormat.h"

#include "platform/base/Clock.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineListener.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/ConferenceInfo.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/YBStatusBarOverlay.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace voicemedia_manager {
base::SharedInstance<VoicemediaManager>& slot() {
  static auto& s = base::SharedInstance<VoicemediaManager>::forProcess();
  return s;
}

// Empty until setFacadeMaker is called; with an empty maker attachFacade goes on without media.
VoiceCallFacadeMaker& facadeMaker() {
  static VoiceCallFacadeMaker maker;
  return maker;
}

// The engine logs the module out through this, whichever manager is shared
// by then (log-out replaces it).
class SharedManagerService : public KRAccountService {
 public:
  void login() override { VoicemediaManager::shareInstance().login(); }
  // Peeks at the slot and does nothing when no manager is there, while login goes through
  // shareInstance.
  void logout() override {
    if (auto manager = slot().peek()) manager->logout();
  }
};

// Passes the SDK's conference callbacks and missed calls on to the manager.
class ConferenceListener : public KorvaleEngineListener {
 public:
  explicit ConferenceListener(std::weak_ptr<VoicemediaManager> manager) : manager_(std::move(manager)) {}

  void onReceiveConfeneceCallback(YondaSDK*, int32_t type, const OptText& fromUser, const OptText& groupID,
                                  const OptText& roomID, const OptText& key, const Users& users,
                                  const OptText& startTime, const OptText& endTime, const Err& error) override {
    auto manager = manager_.lock();
    if (!manager) return;
    nlohmann::json event = nlohmann::json::object();
    // An absent value leaves its name out of the event instead of storing null, so whoever reads
    // the notice must test for the name first.
    auto put = [&event](const char* name, const OptText& value) {
      if (value) event[name] = *value;
    };
    put("fromUid", fromUser);
    put("groupid", groupID);
    put("roomid", roomID);
    put("key", key);
    if (users) event["users"] = *users;
    put("startTime", startTime);
    put("endTime", endTime);
    // The error travels as text: its description, or the code when that is empty, so code 7
    // without a description becomes "7".
    if (error) event["error"] = error->description.empty() ? std::to_string(error->code) : error->description;
    manager->onReceiveConfeneceCallback(type, event);
  }
  void conferenceJoinedWith(const std::string& room, const std::string& group,
                            const std::vector<std::string>& users) override {
    member("joined", room, group, users);
  }
  void conferenceMutedWith(const std::string& room, const std::string& group, const std::string&,
                           const std::vector<std::string>& users) override {
    member("mute", room, group, users);
  }
  void conferenceUnmutedWith(const std::string& room, const std::string& group, const std::string&,
                             const std::vector<std::string>& users) override {
    member("unmute", room, group, users);
  }
  void conferenceKickedWith(const std::string& room, const std::string& group, const std::string&,
                            const std::vector<std::string>& users) override {
    member("kicked", room, group, users);
  }
  void conferenceLeftWith(const std::string& room, const std::string& group,
                          const std::vector<std::string>& users) override {
    member("left", room, group, users);
  }
  void conferenceWillbeEndWith(const std::string& room, const std::string& group, int32_t seconds) override {
    if (auto manager = manager_.lock()) manager->conferenceWillbeEndWith(room, group, seconds);
  }
  void conferenceExpiredWithRoomID(const std::string& room, const std::string& key) override {
    if (auto manager = manager_.lock()) manager->conferenceExpiredWithRoomID(room, key);
  }
  void missCallFromUser(const std::string& uid, int64_t time) override {
    if (auto manager = manager_.lock()) manager->missCallFromUser(uid, time);
  }

 private:
  // The five member callbacks differ only in the type word. The manager compares "kicked" by its
  // spelling, so the words must stay in step with conferenceMemberEvent.
  void member(std::string_view type, const std::string& room, const std::string& group,
              const std::vector<std::string>& users) {
    if (auto manager = manager_.lock()) manager->conferenceMemberEvent(type, room, group, users);
  }
  std::weak_ptr<VoicemediaManager> manager_;
};

// Returns false in every case so that a caller can report and leave in one statement; a null
// `error` just drops the details.
bool fail(base::Error* error, int code, std::string_view text) {
  if (error) *error = base::Error{"VoicemediaManager", code, std::string(text), nullptr};
  return false;
}

void post(std::string_view name, const nlohmann::json& userInfo = nullptr) {
  base::NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}

bool inBackground() { return ui::Application::shared().applicationState() == ui::ApplicationState::Background; }

// The last screen of exactly this class on the stack.
ui::ViewControllerPtr lastOfClass(const std::shared_ptr<ui::NavigationController>& nav, std::string_view name) {
  if (!nav) return nullptr;
  const auto& stack = nav->viewControllers();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (*it && (*it)->className() == name) return *it;
  return nullptr;
}
}  // namespace voicemedia_manager

VoicemediaManager::VoicemediaManager() = default;
// Functions set in the context take the place of the process-wide engine, facade maker and
// navigation, which lets a manager serve a client of its own.
VoicemediaManager::VoicemediaManager(VoicemediaContext context) : context_(std::move(context)) {}
VoicemediaManager::~VoicemediaManager() = default;

std::shared_ptr<YondaSDK> VoicemediaManager::sdk() const {
  // A context that supplies an SDK has the last word: if it returns null there is no fallback to
  // the engine.
  if (context_.sdk) return context_.sdk();
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->ruZoduInstance() : nullptr;
}

std::string VoicemediaManager::ownUid() const {
  if (context_.uid) return context_.uid();
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

void VoicemediaManager::setSharedInstanceForTesting(std::shared_ptr<VoicemediaManager> manager) {
  voicemedia_manager::slot().set(std::move(manager));
}

VoicemediaManager& VoicemediaManager::shareInstance() { return *voicemedia_manager::slot().get(); }
std::shared_ptr<VoicemediaManager> VoicemediaManager::shareInstancePtr() { return voicemedia_manager::slot().get(); }
void VoicemediaManager::purgeSharedInstance() { voicemedia_manager::slot().reset(); }

void VoicemediaManager::registerService() {
  // The engine gets a small forwarding service, not the manager, so a manager replaced after
  // log-out needs no new registration.
  EngineServices::setVoicemediaManager(std::make_shared<voicemedia_manager::SharedManagerService>());
}

void VoicemediaManager::setFacadeMaker(VoiceCallFacadeMaker maker) { voicemedia_manager::facadeMaker() = std::move(maker); }

// ---- Switch, log-in and log-out --------------------------------------------------------

void VoicemediaManager::login() {
  std::lock_guard lock(lock_);
  loggedIn_ = true;
  auto& defaults = base::UserDefaults::standard();
  // A switch that was never stored counts as off.
  mediaSwitchOn_ = defaults.objectForKey(kMediaSwitchOnKey) && defaults.boolForKey(kMediaSwitchOnKey);
  // With the switch off the manager counts as logged in but has no facade; setMediaSwitchOn(true)
  // can attach one later.
  if (!mediaSwitchOn_) return;
  attachFacade();
}

void VoicemediaManager::attachFacade() {
  // conferenceListener_ marks the manager as attached. It is set even when there is no facade, and
  // detach clears it, which is what allows the next login to attach again.
  if (conferenceListener_) return;  // a rebuilt root logs in again
  // A client of its own has no engine to hear conference answers from.
  auto engine = context_.sdk ? nullptr : KorvaleEngine::shareInstancePtr();
  // The context's maker goes before the process-wide one. If both are empty, mediaSdkInstance_
  // stays null while the listener and the observers are still put in place.
  if (const auto& maker = context_.facadeMaker ? context_.facadeMaker : voicemedia_manager::facadeMaker()) mediaSdkInstance_ = maker();
  std::weak_ptr<VoicemediaManager> weak = weak_from_this();
  if (mediaSdkInstance_) {
    // setDelegate takes a weak pointer, so facadeEvents_ is what keeps these handlers alive;
    // without the member they would die with this function.
    facadeEvents_ = std::make_shared<VoiceCallEvents>();
    // Does nothing on purpose: incoming calls are handled through kIncomingCallNotice below.
    facadeEvents_->mediaCallIncomingByUser = [](const std::string&) {};
    facadeEvents_->mediaCallConnectedByUser = [weak](const std::string& uid) {
      if (auto s = weak.lock()) s->mediaCallConnectedByUser(uid);
    };
    facadeEvents_->mediaCallEndByUser = [weak](const std::string& uid) {
      if (auto s = weak.lock()) s->mediaCallEndByUser(uid);
    };
    facadeEvents_->mediaCallRemotePauseByUser = [weak](const std::string& uid) {
      if (auto s = weak.lock()) s->mediaCallRemotePauseByUser(uid);
    };
    facadeEvents_->mediaCallError = [weak](const base::Error& error, const std::string& uid) {
      if (auto s = weak.lock()) s->mediaCallError(error, uid);
    };
    mediaSdkInstance_->setDelegate(facadeEvents_);
  }
  conferenceListener_ = std::make_shared<voicemedia_manager::ConferenceListener>(weak);
  if (engine) engine->addNoTagYondaDelegate(conferenceListener_);
  // Starts with the port the SDK reports now; the observer below runs the same step again when the
  // SDK announces its port.
  startFacade();
  auto& center = base::NotificationCenter::defaultCenter();
  // The SDK binds its port on its own thread.
  observers_.push_back(center.addObserver(this, std::string(kYondaBindPortOK), nullptr, [weak](const base::Notification&) {
    base::mainQueue().async([weak] {
      if (auto s = weak.lock()) s->startFacade();
    });
  }));
  // Only this client's facade: another client in the process rings its own.
  const void* sender = mediaSdkInstance_ ? mediaSdkInstance_->noticeSender() : nullptr;
  observers_.push_back(
      center.addObserver(this, std::string(kIncomingCallNotice), sender, [weak](const base::Notification& n) {
        // The uid is copied out before the jump to the main queue, because the notification is
        // only borrowed for this callback. A missing uid, or one that is not a string, becomes an
        // empty optional.
        std::optional<std::string> uid;
        if (n.userInfo.is_object() && n.userInfo.contains("uid") && n.userInfo["uid"].is_string())
          uid = n.userInfo["uid"].get<std::string>();
        base::mainQueue().async([weak, uid] {
          if (auto s = weak.lock()) s->incomingCall(uid);
        });
      }));
}

void VoicemediaManager::startFacade() {
  auto sdk = this->sdk();
  if (!mediaSdkInstance_ || !sdk) return;
  // The ports are swapped in this order: the facade starts on the SDK's port, then its own media
  // port is handed back to the SDK.
  mediaSdkInstance_->startWithYondaPort(sdk->getyondaPort());
  sdk->setSipMediaPort(mediaSdkInstance_->mediaPort());
}

// Undoes attachFacade and can run when nothing is attached. It leaves the call state alone and
// takes no lock; logout and setMediaSwitchOn hold lock_ around it.
void VoicemediaManager::detach() {
  for (auto id : observers_) base::NotificationCenter::defaultCenter().removeObserver(id);
  observers_.clear();
  // The delegate is cleared before the pointer is dropped, so a facade that someone else still
  // holds no longer reports here.
  if (mediaSdkInstance_) mediaSdkInstance_->setDelegate({});
  mediaSdkInstance_.reset();
  facadeEvents_.reset();
  if (conferenceListener_) {
    if (auto engine = KorvaleEngine::shareInstancePtr()) engine->removeNoTagYondaDelegate(conferenceListener_);
    conferenceListener_.reset();
  }
}

void VoicemediaManager::logout() {
  // Whoever called through the shared slot keeps this manager alive until
  // the end, after the lock is let go.
  auto keep = voicemedia_manager::slot().peek();
  std::lock_guard lock(lock_);
  if (currentConferenceId_) {
    currentConferenceId_.reset();
    terminateCall();
  }
  detach();
  loggedIn_ = false;
  // Only the shared manager empties the slot; logging out one that belongs to another client
  // leaves the shared one in place.
  if (keep.get() == this) voicemedia_manager::slot().reset();
}

void VoicemediaManager::setMediaSwitchOn(bool on) {
  // The setting is stored before login runs, because login reads the switch back from the
  // defaults; the other way round it would still see the old value.
  base::UserDefaults::standard().setBool(on, kMediaSwitchOnKey);
  mediaSwitchOn_ = on;
  if (!on) {
    // The lock covers only the off path. login takes lock_ itself, so it is called below without
    // holding it.
    std::lock_guard lock(lock_);
    detach();
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  // Turning the switch on attaches at once only with a session: a non-null SDK from the context,
  // or else an engine that is authenticated. Otherwise the stored value waits for the next login.
  if (context_.sdk ? context_.sdk() != nullptr : engine && engine->isAuthed()) login();
}

void VoicemediaManager::willResignActiveAction() {
  active_ = false;
  if (mediaSdkInstance_) mediaSdkInstance_->willResignActiveAction();
}

void VoicemediaManager::didBecomeActiveAction() {
  active_ = true;
  if (mediaSdkInstance_) mediaSdkInstance_->didBecomeActiveAction();
}

bool VoicemediaManager::enterBackgroundMode() {
  return mediaSdkInstance_ && mediaSdkInstance_->enterBackgroundMode();
}

// ---- Calls --------------------------------------------------------------------------------

void VoicemediaManager::terminateCall() {
  // Counts requests to hang up, including those made while there is no facade. The conference id
  // is only logged here; the end event or logout clears it.
  ++terminated_;
  if (currentConferenceId_) PLX_LOG_INFO("ending conference {}", *currentConferenceId_);
  if (mediaSdkInstance_) mediaSdkInstance_->callTerminate();
}

void VoicemediaManager::terminateCallWithUser(const std::string& uid) {
  // Without a peer there is no single call to pick, so this falls back to the general hang-up. The
  // early return also keeps the request from being counted twice.
  if (uid.empty()) return terminateCall();
  ++terminated_;
  if (mediaSdkInstance_) mediaSdkInstance_->callTerminateWithUser(uid);
}

namespace voicemedia_manager {
// The facade places a call on a poor network anyway; the caller opens no
// screen for it, so it must not go on ringing at the peer or sitting in a
// room nobody can hang up.
bool keptPlaced(VoiceCallFacade& facade, const base::Error& answer) {
  // Turns a call placed on a poor network into a plain failure: the facade hangs up and the caller
  // gets false, with the code still in its error. Other codes are returned as failures without a
  // hang-up.
  if (answer.code == VoicemediaManager::kErrorBadNetwork) facade.callTerminate();
  return answer.code == 0;
}
}  // namespace voicemedia_manager

bool VoicemediaManager::callUser(const std::string& uid, base::Error* error) {
  if (uid.empty()) return voicemedia_manager::fail(error, kErrorBadParameter, "no peer");
  if (!mediaSdkInstance_) return voicemedia_manager::fail(error, kErrorBadNetwork, "the call module is off");
  base::Error own;
  // The answer is needed even when the caller passes null, so a local error takes its place. It is
  // cleared before the call: a code left over from an earlier use would otherwise read as a
  // failure of this one.
  base::Error* out = error ? error : &own;
  *out = {};
  mediaSdkInstance_->callUser(uid, ownUid(), out);
  return voicemedia_manager::keptPlaced(*mediaSdkInstance_, *out);
}

bool VoicemediaManager::callRoom(const std::string& roomId, const std::string& key, base::Error* error) {
  if (roomId.empty()) return voicemedia_manager::fail(error, kErrorBadParameter, "no room");
  if (!mediaSdkInstance_) return voicemedia_manager::fail(error, kErrorBadNetwork, "the call module is off");
  base::Error own;
  base::Error* out = error ? error : &own;
  *out = {};
  mediaSdkInstance_->callRoom(roomId, ownUid(), key, out);
  // The id is stored only after the join has held, so a refused or hung-up room leaves the
  // previous value of currentConferenceId_.
  if (!voicemedia_manager::keptPlaced(*mediaSdkInstance_, *out)) return false;
  // Joined: no one-to-one call starts from a chat until it ends.
  currentConferenceId_ = roomId;
  return true;
}

bool VoicemediaManager::acceptCall(base::Error* error) {
  if (!mediaSdkInstance_) return voicemedia_manager::fail(error, kErrorBadNetwork, "the call module is off");
  base::Error own;
  base::Error* out = error ? error : &own;
  *out = {};
  mediaSdkInstance_->callAccept(out);
  // Only code 0 counts as accepted. Unlike in callUser, the facade is not told to hang up here.
  return out->code == 0;
}

void VoicemediaManager::enabelSpeaker(bool on) {
  if (mediaSdkInstance_) mediaSdkInstance_->setEnableSpeaker(on);
}

void VoicemediaManager::enabelMute(bool mute) {
  if (mediaSdkInstance_) mediaSdkInstance_->setEnableMicrophone(mute);
}

bool VoicemediaManager::hasNotNetWork() const {
  auto reach = net::Reachability::forInternetConnection();
  // No reachability object counts as no network.
  return !reach || reach->currentReachabilityStatus() == net::NetworkStatus::NotReachable;
}

// ---- Conference commands ---------------------------------------------------------------------

void VoicemediaManager::postConferenceRoomInfo(const nlohmann::json& userInfo) {
  voicemedia_manager::post(kConferenceRoomInfoNotice, userInfo);
}

void VoicemediaManager::conferenceRequestRoomWithGroupID(const std::string& groupId) {
  auto sdk = this->sdk();
  base::Error error;
  // A true result only means that the request went out. The room itself comes later as a
  // kReplyRoom callback.
  if (sdk && sdk->yondaConferenceRequestRoomWithGroupID(groupId, sdk->userId(), &error)) return;
  PLX_LOG_WARN("conference room for group {} not asked: {}", groupId, error.description);
  // The failure goes out under the same notice as the room reply, with an "error" entry, so a
  // screen waiting for the room hears of both in one place. Without a description, or without an
  // SDK, the text is "no session".
  postConferenceRoomInfo({{"groupid", groupId}, {"error", error.description.empty() ? "no session" : error.description}});
}

bool VoicemediaManager::conferenceInviteUsers(const std::vector<std::string>& uids, const std::string& groupId,
                                              const std::string& roomId, const std::string& key,
                                              base::Error* error) {
  auto sdk = this->sdk();
  if (!sdk) return voicemedia_manager::fail(error, kErrorBadNetwork, "no session");
  return sdk->yondaConferenceInviteUsers(uids, groupId, roomId, key, error);
}

namespace voicemedia_manager {
// Shared guard of the four room commands: false without an SDK, otherwise the command's own
// result. They pass null for the error, so a caller learns only that a command failed.
template <class Command>
bool sendCommand(const std::shared_ptr<YondaSDK>& sdk, Command command) {
  return sdk && command(*sdk);
}
}  // namespace voicemedia_manager

bool VoicemediaManager::conferenceFetchUsersinRoom(const std::string& roomId, const std::string& groupId) {
  return voicemedia_manager::sendCommand(sdk(), [&](YondaSDK& s) { return s.yondaConferenceFetchUsersinRoom(roomId, groupId, nullptr); });
}

bool VoicemediaManager::conferenceKickUsers(const std::vector<std::string>& uids, const std::string& roomId) {
  return voicemedia_manager::sendCommand(sdk(), [&](YondaSDK& s) { return s.yondaConferenceKickUsers(uids, roomId, nullptr); });
}

bool VoicemediaManager::conferenceMuteUsers(const std::vector<std::string>& uids, const std::string& roomId) {
  return voicemedia_manager::sendCommand(sdk(), [&](YondaSDK& s) { return s.yondaConferenceMuteUsers(uids, roomId, nullptr); });
}

bool VoicemediaManager::conferenceUnmuteUsers(const std::vector<std::string>& uids, const std::string& roomId) {
  return voicemedia_manager::sendCommand(sdk(), [&](YondaSDK& s) { return s.yondaConferenceUnmuteUsers(uids, roomId, nullptr); });
}

// ---- Call events --------------------------------------------------------------------------

void VoicemediaManager::handledataAtEndVocieChat() {
  // Clears everything tied to a running call or conference in one step. It does not look at other
  // calls; resetAfterCallWith adds that.
  overlayInstance_.reset();
  currentConferenceId_.reset();
  voipUInfo.reset();
  isInConference_ = kNotInCall;
}

void VoicemediaManager::showEndAlert(std::string_view text) {
  KRAlertView::make("", std::string(text), std::string(kOkText))->show();
}

void VoicemediaManager::attachCallScreen(const std::shared_ptr<VoiceCallEvents>& screen) {
  // Screens are held weakly and dead entries are swept out on each attach. The newest screen goes
  // last and becomes mediadelegate, the fallback for events that match no peer.
  std::erase_if(callScreens_, [](const auto& weak) { return weak.expired(); });
  callScreens_.push_back(screen);
  mediadelegate = screen;
}

void VoicemediaManager::detachCallScreen(const std::shared_ptr<VoiceCallEvents>& screen) {
  std::erase_if(callScreens_, [&](const auto& weak) {
    auto live = weak.lock();
    return !live || live == screen;
  });
  // Removing a screen that is not the current delegate changes nothing else. When the current one
  // goes, the screen attached last among the rest takes over, so events of a call underneath still
  // have somewhere to go.
  if (mediadelegate.lock() != screen) return;
  mediadelegate.reset();
  if (!callScreens_.empty()) mediadelegate = callScreens_.back();
}

std::shared_ptr<VoiceCallEvents> VoicemediaManager::screenFor(const std::string& uid) const {
  // Searches from the newest screen for an exact peer match. With screens for "a" and then "b", an
  // event for "a" reaches the first even though "b" is the delegate.
  for (auto it = callScreens_.rbegin(); it != callScreens_.rend(); ++it)
    if (auto screen = it->lock(); screen && !uid.empty() && screen->peerUid == uid) return screen;
  // Another call's screen must not end with this call.
  auto screen = mediadelegate.lock();
  // Without a match the delegate hears the event only if either side names no peer. With "b" as
  // delegate, an event for "c" gives null, and an end event then shows the alert.
  if (screen && !uid.empty() && !screen->peerUid.empty() && screen->peerUid != uid) return nullptr;
  return screen;
}

bool VoicemediaManager::anotherCallGoesOn(const std::string& uid) const {
  // An event without a uid cannot be told apart from the running call, so no other call is
  // assumed. Screens without a peer do not count as another call either.
  if (uid.empty()) return false;
  for (const auto& weak : callScreens_)
    if (auto screen = weak.lock(); screen && !screen->peerUid.empty() && screen->peerUid != uid) return true;
  return false;
}

void VoicemediaManager::resetAfterCallWith(const std::string& uid) {
  // The full reset comes first and the in-call state is put back after it; in the other order the
  // reset would wipe it. If "a" ends while the screen for "b" lives, the state is kInCall,
  // otherwise kNotInCall.
  handledataAtEndVocieChat();
  // The call whose screen is still up goes on.
  if (anotherCallGoesOn(uid)) isInConference_ = kInCall;
}

void VoicemediaManager::mediaCallConnectedByUser(const std::string& uid) {
  // A connected call changes no state here, and unlike the ending events it shows no alert when no
  // screen answers.
  auto screen = screenFor(uid);
  if (screen && screen->mediaCallConnectedByUser) screen->mediaCallConnectedByUser(uid);
}

void VoicemediaManager::mediaCallEndByUser(const std::string& uid) {
  // The state is reset before the screen is told, so a handler that looks at isInConference_ or
  // the conference id already sees the call as over.
  resetAfterCallWith(uid);
  auto screen = screenFor(uid);
  if (screen && screen->mediaCallEndByUser)
    screen->mediaCallEndByUser(uid);
  else
    showEndAlert(kHungUpText);
  // Tells only the facade; active_ is untouched, since the application itself has not left the
  // foreground.
  if (mediaSdkInstance_) mediaSdkInstance_->willResignActiveAction();
}

void VoicemediaManager::mediaCallRemotePauseByUser(const std::string& uid) {
  resetAfterCallWith(uid);
  auto screen = screenFor(uid);
  if (screen && screen->mediaCallRemotePauseByUser)
    screen->mediaCallRemotePauseByUser(uid);
  else
    showEndAlert(kBusyText);
}

void VoicemediaManager::mediaCallError(const base::Error& error, const std::string& uid) {
  resetAfterCallWith(uid);
  // A screen that leaves this handler empty is treated like no screen at all: the person gets the
  // alert.
  auto screen = screenFor(uid);
  if (screen && screen->mediaCallError)
    screen->mediaCallError(error, uid);
  else
    showEndAlert(kHungUpText);
}

void VoicemediaManager::incomingCall(const std::optional<std::string>& uid) {
  if (isInConference_ != kNotInCall) {
    std::weak_ptr<VoicemediaManager> weak = weak_from_this();
    KRAlertView::make(std::string(kIncomingAlertTitle), std::string(kIncomingAlertMessage),
                      std::string(kIncomingAlertRefuse), nullptr, std::string(kIncomingAlertAccept),
                      [weak] {
                        if (auto s = weak.lock()) s->terminateCall();
                      })
        ->show();
  }
  if (voicemedia_manager::inBackground())
    ui::Application::shared().presentLocalNotificationNow({{"alertBody", std::string(kIncomingLocalNotice)}});
  // A notice without a uid names nobody to show, so it opens no call screen.
  if (uid) enterPhonePagewithuid(*uid);
}

void VoicemediaManager::missCallFromUser(const std::string& uid, int64_t time) {
  // Only a call that is not running any more resets the state: a missed
  // call can be reported while another call goes on.
  if (isInConference_ == kNotInCall) handledataAtEndVocieChat();
  if (voicemedia_manager::inBackground())
    ui::Application::shared().presentLocalNotificationNow(
        {{"alertBody", KRTextFormat::withText(kMissedLocalNotice, uid)}});
  // The time is sent as text, so observers have to parse it back into a number.
  voicemedia_manager::post(kUpdateMissCall, {{"uid", uid}, {"time", std::to_string(time)}});
}

// ---- Conference replies and pushes ----------------------------------------------------------

void VoicemediaManager::onReceiveConfeneceCallback(int type, const nlohmann::json& event) {
  // Member and room replies pass through unchanged as notices; a type not listed here is dropped
  // without a trace.
  switch (type) {
    case kReplyMembers:
      voicemedia_manager::post(kConferenceRoomMember, event);
      return;
    case kReplyRoom:
      voicemedia_manager::post(kConferenceRoomInfoNotice, event);
      return;
    case kReplyInvitation: {
      // Works on a copy, because the arrival time and the "new" mark are added before the record
      // is built.
      nlohmann::json invitation = event;
      invitation["receiveTime"] = double(base::Clock::now());
      invitation["new"] = true;
      // Records go in at the front, so the list runs from newest to oldest. A null record is not
      // stored.
      if (auto info = ConferenceInfo::initConferenceInfoByDic(invitation))
        allConfereceInfo_.insert(allConfereceInfo_.begin(), info);
      ++unHandleCfNum_;
      voicemedia_manager::post(kConferenceNewInvite);
      // After the notice's observers have run.
      base::mainQueue().async([weak = weak_from_this()] {
        if (auto s = weak.lock()) s->enterConferenceListPage();
      });
      return;
    }
    default:
      return;
  }
}

void VoicemediaManager::conferenceMemberEvent(std::string_view type, const std::string& roomId,
                                              const std::string& groupId, const std::vector<std::string>& users) {
  // Member changes matter only for the room this client has joined; before a join, or for another
  // room, they are ignored.
  if (!currentConferenceId_ || roomId != *currentConferenceId_) return;
  // Outside a group only "kicked" is passed on, so that someone removed from such a room still
  // hears of it; joins, leaves and mute changes stop here.
  if (type != "kicked" && groupId == kNoGroupId) return;
  voicemedia_manager::post(kConferenceRefreshMemberList, {{"type", std::string(type)}, {"userid", users}});
}

void VoicemediaManager::conferenceWillbeEndWith(const std::string& roomId, const std::string& groupId,
                                                int32_t seconds) {
  if (groupId == kNoGroupId) return;
  voicemedia_manager::post(kConferenceRoomWillEnd, {{"roomid", roomId}, {"groupid", groupId}, {"time", std::to_string(seconds)}});
}

void VoicemediaManager::conferenceExpiredWithRoomID(const std::string& roomId, const std::string& key) {
  voicemedia_manager::post(kConferenceRoomExpired, {{"roomid", roomId}, {"key", key}});
}

// ---- Screens ------------------------------------------------------------------------------

std::shared_ptr<ui::NavigationController> VoicemediaManager::navigationController() const {
  // A context with its own navigation is used even if it returns null. Otherwise each step down to
  // the tab bar's navigation may be missing, so callers have to expect null.
  if (context_.navigation) return context_.navigation();
  auto* app = KRAppDelegateInterface::shared();
  auto tabs = app ? app->mainTabViewController() : nullptr;
  return tabs ? tabs->navigationController() : nullptr;
}

namespace voicemedia_manager {
// Names the manager that is opening a screen, only while that screen is being made. It is weak so
// that it does not prolong the manager's life.
std::weak_ptr<VoicemediaManager>& opener() {
  static std::weak_ptr<VoicemediaManager> manager;
  return manager;
}
}  // namespace voicemedia_manager

std::shared_ptr<VoicemediaManager> VoicemediaManager::screenOpener() { return voicemedia_manager::opener().lock(); }

void VoicemediaManager::enterPhonePagewithuid(const std::string& uid) {
  // Set before the screen is made, so code that runs during its construction already sees a call
  // in progress.
  isInConference_ = kInCall;
  KRScreenFactories::PhoneCallsArgs args;
  args.calledUid = uid;
  args.isCallFriend = false;
  // Set just before make and cleared right after it: a screen can ask screenOpener for its manager
  // only while it is being built, and gets null later.
  voicemedia_manager::opener() = weak_from_this();
  auto screen = KRScreenFactories::make(KRScreenFactories::kPhoneCalls, std::move(args));
  voicemedia_manager::opener().reset();
  if (auto nav = navigationController(); nav && screen) nav->pushViewController(screen, false);
}

void VoicemediaManager::enterConferenceListPage() {
  // An invitation must not take a person away from a running call, so nothing opens then. The
  // invitation has already been recorded and announced by this point.
  if (isInConference_ == kInCall) return;
  // Set before the navigation is looked up, so it holds even when no list can be shown. During a
  // conference the value stays as it was.
  if (isInConference_ != kInConference) playMusic = true;
  auto nav = navigationController();
  if (!nav) return;
  // A list already on the stack is uncovered by popping to it, so repeated invitations do not pile
  // up copies.
  if (auto list = voicemedia_manager::lastOfClass(nav, KRScreenFactories::kConferenceList.name)) {
    nav->popToViewController(list, true);
    return;
  }
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kConferenceList, {}))
    nav->pushViewController(screen, true);
}

void VoicemediaManager::initStatusBarView() {
  auto overlay = YBStatusBarOverlay::make();
  std::weak_ptr<VoicemediaManager> weak = weak_from_this();
  auto listener = std::make_shared<YBStatusBarOverlayDelegate>();
  listener->statusBarOverlayDidRecognizeGesture = [weak](ui::GestureRecognizer&, YBStatusBarOverlay& bar) {
    if (auto s = weak.lock()) s->statusBarOverlayDidRecognizeGesture(bar);
  };
  listener->statusBarOverlayDidHide = [weak](YBStatusBarOverlay& bar) {
    if (auto s = weak.lock()) s->statusBarOverlayDidHide(bar);
  };
  overlay->setCfdelegate(listener);
  // The manager keeps a reference to the listener next to the overlay, so the handlers do not
  // depend on the overlay to keep them alive. A second call replaces both.
  overlayListener_ = listener;
  overlay->setFrame(ui::Rect(0, 0, 320, YBStatusBarOverlay::kBarHeight));
  overlayInstance_ = overlay;
}

void VoicemediaManager::statusBarOverlayDidRecognizeGesture(YBStatusBarOverlay& overlay) {
  // Once the conference is over the bar leads nowhere, so a late tap is ignored.
  if (isInConference_ != kInConference) return;
  auto nav = navigationController();
  // Returns to the conference screen if it is still on the stack; otherwise a new one is built
  // from conferenceDic with isBack set.
  if (auto screen = voicemedia_manager::lastOfClass(nav, KRScreenFactories::kConference.name)) {
    nav->popToViewController(screen, true);
  } else if (nav) {
    KRScreenFactories::ConferenceArgs args;
    // The pointer stays null when conferenceDic is no object or has no "userInfo", and the screen
    // then starts with empty details.
    if (const auto* info = conferenceDic.is_object() && conferenceDic.contains("userInfo")
                               ? &conferenceDic["userInfo"]
                               : nullptr;
        info && info->is_object()) {
      for (const auto& [name, value] : info->items())
        args.userInfo[name] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    // A missing "organizer" entry means an ordinary member.
    args.isOrganizer = conferenceDic.is_object() && conferenceDic.value("organizer", false);
    args.isBack = true;
    if (auto screen = KRScreenFactories::make(KRScreenFactories::kConference, std::move(args)))
      nav->pushViewController(screen, true);
  }
  // Keeps the overlay alive through its own hide.
  auto held = overlayInstance_;
  overlay.hide();
  overlayInstance_.reset();
}

// Drops the manager's reference, possibly while the overlay is still inside its own hide; code
// here that calls hide therefore holds a second reference.
void VoicemediaManager::statusBarOverlayDidHide(YBStatusBarOverlay&) { overlayInstance_.reset(); }

void VoicemediaManager::hideStatusBar() {
  // The local copy keeps the overlay alive until hide returns, since statusBarOverlayDidHide may
  // clear the member in the meantime.
  if (auto overlay = overlayInstance_) overlay->hide();
}

void VoicemediaManager::hideStatusBarTemporary() {
  // Keeps overlayInstance_, unlike hideStatusBar, so that showStatusBarFormTemporaryHide can bring
  // the same bar back.
  if (overlayInstance_) overlayInstance_->temporaryHideBar();
}

void VoicemediaManager::showStatusBarFormTemporaryHide() {
  if (overlayInstance_) overlayInstance_->showFormTemporaryHide();
}

}  // namespace parlix
