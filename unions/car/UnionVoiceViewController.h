/*
 * Declares the screen that records one voice message and sends it to chosen groups, along with the
 * state its touch handlers, recorder callbacks and send share. A press on the button starts a
 * recording, and the recorder then reports back through AudioRecDelegate, filling audioBuffer and
 * recordTime. Lifting the finger or reaching kMaxChunks ends it. A recording that is kept sets
 * isRecordOver, which is what makes listening and sending meaningful. Starting over goes back to
 * the first panel, and a successful send leaves through backCarPage.
 */
#pragma once
// The union voice broadcast: one voice message recorded by press-and-hold,
// listened to, and sent through the through-train to the member groups the
// user picks. The overlay records into the union's temporary recording and
// hands over its AMR chunks; each chunk is half a second.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/AudioRecView.h"
#include "platform/base/Data.h"
#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

namespace ui {
class Button;
class ImageView;
class Label;
class ProgressHUD;
}  // namespace ui
class KRGroupInfo;

class UnionVoiceViewController : public KRSuperViewController, public AudioRecDelegate {
 public:
  static constexpr std::string_view kTitle = "新的语音消息";
  static constexpr std::string_view kSendTitle = "发送";
  static constexpr std::string_view kHoldToTalk = "按住说话";
  static constexpr std::string_view kReleaseToEnd = "松开结束";
  static constexpr std::string_view kStillRecording = "Click To Record";
  static constexpr std::string_view kNormalTip = "手指上滑，取消录制";
  static constexpr std::string_view kCancelTip = "手指松开，取消录制";
  static constexpr std::string_view kListenTitle = "试听";
  static constexpr std::string_view kRecordAgainTitle = "重新录制";
  static constexpr std::string_view kNothingRecorded = "还没录制语音";
  static constexpr std::string_view kSending = "正在发送语音消息，请稍等";
  static constexpr std::string_view kSent = "发送语音消息成功";
  static constexpr std::string_view kNotSent = "语音消息发送失败，请重试";
  static constexpr std::string_view kSpanId = "isrjzRoaje";
  static constexpr std::string_view kSuffix = "amv";
  static constexpr std::string_view kPlayOverSound = "play_over.wav";
  static constexpr std::string_view kBubble = "s_chat_message_bg_gray_hover";
  static constexpr const char* kPlayingFrames[] = {"send_voice_playing_f1", "send_voice_playing_f2",
                                                   "send_voice_playing_f3"};
  static constexpr std::string_view kButtonBackground = "s_union_voice_record_btn";
  static constexpr std::string_view kButtonPressed = "s_union_voice_record_btn_hover";
  // Seconds for one pass through the three kPlayingFrames, so each frame shows for about 0.27 s.
  static constexpr double kPlayingCycle = 0.8;
  static constexpr double kNothingRecordedTime = 1.0;
  // 119 half-second chunks: a recording ends at about 59.5 s.
  static constexpr int kMaxChunks = 119;

  // The way to get an instance: the constructor is private, so the screen is held by a shared_ptr
  // from the start.
  static std::shared_ptr<UnionVoiceViewController> make();
  ~UnionVoiceViewController() override;
  std::string className() const override { return "UnionVoiceViewController"; }

  std::shared_ptr<KRGroupInfo> unionGroupInfo;
  void setUnionGroupInfo(std::shared_ptr<KRGroupInfo> info) { unionGroupInfo = std::move(info); }

  std::shared_ptr<AudioRecView> audioRecView;
  std::shared_ptr<ui::Button> audioRecBtn;
  std::shared_ptr<ui::View> creatVoiceView;
  std::shared_ptr<ui::View> recordVoiceView;
  std::shared_ptr<ui::View> voiceMsgShowView;
  std::shared_ptr<ui::ImageView> voiceBgImageview;
  std::shared_ptr<ui::ImageView> voicePlayImg;
  std::shared_ptr<ui::Button> listenVoiceMsgbtn;
  std::shared_ptr<ui::Button> reCreatVoiceMsgbtn;
  std::shared_ptr<ui::Label> recordTimeLabel;
  // The recorded chunks in the order they came. Order matters, because the file that is sent is
  // these chunks joined end to end.
  std::vector<base::Data> audioBuffer;
  // Counts half-second chunks, not seconds. Shown and sent lengths halve it and drop the
  // remainder: 7 chunks give "3", 119 give "59".
  int recordTime = 0;
  // True only for a finished recording that was kept, so not for a single chunk or a release
  // outside the button. A failed send leaves it true so the user can try again.
  bool isRecordOver = false;
  bool bManualStop = true;
  bool bAlreadyTouchOutside = false;
  bool bAlreadTouchInside = false;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  // The union's temporary recording; "" for a union id that is no plain name.
  std::string recordingPath() const;
  // {"audio":{"during":"<seconds>"}} for the current recording.
  std::string extensionText() const;

  void recordTouchDown(ui::Control* sender);
  void touchDragOutSide(ui::Control* sender);
  void touchDragInside(ui::Control* sender);
  void recordTouchCancel(ui::Control* sender);
  void listenVoiceMsgAction(ui::Control* sender);
  void reCreatVoiceMsgAction(ui::Control* sender);
  void sendVoiceMsgAction(ui::Control* sender);
  // Shares its name with the AudioRecDelegate callback below but does the opposite job: this one
  // sends the joined recording with its padding JSON to the groups, while the callback takes in
  // one chunk from the recorder.
  void sendVoice(const base::Data& voice, const std::string& padding, const std::vector<std::string>& groupIds);
  // Back to the menu, under the message screen.
  void backCarPage();

  // ---- AudioRecDelegate ----
  void sendVoice(const std::optional<std::string>& spanId, int sequenceNo,
                 const std::optional<base::Data>& content) override;
  void audioPlayStatus(const std::string& path, bool over) override;
  void audioPause(bool paused) override;
  // Gives the same id for every recording, so the id cannot tell two recordings apart.
  std::optional<std::string> getAudioSpanId() override { return std::string(kSpanId); }

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;
  void backAction(ui::Control* sender) override;

 private:
  UnionVoiceViewController() = default;
  void startRecording();
  void reLayoutViews();
  void startAnimating();
  void stopAnimating();
  void stopPlaying();
  void buildPanels();
  void setSendEnabled(bool enabled);
};

}  // namespace parlix
