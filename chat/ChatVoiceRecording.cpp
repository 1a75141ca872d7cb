/*
 * Turns touches on the hold-to-talk button into a recording and passes its pieces on to the
 * message manager. A press reserves a message id, asks for the microphone and starts the recorder
 * only if the finger is still on the button; release, cancel or the manager's end signal all run
 * the same clean-up. Two flags for the finger on and off the button steer this, and the off-button
 * flag travels with each piece sent. Questions from the manager arrive through an observer that
 * holds the screen weakly, so attach must run before touches or questions can reach this object.
 */
#include "chat/ChatVoiceRecording.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AQRecorder.h"
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/GroupContainer.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "chat/ChatViewController.h"
#include "data/KRAudioSendDelegate.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/base/Dispatch.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace chat_voice_recording {

// The manager's observer for this screen; it goes quiet once the screen is gone.
class SendDelegateOfChat : public KRAudioSendDelegate {
 public:
  explicit SendDelegateOfChat(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}
  uint64_t audioSendMsgID() override {
    // The lock keeps the screen alive for the length of the call. With the screen gone the answer
    // is 0, the same as when no message is being recorded.
    auto c = chat_.lock();
    return c ? c->voiceRecording->audioSendMsgID() : 0;
  }
  void removeCanceledAudioMsg(uint64_t msgId) override {
    if (auto c = chat_.lock()) c->voiceRecording->removeCanceledAudioMsg(msgId);
  }
  bool isResendingAudio(const std::string& spanId) override {
    auto c = chat_.lock();
    return c && c->voiceRecording->isResendingAudio(spanId);
  }
  nlohmann::json audioResendingDict(const std::string& spanId) override {
    auto c = chat_.lock();
    return c ? c->voiceRecording->audioResendingDict(spanId) : nlohmann::json();
  }
  void removeResendingAudioInfo(const std::string& spanId) override {
    if (auto c = chat_.lock()) c->voiceRecording->removeResendingAudioInfo(spanId);
  }
  void audioRecordEnd() override {
    if (auto c = chat_.lock()) c->voiceRecording->audioRecordEnd();
  }

 private:
  std::weak_ptr<ChatViewController> chat_;
};

}  // namespace chat_voice_recording

// When attach found no button, sendDelegate_ is null and there is nothing to take back.
ChatVoiceRecording::~ChatVoiceRecording() {
  // The manager it registered with, if still there (never a new one made here).
  if (auto manager = manager_.lock(); manager && sendDelegate_) manager->removeAudioSendObserver(sendDelegate_.get());
}

void ChatVoiceRecording::attach() {
  auto button = chat_.audioRecBtn;
  // A second call stops here; otherwise each touch would run its handler twice and the manager
  // would hold two observers.
  if (!button || sendDelegate_) return;
  sendDelegate_ = std::make_shared<chat_voice_recording::SendDelegateOfChat>(chat_.sharedAs<ChatViewController>());
  manager_ = KRMsgManager::shareInstancePtr();
  manager_.lock()->registerAudioSendDlg(sendDelegate_);
  setTitle(kTitleAtRest);
  std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
  // The helper captures by reference because it is used only inside attach, while the stored
  // action copies the weak screen and the handler and so can outlive this call.
  auto on = [&](uint32_t events, void (ChatVoiceRecording::*handler)()) {
    button->addAction(
        [weak, handler] {
          if (auto c = weak.lock()) (c->voiceRecording.get()->*handler)();
        },
        events);
  };
  on(ui::ControlEvent::TouchDown, &ChatVoiceRecording::recordTouchDown);
  // Lifting the finger on or off the button and a touch the system cancels all end the recording
  // the same way. Whether the voice counts as cancelled is told by bAlreadyTouchOutside, not by
  // which event came.
  on(ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside | ui::ControlEvent::TouchCancel,
     &ChatVoiceRecording::recordTouchCancel);
  on(ui::ControlEvent::TouchDragExit, &ChatVoiceRecording::touchDragOutSide);
  on(ui::ControlEvent::TouchDragEnter, &ChatVoiceRecording::touchDragInside);
}

