// Event and notice messages: the service's notices applied to the local
// groups, followings, roles and member caches, read notices, greeting
// messages and the handled mark of the latest system message.

#include <algorithm>
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"

namespace parlix {
namespace kr_msg_manager_events {

using Json = nlohmann::json;
using Text = std::optional<std::string>;

Text idOf(const Json& party) { return record::textForKey(party, "id"); }

// std::toupper is undefined for negative arguments, so the lambda takes unsigned char; a plain
// char may be negative for bytes above 127.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// cat1 of a "groupType"; nullopt leaves the record's default.
std::optional<int32_t> cat1OfGroupType(const Json& ext) {
  // The lookup ignores case: "chat_Room" becomes "CHAT_ROOM" and gives 3. A missing type and an
  // unknown one both give nullopt.
  Text type = record::textForKey(ext, "groupType");
  if (!type) return std::nullopt;
  const std::string t = upper(*type);
  if (t == "PRIVATE") return 1;
  if (t == "PUBLIC") return 2;
  if (t == "CHAT_ROOM") return 3;
  return std::nullopt;
}

// Without a "members" key the conversation keeps the count it has. A negative count is raised to 0
// before the cast, because -1 would otherwise become 4294967295 in the unsigned field.
void setMembersNumFrom(const Json& ext, const KRMsgManager::ConversationPtr& conversation) {
  if (!conversation || !ext.is_object() || !ext.contains("members")) return;
  conversation->membersNum = static_cast<uint32_t>(std::max<int64_t>(0, record::int64Of(ext["members"])));
}

// An empty description counts as none. For most notices this is the whole answer to whether they
// are shown.
bool described(const KRMsgItemInfo& msg) {
  Text desc = msg.bodyDesc();
  return desc && !desc->empty();
}

}  // namespace kr_msg_manager_events

// A sender counts as the service when it is one of the listed accounts or a number up to
// kLastReservedServiceUid. Everything showAfterHandleEventMsg changes locally depends on this
// answer.
bool KRMsgManager::isServiceSender(const kr_msg_manager_events::Text& senderUid) {
  if (!senderUid || senderUid->empty()) return false;
  const std::string& s = *senderUid;
  for (auto account : kServiceAccountSenders)
    if (s == account) return true;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text has to be a number: "07x" stops before its end, "-1" is refused because
  // from_chars takes no minus sign for an unsigned type, and an overflowing number comes back with
  // an error code.
  return ec == std::errc() && end == s.data() + s.size() && value <= kLastReservedServiceUid;
}

// The engine's uid must be non-empty, or an empty id in a notice would match while nobody is
// signed in.
bool KRMsgManager::isSignedInUser(const kr_msg_manager_events::Text& uid) const {
  auto engine = KorvaleEngine::shareInstancePtr();
  return uid && engine && !engine->uid().empty() && *uid == engine->uid();
}

// Returns whether the message is to be kept. The notice is applied first in either case, so a
// dropped message has still had its effects.
bool KRMsgManager::recvEventMsg(const MsgItemPtr& msg, const ConversationPtr& conversation) {
  if (!msg) return false;
  const bool show = showAfterHandleEventMsg(msg, conversation);
  // Only kEventBody can be declined; other types are kept even when the handler answers false.
  if (msg->msgType != KRMsgType::kEventBody || show) return true;
  // A declined notice must not leave an empty row in the conversation list.
  if (conversation && !conversation->latestMsg() && getLocalLatestMessagesForUserId(conversation->peerId, 1).empty())
    removeConversationByUserId(conversation->peerId);
  return false;
}

// Applies a notice and answers whether it is shown. Branches that return false are silent whatever
// their description says; the rest fall through to the description test.
bool KRMsgManager::showAfterHandleEventMsg(const MsgItemPtr& msg, const ConversationPtr& conversation) {
  if (!msg) return false;
  const bool descriptionTest = kr_msg_manager_events::described(*msg);
  const bool fromService = isServiceSender(msg->senderUserId);
  if (!fromService) {
    // Logged just for the two types that would have been applied had the service sent them. The
    // message itself may still be shown as text.
    if (msg->msgType == KRMsgType::kEventBody || msg->msgType == KRMsgType::kEventBodyPeer4)
      PLX_LOG_INFO("event body from {} not applied", msg->senderUserId.value_or(""));
    return descriptionTest;
  }
  // The literals below are lower case and compared exactly, so bodyType() has to answer in lower
  // case; the tests send "REALTIME_RECOMMEND_GROUP" and expect its branch to run.
  const std::string type = msg->bodyType().value_or("");
  // Empty without a conversation. quit_group_event depends on this value, since its object names
  // the member and not the group.
  const std::string groupId = conversation ? conversation->groupId() : std::string();

  if (msg->msgType == KRMsgType::kEventBody) {
    if (type == "join_group_event_msg" || type == "group_setting_change_event" || type == "group_update_type") {
      handleGroupCreatEvent(msg, conversation);
    } else if (type == "join_group_event") {
      handleGroupCreatEvent(msg, conversation);
      // The notice's own data is stored first, so the group is already listed while the service is
      // asked about it. Other people's joins cause no request.
      if (isSignedInUser(kr_msg_manager_events::idOf(msg->srcDic()))) KRGroupsManager::shareInstance().checkGroupWithGid(kr_msg_manager_events::idOf(msg->objectDic()));
    } else if (type == "quit_group_event") {
      const kr_msg_manager_events::Json object = msg->objectDic();
      const kr_msg_manager_events::Text member = kr_msg_manager_events::idOf(object);
      // The member leaves the cached table even when the group stays; the group itself goes only
      // when the signed-in user is the one who quit.
      if (member && !groupId.empty()) deleteGroupMemberFromLocalGcvs(*member, groupId);
      if (!groupId.empty() && isSignedInUser(member))
        KRGroupsManager::shareInstance().removeGroupWithGroupId(groupId);
      kr_msg_manager_events::setMembersNumFrom(record::dictForKey(object, "ext"), conversation);
      // A described notice shows up as a message. Without a description there is none, so
      // observers learn of the change from this notification.
      if (!descriptionTest)
        base::NotificationCenter::defaultCenter().post(kGroupMembersChangedNotification, this, nullptr, conversation);
    } else if (type == "realtime_recommend_user" || type == "realtime_recommend_group") {
      base::NotificationCenter::defaultCenter().post(kNearbyUserNotification, this, nullptr, msg);
      return false;
    } else if (type == "user_update_event") {
      // Only a prompt: the record itself comes from the service.
      if (kr_msg_manager_events::Text uid = kr_msg_manager_events::idOf(msg->srcDic()); uid && !uid->empty())
        refreshUserRecord(*uid);
      return false;
    } else if (type == "friends_timeline_unread_event") {
      KRSettingConfig::staticInstance().setFriendTimelineUnreadEvent(true);
      return false;
    } else if (type == "new_friend_event") {
      // The record is built from the notice's source party alone. avatarIDFrom reduces the picture
      // address to its id: a path of /avatar/40004/abc123/0/140 gives "abc123".
      auto user = std::make_shared<KRUserInfo>();
      user->uid = kr_msg_manager_events::idOf(msg->srcDic());
      user->setNickName(msg->srcDes());
      if (kr_msg_manager_events::Text avatar = msg->srcAvatar()) user->avatarId = KRMsgItemInfo::avatarIDFrom(*avatar);
      user->followMe = true;
      KRContactsManager::shareInstance().addFollowingContact(user);
      // Posted after the contact is added, so an observer that looks the user up finds this
      // record.
      base::NotificationCenter::defaultCenter().post(kNewFriendEventNotification, this, nullptr, user);
    } else if (type == "add_friend_event") {
      KRContactsManager::shareInstance().refreshContactsWithFinish(nullptr);
    } else if (type == "remove_friend_event") {
      if (kr_msg_manager_events::Text uid = kr_msg_manager_events::idOf(msg->objectDic())) {
        auto& contacts = KRContactsManager::shareInstance();
        // A user who is not among the contacts is left alone. A held one stays in the list and
        // merely loses followMe.
        if (auto user = contacts.getContactByUserId(*uid)) {
          user->followMe = false;
          contacts.updateUserInfo(user);
        }
      }
    } else if (type == "group_invite") {
      // The group's page then offers to accept the invitation.
      const kr_msg_manager_events::Text group = kr_msg_manager_events::idOf(msg->objectDic());
      // The source is the inviter and the object is the group, which need not be held locally yet.
      const kr_msg_manager_events::Text inviter = kr_msg_manager_events::idOf(msg->srcDic());
      if (group && inviter && !group->empty()) setGroupInvite(*group, *inviter);
    } else if (type == "group_manage_change_event") {
      updateGroupRole(msg, kGroupRoleAdmin);
    } else if (type == "user_quit_group_event") {
      // The parties are placed differently here than in quit_group_event: the source is the member
      // and the object is the group, so no conversation is needed.
      const kr_msg_manager_events::Text member = kr_msg_manager_events::idOf(msg->srcDic());
      const kr_msg_manager_events::Text group = kr_msg_manager_events::idOf(msg->objectDic());
      if (member && group) deleteGroupMemberFromLocalGcvs(*member, *group);
      if (group && isSignedInUser(member)) {
        KRGroupsManager::shareInstance().removeGroupWithGroupId(*group);
        // A group's conversation is listed under "G" plus the group id, so group "g1" has
        // conversation "Gg1".
        removeConversationByUserId("G" + *group);
      }
      return false;
    }
    return descriptionTest;
  }

  if (msg->msgType == KRMsgType::kEventBodyPeer4) {
    if (type == "kicked_out_group") {
      // In this message type the object is the member and the target is the group.
      const kr_msg_manager_events::Text member = kr_msg_manager_events::idOf(msg->objectDic());
      const kr_msg_manager_events::Text group = kr_msg_manager_events::idOf(msg->targetDic());
      if (member && group) deleteGroupMemberFromLocalGcvs(*member, *group);
      if (group && isSignedInUser(member)) KRGroupsManager::shareInstance().removeGroupWithGroupId(*group);
    } else if (type == "unset_group_manage") {
      updateGroupRole(msg, kGroupRoleMember);
    } else if (type == "approve_group_join_groupunion" || type == "group_quit_groupunion_remind") {
      KRGroupsManager::shareInstance().refreshGroupsWithFinish(nullptr);
    }
  }
  return descriptionTest;
}

// Takes name, category, avatar and member count from the notice's object. Nothing happens without
// a group id, as there would be no key to store the group under.
void KRMsgManager::handleGroupCreatEvent(const MsgItemPtr& msg, const ConversationPtr& conversation) {
  if (!msg) return;
  const kr_msg_manager_events::Json object = msg->objectDic();
  const kr_msg_manager_events::Text groupId = kr_msg_manager_events::idOf(object);
  if (!groupId || groupId->empty()) return;
  const kr_msg_manager_events::Json ext = record::dictForKey(object, "ext");

  auto fresh = std::make_shared<KRGroupInfo>();
  fresh->setName(msg->objectDes());
  fresh->setGroupId(groupId);
  if (auto cat1 = kr_msg_manager_events::cat1OfGroupType(ext)) fresh->setCat1(*cat1);
  fresh->tempAvatarUrl = msg->objectAvatar();
  kr_msg_manager_events::setMembersNumFrom(ext, conversation);

  auto& groups = KRGroupsManager::shareInstance();
  GroupPtr record = fresh;
  // A held record receives just the name and category. Replacing it with the fresh one would lose
  // what the notice does not carry, such as the user's role.
  if (auto held = groups.getGroupInfoByGid(*groupId)) {
    held->setName(fresh->name());
    held->setCat1(fresh->cat1());
    groups.updateGroupInfo(held);
    record = held;
  } else {
    groups.addGroupInfo(fresh);
  }
  setLocalGcvsNameByGid(*groupId, record->name());
  setLocalGroupCat(record, *groupId);
  // Has to follow setLocalGcvsNameByGid, since the title is read back from that local name. The
  // lookup uses the conversation's own group id.
  if (conversation) conversation->setPeerName(getLocalGnameByGid(conversation->groupId()));
}

// Sends one request per key at a time. The key sits in the set that inFlight points to from here
// until the reply arrives or the sending fails; a second call in between returns at once.
void KRMsgManager::askForRecordOnce(std::set<std::string> KRMsgManager::*inFlight, const std::string& key,
                                   const std::function<bool(KorvaleEngine&, int32_t, base::Error*)>& ask,
                                   std::function<void(KRMsgManager&, const nlohmann::json&)> take) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // The insert stands last so that a missing engine or an empty key leaves nothing behind in the
  // set.
  if (!engine || key.empty() || !(this->*inFlight).insert(key).second) return;
  int32_t tag = engine->getConnectTag();
  // Held weakly, so a pending request does not keep the manager alive; a reply that comes after
  // its end is ignored.
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  // Registered before the request goes out, so that the reply finds its handler however soon it
  // comes.
  engine->addOnAppServiceBlock(
      [weak, inFlight, key, take = std::move(take)](int32_t, const std::optional<nlohmann::json>& reply,
                                                    const std::optional<base::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        (self.get()->*inFlight).erase(key);
        // The key is already erased at this point, so a failed reply does not block the next
        // attempt.
        if (error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        auto result = reply->find("result");
        if (result == reply->end() || !result->is_object()) return;
        take(*self, *result);
      },
      tag);
  base::Error error;
  if (!ask(*engine, tag, &error)) {
    (this->*inFlight).erase(key);
    // No reply will come for a request that was not sent, so both the key and the handler are
    // taken back here.
    engine->removeOnAppServiceBlockForTag(tag);
    PLX_LOG_INFO("record of {} not asked for: {}", key, base::toString(error));
  }
}

void KRMsgManager::refreshUserRecord(const std::string& uid) {
  if (isSignedInUser(uid)) return;
  askForRecordOnce(
      &KRMsgManager::fetchingUsers_, uid,
      [uid](KorvaleEngine& engine, int32_t tag, base::Error* error) { return engine.getUserInfoWithUid(uid, tag, error); },
      [uid](KRMsgManager& self, const nlohmann::json& result) {
        auto user = std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic(result);
        // A reply about another uid is dropped before it can reach the caches.
        if (user->uid != uid) return;
        self.setGroupMemberToLocalGcvs(user, std::string(kAllMembersGroupId));
        auto& contacts = KRContactsManager::shareInstance();
        // Updates a held contact but does not add one: a changed profile does not make someone a
        // contact.
        if (contacts.getContactByUserId(uid)) contacts.updateUserInfo(user);
        auto conversation = self.getConversationByUserId(uid);
        if (!conversation) return;
        // An empty name or missing avatar in the reply leaves the conversation's present one in
        // place.
        if (user->nickName() && !user->nickName()->empty()) conversation->setPeerName(user->nickName());
        if (user->avatarId) conversation->setPeerAvatar(user->avatarId);
        self.updateConversation(conversation);
      });
}

// Role notices about other members are ignored, because the group record's role is the signed-in
// user's own.
void KRMsgManager::updateGroupRole(const MsgItemPtr& msg, int32_t role) {
  if (!msg || !isSignedInUser(kr_msg_manager_events::idOf(msg->objectDic()))) return;
  auto& groups = KRGroupsManager::shareInstance();
  GroupPtr group;
  if (kr_msg_manager_events::Text groupId = kr_msg_manager_events::idOf(msg->targetDic())) group = groups.getGroupInfoByGid(*groupId);
  if (group) group->setRole(role);
  groups.updateGroupInfo(group);
}

// For a group notice fromUid is the group id, so "g1" becomes "Gg1". The lookup does not create a
// conversation, and other notice types are ignored.
void KRMsgManager::onRecvNoticeMessage(YondaSDK*, const std::string& fromUid, int32_t type, const std::string&) {
  std::string peerId;
  if (type == kReadNoticeGroup) {
    peerId = "G" + fromUid;
  } else if (type == kReadNoticePeer) {
    peerId = fromUid;
  } else {
    return;
  }
  if (auto conversation = getConversationByUserId(peerId)) conversation->markAllMessageReaded();
}

// The store applies the limit before the order is turned round, so the result is the newest
// messages, listed oldest first.
std::vector<KRMsgManager::MsgItemPtr> KRMsgManager::getGreetMsgsWithPeerid(const std::string& peerId,
                                                                         const std::string& userId, int32_t limit) {
  if (!msgDataBase_) return {};
  auto msgs = msgDataBase_->getGreetMessage(peerId, userId, limit);
  std::reverse(msgs.begin(), msgs.end());  // the store answers newest first
  return msgs;
}

void KRMsgManager::saveGreetMsgToDataBase(const MsgItemPtr& msg) {
  if (!msg || !msgDataBase_) return;
  (void)msgDataBase_->saveMessage(msg);  // logged by the store
}

void KRMsgManager::updateLastestSysMessgaeState(const std::string& peerId, const std::string& userId) {
  constexpr int64_t kNewest = std::numeric_limits<int64_t>::max();
  // Both bounds are at the maximum and the count is 1, which asks for the newest message. The last
  // argument leaves out the user's own messages.
  auto found = getLocalMessagesForUserId(peerId, kNewest, kNewest, 1, true);
  if (found.empty() || !found.front()) return;
  const MsgItemPtr& msg = found.front();
  kr_msg_manager_events::Text label = record::textForKey(msg->actionDic(), "label");
  if (!label || label->empty()) return;
  // Existing keys are kept. Anything but an object is replaced by an empty one, because indexing
  // by key would throw on it.
  kr_msg_manager_events::Json ext = msg->extContent() && msg->extContentDic().is_object() ? msg->extContentDic() : kr_msg_manager_events::Json::object();
  ext[*label] = "1";
  msg->setExtContent(base::json::write(ext));
  updateMsg(msg, getConversationByUserId(peerId));
  // These two conversations also have the user checked. It is reached only once a label has been
  // set, as the earlier returns skip it.
  if (peerId == "4" || peerId == "6") KRContactsManager::shareInstance().checkUserWithUid(userId);
}

}  // namespace parlix
