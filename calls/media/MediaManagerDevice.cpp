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
  session.setOutputToSpeaker(enabled && allowSpeaker(session.currentRoute()));
}

}  // namespace parlix
