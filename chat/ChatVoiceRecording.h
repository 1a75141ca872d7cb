#pragma once
// Press-to-talk in one chat screen: the touches on the hold-to-talk button
// (the microphone asked for first, the recorder started under a freshly
// reserved message id, sliding off the button cancels), and the screen's
// side of the recording's stream: the span id, each recorded piece handed
// to the message manager, and the manager's questions (which message, is it
// a resend, a cancelled message to remove, the length limit reached). Owned
// by its ChatViewController. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"

namespace parlix {

class ChatViewController;
class KRAudioSendDelegate;
class KRMsgManager;
class KRMsgItemInfo;

class ChatVoiceRecording {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  static constexpr std::string_view kTitleAtRest = "按住说话";
  static constexpr std::string_view kTitleHolding = "松开结束";
  static constexpr std::string_view kTitleStillRecording = "Click To Record";

  explicit ChatVoiceRecording(ChatViewController& chat) : chat_(chat) {}
  ~ChatVoiceRecording();
  ChatVoiceRecording(const ChatVoiceRecording&) = delete;
  ChatVoiceRecording& operator=(const ChatVoiceRecording&) = delete;

  // The message being recorded (only its id is set), the pieces of the
  // recording, the finger on the button and off it.
  MsgPtr audioMsgItem;
  std::vector<base::Data> audioMsgContentArray;
  bool bAlreadTouchInside = false;
  bool bAlreadyTouchOutside = false;
  // The local message of each recording by its span id.
  std::map<std::string, MsgPtr> audioMsgDic;

  // Wires the button's touches and registers with the message manager.
  void attach();

  // ---- The button ----
  void recordTouchDown();
  void beginRecod(uint64_t msgId);
  void touchDragOutSide();
  void touchDragInside();
  void recordTouchCancel();

  // ---- The recorder's side ----
  std::optional<std::string> getAudioSpanId();
  void sendVoice(const std::optional<std::string>& spanId, int sequenceNo, const std::optional<base::Data>& content);
  // The recorder could not write the recording's file (its status): the
  // message being recorded is not sent, and the person is told why.
  void recordFileNotWritten(int32_t status);

  // ---- The message manager's side ----
  uint64_t audioSendMsgID() const;
  void removeCanceledAudioMsg(uint64_t msgId);
  bool isResendingAudio(const std::string& spanId) const;
  nlohmann::json audioResendingDict(const std::string& spanId) const;
  void removeResendingAudioInfo(const std::string& spanId);
  void audioRecordEnd();

  // The host of an embedded chat is told while a recording runs.
  void noticeOwnerControllerRecordingState(bool recording);

 private:
  void setTitle(std::string_view title);
  void setTitleButtonsEnabled(bool enabled);

  ChatViewController& chat_;
  std::shared_ptr<KRAudioSendDelegate> sendDelegate_;
  std::weak_ptr<KRMsgManager> manager_;
};

}  // namespace parlix
