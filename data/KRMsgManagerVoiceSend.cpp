// Voice sending: recorded chunks gathered into packets and sent while the
// recording goes on, the voice message, its extension and its final result.

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace kr_msg_manager_voice_send {

using nlohmann::json;

// A missing key and a dict that is not an object both give 0, which the callers below read as "not
// given".
int64_t numberIn(const json& dict, const char* key) {
  if (!dict.is_object()) return 0;
  auto it = dict.find(key);
  return it == dict.end() ? 0 : base::json::toInt64(*it);
}

}  // namespace kr_msg_manager_voice_send

// The store reads it under its own lock, from its background queues.
struct KRMsgManager::AudioSendingIds {
  mutable std::mutex mutex;
  // Message ids of voices whose first chunk has been taken and whose sending has not ended;
  // forgetAudioSpan removes them.
  std::set<uint64_t> ids;
};

// Gives the store a way to ask whether a voice is still being sent. The set is created once and
// reused, so a database opened later can be connected by calling this again.
void KRMsgManager::installAudioSendingCheck() {
  if (!audioSendingIds_) audioSendingIds_ = std::make_shared<AudioSendingIds>();
  if (!msgDataBase_) return;
  // The store's callback may outlive this manager; it then finds the set gone and answers false.
  std::weak_ptr<AudioSendingIds> weak = audioSendingIds_;
  msgDataBase_->audioSending = [weak](const KRMsgItemInfo& msg) {
    auto ids = weak.lock();
    if (!ids) return false;
    std::lock_guard lock(ids->mutex);
    return ids->ids.contains(msg.msgId);
  };
}

bool KRMsgManager::audioSending(const KRMsgItemInfo& msg) const {
  if (!audioSendingIds_) return false;
  std::lock_guard lock(audioSendingIds_->mutex);
  return audioSendingIds_->ids.contains(msg.msgId);
}

// --- Packets -------------------------------------------------------------------------

int32_t KRMsgManager::audioChunksPerPacket(float packetSeconds) {
  // Chunks last half a second, so 0.5 gives 1, 1.0 gives 2 and 1.3 also 2, as the fraction is cut
  // off. Anything shorter still gives 1, since a packet needs at least one chunk.
  if (packetSeconds < 0.5f) return 1;
  return static_cast<int32_t>(packetSeconds * 2.0f);
}

int32_t KRMsgManager::audioChunksPerPacket() { return audioChunksPerPacket(KRCommonUtils::getOnePacketAudioDuring()); }

nlohmann::json KRMsgManager::audioPacketDescription(int32_t lastSeq, int32_t chunksPerPacket) {
  // Guards the division below against zero and negative values.
  const int32_t n = chunksPerPacket < 1 ? 1 : chunksPerPacket;
  const auto last = static_cast<float>(lastSeq);
  // Half a second for each numbered chunk and one for the final chunk, rounded up: lastSeq 7 gives
  // 8 * 0.5 = 4 seconds.
  const auto during = static_cast<int64_t>(std::ceil((last + 1.0f) * 0.5f));
  // Chunk 1 travels alone and the final packet is separate, hence the 2. With lastSeq 7 and two
  // chunks a packet, the six between make three packets (2-3, 4-5, 6-7), so the count is 5.
  const auto packetCount = static_cast<int64_t>(std::ceil((last - 1.0f) / static_cast<float>(n))) + 2;
  return nlohmann::json{{"during", std::to_string(during)},
              {"packetCount", std::to_string(packetCount)},
              {"lastSeq", std::to_string(lastSeq)}};
}

// Builds the extension as JSON text from the user details, the packet description and the message
// identity. An identity passed in wins over one derived from the message id; with neither the
// field is left out.
std::string KRMsgManager::extendAudioMsgFor(const ConversationPtr& conversation, int32_t lastSeq, uint64_t msgId,
                                            const std::string& iden) {
  nlohmann::json audio = audioPacketDescription(lastSeq, audioChunksPerPacket());
  if (auto type = KRCommonUtils::getAudioType()) audio["type"] = base::json::toString(*type);
  nlohmann::json ext = nlohmann::json::object();
  ext[std::string(KRMsgItemInfo::kExtUserInfo)] = extendUserDicFor(conversation);
  ext["audio"] = std::move(audio);
  if (!iden.empty())
    ext[std::string(KRMsgItemInfo::kExtMessageIden)] = iden;
  else if (msgId != 0)
    ext[std::string(KRMsgItemInfo::kExtMessageIden)] = messageIdenForMsgID(msgId, conversation);
  return ext.dump();
}

