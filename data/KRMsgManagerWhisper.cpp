// Whispers: sending (upload first, then the completed body as a 50003
// message), reading timers, viewed marks, downloaded media and the whisper
// media downloads.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/PathHelper.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Image.h"

namespace parlix {

namespace kr_msg_manager_whisper {

using nlohmann::json;

// Builds the two layers of a custom body. The inner object is dumped to text and stored as the
// string value of "body", so a reader has to parse twice. Kind "K" with desc "D" gives an inner
// text of {"data":{"K":{...},"desc":"D"},"type":"K"}. The kind is both the type and the key its
// content sits under, so the two cannot drift apart.
std::string bodyText(std::string_view kind, std::string_view desc, const json& content) {
  json data = json::object();
  data["desc"] = std::string(desc);
  data[std::string(kind)] = content;
  json inner = {{"type", std::string(kind)}, {"data", std::move(data)}};
  json body = {{"id", KRMsgType::kCustomBody}, {"body", inner.dump()}};
  return body.dump();
}

// The composer's description with the media id under `key`.
json withMediaId(const json& originalDic, const char* key, const std::string& mediaId) {
  // A description that is null, an array or a plain value is replaced by an empty object, because
  // nlohmann throws when such an array or value is indexed by a string key. An existing value
  // under the key is overwritten.
  json content = originalDic.is_object() ? originalDic : json::object();
  content[key] = mediaId;
  return content;
}

}  // namespace kr_msg_manager_whisper

// Voice whispers are not in this group. Sending accepts just these kinds as picture data, and
// downloading uses the answer to choose the picture path over the audio one.
bool KRMsgManager::isPictureKind(std::string_view whisperType) {
  return whisperType == KRMsgItemInfo::kKindWhisper || whisperType == KRMsgItemInfo::kKindWhisperEmoji;
}

// --- Bodies --------------------------------------------------------------------------

std::string KRMsgManager::composeWhisperInfobody(const std::string& mediaId, const nlohmann::json& originalDic) {
  // Exactly these keys: the picture composer's other keys stay on the phone.
  nlohmann::json content = nlohmann::json::object();
  content["image_url"] = mediaId;
  for (const char* key : {"image_size", "time_left", "shield_members"}) {
    auto it = originalDic.is_object() ? originalDic.find(key) : originalDic.end();
    // A key the composer did not supply is written as null rather than left out, so the content
    // has the same four keys for every picture, even when originalDic is not an object.
    content[key] = originalDic.is_object() && it != originalDic.end() ? *it : nlohmann::json();
  }
  return kr_msg_manager_whisper::bodyText(KRMsgItemInfo::kKindWhisper, kWhisperImageDesc, content);
}

// Unlike the picture body, this one carries every key of the description along, with image_url set
// to the media id.
std::string KRMsgManager::composeEmojiWhisperInfobody(const std::string& mediaId, const nlohmann::json& originalDic) {
  return kr_msg_manager_whisper::bodyText(KRMsgItemInfo::kKindWhisperEmoji, kWhisperEmojiDesc, kr_msg_manager_whisper::withMediaId(originalDic, "image_url", mediaId));
}

// Keeps the whole description as the emoji body does, but the media id goes under voice_id, so a
// picture id and a voice id never share a key.
std::string KRMsgManager::composeVoiceWhisperInfobody(const std::string& mediaId, const nlohmann::json& originalDic) {
  return kr_msg_manager_whisper::bodyText(KRMsgItemInfo::kKindWhisperVoice, kWhisperVoiceDesc, kr_msg_manager_whisper::withMediaId(originalDic, "voice_id", mediaId));
}

// --- Sending -------------------------------------------------------------------------

KRMsgManager::MsgItemPtr KRMsgManager::makeWhisperMsg(const std::string& body, const ConversationPtr& conversation,
                                                      uint64_t messageId) {
  // The conversation is dereferenced without a check; both senders return early on a null one. The
  // id comes from the caller because the media file name and the upload tag are derived from the
  // same number.
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgId = messageId;
  msg->peerUserId = conversation->peerId;
  msg->peerName = conversation->peerName();
  msg->peerAvatar = conversation->peerAvatar();
  msg->createTime = getCreateTime();
  msg->isSender = true;
  msg->msgType = KRMsgType::kCustomBody;
  // Starts as read. failWhisper later adds its failure bit to this value instead of replacing it.
  msg->msgStatus = KRMsgItemInfo::kStatusRead;
  msg->setMsgBody(body);
  msg->isGroupMsg = conversation->groupChat();
  return msg;
}

// Lists the message as being sent and ties the engine's answer for its tag to
// handleWhisperUploadResult, which finds the message again through sendingMsgs_. A message missing
// from that list would have its answer dropped.
void KRMsgManager::registerWhisperUpload(const MsgItemPtr& msg) {
  // Sending again under an id that is already listed swaps the entry for the new object. A second
  // entry would leave the tag search finding the older object first.
  auto listed = std::find_if(sendingMsgs_.begin(), sendingMsgs_.end(),
                             [&](const MsgItemPtr& m) { return m->msgId == msg->msgId; });
  if (listed != sendingMsgs_.end())
    *listed = msg;
  else
    sendingMsgs_.push_back(msg);
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The block holds the manager weakly, so a waiting upload does not keep it alive, and an answer
  // that arrives after it is gone does nothing.
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  engine->addOnAppServiceBlock(
      [weak](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        if (auto self = weak.lock()) self->handleWhisperUploadResult(tag, reply, error);
      },
      static_cast<int32_t>(tagForMsgId(msg->msgId)));
}

KRMsgManager::MsgItemPtr KRMsgManager::sendWhisperMsgWithImage(const std::shared_ptr<ui::Image>& image,
                                                               const nlohmann::json& desc, const ConversationPtr& conversation) {
  // Draws a fresh id. The overload taking messageId is for a caller that already has one, and with
  // it the media file saved under that id.
  return sendWhisperMsgWithImage(image, desc, conversation, getMsgId());
}

KRMsgManager::MsgItemPtr KRMsgManager::sendWhisperMsgWithImage(const std::shared_ptr<ui::Image>& image,
                                                               const nlohmann::json& desc, const ConversationPtr& conversation,
                                                               uint64_t messageId) {
  // A null picture, like one that fails to encode, ends here with nullptr before any message is
  // made, listed or stored.
  if (!image) return nullptr;
  base::Data jpeg = image->jpegData(kWhisperJpegQuality);
  if (jpeg.empty()) {
    PLX_LOG_WARN("whisper picture did not encode");
    return nullptr;
  }
  return sendWhisperMsgWithData(jpeg, KRMsgItemInfo::kKindWhisper, desc, conversation, messageId);
}

KRMsgManager::MsgItemPtr KRMsgManager::sendWhisperMsgWithEmojiData(const base::Data& data, const nlohmann::json& desc,
                                                                   const ConversationPtr& conversation) {
  return sendWhisperMsgWithEmojiData(data, desc, conversation, getMsgId());
}

KRMsgManager::MsgItemPtr KRMsgManager::sendWhisperMsgWithEmojiData(const base::Data& data, const nlohmann::json& desc,
                                                                   const ConversationPtr& conversation,
                                                                   uint64_t messageId) {
  return sendWhisperMsgWithData(data, KRMsgItemInfo::kKindWhisperEmoji, desc, conversation, messageId);
}

// Common path for pictures and emoji: compose a body without a media id, save the media, announce
// and store the message, then upload. The real send happens later, in
// updateSendingWhisperMsgPicID. A nullptr means wrong arguments; a message the disk refused is
// still returned, so a non-null result does not prove that an upload began.
KRMsgManager::MsgItemPtr KRMsgManager::sendWhisperMsgWithData(const base::Data& data, std::string_view whisperType,
                                                              const nlohmann::json& desc, const ConversationPtr& conversation,
                                                              uint64_t messageId) {
  if (!conversation || !isPictureKind(whisperType)) return nullptr;
  const bool emoji = whisperType == KRMsgItemInfo::kKindWhisperEmoji;
  // The media id is unknown until the upload is answered, so the body is composed with an empty
  // one and composed again when the id arrives.
  std::string body = emoji ? composeEmojiWhisperInfobody("", desc) : composeWhisperInfobody("", desc);
  auto msg = makeWhisperMsg(body, conversation, messageId);

  const std::string path = KRChatFiles::downloadFilePathFor(std::to_string(messageId));
  std::optional<base::Error> reason;
  // A file already present under this id is left as it is, so repeating a send does not rewrite
  // its media. A write error is only kept here; it is acted on after the message has been
  // announced.
  if (!path.empty() && !base::file::exists(path)) reason = writeOwnMedia(messageId, path, data);

  nlohmann::json ext = nlohmann::json::object();
  ext[std::string(kWhisperImagePathKey)] = path;
  // The full description has to wait here, since the picture body keeps only some of its keys and
  // the final body is composed from this copy once the media id is known.
  ext[std::string(kWhisperOriginalDicKey)] = desc;
  ext[std::string(KRMsgItemInfo::kExtMessageIden)] = messageIdenForMsgID(messageId, conversation);
  msg->setExtContent(ext.dump());
  handleNewMsg(msg, conversation);
  // True means the message could not be stored and has already been marked through
  // failUnstoredSend, so nothing may be uploaded.
  if (storeWhisperFirst(msg, conversation, reason)) return msg;

  auto tag = static_cast<int32_t>(tagForMsgId(messageId));
  if (auto engine = KorvaleEngine::shareInstancePtr()) {
    const bool group = conversation->groupChat();
    base::Error error;
    // A group whisper is addressed by the group id, a private one by the peer id; the flag beside
    // it tells the engine which of the two it was given.
    if (!engine->uploadPassphraseMsgPic(data, group ? conversation->groupId() : conversation->peerId, group, tag,
                                        &error))
      PLX_LOG_WARN("whisper upload of {} refused: {}", messageId, base::toString(error));
  }
  registerWhisperUpload(msg);
  return msg;
}

KRMsgManager::MsgItemPtr KRMsgManager::sendWhisperMsgWithAudio(const base::Data& data, const nlohmann::json& desc,
                                                               const ConversationPtr& conversation) {
  return sendWhisperMsgWithAudio(data, desc, conversation, getMsgId());
}

// The voice counterpart of sendWhisperMsgWithData, with the same order of save, announce, store
// and upload. It has its own body, audio path and ext key, and is completed by
// updateSendingWhisperMsgAudioID.
KRMsgManager::MsgItemPtr KRMsgManager::sendWhisperMsgWithAudio(const base::Data& data, const nlohmann::json& desc,
                                                               const ConversationPtr& conversation,
                                                               uint64_t messageId) {
  if (!conversation) return nullptr;
  auto msg = makeWhisperMsg(composeVoiceWhisperInfobody("", desc), conversation, messageId);

  // The second argument picks between the two audio files a key can have; false is the non-wav
  // one, which is also what isAudioWhisperMsgDownload looks for.
  const std::string path = KRChatFiles::downloadAudioFilePathFor(std::to_string(messageId), false);
  std::optional<base::Error> reason;
  if (!path.empty() && !base::file::exists(path)) reason = writeOwnMedia(messageId, path, data);

  nlohmann::json ext = nlohmann::json::object();
  // This path is read back after the upload to delete the waiting file, whereas the picture side
  // works its path out again from the message id.
  ext[std::string(kWhisperAudioPathKey)] = path;
  ext[std::string(kWhisperOriginalDicKey)] = desc;
  ext[std::string(KRMsgItemInfo::kExtMessageIden)] = messageIdenForMsgID(messageId, conversation);
  msg->setExtContent(ext.dump());
  handleNewMsg(msg, conversation);
  if (storeWhisperFirst(msg, conversation, reason)) return msg;

  registerWhisperUpload(msg);
  if (auto engine = KorvaleEngine::shareInstancePtr()) {
    const bool group = conversation->groupChat();
    base::Error error;
    if (!engine->uploadPassphraseMsgPic(data, kWhisperUploadAudio,
                                        group ? conversation->groupId() : conversation->peerId, group,
                                        static_cast<int32_t>(tagForMsgId(messageId)), &error))
      PLX_LOG_WARN("whisper upload of {} refused: {}", messageId, base::toString(error));
  }
  return msg;
}

// The result reads the other way round from what the name suggests: true means storing failed and
// the caller must stop, false means carry on. A media error passed in as reason skips writing the
// row, so the first failure is the one reported.
bool KRMsgManager::storeWhisperFirst(const MsgItemPtr& msg, const ConversationPtr& conversation,
                                     std::optional<base::Error> reason) {
  // Its media waits in the whisper folder and its row in the store before
  // anything is uploaded: one the disk refuses is not sent.
  if (!reason) reason = storeOwnMsgIfMissing(msg, conversation);
  if (!reason) return false;
  failUnstoredSend(msg, conversation, *reason);
  return true;
}

// Only an answer without an error, with an object under "result" and a non-null "pid" in it,
// counts as uploaded; anything else ends in failWhisper. For {"result":{"pid":"77"}} the media id
// is 77 and the message goes on to be sent. An answer whose tag matches no listed message is
// ignored.
void KRMsgManager::handleWhisperUploadResult(int32_t tag, const std::optional<nlohmann::json>& reply,
                                             const std::optional<base::Error>& error) {
  // Tags travel as int32_t but are compared as uint32_t, so one with its top bit set still
  // matches: 4294967295 is passed as -1 and cast back.
  auto found = std::find_if(sendingMsgs_.begin(), sendingMsgs_.end(),
                            [&](const MsgItemPtr& m) { return tagForMsgId(m->msgId) == static_cast<uint32_t>(tag); });
  if (found == sendingMsgs_.end()) return;
  // Takes its own reference, because failWhisper erases the list entry and still uses the message
  // afterwards.
  MsgItemPtr msg = *found;
  if (!error && reply && !KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
    auto result = reply->find("result");
    if (result != reply->end() && result->is_object()) {
      auto pid = result->find("pid");
      if (pid != result->end() && !pid->is_null()) {
        std::string mediaId = base::json::toString(*pid);
        // The body composed at sending already names the kind, so the type can be read from it
        // although its media id is still empty.
        if (msg->typeOfWhisperMsg() == KRMsgItemInfo::kKindWhisperVoice)
          updateSendingWhisperMsgAudioID(mediaId, msg);
        else
          updateSendingWhisperMsgPicID(mediaId, msg);
        return;
      }
    }
  }
  PLX_LOG_WARN("whisper {} not uploaded: {}", msg->msgId, error ? base::toString(*error) : reply ? reply->dump() : "");
  failWhisper(msg);
}

// Marks the message as failed in memory, then in the store, then tells the listeners, and last
// takes it off the sending list. Listeners therefore see the final status.
void KRMsgManager::failWhisper(const MsgItemPtr& msg) {
  // Adds the failure bit and keeps the other status bits.
  msg->msgStatus |= kStatusFailed;
  if (msgDataBase_) (void)msgDataBase_->updateMessage(msg);  // logged by the store
  auto conversation = msg->peerUserId ? getConversationByUserId(*msg->peerUserId) : nullptr;
  if (messageListeners_)
    for (const auto& l : messageListeners_->copy()) l->msgsUpdated({msg}, conversation);
  if (int64_t index = getSendingMsgIndexByTag(msg->msgId); index >= 0) sendingMsgs_.erase(sendingMsgs_.begin() + index);
  removeReSendMessage(msg);
}

// Second half of a picture send: moves the description out of the ext, drops the local file,
// composes the body with its media id, updates the row and sends.
void KRMsgManager::updateSendingWhisperMsgPicID(const std::string& mediaId, const MsgItemPtr& msg) {
  if (!msg) return;
  nlohmann::json ext = msg->extContentDic().is_object() ? msg->extContentDic() : nlohmann::json::object();
  // Must be copied before the erase below, as the ext is the only place this function gets the
  // description from. Without one the body is composed from an empty object.
  nlohmann::json desc =
      ext.contains(std::string(kWhisperOriginalDicKey)) ? ext[std::string(kWhisperOriginalDicKey)] : nlohmann::json::object();
  ext.erase(std::string(kWhisperOriginalDicKey));
  ext.erase(std::string(kWhisperImagePathKey));
  msg->setExtContent(ext.dump());
  const std::string path = KRChatFiles::downloadFilePathFor(std::to_string(msg->msgId));
  // The result is dropped on purpose: a file that cannot be removed does not hold back the
  // message.
  if (!path.empty()) (void)base::file::remove(path);
  // Read before setMsgBody replaces the body the kind is taken from. Any kind other than emoji,
  // including none, is composed as a picture.
  auto kind = msg->typeOfWhisperMsg();
  msg->setMsgBody(kind == KRMsgItemInfo::kKindWhisperEmoji ? composeEmojiWhisperInfobody(mediaId, desc)
                                                           : composeWhisperInfobody(mediaId, desc));
  // The row gets the completed body before the send starts, so the store does not lag behind with
  // an empty media id.
  if (msgDataBase_) (void)msgDataBase_->updateMessage(msg);  // logged by the store
  auto conversation = msg->peerUserId ? getConversationByUserId(*msg->peerUserId) : nullptr;
  sendTextMsgWithMsg(msg, conversation, KRMsgType::kCustomBody);
}

void KRMsgManager::updateSendingWhisperMsgAudioID(const std::string& mediaId, const MsgItemPtr& msg) {
  if (!msg) return;
  nlohmann::json ext = msg->extContentDic().is_object() ? msg->extContentDic() : nlohmann::json::object();
  // The type is checked first because get<std::string>() throws on a value that is not a string.
  // An ext without the path just skips the removal.
  if (auto at = ext.find(std::string(kWhisperAudioPathKey)); at != ext.end() && at->is_string()) {
    const std::string waiting = at->get<std::string>();
    if (!waiting.empty() && base::file::exists(waiting)) (void)base::file::remove(waiting);
  }
  nlohmann::json desc =
      ext.contains(std::string(kWhisperOriginalDicKey)) ? ext[std::string(kWhisperOriginalDicKey)] : nlohmann::json::object();
  ext.erase(std::string(kWhisperAudioPathKey));
  ext.erase(std::string(kWhisperOriginalDicKey));
  msg->setExtContent(ext.dump());
  msg->setMsgBody(composeVoiceWhisperInfobody(mediaId, desc));
  if (msgDataBase_) (void)msgDataBase_->updateMessage(msg);  // logged by the store
  auto conversation = msg->peerUserId ? getConversationByUserId(*msg->peerUserId) : nullptr;
  sendTextMsgWithMsg(msg, conversation, KRMsgType::kCustomBody);
}

// --- Reading timers ------------------------------------------------------------------

double KRMsgManager::whisperRemainderTime(double value, bool isGet) {
  // Uptime rather than wall time, so changing the phone's date neither lengthens nor shortens a
  // whisper. The stored values mean nothing to a later run with another uptime base.
  const double now = base::Clock::uptime();
  // Turns a duration into a deadline and back. A timeout of 10 added at uptime 100 is stored as
  // 110; read at 104 it gives 6, and at 112 it gives -2.
  return isGet ? value - now : now + value;
}

void KRMsgManager::addReadingWhisper(const std::string& msgId, double timeout) {
  // The first start wins: opening the same whisper again keeps the running deadline instead of
  // granting the full time once more.
  if (msgId.empty() || whisperDic_.contains(msgId)) return;
  whisperDic_[msgId] = whisperRemainderTime(timeout, false);
}

// Gives the seconds left, zero or below once time is up, and -1 when no timer exists. Since a
// timer that ran out one second ago also gives -1, use isReadingWhisperExpired to tell the two
// apart.
double KRMsgManager::getReadingWhisperTimeByMessageID(const std::string& msgId) {
  auto it = msgId.empty() ? whisperDic_.end() : whisperDic_.find(msgId);
  if (it == whisperDic_.end()) return -1;
  // A run-out timer stays: a whisper whose time is up must never count again.
  return whisperRemainderTime(it->second, true);
}

// An empty or unknown id is not expired, only not started. Exactly zero seconds left counts as
// expired.
bool KRMsgManager::isReadingWhisperExpired(const std::string& msgId) {
  auto it = msgId.empty() ? whisperDic_.end() : whisperDic_.find(msgId);
  return it != whisperDic_.end() && whisperRemainderTime(it->second, true) <= 0;
}

// Forgets the deadline altogether, so a later addReadingWhisper for this id starts a full
// countdown.
void KRMsgManager::removeReadingWhisper(const std::string& msgId) { whisperDic_.erase(msgId); }

// --- Viewed marks and downloaded media -----------------------------------------------

void KRMsgManager::updateWhisperMsg(const MsgItemPtr& msg, const ConversationPtr& conversation) {
  // The store, the conversation and the listeners are updated in that order. Without a
  // conversation the mark is still stored, and listeners are called with a null one.
  if (!msg) return;
  if (msgDataBase_) msgDataBase_->updateWhisperMessageClickState(std::to_string(msg->msgId));
  if (conversation) conversation->handleUpdateMsg(msg);
  if (messageListeners_)
    for (const auto& l : messageListeners_->copy()) l->msgsUpdated({msg}, conversation);
}

bool KRMsgManager::isWhisperMsgDownload(const std::string& key) {
  // The key must be the one the file was saved under: the media url for a download, the message id
  // for an own picture awaiting upload.
  const std::string path = KRChatFiles::downloadFilePathFor(key);
  return !path.empty() && base::file::exists(path);
}

void KRMsgManager::deleteWhisperMsgImage(const std::string& key) {
  const std::string path = KRChatFiles::downloadFilePathFor(key);
  if (!path.empty() && base::file::exists(path)) (void)base::file::remove(path);
}

bool KRMsgManager::isAudioWhisperMsgDownload(const std::string& key) {
  const std::string path = KRChatFiles::downloadAudioFilePathFor(key, false);
  return !path.empty() && base::file::exists(path);
}

void KRMsgManager::deleteWhisperMsgAudio(const std::string& key) {
  // Removes both forms of the audio, although the download check looks at the non-wav file alone;
  // a wav left behind would outlive the whisper.
  for (bool wav : {false, true}) {
    const std::string path = KRChatFiles::downloadAudioFilePathFor(key, wav);
    if (!path.empty() && base::file::exists(path)) (void)base::file::remove(path);
  }
}

std::string KRMsgManager::getEmojiDaubImagePathFromLocal(const std::string& key, bool* isUrl) {
  // The hook is optional and goes first, but its path counts only if the file exists. Otherwise
  // the search moves on to the bundle's folder and finally to a url.
  if (emojiPathWithEmojiUrl) {
    if (auto path = emojiPathWithEmojiUrl(key); path && !path->empty() && base::file::exists(*path)) return *path;
  }
  // The key comes from a received message: it may only name a file inside
  // the bundle's expression folder.
  if (auto path = PathHelper::pathInsideFolder(PathHelper::emojiDaubDirectoryPath(), key);
      path && base::file::isRegularFile(*path))
    return *path;
  // Set only on this branch and never cleared on the others, so the caller has to initialise the
  // flag to false.
  if (isUrl) *isUrl = true;
  return KRMsgItemInfo::composeEmojiDaubMsgUrl(key);
}

// --- Downloads -----------------------------------------------------------------------

void KRMsgManager::downLoadFileWithMsg(const MsgItemPtr& msg, const ConversationPtr&) {
  if (!msg) return;
  const auto tag = static_cast<int32_t>(tagForMsgId(msg->msgId));
  // One download per message at a time: a repeated request while the first is running is dropped,
  // so two transfers do not write the same file.
  if (getDownLoadingFileMsgByTag(tag)) return;
  auto kind = msg->typeOfWhisperMsg();
  Text url;
  std::string dest;
  if (kind && isPictureKind(*kind)) {
    url = msg->urlOfWhisperMsg();
    // The file is named after the url, so isWhisperMsgDownload finds it when asked with that same
    // url.
    if (url) dest = KRChatFiles::downloadFilePathFor(*url);
  } else if (kind == KRMsgItemInfo::kKindWhisperVoice) {
    url = msg->urlOfAudioWhisperMsg();
    if (url) dest = KRChatFiles::downloadAudioFilePathFor(*url, false);
  }
  // Other kinds of message leave url empty and stop here, before anything is listed as
  // downloading.
  if (!url || url->empty() || dest.empty()) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;

  // Listed before the request is sent, since progress and completion both look the message up here
  // by tag. The 0 is the byte count reported so far.
  downLoadImageArray_.push_back(WhisperDownload{msg, 0});
  net::HttpRequest request = engine->asyncDownLoadImgWithUrl(*url, dest);
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  request.downloadProgress = [weak, tag](int64_t done, int64_t) {
    auto self = weak.lock();
    if (!self) return;
    for (auto& d : self->downLoadImageArray_) {
      if (tagForMsgId(d.msg->msgId) != static_cast<uint32_t>(tag)) continue;
      // The client reports running totals while request() adds up increments. Totals of 1000 and
      // then 2500 are passed on as 1000 and 1500; a repeated total gives 0 and is skipped.
      int64_t bytes = done - d.lastDone;
      if (bytes <= 0) return;
      // Saved before request() runs, and d is not touched after it: the delegates called from
      // there might change the array this reference points into.
      d.lastDone = done;
      self->request(tag, bytes);
      return;
    }
  };
  // Integer division sorts the status: 200 and 204 give 2 and finish, while 304 gives 3 and fails
  // just as a transport error does.
  net::HttpClient::shared().send(std::move(request),
                                 [weak, tag](net::HttpResponse response, std::optional<base::Error> error) {
                                   auto self = weak.lock();
                                   if (!self) return;
                                   // The file is in place only after a 2xx answer.
                                   if (!error && response.statusCode / 100 == 2)
                                     self->requestFinished(tag);
                                   else
                                     self->requestFailed(tag);
                                 });
}

// Doubles as the check for a running download: nullptr means none is listed for this tag. It
// returns a shared pointer, so the message outlives the removal of its entry.
KRMsgManager::MsgItemPtr KRMsgManager::getDownLoadingFileMsgByTag(int32_t tag) const {
  for (const auto& d : downLoadImageArray_)
    if (tagForMsgId(d.msg->msgId) == static_cast<uint32_t>(tag)) return d.msg;
  return nullptr;
}

void KRMsgManager::request(int32_t tag, int64_t didReceiveBytes) {
  auto msg = getDownLoadingFileMsgByTag(tag);
  if (!msg) return;
  msg->recvsize += didReceiveBytes;
  // Reaching the expected size is not reported as progress; requestFinished announces the end.
  // With a size of 3000, totals of 1000 and 2500 reach the delegates and 3000 does not. If the
  // size is 0, no progress is reported at all.
  if (msg->recvsize >= static_cast<int64_t>(msg->imageSizeOfWhispterMsg())) return;
  for (const auto& delegate : fileDelegates()) delegate->onFileReceive(msg->msgId, msg->recvsize);
}

void KRMsgManager::requestFinished(int32_t tag) {
  auto msg = getDownLoadingFileMsgByTag(tag);
  if (!msg) return;
  // Delegates are told while the entry is still listed, so a delegate that asks for the same
  // download again from inside this call is turned away.
  for (const auto& delegate : fileDelegates()) delegate->onFileReceivedComplete(msg);
  std::erase_if(downLoadImageArray_, [&](const WhisperDownload& d) { return d.msg == msg; });
}

void KRMsgManager::requestFailed(int32_t tag) {
  auto msg = getDownLoadingFileMsgByTag(tag);
  if (!msg) return;
  PLX_LOG_WARN("whisper media of {} not downloaded", msg->msgId);
  // With the entry gone, a later downLoadFileWithMsg for this message can start over.
  std::erase_if(downLoadImageArray_, [&](const WhisperDownload& d) { return d.msg == msg; });
}

}  // namespace parlix
