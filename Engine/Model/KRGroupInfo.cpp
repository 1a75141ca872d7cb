/*
 * Holds a group twice, as typed fields and as a kept JSON dictionary, and derives picture
 * addresses, chat ids, rights and sort order from the fields. A parse fills the fields and then
 * merges the incoming keys into the kept dictionary, so a partial reply adds to what is there. The
 * setters change a field and its key together; writing a public field such as latitude directly
 * leaves the dictionary behind.
 */
#include "Engine/Model/KRGroupInfo.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Common/PinyinUtils.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"

namespace parlix {

using record::boolValue;
using record::floatValue;
using record::given;
using record::intValue;
using record::isEmpty;
using record::present;
using record::textValue;
using record::textValueForKey;

namespace kr_group_info {

// The text of a picture id: text or a number; null and anything else count as
// missing.
std::optional<std::string> pictureId(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return base::json::description(value);
  return std::nullopt;
}

// Gives no address when the joined text does not parse as a URL, for instance because of an odd
// id.
std::optional<std::string> urlOrNil(std::string text) {
  if (!base::Url::parse(text)) return std::nullopt;
  return text;
}

// Shared first step of both sort orders; nullopt when it does not decide.
std::optional<int> compareEmptyPinyins(const KRGroupInfo& mine, const KRGroupInfo& theirs) {
  return record::compareEmptyPinyins(mine.pinyinOfName(), theirs.pinyinOfName(),
                                     mine.groupId().value_or(""), theirs.groupId().value_or(""));
}

// Both pinyins non-empty.
int compareNonEmptyPinyins(const KRGroupInfo& mine, const KRGroupInfo& theirs) {
  // Dereferences both pinyins, so call it only after compareEmptyPinyins() has returned nullopt.
  return record::compareNonEmptyPinyins(*mine.pinyinOfName(), *theirs.pinyinOfName());
}

}  // namespace kr_group_info

// Items that are not objects are skipped, so positions can shift. A group whose parse stops early
// is still added, because setGroupInfoByDic() catches the error.
std::vector<std::shared_ptr<KRGroupInfo>> KRGroupInfo::recordsFromArray(const nlohmann::json& list) {
  std::vector<std::shared_ptr<KRGroupInfo>> records;
  if (!list.is_array()) return records;
  records.reserve(list.size());
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    auto record = std::make_shared<KRGroupInfo>();
    record->setGroupInfoByDic(item);
    records.push_back(std::move(record));
  }
  return records;
}

void KRGroupInfo::setGroupInfoByDic(const nlohmann::json& dict) {
  if (!dict.is_object()) return;
  // A missing "gid" keeps the earlier id. A null one does not count as missing here, since
  // contains() is true for it.
  if (dict.contains("gid")) groupId_ = stringObjectForKey(dict, "gid");
  try {
    doSetGroupInfoByDic(dict);
  } catch (const record::UnexpectedValue&) {
    // The fields read so far keep their new values; the dictionary is still merged.
  }
  nlohmann::json& kept = innercontectDic();
  // Merging after the field parser lets the incoming raw values win over what setters such as
  // setName() wrote during it. Keys absent from dict stay, and "users" and "feedCount" are never
  // kept.
  for (const auto& [key, value] : dict.items()) {
    if (key == "users" || key == "feedCount") continue;
    kept[key] = value;
  }
}

