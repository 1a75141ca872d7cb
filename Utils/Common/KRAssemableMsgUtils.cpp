/*
 * Builds the JSON bodies of card messages. The builders that return an item fill a Json object,
 * treating absent values by one of two rules: an empty text for keys a receiver can count on, no
 * key at all for the rest. itemWith then wraps the result in the id/body envelope. Custom bodies
 * are dumped to text before they reach it and so end up as an escaped string inside the envelope,
 * while place, user and group cards go in as nested objects. shareLinkMessageBody stands apart: it
 * writes its own envelope and returns text, not an item.
 */
#include "Utils/Common/KRAssemableMsgUtils.h"

#include <nlohmann/json.hpp>

#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/Json.h"

namespace parlix {

namespace kr_assemable_msg_utils {

using Json = nlohmann::json;

// The type goes both into the envelope's "id" and onto the item, so the two cannot differ. A
// caller that passes body.dump() relies on the implicit conversion from std::string to a Json
// string; passing the object itself would nest it unserialised.
std::shared_ptr<KRMsgItemInfo> itemWith(int32_t type, Json body) {
  Json envelope = Json::object();
  envelope["id"] = type;
  envelope["body"] = std::move(body);
  auto item = std::make_shared<KRMsgItemInfo>();
  item->msgType = type;
  item->setMsgBody(envelope.dump());
  return item;
}

// Tests for presence, not content: an optional holding an empty text still writes the key with "".
void putIfPresent(Json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

// A missing conversation gives {}, so "user" is still in the body, just without keys. For a group
// chat, name and avatar are blanked even if the conversation has them; for a single chat, an
// unknown one is left out.
Json userOfConversation(const std::shared_ptr<KRConversationInfo>& conversation) {
  Json user = Json::object();
  if (!conversation) return user;
  user["uid"] = conversation->peerId;
  if (conversation->groupChat()) {
    user["name"] = "";
    user["avatar"] = "";
  } else {
    putIfPresent(user, "name", conversation->peerName());
    putIfPresent(user, "avatar", conversation->peerAvatar());
  }
  return user;
}

// A picture id as sent: text as it is, a number as its decimal text.
std::optional<std::string> pictureId(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return base::json::description(value);
  // Any other JSON kind, null included, counts as no picture, so the caller's putIfPresent drops
  // the key.
  return std::nullopt;
}

std::optional<std::string> firstBigPicture(KRFeedInfo& feed) {
  std::vector<std::string> pictures = feed.thumbnailBigPicURLs();
  if (pictures.empty()) return std::nullopt;
  return pictures.front();
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace kr_assemable_msg_utils

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assembleDIYEmojiMsgItem(std::string_view address) {
  if (address.empty()) return nullptr;
  std::string base = record::engineBaseUrl();
  // The empty base needs its own test because find("") answers 0, which would accept any address.
  size_t at = base.empty() ? std::string_view::npos : address.find(base);
  if (at == std::string_view::npos) return nullptr;
  std::string relative(address.substr(at + base.size()));
  size_t folder = relative.find(kSystemEmojiFolder);
  // With the base cut off, "/emoji/system/abc.png" has the folder at 1; 1 + 13 characters of
  // folder name leaves "abc.png". The address sent keeps the folder.
  std::string name = folder == std::string::npos ? relative : relative.substr(folder + kSystemEmojiFolder.size());

  kr_assemable_msg_utils::Json data = kr_assemable_msg_utils::Json::object();
  data["desc"] = kDiyEmojiDesc;
  // nlohmann reads a braced list of pairs that each start with a text as an object, not as an
  // array of arrays.
  data["emoji"] = {{"emoji_name", name}, {"emoji_url", relative}};
  kr_assemable_msg_utils::Json body = kr_assemable_msg_utils::Json::object();
  body["type"] = kDiyEmojiType;
  body["data"] = std::move(data);
  return kr_assemable_msg_utils::itemWith(KRMsgType::kCustomBody, body.dump());
}

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assembleStickerMsgItem(std::string_view name,
                                                                          std::string_view packageUrl) {
  std::string url(name);
  if (!packageUrl.empty()) {
    url = std::string(packageUrl);
    // back() needs a non-empty string, which the enclosing test guarantees. "packs/7" and
    // "packs/7/" both give "packs/7/a.gif" for the name "a.gif".
    if (url.back() != '/') url += '/';
    url += name;
  }
  kr_assemable_msg_utils::Json data = kr_assemable_msg_utils::Json::object();
  data["desc"] = kStickerDesc;
  data["emoji"] = {{"emoji_name", std::string(name)}, {"emoji_url", url}};
  kr_assemable_msg_utils::Json body = kr_assemable_msg_utils::Json::object();
  // Same type as a DIY expression; the "desc" text is what tells a sticker apart.
  body["type"] = kDiyEmojiType;
  body["data"] = std::move(data);
  return kr_assemable_msg_utils::itemWith(KRMsgType::kCustomBody, body.dump());
}

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assemblePlaceMsgItem(
    const std::shared_ptr<KRConversationInfo>& conversation, double longitude, double latitude,
    std::string_view label) {
  kr_assemable_msg_utils::Json body = kr_assemable_msg_utils::Json::object();
  body["user"] = kr_assemable_msg_utils::userOfConversation(conversation);
  body["lon"] = longitude;
  body["lat"] = latitude;
  body["label"] = std::string(label);
  body["maptype"] = kPlaceMapType;
  return kr_assemable_msg_utils::itemWith(KRMsgType::kPlace, std::move(body));
}

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assembleCardInfoBy(
    const std::shared_ptr<KRUserInfo>& user, const std::shared_ptr<KRConversationInfo>& conversation) {
  kr_assemable_msg_utils::Json body = kr_assemable_msg_utils::Json::object();
  body["user"] = kr_assemable_msg_utils::userOfConversation(conversation);
  if (user) {
    kr_assemable_msg_utils::Json card = kr_assemable_msg_utils::Json::object();
    // The id key is present even when the record has no id; the three keys below appear only with
    // a value.
    card["uid"] = user->uid.value_or("");
    kr_assemable_msg_utils::putIfPresent(card, "name", user->realNickName());
    kr_assemable_msg_utils::putIfPresent(card, "avatar", user->avatarId);
    kr_assemable_msg_utils::putIfPresent(card, "level", user->level);
    body["card"] = std::move(card);
  }
  return kr_assemable_msg_utils::itemWith(KRMsgType::kPersonCard, std::move(body));
}

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assembleGroupCardInfoby(
    const std::shared_ptr<KRGroupInfo>& group, const std::shared_ptr<KRConversationInfo>& conversation) {
  kr_assemable_msg_utils::Json body = kr_assemable_msg_utils::Json::object();
  body["user"] = kr_assemable_msg_utils::userOfConversation(conversation);
  if (group) {
    kr_assemable_msg_utils::Json card = kr_assemable_msg_utils::Json::object();
    card["gid"] = group->groupId().value_or("");
    card["gname"] = group->name().value_or("");
    // Zero stands for no value here, so the key is left out instead of being sent as 0.
    if (group->cat2 != 0) card["gcat2"] = group->cat2;
    kr_assemable_msg_utils::putIfPresent(card, "avatar", kr_assemable_msg_utils::pictureId(group->avatar()));
    kr_assemable_msg_utils::putIfPresent(card, "gpos", group->address);
    body["card"] = std::move(card);
  }
  return kr_assemable_msg_utils::itemWith(KRMsgType::kGroupCard, std::move(body));
}

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assembleFeedCardInfoBy(
    const std::shared_ptr<KRFeedInfo>& feed, const std::shared_ptr<KRConversationInfo>& /*conversation*/) {
  if (!feed) return nullptr;
  kr_assemable_msg_utils::Json content = kr_assemable_msg_utils::Json::object();
  content["feedId"] = feed->feedId.value_or("");
  if (const auto& group = feed->groupInfoIfSet(); group && kr_assemable_msg_utils::nonEmpty(group->name())) {
    content["groupName"] = *group->name();
  }
  // An empty nickname is treated like a missing one and leaves out "userName"; the group name
  // above follows the same rule.
  if (feed->userInfo && kr_assemable_msg_utils::nonEmpty(feed->userInfo->nickName())) content["userName"] = *feed->userInfo->nickName();

  std::optional<std::string> desc;
  std::optional<std::string> pic;
  // Stays empty for shared links and plain feeds; it becomes data["desc"], a different key from
  // the "desc" inside share_content.
  std::string kind;
  const std::string text = feed->text.value_or("");
  switch (feed->fflag) {
    case KRFeedInfo::kFlagShareLink: {
      KRShareLinkInfo link;
      link.setShareInfoByText(text);
      // The link's own description wins; its name is the fallback, even when that too is absent,
      // in which case "desc" is dropped.
      desc = kr_assemable_msg_utils::nonEmpty(link.shareDesc) ? link.shareDesc : link.shareName;
      pic = kr_assemable_msg_utils::firstBigPicture(*feed);
      // The feed's pictures come first; the link's image only fills in when there are none.
      if (!pic && kr_assemable_msg_utils::nonEmpty(link.imageUrl)) pic = link.imageUrl;
      break;
    }
    case KRFeedInfo::kFlagActivity: {
      kind = "activity";
      KRActivityInfo activity;
      activity.setActivityByString(text);
      desc = activity.topic;
      pic = kr_assemable_msg_utils::firstBigPicture(*feed);
      break;
    }
    case KRFeedInfo::kFlagRubMeal: {
      kind = "cengfan";
      KRRubMealInfo meal;
      meal.setRubMealInfoByText(text);
      desc = meal.topic;
      if (feed->userInfo) pic = feed->userInfo->smallAvatarUrl();
      break;
    }
    default:
      // Takes the optional itself, not the local text, so a feed without text gets no "desc" key
      // instead of an empty one.
      desc = feed->text;
      pic = kr_assemable_msg_utils::firstBigPicture(*feed);
      break;
  }
  kr_assemable_msg_utils::putIfPresent(content, "desc", desc);
  kr_assemable_msg_utils::putIfPresent(content, "pic", pic);

  kr_assemable_msg_utils::Json data = kr_assemable_msg_utils::Json::object();
  data["desc"] = kind;
  data["share_content"] = std::move(content);
  kr_assemable_msg_utils::Json body = kr_assemable_msg_utils::Json::object();
  body["type"] = kShareFeedType;
  body["data"] = std::move(data);
  return kr_assemable_msg_utils::itemWith(KRMsgType::kCustomBody, body.dump());
}

std::string KRAssemableMsgUtils::shareLinkMessageBody(const nlohmann::json& page) {
  nlohmann::json object = nlohmann::json::object();
  // The order of the tests below matters: indexing a const Json by a key it lacks is undefined, so
  // contains() has to come before page[key]. A page that is no object gives an empty "object".
  for (const char* key : {"img", "href", "desc"})
    if (page.is_object() && page.contains(key) && page[key].is_string()) object[key] = page[key];
  // The doubled braces around "type" and "site" are needed: with single ones, "source" would
  // become the array ["type", "site"].
  const nlohmann::json inner = {{"type", kShareLinkType}, {"data", {{"source", {{"type", "site"}}}, {"object", object}}}};
  return nlohmann::json{{"id", KRMsgType::kCustomBody}, {"body", inner.dump()}}.dump();
}

}  // namespace parlix
