/*
 * Runs the composer as a four-state machine around one button; setRecordButtonState applies what
 * each state shows and, on return to idle, also stops audio and discards the take. A press records
 * into the peer's temporary file, while AMR chunks arrive through sendVoice into audioBuffer_ and
 * a one-second timer counts the length and enforces the limit. A release ends the recording, and
 * later taps start and stop playback of the file. Sending joins the buffered chunks instead of
 * reading the file, which is deleted afterwards. During playback a proximity observer can switch
 * the sound between loudspeaker and receiver.
 */
#include "media/KRSoundWhisperViewController.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRStatusBarUtils.h"
#include "data/KRChatFiles.h"
#include "data/KRSettingConfig.h"
#include "media/SoundRectMatrixView.h"
#include "media/WhisperComposerSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_sound_whisper_view_controller {

constexpr ui::Color kTextColor = ui::Color::rgba(1, 1, 1);
constexpr ui::Color kDimTextColor = ui::Color::rgba(1, 1, 1, 0.6);

// Text colour and frame are left to the caller: the timer and first notice use the full colour,
// the second notice the dim one.
std::shared_ptr<ui::Label> makeLabel(double size) {
  auto label = ui::View::make<ui::Label>();
  label->setFont(ui::Font::systemFont(size));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clear());
  return label;
}

}  // namespace kr_sound_whisper_view_controller

KRSoundWhisperViewController::KRSoundWhisperViewController() = default;

// Undoes whatever is still active. Each step tests its own member because the view may never have
// loaded, and proximity monitoring, a device-wide setting, is turned off only if
// watchProximity(true) turned it on.
KRSoundWhisperViewController::~KRSoundWhisperViewController() {
  if (recordTimer_) recordTimer_->invalidate();
  if (proximityToken_) base::NotificationCenter::defaultCenter().removeObserver(proximityToken_);
  if (bAttachProximity_) ui::Device::currentDevice().setProximityMonitoringEnabled(false);
  if (audioRecView_) {
    audioRecView_->setDelegate({});
    audioRecView_->releaseOverlay();
  }
}

void KRSoundWhisperViewController::loadView() {
  auto root = ui::View::make(ui::Rect(0, 0, 320, 568));
  root->setBackgroundColor(ui::Color::rgba(0, 0, 0));
  root->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  setView(root);
}

