// Received voice messages: pieces collected per span id, completion by count
// or by a ticking timer after the final piece, one AMR file per voice.

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace parlix {

namespace kr_msg_manager_voice {

using Json = nlohmann::json;

// Stands as the body while pieces are still coming in; saveAudioData2Local replaces it with the
// JSON that names the span.
constexpr std::string_view kVoiceBody = "Audio";

// The "audio" description of the final piece's extension (an object, or JSON
// text of one); empty when there is none.
Json audioDescription(const KRMsgItemInfo& msg) { return base::json::dictForKey(msg.extContentDic(), "audio"); }

// The entry when present and not null.
const Json* given(const Json& dict, std::string_view key) {
  // A JSON null counts as absent, so callers need one pointer test before they convert the value.
  const Json* value = base::json::find(dict, key);
  return value && !value->is_null() ? value : nullptr;
}

// One received packet. The data may be empty, as for a final piece that was over the size bound
// and is kept for the count alone.
struct VoicePiece {
  int32_t seq = 0;
  base::Data vdata;
};

}  // namespace kr_msg_manager_voice

// A pending span; its timers stop when it goes.
struct KRMsgManager::VoiceSpan {
  VoiceSpan() = default;
  // A copy would share the timers, and the first of the two to be destroyed would stop them for
  // the other. Spans therefore change maps as whole map nodes.
  VoiceSpan(const VoiceSpan&) = delete;
  VoiceSpan& operator=(const VoiceSpan&) = delete;
  ~VoiceSpan() {
    if (completionTimer) completionTimer->invalidate();
    if (idleTimer) idleTimer->invalidate();
  }

  MsgItemPtr msg;
  std::vector<kr_msg_manager_voice::VoicePiece> pieces;  // in arrival order
  // Sum of the sizes in pieces, to be adjusted whenever a piece is added or replaced, because the
  // kMaxVoiceBytes check relies on it.
  size_t bytes = 0;
  // Runs when the final piece is in but fewer pieces than announced have come.
  std::shared_ptr<base::Timer> completionTimer;
  // One shot, started afresh by each piece that recvVoicePiece takes in.
  std::shared_ptr<base::Timer> idleTimer;
};

// A span begins in spans. On completion its node moves to storing and its id to saved. From there
// voiceStored lets it go, or voiceNotStored puts it back into spans and lists it in refused.
struct KRMsgManager::VoiceState {
  using Spans = std::map<std::string, VoiceSpan>;
  Spans spans;
  // Pieces of these ids are ignored. An id leaves the set when its voice is refused by the store
  // or when everything is reset.
  std::set<std::string> saved;  // span ids written and handed on
  // Voices handed on for storing, by message id, with their pieces until the
  // store has taken them.
  std::map<uint64_t, Spans::node_type> storing;
  // Spans the store refused, oldest first: pending again until their final
  // piece comes again.
  std::vector<std::string> refused;
};

namespace kr_msg_manager_voice {

// The last numbered piece's sequence number: the message's count before its
// final piece.
int32_t lastNumberedSeq(const std::vector<VoicePiece>& pieces) {
  // Pieces 1, 2, 3 and the final one give 3, in whatever order they came; with no numbered piece
  // the result is 0.
  int32_t last = 0;
  for (const auto& p : pieces)
    if (p.seq != KRMsgManager::kVoiceFinalSeq && p.seq != KRMsgManager::kVoiceCancelSeq) last = std::max(last, p.seq);
  return last;
}

}  // namespace kr_msg_manager_voice

// Made on first use. The const methods look at voiceState_ directly and treat null as having no
// spans.
KRMsgManager::VoiceState& KRMsgManager::voiceState() {
  if (!voiceState_) voiceState_ = std::make_shared<VoiceState>();
  return *voiceState_;
}

size_t KRMsgManager::pendingVoiceSpanCountForTesting() const {
  return voiceState_ ? voiceState_->spans.size() : 0;
}

// The pointer stays good while other spans come and go, as map nodes do not move, but not past a
// call that drops or completes this span.
KRMsgManager::VoiceSpan* KRMsgManager::voiceSpan(const std::string& spanId) {
  auto& spans = voiceState().spans;
  auto it = spans.find(spanId);
  return it == spans.end() ? nullptr : &it->second;
}

bool KRMsgManager::alreadSavedAudio(const std::string& spanId) const {
  // Also true while the voice is still waiting in storing, so a late piece cannot open a second
  // span beside it.
  return voiceState_ && voiceState_->saved.count(spanId) != 0;
}

bool KRMsgManager::voiceTimerRunningForTesting(const std::string& spanId) const {
  if (!voiceState_) return false;
  auto it = voiceState_->spans.find(spanId);
  return it != voiceState_->spans.end() && it->second.completionTimer && it->second.completionTimer->isValid();
}

void KRMsgManager::resetVoiceReassembly() {
  if (!voiceState_) return;
  voiceState_->spans.clear();  // stops the spans' timers
  voiceState_->saved.clear();
  // Once this is cleared, a late voiceStored or voiceNotStored for one of these voices finds
  // nothing and changes nothing.
  voiceState_->storing.clear();
  voiceState_->refused.clear();
}

void KRMsgManager::recvVoicePiece(const MsgItemPtr& item, const ConversationPtr& conversation,
                                  const std::string& spanId, int32_t seq, const std::optional<base::Data>& content,
                                  const Text& extBody) {
  // A piece of a written span would start a pending span that never ends.
  if (alreadSavedAudio(spanId)) return;
  VoiceSpan* span = voiceSpan(spanId);
  if (!span) {
    // A span can be opened only by a piece that brings its message; for later pieces of the same
    // span the item is not looked at.
    if (!item) return;
    // The span is built in place in the map, since it can be neither copied nor moved.
    span = &voiceState().spans.try_emplace(spanId).first->second;
    auto& msg = item;
    // Provisional: saveAudioData2Local gives the message a new id when the voice is complete.
    msg->msgId = getMsgId();
    if (conversation) {
      msg->peerUserId = conversation->peerId;
      msg->peerName = conversation->peerName();
      msg->peerAvatar = conversation->peerAvatar();
    }
    if (msg->isSender) {
      msg->setSent(true);
      msg->setReaded(true);
    }
    msg->msgType = KRMsgType::kVoice;
    msg->setMsgBody(std::string(kr_msg_manager_voice::kVoiceBody));
    span->msg = msg;
  }
  // The extension that describes the whole voice is taken from the final piece. A numbered piece
  // leaves its number as the count, and completeVoiceNow adds one if the final piece has audio.
  if (seq == kVoiceFinalSeq) {
    span->msg->setExtContent(extBody);
  } else {
    span->msg->seqCount = seq;
  }
  restartVoiceIdleTimer(spanId);
  // Comes last because it may drop or complete the span, after which the span pointer must not be
  // used.
  saveAudioMsg(conversation, seq, content, spanId);
}

void KRMsgManager::saveAudioMsg(const ConversationPtr&, int32_t seq, const std::optional<base::Data>& data,
                                const std::string& spanId) {
  // A piece without data is not recorded, while one with empty data is: it still counts towards
  // packetCount.
  if (!data || alreadSavedAudio(spanId)) return;
  VoiceSpan* span = voiceSpan(spanId);
  if (!span) return;

  // Each sequence number is held once. A repeat replaces the data and leaves the number of pieces
  // alone, so it cannot make a voice look complete.
  auto same = std::find_if(span->pieces.begin(), span->pieces.end(), [&](const kr_msg_manager_voice::VoicePiece& p) { return p.seq == seq; });
  if (same != span->pieces.end()) {
    // The old piece's size is taken off before the new one is added: with 100 bytes held, a 30
    // byte piece repeated with 50 gives 120. The old size is part of the sum, so the subtraction
    // cannot wrap.
    if (span->bytes - same->vdata.size() + data->size() <= kMaxVoiceBytes) {
      span->bytes = span->bytes - same->vdata.size() + data->size();
      same->vdata = *data;
    } else {
      PLX_LOG_WARN("voice span {}: repeated piece {} over the size bound, kept the earlier one", spanId, seq);
    }
    if (seq == kVoiceCancelSeq) dropVoiceSpan(spanId);
    // A voice the store refused is put together again when its final piece
    // comes again.
    auto& refused = voiceState().refused;
    // Repeating the final piece does nothing for a span that is merely waiting. For a refused one
    // it is the signal to try again with the pieces still held.
    if (seq == kVoiceFinalSeq && std::find(refused.begin(), refused.end(), spanId) != refused.end()) {
      std::erase(refused, spanId);
      completeVoiceNow(spanId);
    }
    return;
  }

  // A cancel throws away the pieces collected so far, and no message is handed on.
  if (seq == kVoiceCancelSeq) {
    dropVoiceSpan(spanId);
    return;
  }
  bool final = seq == kVoiceFinalSeq;
  // Tested before the piece is added, so the total can reach the bound but not pass it.
  bool overBytes = span->bytes + data->size() > kMaxVoiceBytes;
  if (!final && (span->pieces.size() >= kMaxVoicePieces || overBytes)) {
    PLX_LOG_WARN("voice span {}: piece {} over the bound, not kept", spanId, seq);
    return;
  }
  // The final piece is always kept, for its place in the count.
  kr_msg_manager_voice::VoicePiece piece{seq, overBytes ? base::Data{} : *data};
  span->bytes += piece.vdata.size();
  span->pieces.push_back(std::move(piece));
  if (!final) return;  // a late piece after the final one is completed by the timer

  const auto& msg = span->msg;
  // Without an extension there is no announced count to wait for, so the voice is completed with
  // what has come.
  if (!msg->extContent()) {
    completeVoiceNow(spanId);
    return;
  }
  kr_msg_manager_voice::Json audio = kr_msg_manager_voice::audioDescription(*msg);
  // A stated length below 1 drops the voice; a description without "during" passes this test.
  if (const kr_msg_manager_voice::Json* during = kr_msg_manager_voice::given(audio, "during"); during && base::json::toDouble(*during) < 1) {
    PLX_LOG_INFO("voice span {} is empty, dropped", spanId);
    dropVoiceSpan(spanId);
    return;
  }
  const kr_msg_manager_voice::Json* packetCount = kr_msg_manager_voice::given(audio, "packetCount");
  // The final piece is part of packetCount. With 4 announced, pieces 1, 2, 3 and the final one
  // complete at once; if 2 is still missing, 3 of 4 are held and the timer takes over.
  if (!packetCount || static_cast<int64_t>(span->pieces.size()) >= base::json::toInt64(*packetCount) ||
      msg->recvAudioTimeOut != 0) {
    completeVoiceNow(spanId);
  } else {
    scheduleVoiceTimeOutFor(spanId);
  }
}

void KRMsgManager::completeVoiceNow(const std::string& spanId) {
  VoiceSpan* span = voiceSpan(spanId);
  if (!span) return;
  // A final piece with two or more bytes of audio counts as one more: after pieces 1 to 3 the
  // count becomes 4, and with an empty final piece it stays 3.
  for (const auto& p : span->pieces)
    if (p.seq == kVoiceFinalSeq && p.vdata.size() >= 2) span->msg->seqCount += 1;
  saveAudioData2Local(spanId);
}

void KRMsgManager::scheduleVoiceTimeOutFor(const std::string& spanId) {
  VoiceSpan* span = voiceSpan(spanId);
  // A running timer is left as it is, so asking again does not put off the completion.
  if (!span || (span->completionTimer && span->completionTimer->isValid())) return;
  // The timer belongs to the span and the span to the manager, so a strong reference in the
  // callback would keep the manager alive in a circle.
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  span->completionTimer = base::Timer::scheduled(kVoiceCompletionInterval, true, [weak, spanId](base::Timer&) {
    if (auto self = weak.lock()) self->checkVoiceReceiveCount(spanId);
  });
}

// Called on each tick. It completes the voice when the announced number has arrived, or with gaps
// once the ticks are used up. The first tick sees 0, so with a limit of N the voice completes on
// tick N + 1 at the latest.
void KRMsgManager::checkVoiceReceiveCount(const std::string& spanId) {
  VoiceSpan* span = voiceSpan(spanId);
  if (!span) return;
  kr_msg_manager_voice::Json audio = kr_msg_manager_voice::audioDescription(*span->msg);
  const kr_msg_manager_voice::Json* packetCount = kr_msg_manager_voice::given(audio, "packetCount");
  if (packetCount && (static_cast<int64_t>(span->pieces.size()) == base::json::toInt64(*packetCount) ||
                      span->msg->recvAudioTimeOut >= kVoiceCompletionTicks)) {
    if (span->completionTimer) span->completionTimer->invalidate();
    saveAudioData2Local(spanId);
    return;
  }
  span->msg->recvAudioTimeOut += 1;
}

void KRMsgManager::restartVoiceIdleTimer(const std::string& spanId) {
  VoiceSpan* span = voiceSpan(spanId);
  if (!span) return;
  // Stopped explicitly, so that the earlier deadline cannot fire after a newer piece has come.
  if (span->idleTimer) span->idleTimer->invalidate();
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  span->idleTimer = base::Timer::scheduled(kVoiceIdleRelease, false, [weak, spanId](base::Timer&) {
    if (auto self = weak.lock()) self->releaseIdleVoiceSpan(spanId);
  });
}

void KRMsgManager::releaseIdleVoiceSpan(const std::string& spanId) {
  VoiceSpan* span = voiceSpan(spanId);
  if (!span) return;
  // A span waiting on its completion timer ends with that timer; one the
  // store refused waits for its final piece to come again.
  if (span->completionTimer && span->completionTimer->isValid()) return;
  if (std::find(voiceState().refused.begin(), voiceState().refused.end(), spanId) != voiceState().refused.end()) return;
  PLX_LOG_INFO("voice span {}: no final piece after {} s, forgotten", spanId, kVoiceIdleRelease);
  dropVoiceSpan(spanId);
}

// Erasing the span also stops its timers. Its id leaves refused too, so that list does not name a
// span that is gone.
void KRMsgManager::dropVoiceSpan(const std::string& spanId) {
  voiceState().spans.erase(spanId);
  std::erase(voiceState().refused, spanId);
}

void KRMsgManager::saveAudioData2Local(const std::string& spanId) {
  // The whole node is taken out of the map, which makes a second call for the same span a no-op
  // and lets the span be parked later without copying.
  auto node = voiceState().spans.extract(spanId);
  if (node.empty()) return;
  VoiceSpan& span = node.mapped();
  // The node may live on in storing, where no destructor would stop the timers, so both are
  // stopped here.
  if (span.completionTimer) span.completionTimer->invalidate();
  if (span.idleTimer) span.idleTimer->invalidate();
  MsgItemPtr msg = span.msg;
  // Entered before the check below, so the pieces of a voice that is stored already are ignored
  // from now on too.
  voiceState().saved.insert(spanId);
  // Handed again by the service (a restart fetches what is unconfirmed):
  // stored already, so neither its file nor its row is written again.
  if (msgDataBase_ && msg->peerUserId && msg->serMsgId() && !msg->serMsgId()->empty() &&
      msgDataBase_->storedMsgIdOfServerId(*msg->peerUserId, *msg->serMsgId()) != 0) {
    PLX_LOG_INFO("voice span {} is stored already", spanId);
    return;
  }
  // The file name, the row and the entry in storing all use this id, so it must not change again
  // until the store has answered.
  msg->msgId = getMsgId();
  // Sorted as a copy: the span keeps its own pieces untouched in case the store refuses the voice
  // and it has to be put together again.
  std::vector<kr_msg_manager_voice::VoicePiece> pieces = span.pieces;
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const kr_msg_manager_voice::VoicePiece& a, const kr_msg_manager_voice::VoicePiece& b) { return a.seq < b.seq; });

  kr_msg_manager_voice::Json audio = kr_msg_manager_voice::audioDescription(*msg);
  // For type "amr" the known file header is used, otherwise whatever text the description gives
  // under "header".
  std::string header = base::json::stringForKey(audio, "type") == "amr" ? std::string(kAmrFileHeader)
                                                                         : base::json::stringForKey(audio, "header");
  const kr_msg_manager_voice::Json* lastSeq = kr_msg_manager_voice::given(audio, "lastSeq");
  int64_t lastSeqValue = lastSeq ? base::json::toInt64(*lastSeq) : 0;

  base::Data file;
  size_t written = 0;
  const base::Data* finalAudio = nullptr;
  // Joins the audio in sequence order. With lastSeq 3 and pieces 1, 2, 3, 5 and final, the file
  // gets 1, 2, 3 and then the final audio; 5 lies past the announced end. Without a lastSeq no
  // numbered piece is left out for its number.
  for (const auto& piece : pieces) {
    if (piece.seq == kVoiceFinalSeq) {
      // Held back and appended after the loop, so its place does not depend on how its special
      // number sorts.
      finalAudio = &piece.vdata;
      continue;
    }
    if (lastSeq && lastSeqValue < piece.seq) continue;
    if (written == 0) {
      // Piece 1 is taken to bring the header itself. If it was lost and the file starts with piece
      // 2, the header is put in front here.
      if (piece.seq != 1) file.assign(header.begin(), header.end());
    } else if (piece.vdata.empty()) {
      continue;
    }
    file.insert(file.end(), piece.vdata.begin(), piece.vdata.end());
    ++written;
  }
  if (finalAudio && !finalAudio->empty()) {
    // The final piece is the only audio, so the header has to be added for it as well.
    if (written == 0) file.assign(header.begin(), header.end());
    file.insert(file.end(), finalAudio->begin(), finalAudio->end());
    ++written;
  }
  msg->setMsgBody(base::json::write(kr_msg_manager_voice::Json{{"read", false}, {"seqcount", msg->seqCount}, {"spanID", spanId}}));
  const uint64_t msgId = msg->msgId;
  // Parked before the file is written, since voiceNotStored looks the voice up here by message id.
  // From this point the code works with msg, which holds its own reference.
  voiceState().storing.emplace(msgId, std::move(node));

  // A voice without its file would be a row nobody can play: it is not
  // handed on, and comes again once the disk takes the file.
  std::string path = KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(msgId));
  base::Error error;
  if (written != 0 && !path.empty() && !base::file::writeAtomically(path, file, &error)) {
    PLX_LOG_WARN("voice span {}: audio file not written: {}", spanId, base::toString(error));
    voiceNotStored(msg);
    receivedSaveEnded(false, false, {}, error);
    return;
  }

  ConversationPtr conversation = msg->peerUserId ? getAndCreateConversationByUserId(*msg->peerUserId) : nullptr;
  // With a handler set, storing is left to it, and the span stays parked until voiceStored or
  // voiceNotStored is called. Otherwise the row is saved here and the answer is known at once.
  if (onVoiceMsgReady) {
    onVoiceMsgReady(msg, conversation);
  } else if (msgDataBase_ && !msgDataBase_->saveMessage(msg, &error)) {
    PLX_LOG_WARN("voice span {}: message not stored", spanId);
    voiceNotStored(msg);
  } else {
    voiceStored(msg);
  }
}

