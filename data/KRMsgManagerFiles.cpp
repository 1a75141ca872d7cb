// Picture and file sending: the file queue, the full-size picture upload,
// the transfer's result, and the file delegates.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRMsgManagerJson.h"
#include "sdk/Core/YondaError.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace kr_msg_manager_files {

using nlohmann::json;

constexpr int32_t kUnionSubscribeType = 1;

bool isUnionConversation(const KRMsgManager::ConversationPtr& conversation) {
  return conversation && conversation->conversationType() == KRConversationInfo::kTypeSubscription;
}

std::optional<int64_t> numberAt(const json& dict, const char* key) {
  if (!dict.is_object()) return std::nullopt;
  auto it = dict.find(key);
  if (it == dict.end()) return std::nullopt;
  if (it->is_number()) return it->get<int64_t>();
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_string()) return std::strtoll(it->get<std::string>().c_str(), nullptr, 10);
  return std::nullopt;
}

using msgjson::textAt;

bool existsAsFile(const KRMsgItemInfo::Text& path) {
  return path && !path->empty() && base::file::isRegularFile(*path);
}

}  // namespace kr_msg_manager_files

// --- Queueing ----------------------------------------------------------------------------

void KRMsgManager::sendFileWithMsg(const MsgItemPtr& msg, const ConversationPtr& conversation,
                                   const std::string& tuid, const Text& path, const Text& nailpath,
                                   const Text& orginalImagePath, int32_t fileType, double timeout, int32_t tag) {
  sendFileWithMsg(msg, conversation, tuid, std::nullopt, path, nailpath, orginalImagePath, fileType, 0, 0, timeout,
                  tag);
}

void KRMsgManager::sendFileWithMsg(const MsgItemPtr& msg, const ConversationPtr& conversation,
                                   const std::string& tuid, const Text& fileId, const Text& path, const Text& nailpath,
                                   const Text& orginalImagePath, int32_t fileType, uint64_t fileLenght,
                                   uint32_t pieceSize, double timeout, int32_t tag) {
  FileSendParams params;
  params.conversation = conversation;
  params.tuid = tuid;
  params.fileId = fileId && !fileId->empty() ? fileId : std::nullopt;
  params.fileName = path;
  params.nailFile = nailpath;
  params.orginalImagePath = orginalImagePath;
  params.fileType = fileType;
  params.fileLenght = fileLenght;
  params.pieceSize = pieceSize;
  params.timeout = timeout;
  params.tag = tag;
  sendFileWithMsg(msg, params);
}

void KRMsgManager::sendFileWithMsg(const MsgItemPtr& msg, const FileSendParams& params) {
  if (!msg || !params.conversation) return;
  // A login empties the sending list; files queued before it belong to the
  // old session and must not hold the queue.
  std::erase_if(sendFileMsgs_, [&](const MsgItemPtr& m) {
    if (getSendingMsgIndexByTag(m->msgId) >= 0) return false;
    sendFileParamsDic_.erase(m.get());
    return true;
  });
  if (sendingFileItem_ && getSendingMsgIndexByTag(sendingFileItem_->msgId) < 0) sendingFileItem_.reset();
  int64_t listed = getSendingMsgIndexByTag(msg->msgId);
  if (listed < 0) {
    sendingMsgs_.push_back(msg);
    sendFileMsgs_.push_back(msg);
    // Stored at once, so the updates of its upload and result find it.
    takeInNewMsg(msg, params.conversation);
  } else {
    // A resend: the new object takes the old one's places; it is shown already.
    sendingMsgs_[static_cast<size_t>(listed)] = msg;
    auto queued = getSendingFileMsgByTag(static_cast<int32_t>(tagForMsgId(msg->msgId)));
    if (queued) dropQueuedFile(queued);
    sendFileMsgs_.push_back(msg);
  }
  // Stored before it is sent: its files (kept from a write the disk
  // refused), then its row. One the disk refuses is not sent; the files
  // behind it go on.
  std::optional<base::Error> reason = writeKeptMedia(msg->msgId);
  if (!reason) reason = storeOwnMsgIfMissing(msg, params.conversation);
  if (reason) {
    dropQueuedFile(msg);
    if (int64_t index = getSendingMsgIndexByTag(msg->msgId); index >= 0)
      sendingMsgs_.erase(sendingMsgs_.begin() + index);
    if (sendingFileItem_ && sendingFileItem_->msgId == msg->msgId) sendingFileItem_.reset();
    publishSendingIds();
    failUnstoredSend(msg, params.conversation, *reason);
    doSendFileMsgItem();
    return;
  }
  sendFileParamsDic_[msg.get()] = params;
  // Starts the head whenever nothing is under way, also after a resend of a
  // file that had been refused while others waited.
  doSendFileMsgItem();
}

