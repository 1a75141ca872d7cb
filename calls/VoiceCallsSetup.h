#pragma once
// Puts the calls feature in place at launch: the call manager's media facade
// (the SIP core over the signed-in SDK's tunnel) and the call screens.

#include <functional>

#include "calls/media/MediaManager.h"

namespace parlix {

struct VoiceCallsSetupOptions {
  // Adjusts the SIP core's options before each log-in makes it (tests give
  // tone sources and memory sinks, a relay, a phone-call stand-in).
  std::function<void(MediaManager::Options&)> adjustMedia;
};

void installCallsFeature(VoiceCallsSetupOptions options = {});

}  // namespace parlix
