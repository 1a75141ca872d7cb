// Message ids and sending: the extension every sent message carries, the
// send operations, the sending list and the completion that turns a send's
// result into the message's status; conversations made on demand.

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRMsgManagerJson.h"
#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace kr_msg_manager_send {

using nlohmann::json;

constexpr int32_t kContentTypeText = 1;
constexpr int32_t kContentTypeStructured = 17;
constexpr int32_t kUnionSubscribeType = 1;

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

// The integer value of a text as the service's ids are read: leading digits,
// 0 when there are none.
int64_t integerValue(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// A number, or a text holding one; `fallback` otherwise.
int64_t numberAt(const json& dict, const char* key, int64_t fallback) {
  if (!dict.is_object()) return fallback;
  auto it = dict.find(key);
  if (it == dict.end()) return fallback;
  if (it->is_number()) return it->get<int64_t>();
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  // A text without leading digits gives 0, not the fallback: "12ab" reads as 12 and "ab" as 0,
  // while an absent key, a null or an object gives the fallback. A caller that must tell missing
  // from zero, as the apistatus check does, passes -1.
  if (it->is_string()) return integerValue(it->get<std::string>());
  return fallback;
}

using msgjson::textAt;

base::Data utf8(const std::optional<std::string>& text) { return text ? base::dataFromString(*text) : base::Data(); }

}  // namespace kr_msg_manager_send

// --- The extension ---------------------------------------------------------------------

int32_t KRMsgManager::contentTypeForMsgType(int32_t msgType) {
  // Types not named here, pictures among them, go out as text, so a new type with a structured
  // body has to be added to the list.
  switch (msgType) {
    case KRMsgType::kPersonCard:
    case KRMsgType::kPlace:
    case KRMsgType::kGroupCard:
    case KRMsgType::kSpecialNotice:
    case KRMsgType::kCustomBody:
      return kr_msg_manager_send::kContentTypeStructured;
    default:
      return kr_msg_manager_send::kContentTypeText;
  }
}

// Joins uid, peer id and a number with underscores. With message id 104 and a clock reading of
// 1700000000.5 the number is 104 + 1700000000500 = 1700000000604, giving for instance
// 10001_20002_1700000000604. A second call gives another value once the clock has moved, so the
// text is made once, kept in the extension and reused by resends.
std::string KRMsgManager::messageIdenForMsgID(uint64_t msgId, const ConversationPtr& conversation) {
  auto engine = KorvaleEngine::shareInstancePtr();
  std::string uid = engine ? engine->uid() : std::string();
  // Summed in double as the peers do, so both ends agree on the value.
  auto n = static_cast<uint64_t>(static_cast<double>(msgId) + base::Clock::now() * 1000.0);
  return uid + "_" + (conversation ? conversation->peerId : std::string()) + "_" + std::to_string(n);
}

// The id is set in any case, empty when there is no engine; nickname, avatar and group_mark are
// left out when empty, so a reader finds those keys only with a value. A temporary group gets no
// group_mark.
nlohmann::json KRMsgManager::extendUserDicFor(const ConversationPtr& conversation) {
  nlohmann::json uinfo = nlohmann::json::object();
  auto engine = KorvaleEngine::shareInstancePtr();
  uinfo["id"] = engine ? engine->uid() : std::string();
  if (auto me = engine ? engine->userInfo() : nullptr) {
    if (auto nick = kr_msg_manager_send::nonEmpty(me->nickName())) uinfo["nickname"] = *nick;
    if (auto avatar = kr_msg_manager_send::nonEmpty(me->avatarId)) uinfo["avatar"] = *avatar;
  }
  if (conversation && conversation->groupChat()) {
    std::string groupId = conversation->groupId();
    if (!isTempGroup(groupId))
      if (auto mark = kr_msg_manager_send::nonEmpty(groupUserMark(groupId))) uinfo["group_mark"] = *mark;
  }
  return uinfo;
}

