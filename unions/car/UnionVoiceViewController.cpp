/*
 * Records a voice message while a button is held, plays it back, and sends it to the groups the
 * user picks. Touches on the button drive AudioRecView, which hands the sound back in chunks
 * through the delegate's sendVoice; a sequence number of -1 closes the recording and, if it is
 * kept, swaps the record panel for the listen panel. The chunks in audioBuffer, their count in
 * recordTime and the two finger flags are shared by these steps, and isRecordOver lets the send
 * button go on to the group picker. Playback reads the file at recordingPath(), while sending
 * joins the chunks held in memory.
 */
#include "unions/car/UnionVoiceViewController.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "data/KRChatFiles.h"
#include "data/KRSettingConfig.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "unions/car/UnionCarBatchSend.h"
#include "unions/manage/UnionGroupsManageViewController.h"

namespace parlix {

namespace union_voice_view_controller {
constexpr double kPanelHeight = 160;
constexpr double kButtonSide = 110;
constexpr double kBubbleWidth = 120, kBubbleHeight = 40;
// The left and top 17 points of the bubble picture keep their size when it is stretched, so its
// corners are not distorted.
constexpr double kBubbleCap = 17;

std::shared_ptr<ui::Button> textButton(std::string_view title, const ui::Rect& frame) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(std::string(title));
  button->setTitleColor(ui::Color::rgb255(51, 51, 51), ui::ControlState::Normal);
  button->setBackgroundColor(ui::Color::whiteColor());
  button->layer().cornerRadius = 4;
  return button;
}
}  // namespace union_voice_view_controller

namespace uvv = union_voice_view_controller;

std::shared_ptr<UnionVoiceViewController> UnionVoiceViewController::make() {
  return std::shared_ptr<UnionVoiceViewController>(new UnionVoiceViewController());
}

UnionVoiceViewController::~UnionVoiceViewController() {
  // The overlay is created in viewDidLoad, so a screen whose view never loaded has none to
  // release.
  if (!audioRecView) return;
  // Detached first, so that releasing the overlay cannot call back into a screen that is being
  // destroyed.
  audioRecView->setDelegate({});
  // The overlay holds the shared session manager; it goes with its screen.
  audioRecView->releaseOverlay();
}

void UnionVoiceViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kSendTitle), action(&UnionVoiceViewController::sendVoiceMsgAction));
}

std::string UnionVoiceViewController::recordingPath() const {
  // An empty path means that no recording can be named; startRecording and listenVoiceMsgAction
  // both check for it. The path depends only on the union's id, so a new recording goes to the
  // same file as the last.
  if (!unionGroupInfo || !unionGroupInfo->groupId()) return {};
  return KRChatFiles::gettempRecodAudioPathByUnionid(*unionGroupInfo->groupId());
}

std::string UnionVoiceViewController::extensionText() const {
  // Two chunks count as one second and an odd one is dropped: 7 chunks give
  // {"audio":{"during":"3"}}. The length is written as a string, not a number.
  return nlohmann::json{{"audio", {{"during", std::to_string(recordTime / 2)}}}}.dump();
}

void UnionVoiceViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto& session = AudioSessionManager::shareInstance();
  // A true bSpeekMode selects the receiver and a false one the speaker, the reverse of what the
  // name suggests.
  session.setAudioPlayMode(KRSettingConfig::staticInstance().bSpeekMode() ? AudioSessionManager::kPlayModeReceiver
                                                                          : AudioSessionManager::kPlayModeSpeaker);
  view()->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  buildPanels();
  audioRecView = AudioRecView::initWithView(view());
  audioRecView->setDelegate(std::static_pointer_cast<AudioRecDelegate>(sharedAs<UnionVoiceViewController>()));
  audioRecView->setNormalLabelString(std::string(kNormalTip));
  audioRecView->setCancelLabelString(std::string(kCancelTip));
  // Starts as true so that the end-of-play sound stays off until listenVoiceMsgAction has started
  // a playback.
  bManualStop = true;
  isRecordOver = false;
}