// --- Observers -----------------------------------------------------------------------

void KRMsgManager::registerAudioSendDlg(const std::shared_ptr<KRAudioSendDelegate>& observer) {
  if (!observer) return;
  if (!audioSendObs_) audioSendObs_ = std::make_unique<KRWeakArray<KRAudioSendDelegate>>();
  audioSendObs_->addObject(observer);
}

void KRMsgManager::removeAudioSendObserver(const KRAudioSendDelegate* observer) {
  if (audioSendObs_ && observer) audioSendObs_->removeObject(observer);
}

// Goes through a copy of the list. If several observers have the same key, the last one in the
// list is returned; with none the result is null, which callers have to expect.
std::shared_ptr<KRAudioSendDelegate> KRMsgManager::audioObserverFor(uint64_t key) const {
  if (!audioSendObs_) return nullptr;
  std::shared_ptr<KRAudioSendDelegate> found;
  for (const auto& observer : audioSendObs_->copy())
    if (observer->audioObserverKey() == key) found = observer;
  return found;
}

// Ends the sending state of a span. The id is taken from the message, so it has to leave the set
// before the map entry is erased. Buffers and recordings are not touched here.
void KRMsgManager::forgetAudioSpan(const std::string& spanId) {
  auto it = audioMsgDic_.find(spanId);
  if (it == audioMsgDic_.end()) return;
  if (audioSendingIds_) {
    std::lock_guard lock(audioSendingIds_->mutex);
    audioSendingIds_->ids.erase(it->second->msgId);
  }
  audioMsgDic_.erase(it);
}

// --- Chunks --------------------------------------------------------------------------