// Positions are worked out once from the root's current bounds. With the 320 x 568 root of
// loadView the record button lands at x = (320 - 100) / 2 = 110, y = 568 - 210 = 358, and the
// level strip at x = (320 - 302) / 2 = 9.
void KRSoundWhisperViewController::viewDidLoad() {
  auto root = view();
  const double w = root->bounds().size.width, h = root->bounds().size.height;
  bgImageView_ = ui::View::make<ui::ImageView>(root->bounds());
  bgImageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  root->addSubview(bgImageView_);

  slideMemberButton_ = ui::View::make<ui::Button>(ui::Rect(w - 56, 24, 40, 40));
  slideMemberButton_->setImage(ui::Image::named(kMembersNone));
  slideMemberButton_->setTitleColor(ui::Color::rgba(0.55, 0.55, 0.58), ui::ControlState::Disabled);
  slideMemberButton_->setAccessibilityLabel("屏蔽成员");
  root->addSubview(slideMemberButton_);

  timeContainerView_ = ui::View::make(ui::Rect(0, 80, w, 44));
  timeLabel_ = kr_sound_whisper_view_controller::makeLabel(34);
  timeLabel_->setFrame(ui::Rect(0, 0, w, 44));
  timeLabel_->setTextColor(kr_sound_whisper_view_controller::kTextColor);
  timeContainerView_->addSubview(timeLabel_);
  root->addSubview(timeContainerView_);

  volumeAnimateContainerView_ = ui::View::make(ui::Rect((w - 302) / 2, 140, 302, 74));
  root->addSubview(volumeAnimateContainerView_);

  notice1Label_ = kr_sound_whisper_view_controller::makeLabel(17);
  notice1Label_->setFrame(ui::Rect(0, 240, w, 24));
  notice1Label_->setTextColor(kr_sound_whisper_view_controller::kTextColor);
  root->addSubview(notice1Label_);
  notice2Label_ = kr_sound_whisper_view_controller::makeLabel(14);
  notice2Label_->setFrame(ui::Rect(0, 268, w, 20));
  notice2Label_->setTextColor(kr_sound_whisper_view_controller::kDimTextColor);
  root->addSubview(notice2Label_);

  recordButton_ = ui::View::make<ui::Button>(ui::Rect((w - 100) / 2, h - 210, 100, 100));
  recordButton_->setAccessibilityLabel("录音");
  root->addSubview(recordButton_);
  cancleButton_ = whisper::textButton(kCancelTitle, ui::Rect());
  cancleButton_->setFrame(ui::Rect(16, h - 64, 80, 44));
  root->addSubview(cancleButton_);
  sentButton_ = whisper::textButton(kSendTitle, ui::Rect());
  sentButton_->setFrame(ui::Rect(w - 96, h - 64, 80, 44));
  root->addSubview(sentButton_);

  std::weak_ptr<KRSoundWhisperViewController> weak = self();
  // Turns a member function into a control handler. It captures only a weak pointer, so the
  // buttons, which the controller owns, do not own it back, and a late event after its destruction
  // does nothing.
  auto on = [weak](void (KRSoundWhisperViewController::*action)()) {
    return [weak, action](ui::Control&, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) (s.get()->*action)();
    };
  };
  recordButton_->addTarget(weak, on(&KRSoundWhisperViewController::recordTouchDown), ui::ControlEvent::TouchDown);
  // All three ways a touch can end share one handler, so sliding the finger off the button ends a
  // recording just as lifting it does.
  recordButton_->addTarget(weak, on(&KRSoundWhisperViewController::recordTouchCancle),
                           ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside |
                               ui::ControlEvent::TouchCancel);
  cancleButton_->addTarget(weak, on(&KRSoundWhisperViewController::canlcleAction), ui::ControlEvent::TouchUpInside);
  sentButton_->addTarget(weak, on(&KRSoundWhisperViewController::sendAction), ui::ControlEvent::TouchUpInside);
  slideMemberButton_->addTarget(weak, on(&KRSoundWhisperViewController::slideMemberAction),
                                ui::ControlEvent::TouchUpInside);

  isUserStop_ = false;
  recordTime_ = 0;
  // Must come after the labels and buttons exist, because the idle state writes to them without
  // null checks. audioRecView_ is still null here, which is why that state tests it. A file left
  // over for the same peer is removed as well.
  setRecordButtonState(kIdle);

  // The earpiece setting picks the route: receiver when on, loudspeaker when off.
  AudioSessionManager::shareInstance().setAudioPlayMode(KRSettingConfig::staticInstance().bSpeekMode()
                                                            ? AudioSessionManager::kPlayModeReceiver
                                                            : AudioSessionManager::kPlayModeSpeaker);
  // The overlay records and plays for the composer but is never shown.
  audioContainerView_ = ui::View::make(root->bounds());
  audioRecView_ = AudioRecView::initWithView(audioContainerView_);
  audioRecView_->setDelegate(std::static_pointer_cast<AudioRecDelegate>(self()));
  matrixView_ = SoundRectMatrixView::initWithFrame(
      ui::Rect(0, 0, volumeAnimateContainerView_->bounds().size.width, volumeAnimateContainerView_->bounds().size.height));
  volumeAnimateContainerView_->addSubview(matrixView_);

  // Members can be shielded only from a group's whisper.
  slideMemberButton_->setHidden(!userID.empty() || bUnion);
}

void KRSoundWhisperViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // Pairs with viewWillDisappear, which detaches the delegate; without this, chunks, levels and
  // play status would stop arriving once the screen had been covered and shown again.
  if (audioRecView_) audioRecView_->setDelegate(std::static_pointer_cast<AudioRecDelegate>(self()));
  KRStatusBarUtils::setStatusBarHide(true);
  // The image is chosen on first appearance and kept after that. A view 568 points high gets the
  // tall background, one 480 high the other.
  if (!bgImageView_->image()) {
    bgImageView_->setImage(ui::Image::named(view()->bounds().size.height > 500 ? kBackgroundTall : kBackground));
  }
}

void KRSoundWhisperViewController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  if (audioRecView_) audioRecView_->setDelegate({});
  KRStatusBarUtils::setStatusBarHide(false);
}