void KRMsgManager::dropQueuedFile(const MsgItemPtr& msg) {
  std::erase(sendFileMsgs_, msg);
  sendFileParamsDic_.erase(msg.get());
}

KRMsgManager::MsgItemPtr KRMsgManager::getSendingFileMsgByTag(int32_t tag) const {
  for (const auto& m : sendFileMsgs_)
    if (tagForMsgId(m->msgId) == static_cast<uint32_t>(tag)) return m;
  return nullptr;
}

// --- Starting the head -----------------------------------------------------------------------

void KRMsgManager::doSendFileMsgItem() {
  // One transfer at a time: the one under way ends (result, failure or
  // refusal) before the next starts.
  while (!sendFileMsgs_.empty() && !sendingFileItem_) {
    MsgItemPtr head = sendFileMsgs_.front();
    auto found = sendFileParamsDic_.find(head.get());
    if (found == sendFileParamsDic_.end()) {
      PLX_LOG_WARN("queued file {} has no send parameters; dropped", head->msgId);
      sendFileMsgs_.erase(sendFileMsgs_.begin());
      continue;
    }
    sendingFileItem_ = head;
    FileSendParams params = found->second;
    bool hasAddress = head->originalImageUrl() && !head->originalImageUrl()->empty();
    if (!hasAddress && kr_msg_manager_files::existsAsFile(params.orginalImagePath)) {
      uploadOriginalImage(head, params);
    } else {
      doSendFileMsgItem(head, params);
    }
    return;
  }
}

// --- The full-size picture -------------------------------------------------------------------

void KRMsgManager::uploadOriginalImage(const MsgItemPtr& msg, const FileSendParams& params) {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto bytes = base::file::readData(*params.orginalImagePath);
  if (!engine || !bytes) {
    // Unreadable is handled like missing: the picture goes without it.
    PLX_LOG_WARN("full-size picture of message {} not uploaded", msg->msgId);
    doSendFileMsgItem(msg, params);
    return;
  }
  if (auto self = weak_from_this().lock()) engine->setFileProgressDelegate(self);
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  engine->addOnAppServiceBlock(
      [weak](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        if (auto self = weak.lock()) self->handleOriginalImageUploaded(tag, reply, error);
      },
      params.tag);
  base::Error error;
  if (!engine->uploadPicWithData(*bytes, std::nullopt, params.tag, &error))
    PLX_LOG_WARN("full-size picture upload of message {} refused: {}", msg->msgId, base::toString(error));
}

void KRMsgManager::handleOriginalImageUploaded(int32_t tag, const std::optional<nlohmann::json>& reply,
                                               const std::optional<base::Error>& error) {
  MsgItemPtr msg = getSendingFileMsgByTag(tag);
  if (!msg) return;
  auto found = sendFileParamsDic_.find(msg.get());
  if (found == sendFileParamsDic_.end()) return;
  FileSendParams params = found->second;
  auto conversation = params.conversation;

  std::optional<std::string> url;
  if (!error && reply)
    if (auto picId = msgjson::textAt(*reply, "picid")) url = KRCommonUtils::getPicUrlWithPicId(*picId, 0);
  if (!url) {
    // No address means the receiver could not open the full-size picture:
    // the message fails rather than going without it.
    PLX_LOG_WARN("full-size picture upload of message {} failed: {}", msg->msgId,
                 error ? base::toString(*error) : std::string("no picid"));
    msg->msgStatus |= kStatusFailed;
    msg->createTime = getCreateTime();
    updateMsg(msg, conversation);
    removeSendingFileItems(msg);
    return;
  }
  msg->setOrignalImageUrl(*url);
  justUpdateMsg(msg, conversation);
  base::Error removeError;
  if (params.orginalImagePath && !base::file::remove(*params.orginalImagePath, &removeError))
    PLX_LOG_WARN("full-size picture of message {} not deleted: {}", msg->msgId, base::toString(removeError));
  doSendFileMsgItem(msg, params);
}