void KRMsgManager::sendAudioData(const std::string& spanId, int32_t seq, const std::optional<base::Data>& data,
                                 const ConversationPtr& conversation, bool touchCancel, uint64_t obskey) {
  // Takes one step of a recording: works out what the sequence number means, keeps the chunk,
  // creates and stores the message on chunk 1, sends a packet when enough chunks are gathered, and
  // on the final step waits for the service's result.
  if (!conversation) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  auto found = audioMsgDic_.find(spanId);
  // Null until chunk 1 has created the message further down, so on that first call the branches
  // that need msg are skipped.
  MsgItemPtr msg = found == audioMsgDic_.end() ? nullptr : found->second;
  auto observer = audioObserverFor(obskey);

  int32_t effective = seq;
  bool isLast = false;
  Text ext;
  // One identity for the packets and the stored message; a resend keeps the
  // failed message's, so a peer that has the first copy drops the second.
  std::string iden;
  // A released recording becomes a cancel if the user slid away or if no chunk after the first has
  // come, as seqCount is set from the second chunk on.
  if (seq == kVoiceFinalSeq && (touchCancel || (msg && msg->seqCount <= 0))) {
    if (!msg) return;
    if (observer) observer->removeCanceledAudioMsg(msg->msgId);
    // Forgotten at once, since no final result will come for a cancelled voice; the local msg
    // keeps the message alive to the end of this call.
    forgetAudioSpan(spanId);
    effective = kVoiceCancelSeq;
  } else if (seq == kVoiceFinalSeq) {
    if (!msg) return;  // no chunk was ever numbered: nothing to close
    isLast = true;
    // The old identity is read from the observer's record of the failed message. If it is missing
    // or not a string, one is derived from the message id below.
    if (observer && observer->isResendingAudio(spanId)) {
      const nlohmann::json old = observer->audioResendingDict(spanId);
      if (auto it = old.find(std::string(KRMsgItemInfo::kExtMessageIden)); it != old.end() && it->is_string())
        iden = *it;
    }
    if (iden.empty() && msg->msgId != 0) iden = messageIdenForMsgID(msg->msgId, conversation);
    // Described before the counts are raised further down, so lastSeq is the number of the last
    // numbered chunk.
    ext = extendAudioMsgFor(conversation, msg->seqCount, msg->msgId, iden);
  } else if (seq != kVoiceCancelSeq && msg) {
    msg->seqCount = seq;
  }

  // The whole recording is kept beside the packet buffer, so that a voice that could not be stored
  // can still be written out and sent again.
  if (data && effective != kVoiceCancelSeq) {
    auto& recording = audioRecordings_[spanId];
    recording.insert(recording.end(), data->begin(), data->end());
  }

  // The message is stored before the first packet goes out: a voice the
  // store refuses, or whose recording has no file, never reaches the peer.
  if (effective == 1) {
    auto voice = std::make_shared<KRMsgItemInfo>();
    voice->msgType = KRMsgType::kVoice;
    voice->isSender = true;
    voice->msgStatus = KRMsgItemInfo::kStatusRead;
    voice->peerUserId = conversation->peerId;
    voice->peerName = conversation->peerName();
    voice->peerAvatar = conversation->peerAvatar();
    voice->createTime = getCreateTime();
    voice->isGroupMsg = conversation->groupChat();
    // The observer chooses the id, and audioRecordingNotWritten reports a failed recording by a
    // message id, so the two must agree for the lookup below to match.
    voice->msgId = observer ? observer->audioSendMsgID() : 0;
    if (voice->msgId == 0) {
      PLX_LOG_WARN("voice span {} has no observer; the message takes a new id", spanId);
      voice->msgId = getMsgId();
    }
    audioMsgDic_[spanId] = voice;
    // Marked as being sent before handleNewMsg, so the store's check already answers true when it
    // first meets this message.
    if (audioSendingIds_) {
      std::lock_guard lock(audioSendingIds_->mutex);
      audioSendingIds_->ids.insert(voice->msgId);
    }
    handleNewMsg(voice, conversation);
    std::optional<base::Error> reason;
    // A recording failure reported before the first chunk is picked up and removed here, and it
    // takes precedence over asking the store.
    if (auto refused = unwrittenRecordings_.extract(voice->msgId)) reason = std::move(refused.mapped());
    if (!reason) reason = storeOwnMsgIfMissing(voice, conversation);
    if (reason) {
      PLX_LOG_ERROR("voice {} not stored, so not sent: {}", voice->msgId, base::toString(*reason));
      tellStoreProblemOnce(unstoredSendAlertFor(*reason));
      // Marks the span for the rest of the recording: later chunks are still added to the
      // recording, but no packet goes out.
      unsentVoices_[spanId] = *reason;
    }
  }

  auto& buffer = audioBufferDict_[spanId];
  if (buffer.capacity() == 0) buffer.reserve(kAudioBufferCapacity);
  if (data) buffer.push_back(*data);
  // The service's answer is matched by this tag, so it is taken right before the packet it belongs
  // to.
  int32_t tag = engine->getConnectTag();

  // Looked up only now, because the first-chunk branch above may just have set it.
  const bool unsent = unsentVoices_.contains(spanId);
  const auto chunksPerPacket = static_cast<size_t>(audioChunksPerPacket());
  // Chunk 1, the final step and a cancel go out at once, however few chunks are waiting.
  const bool closes = effective == 1 || effective == kVoiceFinalSeq || effective == kVoiceCancelSeq;
  if (unsent) {
    audioBufferDict_.erase(spanId);
  } else if (buffer.size() == chunksPerPacket || closes) {
    int32_t packetSeq = effective;
    // A packet carries the number of its last chunk: chunks 2 and 3 together go out as 3.
    if (!closes) packetSeq = msg ? msg->seqCount : 0;
    // Stays without a value if no chunk is waiting, so the packet then has no data instead of
    // empty data.
    std::optional<base::Data> joined;
    if (!buffer.empty()) {
      joined.emplace();
      for (const auto& chunk : buffer) joined->insert(joined->end(), chunk.begin(), chunk.end());
    }
    if (isLast && buffer.size() <= chunksPerPacket) {
      // With two chunks a packet, chunk 6 waiting and a last chunk arriving with the final step,
      // both go out as packet 6 and an empty final packet follows. A single chunk fits into the
      // final packet itself.
      if (buffer.size() >= 2) {
        // The chunks under their own number, then the empty closing packet.
        sendvoiceData(spanId, msg->seqCount, joined, ext, tag, conversation);
        // Taken anew, because the result to wait for is that of the closing packet and not of the
        // one before it.
        tag = engine->getConnectTag();
        sendvoiceData(spanId, kVoiceFinalSeq, std::nullopt, ext, tag, conversation);
      } else {
        sendvoiceData(spanId, kVoiceFinalSeq, joined, ext, tag, conversation);
      }
    } else {
      sendvoiceData(spanId, packetSeq, joined, ext, tag, conversation);
    }
    audioBufferDict_.erase(spanId);
  }

  if (effective == kVoiceCancelSeq) {
    audioRecordings_.erase(spanId);
    unsentVoices_.erase(spanId);
  } else if (isLast && msg->seqCount >= 1) {
    const bool isResend = observer && observer->isResendingAudio(spanId);
    // The chunk that came with the final step had no number of its own: after chunk 6 the count
    // becomes 7, and a resend adds one more to make 8.
    if (data) msg->seqCount += 1;
    if (isResend) msg->seqCount += 1;
    // The stored message keeps the description its packets carried, so the
    // sender reads the length its peers read.
    msg->setExtContent(ext);
    // This is where a voice that was held back ends as failed. It is not done earlier, as the
    // recording is complete only now.
    if (unsent) {
      failUnsentVoice(msg, conversation, spanId, observer, isResend);
    } else {
      audioRecordings_.erase(spanId);
      int64_t seqcount = msg->seqCount;
      // A resent voice reports the lastSeq the observer has on record, not the count made in this
      // pass.
      if (isResend) seqcount = kr_msg_manager_voice_send::numberIn(observer->audioResendingDict(spanId), "lastSeq");
      nlohmann::json body = {{"seqcount", seqcount}, {"spanID", spanId}};
      // The result may arrive long after this call, so neither the manager nor the observer is
      // kept alive for it.
      std::weak_ptr<KRMsgManager> weakSelf = weak_from_this();
      std::weak_ptr<KRAudioSendDelegate> weakObserver = observer;
      (void)sendAudioLastSequenceMsg(
          msg, conversation, spanId, body, tag, isResend,
          [weakSelf, weakObserver](const MsgItemPtr&, const std::string& span, int32_t, bool resend) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (resend) {
              if (auto o = weakObserver.lock()) o->removeResendingAudioInfo(span);
              char* end = nullptr;
              uint64_t resendId = std::strtoull(span.c_str(), &end, 10);
              // The span id of a resend is expected to be a message id in digits. Text with
              // anything after the digits is refused, and the empty string needs its own test
              // because parsing it also stops at the terminator.
              if (end && *end == '\0' && !span.empty()) {
                std::string path = KRChatFiles::geResendAudioPathByMsgId(resendId);
                if (!path.empty() && base::file::exists(path)) (void)base::file::remove(path);
              }
            }
            // Up to this point audioSending still answers true for the message.
            self->forgetAudioSpan(span);
          });
    }
  }

  if (effective == kVoiceRecordEndSeq && observer) observer->audioRecordEnd();
}