// A missing key usually leaves its field alone, so a reply with a few keys works as a refresh. A
// value of an unexpected type throws and leaves the later fields as they were. Most members are
// written without their setter, as the merge afterwards copies the keys.
void KRGroupInfo::doSetGroupInfoByDic(const nlohmann::json& dict) {
  if (const auto* v = present(dict, "creadate"); v && v->is_string()) {
    createDate = KRCommonUtils::dateFromUSDateString(*v);
  }
  if (const auto* v = present(dict, "local_show_mark")) bshowMark_ = boolValue(*v);
  if (const auto* v = present(dict, "local_mark")) userMarkname_ = textValue(*v);
  if (const auto* v = present(dict, "props")) props = *v;
  // Goes through the setter because the pinyin used for sorting must change with the name.
  if (const auto* v = present(dict, "name")) setName(textValue(*v));
  if (const auto* v = present(dict, "cat1")) cat1_ = intValue(*v);
  if (const auto* v = present(dict, "cat2")) cat2 = intValue(*v);
  // Only a reply that carries "intra" changes the introduction: partial
  // refreshes (a group id alone) must not erase it.
  if (const auto* v = present(dict, "intra")) setIntra(textValue(*v));
  if (const auto* v = present(dict, "avatar")) avatar_ = *v;
  if (const auto* v = present(dict, "bgavatar")) bgavatar_ = *v;
  if (const auto* v = present(dict, "level")) level = intValue(*v);
  if (const auto* v = present(dict, "needPay")) needPay = intValue(*v);
  if (const auto* v = present(dict, "members")) memberCount = intValue(*v);
  if (const auto* v = present(dict, "feedCount")) feedCount = intValue(*v);
  if (const auto* v = present(dict, "maxMembers")) maxMembers = intValue(*v);
  if (const auto* v = present(dict, "role")) role_ = intValue(*v);
  // Read before "geo", which assigns address again; the title therefore lasts only when there is
  // no "geo" object.
  if (const auto* v = present(dict, "title")) address = textValue(*v);
  if (const auto* v = present(dict, "geo"); v && v->is_object()) {
    const nlohmann::json& geoDict = *v;
    address = textValueForKey(geoDict, "address");
    region = textValueForKey(geoDict, "region");
    if (const auto* poiid = present(geoDict, "poiid")) addressPoiid = textValue(*poiid);
    if (const auto* coordinates = present(geoDict, "coordinates");
        coordinates && coordinates->is_array()) {
      // A short array reads its missing elements as 0 instead of failing.
      float lat = coordinates->size() > 0 ? floatValue((*coordinates)[0]) : 0;
      float lon = coordinates->size() > 1 ? floatValue((*coordinates)[1]) : 0;
      // Each side is checked alone: 95 and 116 give latitude 0 and longitude 116.
      latitude = (lat > 90 || lat < -90) ? 0 : lat;
      longitude = (lon > 180 || lon < -180) ? 0 : lon;
    } else {
      const auto* lat = present(geoDict, "latitude");
      const auto* lon = present(geoDict, "longitude");
      // No range check here, unlike for "coordinates"; a missing side becomes 0.
      latitude = lat ? floatValue(*lat) : 0;
      longitude = lon ? floatValue(*lon) : 0;
    }
  }
  if (const auto* v = present(dict, "distance")) {
    // Goes through an integer first, then divides: 1500 becomes 1.5.
    distance = static_cast<float>(intValue(*v)) / 1000.0f;
  }
  if (const auto* v = present(dict, "group_remind")) groupremind_ = textValue(*v);
  if (const auto* v = given(dict, "users")) {
    recentMembers_ = record::recordsFrom(*v, &KRGroupMemberInfo::setMemberInfoByDic);
  }
  // Tests the stored list, not the incoming one, so members from an earlier parse set creatorId
  // again even when this dictionary has no "users".
  if (!recentMembers_.empty()) {
    creatorId = recentMembers_.front()->uid;
    // The merge skips "users", so the creator taken from it has to be written to the kept
    // dictionary here.
    if (creatorId) innercontectDic()["creatorId"] = *creatorId;
  }
  // Comes after the first member's uid so that an explicit creator wins.
  if (const auto* v = given(dict, "creatorId")) creatorId = textValue(*v);
  // Reads the stored props, which may come from an earlier parse.
  if (const auto* menu = present(props, "menu")) menuArray = *menu;
  if (const auto* v = given(dict, "groups")) {
    // Nested groups go through the same parse and can hold groups of their own. Those with cat1
    // equal to kCatTempGroupChat are dropped.
    auto groups = record::recordsFrom(*v, &KRGroupInfo::setGroupInfoByDic);
    std::erase_if(groups, [](const auto& group) { return group->cat1() == kCatTempGroupChat; });
    groupInfos = std::move(groups);
  }
  // The settings arrive as JSON text inside the JSON. Text that does not parse to an object keeps
  // the earlier groupSetting.
  if (const auto* v = present(dict, "settings"); v && v->is_string()) {
    std::optional<nlohmann::json> parsed = base::json::parse(v->get_ref<const std::string&>());
    if (parsed && parsed->is_object()) groupSetting = std::move(*parsed);
  }
}