// --- One transfer ------------------------------------------------------------------------------

void KRMsgManager::doSendFileMsgItem(const MsgItemPtr& msg, const FileSendParams& params) {
  if (!msg) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  const auto& conversation = params.conversation;
  const std::string ext = msg->extContent().value_or("");
  base::Error error;
  bool accepted = false;
  if (engine) {
    if (auto self = weak_from_this().lock()) engine->setFileProgressDelegate(self);
    if (kr_msg_manager_files::isUnionConversation(conversation)) {
      auto bytes = params.fileName ? base::file::readData(*params.fileName) : std::nullopt;
      accepted = engine->newSendMSgToUnionGroupsWithContent(bytes ? &*bytes : nullptr, conversation->groupId(),
                                                            kr_msg_manager_files::kUnionSubscribeType, std::nullopt, kFileContentType,
                                                            std::nullopt, ext, params.tag, &error);
    } else {
      FileTransferCall call;
      call.group = conversation && conversation->groupChat();
      call.fileId = params.fileId;
      call.target = params.tuid;
      call.path = params.fileName.value_or("");
      call.nailPath = params.nailFile.value_or("");
      call.extBody = ext;
      call.tag = params.tag;
      // Whatever the caller's file type, the service takes pictures as 4.
      call.fileType = kFileContentType;
      call.fileLength = params.fileLenght;
      call.pieceSize = params.pieceSize;
      call.timeout = params.timeout;
      if (fileTransferForTesting) {
        accepted = fileTransferForTesting(call, &error);
      } else if (const auto& sdk = engine->ruZoduInstance()) {
        base::Data extData(ext.begin(), ext.end());
        std::optional<std::string> fid;
        if (call.fileId) {
          fid = call.group ? sdk->yondaForwardGroupFileWithThumbnail(call.target, *call.fileId, call.path,
                                                                     call.nailPath, extData, call.tag, call.fileType,
                                                                     call.fileLength, call.pieceSize, call.timeout,
                                                                     &error)
                           : sdk->yondaForwardFileWithThumbnail(call.target, *call.fileId, call.path, call.nailPath,
                                                                extData, call.tag, call.fileType, call.fileLength,
                                                                call.pieceSize, call.timeout, &error);
        } else {
          fid = call.group ? sdk->yondaSendGroupFileWithThumbnail(call.target, call.path, call.nailPath, extData,
                                                                  call.tag, call.fileType, call.timeout, &error)
                           : sdk->yondaSendFileWithThumbnail(call.target, call.path, call.nailPath, extData, call.tag,
                                                             call.fileType, call.timeout, &error);
        }
        accepted = fid.has_value();
      }
    }
  }

  if (!accepted) {
    PLX_LOG_WARN("file send of message {} refused: {}", msg->msgId, base::toString(error));
    // The full-size picture is gone by a resend, or its address is in the message.
    addReSendFileEntry(msg, params);
    // No result will come for it: the files behind it go on, and it waits
    // in the sending list for its resend.
    dropQueuedFile(msg);
    if (sendingFileItem_ == msg) sendingFileItem_.reset();
    doSendFileMsgItem();
    return;
  }

  if (!engine) return;
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  engine->addOnAppServiceBlock(
      [weak](int32_t t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& e) {
        if (auto self = weak.lock()) self->handleFileSendResult(t, reply, e);
      },
      params.tag);
}

