// Event bodies (notices, new friends, greetings, recommendations, gifts):
// an event name and a sentence built from a source, an object, a target and
// an action. Entries may sit in a nested "data" object or in the body itself.
#include "Engine/Model/KRMsgItemInfo.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRRecordValues.h"
#include "platform/base/Url.h"

namespace parlix {

using record::Json;
using Text = KRMsgItemInfo::Text;

namespace kr_msg_item_info_event {
constexpr int32_t kPartyAvatarSize = 140;
constexpr int32_t kFeedPictureSize = 400;
}  // namespace kr_msg_item_info_event

// Looks in the nested "data" first and in the body second. With {"desc":"a","data":{"desc":"b"}}
// the result is "b"; without the inner entry it is "a". The value is returned as a copy because
// `inData` refers into the local `data`, which is gone once the method returns.
Json KRMsgItemInfo::getBodyValueForKey(std::string_view key) const {
  Json body = msgBodyDic();
  Json data = record::dictForKey(body, "data");
  const Json& inData = record::entry(data, key);
  // Null covers both a missing key and an explicit JSON null, so neither hides the body's own
  // entry. An empty string is not null and does hide it.
  if (!inData.is_null()) return inData;
  return record::entry(body, key);
}

// Lowercased, so the kind comparisons below can use lowercase names: "Gift_Send_Group" matches
// like "gift_send_group".
Text KRMsgItemInfo::bodyType() const {
  return record::lower(record::text(getBodyValueForKey("type")));
}

Text KRMsgItemInfo::bodyDesc() const { return record::text(getBodyValueForKey("desc")); }

Text KRMsgItemInfo::bodyHref() const { return record::text(getBodyValueForKey("href")); }

// Also lowercased; the original spelling can only be had from the raw body value.
Text KRMsgItemInfo::business_id() const {
  return record::lower(record::text(getBodyValueForKey("business_id")));
}

// The party accessors give null when the entry is missing or of another shape; an object written
// as JSON text is parsed. Each call repeats the lookup and returns its own copy, so keep the
// result in a variable when reading several fields.
Json KRMsgItemInfo::srcDic() const { return record::dict(getBodyValueForKey("source")); }
Json KRMsgItemInfo::objectDic() const { return record::dict(getBodyValueForKey("object")); }
Json KRMsgItemInfo::targetDic() const { return record::dict(getBodyValueForKey("target")); }
Json KRMsgItemInfo::actionDic() const { return record::dict(getBodyValueForKey("action")); }
Json KRMsgItemInfo::bodyExtDic() const { return record::dict(getBodyValueForKey("ext")); }
Json KRMsgItemInfo::extActions() const { return record::array(getBodyValueForKey("extActions")); }

Text KRMsgItemInfo::srcDes() const { return partyText(srcDic(), "desc"); }
Text KRMsgItemInfo::objectDes() const { return partyText(objectDic(), "desc"); }
Text KRMsgItemInfo::targetDes() const { return partyText(targetDic(), "desc"); }
Text KRMsgItemInfo::srcHref() const { return partyText(srcDic(), "href"); }
Text KRMsgItemInfo::objectHref() const { return partyText(objectDic(), "href"); }
Text KRMsgItemInfo::targetHref() const { return partyText(targetDic(), "href"); }
// Uses the same reader as the entries of extActions(), so a single action and a listed one are
// read alike.
Text KRMsgItemInfo::actionHref() const { return extActionHref(actionDic()); }
Text KRMsgItemInfo::objectType() const { return partyText(objectDic(), "type"); }
Text KRMsgItemInfo::actionID() const { return partyText(actionDic(), "id"); }
Json KRMsgItemInfo::actionParams() const { return actionParamsFor(actionDic()); }

Text KRMsgItemInfo::srcAvatar() const {
  return avatarImgUrlWith(partyText(srcDic(), "img"), kr_msg_item_info_event::kPartyAvatarSize);
}
Text KRMsgItemInfo::objectAvatar() const {
  return avatarImgUrlWith(partyText(objectDic(), "img"), kr_msg_item_info_event::kPartyAvatarSize);
}
Text KRMsgItemInfo::targetAvatar() const {
  return avatarImgUrlWith(partyText(targetDic(), "img"), kr_msg_item_info_event::kPartyAvatarSize);
}
// The same picture as objectAvatar(), requested at 400 instead of 140. For addresses outside the
// img scheme both return the identical text.
Text KRMsgItemInfo::objectFeedUrl() const {
  return avatarImgUrlWith(partyText(objectDic(), "img"), kr_msg_item_info_event::kFeedPictureSize);
}

// The separating space is there even when a side is missing: a source alone gives "老周 " and
// nothing at all gives " ". The result is therefore not empty for a message without a body.
std::string KRMsgItemInfo::combinedDes() const {
  return srcDes().value_or("") + " " + bodyDesc().value_or("");
}

namespace kr_msg_item_info_event {
// The part of an address after "<scheme>:" and the "//" that follows; nothing
// when the address does not parse or is too short to hold the slashes.
std::optional<std::string> afterSchemeSlashes(std::string_view address,
                                              std::optional<base::Url>* url = nullptr) {
  auto parsed = base::Url::parse(address);
  // An empty scheme has to be refused before the cut below, which assumes a scheme followed by a
  // colon.
  if (!parsed || parsed->scheme.empty()) return std::nullopt;
  std::string_view rest = address.substr(parsed->scheme.size() + 1);
  if (rest.size() < 2) return std::nullopt;
  if (url) *url = std::move(parsed);
  return std::string(rest.substr(2));
}
}  // namespace kr_msg_item_info_event

// Only img: addresses are rewritten onto the picture host with the size appended. Other addresses
// that parse come back unchanged and `size` has no effect on them; a missing or unparsable address
// gives nothing.
Text KRMsgItemInfo::avatarImgUrlWith(const Text& address, int32_t size) {
  if (!address) return std::nullopt;
  auto url = base::Url::parse(*address);
  if (!url) return std::nullopt;
  if (url->scheme != "img") return *address;
  auto rest = kr_msg_item_info_event::afterSchemeSlashes(*address);
  if (!rest) return std::nullopt;
  return record::engineBaseUrl() + "/" + *rest + "/" + std::to_string(size);
}

Text KRMsgItemInfo::avatarIDFrom(std::string_view address) {
  auto rest = kr_msg_item_info_event::afterSchemeSlashes(address);
  if (!rest) return std::nullopt;
  std::vector<std::string> parts = KRCommonUtils::componentsSeparatedBy(*rest, '/');
  // The size is unsigned, so without this check subtracting 3 from a shorter list would wrap
  // around to a huge index.
  if (parts.size() < 3) return std::nullopt;
  return parts[parts.size() - 3];
}

Text KRMsgItemInfo::extActionHref(const Json& action) { return record::textForKey(action, "href"); }

Json KRMsgItemInfo::actionParamsFor(const Json& action) {
  // Starts as an empty object, not null, so a missing or malformed parameter list still gives {}.
  Json params = Json::object();
  const Json& list = record::entry(action, "parameters");
  if (!list.is_array()) return params;
  for (const Json& item : list) {
    Text name = record::textForKey(item, "name");
    const Json& value = record::entry(item, "value");
    // An entry without a name or a value has nothing to contribute.
    if (!name || value.is_null()) continue;
    // A later entry with the same name replaces the earlier one, and the value keeps its JSON
    // type: a=1 followed by a="2" ends as {"a":"2"}.
    params[*name] = value;
  }
  return params;
}

// The type is lowercased by roleTypeOf(), so "USER" and "user" pick the same picture. Unknown and
// missing types share the last one.
std::string KRMsgItemInfo::defaultAvatar(const Json& party) {
  Text type = roleTypeOf(party);
  if (record::textEquals(type, "user")) return "defaultavatar_110x110";
  if (record::textEquals(type, "group")) return "group_avatar_default";
  if (record::textEquals(type, "status") || record::textEquals(type, "comment")) {
    return "s_n_feed_img_small";
  }
  return "s_chat_info_1";
}

Text KRMsgItemInfo::roleTypeOf(const Json& party) {
  return record::lower(record::textForKey(party, "type"));
}

// An event without any type counts as a system event, since a missing type equals neither gift
// kind.
bool KRMsgItemInfo::isSysEventType() const {
  if (msgType != KRMsgType::kEventBody) return false;
  Text type = bodyType();
  return !record::textEquals(type, kKindGiftGroup) && !record::textEquals(type, kKindGiftSingle);
}

// Looks at the kind alone, not at msgType. "friend_like" and "friend_comment" are not included,
// although feedCommonIcon() gives them the same icons as "like" and "comment".
bool KRMsgItemInfo::isFeedCommentType() const {
  Text type = bodyType();
  return record::textEquals(type, "comment") || record::textEquals(type, "like") ||
         record::textEquals(type, "share") || record::textEquals(type, "mention");
}

std::string KRMsgItemInfo::feedCommonIcon() const {
  Text type = bodyType();
  if (record::textEquals(type, "like") || record::textEquals(type, "friend_like")) {
    return "s_new_feed_like";
  }
  if (record::textEquals(type, "mention")) return "s_new_feed_at";
  if (record::textEquals(type, "share")) return "s_new_feed_share";
  return "s_new_feed_comment";
}

// --- Gifts ---------------------------------------------------------------------

Text KRMsgItemInfo::giftKind() const {
  // Only type 50001 uses the event name with its "data"-first lookup. Any other type is judged by
  // its custom kind, so a gift name inside "data" of a 50003 message does not make it a gift.
  return msgType == KRMsgType::kEventBody ? bodyType() : typeOfWhisperMsg();
}

bool KRMsgItemInfo::isGiftMsg() const {
  Text kind = giftKind();
  return record::textEquals(kind, kKindGiftGroup) || record::textEquals(kind, kKindGiftSingle);
}

// The two gift kinds keep the receiver in different places: a group gift in "ext", a single gift
// in "object". composeGiftMsgReceiverName() follows the same split, so change both together.
Text KRMsgItemInfo::composeGiftMsgReceiverID() const {
  Text kind = giftKind();
  if (record::textEquals(kind, kKindGiftGroup)) return record::textForKey(bodyExtDic(), "to_uid");
  if (record::textEquals(kind, kKindGiftSingle)) return record::textForKey(objectDic(), "id");
  return std::nullopt;
}

Text KRMsgItemInfo::composeGiftMsgReceiverName() const {
  Text kind = giftKind();
  Text name;
  if (record::textEquals(kind, kKindGiftGroup)) {
    name = record::textForKey(bodyExtDic(), "to_name");
  } else if (record::textEquals(kind, kKindGiftSingle)) {
    name = objectDes();
  } else {
    return std::nullopt;
  }
  std::string uid = record::engineUid();
  // The uid is checked for being empty first; otherwise a signed-out user would match a receiver
  // whose id is an empty text and be shown as "你".
  if (!uid.empty() && record::textEquals(composeGiftMsgReceiverID(), uid)) return "你";
  return name;
}

int32_t KRMsgItemInfo::composeGiftMsgCount() const {
  // A count found in "ext" is ignored unless the message is a gift.
  if (!isGiftMsg()) return 0;
  return record::intOf(record::entry(bodyExtDic(), "count"));
}

// Does not ask isGiftMsg(): any body whose "ext" holds a usable effect_meta gives an address, for
// instance /pic/c4ke01/0 on the picture host.
Text KRMsgItemInfo::composeGiftImageUrl() const {
  Json images = record::dictForKey(bodyExtDic(), "gift_images");
  Text effect = record::textForKey(images, "effect_meta");
  // The id names one folder on the picture host; anything else asks nothing.
  if (!effect || !base::isPlainPathSegment(*effect)) return std::nullopt;
  return record::engineBaseUrl() + "/pic/" + *effect + "/0";
}

}  // namespace parlix