std::string KRMsgManager::extendMsgInfoFor(const ConversationPtr& conversation, uint64_t msgId) {
  nlohmann::json ext = nlohmann::json::object();
  ext[std::string(KRMsgItemInfo::kExtUserInfo)] = extendUserDicFor(conversation);
  if (msgId != 0) ext[std::string(KRMsgItemInfo::kExtMessageIden)] = messageIdenForMsgID(msgId, conversation);
  return ext.dump();
}

// --- Sending ---------------------------------------------------------------------------

KRMsgManager::MsgItemPtr KRMsgManager::sendTextMsgWithBody(const std::string& body,
                                                           const ConversationPtr& conversation) {
  return sendTextMsgWithBody(body, std::nullopt, conversation, KRMsgType::kText);
}

KRMsgManager::MsgItemPtr KRMsgManager::sendTextMsgWithBody(const std::string& body, const Text& extBody,
                                                           const ConversationPtr& conversation, int32_t msgType) {
  return sendTextMsgWithBody(body, extBody, conversation, msgType, getMsgId());
}

// Builds an own message, takes it in and then sends it. It starts with kStatusRead alone, neither
// sent nor failed, which is how a pending message looks. A null conversation returns null with
// nothing stored; otherwise the message is returned even if it could not be sent, and msgStatus
// tells its state.
KRMsgManager::MsgItemPtr KRMsgManager::sendTextMsgWithBody(const std::string& body, const Text& extBody,
                                                           const ConversationPtr& conversation, int32_t msgType,
                                                           uint64_t messageId) {
  if (!conversation) return nullptr;
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgId = messageId;
  msg->peerUserId = conversation->peerId;
  msg->peerName = conversation->peerName();
  msg->peerAvatar = conversation->peerAvatar();
  msg->createTime = getCreateTime();
  msg->isSender = true;
  msg->msgType = msgType;
  msg->msgStatus = KRMsgItemInfo::kStatusRead;
  msg->setMsgBody(body);
  if (!extBody) {
    msg->setExtContent(extendMsgInfoFor(conversation, messageId));
  } else {
    // A text that is not a JSON object counts as an empty one. The caller's keys win and the
    // standard ones fill the gaps: an extBody with its own message_iden keeps it and gains just
    // the user info.
    nlohmann::json ext = base::json::parse(*extBody).value_or(nullptr);
    if (!ext.is_object()) ext = nlohmann::json::object();
    nlohmann::json standard = base::json::parse(extendMsgInfoFor(conversation, messageId)).value_or(nullptr);
    if (!standard.is_object()) standard = nlohmann::json::object();
    for (auto it = standard.begin(); it != standard.end(); ++it)
      if (!ext.contains(it.key())) ext[it.key()] = it.value();
    msg->setExtContent(ext.dump());
  }
  msg->isGroupMsg = conversation->groupChat();
  // The caller's conversation is the one listed when it is new.
  handleNewMsg(msg, addExistConversation(conversation, false));
  sendTextMsgWithMsg(msg, conversation, msgType);
  return msg;
}

// Returns nothing when the message has a row or gets one here, else the reason it has none. An
// existing row is left as it is, not rewritten. The conversation's row is saved along only when it
// is listed and has a latest message.
std::optional<base::Error> KRMsgManager::storeOwnMsgIfMissing(const MsgItemPtr& msg,
                                                              const ConversationPtr& conversation) {
  if (!msgDataBase_) return storeOpenError_;
  if (msgDataBase_->getMessage(msg->msgId)) return std::nullopt;
  std::vector<ConversationPtr> rows;
  if (auto listed = getConversationByUserId(conversation->peerId); listed && listed->latestMsg()) rows.push_back(listed);
  base::Error error;
  if (msgDataBase_->saveMessages({msg}, rows, &error)) return std::nullopt;
  return error;
}