// --- The result --------------------------------------------------------------------------------

void KRMsgManager::handleFileSendResult(int32_t tag, const std::optional<nlohmann::json>& reply,
                                        const std::optional<base::Error>& error) {
  MsgItemPtr msg = getSendingFileMsgByTag(tag);
  if (!msg) return;
  auto found = sendFileParamsDic_.find(msg.get());
  ConversationPtr conversation = found != sendFileParamsDic_.end() ? found->second.conversation : nullptr;
  if (!conversation && msg->peerUserId) conversation = getConversationByUserId(*msg->peerUserId);
  const bool isUnion = kr_msg_manager_files::isUnionConversation(conversation);

  if (isUnion && reply && kr_msg_manager_files::numberAt(*reply, "apistatus").value_or(-1) == 0)
    checkSendSubscribeMsgState(conversation, reply, msg);

  // The channel went down before the result came: like a text, the picture
  // waits in the sending list for its resend at the next connection, and the
  // files behind it go on.
  if (error && error->domain == kYondaErrorDomain && error->code == kYondaErrorDisconnected && !isUnion &&
      isCanResend(msg) && found != sendFileParamsDic_.end()) {
    const FileSendParams params = found->second;
    std::erase_if(reSendingMessageQueue_, [&](const MsgItemPtr& m) { return m && m->msgId == msg->msgId; });
    addReSendFileEntry(msg, params);
    dropQueuedFile(msg);
    if (sendingFileItem_ && sendingFileItem_->msgId == msg->msgId) sendingFileItem_.reset();
    doSendFileMsgItem();
    return;
  }
  if (error) {
    msg->msgStatus |= kStatusFailed;
    msg->createTime = getCreateTime();
  } else if (reply && kr_msg_manager_files::numberAt(*reply, "presend").value_or(0) != 0) {
    // The final result follows; the picture keeps the head until then.
    return;
  } else {
    msg->msgStatus |= kStatusSent;
    if (!isUnion && reply) {
      if (auto time = kr_msg_manager_files::numberAt(*reply, "time")) msg->createTime = static_cast<uint64_t>(*time);
      if (auto serverId = msgjson::textAt(*reply, "msgid")) msg->setSerMsgId(serverId);
    }
  }
  updateMsg(msg, conversation);
  removeSendingFileItems(msg);
}

void KRMsgManager::removeSendingFileItems(const MsgItemPtr& msg) {
  if (!msg) return;
  if (int64_t index = getSendingMsgIndexByTag(msg->msgId); index >= 0) {
    sendingMsgs_.erase(sendingMsgs_.begin() + index);
    dropQueuedFile(msg);
  }
  removeReSendMessage(msg);
  // Another transfer under way keeps going; only this one's end frees the queue.
  if (sendingFileItem_ && sendingFileItem_->msgId == msg->msgId) sendingFileItem_.reset();
  doSendFileMsgItem();
}

// --- Progress and delegates -------------------------------------------------------------------

void KRMsgManager::onFileProgress(YondaSDK* sdk, int32_t tag, uint32_t index, uint32_t limit, const Err& error) {
  for (const auto& delegate : fileDelegates()) delegate->onFileProgress(sdk, tag, index, limit, error);
}

void KRMsgManager::addFileDelegate(const std::shared_ptr<KRFileTransferDelegate>& delegate) {
  if (!delegate) return;
  if (!fileDelegateSet_) fileDelegateSet_ = std::make_unique<KRWeakArray<KRFileTransferDelegate>>();
  if (!fileDelegateSet_->containsObject(delegate.get())) fileDelegateSet_->addObject(delegate);
}

void KRMsgManager::removeFileDelegate(const KRFileTransferDelegate* delegate) {
  if (fileDelegateSet_ && delegate) fileDelegateSet_->removeObject(delegate);
}

std::vector<std::shared_ptr<KRFileTransferDelegate>> KRMsgManager::fileDelegates() {
  if (!fileDelegateSet_) return {};
  return fileDelegateSet_->copy();
}

}  // namespace parlix
