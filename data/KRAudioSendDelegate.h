#pragma once
// The observer of a voice recording being sent: the chat screen that records
// it. The message manager finds it by the key the screen hands with every
// chunk (audioObserverKey()), asks it for the voice message's id and whether
// the recording resends an earlier voice, and tells it of a cancel and of the
// end of the recording. Main thread only.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class KRAudioSendDelegate {
 public:
  virtual ~KRAudioSendDelegate() = default;

  // The id of the voice message under recording.
  virtual uint64_t audioSendMsgID() = 0;
  // Removes the cancelled message from the screen and the store.
  virtual void removeCanceledAudioMsg(uint64_t msgId) = 0;
  // Whether the span resends an earlier voice message.
  virtual bool isResendingAudio(const std::string& spanId) = 0;
  // The resend's description; its "lastSeq" is the earlier message's last
  // sequence number.
  virtual nlohmann::json audioResendingDict(const std::string& spanId) = 0;
  virtual void removeResendingAudioInfo(const std::string& spanId) = 0;
  // Stops the recording.
  virtual void audioRecordEnd() = 0;

  // The key a screen hands with its chunks: its identity.
  uint64_t audioObserverKey() const { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)); }
};

}  // namespace parlix
