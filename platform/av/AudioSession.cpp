/*
 * Keeps the state of one process-wide audio session behind a mutex and records changes to it as
 * lines of a history. The output route is not stored: routeLocked() works it out from the flags,
 * which lets changeRoute() compare it before and after a change. Listeners and permission
 * responses are taken out under the lock and called after it is released, because the mutex is not
 * recursive and they may call back into the session. Methods that build on other locking methods,
 * such as setCategory(), likewise let go of the lock first.
 */
#include "platform/av/AudioSession.h"

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"

namespace parlix::av {

namespace audio_session {
base::SharedInstance<AudioSession>& slot() {
  static auto& s = base::SharedInstance<AudioSession>::forProcess();
  return s;
}
}  // namespace audio_session

// The reference takes no share in ownership, so do not keep it across purgeSharedInstance();
// sharedInstancePtr() gives a pointer that does.
AudioSession& AudioSession::sharedInstance() { return *audio_session::slot().get(); }

std::shared_ptr<AudioSession> AudioSession::sharedInstancePtr() { return audio_session::slot().get(); }

void AudioSession::purgeSharedInstance() { audio_session::slot().reset(); }

std::string AudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

uint32_t AudioSession::categoryOptions() const {
  std::lock_guard lock(mutex_);
  return options_;
}

bool AudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

bool AudioSession::outputToSpeaker() const {
  std::lock_guard lock(mutex_);
  return speaker_;
}

std::string AudioSession::currentRoute() const {
  std::lock_guard lock(mutex_);
  return routeLocked();
}

// The caller holds mutex_. The first match wins, and silence beats even a named route. As speaker_
// starts true, connecting Bluetooth to a new session leaves the route at "Speaker"; "HeadsetBT"
// shows only once the override is off and no wired headset is in.
std::string AudioSession::routeLocked() const {
  if (silent_) return "";
  if (namedRoute_) return *namedRoute_;
  if (headset_) return std::string(headsetMic_ ? kRouteHeadsetInOut : kRouteHeadphones);
  if (speaker_) return std::string(kRouteSpeaker);
  return std::string(bluetooth_ ? kRouteBluetooth : kRouteReceiver);
}

void AudioSession::setBluetoothInput(bool on) {
  std::lock_guard lock(mutex_);
  bluetoothInput_ = on;
  history_.push_back(std::string("bluetooth input ") + (on ? "1" : "0"));
}

bool AudioSession::bluetoothInput() const {
  std::lock_guard lock(mutex_);
  // The wish is kept without a headset, so input switched on early takes effect on connecting, and
  // again after a reconnect.
  return bluetoothInput_ && bluetooth_;
}

void AudioSession::connectBluetoothForTesting() {
  changeRoute(kAudioSessionRouteChangeReasonNewDeviceAvailable, [&] { bluetooth_ = true; });
}

void AudioSession::disconnectBluetoothForTesting() {
  changeRoute(kAudioSessionRouteChangeReasonOldDeviceUnavailable, [&] { bluetooth_ = false; });
}

void AudioSession::nameRouteForTesting(std::optional<std::string> route) {
  // Moving out of the captured `route` is fine because changeRoute() runs the change exactly once.
  changeRoute(kAudioSessionRouteChangeReasonRouteConfigurationChange, [&] { namedRoute_ = std::move(route); });
}

bool AudioSession::inputAvailable() const {
  std::lock_guard lock(mutex_);
  return builtInInput_ || (headset_ && headsetMic_);
}

// The caller holds mutex_. Ids only grow, so the copies are in order of registration. A listener
// removed while a round is being delivered is still called in that round.
template <typename T>
std::vector<std::function<void(T)>> AudioSession::listenersOf(const std::map<int, std::function<void(T)>>& all) const {
  std::vector<std::function<void(T)>> out;
  for (const auto& [id, f] : all) out.push_back(f);
  return out;
}

// `change` runs with mutex_ held, so it may only set fields; calling a locking method from it
// would deadlock. Listeners are told even when both routes are equal. Plugging plain headphones
// into a new session records "route 1 Speaker -> Headphone".
void AudioSession::changeRoute(int reason, const std::function<void()>& change) {
  AudioRouteChange told{reason, "", ""};
  std::vector<std::function<void(const AudioRouteChange&)>> listeners;
  {
    std::lock_guard lock(mutex_);
    told.oldRoute = routeLocked();
    change();
    told.newRoute = routeLocked();
    history_.push_back("route " + std::to_string(reason) + " " + told.oldRoute + " -> " + told.newRoute);
    listeners = listenersOf(routeListeners_);
  }
  for (auto& l : listeners) l(told);
}

void AudioSession::setCategory(std::string_view category, uint32_t options) {
  bool changed;
  {
    std::lock_guard lock(mutex_);
    // Only the name counts: new options with the same category are stored and recorded but cause
    // no route change.
    changed = category_ != category;
    category_ = std::string(category);
    options_ = options;
    history_.push_back("category " + category_ + (options ? " options " + std::to_string(options) : ""));
  }
  if (changed) changeRoute(kAudioSessionRouteChangeReasonCategoryChange, [] {});
}

bool AudioSession::setActive(bool active, bool notifyOthersOnDeactivation) {
  {
    std::lock_guard lock(mutex_);
    active_ = active;
    history_.push_back(active ? "active" : notifyOthersOnDeactivation ? "inactive notify" : "inactive");
  }
  // notifyOthersOnDeactivation matters only from here on. The old state is not compared, so
  // deactivating an inactive session posts again.
  if (active) return true;
  PLX_LOG_VERBOSE("audio session inactive{}", notifyOthersOnDeactivation ? ", others may resume" : "");
  if (notifyOthersOnDeactivation) {
    base::NotificationCenter::defaultCenter().post(kAudioSessionOthersMayResumeNotification);
  }
  return true;
}

// Does not go through changeRoute(): route listeners are not called and no "route" line is
// recorded, so whoever needs the new route has to read currentRoute().
void AudioSession::setOutputToSpeaker(bool speaker) {
  std::lock_guard lock(mutex_);
  speaker_ = speaker;
  history_.push_back(speaker ? "override speaker" : "override none");
}

int AudioSession::addRouteChangeListener(std::function<void(const AudioRouteChange&)> listener) {
  std::lock_guard lock(mutex_);
  // The three listener maps share one counter, so an id is unique across them and removeListener()
  // can erase it from each without knowing its kind. Ids start at 1.
  routeListeners_[nextListener_] = std::move(listener);
  return nextListener_++;
}

int AudioSession::addInputAvailabilityListener(std::function<void(bool)> listener) {
  std::lock_guard lock(mutex_);
  inputListeners_[nextListener_] = std::move(listener);
  return nextListener_++;
}

int AudioSession::addInterruptionListener(std::function<void(int)> listener) {
  std::lock_guard lock(mutex_);
  interruptionListeners_[nextListener_] = std::move(listener);
  return nextListener_++;
}

void AudioSession::removeListener(int id) {
  std::lock_guard lock(mutex_);
  routeListeners_.erase(id);
  inputListeners_.erase(id);
  interruptionListeners_.erase(id);
}

void AudioSession::plugHeadsetForTesting(bool withMicrophone) {
  // Read before the change and outside changeRoute(), since inputAvailable() takes the lock
  // itself. Input listeners hear only of a real difference, after the route listeners: with
  // built-in input present, a headset microphone changes nothing.
  const bool inputBefore = inputAvailable();
  changeRoute(kAudioSessionRouteChangeReasonNewDeviceAvailable, [&] {
    headset_ = true;
    headsetMic_ = withMicrophone;
  });
  if (inputAvailable() != inputBefore) setInputAvailableForTesting(inputAvailable());
}

void AudioSession::unplugHeadsetForTesting() {
  const bool inputBefore = inputAvailable();
  changeRoute(kAudioSessionRouteChangeReasonOldDeviceUnavailable, [&] {
    headset_ = false;
    headsetMic_ = false;
  });
  // With the headset gone, inputAvailable() equals builtInInput_, so the call below writes back
  // the same value and only records and tells.
  if (inputAvailable() != inputBefore) setInputAvailableForTesting(inputAvailable());
}

void AudioSession::changeRouteConfigurationForTesting() {
  changeRoute(kAudioSessionRouteChangeReasonRouteConfigurationChange, [] {});
}

void AudioSession::setSilentForTesting(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void AudioSession::setInputAvailableForTesting(bool available) {
  std::vector<std::function<void(bool)>> listeners;
  {
    std::lock_guard lock(mutex_);
    // A headset microphone must not mark the built-in input as present. Otherwise, with no
    // built-in input, plugging and unplugging such a headset would leave input available.
    if (!(headset_ && headsetMic_)) builtInInput_ = available;
    history_.push_back(std::string("input ") + (available ? "1" : "0"));
    listeners = listenersOf(inputListeners_);
  }
  for (auto& l : listeners) l(available);
}

AudioSession::RecordPermission AudioSession::recordPermission() const {
  std::lock_guard lock(mutex_);
  return recordPermission_;
}

void AudioSession::requestRecordPermission(std::function<void(bool granted)> response) {
  if (!response) return;
  bool granted = false;
  {
    std::lock_guard lock(mutex_);
    if (recordPermission_ == RecordPermission::Undetermined) {
      // Moved only on this path, which returns, so `response` is still whole for the direct call
      // below.
      pendingPermission_.push_back(std::move(response));
      return;
    }
    granted = recordPermission_ == RecordPermission::Granted;
  }
  response(granted);
}

void AudioSession::setRecordPermissionForTesting(RecordPermission permission) {
  // Requests already waiting stay queued; only answerRecordPermissionForTesting() calls them.
  std::lock_guard lock(mutex_);
  recordPermission_ = permission;
}

void AudioSession::answerRecordPermissionForTesting(bool granted) {
  std::vector<std::function<void(bool)>> waiting;
  {
    std::lock_guard lock(mutex_);
    recordPermission_ = granted ? RecordPermission::Granted : RecordPermission::Denied;
    // Swapping empties the queue, so each response is called once. One that asks again finds the
    // answer already set and is called at once.
    waiting.swap(pendingPermission_);
  }
  for (auto& response : waiting) response(granted);
}

size_t AudioSession::pendingRecordPermissionRequestsForTesting() const {
  std::lock_guard lock(mutex_);
  return pendingPermission_.size();
}

void AudioSession::beginInterruptionForTesting() {
  std::vector<std::function<void(int)>> listeners;
  {
    std::lock_guard lock(mutex_);
    // An interruption deactivates the session, and its end does not reactivate it: that takes a
    // setActive(true).
    active_ = false;
    history_.push_back("interruption 1");
    listeners = listenersOf(interruptionListeners_);
  }
  for (auto& l : listeners) l(kAudioSessionBeginInterruption);
}

void AudioSession::endInterruptionForTesting() {
  std::vector<std::function<void(int)>> listeners;
  {
    std::lock_guard lock(mutex_);
    history_.push_back("interruption 0");
    listeners = listenersOf(interruptionListeners_);
  }
  for (auto& l : listeners) l(kAudioSessionEndInterruption);
}

std::vector<std::string> AudioSession::historyForTesting() const {
  std::lock_guard lock(mutex_);
  return history_;
}

}  // namespace parlix::av
