#pragma once
// The press-to-talk overlay and a screen's front to the voice engine. While
// a recording runs it shows the level (13 pictures from the input queue's
// metering), the elapsed time and a tip that turns into a release-to-cancel
// warning; it hands every AMR chunk of the recorder to its delegate on the
// main thread, in order, and warns when a recording is under one second.
// For playback it decodes AMR to WAV and plays through the shared
// AudioSessionManager, whose audio delegate it is.
//
// Views and the delegate on the main thread; the recorder's notices arrive
// on its threads and are handed to the main thread here.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/AudioSessionManager.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/ui/View.h"

namespace parlix {

namespace base {
class Timer;
}
namespace ui {
class Image;
class ImageView;
class Label;
}  // namespace ui

// What the owning screen hears. Operations default to nothing; a screen
// without getAudioSpanId gives the recorder no span id.
class AudioRecDelegate {
 public:
  virtual ~AudioRecDelegate() = default;
  virtual void audioRecordComplete(bool /*success*/, const std::string& /*path*/, float /*seconds*/) {}
  // A play ended: over when it ran to its end, not when it was stopped.
  virtual void audioPlayStatus(const std::string& /*path*/, bool /*over*/) {}
  virtual void audioPause(bool /*paused*/) {}
  virtual std::optional<std::string> getAudioSpanId() { return std::nullopt; }
  // Each chunk in order (1, 2, ...), then -1 with no content.
  virtual void sendVoice(const std::optional<std::string>& /*spanId*/, int /*sequenceNo*/,
                         const std::optional<base::Data>& /*content*/) {}
  // Each chunk notice, -1 at the end; on the recorder's thread.
  virtual void notifyRecordStopAt(int /*sequenceNo*/) {}
  // The recording's file could not be written (the file services' status);
  // the chunks still come. On the main thread, before the chunk it concerns.
  virtual void audioRecordFileNotWritten(av::AudioStatus /*status*/) {}
  virtual void audioRecordAveragePower(float /*level*/) {}
};
using AudioRecViewDelegate = AudioRecDelegate;

class AudioRecView : public ui::View, public ZZAudioDelegate {
 public:
  static constexpr std::string_view kNormalTip = "手指上滑，取消发送";
  static constexpr std::string_view kCancelTip = "松开手指，取消发送";
  static constexpr std::string_view kTooShortTip = "说话时间太短";
  static constexpr std::string_view kTimeBeforeStart = "--:--";
  static constexpr std::string_view kTimeAtStart = "00:00";
  static constexpr std::string_view kBackground = "s_chat_volume_bg";
  static constexpr std::string_view kCancelBackground = "s_n_voice_cancel_bg";
  static constexpr std::string_view kTooShortBackground = "s_n_voice_short_alert";
  static constexpr std::string_view kCancelBar = "s_n_cancel_red_bg";
  static constexpr const char* kLevelPicture = "s_chat_volume_%d";
  static constexpr int kLevels = 12;
  static constexpr double kTooShortHideDelay = 1.0;

  // Made hidden over the whole of `parent` and added to it; the overlay
  // becomes the session manager's audio delegate. Pictures come from
  // `bundle`'s voice bundle when the application has none of that name.
  static std::shared_ptr<AudioRecView> initWithView(const std::shared_ptr<ui::View>& parent,
                                                    std::optional<std::string> bundle = std::nullopt);
  AudioRecView(const ui::Rect& frame, std::optional<std::string> bundle);
  ~AudioRecView() override;
  std::string className() const override { return "AudioRecView"; }

  void setDelegate(std::weak_ptr<AudioRecDelegate> delegate) { delegate_ = std::move(delegate); }
  void setNormalLabelString(std::string text);
  void setCancelLabelString(std::string text) { cancelLabelString_ = std::move(text); }
  // The metering interval in seconds; a running timer takes the new one.
  void setRefreshHz(double seconds);
  // Leaves the parent, gives up the session manager and closes its session
  // (which stops a recording). The owning screen calls it when it goes.
  void releaseOverlay();