void UnionVoiceViewController::buildPanels() {
  // The record panel and the listen panel take up the same rectangle, and at most one of them is
  // meant to be visible. The record panel shows at first; the listen panel and the bubble stay
  // hidden until a recording is kept.
  auto root = view();
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  std::weak_ptr<UnionVoiceViewController> weak = sharedAs<UnionVoiceViewController>();
  // Turns a member function into a button action that holds the screen weakly. The screen owns the
  // buttons, so a strong pointer here would form a cycle and keep it alive.
  auto on = [weak](void (UnionVoiceViewController::*method)(ui::Control*)) {
    return [weak, method](ui::Control& sender, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) ((*s).*method)(&sender);
    };
  };

  // The bubble: the recording's length, animated while it plays.
  voiceMsgShowView = std::make_shared<ui::View>(ui::Rect((b.width() - uvv::kBubbleWidth) / 2, top + 60,
                                                         uvv::kBubbleWidth, uvv::kBubbleHeight));
  voiceMsgShowView->setHidden(true);
  voiceBgImageview = std::make_shared<ui::ImageView>(voiceMsgShowView->bounds());
  if (auto bubble = ui::Image::named(kBubble))
    voiceBgImageview->setImage(bubble->stretchableImage(uvv::kBubbleCap, uvv::kBubbleCap));
  voiceMsgShowView->addSubview(voiceBgImageview);
  // The icon starts at 120 - 34 = 86 and is 20 wide, which leaves 14 points to the bubble's right
  // edge.
  voicePlayImg = std::make_shared<ui::ImageView>(ui::Rect(uvv::kBubbleWidth - 34, 10, 20, 20));
  std::vector<ui::ConstImagePtr> frames;
  for (const char* name : kPlayingFrames) frames.push_back(ui::Image::named(name));
  // The third frame doubles as the picture shown at rest.
  voicePlayImg->setImage(ui::Image::named(kPlayingFrames[2]));
  voicePlayImg->setAnimationImages(std::move(frames));
  voicePlayImg->animationDuration = kPlayingCycle;
  voiceMsgShowView->addSubview(voicePlayImg);
  recordTimeLabel = std::make_shared<ui::Label>(ui::Rect(12, 0, 60, uvv::kBubbleHeight));
  recordTimeLabel->setFont(ui::Font::systemFont(15));
  recordTimeLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
  recordTimeLabel->setBackgroundColor(ui::Color::clear());
  voiceMsgShowView->addSubview(recordTimeLabel);
  // An untitled button the size of the bubble makes all of it tappable. It is added last so that
  // it lies above the label and the icon.
  listenVoiceMsgbtn = ui::Button::withType(ui::ButtonType::Custom);
  listenVoiceMsgbtn->setFrame(voiceMsgShowView->bounds());
  listenVoiceMsgbtn->addAction(on(&UnionVoiceViewController::listenVoiceMsgAction), ui::ControlEvent::TouchUpInside);
  voiceMsgShowView->addSubview(listenVoiceMsgbtn);
  root->addSubview(voiceMsgShowView);

  const double panelY = b.height() - uvv::kPanelHeight - 40;
  creatVoiceView = std::make_shared<ui::View>(ui::Rect(0, panelY, b.width(), uvv::kPanelHeight));
  audioRecBtn = ui::Button::withType(ui::ButtonType::Custom);
  audioRecBtn->setFrame(ui::Rect((b.width() - uvv::kButtonSide) / 2, (uvv::kPanelHeight - uvv::kButtonSide) / 2,
                                 uvv::kButtonSide, uvv::kButtonSide));
  audioRecBtn->setTitle(std::string(kHoldToTalk));
  audioRecBtn->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
  audioRecBtn->setBackgroundImage(ui::Image::named(kButtonBackground), ui::ControlState::Normal);
  audioRecBtn->setBackgroundImage(ui::Image::named(kButtonPressed), ui::ControlState::Highlighted);
  audioRecBtn->addAction(on(&UnionVoiceViewController::recordTouchDown), ui::ControlEvent::TouchDown);
  audioRecBtn->addAction(on(&UnionVoiceViewController::touchDragOutSide), ui::ControlEvent::TouchDragExit);
  audioRecBtn->addAction(on(&UnionVoiceViewController::touchDragInside), ui::ControlEvent::TouchDragEnter);
  // Lifting the finger inside, lifting it outside and a cancel by the system share one handler;
  // bAlreadyTouchOutside remembers whether the finger had left the button.
  audioRecBtn->addAction(on(&UnionVoiceViewController::recordTouchCancel),
                         ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside |
                             ui::ControlEvent::TouchCancel);
  creatVoiceView->addSubview(audioRecBtn);
  root->addSubview(creatVoiceView);

  recordVoiceView = std::make_shared<ui::View>(ui::Rect(0, panelY, b.width(), uvv::kPanelHeight));
  recordVoiceView->setHidden(true);
  // Three gaps of 30 take up 90 points and the two buttons share the rest: at a width of 320 each
  // is 115 wide, the first from 30 to 145 and the second from 175 to 290.
  auto listen = uvv::textButton(kListenTitle, ui::Rect(30, 50, (b.width() - 90) / 2, 44));
  listen->addAction(on(&UnionVoiceViewController::listenVoiceMsgAction), ui::ControlEvent::TouchUpInside);
  recordVoiceView->addSubview(listen);
  reCreatVoiceMsgbtn =
      uvv::textButton(kRecordAgainTitle, ui::Rect(listen->frame().maxX() + 30, 50, (b.width() - 90) / 2, 44));
  reCreatVoiceMsgbtn->addAction(on(&UnionVoiceViewController::reCreatVoiceMsgAction), ui::ControlEvent::TouchUpInside);
  recordVoiceView->addSubview(reCreatVoiceMsgbtn);
  root->addSubview(recordVoiceView);
}