// Leaving during recording or playback goes through the button's release handler, so the recorder
// or player is stopped and the timer ended by the same code as for a finger lifting.
void KRSoundWhisperViewController::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  if (recordButtonState_ == kRecording || recordButtonState_ == kPlaying) {
    recordTouchCancle();
    if (recordButtonState_ == kRecording) isTimeOver_ = true;
  }
}

// ---- States -------------------------------------------------------------------------------

void KRSoundWhisperViewController::setRecordButtonState(int state) {
  // Stored before the switch, so calls made from inside a case already see the new state.
  recordButtonState_ = state;
  auto images = [this](std::string_view normal, std::string_view hover) {
    recordButton_->setImage(ui::Image::named(normal));
    recordButton_->setImage(ui::Image::named(hover), ui::ControlState::Highlighted);
  };
  switch (state) {
    case kIdle: {
      images(kRecordNormal, kRecordHover);
      notice1Label_->setText(std::string(kIdleNotice));
      notice2Label_->setText(std::string(kIdleNotice2));
      // Both counters start afresh. After a 12 s take timeMaxCount_ is 12; if it were not put back
      // to 60, the next recording would be cut off at 12 s.
      recordTime_ = 0;
      timeMaxCount_ = kMaxSeconds;
      showTime(0);
      timeContainerView_->setHidden(true);
      volumeAnimateContainerView_->setHidden(true);
      cancleButton_->setTitle(std::string(kCancelTitle));
      sentButton_->setEnabled(false);
      slideMemberButton_->setEnabled(false);
      stopTimer();
      auto& manager = AudioSessionManager::shareInstance();
      // Recorder and player are stopped before the buffer and file go, so the file is not deleted
      // while in use and chunks delivered during the stop are dropped with the rest.
      if (audioRecView_ && manager.isRecordingAudio()) audioRecView_->stopAudioRec();
      if (audioRecView_ && manager.isPlayingAudio()) audioRecView_->stopAudioPlay(true);
      audioBuffer_.reset();
      deleteRecordFile();
      break;
    }
    // No image change here: the finger is still down, so the highlighted image of the idle pair
    // stays on show.
    case kRecording:
      notice1Label_->setText(std::string(kRecordingNotice));
      notice2Label_->setText("");
      timeContainerView_->setHidden(false);
      volumeAnimateContainerView_->setHidden(false);
      break;
    // Reached both after recording and after playback. Send and the member button become usable
    // only here, and the cancel button's new title changes what canlcleAction does.
    case kRecorded:
      images(kPlayNormal, kPlayHover);
      notice1Label_->setText(std::string(kRecordedNotice));
      notice2Label_->setText("");
      sentButton_->setEnabled(true);
      slideMemberButton_->setEnabled(true);
      cancleButton_->setTitle(std::string(kRerecordTitle));
      break;
    // Send and re-record stay available, since this state is entered from kRecorded and leaves
    // those buttons alone.
    case kPlaying:
      images(kStopNormal, kStopHover);
      notice1Label_->setText("");
      notice2Label_->setText(std::string(kPlayingNotice));
      break;
    default:
      break;
  }
}

// For example, 7 is shown as 7".
void KRSoundWhisperViewController::showTime(int seconds) { timeLabel_->setText(std::to_string(seconds) + "\""); }

// ---- Recording ----------------------------------------------------------------------------

void KRSoundWhisperViewController::recordTouchDown() {
  // Only the idle state reacts to the press. With a finished take, the press does nothing and the
  // release that follows starts or stops playback.
  if (recordButtonState_ != kIdle) return;
  // A recording already running in the shared manager is stopped and this press is used up. The
  // state stays idle, so the release does nothing and the user has to press again.
  if (AudioSessionManager::shareInstance().isRecordingAudio()) {
    audioRecView_->stopAudioRec();
    return;
  }
  if (AudioSessionManager::shareInstance().isPlayingAudio()) audioRecView_->stopAudioPlay(true);
  // The platform grants the microphone without asking.
  beginRecod();
}

