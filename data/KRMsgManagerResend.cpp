// The resend queue: own messages whose send did not get through are sent
// again, under their own id and extension, when the channel comes back; an
// own item the service hands back settles its local message; login puts
// unfinished own messages back into the sending list.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"

namespace parlix {

namespace kr_msg_manager_resend {

std::string idText(uint64_t msgId) { return std::to_string(static_cast<int64_t>(msgId)); }

std::string messageIdenOf(const KRMsgItemInfo& msg) {
  const auto& ext = msg.extContentDic();
  if (!ext.is_object()) return {};
  auto it = ext.find(std::string(KRMsgItemInfo::kExtMessageIden));
  return it != ext.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace kr_msg_manager_resend

// --- The sending list's ids, for any thread --------------------------------------------

void KRMsgManager::publishSendingIds() {
  std::vector<uint64_t> ids;
  ids.reserve(sendingMsgs_.size());
  for (const auto& m : sendingMsgs_) ids.push_back(m->msgId);
  std::sort(ids.begin(), ids.end());
  std::erase_if(waitingSince_, [&](const auto& e) { return !std::binary_search(ids.begin(), ids.end(), e.first); });
  std::lock_guard lock(sendingIdsMutex_);
  sendingIds_ = std::move(ids);
}

bool KRMsgManager::msgIsInReSendQueue(const MsgItemPtr& msg) const { return msg && msgIsInReSendQueue(msg->msgId); }

bool KRMsgManager::msgIsInReSendQueue(uint64_t msgId) const {
  std::lock_guard lock(sendingIdsMutex_);
  return std::binary_search(sendingIds_.begin(), sendingIds_.end(), msgId);
}

// --- Entries ---------------------------------------------------------------------------

void KRMsgManager::addReSendFileEntry(const MsgItemPtr& msg, const FileSendParams& params) {
  if (!isCanResend(msg)) return;
  const std::string key = kr_msg_manager_resend::idText(msg->msgId);
  if (reSendMessageQueue_.contains(key)) return;
  FileSendParams kept = params;
  kept.orginalImagePath.reset();
  reSendMessageQueue_[key] =
      ReSendEntry{params.conversation, msg->msgType, kReSendKindFile, std::make_shared<const FileSendParams>(kept)};
}

const KRMsgManager::FileSendParams* KRMsgManager::reSendFileParamsFor(uint64_t msgId) const {
  const ReSendEntry* entry = reSendEntryFor(msgId);
  return entry ? entry->file.get() : nullptr;
}

void KRMsgManager::keepForReSend(const MsgItemPtr& msg) {
  const std::string key = kr_msg_manager_resend::idText(msg->msgId);
  std::erase_if(reSendingMessageQueue_, [&](const MsgItemPtr& m) { return m && m->msgId == msg->msgId; });
  if (!reSendMessageQueue_.contains(key)) {
    auto conversation = msg->peerUserId ? getAndCreateConversationByUserId(*msg->peerUserId) : nullptr;
    if (!conversation) return;
    reSendMessageQueue_[key] = ReSendEntry{conversation, msg->msgType, kReSendKindText};
  }
  armSendWaitTimeout(msg);
}

// --- Waiting past the time-out ---------------------------------------------------------

void KRMsgManager::armSendWaitTimeout(const MsgItemPtr& msg) {
  if (!msg || getSendingMsgIndexByTag(msg->msgId) < 0) return;
  const double since = waitingSince_.try_emplace(msg->msgId, base::Clock::uptime()).first->second;
  const double left = std::max(0.0, since + sendWaitTimeout_ - base::Clock::uptime());
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  base::mainQueue().after(left, [weak, id = msg->msgId] {
    if (auto self = weak.lock()) self->failIfStillWaiting(id);
  });
}

void KRMsgManager::failIfStillWaiting(uint64_t msgId) {
  const int64_t index = getSendingMsgIndexByTag(msgId);
  auto since = waitingSince_.find(msgId);
  if (index < 0 || since == waitingSince_.end()) return;
  // Taken by the SDK again, or a picture: the transfer's own time-out decides.
  const ReSendEntry* entry = reSendEntryFor(msgId);
  if (!entry || entry->rType != kReSendKindText || isReSending(kr_msg_manager_resend::idText(msgId))) return;
  MsgItemPtr msg = sendingMsgs_[static_cast<size_t>(index)];
  // Listed again since this check was armed: its wait started later.
  if (since->second + sendWaitTimeout_ > base::Clock::uptime()) {
    armSendWaitTimeout(msg);
    return;
  }
  PLX_LOG_WARN("message {} failed: no channel took it within {} s", msgId, sendWaitTimeout_);
  msg->msgStatus |= kStatusFailed;
  if (msgDataBase_) (void)msgDataBase_->updateMessage(msg);  // logged by the store
  sendingMsgs_.erase(sendingMsgs_.begin() + index);
  removeReSendMessage(msg);
  // As a failed send: every listener, the chat screen among them, draws the failed mark.
  auto conversation = msg->peerUserId ? getConversationByUserId(*msg->peerUserId) : nullptr;
  if (messageListeners_)
    for (const auto& l : messageListeners_->copy()) l->msgsUpdated({msg}, conversation);
}

// --- The walk --------------------------------------------------------------------------

void KRMsgManager::onConnected(YondaSDK*) {
  if (!sendingMsgs_.empty()) PLX_LOG_INFO("resend walk over {} listed messages", sendingMsgs_.size());
  doReSendMessage(nullptr);
}

int64_t KRMsgManager::getNextCanResendMsgIndex(int64_t start) const {
  if (start < 0) start = 0;
  for (auto i = static_cast<size_t>(start); i < sendingMsgs_.size(); ++i)
    if (isCanResend(sendingMsgs_[i])) return static_cast<int64_t>(i);
  return -1;
}

bool KRMsgManager::isReSending(const std::string& msgIdText) const {
  return std::any_of(reSendingMessageQueue_.begin(), reSendingMessageQueue_.end(),
                     [&](const MsgItemPtr& m) { return m && kr_msg_manager_resend::idText(m->msgId) == msgIdText; });
}

void KRMsgManager::doReSendMessage(const MsgItemPtr& previous) {
  walkAfter(previous, std::make_shared<std::vector<uint64_t>>());
}

void KRMsgManager::walkAfter(const MsgItemPtr& previous, const std::shared_ptr<std::vector<uint64_t>>& visited) {
  if (sendingMsgs_.empty()) return;
  int64_t start = 0;
  if (previous) {
    int64_t at = getSendingMsgIndexByTag(previous->msgId);
    if (at < 0) return;
    start = at + 1;
  }
  walkFrom(start, visited);
}

void KRMsgManager::walkFrom(int64_t start, const std::shared_ptr<std::vector<uint64_t>>& visited) {
  for (;;) {
    int64_t next = getNextCanResendMsgIndex(start);
    if (next < 0) return;
    MsgItemPtr msg = sendingMsgs_[static_cast<size_t>(next)];
    if (isReSending(kr_msg_manager_resend::idText(msg->msgId)) ||
        std::find(visited->begin(), visited->end(), msg->msgId) != visited->end()) {
      start = next + 1;
      continue;
    }
    visited->push_back(msg->msgId);
    reSendingMessageQueue_.push_back(msg);
    std::weak_ptr<KRMsgManager> weak = weak_from_this();
    std::weak_ptr<KRMsgItemInfo> weakMsg = msg;
    checkMsgIsvalid(msg, [weak, weakMsg, visited](bool stored) {
      auto self = weak.lock();
      if (!self) return;
      auto m = weakMsg.lock();
      // Settled while the store was asked (its result came, or its copy came
      // back): the rest of the list still waits for this walk, which goes
      // over it again from the start, passing over what it already took.
      if (!m || self->getSendingMsgIndexByTag(m->msgId) < 0) {
        self->walkFrom(0, visited);
        return;
      }
      if (stored)
        self->reSendStep(m, visited);
      else
        self->walkAfter(m, visited);
    });
    return;
  }
}

void KRMsgManager::reSendMessage(const MsgItemPtr& msg) {
  reSendStep(msg, std::make_shared<std::vector<uint64_t>>());
}

void KRMsgManager::reSendStep(const MsgItemPtr& msg, const std::shared_ptr<std::vector<uint64_t>>& visited) {
  if (!msg) return;
  const ReSendEntry* found = reSendEntryFor(msg->msgId);
  // A message still awaiting its first result is passed over: ending the
  // walk there would leave every later message unsent while the channel
  // stays up, since only a new connection starts another walk.
  if (!found) {
    walkAfter(msg, visited);
    return;
  }
  const ReSendEntry entry = *found;
  if (onReSendForTesting) onReSendForTesting(msg, entry.rType);
  if (entry.rType == kReSendKindText) {
    sendTextMsgWithMsg(msg, entry.conversation, entry.type);
  } else if (entry.rType == kReSendKindFile) {
    if (const FileSendParams* params = reSendFileParamsFor(msg->msgId)) {
      FileSendParams copy = *params;
      sendFileWithMsg(msg, copy);
    }
  }
  walkAfter(msg, visited);
}

// --- Restart ---------------------------------------------------------------------------

void KRMsgManager::restoreUnfinishedMsgs() {
  if (!msgDataBase_) return;
  for (const auto& msg : msgDataBase_->getUnfinishedOwnMessages()) {
    if (getSendingMsgIndexByTag(msg->msgId) >= 0 || !isCanResend(msg)) continue;
    if (msg->msgType == KRMsgType::kVoice) continue;  // the chat screen resends voice
    auto conversation = msg->peerUserId ? getAndCreateConversationByUserId(*msg->peerUserId) : nullptr;
    if (!conversation) continue;
    const std::string key = kr_msg_manager_resend::idText(msg->msgId);
    if (msg->msgType == KRMsgType::kPicture) {
      const std::string picture = KRChatFiles::getImageStorePathWithMsgId(msg->msgId);
      const std::string thumbnail = KRChatFiles::getThumbImageStorePathWithMsgId(msg->msgId);
      if (picture.empty() || thumbnail.empty() || !base::file::exists(picture) || !base::file::exists(thumbnail))
        continue;
      FileSendParams params;
      params.conversation = conversation;
      params.tuid = conversation->groupChat() ? conversation->groupId() : conversation->peerId;
      params.fileName = picture;
      params.nailFile = thumbnail;
      params.fileType = KRMsgType::kPicture;
      params.timeout = kReSendFileTimeout;
      params.tag = static_cast<int32_t>(tagForMsgId(msg->msgId));
      reSendMessageQueue_[key] = ReSendEntry{conversation, KRMsgType::kPicture, kReSendKindFile,
                                             std::make_shared<const FileSendParams>(std::move(params))};
    } else {
      reSendMessageQueue_[key] = ReSendEntry{conversation, msg->msgType, kReSendKindText};
    }
    // The conversation's row shows the same object the resend settles.
    MsgItemPtr listed = msg;
    if (auto latest = conversation->latestMsg(); latest && latest->msgId == msg->msgId) {
      latest->msgStatus = msg->msgStatus;
      listed = latest;
    }
    sendingMsgs_.push_back(listed);
  }
  publishSendingIds();
  // What waits from an earlier run waits its time-out again from now.
  for (const auto& msg : sendingMsgs_) {
    const ReSendEntry* entry = reSendEntryFor(msg->msgId);
    if (entry && entry->rType == kReSendKindText) armSendWaitTimeout(msg);
  }
  if (!sendingMsgs_.empty()) PLX_LOG_INFO("{} unfinished own messages wait for the next connection", sendingMsgs_.size());
}

// --- Own items coming back -------------------------------------------------------------

bool KRMsgManager::reconcileOwnItem(const MsgItemPtr& item) {
  if (!item || !item->isSender || !item->serMsgId() || item->serMsgId()->empty()) return false;
  const std::string iden = kr_msg_manager_resend::messageIdenOf(*item);
  if (iden.empty()) return false;
  for (const auto& m : sendingMsgs_) {
    if (kr_msg_manager_resend::messageIdenOf(*m) != iden) continue;
    MsgItemPtr local = m;  // settling takes it out of the list
    settleReconciled(local, item);
    return true;
  }
  if (!msgDataBase_ || !item->peerUserId) return false;
  for (const auto& stored : msgDataBase_->getOwnMessagesWithIden(*item->peerUserId, iden)) {
    if (kr_msg_manager_resend::messageIdenOf(*stored) != iden) continue;
    if (!stored->sent()) settleReconciled(stored, item);
    return true;
  }
  return false;
}

void KRMsgManager::settleReconciled(const MsgItemPtr& local, const MsgItemPtr& item) {
  // Delivered after all: a failure reported for a lost result no longer holds.
  local->msgStatus = (local->msgStatus & ~kStatusFailed) | kStatusSent;
  local->createTime = item->createTime;
  local->setSerMsgId(item->serMsgId());
  if (msgDataBase_) (void)msgDataBase_->updateMessage(local);  // logged by the store
  if (int64_t index = getSendingMsgIndexByTag(local->msgId); index >= 0)
    sendingMsgs_.erase(sendingMsgs_.begin() + index);
  removeReSendMessage(local);
  auto conversation = local->peerUserId ? getConversationByUserId(*local->peerUserId) : nullptr;
  if (conversation) conversation->handleUpdateMsg(local);
  // Every listener: a chat screen still shows this message as under way.
  if (messageListeners_)
    for (const auto& l : messageListeners_->copy()) l->msgsUpdated({local}, conversation);
  PLX_LOG_INFO("own message {} settled by its copy from the service", local->msgId);
}

}  // namespace parlix
