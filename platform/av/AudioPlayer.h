#pragma once
// Plays one sound file: a bundle resource or any path. Plays are logged
// instead of heard; the end of a pass comes from finishPassForTesting(),
// so tests decide when a sound "ends".
//
// Main thread.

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
  bool playing_ = false;
  int passes_ = 0;
};

}  // namespace parlix::av