// Ends a send before it reaches the service: sendTextMsgWithMsg returns right after, so this send
// adds the message neither to the sending list nor to the resend queue. The failed bit is what
// shows it.
void KRMsgManager::failUnstoredSend(const MsgItemPtr& msg, const ConversationPtr& conversation,
                                    const base::Error& reason) {
  PLX_LOG_ERROR("message {} not stored, so not sent: {}", msg->msgId, base::toString(reason));
  msg->msgStatus |= kStatusFailed;
  // A row stored before its media was refused shows failed after a restart too.
  if (msgDataBase_ && msgDataBase_->getMessage(msg->msgId)) (void)msgDataBase_->updateMessage(msg);  // logged
  tellStoreProblemOnce(unstoredSendAlertFor(reason));
  auto listed = getConversationByUserId(conversation->peerId);
  if (messageListeners_)
    for (const auto& l : messageListeners_->copy()) l->msgsUpdated({msg}, listed ? listed : conversation);
}

// Serves first sends and resends alike. The message must carry its id and extension already; both
// go out unchanged, so a copy can be recognised. Once the message is stored it ends on the sending
// list, whether the send is taken or refused.
void KRMsgManager::sendTextMsgWithMsg(const MsgItemPtr& msg, const ConversationPtr& conversation, int32_t msgType) {
  if (!msg || !conversation) return;
  // What is not stored would be gone after the next start while the peer
  // has it: it is not sent, and shows failed with its resend. A resend of
  // such a message stores it first.
  if (auto reason = storeOwnMsgIfMissing(msg, conversation)) {
    failUnstoredSend(msg, conversation, *reason);
    return;
  }
  // The id is reduced to 32 bits, the size of tag the send calls take. The result carries only
  // this tag, and sendingMsgForTag reduces the listed ids the same way to find the message again.
  auto tag = static_cast<int32_t>(tagForMsgId(msg->msgId));
  base::Data body = kr_msg_manager_send::utf8(msg->msgBody());
  base::Data ext = kr_msg_manager_send::utf8(msg->extContent());
  int32_t contentType = contentTypeForMsgType(msgType);

  auto engine = KorvaleEngine::shareInstancePtr();
  base::Error error;
  bool accepted = false;
  // Without an engine or an SDK instance accepted stays false, and the message is handled like one
  // refused at once.
  if (engine) {
    if (conversation->conversationType() == KRConversationInfo::kTypeSubscription) {
      accepted = engine->newSendMSgToUnionGroupsWithContent(nullptr, conversation->groupId(), kr_msg_manager_send::kUnionSubscribeType,
                                                            msg->msgBody(), contentType, std::nullopt,
                                                            msg->extContent(), tag, &error);
    } else if (const auto& sdk = engine->ruZoduInstance()) {
      accepted = conversation->groupChat()
                     ? sdk->yondaSendGroupMsg(conversation->groupId(), body, ext, tag, contentType, kSendTimeout, &error)
                     : sdk->yondaSendMsg(msg->peerUserId.value_or(""), body, ext, tag, contentType, kSendTimeout,
                                         &error);
    }
  }

  // A resend finds its message listed and replaces the pointer without touching waitingSince_, so
  // refused resends do not lengthen the wait: a text first sent at 0 and refused again at 60 still
  // fails at 120. A message that had left the list is added at the end and its wait starts now.
  auto listed = std::find_if(sendingMsgs_.begin(), sendingMsgs_.end(),
                             [&](const MsgItemPtr& m) { return m->msgId == msg->msgId; });
  if (listed != sendingMsgs_.end()) {
    *listed = msg;
  } else {
    sendingMsgs_.push_back(msg);
    waitingSince_[msg->msgId] = base::Clock::uptime();
  }
  // Publishes the ids for readers off the main queue; it must follow a change of sendingMsgs_, or
  // rows read elsewhere would show the wrong state.
  publishSendingIds();

  if (!accepted) {
    PLX_LOG_WARN("send of message {} refused: {}", msg->msgId, base::toString(error));
    // The queue is keyed by the id as signed decimal text; reSendEntryFor and removeReSendMessage
    // build the key the same way, and one built otherwise would miss ids above the signed range.
    // An entry already there is kept, and a whisper gets none.
    std::string key = std::to_string(static_cast<int64_t>(msg->msgId));
    if (isCanResend(msg) && !reSendMessageQueue_.contains(key))
      reSendMessageQueue_[key] = ReSendEntry{conversation, msgType, kReSendKindText};
    // Nothing is under way: the walk of the next connection tries it again
    // (otherwise it would wait unsent until the process ends).
    std::erase_if(reSendingMessageQueue_, [&](const MsgItemPtr& m) { return m && m->msgId == msg->msgId; });
    armSendWaitTimeout(msg);
  }

  if (!engine) return;
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  // Registered even after a refusal, under the same tag a later resend will use. The handler holds
  // only a weak reference, so a waiting result does not keep the manager alive and is dropped when
  // the manager has gone.
  engine->addOnAppServiceBlock(
      [weak](int32_t t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& e) {
        if (auto self = weak.lock()) self->handleSendResult(t, reply, e);
      },
      tag);
}

