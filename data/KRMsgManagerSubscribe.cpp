// Shielded groups, chat rooms and union (subscription) conversations: their
// folders in the conversation list, the shielded groups' fetch while their
// chat is open, union items and union voice, leaving a chat room and the
// settling of a group conversation's type.

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace kr_msg_manager_subscribe {

using nlohmann::json;

constexpr int32_t kUnionSubscribeType = 1;
constexpr int32_t kVoiceFileType = 2;
constexpr std::string_view kVoiceSuffix = "amr";
constexpr std::string_view kSubscribeGroupPrefix = "G$";

// Compares the whole id, not a prefix. A match keeps the conversation out of the shielded folder
// whatever its notify type.
bool isUncountedPeer(const std::string& peerId) {
  for (auto peer : KRMsgManager::kUncountedPeers)
    if (peerId == peer) return true;
  return false;
}

// The chat room test keeps the two folders apart: a chat room set to shielded is listed with the
// chat rooms and not here as well. The pointer must not be null.
bool isShieldedGroup(const KRMsgManager::ConversationPtr& c) {
  return c->conversationType() != KRConversationInfo::kTypeChatRoom && c->groupChat() &&
         c->msgNotifyType() == KRConversationInfo::kNotifyShielded;
}

// Lets an item say "no thumbnail" as nullopt, so that later code need not tell an absent one from
// one of zero length.
std::optional<base::Data> nonEmpty(const base::Data& data) {
  return data.empty() ? std::nullopt : std::optional<base::Data>(data);
}

}  // namespace kr_msg_manager_subscribe

// --- Folders -------------------------------------------------------------------------

std::vector<KRMsgManager::ConversationPtr> KRMsgManager::getAllShieldConversations() {
  // This getter also tidies up: a shielded group with neither a latest message nor unread ones is
  // removed from the conversation list. Whoever calls it, setShieldConversionReaded included, has
  // to expect the list to shrink.
  std::vector<ConversationPtr> folder;
  std::vector<std::string> empty;
  // The walk goes over a copy, and removals wait until it has ended, so changes to conversations_
  // cannot invalidate the loop.
  const std::vector<ConversationPtr> listed = conversations_;
  for (const auto& c : listed) {
    if (kr_msg_manager_subscribe::isUncountedPeer(c->peerId) || !kr_msg_manager_subscribe::isShieldedGroup(c)) continue;
    // Either sign of life is enough: a group without a latest message but with 3 unread stays, one
    // without a latest message and with 0 unread goes.
    if (c->latestMsg() || c->unreadedNum > 0)
      folder.push_back(c);
    else
      empty.push_back(c->peerId);
  }
  for (const auto& peerId : empty) removeConversationByUserId(peerId);
  return folder;
}

// Unlike the shielded folder, this one removes nothing: a chat room without messages is listed
// too.
std::vector<KRMsgManager::ConversationPtr> KRMsgManager::getAllChatRoomConversations() {
  std::vector<ConversationPtr> folder;
  for (const auto& c : conversations_)
    if (c->conversationType() == KRConversationInfo::kTypeChatRoom) folder.push_back(c);
  return folder;
}

// The result is true even when no conversation carried a mark, so it does not tell whether
// anything changed.
bool KRMsgManager::setShieldConversionReaded() {
  clearFolderMarks(getAllShieldConversations());
  return true;
}

bool KRMsgManager::setChatRoomConversionReaded() {
  clearFolderMarks(getAllChatRoomConversations());
  return true;
}

// Marks are cleared in memory at once and in the store later, on a background queue. Just the
// conversations whose mark was set are collected; when there are none, neither the store nor the
// listeners are bothered.
void KRMsgManager::clearFolderMarks(const std::vector<ConversationPtr>& folder) {
  std::vector<std::string> peerIds;
  for (const auto& c : folder) {
    if (!c->shieldhasNewMsgs) continue;
    c->shieldhasNewMsgs = false;
    peerIds.push_back(c->peerId);
  }
  if (peerIds.empty()) return;
  // The job captures the store and the ids by value and not the manager, so it does not depend on
  // the manager still being there when it runs.
  if (auto store = msgDataBase_)
    base::globalQueue().async([store, peerIds] { (void)store->setShieldConversionReadedWithPeerIds(peerIds); });
  // One call with a null conversation stands for the whole folder, in place of one call for each
  // peer. Listeners are walked over a copy, so one that adds or removes itself during the call
  // does not disturb the loop.
  if (messageListeners_)
    for (const auto& l : messageListeners_->copy()) l->conversationUnreadedNumChange(nullptr);
}

// --- Shielded groups -------------------------------------------------------------------