void KRMsgManager::failUnsentVoice(const MsgItemPtr& msg, const ConversationPtr& conversation,
                                   const std::string& spanId, const std::shared_ptr<KRAudioSendDelegate>& observer,
                                   bool isResend) {
  // The same body as for a voice that was sent: the observer's lastSeq for a resend, otherwise the
  // count.
  int64_t seqcount = msg->seqCount;
  if (isResend) seqcount = kr_msg_manager_voice_send::numberIn(observer->audioResendingDict(spanId), "lastSeq");
  msg->setMsgBody(nlohmann::json{{"seqcount", seqcount}, {"spanID", spanId}}.dump());
  // The joined chunks are a whole AMR file: the resend sends them again.
  if (auto recording = audioRecordings_.extract(spanId); recording && !recording.mapped().empty())
    keepOwnMedia(msg->msgId, KRChatFiles::geResendAudioPathByMsgId(msg->msgId), std::move(recording.mapped()));
  base::Error reason;
  if (auto unsent = unsentVoices_.extract(spanId)) reason = std::move(unsent.mapped());
  if (isResend && observer) observer->removeResendingAudioInfo(spanId);
  // Comes before the failure is recorded, so the message no longer counts as being sent when its
  // state changes.
  forgetAudioSpan(spanId);
  failUnstoredSend(msg, conversation, reason);
}