void KRSoundWhisperViewController::beginRecod() {
  const std::string path = recordFilePath();
  if (path.empty()) {
    // An empty path would record into the manager's shared default file.
    PLX_LOG_WARN("no recording file for the whisper's peer");
    return;
  }
  // startTimer does not reset recordTime_; it is 0 here because the idle state cleared it.
  startTimer();
  setRecordButtonState(kRecording);
  audioRecView_->startAudioRec(path);
}

// Drops a previous timer first, so two timers can never count recordTime_ up together. The weak
// capture keeps the timer from prolonging the controller's life.
void KRSoundWhisperViewController::startTimer() {
  stopTimer();
  std::weak_ptr<KRSoundWhisperViewController> weak = self();
  recordTimer_ = base::Timer::scheduled(1.0, true, [weak](base::Timer&) {
    if (auto s = weak.lock()) s->refreshRecordTime();
  });
}

void KRSoundWhisperViewController::stopTimer() {
  if (recordTimer_) recordTimer_->invalidate();
  recordTimer_.reset();
}

bool KRSoundWhisperViewController::isTimerRunning() const { return recordTimer_ && recordTimer_->isValid(); }

// Ticks once a second for recording and playback alike. The limit is tested only while recording,
// because during playback timeMaxCount_ is the length of the take.
void KRSoundWhisperViewController::refreshRecordTime() {
  ++recordTime_;
  showTime(recordTime_);
  if (recordTime_ >= timeMaxCount_ && recordButtonState_ == kRecording) {
    // The order matters: with isTimeOver_ set first, recordTouchCancle would return at once and
    // the recording would run on. Set afterwards, it swallows the release that comes when the user
    // finally lets go after 60 s.
    recordTouchCancle();
    isTimeOver_ = true;
  }
}

// Handles the end of a touch in every state, and is also called by the timer at the limit and by
// viewDidDisappear.
void KRSoundWhisperViewController::recordTouchCancle() {
  if (isTimeOver_) {
    // The limit already ended this recording: this is the finger lifting.
    isTimeOver_ = false;
    return;
  }
  switch (recordButtonState_) {
    case kRecording:
      // At least one full tick is required. Letting go after 0.8 s leaves recordTime_ at 0 and
      // counts as too short; letting go after 3.7 s gives a take of 3 s.
      if (recordTime_ > 0 && isTimerRunning()) {
        stopTimer();
        audioRecView_->stopAudioRec();
        if (!audioBuffer_ || audioBuffer_->empty()) {
          // The recorder never started: there is nothing to send.
          utils::KRUIUtils::showAlertWithMsg(kTooShort);
          setRecordButtonState(kIdle);
          return;
        }
        // From here timeMaxCount_ holds the take's length instead of the limit; whisperBody
        // reports it and a stopped playback shows it again.
        timeMaxCount_ = recordTime_;
        setRecordButtonState(kRecorded);
      } else {
        audioRecView_->stopAudioRec();
        utils::KRUIUtils::showAlertWithMsg(kTooShort);
        setRecordButtonState(kIdle);
      }
      break;
    case kRecorded:
      startPlayback();
      break;
    case kPlaying:
      isUserStop_ = true;
      // The state changes before the player is stopped, so an end-of-play report caused by the
      // stop finds kRecorded and changes nothing more.
      setRecordButtonState(kRecorded);
      stopTimer();
      // Playback counted the label up from 0; a 12 s take stopped at 5 goes back to showing 12.
      showTime(timeMaxCount_);
      audioRecView_->stopAudioPlay(true);
      break;
    default:
      break;
  }
}

// Appends chunks in order of arrival, which becomes their order in amrData. The span id and
// sequence number are ignored, and a call without content is skipped. The reserve is only initial
// capacity, so more than 60 chunks still fit.
void KRSoundWhisperViewController::sendVoice(const std::optional<std::string>&, int,
                                             const std::optional<base::Data>& content) {
  if (!content) return;
  if (!audioBuffer_) {
    audioBuffer_ = std::make_unique<std::vector<base::Data>>();
    audioBuffer_->reserve(kMaxSeconds);
  }
  audioBuffer_->push_back(*content);
}

void KRSoundWhisperViewController::audioRecordAveragePower(float level) {
  if (matrixView_) matrixView_->changeTheMatrixArrayWithRatio(level);
}

// ---- Playback -----------------------------------------------------------------------------

