// Sentences for messages no person typed: group events, service notices,
// gifts and feeds published in a group. The service's own sentence wins when
// the body carries one; otherwise a built-in sentence is filled with names
// from the body.
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Model/KRUserInfo.h"

namespace parlix {

using record::Json;
using Text = KRMsgItemInfo::Text;
using record::isEmpty;

namespace kr_msg_item_info_display {

// What composeSystemNotify answers when the body is missing or the type has no sentence there.
constexpr std::string_view kSystemHint = "系统提示信息";
// What composeSpecialMsg answers for a notice whose body has no description.
constexpr std::string_view kSystemMessage = "系统消息";

// A missing name shows as nothing rather than as a placeholder word.
std::string nameOf(const Json& body, std::string_view party, std::string_view key) {
  return record::textForKey(record::entry(body, party), key).value_or("");
}

// What a member event calls its group, by the kind the event's "group"
// carries: "盟" for a union, "聊天室" for a chat room, else "群组" (also when
// the event names no kind).
std::string groupWordOf(const Json& body) {
  const Json& group = record::entry(body, "group");
  // The union test comes first, so a group that matches both kinds is called a union.
  if (record::intOf(record::entry(group, "cat2")) == KRGroupInfo::kCat2Union) return "盟";
  if (record::intOf(record::entry(group, "cat1")) == KRGroupInfo::kCatChatRoom) return "聊天室";
  return "群组";
}

// The member an event is about is the signed-in user.
bool isAboutMe(const Json& body) {
  const std::string me = record::engineUid();
  // With nobody signed in the answer is false before any id is compared, and a removal is then
  // worded in the third person.
  if (me.empty()) return false;
  const Json& user = record::entry(body, "user");
  Text id = record::textForKey(user, "id");
  // "uid" is consulted only when "id" is missing or empty; a filled "id" that differs is not
  // overruled by it.
  if (isEmpty(id)) id = record::textForKey(user, "uid");
  return record::textEquals(id, me);
}

}  // namespace kr_msg_item_info_display

// Tries three sources in order: bodyDesc() for system events, the body's own description, then a
// built-in sentence chosen by msgType. Types without a sentence give no value. Nothing is stored,
// so the text is composed afresh on each call, unlike in composeSystemNotify.
Text KRMsgItemInfo::composeSystemMsgBody() const {
  if (isSysEventType()) return bodyDesc();
  Json body = msgBodyDic();
  // The presence of the key decides, not its content: once "description" is there, no built-in
  // sentence is tried.
  if (body.is_object() && body.contains("description")) {
    return record::textForKey(body, "description");
  }
  switch (msgType) {
    case KRMsgType::kGroupPropertyChanged:
      // Values other than 1, 2 and 3 get the general wording, so a change of an unfamiliar kind is
      // still announced.
      switch (record::intOf(record::entry(body, "CHANGE_PROPERTY"))) {
        case 3:
          return "群组位置变化";
        case 2:
          return "群组自定义属性发生了改变";
        case 1:
          return "群组基本资料发生了改变";
        default:
          return "群组设置变更";
      }
    case KRMsgType::kGroupMemberLeft:
      // With the nickname "Ann" and no group kind this gives "Ann 退出了该群组 ", trailing space
      // included.
      return kr_msg_item_info_display::nameOf(body, "user", "nickname") + " 退出了该" +
             kr_msg_item_info_display::groupWordOf(body) + " ";
    case KRMsgType::kGroupMemberRemoved:
      // The member removed reads it addressed to himself.
      if (kr_msg_item_info_display::isAboutMe(body)) return "你被请出该" + kr_msg_item_info_display::groupWordOf(body);
      return kr_msg_item_info_display::nameOf(body, "user", "nickname") + " 被请出该" +
             kr_msg_item_info_display::groupWordOf(body);
    case KRMsgType::kGroupOwnerChanged:
      // "user" is the owner before the change and "touser" the one after it; swapping them would
      // reverse the sentence.
      return "群主由 " + kr_msg_item_info_display::nameOf(body, "user", "nickname") + " 变为 " +
             kr_msg_item_info_display::nameOf(body, "touser", "nickname") + " ";
    case KRMsgType::kGroupRoleChanged: {
      std::string name = kr_msg_item_info_display::nameOf(body, "touser", "nickname");
      // Here the name comes from "touser", the member whose role changed. Unlike a property
      // change, a role outside 1 to 4 has no general wording and gives no value.
      switch (record::intOf(record::entry(body, "role"))) {
        case 1:
          return " " + name + " 被设置为普通成员";
        case 2:
          return " " + name + " 被设置为VIP";
        case 3:
          return " " + name + " 被设置为管理员";
        case 4:
          return " " + name + " 被设置为创建者";
        default:
          return std::nullopt;
      }
    }
    case KRMsgType::kGroupDissolved:
      return "该群组已被解散";
    case KRMsgType::kGroupMemberJoined:
      return " " + kr_msg_item_info_display::nameOf(body, "user", "nickname") + " 加入该" +
             kr_msg_item_info_display::groupWordOf(body);
    default:
      return std::nullopt;
  }
}

// Fills sysNotify on first use and returns the stored text afterwards. The field is shared with
// composeSystemNotify, so whichever of the two stores a non-empty sentence first settles what both
// return. Types other than the two notices leave the field as it is.
Text KRMsgItemInfo::composeSpecialMsg() {
  if (isEmpty(sysNotify)) {
    Json body = msgBodyDic();
    if (!body.is_null() &&
        (msgType == KRMsgType::kNotice || msgType == KRMsgType::kSpecialNotice)) {
      Text description = record::textForKey(body, "description");
      sysNotify = description ? *description : std::string(kr_msg_item_info_display::kSystemMessage);
    }
  }
  return sysNotify;
}

Text KRMsgItemInfo::composeSystemNotify() {
  if (!isEmpty(sysNotify)) return sysNotify;
  // Stored before the body is looked at, so a missing body and the types without a case below both
  // end with this hint.
  sysNotify = std::string(kr_msg_item_info_display::kSystemHint);
  Json body = msgBodyDic();
  if (body.is_null()) return sysNotify;
  Text description = record::textForKey(body, "description");
  switch (msgType) {
    case KRMsgType::kFriendAdded:
    case KRMsgType::kFriendAdded2:
      // The service's description wins; otherwise a nickname "Ann" gives "您已经添加 ‘Ann’ 为好友".
      sysNotify = description ? *description
                              : "您已经添加 ‘" + kr_msg_item_info_display::nameOf(body, "user", "nickname") + "’ 为好友";
      break;
    case KRMsgType::kGroupJoinRequest:
      sysNotify = description ? *description
                              : kr_msg_item_info_display::nameOf(body, "user", "nickname") + " 申请加入群组 " +
                                    kr_msg_item_info_display::nameOf(body, "group", "name") + " ";
      break;
    case KRMsgType::kGroupInvitation:
      sysNotify = description ? *description
                              : "群组 " + kr_msg_item_info_display::nameOf(body, "group", "name") + " 邀请你加入";
      break;
    case KRMsgType::kGroupJoinApproved:
      sysNotify = description ? *description
                              : "群组 " + kr_msg_item_info_display::nameOf(body, "group", "name") + " 同意你加入";
      break;
    case KRMsgType::kNotice:
      sysNotify = description;
      break;
    default:
      break;
  }
  return sysNotify;
}

// For a receiver "Ann", a gift named "Rose" and a count of 3 the result is "送给@Ann Rose x3". A
// missing name leaves a gap instead of failing, and a record that is not a gift gives no value.
Text KRMsgItemInfo::composeGiftMsgDesc() const {
  if (!isGiftMsg()) return std::nullopt;
  return "送给@" + composeGiftMsgReceiverName().value_or("") + " " +
         record::textForKey(bodyExtDic(), "gift_name").value_or("") + " x" +
         std::to_string(composeGiftMsgCount());
}

// --- Feed messages -----------------------------------------------------------------

bool KRMsgItemInfo::isFeedChatType() const {
  if (msgType == KRMsgType::kGroupFeed) return true;
  // A custom body counts as a feed only if its kind is the status kind; other type codes are
  // refused before the body is read.
  if (msgType != KRMsgType::kCustomBody) return false;
  return record::textEquals(record::textForKey(msgBodyDic(), "type"), kKindStatus);
}

// Builds feedInfo once; later calls return at the guard, so a body changed afterwards is not read
// again. Group feeds take their content from the body's "status", while other records are
// assembled from the object, source and target dictionaries.
void KRMsgItemInfo::parseFeedMsg() {
  if (feedInfo) return;
  feedInfo = std::make_shared<KRFeedInfo>();
  Json body = msgBodyDic();
  if (msgType == KRMsgType::kGroupFeed) {
    // "status" may arrive as an object or as JSON text, so it is parsed if needed before it is
    // read.
    feedInfo->setFeedInfoByDic(record::parsedIfText(record::entry(body, "status")));
    return;
  }
  Json object = objectDic();
  Json ext = record::dictForKey(object, "ext");
  Text picIds = record::textForKey(ext, "picIds");
  // The ids are one comma-separated text: "a,b,c" becomes three entries. Missing or empty text is
  // not split at all.
  if (picIds && !picIds->empty()) {
    feedInfo->picIds = KRCommonUtils::componentsSeparatedBy(*picIds, ',');
  }
  feedInfo->crateAt = KRCommonUtils::dateFromUSDateString(record::entry(ext, "created"));
  feedInfo->feedId = record::textForKey(object, "id");
  feedInfo->text = record::textForKey(object, "desc");
  if (!feedInfo->userInfo) {
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(srcDic());
    feedInfo->userInfo = user;
    // Has to follow setUserInfoByJsonDic, which is what fills uid from the source dictionary.
    feedInfo->userId = user->uid;
  }
  if (!feedInfo->groupInfoIfSet()) {
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic(targetDic());
    feedInfo->setGroupInfo(group);
    // Likewise read back from the group after the target dictionary has been applied to it.
    feedInfo->groupId = group->groupId();
  }
}

// Parses first, because the lines below use feedInfo without a null check. The sentence is built
// from the first of these that is present: text, address, number of pictures. Three pictures and
// no text or address give "发布了3张图片".
std::string KRMsgItemInfo::composeFeedMsgBody() {
  parseFeedMsg();
  // A pinned feed is called an announcement, but the word appears only in the text and address
  // sentences; the two picture sentences ignore it.
  std::string kind = feedInfo->isTop ? "公告" : "动态";
  if (!isEmpty(feedInfo->text)) return "发布新" + kind + ":" + *feedInfo->text;
  if (!isEmpty(feedInfo->address)) return "发布新" + kind + ":" + *feedInfo->address;
  if (!feedInfo->picIds || feedInfo->picIds->empty()) return "分享了一条动态";
  return "发布了" + std::to_string(feedInfo->picIds->size()) + "张图片";
}

}  // namespace parlix
