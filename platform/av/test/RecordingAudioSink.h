#pragma once
// A sink that keeps what players played, by route.

#include <map>
#include <string>

#include "platform/av/AudioPlayer.h"

namespace parlix::test {

class RecordingAudioSink : public av::AudioSink {
 public:
  void play(const av::AudioPlayer&, const av::AudioStreamDescription& format, const uint8_t* pcm, size_t bytes,
            float, const std::string& route) override {
    byRoute[route].append(reinterpret_cast<const char*>(pcm), bytes);
    seconds += double(bytes) / (format.sampleRate * format.bytesPerFrame);
  }
  std::map<std::string, std::string> byRoute;  // 16-bit PCM
  double seconds = 0;
};

}  // namespace parlix::test