// Makes the kept dictionary an object on first use, so callers can write keys without checking.
nlohmann::json& KRGroupInfo::innercontectDic() {
  if (!contectDic_.is_object()) contectDic_ = nlohmann::json::object();
  return contectDic_;
}

void KRGroupInfo::setGroupId(std::optional<std::string> groupId) {
  groupId_ = std::move(groupId);
  if (groupId_) {
    // The field holds text, but the kept "gid" is a number: "300123" is stored as 300123.
    innercontectDic()["gid"] = base::json::toInt64(nlohmann::json(*groupId_));
  } else {
    innercontectDic().erase("gid");
  }
}

void KRGroupInfo::setName(std::optional<std::string> name) {
  // An unchanged name skips the pinyin conversion and the write.
  if (name == name_) return;
  name_ = std::move(name);
  pinyinOfName_ = PinyinUtils::Unicode2Pinyin(name_.value_or(""));
  if (name_) innercontectDic()["name"] = *name_;
}

void KRGroupInfo::setRole(int32_t role) {
  role_ = role;
  innercontectDic()["role"] = role;
}

void KRGroupInfo::setCat1(int32_t cat1) {
  cat1_ = cat1;
  innercontectDic()["cat1"] = cat1;
}

namespace kr_group_info {

// Removes the key instead of storing null; erasing a key that is not there does nothing.
void writeOrRemove(nlohmann::json& kept, const char* key, const std::optional<std::string>& value) {
  if (value) {
    kept[key] = *value;
  } else {
    kept.erase(key);
  }
}

}  // namespace kr_group_info

void KRGroupInfo::setUserMarkname(std::optional<std::string> mark) {
  userMarkname_ = std::move(mark);
  kr_group_info::writeOrRemove(innercontectDic(), "local_mark", userMarkname_);
}

void KRGroupInfo::setBshowMark(bool show) {
  bshowMark_ = show;
  innercontectDic()["local_show_mark"] = show;
}

void KRGroupInfo::setGroupremind(std::optional<std::string> remind) {
  groupremind_ = std::move(remind);
  kr_group_info::writeOrRemove(innercontectDic(), "group_remind", groupremind_);
}

void KRGroupInfo::setIntra(std::optional<std::string> intra) {
  intra_ = std::move(intra);
  kr_group_info::writeOrRemove(innercontectDic(), "intra", intra_);
}

void KRGroupInfo::setMemberCount(int32_t count) {
  memberCount = count;
  innercontectDic()["members"] = count;
}

nlohmann::json& KRGroupInfo::keptGeo() {
  auto& kept = innercontectDic();
  // kept["geo"] creates a null entry when the key is missing, which the test then replaces with an
  // object, as it does any other value that is not one.
  if (!kept["geo"].is_object()) kept["geo"] = nlohmann::json::object();
  // "title" would stand in for a missing address.
  kept.erase("title");
  return kept["geo"];
}

void KRGroupInfo::setAddress(std::optional<std::string> value) {
  address = std::move(value);
  kr_group_info::writeOrRemove(keptGeo(), "address", address);
}

void KRGroupInfo::setRegion(std::optional<std::string> value) {
  region = std::move(value);
  kr_group_info::writeOrRemove(keptGeo(), "region", region);
}

void KRGroupInfo::setAddressPoiid(std::optional<std::string> poiid) {
  addressPoiid = std::move(poiid);
  kr_group_info::writeOrRemove(keptGeo(), "poiid", addressPoiid);
}

