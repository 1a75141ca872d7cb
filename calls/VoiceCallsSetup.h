#pragma once
// Puts the calls feature in place at launch: the call manager's media facade
// (the SIP core over the signed-in SDK's tunnel) and the call screens.

#include <functional>
#include <memory>

#include "calls/media/MediaManager.h"

namespace parlix {

struct VoiceCallsSetupOptions {
  // Adjusts the SIP core's options before each log-in makes it (tests give
  // tone sources and memory sinks, a relay, a phone-call stand-in).
  std::function<void(MediaManager::Options&)> adjustMedia;
};

class VoiceCallFacade;
class YondaSDK;

void installCallsFeature(VoiceCallsSetupOptions options = {});
// The SIP-backed facade over `sdk`'s tunnel (null without an SDK); the
// maker installCallsFeature puts in place makes one over the engine's SDK.
std::shared_ptr<VoiceCallFacade> makeSipCallFacade(const std::shared_ptr<YondaSDK>& sdk,
                                                   const std::function<void(MediaManager::Options&)>& adjustMedia);

}  // namespace parlix
