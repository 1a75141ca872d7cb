/*
 * Declares the composer's state, its callbacks and what the opener has to supply. The opener sets
 * the recipient and a send callback; the recipient fields must be in place before the view loads,
 * because viewDidLoad reads them. The button actions and the AudioRecDelegate calls then work on
 * the same fields: recordButtonState_ decides what a touch means, recordTimer_ drives recordTime_,
 * and audioBuffer_ collects what will be sent.
 */
#pragma once
// The full-screen composer of a voice whisper: hold the button to record up
// to 60 s, release, listen, record again, shield group members, send. It
// records through its own press-to-talk overlay kept off screen, shows the
// level on a SoundRectMatrixView, and hands the AMR file and the whisper
// body to the opener's send block; it never builds a message itself.
// Main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/AudioRecView.h"
#include "platform/base/Data.h"
#include "platform/ui/ViewController.h"

namespace parlix {

namespace base {
class Timer;
}
namespace ui {
class Button;
class Image;
class ImageView;
class Label;
}  // namespace ui
class KRGroupInfo;
class KRGroupMemberInfo;
class SoundRectMatrixView;

class KRSoundWhisperViewController : public ui::ViewController, public AudioRecDelegate {
 public:
  static constexpr std::string_view kSpanId = "fenroSoundWhisperID";
  static constexpr std::string_view kTempFileFormat = "temp_%@";
  // Limit in seconds for one recording, compared with the tick count in recordTime_.
  static constexpr int kMaxSeconds = 60;
  static constexpr int kMemberSourceVoiceWhisper = 2;

  static constexpr std::string_view kIdleNotice = "按住按钮开始录制密语";
  static constexpr std::string_view kIdleNotice2 = "最长可录60秒";
  static constexpr std::string_view kRecordingNotice = "松手完成录音";
  static constexpr std::string_view kRecordedNotice = "密语录音完成";
  static constexpr std::string_view kPlayingNotice = "播放中";
  static constexpr std::string_view kTooShort = "录音时间太短, 请重录";
  static constexpr std::string_view kCancelTitle = "取消";
  // canlcleAction compares the button's title with this text, so it must differ from kCancelTitle.
  static constexpr std::string_view kRerecordTitle = "重录";
  static constexpr std::string_view kSendTitle = "发送";

  static constexpr std::string_view kRecordNormal = "my_voice_press_to_record_normal";
  static constexpr std::string_view kRecordHover = "my_voice_press_to_record_hover";
  static constexpr std::string_view kPlayNormal = "my_voice_press_to_play_normal";
  static constexpr std::string_view kPlayHover = "my_voice_press_to_play_hover";
  static constexpr std::string_view kStopNormal = "my_voice_press_to_stop_normal";
  static constexpr std::string_view kStopHover = "my_voice_press_to_stop_hover";
  static constexpr std::string_view kBackgroundTall = "radar_bg_568.jpg";
  static constexpr std::string_view kBackground = "radar_bg.jpg";
  static constexpr std::string_view kMembersChosen = "scrawl_people_selected";
  static constexpr std::string_view kMembersNone = "scrawl_people_normal";

  // Idle goes to recording on a press; a release leads to recorded, or back to idle if too short.
  // Recorded and playing alternate with each tap, and the cancel button returns to idle from
  // anywhere.
  enum State { kIdle = 0, kRecording = 1, kRecorded = 2, kPlaying = 3 };

  using SendBlock = std::function<void(const base::Data& amr, const nlohmann::json& body)>;
  using UnionSendBlock =
      std::function<void(const base::Data& amr, const nlohmann::json& body, const std::vector<std::string>& groupIds)>;

  KRSoundWhisperViewController();
  ~KRSoundWhisperViewController() override;
  std::string className() const override { return "KRSoundWhisperViewController"; }

  // ---- Set by the opener ----
  std::shared_ptr<KRGroupInfo> groupInfo;
  // When set, it takes precedence over groupInfo in naming the file, and hides the member button.
  std::string userID;
  // Only hides the member button; whether groups are chosen before sending depends on the union
  // callback being set.
  bool bUnion = false;
  void setSendWhisperMsgCallBack(SendBlock block) { sendWhisperMsgCallBack_ = std::move(block); }
  // Takes precedence if both callbacks are set.
  void setSendWhisperToUnionCallBack(UnionSendBlock block) { sendWhisperToUnionCallBack_ = std::move(block); }

  // ---- Actions ----
  void recordTouchDown();
  // Runs on every end of a touch, not only on a cancelled one.
  void recordTouchCancle();
  void canlcleAction();
  void sendAction();
  void slideMemberAction();
  // The member picker's answers.
  void contactSelectVc(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members);
  void contactSelectDidCancel();