// Both coordinates as named keys: "coordinates" would be read first.
void KRGroupInfo::writeCoordinates() {
  auto& geoDict = keptGeo();
  geoDict.erase("coordinates");
  // Both sides are written even if just one changed, because a parse reads a missing side as 0.
  geoDict["latitude"] = latitude;
  geoDict["longitude"] = longitude;
}

void KRGroupInfo::setLatitude(float value) {
  latitude = value;
  writeCoordinates();
}

void KRGroupInfo::setLongitude(float value) {
  longitude = value;
  writeCoordinates();
}

void KRGroupInfo::setGroupSetting(nlohmann::json settings) {
  groupSetting = std::move(settings);
  if (groupSetting.is_object()) {
    // Stored as text because the parser accepts "settings" only as a string.
    innercontectDic()["settings"] = groupSetting.dump();
  } else {
    innercontectDic().erase("settings");
  }
}

// Without a picture id of its own, the group falls back to the related avatar from props. Group
// "300123" with picture id "77" and size 0 gives the base address plus "/avatar/300123/77/2/0".
std::optional<std::string> KRGroupInfo::avatarUrlWithSize(int32_t size) const {
  std::optional<std::string> id = kr_group_info::pictureId(avatar_);
  if (!id) return relateAvatarUrl(size);
  return kr_group_info::urlOrNil(record::engineBaseUrl() + "/avatar/" + groupId_.value_or("") + "/" + *id + "/2/" +
                 std::to_string(size));
}

std::optional<std::string> KRGroupInfo::avatarUrl() const { return avatarUrlWithSize(0); }

std::optional<std::string> KRGroupInfo::smallAvatarUrl() const {
  return avatarUrlWithSize(kSmallAvatarSize);
}

std::optional<std::string> KRGroupInfo::LargeAvatarUrl() const {
  // The full picture: the largest size the picture host serves, larger than
  // the small one.
  return avatarUrlWithSize(0);
}

// Differs from the avatar address in the "/3/" part and has no fallback: without a picture id
// there is no address.
std::optional<std::string> KRGroupInfo::bgAvatarUrl() const {
  std::optional<std::string> id = kr_group_info::pictureId(bgavatar_);
  if (!id) return std::nullopt;
  return kr_group_info::urlOrNil(record::engineBaseUrl() + "/avatar/" + groupId_.value_or("") + "/" + *id + "/3/0");
}

// The text from props is used as a path: "a/b" at size 0 gives the base address plus "/a/b/0".
std::optional<std::string> KRGroupInfo::relateAvatarUrl(int32_t size) const {
  std::optional<std::string> related = propsText("related_avatar");
  if (!related) return std::nullopt;
  return kr_group_info::urlOrNil(record::engineBaseUrl() + "/" + *related + "/" + std::to_string(size));
}

// Works from its two arguments alone, so there is no fallback to a related avatar.
std::optional<std::string> KRGroupInfo::getSmallGroupAvatar(std::string_view groupId,
                                                            std::string_view avatarId) {
  return kr_group_info::urlOrNil(record::engineBaseUrl() + "/avatar/" + std::string(groupId) + "/" + std::string(avatarId) +
                 "/2/" + std::to_string(kSmallAvatarSize));
}

// Null entries and ids with empty text are skipped; props without an "album" array give an empty
// list.
std::vector<std::string> KRGroupInfo::albumPictureIds() const {
  std::vector<std::string> ids;
  const auto* album = base::json::find(props, "album");
  if (!album || !album->is_array()) return ids;
  for (const auto& entry : *album) {
    const std::string id = base::json::description(entry);
    if (!entry.is_null() && !id.empty()) ids.push_back(id);
  }
  return ids;
}

std::optional<std::string> KRGroupInfo::propsText(std::string_view key) const {
  return stringObjectForKey(props, key);
}

bool KRGroupInfo::isGroupUnion() const { return cat2 == kCat2Union; }

