#pragma once
// Voice playback from the rows of one chat screen: one voice message or voice
// whisper at a time, which plays the user stopped, and the next unread voice
// message after one that ran to its end. Owned by its ChatViewController,
// which keeps the design's operation names and hands them here; this object
// reads the screen's rows and redraws them. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace parlix::ui {
struct IndexPath;
}  // namespace parlix::ui

namespace parlix {

class ChatViewController;
class KRMsgItemInfo;

class ChatVoicePlayback {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

  explicit ChatVoicePlayback(ChatViewController& chat) : chat_(chat) {}
  ChatVoicePlayback(const ChatVoicePlayback&) = delete;
  ChatVoicePlayback& operator=(const ChatVoicePlayback&) = delete;

  // The last play was stopped by the user; the user's stops by message id;
  // the voice whisper that opens once the play being stopped has ended.
  bool bManualStop = false;
  std::map<uint64_t, bool> audioStopDic;
  MsgPtr delayViewSoundWhisper;

  // A tap on a voice message: plays it, or stops it when it plays.
  void playVoiceMsgAt(const ui::IndexPath& indexPath);
  bool isPlayingAudioAt(int row) const;
  bool isPlayingAudioWhisperAt(int row) const;
  // Restarts the voice playing at the row (nothing when none plays there).
  void resumePlayAudioAt(int row);
  void resumePlayAudioWhisperAt(int row);
  // Stops a playback in progress before `msg` (a voice whisper) opens.
  bool checkAndStopCurrentPlayAudio(const MsgPtr& msg);
  void setManualStopFlag();
  // Stops the play animation of the row of `selectAudioMsgID`; `reset`
  // forgets that message too, also when its row is gone.
  void stopVoiceAnimation(bool reset);
  // A voice whisper is deleted once heard or stopped; false for anything else.
  bool isStopVoiceWhisperPlay(const MsgPtr& msg);
  void viewSoundWhisper(const MsgPtr& msg);
  // A play ended; over when it ran to its end. Only such a play, not stopped
  // by the user, goes on to the next unread voice message below it.
  void audioPlayStatus(const std::string& path, bool over);

 private:
  static bool isVoiceWhisper(const KRMsgItemInfo& msg);
  // The file of a voice message: the own recording when there, else the received one.
  static std::string voicePathOf(const KRMsgItemInfo& msg);
  // The file of a voice whisper: the WAV copy when there, else the AMR download.
  static std::string whisperVoicePathOf(const KRMsgItemInfo& msg);
  // Yes for an empty address or a downloaded voice.
  static bool isAudioDownloaded(const std::optional<std::string>& url);
  // Writes "read" into a received voice message's body and saves it.
  void markVoiceRead(const MsgPtr& msg);
  // The row of the first voice message below `row` when it is an unread
  // received one; -1 otherwise.
  int firstUnreadVoiceBelow(int row) const;
  void setVoiceBubbleHighlighted(int row, bool on);
  void stopVoicePlay(bool deactivate);
  void playWhisperSlideSound();
  void startVoiceWhisperAnimation();

  // The owning screen outlives this object.
  ChatViewController& chat_;
};

}  // namespace parlix