void KRSoundWhisperViewController::startPlayback() {
  // Entering kPlaying first lets a second tap, or an end-of-play report, find the right state.
  // recordTime_ is then reused to count the playback from 0.
  setRecordButtonState(kPlaying);
  startTimer();
  isUserStop_ = false;
  recordTime_ = 0;
  showTime(0);
  const std::string path = recordFilePath();
  if (path.empty() || !base::file::exists(path)) return;
  AudioSessionManager::shareInstance().setBStopActiveFlag(true);
  if (audioRecView_->startAudioPlay(path)) watchProximity(true);
}

// Called with over false while playing and true at the end. Repeated false calls are harmless,
// because watchProximity returns when already attached.
void KRSoundWhisperViewController::audioPlayStatus(const std::string&, bool over) {
  if (!over) {
    watchProximity(true);
    return;
  }
  stopTimer();
  // With the phone still at the ear the observer stays, and proximityChanged removes it once the
  // phone moves away.
  if (!ui::Device::currentDevice().proximityState()) watchProximity(false);
  if (recordButtonState_ == kPlaying) setRecordButtonState(kRecorded);
}

// bAttachProximity_ makes both directions idempotent, so the observer is added and removed in
// pairs.
void KRSoundWhisperViewController::watchProximity(bool watch) {
  auto& device = ui::Device::currentDevice();
  auto& center = base::NotificationCenter::defaultCenter();
  if (watch) {
    if (bAttachProximity_) return;
    bAttachProximity_ = true;
    device.setProximityMonitoringEnabled(true);
    std::weak_ptr<KRSoundWhisperViewController> weak = self();
    proximityToken_ = center.addObserver(std::string(ui::kDeviceProximityStateDidChangeNotification), nullptr,
                                         [weak](const base::Notification&) {
                                           if (auto s = weak.lock()) s->proximityChanged();
                                         });
    return;
  }
  if (!bAttachProximity_) return;
  bAttachProximity_ = false;
  if (proximityToken_) center.removeObserver(proximityToken_);
  proximityToken_ = 0;
  device.setProximityMonitoringEnabled(false);
  // With the earpiece setting off, proximityChanged may have left the route on the receiver, so
  // the loudspeaker is restored. With it on, the receiver is the chosen route and stays.
  if (!KRSettingConfig::staticInstance().bSpeekMode())
    AudioSessionManager::shareInstance().setAudioPlayMode(AudioSessionManager::kPlayModeSpeaker);
}

void KRSoundWhisperViewController::proximityChanged() {
  const bool near = ui::Device::currentDevice().proximityState();
  auto& manager = AudioSessionManager::shareInstance();
  if (!KRSettingConfig::staticInstance().bSpeekMode()) {
    manager.setAudioPlayMode(near ? AudioSessionManager::kPlayModeReceiver : AudioSessionManager::kPlayModeSpeaker);
    // A running timer stands for playback in progress: the sound is resumed on the new route. With
    // no timer the playback has ended, and this event was only awaited to stop watching.
    if (isTimerRunning()) {
      manager.resumePlayAudio(recordFilePath());
    } else {
      watchProximity(false);
    }
    return;
  }
  if (!near && !manager.isPlayingAudio()) watchProximity(false);
}

// ---- Members, cancel and send -------------------------------------------------------------

void KRSoundWhisperViewController::slideMemberAction() {
  // Makes prefersStatusBarHidden answer false while the picker is up; both of the picker's answers
  // set it back.
  isShowStatusBar_ = true;
  KRStatusBarUtils::setStatusBarHide(false);
  std::weak_ptr<KRSoundWhisperViewController> weak = self();
  whisper::presentMemberPicker(
      *this, kMemberSourceVoiceWhisper, groupInfo, shieldMembersArray_,
      [weak](const whisper::Members& members) {
        if (auto s = weak.lock()) s->contactSelectVc(members);
      },
      [weak] {
        if (auto s = weak.lock()) s->contactSelectDidCancel();
      });
}

void KRSoundWhisperViewController::contactSelectVc(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members) {
  isShowStatusBar_ = false;
  KRStatusBarUtils::setStatusBarHide(true);
  dismissViewController(true);
  // The new choice replaces the old one entirely, so an empty list clears the shielding and brings
  // back the plain icon.
  shieldMembersArray_ = members;
  slideMemberButton_->setImage(ui::Image::named(members.empty() ? kMembersNone : kMembersChosen));
}