namespace kr_msg_manager_subscribe {
// Asked anew at each use instead of being kept, and null while there is no engine; the callers
// below then do nothing.
std::shared_ptr<YondaSDK> runningSdk() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->ruZoduInstance() : nullptr;
}
}  // namespace kr_msg_manager_subscribe

// Opens the fetch for one shielded group, passing the message id on as given.
// stopReceivedShiledGroupMsg is its counterpart and ends it for the same group id.
void KRMsgManager::startReceivedShiledGroupMsg(const Text& groupId, const std::string& messageId) {
  if (!groupId) return;
  if (auto sdk = kr_msg_manager_subscribe::runningSdk()) sdk->syncBlockGroup(*groupId, messageId);
}

void KRMsgManager::stopReceivedShiledGroupMsg(const Text& groupId) {
  if (!groupId) return;
  if (auto sdk = kr_msg_manager_subscribe::runningSdk()) sdk->exitBlockGroup(*groupId);
}

void KRMsgManager::setSyncGroupMsgWithChangeNotifyType(const Text& groupId) {
  if (!groupId) return;
  if (auto sdk = kr_msg_manager_subscribe::runningSdk()) sdk->syncGroup(*groupId);
}

// The conversation is updated before the listeners hear of the message, so they already find the
// new latest message in it. A null message still reaches the conversation, but nothing is
// announced as added.
void KRMsgManager::shieldGroupUpdateLatestMsg(const MsgItemPtr& msg, const ConversationPtr& conversation) {
  if (!conversation) return;
  conversation->handleUpdateLatestMsg(msg);
  if (!msg || !messageListeners_) return;
  for (const auto& l : messageListeners_->copy()) l->msgsAdded({msg}, conversation);
}

// --- Union items ------------------------------------------------------------------------

KRMsgManager::Text KRMsgManager::splitValidIdfromSubscribeMsg(const std::string& senderId, bool* isGroup) {
  // A sender without the "G$" prefix is returned unchanged. With it, exactly two '$' are required
  // and the group id stands between them: in "G$555$20005" they are at 1 and 5, so three
  // characters from position 2 give "555". "G$555" and "G$1$2$3" give nullopt. isGroup is set
  // before these checks, so the caller can tell a malformed group sender from a single one.
  const bool group = senderId.starts_with(kr_msg_manager_subscribe::kSubscribeGroupPrefix);
  if (isGroup) *isGroup = group;
  if (!group) return senderId;
  const size_t first = senderId.find('$');
  const size_t second = senderId.find('$', first + 1);
  if (second == std::string::npos || senderId.find('$', second + 1) != std::string::npos) return std::nullopt;
  std::string groupId = senderId.substr(first + 1, second - first - 1);
  // An empty id would file the item under the bare "G".
  if (groupId.empty()) return std::nullopt;
  return groupId;
}

void KRMsgManager::onRecvSubscribeMsg(YondaSDK*, const std::string& messageId, const std::string& fromUid,
                                      const std::string&, int32_t filetype, const std::string& spanId,
                                      int32_t sequenceNo, const std::string& fileId, const base::Data& thumbnail,
                                      uint64_t filelength, uint32_t pieceSize, int32_t time,
                                      const base::Data& content, const base::Data& extBody, const Err&) {
  // Brings a union item into the form of other received items and passes it to parseMsg. Empty
  // span and file ids and an empty thumbnail become nullopt, so that "absent" has one form from
  // here on.
  bool isGroup = false;
  Text id = splitValidIdfromSubscribeMsg(fromUid, &isGroup);
  ReceivedItem item{.messageId = messageId,
                    .filetype = filetype,
                    .spanId = spanId.empty() ? Text() : Text(spanId),
                    .sequenceNo = sequenceNo,
                    .fileId = fileId.empty() ? Text() : Text(fileId),
                    .thumbnail = kr_msg_manager_subscribe::nonEmpty(thumbnail),
                    .filelength = filelength,
                    .pieceSize = pieceSize,
                    .time = time,
                    .content = content,
                    .extBody = extBody,
                    .isSubscribeMsg = true};
  if (isGroup) {
    if (!id) {
      PLX_LOG_WARN("union item {} from the malformed sender \"{}\" dropped", messageId, fromUid);
      return;
    }
    // Both sender and group are set to the group's conversation id, so the item is filed under the
    // group; the part of the sender id after the second '$' is not carried along.
    const std::string peerId = KRCommonUtils::GroupChatIdFromGroupId(*id);
    item.fromUid = peerId;
    item.gid = peerId;
  } else {
    auto engine = KorvaleEngine::shareInstancePtr();
    // An item from a single sender keeps the full sender id and is addressed to the logged-in
    // user. Without an engine the receiver is an empty string.
    item.fromUid = fromUid;
    item.toUid = engine ? engine->uid() : std::string();
  }
  parseMsg(item);
}