// Despite the name the argument is the full message id, not the 32-bit tag; sendingMsgForTag is
// the lookup for tags.
int64_t KRMsgManager::getSendingMsgIndexByTag(uint64_t msgId) const {
  for (size_t i = 0; i < sendingMsgs_.size(); ++i)
    if (sendingMsgs_[i]->msgId == msgId) return static_cast<int64_t>(i);
  return -1;
}

KRMsgManager::MsgItemPtr KRMsgManager::getSendingMsgByTag(uint64_t msgId) const {
  int64_t index = getSendingMsgIndexByTag(msgId);
  return index < 0 ? nullptr : sendingMsgs_[static_cast<size_t>(index)];
}

// Both sides are compared as unsigned 32-bit numbers, so a tag with its top bit set matches:
// -2147483647 becomes 2147483649 again.
KRMsgManager::MsgItemPtr KRMsgManager::sendingMsgForTag(int32_t tag) const {
  auto found = std::find_if(sendingMsgs_.begin(), sendingMsgs_.end(), [&](const MsgItemPtr& m) {
    return tagForMsgId(m->msgId) == static_cast<uint32_t>(tag);
  });
  return found == sendingMsgs_.end() ? nullptr : *found;
}

// Settles a listed message: status bits first, then the stored row, the listeners, the sending
// list and the resend entry. A result whose message is no longer listed does nothing, so a
// repeated one is harmless. Two ways out come earlier: a lost channel keeps the message pending,
// and a presend leaves it listed, where a later result can still find it.
void KRMsgManager::handleSendResult(int32_t tag, const std::optional<nlohmann::json>& reply,
                                    const std::optional<base::Error>& error) {
  MsgItemPtr msg = sendingMsgForTag(tag);
  if (!msg) return;
  auto conversation = msg->peerUserId ? getConversationByUserId(*msg->peerUserId) : nullptr;
  bool isUnion = conversation && conversation->conversationType() == KRConversationInfo::kTypeSubscription;

  if (isUnion && reply && kr_msg_manager_send::numberAt(*reply, "apistatus", -1) == 0)
    checkSendSubscribeMsgState(conversation, reply, msg);

  // The channel went down before the result came: the service may or may
  // not have the message. It stays pending and is resent (same id and
  // extension) at the next connection; the receiver drops a copy it already
  // has, and an own item coming back settles it.
  if (error && error->domain == kYondaErrorDomain && error->code == kYondaErrorDisconnected && !isUnion &&
      isCanResend(msg)) {
    // Left before a status bit is set or the row is updated here. Subscription sends and whispers
    // do not come this way; for them the same error sets the failed bit.
    keepForReSend(msg);
    return;
  }

  bool presend = false;
  const std::optional<SendRefusal> refusal = error ? sendRefusalFor(*error) : std::nullopt;
  if (error) {
    msg->msgStatus |= kStatusFailed;
  } else if (reply && kr_msg_manager_send::numberAt(*reply, "presend", 0) != 0) {
    presend = true;
    msg->msgStatus |= kStatusPreSent;
  } else {
    msg->msgStatus |= kStatusSent;
    if (!isUnion && reply) {
      if (reply->contains("time")) msg->createTime = static_cast<uint64_t>(kr_msg_manager_send::numberAt(*reply, "time", 0));
      if (auto serverId = msgjson::textAt(*reply, "msgid")) msg->setSerMsgId(serverId);
    }
  }
  if (msgDataBase_) (void)msgDataBase_->updateMessage(msg);  // logged by the store

  // A chat screen shows its own success already; it hears only what changes its rows.
  bool tellChatScreens = isUnion || presend || (msg->msgStatus & kStatusFailed) != 0;
  // For a plain one-to-one success tellChatScreens is false, so listeners that are chat screens
  // are passed over and the others hear; a failure, a presend or a subscription result goes to
  // both.
  if (messageListeners_)
    for (const auto& l : messageListeners_->copy())
      if (tellChatScreens || !l->isChatScreen()) l->msgsUpdated({msg}, conversation);

  if (presend) return;
  // The message leaves the list before removeReSendMessage, which publishes the ids as they then
  // stand; the other way round the published ids would still show it as being sent.
  if (int64_t index = getSendingMsgIndexByTag(msg->msgId); index >= 0)
    sendingMsgs_.erase(sendingMsgs_.begin() + index);
  removeReSendMessage(msg);
  if (refusal && conversation) tellSendRefused(msg, conversation, *refusal);
}