  // ---- Recording (main thread) ----
  void startAudioRec(const std::string& path);
  void stopAudioRec();
  // Stops, converts the recording to AMR as `fileName` and leaves the parent.
  void stopAudioRec(const std::string& fileName);
  void showCancelTip(bool cancel);

  // ---- Playback ----
  // Plays a voice file, stopping the one playing (its delegate is told with
  // over false) without deactivating the session. False when the file is
  // missing or cannot be decoded.
  bool startAudioPlay(const std::string& path);
  // Plays a short sound once; no notices reach any overlay.
  bool startAudioPlayOnce(const std::string& path);
  // Stops playback; with deactivate the session goes inactive too.
  void stopAudioPlay(bool deactivate);
  void setAudioSessionActive(bool active);
  // The path last played (the original, not the decoded WAV).
  const std::string& playingPath() const { return playingPath_; }

  // ---- ZZAudioDelegate ----
  void audioShouldStopRecord() override;
  void audioSetAq(const std::shared_ptr<av::AudioInputQueue>& queue, int playOrRec) override;
  void recordGotAmr(bool success, const std::string& path, float during) override;
  std::optional<std::string> getVoiceSpanId() override;
  void sendVoice(const std::optional<std::string>& spanId, int sequenceNo,
                 const std::optional<base::Data>& content) override;
  void notifyRecordEndWith(int sequenceNo) override;
  void recordFileNotWritten(av::AudioStatus status) override;
  void notifyPause(bool paused) override;
  void notifyPlayMetering(float level) override;

  // ---- State, for tests ----
  bool bStartRec() const { return bStartRec_; }
  unsigned recState() const { return recState_; }
  int lastLevel() const { return lastLevel_; }
  bool isMetering() const { return updateTimer_ != nullptr; }
  static int shortRecordingMark() { return shortMark_; }
  std::shared_ptr<ui::Label> timeLabel() const { return timeLabel_; }
  std::shared_ptr<ui::Label> cancelLabel() const { return cancelLabel_; }
  std::shared_ptr<ui::ImageView> background() const { return audioBk_; }
  std::shared_ptr<ui::ImageView> levelImage() const { return levelBk_; }
  std::shared_ptr<ui::ImageView> cancelBar() const { return cancelbg_; }

 private:
  void build();
  void layoutParts();
  std::shared_ptr<ui::Image> picture(std::string_view name) const;
  void showOnTop();
  void leaveParent();
  void hideOverlay();
  void showVoiceShortAlert();
  void refresh();
  void restoreAsAudioDelegate();
  std::shared_ptr<AudioRecView> self() { return sharedAs<AudioRecView>(); }

  std::weak_ptr<ui::View> parentView_;
  std::weak_ptr<AudioRecDelegate> delegate_;
  std::optional<std::string> parentBundle_;
  std::string normalLabelString_ = std::string(kNormalTip);
  std::string cancelLabelString_ = std::string(kCancelTip);
  std::string playingPath_;

  bool bStartRec_ = false;
  bool bShouldInterruptRec_ = false;
  unsigned recState_ = 0;
  std::atomic<int> lastSeqNum_{0};
  static std::atomic<int> shortMark_;

  std::shared_ptr<base::Timer> updateTimer_;
  std::shared_ptr<av::AudioInputQueue> aq_;
  double refreshHz_ = 0.1;
  std::vector<int> channelNumbers_;
  std::vector<av::AudioQueueLevelMeterState> chanLvls_;
  int lastLevel_ = 0;
  int currentType_ = 0;
  bool released_ = false;

  std::shared_ptr<ui::ImageView> audioBk_;
  std::shared_ptr<ui::Label> timeLabel_;
  std::shared_ptr<ui::ImageView> cancelbg_;
  std::shared_ptr<ui::Label> cancelLabel_;
  std::shared_ptr<ui::ImageView> levelBk_;
};

}  // namespace parlix