// Reached when the recorder's file could not be written. If the voice has already started, it is
// marked unsent and the peer is told to drop it; if not, the reason is kept for its first chunk.
void KRMsgManager::audioRecordingNotWritten(uint64_t msgId, const base::Error& reason) {
  for (const auto& [spanId, msg] : audioMsgDic_) {
    if (msg->msgId != msgId) continue;
    // The voice has been given up and the user told already, so the first reason stands.
    if (unsentVoices_.contains(spanId)) return;
    PLX_LOG_ERROR("voice {} has no recording file, so it is not sent: {}", msgId, base::toString(reason));
    tellStoreProblemOnce(unstoredSendAlertFor(reason));
    // The span is not forgotten: further chunks are still collected, and the final step then
    // passes it to failUnsentVoice.
    unsentVoices_[spanId] = reason;
    audioBufferDict_.erase(spanId);
    // What went out of it already is withdrawn at the peer.
    auto conversation = msg->peerUserId ? getConversationByUserId(*msg->peerUserId) : nullptr;
    auto engine = KorvaleEngine::shareInstancePtr();
    if (conversation && engine) sendvoiceData(spanId, kVoiceCancelSeq, std::nullopt, std::nullopt, engine->getConnectTag(), conversation);
    return;
  }
  // Before its first chunk: the message it will be is not sent.
  unwrittenRecordings_[msgId] = reason;
  while (unwrittenRecordings_.size() > kMaxUnwrittenRecordings) unwrittenRecordings_.erase(unwrittenRecordings_.begin());
}

void KRMsgManager::sendvoiceData(const std::string& spanId, int32_t seq, const std::optional<base::Data>& data,
                                 const Text& ext, int32_t tag, const ConversationPtr& conversation) {
  if (!conversation) return;
  // Checked before the engine is looked up, so a test can watch the packets without a connected
  // SDK.
  if (sendVoicePacketForTesting) {
    sendVoicePacketForTesting(VoicePacket{spanId, seq, data, ext, tag, conversation});
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  const auto& sdk = engine ? engine->ruZoduInstance() : nullptr;
  if (!sdk) return;
  std::optional<base::Data> extData;
  if (ext) extData = base::dataFromString(*ext);
  // A group is addressed by its group id and a single chat by its peer id. A refusal is only
  // logged here, as this method has no result to hand back.
  bool accepted = conversation->groupChat() ? sdk->yondaSendGroupVoice(conversation->groupId(), spanId, seq, data,
                                                                       extData, tag, kVoiceSendTimeout, nullptr)
                                            : sdk->yondaSendVoice(conversation->peerId, spanId, seq, data, extData, tag,
                                                                  kVoiceSendTimeout, nullptr);
  if (!accepted) PLX_LOG_WARN("voice packet {} of span {} refused", seq, spanId);
}

bool KRMsgManager::sendAudioLastSequenceMsg(const MsgItemPtr& msg, const ConversationPtr& conversation,
                                            const std::string& spanId, const nlohmann::json& bodyDic, int32_t tag, bool isResend,
                                            AudioSendCleanup callback) {
  // The stored message is updated before the wait for the result, so the extension and count set
  // by the caller are kept even if no engine is there.
  justUpdateMsg(msg, conversation);
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return true;
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  // The callback holds the message and conversation, which must last until the answer comes, but
  // only a weak reference to the manager.
  engine->addOnAppServiceBlock(
      [weak, msg, conversation, spanId, bodyDic, isResend, callback](int32_t t, const std::optional<nlohmann::json>& reply,
                                                                     const std::optional<base::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        // The last packet only left the socket: the voice is sent once the
        // service answers, having kept it for the peer. The same tag's final
        // result follows.
        if (!error && reply && kr_msg_manager_voice_send::numberIn(*reply, "presend") != 0) return;
        if (reply) {
          // The service's time replaces the local one when the reply has it; 0 means it was not
          // given, and the local time stays.
          if (int64_t time = kr_msg_manager_voice_send::numberIn(*reply, "time"); time != 0) msg->createTime = static_cast<uint64_t>(time);
          auto serverId = reply->find("msgid");
          if (serverId != reply->end() && !serverId->is_null()) msg->setSerMsgId(base::json::toString(*serverId));
        }
        msg->setMsgBody(bodyDic.dump());
        // Added to the bits already set, so the read mark given when the message was created is
        // kept.
        msg->msgStatus |= error ? kStatusFailed : kStatusSent;
        self->updateMsg(msg, conversation);
        // The user is told only about errors that sendRefusalFor recognises as a refusal; for
        // others the failed status is all that is recorded here.
        if (auto refusal = error ? sendRefusalFor(*error) : std::nullopt)
          self->tellSendRefused(msg, conversation, *refusal);
        // Runs last, for a sent and for a failed voice alike, because it forgets the span and the
        // row above should be updated first.
        if (callback) callback(msg, spanId, t, isResend);
      },
      tag);
  return true;
}

}  // namespace parlix