std::optional<KRMsgManager::SendRefusal> KRMsgManager::sendRefusalFor(const base::Error& error) {
  if (error.domain != kYondaErrorDomain || error.code != kYondaErrorRefused) return std::nullopt;
  const int code = base::json::intForKey(error.userInfo, kYondaRefusalCodeKey);
  const std::string reason = base::json::stringForKey(error.userInfo, kYondaRefusalReasonKey);
  // The last row is the fallback for a code no row matches. The first match wins and a row with an
  // empty serviceReason matches any reason, so rows with a reason must stand before the general
  // row of the same code. A row without text shows the service's own reason, or kSendRefusedText
  // when that is empty too.
  const SendRefusalText* row = &kSendRefusalTexts[std::size(kSendRefusalTexts) - 1];
  for (const auto& r : kSendRefusalTexts) {
    if (r.code == code && (r.serviceReason.empty() || r.serviceReason == reason)) {
      row = &r;
      break;
    }
  }
  SendRefusal refusal{std::string(row->text), row->leftGroup};
  if (refusal.text.empty()) refusal.text = reason.empty() ? std::string(kSendRefusedText) : reason;
  return refusal;
}

void KRMsgManager::tellSendRefused(const MsgItemPtr& msg, const ConversationPtr& conversation,
                                   const SendRefusal& refusal) {
  PLX_LOG_WARN("message {} refused by the service: {}", msg->msgId, refusal.text);
  if (refusal.leftGroup && conversation->groupChat()) setGroupLeft(conversation->groupId(), true);
  // Several messages refused together are said once.
  if (auto latest = conversation->latestMsg(); latest && latest->msgType == KRMsgType::kSystemLine &&
                                                latest->composeSystemMsgBody() == refusal.text)
    return;
  auto line = std::make_shared<KRMsgItemInfo>();
  line->msgId = getMsgId();
  line->peerUserId = conversation->peerId;
  line->peerName = conversation->peerName();
  line->peerAvatar = conversation->peerAvatar();
  // Keeps the line from being dated before the message it is about: with a local time of 100 and a
  // message time of 105 it gets 105.
  line->createTime = std::max(getCreateTime(), msg->createTime);
  line->isSender = false;
  line->msgType = KRMsgType::kSystemLine;
  line->setMsgBody(nlohmann::json{{"id", KRMsgType::kSystemLine}, {"body", {{"description", refusal.text}}}}.dump());
  line->isGroupMsg = conversation->groupChat();
  // Said to the person here, not a message from anyone: it counts as read.
  line->setReaded(true);
  handleNewMsg(line, conversation);
}

void KRMsgManager::setGroupLeft(const std::string& groupId, bool left) {
  if (groupId.empty()) return;
  // insert and erase tell whether the set changed, so repeating a state ends here with no log line
  // and no word to the listeners.
  const bool changed = left ? leftGroups_.insert(groupId).second : leftGroups_.erase(groupId) > 0;
  if (!changed) return;
  PLX_LOG_INFO("group {} {}", groupId, left ? "left: its chat takes no input" : "joined again");
  auto conversation = getConversationByUserId(KRCommonUtils::GroupChatIdFromGroupId(groupId));
  if (!conversation || !messageListeners_) return;
  for (const auto& l : messageListeners_->copy()) l->conversationUpdate(conversation);
}

