// The device-facing half of the SIP core driver: the loudspeaker and
// Bluetooth routes, audio interruptions, phone calls during a call and the
// background tasks that keep a ringing or paused call alive.

#include <linphone/core.h>

#include <array>

#include "calls/media/MediaManager.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/sys/CallCenter.h"
#include "platform/ui/Application.h"

namespace parlix {

// The name must equal one of the wired routes in full: "Headset" is refused, while "HeadsetBT", an
// empty name or an unknown one passes.
bool MediaManager::allowSpeaker(std::string_view route) {
  static constexpr std::array<std::string_view, 5> kWired = {"Headset", "Headphone", "HeadphonesAndMicrophone",
                                                             "HeadsetInOut", "Lineout"};
  for (auto wired : kWired)
    if (route == wired) return false;
  return true;
}

// setSpeakerEnabled() comes through here on every call, so a listener is added only while its slot
// still holds -1. The exchange to 0 claims the slot before the real id is known. The listeners
// hold a weak pointer and so don't keep the manager alive.
void MediaManager::listenToAudioSession() {
  auto& session = av::AudioSession::sharedInstance();
  std::weak_ptr<MediaManager> weak = weak_from_this();
  int none = -1;
  if (routeListener_.compare_exchange_strong(none, 0)) {
    routeListener_ = session.addRouteChangeListener([weak](const av::AudioRouteChange& change) {
      if (auto self = weak.lock()) self->audioRouteChanged(change.newRoute);
    });
  }
  // A failed exchange writes the slot's current value into `none`, so it must be -1 again before
  // the second slot is tested.
  none = -1;
  if (interruptionListener_.compare_exchange_strong(none, 0)) {
    interruptionListener_ = session.addInterruptionListener([weak](int state) {
      if (auto self = weak.lock()) self->interruptionOccurred(state);
    });
  }
}

void MediaManager::setSpeakerEnabled(bool enabled) {
  listenToAudioSession();
  // The wish is kept even when the route refuses it, so that audioRouteChanged() can apply it once
  // the headset is unplugged.
  speakerEnabled_ = enabled;
  auto& session = av::AudioSession::sharedInstance();
  const bool loudspeaker = enabled && allowSpeaker(session.currentRoute());
  // Must precede the setBluetoothInput() call below, which passes this flag on: a granted
  // loudspeaker thus turns Bluetooth input off as well.
  if (loudspeaker) bluetoothEnabled_ = false;
  if (options_.audio) options_.audio->loudspeaker = loudspeaker;
  session.setOutputToSpeaker(loudspeaker);
  if (bluetoothAvailable_) session.setBluetoothInput(bluetoothEnabled_);
}

void MediaManager::setBluetoothEnabled(bool enabled) {
  if (!bluetoothAvailable_) return;
  bluetoothEnabled_ = enabled;
  // setSpeakerEnabled() also hands the session the flag just cleared, so this early return doesn't
  // leave Bluetooth input on.
  if (!enabled && speakerEnabled_) {
    setSpeakerEnabled(true);
    return;
  }
  av::AudioSession::sharedInstance().setBluetoothInput(enabled);
}

void MediaManager::audioRouteChanged(const std::string& route) {
  PLX_LOG_INFO("Current audio route is [{}]", route);
  const bool loudspeaker = route == "Speaker" || route == "SpeakerAndMicrophone";
  if (route == av::AudioSession::kRouteBluetooth) {
    // The first Bluetooth route only makes it available.
    setBluetoothEnabled(true);
    // Must follow the call above, which returns early while this is false; set sooner, the first
    // route would already switch the input on.
    bluetoothAvailable_ = true;
    base::NotificationCenter::defaultCenter().post(kBluetoothAvailabilityNotification, this, {{"available", true}});
  } else {
    setBluetoothEnabled(false);
  }
  // With the wish on, "Receiver" gives false against true and the loudspeaker is requested again;
  // "Speaker" already matches and needs nothing. "HeadsetBT" differs too, so a standing wish takes
  // the output back from Bluetooth.
  if (loudspeaker != speakerEnabled_) setSpeakerEnabled(speakerEnabled_);
}

void MediaManager::pauseCurrentCall() {
  // The current call is looked up when the core's thread runs this, not when it is posted; without
  // one nothing happens.
  post([](LinphoneCore* core) {
    if (LinphoneCall* call = linphone_core_get_current_call(core)) linphone_call_pause(call);
  });
}

void MediaManager::interruptionOccurred(int state) {
  if (state == av::kAudioSessionBeginInterruption) {
    PLX_LOG_INFO("Sound interruption detected!");
    pauseCurrentCall();
  } else {
    // The paused call stays paused: nothing here resumes it.
    PLX_LOG_INFO("Sound interruption ended!");
  }
}

void MediaManager::handlePhoneCall(bool inProgress) {
  // `liveCalls_` is read because `connectedCalls_` belongs to the core's thread.
  if (!inProgress || liveCalls_ == 0) return;
  PLX_LOG_INFO("Pausing SIP call because GSM call");
  pauseCurrentCall();
  startCallPausedLongRunningTask();
}

void MediaManager::startCallPausedLongRunningTask() {
  auto& app = ui::Application::shared();
  // A second phone call keeps the task already open; becomeActive() ends it and clears the id.
  if (pausedCallBgTask_) return;
  pausedCallBgTask_ = app.beginBackgroundTask([] { PLX_LOG_WARN("Call cannot be paused any more, too late"); });
  PLX_LOG_INFO("Long running task started, remaining [{} s] because at least one call is paused",
               app.backgroundTimeRemaining());
}

void MediaManager::setupGSMInteraction() {
  // Drops an earlier observer first, so that a repeated setup doesn't handle each event twice.
  removeCTCallCenterCb();
  std::weak_ptr<MediaManager> weak = weak_from_this();
  const base::QueuePtr queue = options_.delegateQueue;
  // Heard on the phone's thread; handled on the main thread, without waiting.
  phoneCallObserver_ = base::NotificationCenter::defaultCenter().addObserver(
      this, std::string(sys::CallCenter::kCallStateNotification), nullptr, [weak, queue](const base::Notification& n) {
        // A notification without the flag counts as no phone call, which handlePhoneCall()
        // ignores.
        const bool inProgress = n.userInfo.is_object() && n.userInfo.value("inProgress", false);
        queue->async([weak, inProgress] {
          if (auto self = weak.lock()) self->handlePhoneCall(inProgress);
        });
      });
  PLX_LOG_INFO("Adding CT call center listener [{}]", phoneCallObserver_.load());
}

void MediaManager::removeCTCallCenterCb() {
  // Taking the id and zeroing it in one step keeps two callers from removing the same observer.
  if (const uint64_t id = phoneCallObserver_.exchange(0)) {
    PLX_LOG_INFO("Removing CT call center listener [{}]", id);
    base::NotificationCenter::defaultCenter().removeObserver(id);
  }
}

void MediaManager::ringing(bool on) {
  std::weak_ptr<MediaManager> weak = weak_from_this();
  // The task id belongs to the main thread, so the core's thread only queues the change.
  options_.delegateQueue->async([weak, on] {
    auto self = weak.lock();
    if (!self) return;
    auto& app = ui::Application::shared();
    if (on && !self->incallBgTask_ && app.applicationState() == ui::ApplicationState::Background) {
      self->incallBgTask_ = app.beginBackgroundTask([] { PLX_LOG_WARN("Call cannot ring any more, too late"); });
    } else if (!on && self->incallBgTask_) {
      app.endBackgroundTask(self->incallBgTask_);
      self->incallBgTask_ = 0;
    }
  });
}

void MediaManager::becomeActive() {
  auto& app = ui::Application::shared();
  // Zeroed ids keep a later ringing(false) from ending the same task twice.
  for (uint64_t* task : {&pausedCallBgTask_, &incallBgTask_}) {
    if (*task) app.endBackgroundTask(*task);
    *task = 0;
  }
}

}  // namespace parlix
