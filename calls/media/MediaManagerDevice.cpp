// The device-facing half of the SIP core driver: the loudspeaker route.

#include <array>

#include "calls/media/MediaManager.h"
#include "platform/av/AudioSession.h"

namespace parlix {

bool MediaManager::allowSpeaker(std::string_view route) {
  static constexpr std::array<std::string_view, 5> kWired = {"Headset", "Headphone", "HeadphonesAndMicrophone",
                                                             "HeadsetInOut", "Lineout"};
  for (auto wired : kWired)
    if (route == wired) return false;
  return true;
}

void MediaManager::setSpeakerEnabled(bool enabled) {
  speakerEnabled_ = enabled;
  auto& session = av::AudioSession::sharedInstance();
  if (routeListener_ < 0) {
    std::weak_ptr<MediaManager> weak = weak_from_this();
    routeListener_ = session.addRouteChangeListener([weak](const av::AudioRouteChange& change) {
      if (auto self = weak.lock()) self->audioRouteChanged(change.newRoute);
    });
  }
  session.setOutputToSpeaker(enabled && allowSpeaker(session.currentRoute()));
}

void MediaManager::audioRouteChanged(const std::string& route) {
  const bool loudspeaker = route == "Speaker" || route == "SpeakerAndMicrophone";
  if (loudspeaker != speakerEnabled_) setSpeakerEnabled(speakerEnabled_);
}

}  // namespace parlix