void KRMsgManager::checkSendSubscribeMsgState(const ConversationPtr& conversation, const std::optional<nlohmann::json>& reply,
                                              const MsgItemPtr& lastMsg) {
  if (!conversation || conversation->conversationType() != KRConversationInfo::kTypeSubscription || !reply ||
      !lastMsg)
    return;
  auto result = reply->find("result");
  if (result == reply->end() || !result->is_object()) return;
  auto refusal = result->find("error");
  if (refusal == result->end() || !refusal->is_object()) return;
  // The service's refusal is shown as a text received from the uid it names. It is a new message
  // with an id of its own; lastMsg itself is not changed here.
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgId = getMsgId();
  msg->peerUserId = conversation->peerId;
  msg->peerName = conversation->peerName();
  msg->peerAvatar = conversation->peerAvatar();
  msg->createTime = getCreateTime();
  msg->isSender = false;
  msg->senderUserId = msgjson::textAt(*refusal, "uid");
  msg->msgType = KRMsgType::kText;
  msg->setMsgBody(msgjson::textAt(*refusal, "error_content"));
  msg->isGroupMsg = conversation->groupChat();
  handleNewMsg(msg, conversation);
}

void KRMsgManager::takeInNewMsg(const MsgItemPtr& msg, const ConversationPtr& conversation) {
  handleNewMsg(msg, addExistConversation(conversation, false));
}

// A null conversation stands for no single one, so a listener's conversationUpdate has to accept
// null.
void KRMsgManager::refreshAllCvs() {
  if (messageListeners_)
    for (const auto& l : messageListeners_->copy()) l->conversationUpdate(nullptr);
}

bool KRMsgManager::isKnowMsgType(const nlohmann::json& body) {
  if (body.is_null()) return true;
  return KRMsgItemInfo::isKnownMsgType(static_cast<int32_t>(kr_msg_manager_send::numberAt(body, "id", 0)));
}

// --- Resend entries --------------------------------------------------------------------

bool KRMsgManager::isCanResend(const MsgItemPtr& msg) {
  if (!msg) return false;
  if (msg->msgType != KRMsgType::kCustomBody) return true;
  auto kind = msg->typeOfWhisperMsg();
  return !(kind && (*kind == KRMsgItemInfo::kKindWhisper || *kind == KRMsgItemInfo::kKindWhisperEmoji ||
                    *kind == KRMsgItemInfo::kKindWhisperVoice));
}

// The pointer leads into the queue, so it must not be kept past the removal of the entry; null
// means the message has no entry.
const KRMsgManager::ReSendEntry* KRMsgManager::reSendEntryFor(uint64_t msgId) const {
  auto it = reSendMessageQueue_.find(std::to_string(static_cast<int64_t>(msgId)));
  return it == reSendMessageQueue_.end() ? nullptr : &it->second;
}

// Takes away the entry and the resending mark but not the place on the sending list. A message
// still listed afterwards counts as awaiting a result, and the walk passes over it.
void KRMsgManager::removeReSendMessage(const MsgItemPtr& msg) {
  if (!msg) return;
  std::string key = std::to_string(static_cast<int64_t>(msg->msgId));
  reSendMessageQueue_.erase(key);
  std::erase_if(reSendingMessageQueue_, [&](const MsgItemPtr& m) { return m && m->msgId == msg->msgId; });
  // Every finished send comes here after leaving the sending list.
  publishSendingIds();
}

// --- Conversations on demand -----------------------------------------------------------