// A union uses the "chat_room_id" from props. When that is missing or empty, the group id serves,
// as it does for other groups.
std::optional<std::string> KRGroupInfo::groupChatId() const {
  if (isGroupUnion()) {
    std::optional<std::string> chatRoom = propsText("chat_room_id");
    if (!isEmpty(chatRoom)) return chatRoom;
  }
  return groupId_;
}

// A union gives nothing even if its props carry a "parentId".
std::optional<std::string> KRGroupInfo::groupInUnionId() const {
  if (isGroupUnion()) return std::nullopt;
  return propsText("parentId");
}

std::optional<std::string> KRGroupInfo::chatroomRelatedId() const {
  std::optional<std::string> related = propsText("related_object_id");
  if (isEmpty(related)) return std::nullopt;
  return related;
}

// A missing type equals neither text and so ends as kChatRoomOther.
int32_t KRGroupInfo::chatRoomType() const {
  std::optional<std::string> type = propsText("related_object_type");
  if (type == "group_union") return kChatRoomOfUnion;
  if (type == "ceng_fan") return kChatRoomOfMeal;
  return kChatRoomOther;
}

// For the room of a union, a group known to the manager comes first; otherwise a new group is
// built with just the related id and this group's name, and it is not stored, so the next call
// builds another. In all other cases the result is this group itself, or null when no shared_ptr
// owns it.
std::shared_ptr<KRGroupInfo> KRGroupInfo::chatRelatedGroupInfo() {
  std::optional<std::string> relatedId = chatroomRelatedId();
  if (chatRoomType() == kChatRoomOfUnion && relatedId) {
    if (auto manager = EngineServices::groupsManager()) {
      if (auto joined = manager->getGroupInfoByGid(*relatedId)) return joined;
    }
    auto standIn = std::make_shared<KRGroupInfo>();
    standIn->setGroupId(relatedId);
    standIn->setName(name_);
    return standIn;
  }
  return weak_from_this().lock();
}

bool KRGroupInfo::roleReaches(std::string_view writeKey) const {
  int64_t needed = 0;
  if (groupSetting.is_object()) needed = record::intOf(record::entry(groupSetting, writeKey));
  // A setting of 0, or none, requires role 1, so role 0 does not pass by default.
  if (needed == 0) needed = 1;
  return static_cast<uint32_t>(role_) >= static_cast<uint32_t>(needed);
}

int KRGroupInfo::compareByPinyinOfName(const KRGroupInfo& other) const {
  if (std::optional<int> decided = kr_group_info::compareEmptyPinyins(*this, other)) return *decided;
  return kr_group_info::compareNonEmptyPinyins(*this, other);
}

// Returns -1 when this group goes first. Of two unions, the one whose role is owner leads. Next
// come the empty pinyins, ahead of the type, so a group without pinyin may be placed before its
// type is looked at. After that unions precede other groups, kCatPrivateGroup precedes the other
// categories, and the pinyin decides the rest.
int KRGroupInfo::compareByTypeAndPinyinOfName(const KRGroupInfo& other) const {
  if (isGroupUnion() && other.isGroupUnion()) {
    // Decides only when exactly one of the two has the owner role; otherwise the later steps do.
    if (role_ == kRoleOwner && other.role_ != kRoleOwner) return -1;
    if (role_ != kRoleOwner && other.role_ == kRoleOwner) return 1;
  }
  if (std::optional<int> decided = kr_group_info::compareEmptyPinyins(*this, other)) return *decided;
  if (isGroupUnion() && !other.isGroupUnion()) return -1;
  if (!isGroupUnion() && other.isGroupUnion()) return 1;
  if (cat1_ == kCatPrivateGroup && other.cat1_ != kCatPrivateGroup) return -1;
  if (cat1_ != kCatPrivateGroup && other.cat1_ == kCatPrivateGroup) return 1;
  return kr_group_info::compareNonEmptyPinyins(*this, other);
}

}  // namespace parlix
