#include "Engine/Model/KRConversationInfo.h"

#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PinyinUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/NotificationCenter.h"

namespace parlix {

namespace kr_conversation_info {

// The greeting and new-friend conversations count sources, not items.
bool countsSources(const std::string& peerId) { return peerId == "4" || peerId == "6"; }

}  // namespace kr_conversation_info

KRConversationInfo::KRConversationInfo(std::string peerId, Text userName) : peerId(std::move(peerId)) {
  setPeerName(userName);
}

KRConversationInfo::Ptr KRConversationInfo::initWithUser(std::string peerId, Text userName) {
  return std::make_shared<KRConversationInfo>(std::move(peerId), std::move(userName));
}

std::string KRConversationInfo::groupId() const { return KRCommonUtils::GroupIdFromGroupChatId(peerId); }

void KRConversationInfo::setPeerName(const Text& name) {
  if (name == peerName_) return;
  peerName_ = name;
  if (name) pinyinDueFor_ = name;
}

const std::string& KRConversationInfo::pinyinPeerName() const {
  if (pinyinDueFor_) {
    pinyinPeerName_ = PinyinUtils::Unicode2Pinyin(*pinyinDueFor_);
    pinyinDueFor_.reset();
  }
  return pinyinPeerName_;
}

KRConversationInfo::Text KRConversationInfo::peerAvatar() const {
  if (peerAvatar_) return peerAvatar_;
  if (auto latest = latestMsg()) return latest->peerAvatar;
  return std::nullopt;
}

bool KRConversationInfo::groupChat() {
  if (groupChat_) return true;
  {
    // Read in place: the list asks this of every row several times.
    std::lock_guard lock(latestMsgMutex_);
    if (latestMsg_) return latestMsg_->isGroupMsg;
  }
  if (peerId.size() >= 2 && peerId[0] == 'G') {
    groupChat_ = true;
    return true;
  }
  return false;
}

int32_t KRConversationInfo::sortType() {
  if (!groupChat()) return 0;
  auto manager = EngineServices::msgManager();
  if (!manager) return 0;
  return manager->remindTagAtGroup(groupId()) == kNotifyShielded ? kNotifyShielded : 0;
}

int32_t KRConversationInfo::remindIndexWith(const Text& remindName) {
  if (!remindName) return kNotifyNotSet;
  std::string lower = *remindName;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto& types = KRCommonUtils::groupMsgRemindTypes();
  auto it = std::find(types.begin(), types.end(), lower);
  return it == types.end() ? 0 : static_cast<int32_t>(it - types.begin());
}

int32_t KRConversationInfo::msgNotifyType() {
  if (msgNotifyType_ != kNotifyNotSet || !groupChat()) return msgNotifyType_;
  auto groups = EngineServices::groupsManager();
  auto group = groups ? groups->getGroupInfoByGid(groupId()) : nullptr;
  if (!group) return 0;
  const auto& remind = group->groupremind();
  if (!remind || remind->empty()) return 0;
  msgNotifyType_ = remindIndexWith(remind);
  return msgNotifyType_;
}

KRConversationInfo::MsgPtr KRConversationInfo::latestMsg() const {
  std::lock_guard lock(latestMsgMutex_);
  return latestMsg_;
}

void KRConversationInfo::setLatestMsg(MsgPtr msg) {
  std::lock_guard lock(latestMsgMutex_);
  latestMsg_ = std::move(msg);
}

int32_t KRConversationInfo::msgSequece() const {
  auto latest = latestMsg();
  int32_t latestSequence = latest ? latest->msgSequece() : 0;
  if (msgSequece_ > latestSequence) return msgSequece_;
  return latestSequence != 0 ? latestSequence : 1;
}

void KRConversationInfo::setConversationType(int32_t type, bool needSave) {
  conversationType_ = type;
  if (!needSave) return;
  if (auto manager = EngineServices::msgManager()) manager->setConversationIsChatRoom(type, peerId);
}

uint64_t KRConversationInfo::latestMsgTime() const {
  uint64_t latestTime = 0;
  {
    std::lock_guard lock(latestMsgMutex_);
    if (latestMsg_) latestTime = latestMsg_->createTime;
  }
  if (msgNotifyType_ == kNotifyShielded && unreadedNum >= 1 && latestMsgRecvTime_ != 0)
    return latestMsgRecvTime_;
  if (peerId != kShieldGroupPeerId) return latestTime;
  return std::max(latestMsgRecvTime_, latestTime);
}

void KRConversationInfo::handleNewMsg(const MsgPtr& msg) {
  if (!msg) return;
  if (!msg->peerName || msg->peerName != peerName_) setPeerName(msg->peerName);
  auto latest = latestMsg();
  if (msg->isSender && !msg->sent() && msg->svrMsgIDNum == 0 && latest)
    msg->svrMsgIDNum = latest->svrMsgIDNum;
  setLatestMsg(msg);
  if (msg->readed()) return;
  if (kr_conversation_info::countsSources(peerId)) {
    std::vector<std::string> sources;
    if (auto manager = EngineServices::msgManager())
      sources = manager->getGreetConversationUnreadedMsgUids(peerId);
    bool known = msg->ext1 && std::find(sources.begin(), sources.end(), *msg->ext1) != sources.end();
    if (!known) unreadedNum++;
  } else {
    unreadedNum++;
  }
  shieldhasNewMsgs = true;
}

void KRConversationInfo::handleNewMsgs(const std::vector<MsgPtr>& msgs) {
  for (const auto& msg : msgs) handleNewMsg(msg);
}

void KRConversationInfo::addMsg(const MsgPtr& msg) {
  if (!msg) return;
  peerId = msg->peerUserId.value_or("");
  if (msg->peerName) setPeerName(msg->peerName);
  setLatestMsg(msg);
}

void KRConversationInfo::handleUpdateLatestMsg(const MsgPtr& msg) {
  if (msg) setLatestMsg(msg);
}

void KRConversationInfo::handleUpdateMsg(const MsgPtr& msg) {
  auto latest = latestMsg();
  if (msg && latest && msg->msgId == latest->msgId) setLatestMsg(msg);
}

void KRConversationInfo::deleteMsgItem(const MsgPtr& msg) {
  if (!msg) return;
  if (auto manager = EngineServices::msgManager()) manager->deleteMsgWithMsgItem(msg, peerId);
  removeMsgItem(msg->msgId);
}

void KRConversationInfo::removeMsgItem(uint64_t msgId) {
  std::lock_guard lock(latestMsgMutex_);
  if (latestMsg_ && latestMsg_->msgId == msgId) latestMsg_.reset();
}

void KRConversationInfo::markAllMessageReaded() {
  if (unreadedNum == 0) return;
  unreadedNum = 0;
  if (auto latest = latestMsg()) latest->setReaded(true);
  auto self = weak_from_this().lock();
  if (auto manager = EngineServices::msgManager(); manager && self) manager->setMsgReadedForConversation(self);
}

void KRConversationInfo::clearAllMsg() {
  unreadedNum = 0;
  if (auto manager = EngineServices::msgManager()) manager->clearAllMsgsByUserId(peerId);
}

void KRConversationInfo::setAllMsgsReaded(const std::vector<MsgPtr>& msgs) {
  for (const auto& msg : msgs)
    if (msg && !msg->readed()) msg->setReaded(true);
}

std::vector<KRConversationInfo::MsgPtr> KRConversationInfo::getLocalLatestMessagesCount(int count) {
  auto manager = EngineServices::msgManager();
  if (!manager) return {};
  return manager->getLocalLatestMessagesForUserId(peerId, count);
}

void KRConversationInfo::changeMsgNotifyStyle(int32_t mode) {
  msgNotifyType_ = mode;
  auto self = weak_from_this().lock();
  if (unreadedNum != 0) {
    if (auto manager = EngineServices::msgManager(); manager && self) manager->changeMsgNotifyStyle(self);
    return;
  }
  base::NotificationCenter::defaultCenter().post(kGroupNoticeTypeChangedNotification, this, nullptr, self);
}

int KRConversationInfo::compareByTime(const KRConversationInfo& other) const {
  auto mine = static_cast<int64_t>(latestMsgTime());
  auto theirs = static_cast<int64_t>(other.latestMsgTime());
  return theirs < mine ? -1 : (theirs > mine ? 1 : 0);
}

int KRConversationInfo::compareByPeedId(const KRConversationInfo& other) const {
  int c = peerId.compare(other.peerId);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace parlix