// ---- Recording -------------------------------------------------------------------------------

void UnionVoiceViewController::recordTouchDown(ui::Control*) {
  // The previous chunks are dropped at once, even if this press never gets as far as recording.
  recordTime = 0;
  audioBuffer.clear();
  audioRecBtn->setTitle(std::string(kReleaseToEnd));
  bAlreadyTouchOutside = false;
  // Also stands for the finger being down: startRecording reads it once the permission answer has
  // arrived.
  bAlreadTouchInside = true;
  auto& session = AudioSessionManager::shareInstance();
  // An earlier recording is still running, so this press only stops it and starts nothing new. The
  // title set here stays until the finger lifts.
  if (session.isRecordingAudio()) {
    audioRecBtn->setTitle(std::string(kStillRecording));
    if (audioRecView) audioRecView->stopAudioRec();
    return;
  }
  if (session.isPlayingAudio()) {
    // Set before the stop, so that audioPlayStatus does not take it for a natural end and play the
    // closing sound.
    bManualStop = true;
    if (audioRecView) audioRecView->stopAudioPlay(false);
    stopAnimating();
  }
  std::weak_ptr<UnionVoiceViewController> weak = sharedAs<UnionVoiceViewController>();
  av::AudioSession::sharedInstance().requestRecordPermission([weak](bool granted) {
    // The permission answer may come on another thread, while the alert and the views belong to
    // the main one.
    base::mainQueue().async([weak, granted] {
      auto self = weak.lock();
      if (!self) return;
      if (!granted) {
        utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::documentOfAudioDenied());
        return;
      }
      self->startRecording();
    });
  });
}

void UnionVoiceViewController::startRecording() {
  const std::string path = recordingPath();
  // The finger left before the answer came, or the union's id makes no file name.
  if (!bAlreadTouchInside || path.empty() || !audioRecView) {
    // Puts back the title that recordTouchDown changed, since no recording follows.
    audioRecBtn->setTitle(std::string(kHoldToTalk));
    return;
  }
  std::error_code ec;
  // The folder may not exist yet; the error_code form does not throw if it cannot be made.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Dragging off the button is how a recording is cancelled, so the pan is off while the finger is
  // held; recordTouchCancel turns it on again.
  setDisablePan(true);
  audioRecView->startAudioRec(path);
}