void ChatVoiceRecording::setTitle(std::string_view title) {
  if (chat_.audioRecBtn) chat_.audioRecBtn->setTitle(std::string(title));
}

void ChatVoiceRecording::setTitleButtonsEnabled(bool enabled) {
  if (chat_.topLeftBtn) chat_.topLeftBtn->setEnabled(enabled);
  if (chat_.toolBarRightBtn) chat_.toolBarRightBtn->setEnabled(enabled);
  if (chat_.toolBarRightBtn2) chat_.toolBarRightBtn2->setEnabled(enabled);
}

void ChatVoiceRecording::recordTouchDown() {
  setTitle(kTitleHolding);
  // Both flags are reset for the new press, so a slide off the button in the last press does not
  // mark this one's pieces.
  bAlreadyTouchOutside = false;
  bAlreadTouchInside = true;
  auto& session = AudioSessionManager::shareInstance();
  if (session.isRecordingAudio()) {
    // A second touch while the last recording still runs ends it; none starts.
    setTitle(kTitleStillRecording);
    if (chat_.audioRecView) chat_.audioRecView->stopAudioRec();
    return;
  }
  if (session.isPlayingAudio()) {
    // Interrupted playback is recorded as a stop by the user before the player is told, so that
    // its end does not move on to the next unread voice while the microphone is wanted.
    chat_.bManualStop = true;
    chat_.audioStopDic[chat_.selectAudioMsgID] = true;
    if (chat_.audioRecView) chat_.audioRecView->stopAudioPlay(false);
  }
  // The id is reserved before the permission answer, so audioSendMsgID can already name this
  // message and the recorder's file path can be built from it.
  audioMsgItem = std::make_shared<KRMsgItemInfo>();
  audioMsgItem->msgId = KRMsgManager::shareInstance().getMsgId();
  const uint64_t msgId = audioMsgItem->msgId;
  std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
  // The answer may come after the finger has gone: then nothing starts.
  av::AudioSession::sharedInstance().requestRecordPermission([weak, msgId](bool granted) {
    // The answer need not come on the main thread, and the screen and its flags are touched only
    // there.
    base::mainQueue().async([weak, msgId, granted] {
      auto c = weak.lock();
      if (!c) return;
      if (!granted) {
        utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::documentOfAudioDenied());
        return;
      }
      // Sliding off or lifting the finger has cleared this flag by now, so a late grant starts
      // nothing.
      if (c->voiceRecording->bAlreadTouchInside) c->voiceRecording->beginRecod(msgId);
    });
  });
}

void ChatVoiceRecording::beginRecod(uint64_t msgId) {
  // The button itself is asked as well as the flag. If the finger is no longer on it, the resting
  // title comes back and no recorder starts.
  auto button = chat_.audioRecBtn;
  if (!button || !button->isTouchInside()) {
    setTitle(kTitleAtRest);
    return;
  }
  // From here the screen is locked for the recording: no pan, no toolbar action, no title buttons,
  // and the host is told. recordTouchCancel undoes each of these, so a new lock added here needs
  // its release there.
  chat_.setDisablePan(true);
  audioMsgContentArray.clear();
  if (chat_.audioRecView)
    chat_.audioRecView->startAudioRec(KRChatFiles::getLocalRecordAudioPathBySpanId(std::to_string(msgId)));
  chat_.reLayoutViews();
  chat_.blockToolbarAction(true);
  setTitleButtonsEnabled(false);
  noticeOwnerControllerRecordingState(true);
}

void ChatVoiceRecording::touchDragOutSide() {
  // Repeated exits are ignored; the two flags switch together, so the cancel tip changes once per
  // crossing.
  if (bAlreadyTouchOutside) return;
  if (chat_.audioRecView) chat_.audioRecView->showCancelTip(true);
  bAlreadyTouchOutside = true;
  bAlreadTouchInside = false;
}