KRMsgManager::ConversationPtr KRMsgManager::getAndCreateConversationByUserId(const std::string& peerId) {
  // A listed conversation is returned as it stands, with no lookups. For a new one the name comes
  // from the contacts, then from the all-members group, and may stay absent until a fetched record
  // fills it in.
  if (auto listed = getConversationByUserId(peerId)) return listed;
  auto contacts = std::dynamic_pointer_cast<KRContactsManager>(EngineServices::contactsManager());
  auto following = contacts ? contacts->getContactByUserId(peerId) : nullptr;
  ConversationPtr conversation;
  if (following) {
    conversation = createConversationWithUserId(following->uid.value_or(peerId), following->nickName());
    conversation->setPeerAvatar(following->avatarId);
  } else {
    Text name;
    if (auto member = getMemberFromGroup(peerId, std::string(kAllMembersGroupId))) {
      auto it = member->find(std::string(kMemberNameKey));
      if (it != member->end() && it->second.asString()) name = *it->second.asString();
    }
    conversation = createConversationWithUserId(peerId, name);
    // Asks the service only about a person whose id is above kLastServiceUid; an id without
    // leading digits reads as 0.
    if (!conversation->groupChat() && kr_msg_manager_send::integerValue(peerId) > kLastServiceUid) fetchPeerUserInfo(conversation);
  }
  if (conversation->groupChat()) {
    const std::string gid = KRCommonUtils::GroupIdFromGroupChatId(peerId);
    auto groups = EngineServices::groupsManager();
    auto group = groups ? groups->getGroupInfoByGid(gid) : nullptr;
    if (group && group->groupremind() && !group->groupremind()->empty())
      conversation->setMsgNotifyType(remindIndexWith(group->groupremind()));
    // A group this client holds no name for would be listed as "群聊" or
    // after whoever wrote last: its record names it.
    const Dictionary names = getLocalGnameDic();
    if (!gid.empty() && !group && names.find(gid) == names.end()) fetchGroupRecord(gid);
  }
  return conversation;
}

void KRMsgManager::fetchGroupRecord(const std::string& groupId) {
  askForRecordOnce(
      &KRMsgManager::fetchingGroups_, groupId,
      [groupId](KorvaleEngine& engine, int32_t tag, base::Error* error) {
        return engine.groupGetShowWithGroupId(groupId, 2, tag, error);
      },
      [groupId](KRMsgManager& self, const nlohmann::json& result) {
        auto group = std::make_shared<KRGroupInfo>();
        group->setGroupInfoByDic(result);
        if (group->groupId() != groupId) return;  // only the group asked for
        // The category is kept before the name is looked at, so a temporary group's category is
        // recorded although its name is not used.
        self.setLocalGroupCat(group, groupId);
        if (group->cat1() == KRGroupInfo::kCatTempGroupChat || !group->name() || group->name()->empty()) return;
        self.setLocalGcvsNameByGid(groupId, group->name());
        auto groups = EngineServices::groupsManager();
        if (auto joined = groups ? groups->getGroupInfoByGid(groupId) : nullptr; joined && joined->name() != group->name()) {
          joined->setName(group->name());
        }
        auto conversation = self.getConversationByUserId(KRCommonUtils::GroupChatIdFromGroupId(groupId));
        if (!conversation) return;
        conversation->setPeerName(group->name());
        if (self.messageListeners_)
          for (const auto& l : self.messageListeners_->copy()) l->conversationUpdate(conversation);
      });
}

void KRMsgManager::fetchPeerUserInfo(const ConversationPtr& conversation) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  int32_t tag = engine->getConnectTag();
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  // Registered before the request goes out, so an answer finds its handler. The conversation is
  // held by a strong reference and so gets its name even if it is not listed; the manager is held
  // weakly.
  engine->addOnAppServiceBlock(
      [weak, conversation](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto self = weak.lock();
        // Failures leave the conversation with the name it was made with.
        if (!self || error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        auto result = reply->find("result");
        if (result == reply->end() || !result->is_object()) return;
        auto user = std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic(*result);
        conversation->setPeerName(user->nickName());
        conversation->setPeerAvatar(user->avatarId);
        if (self->messageListeners_)
          for (const auto& l : self->messageListeners_->copy()) l->conversationUpdate(conversation);
      },
      tag);
  base::Error error;
  if (!engine->getUserInfoWithUid(conversation->peerId, tag, &error))
    PLX_LOG_INFO("user record of a new conversation not asked for: {}", base::toString(error));
}

}  // namespace parlix