void UnionVoiceViewController::touchDragOutSide(ui::Control*) {
  if (bAlreadyTouchOutside) return;
  if (audioRecView) audioRecView->showCancelTip(true);
  bAlreadyTouchOutside = true;
  // Leaving the button before the permission answer arrives therefore also keeps the recording
  // from starting.
  bAlreadTouchInside = false;
}

void UnionVoiceViewController::touchDragInside(ui::Control*) {
  if (bAlreadTouchInside) return;
  if (audioRecView) audioRecView->showCancelTip(false);
  bAlreadTouchInside = true;
  bAlreadyTouchOutside = false;
}

void UnionVoiceViewController::recordTouchCancel(ui::Control*) {
  setDisablePan(false);
  audioRecBtn->setTitle(std::string(kHoldToTalk));
  // Only the inside flag is cleared. bAlreadyTouchOutside keeps its value because the closing
  // sendVoice call reads it to tell a cancelled recording from a kept one.
  bAlreadTouchInside = false;
  if (audioRecView) audioRecView->stopAudioRec();
}

void UnionVoiceViewController::sendVoice(const std::optional<std::string>&, int sequenceNo,
                                         const std::optional<base::Data>& content) {
  // Handled before the sequence number is looked at, so sound that comes with the closing call is
  // counted too.
  if (content && !content->empty()) {
    if (audioBuffer.empty()) audioBuffer.reserve(60);
    audioBuffer.push_back(*content);
    ++recordTime;
  }
  if (sequenceNo == -1) {
    // At least two chunks are needed, so the label never shows 0 seconds: 1 chunk is not kept, 5
    // chunks show 2. If the finger ended outside the button, the record panel stays as it was.
    if (recordTime > 1 && !bAlreadyTouchOutside) {
      reLayoutViews();
      isRecordOver = true;
      recordTimeLabel->setText(std::to_string(recordTime / 2) + " \"");
    }
    return;
  }
  // The event runs recordTouchCancel, so the title and the pan are restored as well, even with the
  // finger still on the button.
  if (recordTime == kMaxChunks) {
    // A minute at most: end it as lifting the finger would.
    audioRecBtn->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    audioRecBtn->resignFirstResponder();
    if (audioRecView) audioRecView->stopAudioRec();
  }
}

void UnionVoiceViewController::reLayoutViews() {
  creatVoiceView->setHidden(true);
  recordVoiceView->setHidden(false);
  voiceMsgShowView->setHidden(false);
}

// ---- Listening -------------------------------------------------------------------------------

void UnionVoiceViewController::startAnimating() {
  if (!voicePlayImg->isAnimating()) voicePlayImg->startAnimating();
}

void UnionVoiceViewController::stopAnimating() { voicePlayImg->stopAnimating(); }

void UnionVoiceViewController::stopPlaying() {
  bManualStop = true;
  if (audioRecView) audioRecView->stopAudioPlay(true);
  // Leaving the screen comes through here too, so the panels are not assumed to exist.
  if (voicePlayImg) stopAnimating();
}

void UnionVoiceViewController::listenVoiceMsgAction(ui::Control*) {
  const std::string path = recordingPath();
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec) || !audioRecView) return;
  // Asks about this file in particular, so other audio does not count; a second tap while the
  // recording plays stops it.
  if (AudioSessionManager::shareInstance().isPlayingAudio(path)) {
    stopPlaying();
    return;
  }
  // Cleared before playback starts, so that reaching the end counts as natural and audioPlayStatus
  // plays the closing sound.
  bManualStop = false;
  // The icon moves only if playback really started.
  if (audioRecView->startAudioPlay(path)) startAnimating();
}

void UnionVoiceViewController::audioPlayStatus(const std::string&, bool over) {
  if (!over) return;
  stopAnimating();
  // A stop by the user, by a new recording or by leaving the screen sets bManualStop and ends in
  // silence.
  if (bManualStop || !audioRecView) return;
  const std::string sound = base::Sandbox::pathForResource(kPlayOverSound, "");
  if (!sound.empty()) audioRecView->startAudioPlayOnce(sound);
}

void UnionVoiceViewController::audioPause(bool paused) {
  if (paused)
    stopAnimating();
  else
    startAnimating();
}

