// The receiving half of the message manager: received items become messages,
// duplicates are dropped, and new messages are pooled and handed on in
// batches (one store write and one pass over the listeners per quiet spell).

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/av/SystemSound.h"
#include "platform/base/Clock.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Application.h"

namespace parlix {

namespace kr_msg_manager_receive {

using nlohmann::json;

std::string textOf(const base::Data& data) { return std::string(data.begin(), data.end()); }

base::Data dataOf(const std::string& text) { return base::Data(text.begin(), text.end()); }

// Null for plain text.
json parseJson(const std::string& text) { return base::json::parse(text).value_or(json()); }

std::string stringAt(const json& dic, const char* key) {
  if (!dic.is_object()) return {};
  auto it = dic.find(key);
  if (it == dic.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return {};
}

int32_t bodyType(const json& body) {
  if (!body.is_object()) return KRMsgType::kText;
  auto it = body.find("id");
  if (it == body.end()) return 0;
  if (it->is_number()) return static_cast<int32_t>(it->get<double>());
  if (it->is_string()) return static_cast<int32_t>(std::atoll(it->get<std::string>().c_str()));
  return 0;
}

bool isSystemNoticePeer(const std::string& peerId) { return peerId == "2" || peerId == "3"; }

std::optional<base::Data> nonEmpty(const base::Data& data) {
  return data.empty() ? std::nullopt : std::optional<base::Data>(data);
}

}  // namespace kr_msg_manager_receive

std::optional<std::string> KRMsgManager::bodyInPlaceOfUnreadable(const std::string& text) {
  if (!base::json::nestsTooDeeply(text)) return std::nullopt;
  return base::json::write(
      {{"id", KRMsgType::kCustomBody},
       {"body", {{"type", KRMsgItemInfo::kKindRichContent}, {"data", {{"contents", nlohmann::json::array()}}}}}});
}

bool KRMsgManager::isReservedSender(const std::string& uid) {
  // Like longLongValue: leading digits count, anything else reads as 0.
  int64_t value = 0;
  const char* begin = uid.data();
  const char* end = begin + uid.size();
  while (begin != end && *begin == ' ') ++begin;
  if (begin != end && *begin == '+') ++begin;
  (void)std::from_chars(begin, end, value);
  const auto wide = static_cast<uint64_t>(value);
  return wide >= 8 && wide <= 999;
}

// --- Entries from the engine ------------------------------------------------------

void KRMsgManager::onRecvMsg(YondaSDK*, const std::string& messageId, const std::string& fromUid,
                             const std::string& toUid, int32_t filetype, int32_t time, const base::Data& content,
                             const base::Data& extBody, const Err&) {
  if (isReservedSender(fromUid)) return;
  parseMsg({.messageId = messageId, .fromUid = fromUid, .toUid = toUid, .filetype = filetype, .time = time,
            .content = content, .extBody = extBody});
}

void KRMsgManager::onRecvGroupMsg(YondaSDK*, const std::string& messageId, const std::string& groupPeerId,
                                  const std::string& fromUid, int32_t filetype, int32_t time,
                                  const std::string& content, const std::optional<nlohmann::json>&,
                                  const std::string& extBody, const Err&) {
  parseMsg({.messageId = messageId, .fromUid = fromUid, .gid = groupPeerId, .filetype = filetype, .time = time,
            .content = kr_msg_manager_receive::dataOf(content), .extBody = kr_msg_manager_receive::dataOf(extBody)});
}

void KRMsgManager::onRecvFile(YondaSDK*, const std::string& messageId, const std::string& fromUid,
                              const std::string& toUid, int32_t filetype, int32_t time, const std::string& fileId,
                              const base::Data& thumbnail, const base::Data& extBody, uint64_t filelength,
                              uint32_t pieceSize, const Err&) {
  parseMsg({.messageId = messageId, .fromUid = fromUid, .toUid = toUid, .filetype = filetype, .fileId = fileId,
            .thumbnail = kr_msg_manager_receive::nonEmpty(thumbnail), .filelength = filelength, .pieceSize = pieceSize, .time = time,
            .extBody = extBody});
}

void KRMsgManager::onRecvGroupFile(YondaSDK*, const std::string& messageId, const std::string& groupPeerId,
                                   const std::string& fromUid, int32_t filetype, int32_t time,
                                   const std::string& fileId, const base::Data& thumbnail, const base::Data& extBody,
                                   uint64_t filelength, uint32_t pieceSize, const Err&) {
  parseMsg({.messageId = messageId, .fromUid = fromUid, .gid = groupPeerId, .filetype = filetype, .fileId = fileId,
            .thumbnail = kr_msg_manager_receive::nonEmpty(thumbnail), .filelength = filelength, .pieceSize = pieceSize, .time = time,
            .extBody = extBody});
}

void KRMsgManager::onRecvVoice(YondaSDK*, const std::string& messageId, const std::string& fromUid,
                               const std::string& toUid, const std::string& spanId, int32_t sequenceNo, int32_t time,
                               const base::Data& content, const base::Data& extBody, const Err&) {
  parseMsg({.messageId = messageId, .fromUid = fromUid, .toUid = toUid, .filetype = kItemVoice, .spanId = spanId,
            .sequenceNo = sequenceNo, .time = time, .content = content, .extBody = extBody});
}

void KRMsgManager::onRecvGroupVoice(YondaSDK*, const std::string& messageId, const std::string& groupPeerId,
                                    const std::string& fromUid, const std::string& spanId, int32_t sequenceNo,
                                    int32_t time, const base::Data& content, const base::Data& extBody, const Err&) {
  parseMsg({.messageId = messageId, .fromUid = fromUid, .gid = groupPeerId, .filetype = kItemVoice, .spanId = spanId,
            .sequenceNo = sequenceNo, .time = time, .content = content, .extBody = extBody});
}

// --- Parsing ------------------------------------------------------------------------

// The service tells a member who left of its own leaving too; the group and
// its conversation are already gone here, and must not come back with it.
namespace kr_msg_manager_receive {
bool isOwnLeaveNotice(const base::Data& content, const std::string& uid) {
  auto item = base::json::parse(std::string(content.begin(), content.end()));
  if (!item || !item->is_object()) return false;
  const int type = base::json::intForKey(*item, "id");
  if (type != KRMsgType::kGroupMemberLeft && type != KRMsgType::kGroupMemberRemoved) return false;
  const auto user = base::json::dictForKey(base::json::dictForKey(*item, "body"), "user");
  const std::string who = base::json::stringForKey(user, "id", base::json::stringForKey(user, "uid"));
  return who == uid;
}

// The member a joining or leaving event of a group is about.
std::string memberOfEvent(const nlohmann::json& body) {
  const auto user = base::json::dictForKey(base::json::dictForKey(body, "body"), "user");
  return base::json::stringForKey(user, "id", base::json::stringForKey(user, "uid"));
}
}  // namespace kr_msg_manager_receive

void KRMsgManager::parseMsg(const ReceivedItem& item) {
  if (isReservedSender(item.fromUid)) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  const bool own = engine && !engine->uid().empty() && item.fromUid == engine->uid();
  if (own && item.gid && !item.gid->empty() && kr_msg_manager_receive::isOwnLeaveNotice(item.content, engine->uid())) return;
  std::string peerId;
  if (item.gid && !item.gid->empty())
    peerId = *item.gid;
  else if (own)
    peerId = item.toUid.value_or("");
  else
    peerId = item.fromUid;
  if (peerId.empty()) return;
  ConversationPtr conversation = getAndCreateConversationByUserId(peerId);
  if (conversation && item.isSubscribeMsg) conversation->setConversationType(3, false);
  const bool isGroup = item.gid && !item.gid->empty();

  auto base = [&]() {
    auto msg = std::make_shared<KRMsgItemInfo>();
    msg->msgId = getMsgId();
    if (conversation) {
      msg->peerUserId = conversation->peerId;
      msg->peerName = conversation->peerName();
      msg->peerAvatar = conversation->peerAvatar();
    } else {
      msg->peerUserId = peerId;
    }
    msg->createTime = static_cast<uint64_t>(static_cast<int64_t>(item.time));
    msg->isSender = own;
    if (own) {
      msg->setSent(true);
      msg->setReaded(true);
    }
    msg->setExtContent(kr_msg_manager_receive::textOf(item.extBody));
    msg->setSerMsgId(item.messageId);
    msg->senderUserId = item.fromUid;
    msg->isGroupMsg = isGroup;
    return msg;
  };

  switch (item.filetype) {
    case kItemText:
    case kItemTyped: {
      std::string text = kr_msg_manager_receive::textOf(item.content);
      if (auto stand = bodyInPlaceOfUnreadable(text)) {
        PLX_LOG_WARN("item {} from {}: a body of {} bytes nested too deeply to read, kept as an unknown message",
                     item.messageId, item.fromUid, text.size());
        text = std::move(*stand);
      }
      const nlohmann::json body = kr_msg_manager_receive::parseJson(text);
      // Group events (members joining or leaving, roles, properties) come as
      // typed bodies in the group's folder: the chat and the list draw them
      // as system lines and the chat updates its members from them.
      const bool groupEvent = isGroup && body.is_object() && KRMsgItemInfo::isGroupEventType(kr_msg_manager_receive::bodyType(body));
      if (!groupEvent && (!isKnowMsgType(body) || !KRMsgItemInfo::isKnownMsgWhisperType(body))) return;
      if (!conversation) return;
      auto msg = base();
      msg->msgType = kr_msg_manager_receive::bodyType(body);
      // The service sends a group event from the member who acted: the user's
      // own joining or renaming is still the group's notice line, not a
      // message of the user's (it stays read).
      if (groupEvent) msg->isSender = false;
      // The user back in a group the service had refused a send in: its
      // chat takes input again.
      if (groupEvent && msg->msgType == KRMsgType::kGroupMemberJoined && engine &&
          kr_msg_manager_receive::memberOfEvent(body) == engine->uid())
        setGroupLeft(conversation->groupId(), false);
      // A rename reaches every list row, the chat open or not; the name is
      // taken from the service's record, not from what a member's item says.
      if (groupEvent && msg->msgType == KRMsgType::kGroupPropertyChanged) fetchGroupRecord(conversation->groupId());
      // Who left leaves the member cache, the chat open or not, so pickers
      // and grids read from it no longer offer him; an open temporary chat
      // does this itself as it renames the chat after its members.
      if (groupEvent &&
          (msg->msgType == KRMsgType::kGroupMemberLeft || msg->msgType == KRMsgType::kGroupMemberRemoved) &&
          !isTempGroup(conversation->groupId())) {
        const std::string who = kr_msg_manager_receive::memberOfEvent(body);
        if (!who.empty()) deleteGroupMemberFromLocalGcvs(who, conversation->groupId());
      }
      if (isGroup && !body.is_null()) msg->setMsgDic(body);
      msg->setMsgBody(text);
      if (msg->msgType == KRMsgType::kEventBody) {
        if (recvMsgState(msg) == -1) msg->setReaded(true);
        if (!recvEventMsg(msg, conversation)) return;
      } else if (msg->msgType == KRMsgType::kEventBodyPeer4 || msg->msgType == KRMsgType::kEventBodyPeer6) {
        (void)recvEventMsg(msg, conversation);
      }
      if (!body.is_null()) {
        std::string bsid = kr_msg_manager_receive::stringAt(body, "business_id");
        if (!bsid.empty()) msg->bsid = bsid;
      }
      if (!isGroup && (conversation->peerId == "6" || conversation->peerId == "4")) {
        auto src = body.is_object() ? body.value("source", nlohmann::json()) : nlohmann::json();
        std::string sourceId = kr_msg_manager_receive::stringAt(src, "id");
        if (!sourceId.empty()) msg->ext1 = sourceId;
      }
      (void)recvMsgState(msg);
      handleNewMsg(msg, conversation);
      return;
    }
    case kItemVoice: {
      if (!conversation || !item.spanId) return;
      if (!onVoiceMsgReady) {
        std::weak_ptr<KRMsgManager> weak = weak_from_this();
        onVoiceMsgReady = [weak](const MsgItemPtr& msg, const ConversationPtr& c) {
          if (auto self = weak.lock()) self->handleNewMsg(msg, c);
        };
      }
      auto msg = base();
      // A union voice comes whole in one item: there is nothing to wait for.
      if (item.isSubscribeMsg) msg->recvAudioTimeOut = kVoiceCompletionTicks;
      Text ext;
      if (!item.extBody.empty()) ext = kr_msg_manager_receive::textOf(item.extBody);
      recvVoicePiece(msg, conversation, *item.spanId, item.sequenceNo, item.content, ext);
      return;
    }
    case kItemPicture: {
      if (!conversation) return;
      auto msg = base();
      msg->msgType = KRMsgType::kPicture;
      nlohmann::json file = {{"fileid", item.fileId.value_or("")},
                   {"length", std::to_string(item.filelength)},
                   {"pieceSize", std::to_string(item.pieceSize)}};
      // A file id that is not UTF-8 must not throw out of the parser.
      msg->setMsgBody(base::json::write(file));
      if (item.thumbnail) {
        const std::string path = KRChatFiles::getThumbImageStorePathWithMsgId(msg->msgId);
        base::Error error;
        if (path.empty() || !base::file::writeAtomically(path, *item.thumbnail, &error))
          PLX_LOG_WARN("thumbnail of message {} not written", msg->msgId);
      }
      (void)recvMsgState(msg);
      handleNewMsg(msg, conversation);
      return;
    }
    default:
      return;
  }
}

int KRMsgManager::recvMsgState(const MsgItemPtr& msg) {
  if (!msg) return -1;
  const nlohmann::json& ext = msg->extContentDic();
  if (!ext.is_object() || !ext.contains("stat")) return -1;
  if (kr_msg_manager_receive::stringAt(ext, "stat") == "read") {
    msg->setReaded(true);
    return 1;
  }
  return 0;
}

// --- Taking messages in -------------------------------------------------------------

void KRMsgManager::handleNewMsg(const MsgItemPtr& msg, const ConversationPtr& given) {
  if (!msg || !given) return;
  // A voice put together for storing that is a copy is done with.
  auto copy = [&] { voiceStored(msg); };
  // An own item the service hands back (its confirmation was lost with the
  // channel) settles the local message instead of being stored again.
  if (msg->isSender && reconcileOwnItem(msg)) return copy();
  const std::string serverId = msg->serMsgId().value_or("");
  if (!serverId.empty()) {
    auto latest = given->latestMsg();
    if (latest && latest->serMsgId() && *latest->serMsgId() == serverId) return copy();
  }
  auto& ids = chatFiles_->latestMsgsId();
  if (!serverId.empty() && std::find(ids.begin(), ids.end(), serverId) != ids.end()) return copy();
  std::string iden;
  if (!msg->isSender) {
    const nlohmann::json& ext = msg->extContentDic();
    if (ext.is_object() && !ext.empty()) iden = kr_msg_manager_receive::stringAt(ext, "message_iden");
  }
  // Stored by an earlier run: the service hands an item again until the
  // client confirms it, and a client that ended abruptly never did; a sender
  // may send it again under a new server id. The reply's look into the store
  // answers for it, else one look for both keys.
  if ((!serverId.empty() || !iden.empty()) && msgDataBase_) {
    bool stored = false;
    auto answer = arrivalAnswers_.end();
    if (!arrivalAnswers_.empty())
      answer = arrivalAnswers_.find(
          arrivalKey(given->peerId, serverId, msg->isSender ? std::string() : msg->extContent().value_or("")));
    if (answer != arrivalAnswers_.end()) {
      stored = answer->second;
      arrivalAnswers_.erase(answer);
    } else {
      stored = msgDataBase_->storedMsgIdOfArrival(given->peerId, serverId, iden) != 0;
    }
    if (stored) return copy();
  }
  if (!serverId.empty()) {
    ids.push_back(serverId);
    if (ids.size() > kMaxLatestMsgsIds) ids.erase(ids.begin(), ids.begin() + kTrimmedMsgsIds);
  }
  if (!iden.empty()) {
    auto& idens = chatFiles_->lastestMsgIdentifies();
    if (std::find(idens.begin(), idens.end(), iden) != idens.end()) return copy();
    if (idens.size() >= kMaxMsgIdens) idens.erase(idens.begin(), idens.begin() + kTrimmedMsgIdens);
    idens.push_back(iden);
  }
  // Only a message that passed the duplicate checks may replace a stored
  // notice: a repeated delivery must not delete its own stored copy.
  if (msg->bsid && !msg->bsid->empty()) replaceStoredNoticeByBsid(msg, given);

  lastMsgTick_ = base::Clock::uptime();

  auto pooled = receivedMsgsPool_.end();
  if (msg->bsid && !msg->bsid->empty())
    pooled = std::find_if(receivedMsgsPool_.begin(), receivedMsgsPool_.end(),
                          [&](const MsgItemPtr& m) { return m->bsid && *m->bsid == *msg->bsid; });

  auto conversation = getAndCreateConversationByUserId(given->peerId);
  if (!conversation) conversation = given;
  if (pooled != receivedMsgsPool_.end()) {
    conversation->deleteMsgItem(*pooled);
    *pooled = msg;
  } else {
    msg->setMsgSequece(conversation->msgSequece());
    receivedMsgsPool_.push_back(msg);
  }
  conversation->handleNewMsg(msg);

  if (msg->isSender) {
    publishSendingIds();  // a file send lists its message before taking it in
    // Stored before it is sent: the send's result updates the stored row.
    doHandleNewMsg(/*saveNow=*/true);
    return;
  }
  if (msg->isGroupMsg) refreshMemberCacheFrom(msg, conversation);
  if (!receiveMsgTimer_) {
    std::weak_ptr<KRMsgManager> weak = weak_from_this();
    receiveMsgTimer_ = base::Timer::scheduled(kReceivePoolTick, true, [weak](base::Timer&) {
      if (auto self = weak.lock()) self->receiveMsgTimerInterval();
    });
  }
}

std::string KRMsgManager::arrivalKey(const std::string& peerId, const std::string& serverId, const std::string& ext) {
  std::string key;
  key.reserve(peerId.size() + serverId.size() + ext.size() + 2);
  key.append(peerId).push_back('\0');
  key.append(serverId).push_back('\0');
  key.append(ext);
  return key;
}

void KRMsgManager::lookUpArrivingItems(const std::vector<ArrivingItem>& items) {
  arrivalAnswers_.clear();
  if (!msgDataBase_ || items.empty()) return;
  std::vector<KRMsgDataBase::ArrivalKey> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back({item.peerId, item.serverId, item.extContent});
  // Unanswered (the store failed), each item looks on its own.
  const auto stored = msgDataBase_->storedArrivals(keys);
  if (!stored) return;
  for (size_t i = 0; i < items.size(); ++i)
    arrivalAnswers_[arrivalKey(items[i].peerId, items[i].serverId, items[i].extContent)] = (*stored)[i];
}

void KRMsgManager::replaceStoredNoticeByBsid(const MsgItemPtr& msg, const ConversationPtr& conversation) {
  if (!kr_msg_manager_receive::isSystemNoticePeer(conversation->peerId) || !msgDataBase_) return;
  auto store = msgDataBase_;
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  const std::string peerId = conversation->peerId;
  const std::string bsid = *msg->bsid;
  const uint64_t newId = msg->msgId;
  base::globalQueue().async([store, weak, peerId, bsid, newId] {
    auto stored = store->querySingleMsgBy(peerId, bsid);
    if (!stored || stored->msgId == newId) return;
    base::mainQueue().async([weak, peerId, stored] {
      auto self = weak.lock();
      if (!self) return;
      if (auto c = self->getConversationByUserId(peerId)) c->deleteMsgItem(stored);
    });
  });
}

void KRMsgManager::refreshMemberCacheFrom(const MsgItemPtr& msg, const ConversationPtr& conversation) {
  if (!msg->extContent()) return;
  const nlohmann::json& ext = msg->extContentDic();
  if (!ext.is_object()) return;
  auto it = ext.find("uinfo");
  if (it == ext.end() || !it->is_object()) return;
  const nlohmann::json& uinfo = *it;
  const std::string uid = kr_msg_manager_receive::stringAt(uinfo, "id");
  // Only the sender describes itself: nobody renames another member.
  if (uid.empty() || uid != msg->senderUserId.value_or("")) return;
  const std::string groupId = conversation->groupId();
  if (groupId.empty()) return;
  const std::string mark = kr_msg_manager_receive::stringAt(uinfo, "group_mark");
  const std::string nickname = kr_msg_manager_receive::stringAt(uinfo, "nickname");
  const std::string cachedMark = getSenderUserGroupNicknameBy(uid, groupId).value_or("");
  const auto cachedNick = getSenderUserNickNameBy(uid, groupId);
  if (cachedMark == mark && cachedNick && *cachedNick == nickname) return;
  auto user = std::make_shared<KRUserInfo>();
  user->setUserInfoByJsonDic(uinfo);
  user->bChangeGroupNickName = true;
  setGroupMemberToLocalGcvs(user, groupId);
}

// --- The pool ---------------------------------------------------------------------

bool KRMsgManager::receiveTimerArmedForTesting() const { return receiveMsgTimer_ && receiveMsgTimer_->isValid(); }

void KRMsgManager::receiveMsgTimerInterval() {
  if (base::Clock::uptime() - lastMsgTick_ <= kReceivePoolQuiet) return;
  if (receiveMsgTimer_) receiveMsgTimer_->invalidate();
  receiveMsgTimer_.reset();
  doHandleNewMsg();
}

namespace kr_msg_manager_receive {

// After a batch save that failed: the received messages of the batch the
// store does not hold (a full disk refuses the whole batch; one record can
// also fail alone).
std::vector<KRMsgManager::MsgItemPtr> receivedNotStored(const std::shared_ptr<KRMsgDataBase>& store,
                                                      const std::vector<KRMsgManager::MsgItemPtr>& batch) {
  std::vector<KRMsgManager::MsgItemPtr> out;
  for (const auto& m : batch)
    // Own items the service hands back are received too; an own message
    // being sent is failed by its send.
    if ((!m->isSender || m->sent()) && (!store || !store->getMessage(std::to_string(m->msgId)))) out.push_back(m);
  return out;
}

}  // namespace kr_msg_manager_receive

void KRMsgManager::doHandleNewMsg(bool saveNow) {
  // The SDK's questions about the items in this pool are answered by its save.
  std::vector<std::function<void(bool)>> questions;
  questions.swap(keptQuestions_);
  if (receivedMsgsPool_.empty()) {
    if (!questions.empty()) receivedSaveEnded(false, true, std::move(questions), {});
    return;
  }
  ringForPool(receivedMsgsPool_);
  std::vector<MsgItemPtr> batch;
  batch.swap(receivedMsgsPool_);
  // The conversation rows go into the batch's transaction: one sync of the
  // file per hand-on instead of one more per conversation.
  std::vector<ConversationPtr> rows;
  for (const auto& m : batch) {
    auto c = getAndCreateConversationByUserId(m->peerUserId.value_or(""));
    if (c && std::find(rows.begin(), rows.end(), c) == rows.end()) rows.push_back(c);
  }
  auto store = msgDataBase_;
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  // Items the store holds already (handed again by the service) are left out
  // by the save itself, in its transaction.
  std::vector<KRMsgDataBase::StoredCopy> copies;
  // Without a store nothing is kept.
  base::Error error = storeOpenError_.value_or(base::Error{});
  bool stored = false;
  const bool savedAlready = saveNow && store;
  if (savedAlready) stored = store->saveMessages(batch, rows, &error, &copies);  // logged by the store
  // One batch saved at a time, in order: a question answered by this save
  // is answered after every save before it.
  if (!receiveSaveQueue_) receiveSaveQueue_ = base::SerialQueue::make("msgReceiveSave");
  auto asked = std::make_shared<std::vector<std::function<void(bool)>>>(std::move(questions));
  savingQuestions_ = asked;
  receiveSaveQueue_->async([store, weak, batch = std::move(batch), rows = std::move(rows),
                            copies = std::move(copies), stored, savedAlready, error, asked]() mutable {
    if (store && !savedAlready) stored = store->saveMessages(batch, rows, &error, &copies);  // logged by the store
    std::vector<MsgItemPtr> unstored;
    if (!stored) unstored = kr_msg_manager_receive::receivedNotStored(store, batch);
    std::vector<MsgItemPtr> left;
    for (const auto& copy : copies) left.push_back(copy.msg);
    // Peers in order of their first message in the pool; what is taken back
    // is not shown.
    std::vector<std::pair<std::string, std::vector<MsgItemPtr>>> byPeer;
    for (const auto& m : batch) {
      const std::string peer = m->peerUserId.value_or("");
      auto it = std::find_if(byPeer.begin(), byPeer.end(), [&](const auto& p) { return p.first == peer; });
      if (it == byPeer.end()) it = byPeer.emplace(byPeer.end(), peer, std::vector<MsgItemPtr>{});
      if (std::find(left.begin(), left.end(), m) == left.end() &&
          std::find(unstored.begin(), unstored.end(), m) == unstored.end())
        it->second.push_back(m);
    }
    // The questions hear whether the received messages were all stored (a
    // refused own message is failed by its send).
    base::mainQueue().async([weak, batch = std::move(batch), byPeer = std::move(byPeer), left = std::move(left),
                             unstored = std::move(unstored), stored, error, asked]() mutable {
      auto self = weak.lock();
      if (!self) {
        for (auto& question : *asked) question(false);
        return;
      }
      if (self->savingQuestions_ == asked) self->savingQuestions_.reset();
      self->takeBackStoredCopies(left);
      self->takeBackUnstored(unstored);
      for (const auto& m : batch) {
        if (std::find(unstored.begin(), unstored.end(), m) != unstored.end())
          self->voiceNotStored(m);
        else
          self->voiceStored(m);
      }
      for (const auto& [peer, msgs] : byPeer) {
        auto conversation = self->getAndCreateConversationByUserId(peer);
        if (!conversation) continue;
        if (!self->messageListeners_) continue;
        const auto& peerMsgs = msgs;
        for (const auto& l : self->messageListeners_->copy()) {
          if (!peerMsgs.empty()) l->msgsAdded(peerMsgs, conversation);
          l->conversationUnreadedNumChange(conversation);
        }
      }
      self->receivedSaveEnded(stored, unstored.empty(), std::move(*asked), error);
    });
  });
}

void KRMsgManager::takeBackStoredCopies(const std::vector<MsgItemPtr>& copies) {
  for (const auto& copy : copies) {
    auto conversation = getConversationByUserId(copy->peerUserId.value_or(""));
    if (!conversation) continue;
    if (!copy->readed() && conversation->unreadedNum > 0) --conversation->unreadedNum;
    auto latest = conversation->latestMsg();
    if (!latest || latest->msgId != copy->msgId) continue;
    // The save wrote the row with the peer's latest stored message instead.
    auto stored = getLocalLatestMessagesForUserId(conversation->peerId, 1);
    if (stored.empty())
      conversation->removeMsgItem(copy->msgId);
    else
      conversation->setLatestMsg(stored.back());
  }
}

void KRMsgManager::checkMsgIsvalid(const MsgItemPtr& msg, std::function<void(bool)> callback) {
  if (!callback) return;
  auto store = msgDataBase_;
  std::weak_ptr<KRMsgItemInfo> weakMsg = msg;
  base::globalQueue().async([store, weakMsg, callback = std::move(callback)]() mutable {
    bool found = false;
    if (auto m = weakMsg.lock(); m && store) found = store->getMessage(std::to_string(m->msgId)) != nullptr;
    base::mainQueue().async([callback = std::move(callback), found] { callback(found); });
  });
}

// --- Ringing ------------------------------------------------------------------------

void KRMsgManager::ringForPool(const std::vector<MsgItemPtr>& pool) {
  for (const auto& m : pool) {
    if (m->readed()) continue;
    const std::string peer = m->peerUserId.value_or("");
    if (m->isGroupMsg) {
      const int remind = remindTagAtGroup(KRCommonUtils::GroupIdFromGroupChatId(peer));
      if (remind == 1 || remind == 2) continue;  // undisturbed or shielded
      vibrateOrRing(true);
      return;
    }
    if (peer == "1" || m->msgType == KRMsgType::kEventBody) continue;
    if (KRSettingConfig::staticInstance().isPeerInBlackMember(peer)) continue;
    vibrateOrRing(false);
    return;
  }
}

bool KRMsgManager::isInQuietHours(float from, float to, float now) {
  if (from < to) return from < now && now < to;
  return now <= to || now >= from;
}

void KRMsgManager::vibrateOrRing(bool isGroup) {
  if (ui::Application::shared().applicationState() == ui::ApplicationState::Background) return;
  auto& settings = KRSettingConfig::staticInstance();
  if (settings.bDisturbFlag()) {
    // The time of day in the device's zone, from the clock tests can move.
    const auto local = base::Calendar::components(base::Date(base::Clock::now()));
    const float now = static_cast<float>(local.hour) + static_cast<float>(local.minute) / 100.0f;
    if (isInQuietHours(settings.timeFrom(), settings.timeTo(), now)) return;
  }
  const double clock = base::Clock::uptime();
  if (!(clock - lastNotifyTs_ > KRCommonUtils::getRingPeriod())) return;
  const bool vibrate = isGroup ? settings.bGvibFlag() : settings.bVibFlag();
  const bool sound = isGroup ? settings.bGvoiceFlag() : settings.bVoiceFlag();
  const RingPlayer installed = installedRingPlayer();
  if (vibrate) {
    if (ringPlayer.playSystemSound)
      ringPlayer.playSystemSound(av::kSystemSoundID_Vibrate);
    else if (installed.playSystemSound)
      installed.playSystemSound(av::kSystemSoundID_Vibrate);
    else
      av::SystemSound::play(av::kSystemSoundID_Vibrate);
  }
  if (sound) {
    if (ringPlayer.playNewMsgSound)
      ringPlayer.playNewMsgSound();
    else if (installed.playNewMsgSound)
      installed.playNewMsgSound();
    else
      (void)av::SystemSound::playBundleSound(kNewMsgSoundFile);
  }
  lastNotifyTs_ = clock;
}

namespace kr_msg_manager_receive {
std::mutex& ringPlayerMutex() {
  static std::mutex mutex;
  return mutex;
}
KRMsgManager::RingPlayer& ringPlayerSlot() {
  static KRMsgManager::RingPlayer player;
  return player;
}
}  // namespace kr_msg_manager_receive

void KRMsgManager::installRingPlayer(RingPlayer player) {
  std::lock_guard lock(kr_msg_manager_receive::ringPlayerMutex());
  kr_msg_manager_receive::ringPlayerSlot() = std::move(player);
}

KRMsgManager::RingPlayer KRMsgManager::installedRingPlayer() {
  std::lock_guard lock(kr_msg_manager_receive::ringPlayerMutex());
  return kr_msg_manager_receive::ringPlayerSlot();
}

}  // namespace parlix