void ChatVoiceRecording::touchDragInside() {
  if (bAlreadTouchInside) return;
  if (chat_.audioRecView) chat_.audioRecView->showCancelTip(false);
  bAlreadTouchInside = true;
  bAlreadyTouchOutside = false;
}

void ChatVoiceRecording::recordTouchCancel() {
  // Cleared first, so a permission answer still on its way cannot start a recording.
  // bAlreadyTouchOutside is left as it is, because pieces may still be sent after the release and
  // must carry whether the finger left the button.
  bAlreadTouchInside = false;
  chat_.setDisablePan(false);
  setTitle(kTitleAtRest);
  if (chat_.audioRecView) chat_.audioRecView->stopAudioRec();
  chat_.blockToolbarAction(false);
  setTitleButtonsEnabled(true);
  noticeOwnerControllerRecordingState(false);
}

void ChatVoiceRecording::noticeOwnerControllerRecordingState(bool recording) {
  // Only a chat embedded in a GroupContainer has a host to tell; for any other owner, or none, the
  // cast gives null.
  if (auto host = std::dynamic_pointer_cast<GroupContainer>(chat_.ownerViewController()))
    host->chatViewIsRecording(recording);
}

std::optional<std::string> ChatVoiceRecording::getAudioSpanId() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto sdk = engine ? engine->ruZoduInstance() : nullptr;
  // Without an engine or SDK there is no span id, and sendVoice drops a piece that comes without
  // one.
  if (!sdk) return std::nullopt;
  return sdk->getVoiceSpanId(chat_.conversation()->peerId);
}

void ChatVoiceRecording::sendVoice(const std::optional<std::string>& spanId, int sequenceNo,
                                   const std::optional<base::Data>& content) {
  if (!spanId) return;
  // A union's voice goes as one message once the recording is over.
  if (chat_.unionMenuBar->isUnion()) {
    chat_.unionMenuBar->receivePiece(*spanId, sequenceNo, content);
    return;
  }
  // The off-button flag is read anew for each piece, so a slide off midway shows from the next
  // piece on. The observer key is 0 when attach never registered a delegate.
  KRMsgManager::shareInstance().sendAudioData(*spanId, sequenceNo, content, chat_.conversation(),
                                              bAlreadyTouchOutside,
                                              sendDelegate_ ? sendDelegate_->audioObserverKey() : 0);
}

void ChatVoiceRecording::recordFileNotWritten(int32_t status) {
  // A union's voice goes whole after the recording; its own road decides.
  if (chat_.unionMenuBar->isUnion() || !audioMsgItem) return;
  KRMsgManager::shareInstance().audioRecordingNotWritten(audioMsgItem->msgId, AQRecorder::fileErrorOf(status));
}

uint64_t ChatVoiceRecording::audioSendMsgID() const { return audioMsgItem ? audioMsgItem->msgId : 0; }

void ChatVoiceRecording::removeCanceledAudioMsg(uint64_t msgId) {
  // A negative row means the message is not among this screen's rows, so there is nothing to
  // delete.
  const int row = chat_.getMsgIndexFor(msgId);
  if (row < 0) return;
  chat_.deleteMsgItemWithMsg(chat_.allMessages[row]);
}

bool ChatVoiceRecording::isResendingAudio(const std::string& spanId) const { return chat_.isAudioResending(spanId); }

nlohmann::json ChatVoiceRecording::audioResendingDict(const std::string& spanId) const {
  auto it = chat_.resendingAudioDic.find(spanId);
  // An unknown span id and stored text that does not parse both come back as null JSON.
  if (it == chat_.resendingAudioDic.end()) return nlohmann::json();
  return base::json::parse(it->second).value_or(nullptr);
}

void ChatVoiceRecording::removeResendingAudioInfo(const std::string& spanId) { chat_.resendingAudioDic.erase(spanId); }

void ChatVoiceRecording::audioRecordEnd() {
  recordTouchCancel();
  if (chat_.audioRecBtn) chat_.audioRecBtn->resignFirstResponder();
  if (chat_.audioRecView) chat_.audioRecView->stopAudioRec();
}

}  // namespace parlix