void UnionVoiceViewController::reCreatVoiceMsgAction(ui::Control*) {
  if (!recordVoiceView->isHidden()) {
    creatVoiceView->setHidden(false);
    recordVoiceView->setHidden(true);
    voiceMsgShowView->setHidden(true);
  }
  // From here the send button answers with the nothing-recorded tip until another recording is
  // kept.
  isRecordOver = false;
  recordTime = 0;
  stopPlaying();
  audioBuffer.clear();
}

// ---- Sending ---------------------------------------------------------------------------------

void UnionVoiceViewController::setSendEnabled(bool enabled) {
  if (titleNavBarRightBtn) titleNavBarRightBtn->setEnabled(enabled);
}

void UnionVoiceViewController::sendVoiceMsgAction(ui::Control*) {
  if (!isRecordOver) {
    utils::KRUIUtils::showCommonTip(kNothingRecorded, view(), kNothingRecordedTime);
    return;
  }
  if (!unionGroupInfo || !unionGroupInfo->groupId()) return;
  // The chunks are joined in the order they arrived. The callback below keeps its own copy of the
  // sound and of its length, so what is sent is what was recorded when the button was pressed.
  base::Data voice;
  for (const auto& chunk : audioBuffer) voice.insert(voice.end(), chunk.begin(), chunk.end());
  const std::string padding = extensionText();
  KRScreenFactories::UnionGroupsManageArgs args;
  args.mode = UnionGroupsManageViewController::kMessageMode;
  args.unionId = unionGroupInfo->groupId();
  args.unionInfo = unionGroupInfo;
  std::weak_ptr<UnionVoiceViewController> weak = sharedAs<UnionVoiceViewController>();
  args.sendToGroups = [weak, voice, padding](const std::vector<std::string>& ids) {
    if (auto self = weak.lock()) self->sendVoice(voice, padding, ids);
  };
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, args), true);
}

void UnionVoiceViewController::sendVoice(const base::Data& voice, const std::string& padding,
                                         const std::vector<std::string>& groupIds) {
  std::weak_ptr<UnionVoiceViewController> weak = sharedAs<UnionVoiceViewController>();
  progressHud = utils::KRUIUtils::showProcessHud(kSending, view());
  // One send at a time; a failure gives the button back.
  setSendEnabled(false);
  UnionCarBatchItem item;
  item.ftype = UnionCarBatchItem::kVoice;
  item.content = voice;
  // The suffix and the padding, which carries the length, go with a voice message; the picture
  // send sets neither.
  item.suffix = std::string(kSuffix);
  item.padding = padding;
  sendUnionCarBatch(unionGroupInfo->groupId().value_or(""), groupIds, item, [weak](const KREngineReply& reply) {
    auto self = weak.lock();
    if (self) {
      if (self->progressHud) self->progressHud->hide(false);
      self->progressHud.reset();
    }
    // After a success the button stays disabled, so the same recording cannot be sent again while
    // the tip is up and the return is pending.
    const bool sent = showUnionCarBatchReply(reply, self, kSent, kNotSent, [weak] {
      if (auto s = weak.lock()) s->backCarPage();
    });
    // A failure gives the button back for another try with the same recording.
    if (!sent && self) self->setSendEnabled(true);
  });
}

// Two levels down, past the message screen that pushed this one, to the menu.
void UnionVoiceViewController::backCarPage() { returnBelowUnionCarScreen(*this, 2); }

// ---- Leaving ---------------------------------------------------------------------------------

void UnionVoiceViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  // Also runs when the group picker covers the screen, so playback does not go on beneath it.
  stopPlaying();
}

void UnionVoiceViewController::backAction(ui::Control* sender) {
  if (AudioSessionManager::shareInstance().isRecordingAudio()) {
    // Back while recording only ends the recording.
    if (audioRecView) audioRecView->stopAudioRec();
    return;
  }
  // Detached before leaving, so that late reports from the recorder or the player no longer reach
  // the screen.
  if (audioRecView) audioRecView->setDelegate({});
  KRSuperViewController::backAction(sender);
}

}  // namespace parlix