void KRMsgManager::voiceStored(const MsgItemPtr& msg) {
  // Messages of other types are ignored, so a caller may pass any message it has stored; an id
  // that is not parked is ignored as well.
  if (!msg || msg->msgType != KRMsgType::kVoice || !voiceState_) return;
  voiceState_->storing.erase(msg->msgId);
}

// Undoes the completion: the file goes, the id leaves saved, and the span with its pieces returns
// to the pending ones.
void KRMsgManager::voiceNotStored(const MsgItemPtr& msg) {
  if (!msg || msg->msgType != KRMsgType::kVoice || !voiceState_) return;
  auto parked = voiceState_->storing.find(msg->msgId);
  if (parked == voiceState_->storing.end()) return;
  // The node is moved out first, so erasing the entry does not destroy the span.
  auto node = std::move(parked->second);
  voiceState_->storing.erase(parked);
  const std::string path = KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(msg->msgId));
  // The next attempt takes a new message id and so a new path; this file would be left behind with
  // no row naming it.
  if (!path.empty() && base::file::exists(path)) (void)base::file::remove(path);
  // A copy of the key, because the node is given back to the map before the id is last used.
  const std::string spanId = node.key();
  VoiceSpan& span = node.mapped();
  // As before its completion: the count of its numbered pieces, no ticks.
  span.msg->seqCount = kr_msg_manager_voice::lastNumberedSeq(span.pieces);
  span.msg->recvAudioTimeOut = 0;
  // Without this the repeated final piece would be turned away as belonging to a finished voice.
  voiceState_->saved.erase(spanId);
  auto& refused = voiceState_->refused;
  // Removed before it is appended, so an id is listed once and the latest refusal stands last.
  std::erase(refused, spanId);
  refused.push_back(spanId);
  (void)voiceState_->spans.insert(std::move(node));
  // Keeps the memory for refused voices bounded: one more than the limit lets the oldest go,
  // together with its pieces.
  while (refused.size() > KRMsgManager::kMaxRefusedVoices) {
    const std::string oldest = refused.front();
    PLX_LOG_WARN("voice span {}: refused by the store and no longer kept", oldest);
    dropVoiceSpan(oldest);
  }
  PLX_LOG_INFO("voice span {} kept until its final piece comes again", spanId);
}

bool KRMsgManager::voiceAwaitsCompletion() const {
  if (!voiceState_) return false;
  // Parked and refused voices count as unfinished. Among the pending spans only those with a final
  // piece do; one with numbered pieces alone is not reported.
  if (!voiceState_->storing.empty() || !voiceState_->refused.empty()) return true;
  for (const auto& [id, span] : voiceState_->spans)
    for (const auto& p : span.pieces)
      if (p.seq == kVoiceFinalSeq) return true;
  return false;
}

}  // namespace parlix