// --- Union voice ------------------------------------------------------------------------

std::string KRMsgManager::subscribeAudioDescription(int32_t sequence, float onePacketDuring) {
  // The duration of one packet is turned into a number of chunks first, as the packet description
  // counts in chunks. The result is JSON text with a single "audio" key.
  return nlohmann::json{{"audio", audioPacketDescription(sequence, audioChunksPerPacket(onePacketDuring))}}.dump();
}

void KRMsgManager::sendSubscribeAudioMsg(const MsgItemPtr& msg, const std::vector<base::Data>& audioData,
                                         int32_t sequence, const ConversationPtr& conversation) {
  // The order matters: the message is stored, then queued, then sent, so that a result arriving
  // under its tag finds it both in the queue and in the store.
  if (!msg || !conversation) return;
  // Stored before it is sent, as every own message.
  if (auto reason = storeOwnMsgIfMissing(msg, conversation)) {
    // A message the store refused is marked as failed here and gets neither into the queue nor to
    // the engine.
    failUnstoredSend(msg, conversation, *reason);
    return;
  }
  base::Data joined;
  // Chunks are appended in the order given with nothing between them; the description sent
  // alongside carries how they are grouped.
  for (const auto& chunk : audioData) joined.insert(joined.end(), chunk.begin(), chunk.end());
  const std::string description =
      subscribeAudioDescription(sequence, KRCommonUtils::getOnePacketAudioDuring());

  // A message has one queue entry. When it is sent again under the same id, the entry is replaced
  // in its place, since a second one would leave an older object for the result to find.
  if (int64_t index = getSendingMsgIndexByTag(msg->msgId); index >= 0)
    sendingMsgs_[static_cast<size_t>(index)] = msg;
  else
    sendingMsgs_.push_back(msg);

  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The reply brings back nothing but this tag to identify the message; handleSubscribeAudioResult
  // looks it up in the queue by it.
  const auto tag = static_cast<int32_t>(tagForMsgId(msg->msgId));
  base::Error error;
  if (!engine->newSendMSgToUnionGroupsWithContent(&joined, conversation->groupId(), kr_msg_manager_subscribe::kUnionSubscribeType,
                                                  std::nullopt, kr_msg_manager_subscribe::kVoiceFileType, std::string(kr_msg_manager_subscribe::kVoiceSuffix),
                                                  description, tag, &error))
    PLX_LOG_WARN("union voice {} not sent: {}", msg->msgId, base::toString(error));
  // The callback holds the manager weakly: a pending reply does not keep it alive, and one that
  // comes after its end is ignored.
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  engine->addOnAppServiceBlock(
      [weak](int32_t t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& e) {
        if (auto self = weak.lock()) self->handleSubscribeAudioResult(t, reply, e);
      },
      tag);
}

void KRMsgManager::handleSubscribeAudioResult(int32_t tag, const std::optional<nlohmann::json>& reply,
                                              const std::optional<base::Error>& error) {
  // A message no longer in the queue has been settled or taken away, so a late or repeated result
  // changes nothing.
  MsgItemPtr msg = sendingMsgForTag(tag);
  if (!msg) return;
  auto conversation = msg->peerUserId ? getConversationByUserId(*msg->peerUserId) : nullptr;
  // A missing "apistatus" reads as -1, so a reply without it does not pass for the 0 asked for
  // here.
  const bool isUnion = conversation && conversation->conversationType() == KRConversationInfo::kTypeSubscription;
  if (isUnion && reply && base::json::intForKey(*reply, "apistatus", -1) == 0)
    checkSendSubscribeMsgState(conversation, reply, msg);

  // An error outweighs the reply: even if that says "presend", the message counts as failed.
  const bool presend = !error && reply && base::json::boolForKey(*reply, "presend");
  // Status bits are added, not replaced. A message first pre-sent and then confirmed carries both
  // kStatusPreSent and kStatusSent.
  if (error)
    msg->msgStatus |= kStatusFailed;
  else
    msg->msgStatus |= presend ? kStatusPreSent : kStatusSent;
  if (msgDataBase_) (void)msgDataBase_->updateMessage(msg);  // logged by the store

  // Chat screens are skipped for a plain success outside a union conversation, while other
  // listeners hear of each result. The failed bit is read from the status, so a failure recorded
  // earlier counts as well.
  const bool tellChatScreens = presend || (msg->msgStatus & kStatusFailed) != 0 || isUnion;
  if (messageListeners_)
    for (const auto& l : messageListeners_->copy())
      if (tellChatScreens || !l->isChatScreen()) l->msgsUpdated({msg}, conversation);

  // A pre-sent message stays queued, because the final result arrives under the same tag and has
  // to find it. Any other outcome, failure included, takes it out of the queue and of the resend
  // record.
  if (presend) return;
  if (int64_t index = getSendingMsgIndexByTag(msg->msgId); index >= 0)
    sendingMsgs_.erase(sendingMsgs_.begin() + index);
  removeReSendMessage(msg);
}

