#include "Engine/Model/KRFeedInfo.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRecordParsing.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"

namespace parlix {

using record_parse::boolValue;
using record_parse::doubleValue;
using record_parse::intValue;
using record_parse::present;
using record_parse::textValue;
using Json = nlohmann::json;

namespace {

// Values that are present and not JSON null.
const Json* given(const Json& dict, std::string_view key) {
  const Json* value = present(dict, key);
  return value && !value->is_null() ? value : nullptr;
}

// An object is needed to read entries from it; anything else ends the parse.
const Json& requireObject(const Json& value) {
  if (!value.is_object()) throw record_parse::UnexpectedValue();
  return value;
}

std::vector<std::string> textArray(const Json& value) {
  if (!value.is_array()) throw record_parse::UnexpectedValue();
  std::vector<std::string> texts;
  for (const Json& item : value) {
    if (auto text = textValue(item)) texts.push_back(std::move(*text));
  }
  return texts;
}

float floatOf(const Json* value) { return value ? static_cast<float>(doubleValue(*value)) : 0; }

// The float as the shortest decimal that reads back to it, so that 39.9
// is written as 39.9 and not as the double nearest to the float.
double writtenFloat(float value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return value;
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

std::vector<std::string> pictureUrls(const std::vector<std::string>& ids, int32_t size) {
  std::vector<std::string> urls;
  for (const std::string& id : ids) {
    if (auto url = KRCommonUtils::getPicUrlWithPicId(id, size)) urls.push_back(std::move(*url));
  }
  return urls;
}

std::vector<std::string> detailIds(const Json& ids) {
  std::vector<std::string> texts;
  if (!ids.is_array()) return texts;
  for (const Json& id : ids) {
    if (auto text = record::text(id)) texts.push_back(std::move(*text));
  }
  return texts;
}

KRFeedInfo::Size sizeOfFirst(const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  std::vector<std::string> parts = record::split(ids.front(), '-');
  if (parts.size() < 2) return {};
  return {static_cast<float>(base::json::toDouble(Json(parts[0]))),
          static_cast<float>(base::json::toDouble(Json(parts[1])))};
}

}  // namespace

void KRFeedInfo::setFeedInfoByDic(const Json& dict) {
  if (!dict.is_object()) return;
  feedId = stringObjectForKey(dict, "id");
  userId = stringObjectForKey(dict, "uid");
  groupId = stringObjectForKey(dict, "group_id");
  try {
    doSetFeedInfoByDic(dict);
  } catch (const record_parse::UnexpectedValue&) {
    // The fields read so far keep their new values.
  }
  jsonString_ = base::json::write(dict);
}

void KRFeedInfo::doSetFeedInfoByDic(const Json& dict) {
  const Json* value = given(dict, "text");
  text = !value ? std::nullopt
                : value->is_object() ? Text(base::json::write(*value)) : textValue(*value);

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
    const Json* place = given(geo, "address");
    address = place ? textValue(*place) : std::nullopt;
    if (const Json* coordinates = present(geo, "coordinates")) {
      if (!coordinates->is_array() || coordinates->size() < 2) {
        throw record_parse::UnexpectedValue();
      }
      latitude = floatOf(&(*coordinates)[0]);
      longitude = floatOf(&(*coordinates)[1]);
      if (latitude > 90 || latitude < -90) latitude = 0;
      if (longitude > 180 || longitude < -180) longitude = 0;
    } else {
      latitude = floatOf(given(geo, "latitude"));
      longitude = floatOf(given(geo, "longitude"));
    }
  }
  if (const Json* v = given(dict, "location")) {
    const Json& location = requireObject(*v);
    const Json* place = given(location, "address");
    address = place ? textValue(*place) : std::nullopt;
    latitude = floatOf(given(location, "latitude"));
    longitude = floatOf(given(location, "longitude"));
  }

  crateAt = KRCommonUtils::dateFromUSDateString(record::entry(dict, "created_at"));
  value = given(dict, "likes_count");
  likeCount = value ? intValue(*value) : 0;
  value = given(dict, "comments_count");
  commentCount = value ? intValue(*value) : 0;

  // An empty or non-text "pic" leaves the ids of an earlier parse.
  const Json& pic = record::entry(dict, "pic");
  if (pic.is_string() && !pic.get_ref<const std::string&>().empty()) {
    picIds = record::split(pic.get_ref<const std::string&>(), ',');
  }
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

  likes_.emplace();
  if (const Json* v = given(dict, "likes")) {
    if (!v->is_array()) throw record_parse::UnexpectedValue();
    for (const Json& item : *v) {
      auto like = std::make_shared<KRFeedLikeInfo>();
      like->setLikeInfoByDic(item);
      likes_->push_back(std::move(like));
    }
  }
  comments_.emplace();
  if (const Json* v = given(dict, "comments")) {
    if (!v->is_array()) throw record_parse::UnexpectedValue();
    for (const Json& item : *v) {
      auto comment = std::make_shared<KRFeedCommentInfo>();
      comment->setCommentInfoByDic(item);
      comments_->push_back(std::move(comment));
    }
  }

  const Json& deleted = record::entry(dict, "delete");
  bDelete = deleted.is_string() && deleted.get_ref<const std::string&>() == "yes";

  if (const Json* v = given(dict, "imagesPath")) imagesPath = textArray(*v);
  if (const Json* v = given(dict, "hasUpdateImagesPath")) hasUpdateImagesPath = textArray(*v);
}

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
  if (latitude != 0) geo["latitude"] = writtenFloat(latitude);
  if (longitude != 0) geo["longitude"] = writtenFloat(longitude);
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

const std::shared_ptr<KRGroupInfo>& KRFeedInfo::groupInfo() {
  if (!groupInfo_) {
    groupInfo_ = std::make_shared<KRGroupInfo>();
    groupInfo_->setGroupId(groupId);
  }
  return groupInfo_;
}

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

std::vector<std::string> KRFeedInfo::picURLs() const {
  return picIds ? pictureUrls(*picIds, 0) : std::vector<std::string>();
}

std::vector<std::string> KRFeedInfo::thumbnailPicURLs() const {
  return picIds ? pictureUrls(*picIds, kThumbnailSize) : std::vector<std::string>();
}

std::vector<std::string> KRFeedInfo::thumbnailBigPicURLs() const {
  return picIds ? pictureUrls(*picIds, kThumbnailBigSize) : std::vector<std::string>();
}

std::vector<std::string> KRFeedInfo::detailPicURLs() const {
  return pictureUrls(detailIds(detailPicIds), kThumbnailSize);
}

std::vector<std::string> KRFeedInfo::detailLargePicURLs() const {
  return pictureUrls(detailIds(detailPicIds), 0);
}

KRFeedInfo::Size KRFeedInfo::picSize() const {
  return picIds ? sizeOfFirst(*picIds) : Size();
}

KRFeedInfo::Size KRFeedInfo::rubMealPicSize() const { return sizeOfFirst(detailIds(detailPicIds)); }

}  // namespace parlix