void KRSoundWhisperViewController::contactSelectDidCancel() {
  isShowStatusBar_ = false;
  KRStatusBarUtils::setStatusBarHide(true);
  dismissViewController(true);
}

void KRSoundWhisperViewController::canlcleAction() {
  // The title tells the button's two roles apart and must be read before the idle state resets it.
  // In kRecorded and kPlaying it reads as re-record, so the take is dropped and the screen stays;
  // otherwise the screen closes.
  const bool closes = cancleButton_->titleForState(ui::ControlState::Normal) != kRerecordTitle;
  setRecordButtonState(kIdle);
  if (closes) dismissViewController(true);
}

void KRSoundWhisperViewController::sendAction() {
  if (recordButtonState_ != kRecorded && recordButtonState_ != kPlaying) return;
  auto& manager = AudioSessionManager::shareInstance();
  const std::string path = recordFilePath();
  if (manager.isPlayingAudio(path)) audioRecView_->stopAudioPlay(true);
  stopTimer();
  // Data and body are copied now and captured by value, so the callbacks below do not depend on
  // the controller's buffer or on its still being alive.
  const base::Data amr = amrData();
  const nlohmann::json body = whisperBody();
  auto removeFile = [path] {
    if (!path.empty()) base::file::remove(path);
  };
  // The union callback decides the path: without it the screen closes and the callback runs once
  // that is done, with it the user chooses groups first. The file is removed only after the
  // callback has returned.
  if (!sendWhisperToUnionCallBack_) {
    dismissViewController(true, [send = sendWhisperMsgCallBack_, amr, body, removeFile] {
      if (send) send(amr, body);
      removeFile();
    });
    return;
  }
  std::weak_ptr<KRSoundWhisperViewController> weak = self();
  whisper::presentUnionGroupChooser(
      *this, groupInfo,
      [weak, send = sendWhisperToUnionCallBack_, amr, body, removeFile](const std::vector<std::string>& groupIds) {
        auto s = weak.lock();
        if (!s) return;
        s->dismissViewController(true, [send, amr, body, groupIds, removeFile] {
          if (send) send(amr, body, groupIds);
          removeFile();
        });
      });
}

// ---- Data ---------------------------------------------------------------------------------

base::Data KRSoundWhisperViewController::amrData() const {
  base::Data out;
  if (audioBuffer_)
    for (const auto& chunk : *audioBuffer_) out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

// Null members and missing or empty uids are skipped without leaving a stray comma: "101", null,
// "", "205" gives "101,205". Duplicates are kept.
std::string KRSoundWhisperViewController::shieldMembersText(
    const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members) {
  std::string out;
  for (const auto& m : members) {
    if (!m || !m->uid || m->uid->empty()) continue;
    if (!out.empty()) out += ",";
    out += *m->uid;
  }
  return out;
}

nlohmann::json KRSoundWhisperViewController::whisperBody() const {
  // The size is the byte count of the joined chunks, the time is in whole seconds. Before a take
  // is finished timeMaxCount_ is still 60, so the body is meaningful only from kRecorded on.
  return {{"voice_size", static_cast<uint64_t>(amrData().size())},
          {"voice_time_lenght", timeMaxCount_},
          {"shield_members", shieldMembersText(shieldMembersArray_)},
          {"voice_type", "amr"}};
}

std::string KRSoundWhisperViewController::recordFilePath() const {
  // A user id wins over the group id. For "42" the name is "temp_42", and the check runs on
  // "temp_42.wav". The path is derived anew on each call, so the ids must not change between
  // recording, playback and deletion.
  std::string id = userID;
  if (id.empty() && groupInfo && groupInfo->groupId()) id = *groupInfo->groupId();
  // The id comes from a peer: it must stay one plain file name.
  const std::string name = "temp_" + id;
  if (id.empty() || !base::file::isPlainPathComponent(name + ".wav")) return {};
  return KRChatFiles::gettempRecodAudioPathByUnionid(name);
}

void KRSoundWhisperViewController::deleteRecordFile() {
  const std::string path = recordFilePath();
  if (!path.empty()) base::file::remove(path);
}

}  // namespace parlix
