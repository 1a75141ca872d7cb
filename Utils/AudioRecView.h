#pragma once
// The press-to-talk overlay of a chat screen over its parent view, and the
// chat's voice player: it plays a voice file through the shared
// AudioSessionManager (an AMR file decoded to WAV first) and tells its
// delegate when a play ends. The recording itself belongs to the voice
// layer; here a recording only keeps the session's recording flag.
//
// Main thread.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace parlix {

class AudioRecViewDelegate {
 public:
  virtual ~AudioRecViewDelegate() = default;
  // A play ended: over when it ran to its end, not when it was stopped.
  virtual void audioPlayStatus(const std::string& path, bool over) {}
};

class AudioRecView : public ui::View {
 public:
  // Made hidden over the whole of `parent` and added to it.
  static std::shared_ptr<AudioRecView> initWithView(const std::shared_ptr<ui::View>& parent);
  explicit AudioRecView(const ui::Rect& frame) : ui::View(frame) {}
  std::string className() const override { return "AudioRecView"; }

  void setDelegate(std::weak_ptr<AudioRecViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Plays a voice file, stopping the one playing (its delegate is told with
  // over false) without deactivating the session. False when the file is
  // missing or cannot be decoded.
  bool startAudioPlay(const std::string& path);
  // Stops playback; with deactivate the session goes inactive too.
  void stopAudioPlay(bool deactivate);

  void startAudioRec();
  void stopAudioRec();

  // The path last played (the original, not the decoded WAV).
  const std::string& playingPath() const { return playingPath_; }

 private:
  std::weak_ptr<AudioRecViewDelegate> delegate_;
  std::string playingPath_;
};

}  // namespace parlix
