/*
 * Turns a feed dictionary into typed fields and back into JSON text, and answers for its pictures,
 * group, likes and comments. A parse reads the three ids first, hands the rest to the throwing
 * field parser, and then caches the dictionary's own text, so that text can hold keys no field
 * keeps. Field writes and list edits do not touch the cache; setJsonString(std::nullopt) must come
 * before jsonString() when the text is to show them. Picture addresses and sizes are computed from
 * the stored ids on each call.
 */
#include "Engine/Model/KRFeedInfo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"

namespace parlix {

using record::boolValue;
using record::floatValue;
using record::given;
using record::intValue;
using record::present;
using record::requireArray;
using record::requireObject;
using record::textValue;
using record::textValueForKey;
using Json = nlohmann::json;

namespace kr_feed_info {

// Items without a text value are dropped, so the result can be shorter than the array.
std::vector<std::string> textArray(const Json& value) {
  std::vector<std::string> texts;
  for (const Json& item : requireArray(value)) {
    if (auto text = textValue(item)) texts.push_back(std::move(*text));
  }
  return texts;
}

// A missing key arrives as a null pointer and reads as 0.
float floatOf(const Json* value) { return value ? floatValue(*value) : 0; }

// The float as the shortest decimal that reads back to it, so that 39.9
// is written as 39.9 and not as the double nearest to the float.
double writtenFloat(float value) {
  char buffer[32];
  // to_chars writes no terminator, so it is added below for strtod; the shortest form of a float
  // fits well inside 32 bytes.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return value;
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

// Ids that yield no address are left out, so positions in the result need not match positions in
// ids.
std::vector<std::string> pictureUrls(const std::vector<std::string>& ids, int32_t size) {
  std::vector<std::string> urls;
  for (const std::string& id : ids) {
    if (auto url = KRCommonUtils::getPicUrlWithPicId(id, size)) urls.push_back(std::move(*url));
  }
  return urls;
}

// Takes detailPicIds as stored, which is null until a parse sets it; anything but an array gives
// an empty list.
std::vector<std::string> detailIds(const Json& ids) {
  std::vector<std::string> texts;
  if (!ids.is_array()) return texts;
  for (const Json& id : ids) {
    if (auto text = record::text(id)) texts.push_back(std::move(*text));
  }
  return texts;
}

// A side of a picture id's size; one no float can hold reads as unknown (0).
float sideOf(const std::string& text) {
  float side = record::toFloat(base::json::toDouble(Json(text)));
  return std::isfinite(side) ? side : 0;
}

// Splits "640-480-5f2a9c1e0b" at the dashes into 640 and 480. An id without a dash, such as
// "640x480", is a single part and gives a zero size. Each side is judged alone: "1e300-480-a1"
// gives 0 by 480.
KRFeedInfo::Size sizeOfFirst(const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  std::vector<std::string> parts = KRCommonUtils::componentsSeparatedBy(ids.front(), '-');
  if (parts.size() < 2) return {};
  return {sideOf(parts[0]), sideOf(parts[1])};
}

}  // namespace kr_feed_info

// The ids are assigned outside the try and whatever the lookup yields, so a refresh without
// "group_id" does not keep the earlier groupId.
void KRFeedInfo::setFeedInfoByDic(const Json& dict) {
  if (!dict.is_object()) return;
  feedId = stringObjectForKey(dict, "id");
  userId = stringObjectForKey(dict, "uid");
  groupId = stringObjectForKey(dict, "group_id");
  try {
    doSetFeedInfoByDic(dict);
  } catch (const record::UnexpectedValue&) {
    // The fields read so far keep their new values.
  }
  // Also runs after a parse that stopped early, so the text can hold values the fields never took.
  jsonString_ = base::json::write(dict);
}

// The order of the reads matters: a throw leaves the fields of all later keys as they were. Fields
// with a fallback, such as fflag, the counts and isLiked, go back to 0 or false when their key is
// missing, while those assigned inside an if, such as isTop, props or the group, keep their
// earlier value.
void KRFeedInfo::doSetFeedInfoByDic(const Json& dict) {
  // An object is kept as its JSON text, ready for the record class that reads it. An array ends
  // the parse here, before text is assigned.
  const Json* value = given(dict, "text");
  text = !value ? std::nullopt
                : value->is_object() ? Text(base::json::write(*value)) : textValue(*value);

  // A new object replaces the old group instead of being merged into it, so pointers handed out
  // earlier keep the old data.
  if (const Json* group = present(dict, "group")) {
    auto info = std::make_shared<KRGroupInfo>();
    info->setGroupInfoByDic(*group);
    groupInfo_ = std::move(info);
  }
  if (const Json* v = present(dict, "props")) props = *v;
  value = given(dict, "fflag");
  fflag = value ? intValue(*value) : 0;

  if (const Json* v = given(dict, "geo")) {
    const Json& geo = requireObject(*v);
    address = textValueForKey(geo, "address");
    if (const Json* coordinates = present(geo, "coordinates")) {
      // Element 0 is the latitude, element 1 the longitude. A shorter array throws before either
      // changes, but address has been replaced by then.
      if (requireArray(*coordinates).size() < 2) throw record::UnexpectedValue();
      latitude = kr_feed_info::floatOf(&(*coordinates)[0]);
      longitude = kr_feed_info::floatOf(&(*coordinates)[1]);
      // Each side is checked alone, so a latitude of 95 becomes 0 and a valid longitude stays. The
      // named keys in the else branch are stored unchecked.
      if (latitude > 90 || latitude < -90) latitude = 0;
      if (longitude > 180 || longitude < -180) longitude = 0;
    } else {
      latitude = kr_feed_info::floatOf(given(geo, "latitude"));
      longitude = kr_feed_info::floatOf(given(geo, "longitude"));
    }
  }
  // Must follow "geo" to win over it. A latitude or longitude missing here becomes 0 and does not
  // fall back to the one from "geo".
  if (const Json* v = given(dict, "location")) {
    const Json& location = requireObject(*v);
    address = textValueForKey(location, "address");
    latitude = kr_feed_info::floatOf(given(location, "latitude"));
    longitude = kr_feed_info::floatOf(given(location, "longitude"));
  }

  crateAt = KRCommonUtils::dateFromUSDateString(record::entry(dict, "created_at"));
  value = given(dict, "likes_count");
  likeCount = value ? intValue(*value) : 0;
  value = given(dict, "comments_count");
  commentCount = value ? intValue(*value) : 0;

  // An empty or non-text "pic" leaves the ids of an earlier parse.
  const Json& pic = record::entry(dict, "pic");
  if (pic.is_string() && !pic.get_ref<const std::string&>().empty()) {
    picIds = KRCommonUtils::componentsSeparatedBy(pic.get_ref<const std::string&>(), ',');
  }
  // Kept as sent; detailIds() turns the items into text on each read.
  if (const Json* v = present(dict, "detail_pics"); v && v->is_array()) detailPicIds = *v;

  value = given(dict, "vflag");
  vflag = value ? intValue(*value) : 0;
  value = given(dict, "enrolltype");
  rubMealType = value ? intValue(*value) : 0;
  value = given(dict, "is_liked");
  isLiked = value ? boolValue(*value) : false;
  if (const Json* v = present(dict, "istop")) isTop = boolValue(*v);
  if (const Json* v = present(dict, "bShareToWeibo")) bShareToWeibo = boolValue(*v);
  if (const Json* v = present(dict, "bShareToFriends")) bShareToFriends = intValue(*v);

  if (const Json* v = present(dict, "user")) {
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(*v);
    userInfo = std::move(user);
  }

  // The empty list comes first, so likes of an earlier parse are gone even when the key is missing
  // or its value throws, and addNewLikeWithDic() works from here on.
  likes_.emplace();
  if (const Json* v = given(dict, "likes")) {
    likes_ = record::recordsFrom(*v, &KRFeedLikeInfo::setLikeInfoByDic);
  }
  // Not reached when "likes" throws; the comments of an earlier parse then stay.
  comments_.emplace();
  if (const Json* v = given(dict, "comments")) {
    comments_ = record::recordsFrom(*v, &KRFeedCommentInfo::setCommentInfoByDic);
  }

  const Json& deleted = record::entry(dict, "delete");
  bDelete = deleted.is_string() && deleted.get_ref<const std::string&>() == "yes";

  if (const Json* v = given(dict, "imagesPath")) imagesPath = kr_feed_info::textArray(*v);
  if (const Json* v = given(dict, "hasUpdateImagesPath")) hasUpdateImagesPath = kr_feed_info::textArray(*v);
}

// The returned reference points into the member, so a later parse or setJsonString() changes or
// destroys what the caller holds. Text built here leaves out vflag, rubMealType, props,
// detailPicIds, bDelete, the group, the user and both lists, so clearing the cache of a parsed
// feed drops them from the text.
const std::string& KRFeedInfo::jsonString() {
  if (jsonString_) return *jsonString_;
  Json json = Json::object();
  if (feedId) json["id"] = *feedId;
  if (userId) json["uid"] = *userId;
  if (groupId) json["group_id"] = *groupId;
  if (text) json["text"] = *text;
  json["fflag"] = fflag;
  Json geo = Json::object();
  if (address) geo["address"] = *address;
  // Leaving out a 0 loses nothing, as the parser reads a missing coordinate as 0.
  if (latitude != 0) geo["latitude"] = kr_feed_info::writtenFloat(latitude);
  if (longitude != 0) geo["longitude"] = kr_feed_info::writtenFloat(longitude);
  json["geo"] = std::move(geo);
  if (crateAt) json["created_at"] = KRCommonUtils::dateFormatterOFUS().string(*crateAt);
  json["likes_count"] = likeCount;
  json["comments_count"] = commentCount;
  if (picIds) {
    std::string joined;
    for (size_t i = 0; i < picIds->size(); ++i) {
      if (i) joined += ",";
      joined += (*picIds)[i];
    }
    // Undoes the parser's split at commas: "a1" and "b2" become "a1,b2". An empty list becomes "",
    // which the parser takes as no change.
    json["pic"] = joined;
  }
  json["is_liked"] = isLiked ? 1 : 0;
  json["istop"] = isTop ? 1 : 0;
  json["bShareToWeibo"] = bShareToWeibo ? 1 : 0;
  json["bShareToFriends"] = bShareToFriends;
  if (imagesPath) json["imagesPath"] = *imagesPath;
  if (hasUpdateImagesPath) json["hasUpdateImagesPath"] = *hasUpdateImagesPath;
  jsonString_ = base::json::write(json);
  return *jsonString_;
}

// The group made here is stored, so later calls return the same object. It gets groupId once; a
// later change of the feed's groupId does not reach it.
const std::shared_ptr<KRGroupInfo>& KRFeedInfo::groupInfo() {
  if (!groupInfo_) {
    groupInfo_ = std::make_shared<KRGroupInfo>();
    groupInfo_->setGroupId(groupId);
  }
  return groupInfo_;
}

// A dictionary that is not an object still inserts a like, one with no fields set.
void KRFeedInfo::addNewLikeWithDic(const Json& dict) {
  if (!likes_) return;
  auto like = std::make_shared<KRFeedLikeInfo>();
  like->setLikeInfoByDic(dict);
  likes_->insert(likes_->begin(), std::move(like));
}

void KRFeedInfo::addNewCommentWithDic(const Json& dict) {
  if (!comments_) return;
  auto comment = std::make_shared<KRFeedCommentInfo>();
  comment->setCommentInfoByDic(dict);
  comments_->insert(comments_->begin(), std::move(comment));
}

namespace kr_feed_info {
// Serves both lists. std::find compares the pointers, and just the first match is erased.
template <class T>
bool removeRecord(std::optional<std::vector<std::shared_ptr<T>>>& list, const std::shared_ptr<T>& record) {
  if (!list) return false;
  auto it = std::find(list->begin(), list->end(), record);
  if (it == list->end()) return false;
  list->erase(it);
  return true;
}
}  // namespace kr_feed_info

// Makes the list when there is none, unlike addNewLikeWithDic(). None of the list methods changes
// likeCount or commentCount.
void KRFeedInfo::insertLike(std::shared_ptr<KRFeedLikeInfo> like) {
  if (!likes_) likes_.emplace();
  likes_->insert(likes_->begin(), std::move(like));
}

void KRFeedInfo::appendLike(std::shared_ptr<KRFeedLikeInfo> like) {
  if (!likes_) likes_.emplace();
  likes_->push_back(std::move(like));
}

bool KRFeedInfo::removeLike(const std::shared_ptr<KRFeedLikeInfo>& like) {
  return kr_feed_info::removeRecord(likes_, like);
}

void KRFeedInfo::insertComment(std::shared_ptr<KRFeedCommentInfo> comment) {
  if (!comments_) comments_.emplace();
  comments_->insert(comments_->begin(), std::move(comment));
}

void KRFeedInfo::appendComment(std::shared_ptr<KRFeedCommentInfo> comment) {
  if (!comments_) comments_.emplace();
  comments_->push_back(std::move(comment));
}

bool KRFeedInfo::removeComment(const std::shared_ptr<KRFeedCommentInfo>& comment) {
  return kr_feed_info::removeRecord(comments_, comment);
}

std::vector<std::string> KRFeedInfo::picURLs() const {
  return picIds ? kr_feed_info::pictureUrls(*picIds, 0) : std::vector<std::string>();
}

std::vector<std::string> KRFeedInfo::thumbnailPicURLs() const {
  return picIds ? kr_feed_info::pictureUrls(*picIds, kThumbnailSize) : std::vector<std::string>();
}

std::vector<std::string> KRFeedInfo::thumbnailBigPicURLs() const {
  return picIds ? kr_feed_info::pictureUrls(*picIds, kThumbnailBigSize) : std::vector<std::string>();
}

// Here the plain name asks for the 200 thumbnail and detailLargePicURLs() for the full picture,
// whereas picURLs() asks for the full one.
std::vector<std::string> KRFeedInfo::detailPicURLs() const {
  return kr_feed_info::pictureUrls(kr_feed_info::detailIds(detailPicIds), kThumbnailSize);
}

std::vector<std::string> KRFeedInfo::detailLargePicURLs() const {
  return kr_feed_info::pictureUrls(kr_feed_info::detailIds(detailPicIds), 0);
}

KRFeedInfo::Size KRFeedInfo::picSize() const {
  return picIds ? kr_feed_info::sizeOfFirst(*picIds) : Size();
}

// Uses the first detail id that has a text: "1024-768-d0e1" gives 1024 by 768.
KRFeedInfo::Size KRFeedInfo::rubMealPicSize() const { return kr_feed_info::sizeOfFirst(kr_feed_info::detailIds(detailPicIds)); }

}  // namespace parlix
