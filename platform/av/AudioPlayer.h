#pragma once
// Plays one sound file: a bundle resource or any path. Plays are logged
// instead of heard; the end of a pass comes from finishPassForTesting(),
// so tests decide when a sound "ends" — or, with endsAfterDuration, from the
// main queue once the file's length has passed (as a real player would).
//
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace parlix::av {

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
 public:
  // Null when the file is missing.
  static std::shared_ptr<AudioPlayer> withContentsOfFile(const std::string& path);
  // A file of the application bundle by name ("hold.wav"); null when missing.
  static std::shared_ptr<AudioPlayer> withBundleResource(std::string_view fileName);

  explicit AudioPlayer(std::string path) : path_(std::move(path)) {}
  ~AudioPlayer();

  const std::string& path() const { return path_; }
  // Extra passes after the first; negative loops until stopped.
  int numberOfLoops = 0;
  // Told when the last pass ended by itself (not after stop()).
  std::function<void(AudioPlayer&, bool successfully)> didFinishPlaying;

  // The file's length in seconds, read from its header: PCM WAV and AMR-NB
  // ("#!AMR\n" storage format); 0 for any other file.
  double duration() const;
  static double durationOfFile(const std::string& path);
  // When set, each pass ends by itself `duration()` seconds after it began
  // (on the main queue; a file of length 0 plays until stopped).
  bool endsAfterDuration = false;

  // Starts (or resumes) playing; false when already playing.
  bool play();
  void stop();
  bool isPlaying() const { return playing_; }
  int passesPlayed() const { return passes_; }

  // The current pass reaches its end: the player loops or stops.
  void finishPassForTesting();
  // Players playing now, oldest start first.
  static std::vector<std::shared_ptr<AudioPlayer>> playingPlayersForTesting();

 private:
  std::string path_;
  void schedulePassEnd();
  void endPass();

  bool playing_ = false;
  int passes_ = 0;
  // Counts plays and stops, so a pass end scheduled before either is ignored.
  uint64_t generation_ = 0;
};

}  // namespace parlix::av
