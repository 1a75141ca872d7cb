#pragma once
// A sound card of our own for a SIP core: no device exists here (nor in CI),
// so a call's capture reads a PCM source and its playback feeds a sink.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/av/AudioInputQueue.h"

typedef struct _LinphoneCore LinphoneCore;

namespace parlix {

// Where the call's playback goes on the device.
enum class CallOutput { Earpiece, Loudspeaker };

// Where one client's call audio comes from and goes to: 16-bit mono PCM at
// kCallAudioRate. Both are called on the media ticker's thread.
struct CallAudioRoute {
  // A new source each time a call's audio starts; null means silence.
  std::function<std::unique_ptr<av::PcmSource>()> source;
  // Samples the call plays and where they go; null drops them.
  std::function<void(const int16_t* samples, size_t count, CallOutput output)> sink;
  // Set by the client's SIP core when its output override changes: each
  // client's own, since two clients may share a process.
  std::atomic<bool> loudspeaker{false};
};

inline constexpr int kCallAudioRate = 8000;

// Adds a card fed by `route` to the core and makes it the capture, playback
// and ringer device. `name` tells one core's card from another's.
void installCallSoundCard(LinphoneCore* core, std::shared_ptr<CallAudioRoute> route, const std::string& name);

}  // namespace parlix
