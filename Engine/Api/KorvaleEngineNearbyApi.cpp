/*
 * Turns the arguments of each call into named request fields and sends them to a fixed service
 * path. Apart from the install report, the calls fill a KRApiFields builder and finish with `get`,
 * `post` or `postFile`, whose result is returned directly. The builder method chosen for a field
 * states its rule: `text`, `integer`, `single` and `list` send it unconditionally, while the
 * optional and If forms can leave it out. Calls that pass nullptr for the error report a failure
 * through the return value and the tag alone.
 */
#include "Engine/Api/KorvaleEngineNearbyApi.h"

#include "Engine/Api/KRApiFields.h"

namespace parlix {

bool KorvaleEngineNearbyApi::sendBarcodeWebLoginAPI(const std::optional<std::string>& code,
                                                    const std::optional<std::string>& token, int32_t tag) {
  // The token travels as an ordinary form field named "Authorization"; this method sets no header.
  // There is no error parameter, so nullptr goes to the dispatcher.
  return KRApiFields()
      .optionalText("param", code)
      .optionalText("Authorization", token)
      .post(*this, "/login_by_code", tag, nullptr);
}

// --- People nearby ---------------------------------------------------------------------

bool KorvaleEngineNearbyApi::peopleGetNewNearbyWithuid(const std::string& uid, float lon, float lat, int32_t range,
                                                       const std::string& gender, int64_t lastupdate, int32_t tag,
                                                       base::Error* error) {
  // The coordinates are sent even when they are 0, since 0 is a real longitude and latitude: a
  // call with 0, 0 sends "longitude" and "latitude" as "0". For `range` and `lastupdate`, 0 means
  // "not given" and drops the field.
  return KRApiFields()
      .text("uid", uid)
      .single("longitude", lon)
      .single("latitude", lat)
      .integerIf(range != 0, "range", range)
      .text("gender", gender)
      .integerIf(lastupdate != 0, "lastupdate", lastupdate)
      .get(*this, "/recommend/users/nearby", tag, error);
}

// Carries no fields, so nothing in the request itself names the user whose location is meant. The
// same holds for the footprint request below.
bool KorvaleEngineNearbyApi::deleteLocationWithtag(int32_t tag, base::Error* error) {
  return KRApiFields().post(*this, "/recommend/users/nearby/delete", tag, error);
}

bool KorvaleEngineNearbyApi::getUserNearbyFootprintWithtag(int32_t tag, base::Error* error) {
  return KRApiFields().get(*this, "/recommend/users/nearby/footprint", tag, error);
}

// The error parameter is unnamed because it is never written. A caller has to look at the return
// value or at the tag's block.
bool KorvaleEngineNearbyApi::inviteGreetingByWeibo(const std::string& targetId,
                                                   const std::optional<std::string>& msg, int32_t tag,
                                                   base::Error* /*error*/) {
  return KRApiFields()
      .text("target_id", targetId)
      .optionalText("msg", msg)
      .post(*this, "/invite/greeting/by_weibo", tag, nullptr);
}

// --- Friends' timeline lists ----------------------------------------------------------------

bool KorvaleEngineNearbyApi::getFriendsBlackListWithUid(const std::optional<std::string>& uid, int32_t page,
                                                        int32_t count, const std::optional<std::string>& type,
                                                        int32_t tag, base::Error* error) {
  // Page and count are dropped independently. With page 0 and count 100 the request holds "count"
  // but no "page", so the choice of page is left to the service.
  return KRApiFields()
      .optionalText("uid", uid)
      .integerIf(page != 0, "page", page)
      .integerIf(count != 0, "count", count)
      .optionalText("type", type)
      .get(*this, "/groups/statuses/friends_timeline_blacklist", tag, error);
}

// Adding and deleting take the same pair of `uid` and `type`, so an entry is removed by repeating
// the values it was added with.
bool KorvaleEngineNearbyApi::addFriendsBlacklistWithUid(const std::string& uid, const std::string& type, int32_t tag,
                                                        base::Error* error) {
  return KRApiFields().text("uid", uid).text("type", type).post(
      *this, "/groups/statuses/friends_timeline_blacklist/add", tag, error);
}

bool KorvaleEngineNearbyApi::delFriendsBlacklistWithUid(const std::string& uid, const std::string& type, int32_t tag,
                                                        base::Error* error) {
  return KRApiFields().text("uid", uid).text("type", type).post(
      *this, "/groups/statuses/friends_timeline_blacklist/delete", tag, error);
}

// --- Regions and account -------------------------------------------------------------------------

bool KorvaleEngineNearbyApi::getRegionContriesByTag(int32_t tag, base::Error* error) {
  return KRApiFields().get(*this, "/common/region/contries", tag, error);
}

// The overload without the flag asks "/common/region/children", the one with it asks
// "/common/region/by_code". They are separate operations, so adding the flag to a call also
// changes the path.
bool KorvaleEngineNearbyApi::getRegionChildrenWithCode(const std::string& code, int32_t tag, base::Error* error) {
  return KRApiFields().text("code", code).get(*this, "/common/region/children", tag, error);
}

bool KorvaleEngineNearbyApi::getRegionChildrenWithCode(const std::string& code, bool withChildren, int32_t tag,
                                                       base::Error* error) {
  KRApiFields fields;
  fields.text("code", code);
  // False is expressed by leaving the field out; "with_children=false" is never sent.
  if (withChildren) fields.text("with_children", "true");
  return fields.get(*this, "/common/region/by_code", tag, error);
}

bool KorvaleEngineNearbyApi::unbindPhoneWithTag(int32_t tag, base::Error* error) {
  return KRApiFields().post(*this, "/register/unbind/phone", tag, error);
}

bool KorvaleEngineNearbyApi::getRegisterRecommendFromServer(int32_t tag, base::Error* error) {
  return KRApiFields().get(*this, "/register/recommend", tag, error);
}

// Differs from its neighbours by passing a complete address, base included, to
// `sendHttpRequestWithUrl`. The constant return value says nothing about the outcome, which can
// only be learned through the tag.
bool KorvaleEngineNearbyApi::usersClientInstall(bool installed, int32_t tag, base::Error* /*error*/) {
  // The flag is converted to the text "true" or "false", so the JSON holds a string and not a
  // boolean.
  const nlohmann::json params = {{"install", installed ? "true" : "false"}};
  sendHttpRequestWithUrl(apiBaseUrlWithPort() + "/users/client/install", params, std::nullopt, false, nullptr, "",
                         KRApiFields::kDefaultTimeout, tag);
  return true;
}

bool KorvaleEngineNearbyApi::queryDiffItemsWithClassify(int32_t classify,
                                                        const std::optional<std::string>& startVersion,
                                                        int32_t tag) {
  // `classify` is sent for every value, 0 included, while an absent start version leaves its field
  // out.
  return KRApiFields()
      .integer("classify", classify)
      .optionalText("start_version", startVersion)
      .get(*this, "/common/graph/query", tag, nullptr);
}

// --- Meal invitations -------------------------------------------------------------------------------

bool KorvaleEngineNearbyApi::getRubMealTagsWithCount(int32_t count, int32_t tag, base::Error* /*error*/) {
  // A count of 0 sends no field at all, which leaves the number of tags to the service.
  return KRApiFields().integerIf(count != 0, "count", count).get(*this, "/cengfan/gettags", tag, nullptr);
}

// Takes the tags as one finished text and sends it as it stands, unlike the meal creation below,
// which takes a vector and lets the builder write the list.
bool KorvaleEngineNearbyApi::addRubMealTags(const std::string& tags, int32_t tag, base::Error* /*error*/) {
  return KRApiFields().text("tags", tags).post(*this, "/cengfan/addtags", tag, nullptr);
}

bool KorvaleEngineNearbyApi::addRubMealWithGroupId(
    const std::optional<std::string>& invitedGroupId, const std::optional<std::string>& invitedGroupName,
    const std::string& topic, int32_t goal, const std::string& poiId, const std::optional<std::string>& poiTitle,
    float latitude, float longitude, const std::string& address, const std::string& startTime,
    const std::optional<std::string>& desc, const std::vector<std::string>& picIds, int32_t expense,
    const std::vector<std::string>& tags, int32_t flag, int32_t tag, base::Error* /*error*/) {
  // Goal and expense are sent even when 0, so a meal with expense 0 carries "expense" = "0". Each
  // coordinate is tested on its own and 0 counts as not given. The two lists differ on purpose:
  // without pictures "pic_id" disappears, whereas without tags "tags" is still sent with an empty
  // value.
  return KRApiFields()
      .text("topic", topic)
      .integer("goal", goal)
      .text("poiId", poiId)
      .optionalText("invitedGroupId", invitedGroupId)
      .optionalText("invitedGroupName", invitedGroupName)
      .optionalText("poiTitle", poiTitle)
      .singleIf(latitude != 0, "latitude", latitude)
      .singleIf(longitude != 0, "longitude", longitude)
      .text("address", address)
      .text("start_time", startTime)
      .optionalText("desc", desc)
      .listIfNotEmpty("pic_id", picIds)
      .integer("expense", expense)
      .list("tags", tags)
      .integerIf(flag != 0, "flag", flag)
      .post(*this, "/cengfan/create", tag, nullptr);
}

// --- DIY expressions ------------------------------------------------------------------------------------

bool KorvaleEngineNearbyApi::emojiDIYUploadPicWithPicEmojiGroupIdFaceId(const base::Data& picture,
                                                                        const std::optional<std::string>& emojiGroupId,
                                                                        const std::optional<std::string>& faceId,
                                                                        int32_t tag) {
  // Both expression uploads post to the same path with the picture in the part "pic"; the
  // accompanying fields tell them apart. Here an empty id is treated like an absent one, so two
  // empty ids produce an upload without any fields.
  return KRApiFields()
      .optionalText("emoji_group_id", emojiGroupId)
      .optionalText("face_id", faceId)
      .postFile(*this, "/emoji/diy/upload_pic", "pic", picture, tag, nullptr, kEmojiUploadTimeout);
}

bool KorvaleEngineNearbyApi::emojiDIYUploadPicWithPicFemaleModelId(const base::Data& picture, bool female,
                                                                   const std::optional<std::string>& modelId,
                                                                   int32_t tag) {
  // "gender" is always present in this form, even when no model id is given, and it is what
  // distinguishes the request from the group and face upload.
  return KRApiFields()
      .text("gender", female ? "f" : "m")
      .optionalText("model_id", modelId)
      .postFile(*this, "/emoji/diy/upload_pic", "pic", picture, tag, nullptr, kEmojiUploadTimeout);
}

}  // namespace parlix