// --- Chat rooms -------------------------------------------------------------------------

void KRMsgManager::exitChatRoom(const ConversationPtr& conversation) {
  if (!conversation) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const std::string groupId = conversation->groupId();
  const std::string uid = engine->uid();
  const int32_t tag = engine->getConnectTag();
  // The answer is not waited for: the local record changes at once.
  engine->addOnAppServiceBlock([](int32_t, const std::optional<nlohmann::json>&, const std::optional<base::Error>&) {}, tag);
  base::Error error;
  if (!engine->groupuserKickWithGroupId(groupId, uid, tag, &error))
    PLX_LOG_WARN("leaving chat room {} not sent: {}", groupId, base::toString(error));

  // The service is handed out under a more general type, so the cast may give null. In that case,
  // or when the group is not known, there is no local record to change.
  auto groups = std::dynamic_pointer_cast<KRGroupsManager>(EngineServices::groupsManager());
  auto group = groups ? groups->getGroupInfoByGid(groupId) : nullptr;
  if (!group) return;
  // The creator's group record is kept and just marked through "group_remind"; for any other
  // member it is removed.
  if (group->creatorId && *group->creatorId == uid) {
    // Starts from the present fields so that the update does not lose them. Anything but an object
    // is replaced by an empty one, as a key cannot be set on a JSON string or array. A new
    // KRGroupInfo is filled, leaving the shared one untouched until updateGroupInfo.
    nlohmann::json kept = group->contectDic().is_object() ? group->contectDic() : nlohmann::json::object();
    kept["group_remind"] = std::string(kChatRoomExitRemind);
    auto ignored = std::make_shared<KRGroupInfo>();
    ignored->setGroupInfoByDic(kept);
    groups->updateGroupInfo(ignored);
  } else {
    groups->removeGroupWithGroupId(groupId);
  }
}

// --- Type settling ----------------------------------------------------------------------

void KRMsgManager::checkIsNeedGetConversationTypeFromServer(const ConversationPtr& conversation) {
  // Despite the name, this asks the groups manager and sends no request itself. A type other than
  // ordinary or -1 is taken as settled, and a group not found leaves the conversation as it is.
  if (!conversation || !conversation->groupChat()) return;
  const int32_t type = conversation->conversationType();
  if (type != KRConversationInfo::kTypeOrdinary && type != -1) return;
  const std::string groupId = conversation->groupId();
  if (groupId.empty()) return;
  auto groups = EngineServices::groupsManager();
  auto group = groups ? groups->getGroupInfoByGid(groupId) : nullptr;
  if (group) checkAndSaveConversationType(conversation, group);
}

void KRMsgManager::checkAndSaveConversationType(const ConversationPtr& conversation,
                                                const std::shared_ptr<KRGroupInfo>& group) {
  if (!conversation || !group) return;
  // The guard is repeated so that the rule holds for a direct call too: a type once settled to
  // something else is not overwritten from the group record.
  const int32_t current = conversation->conversationType();
  if (!conversation->groupChat() || (current != KRConversationInfo::kTypeOrdinary && current != -1)) return;
  // Name and avatar are filled in where they are missing and never replaced. The group's avatar is
  // JSON, while the conversation holds text, hence the conversion.
  if (!conversation->peerName() || conversation->peerName()->empty()) conversation->setPeerName(group->name());
  if (auto avatar = conversation->peerAvatar(); (!avatar || avatar->empty()) && !group->avatar().is_null())
    conversation->setPeerAvatar(base::json::description(group->avatar()));
  // Category kCatChatRoom makes a chat room, any other an ordinary group. From -1 both outcomes
  // are a change and get saved; an ordinary conversation whose group is no chat room returns at
  // the next check without a write.
  const int32_t settled =
      group->cat1() == KRGroupInfo::kCatChatRoom ? KRConversationInfo::kTypeChatRoom : KRConversationInfo::kTypeOrdinary;
  if (settled == current) return;
  conversation->setConversationType(settled, true);
  updateConversation(conversation);
}

}  // namespace parlix
