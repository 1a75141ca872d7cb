#pragma once
// Plays one sound file: a bundle resource or any path. WAV (any PCM header,
// our 48-byte one among them) and CAF linear PCM play their samples; an
// AMR-NB file plays silence of its length. Anything else cannot be read and
// makes no player.
//
// The play position advances with base::Clock. What is played goes to the
// sink (none by default; tests install a recording one), with the route in
// force; metering reads the samples just before the play position. The end
// of a pass comes from finishPassForTesting(), or, with endsAfterDuration,
// from the main queue once the rest of the file has played.
//
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/av/AudioFormat.h"

namespace parlix::av {

class AudioPlayer;

// Where played PCM goes: 16-bit little-endian samples in `format`.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void play(const AudioPlayer& player, const AudioStreamDescription& format, const uint8_t* pcm,
                    size_t bytes, float volume, const std::string& route) = 0;
};

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
 public:
  // Null when the file is missing or cannot be read.
  static std::shared_ptr<AudioPlayer> withContentsOfFile(const std::string& path);
  // A file of the application bundle by name ("hold.wav"); null when missing.
  static std::shared_ptr<AudioPlayer> withBundleResource(std::string_view fileName);
  // The sink of every player (null: none).
  static void setSinkForTesting(std::shared_ptr<AudioSink> sink);

  AudioPlayer(std::string path, PcmAudio audio, double duration);
  ~AudioPlayer();

  const std::string& path() const { return path_; }
  // Extra passes after the first; negative loops until stopped.
  int numberOfLoops = 0;
  // Told when the last pass ended by itself (not after stop()).
  std::function<void(AudioPlayer&, bool successfully)> didFinishPlaying;

  // The file's length in seconds, read from its header: PCM WAV, CAF and
  // AMR-NB ("#!AMR\n" storage format); 0 for any other file.
  double duration() const { return duration_; }
  static double durationOfFile(const std::string& path);
  // When set, each pass ends by itself when the file has played to its end
  // (on the main queue; a file of length 0 plays until stopped).
  bool endsAfterDuration = false;

  // Starts (or resumes) playing from the current time; false when already playing.
  bool play();
  // Stops, keeping the position (as pause() does).
  void stop();
  void pause();
  bool isPlaying() const { return playing_; }
  int passesPlayed() const { return passes_; }
  double currentTime() const;
  void setCurrentTime(double seconds);
  float volume() const { return volume_; }
  void setVolume(float volume) { volume_ = volume; }
  uint32_t numberOfChannels() const { return audio_.format.channelsPerFrame; }

  // Levels of the 0.1 s before the play position, read when updateMeters()
  // is called; -160 dB while metering is off or nothing has played.
  void setMeteringEnabled(bool enabled) { metering_ = enabled; }
  bool isMeteringEnabled() const { return metering_; }
  void updateMeters();
  float averagePowerForChannel(uint32_t channel) const;
  float peakPowerForChannel(uint32_t channel) const;

  // The current pass reaches its end: the player loops or stops.
  void finishPassForTesting();
  // Players playing now, oldest start first.
  static std::vector<std::shared_ptr<AudioPlayer>> playingPlayersForTesting();

 private:
  void schedulePassEnd();
  void endPass();
  // Hands what has played since the last call to the sink.
  void flush();

  std::string path_;
  PcmAudio audio_;
  double duration_ = 0;
  bool playing_ = false;
  int passes_ = 0;
  double offset_ = 0;     // position when the clock last started
  double startedAt_ = 0;  // uptime of that start
  size_t flushed_ = 0;    // bytes of the pass handed to the sink
  float volume_ = 1;
  bool metering_ = false;
  std::vector<float> average_;
  std::vector<float> peak_;
  // Counts plays and stops, so a pass end scheduled before either is ignored.
  uint64_t generation_ = 0;
};

}  // namespace parlix::av