  // ---- AudioRecDelegate ----
  std::optional<std::string> getAudioSpanId() override { return std::string(kSpanId); }
  // Chunks have to arrive in playing order, since the sequence number is not used to sort them.
  void sendVoice(const std::optional<std::string>& spanId, int sequenceNo,
                 const std::optional<base::Data>& content) override;
  void audioRecordAveragePower(float level) override;
  void audioPlayStatus(const std::string& path, bool over) override;

  // The body handed to the send blocks for the current recording.
  nlohmann::json whisperBody() const;
  // The chunks joined: a whole AMR file.
  base::Data amrData() const;
  // "shield_members": the non-empty uids in order, joined by ",".
  static std::string shieldMembersText(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members);
  // The recording file; empty when the peer or group id is no plain name.
  std::string recordFilePath() const;

  // ---- State, for tests ----
  int recordButtonState() const { return recordButtonState_; }
  int recordTime() const { return recordTime_; }
  int timeMaxCount() const { return timeMaxCount_; }
  // A buffer that was never created counts as 0 chunks.
  size_t chunkCount() const { return audioBuffer_ ? audioBuffer_->size() : 0; }
  bool isTimerRunning() const;
  bool isWatchingProximity() const { return bAttachProximity_; }
  const std::vector<std::shared_ptr<KRGroupMemberInfo>>& shieldMembers() const { return shieldMembersArray_; }
  std::shared_ptr<AudioRecView> audioRecView() const { return audioRecView_; }
  std::shared_ptr<SoundRectMatrixView> matrixView() const { return matrixView_; }
  std::shared_ptr<ui::Button> recordButton() const { return recordButton_; }
  std::shared_ptr<ui::Button> cancleButton() const { return cancleButton_; }
  std::shared_ptr<ui::Button> sentButton() const { return sentButton_; }
  std::shared_ptr<ui::Button> slideMemberButton() const { return slideMemberButton_; }
  std::shared_ptr<ui::Label> timeLabel() const { return timeLabel_; }
  std::shared_ptr<ui::Label> notice1Label() const { return notice1Label_; }
  std::shared_ptr<ui::Label> notice2Label() const { return notice2Label_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return !isShowStatusBar_; }

 private:
  // More than a display change: kIdle also stops audio, clears the buffer and deletes the file.
  // The view must be loaded.
  void setRecordButtonState(int state);
  void beginRecod();
  void startTimer();
  void stopTimer();
  void refreshRecordTime();
  void showTime(int seconds);
  void startPlayback();
  void watchProximity(bool watch);
  void proximityChanged();
  void deleteRecordFile();
  void closeAndSend(std::function<void()> send);
  // The callbacks hold weak pointers made from this one, so none of them owns the controller.
  std::shared_ptr<KRSoundWhisperViewController> self() { return sharedAs<KRSoundWhisperViewController>(); }

  SendBlock sendWhisperMsgCallBack_;
  UnionSendBlock sendWhisperToUnionCallBack_;

  int recordButtonState_ = kIdle;
  // Whole seconds elapsed in the current recording or playback.
  int recordTime_ = 0;
  // The limit until a take is finished, then the length of that take.
  int timeMaxCount_ = kMaxSeconds;
  // Set when a recording hits the limit, so the release that follows is ignored once.
  bool isTimeOver_ = false;
  bool isUserStop_ = false;
  bool bAttachProximity_ = false;
  bool isShowStatusBar_ = false;
  // 0 means no observer is registered.
  uint64_t proximityToken_ = 0;
  std::shared_ptr<base::Timer> recordTimer_;
  // Null until the first chunk arrives, and again after each return to idle.
  std::unique_ptr<std::vector<base::Data>> audioBuffer_;
  // Kept when the user records again; only a new answer from the picker replaces it.
  std::vector<std::shared_ptr<KRGroupMemberInfo>> shieldMembersArray_;

  std::shared_ptr<AudioRecView> audioRecView_;
  // Never added to the visible view tree, so this member is the controller's own hold on the
  // overlay's parent.
  std::shared_ptr<ui::View> audioContainerView_;
  std::shared_ptr<SoundRectMatrixView> matrixView_;
  std::shared_ptr<ui::ImageView> bgImageView_;
  std::shared_ptr<ui::Button> slideMemberButton_;
  std::shared_ptr<ui::View> volumeAnimateContainerView_;
  std::shared_ptr<ui::Label> notice1Label_;
  std::shared_ptr<ui::Label> notice2Label_;
  std::shared_ptr<ui::Button> recordButton_;
  std::shared_ptr<ui::Button> cancleButton_;
  std::shared_ptr<ui::Button> sentButton_;
  std::shared_ptr<ui::View> timeContainerView_;
  std::shared_ptr<ui::Label> timeLabel_;
};

}  // namespace parlix
