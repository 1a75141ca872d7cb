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

namespace {

using Json = nlohmann::json;

std::shared_ptr<KRMsgItemInfo> itemWith(int32_t type, Json body) {
  Json envelope = Json::object();
  envelope["id"] = type;
  envelope["body"] = std::move(body);
  auto item = std::make_shared<KRMsgItemInfo>();
  item->msgType = type;
  item->setMsgBody(envelope.dump());
  return item;
}

void putIfPresent(Json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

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
  return std::nullopt;
}

std::optional<std::string> firstBigPicture(KRFeedInfo& feed) {
  std::vector<std::string> pictures = feed.thumbnailBigPicURLs();
  if (pictures.empty()) return std::nullopt;
  return pictures.front();
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assembleDIYEmojiMsgItem(std::string_view address) {
  if (address.empty()) return nullptr;
  std::string base = record::engineBaseUrl();
  size_t at = base.empty() ? std::string_view::npos : address.find(base);
  if (at == std::string_view::npos) return nullptr;
  std::string relative(address.substr(at + base.size()));
  size_t folder = relative.find(kSystemEmojiFolder);
  std::string name = folder == std::string::npos ? relative : relative.substr(folder + kSystemEmojiFolder.size());

  Json data = Json::object();
  data["desc"] = kDiyEmojiDesc;
  data["emoji"] = {{"emoji_name", name}, {"emoji_url", relative}};
  Json body = Json::object();
  body["type"] = kDiyEmojiType;
  body["data"] = std::move(data);
  return itemWith(KRMsgType::kCustomBody, body.dump());
}

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assembleStickerMsgItem(std::string_view name,
                                                                          std::string_view packageUrl) {
  std::string url(name);
  if (!packageUrl.empty()) {
    url = std::string(packageUrl);
    if (url.back() != '/') url += '/';
    url += name;
  }
  Json data = Json::object();
  data["desc"] = kStickerDesc;
  data["emoji"] = {{"emoji_name", std::string(name)}, {"emoji_url", url}};
  Json body = Json::object();
  body["type"] = kDiyEmojiType;
  body["data"] = std::move(data);
  return itemWith(KRMsgType::kCustomBody, body.dump());
}

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assemblePlaceMsgItem(
    const std::shared_ptr<KRConversationInfo>& conversation, double longitude, double latitude,
    std::string_view label) {
  Json body = Json::object();
  body["user"] = userOfConversation(conversation);
  body["lon"] = longitude;
  body["lat"] = latitude;
  body["label"] = std::string(label);
  body["maptype"] = kPlaceMapType;
  return itemWith(KRMsgType::kPlace, std::move(body));
}

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assembleCardInfoBy(
    const std::shared_ptr<KRUserInfo>& user, const std::shared_ptr<KRConversationInfo>& conversation) {
  Json body = Json::object();
  body["user"] = userOfConversation(conversation);
  if (user) {
    Json card = Json::object();
    card["uid"] = user->uid.value_or("");
    putIfPresent(card, "name", user->realNickName());
    putIfPresent(card, "avatar", user->avatarId);
    putIfPresent(card, "level", user->level);
    body["card"] = std::move(card);
  }
  return itemWith(KRMsgType::kPersonCard, std::move(body));
}

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assembleGroupCardInfoby(
    const std::shared_ptr<KRGroupInfo>& group, const std::shared_ptr<KRConversationInfo>& conversation) {
  Json body = Json::object();
  body["user"] = userOfConversation(conversation);
  if (group) {
    Json card = Json::object();
    card["gid"] = group->groupId().value_or("");
    card["gname"] = group->name().value_or("");
    if (group->cat2 != 0) card["gcat2"] = group->cat2;
    putIfPresent(card, "avatar", pictureId(group->avatar()));
    putIfPresent(card, "gpos", group->address);
    body["card"] = std::move(card);
  }
  return itemWith(KRMsgType::kGroupCard, std::move(body));
}

std::shared_ptr<KRMsgItemInfo> KRAssemableMsgUtils::assembleFeedCardInfoBy(
    const std::shared_ptr<KRFeedInfo>& feed, const std::shared_ptr<KRConversationInfo>& /*conversation*/) {
  if (!feed) return nullptr;
  Json content = Json::object();
  content["feedId"] = feed->feedId.value_or("");
  if (const auto& group = feed->groupInfoIfSet(); group && nonEmpty(group->name())) {
    content["groupName"] = *group->name();
  }
  if (feed->userInfo && nonEmpty(feed->userInfo->nickName())) content["userName"] = *feed->userInfo->nickName();

  std::optional<std::string> desc;
  std::optional<std::string> pic;
  std::string kind;
  const std::string text = feed->text.value_or("");
  switch (feed->fflag) {
    case KRFeedInfo::kFlagShareLink: {
      KRShareLinkInfo link;
      link.setShareInfoByText(text);
      desc = nonEmpty(link.shareDesc) ? link.shareDesc : link.shareName;
      pic = firstBigPicture(*feed);
      if (!pic && nonEmpty(link.imageUrl)) pic = link.imageUrl;
      break;
    }
    case KRFeedInfo::kFlagActivity: {
      kind = "activity";
      KRActivityInfo activity;
      activity.setActivityByString(text);
      desc = activity.topic;
      pic = firstBigPicture(*feed);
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
      desc = feed->text;
      pic = firstBigPicture(*feed);
      break;
  }
  putIfPresent(content, "desc", desc);
  putIfPresent(content, "pic", pic);

  Json data = Json::object();
  data["desc"] = kind;
  data["share_content"] = std::move(content);
  Json body = Json::object();
  body["type"] = kShareFeedType;
  body["data"] = std::move(data);
  return itemWith(KRMsgType::kCustomBody, body.dump());
}

}  // namespace parlix
