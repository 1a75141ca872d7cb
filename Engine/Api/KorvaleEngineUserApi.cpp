/*
 * Turns account, relation, invitation, album, follow, black-list and nearby calls into requests to
 * fixed service paths. The sending methods fill a fresh KRApiFields with named values and finish
 * with get, post or postFile, which receives this engine, the path and the tag and whose result
 * goes back to the caller. Narrower methods delegate: relation queries pass a type constant to a
 * shared query, short follow overloads supply defaults to the longest one, and the plain cursor
 * lists go through one helper. The radar pair differs in taking its tag from the engine instead of
 * the caller.
 */
#include "Engine/Api/KorvaleEngineUserApi.h"

#include "Engine/Api/KRApiFields.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/Error.h"

namespace parlix {

namespace korvale_engine_user_api {

using Ids = std::vector<std::string>;

// The own nickname the record holds. The record's getter makes one up
// ("未命名" or the service's "name") for a record that is not the signed-in
// user's; the placeholder must never become the user's new nickname.
std::optional<std::string> storedNickname(KRUserInfo& userInfo, const std::string& ownUid) {
  // An empty ownUid never matches, so a record whose uid is also empty is not mistaken for the
  // user's own. A record without a uid does not match either.
  bool ownRecord = !ownUid.empty() && userInfo.uid && *userInfo.uid == ownUid;
  const auto& nickname = userInfo.realNickName();
  // The placeholder is dropped just for a foreign record. With own uid "42", a record of uid "42"
  // named "未命名" returns that name, while a record of uid "43" with the same name returns nullopt.
  if (!ownRecord && nickname && *nickname == KRUserInfo::kUnnamed) return std::nullopt;
  return nickname;
}

}  // namespace korvale_engine_user_api

// --- Users and profile ---------------------------------------------------------------

bool KorvaleEngineUserApi::updateUserInfoWith(KRUserInfo& userInfo, int32_t tag,
                                              base::Error* error) {
  // Built as a named object rather than one chain because the birthday step in the middle is
  // conditional. The text fields go in as optionals taken straight from the record, apart from the
  // nickname, which is filtered first by storedNickname.
  KRApiFields fields;
  // uid() is the engine's own user id, which decides whether the record's nickname can be taken as
  // it stands.
  fields.optionalText("nickname", korvale_engine_user_api::storedNickname(userInfo, uid()))
      .optionalText("region", userInfo.region)
      .optionalText("gender", userInfo.gender)
      .optionalText("description", userInfo.signature);
  // The birthday is formatted by KRUserInfo from a date value, so a record without a usable date
  // adds no field at all instead of an empty one.
  if (const auto& birthday = userInfo.birthdayDate()) {
    fields.text("birthday", KRUserInfo::getBirthdayByDate(*birthday));
  }
  fields.optionalText("school", userInfo.school)
      .optionalText("company", userInfo.company)
      .optionalText("career", userInfo.career)
      .optionalText("interests", userInfo.interest);
  return fields.post(*this, "/users/update", tag, error);
}

// Inside this method the parameter `uid` hides the engine's uid() used in updateUserInfoWith: the
// mark is attached to the user passed in. The type is fixed at "0" and cannot be chosen by the
// caller.
bool KorvaleEngineUserApi::updateUserMark(const std::string& mark, const std::string& uid,
                                          int32_t tag, base::Error* error) {
  return KRApiFields()
      .text("uid", uid)
      .text("mark", mark)
      .text("type", "0")
      .post(*this, "/mark/add", tag, error);
}

// The caller's JSON decides the field names, as its entries become the request fields without a
// list of known settings here. A new privacy setting therefore needs no change in this method.
bool KorvaleEngineUserApi::updateUserPrivacy(const nlohmann::json& privacy, int32_t tag,
                                             base::Error* error) {
  return KRApiFields().entries(privacy).post(*this, "/users/update/privacy", tag, error);
}

// Goes to the same path as updateUserInfoWith, but as a file upload whose only content is the
// picture under "background_image". No profile fields are added, so the two updates stay
// independent requests.
bool KorvaleEngineUserApi::updateUserBackgroud(const base::Data& picture, int32_t tag,
                                               base::Error* error) {
  return KRApiFields().postFile(*this, "/users/update", "background_image", picture, tag, error,
                                KRApiFields::kDefaultTimeout);
}

bool KorvaleEngineUserApi::getUserInfoWithUid(const std::string& uid, int32_t tag,
                                              base::Error* error) {
  return KRApiFields().text("uid", uid).text("show_type", "0").get(*this, "/users/show", tag,
                                                                    error);
}

// Reads a batch with GET, so the whole id list travels with the address. The batch relation query
// further down uses POST instead; keep the two verbs apart when changing either.
bool KorvaleEngineUserApi::getUersInfoWithUids(const korvale_engine_user_api::Ids& uids, int32_t tag, base::Error* error) {
  return KRApiFields().list("uids", uids).get(*this, "/users/show_batch", tag, error);
}

// --- Relations --------------------------------------------------------------------------

bool KorvaleEngineUserApi::getRelationWithUid(const std::string& id, int32_t type, int32_t tag,
                                              base::Error* error) {
  // The meaning of `id` depends on `type`: the wrappers below put a phone number or a Weibo id in
  // the same field and tell them apart by the type constant alone. Passing a value with the wrong
  // constant still compiles, since both kinds are strings.
  return KRApiFields().text("id", id).integer("type", type).get(*this, "/users/query_uid", tag,
                                                                 error);
}

bool KorvaleEngineUserApi::getPhoneBookRelationWithPhone(const std::string& phone, int32_t tag,
                                                         base::Error* error) {
  // The phone number travels as "id". For example, phone "555" sends id=555 together with the
  // value of kRelationPhone as the type.
  return getRelationWithUid(phone, kRelationPhone, tag, error);
}

bool KorvaleEngineUserApi::getWeiboRelationWithUid(const std::string& wbUid, int32_t tag,
                                                   base::Error* error) {
  return getRelationWithUid(wbUid, kRelationWeibo, tag, error);
}

bool KorvaleEngineUserApi::getFenroRelationWithUid(const std::string& uid, int32_t tag,
                                                   base::Error* error) {
  return getRelationWithUid(uid, kRelationFenro, tag, error);
}

// Batch form of getRelationWithUid with three differences: the field is "ids", the path ends in
// "query_uids", and the request is a POST rather than a GET. The type applies to the whole list,
// so phone numbers and Weibo ids cannot be mixed in one call.
bool KorvaleEngineUserApi::getRelationWithUids(const korvale_engine_user_api::Ids& ids, int32_t type, int32_t tag,
                                               base::Error* error) {
  return KRApiFields().list("ids", ids).integer("type", type).post(*this, "/users/query_uids",
                                                                   tag, error);
}

bool KorvaleEngineUserApi::getPhoneBookRelationWithPhones(const korvale_engine_user_api::Ids& phones, int32_t tag,
                                                          base::Error* error) {
  return getRelationWithUids(phones, kRelationPhone, tag, error);
}

bool KorvaleEngineUserApi::getWeiboRelationWithUids(const korvale_engine_user_api::Ids& wbUids, int32_t tag,
                                                    base::Error* error) {
  return getRelationWithUids(wbUids, kRelationWeibo, tag, error);
}

bool KorvaleEngineUserApi::getFenroRelationWithUids(const korvale_engine_user_api::Ids& uids, int32_t tag,
                                                    base::Error* error) {
  return getRelationWithUids(uids, kRelationFenro, tag, error);
}

// Takes no error out-parameter and passes null on, so a caller learns of a failure to send only
// through the returned bool. Page and count are forwarded without any range check.
bool KorvaleEngineUserApi::searchUidWithKey(const std::string& key, int32_t page, int32_t count,
                                            int32_t tag) {
  return KRApiFields()
      .text("key", key)
      .integer("page", page)
      .integer("count", count)
      .get(*this, "/users/search_uid", tag, nullptr);
}

// --- Weibo friends and invitations ---------------------------------------------------------

bool KorvaleEngineUserApi::getWbFriendsIdsWithTag(int32_t tag, base::Error* error) {
  return KRApiFields().get(*this, "/graph/wb_friends/ids", tag, error);
}

bool KorvaleEngineUserApi::getWeiboUserShowWtihUid(const std::string& wbUid, int32_t tag,
                                                   base::Error* error) {
  return KRApiFields().text("wb_uid", wbUid).get(*this, "/weiboport/users/show", tag, error);
}

// The batch form switches to POST and to the plural field "wb_uids", whereas the single lookup
// above uses GET with "wb_uid".
bool KorvaleEngineUserApi::getWeiboUserShowWtihUids(const korvale_engine_user_api::Ids& wbUids, int32_t tag,
                                                    base::Error* error) {
  return KRApiFields().list("wb_uids", wbUids).post(*this, "/weiboport/users/show_batch", tag,
                                                    error);
}

bool KorvaleEngineUserApi::weiboRecentlyContactsWithTag(int32_t tag) {
  return KRApiFields().get(*this, "/weiboport/friendships/recently_contacts", tag, nullptr);
}

// A count of 0 or below means "no preference": the condition fails and the field is omitted, while
// 20 sends count=20. The id field is "weibo_uid" here, unlike the "wb_uid" of the neighbouring
// calls.
bool KorvaleEngineUserApi::weiboportPhotosWithUid(const std::string& wbUid, int32_t count,
                                                  int32_t tag) {
  return KRApiFields()
      .text("weibo_uid", wbUid)
      .integerIf(count > 0, "count", count)
      .get(*this, "/weiboport/photos", tag, nullptr);
}

bool KorvaleEngineUserApi::inviteWeiboWithUids(const korvale_engine_user_api::Ids& wbUids,
                                               const std::optional<std::string>& msg, int32_t tag,
                                               base::Error* error) {
  // The field name is singular although it carries the whole list; the phone invitation below does
  // the same with "phone". The message is optional here but required there.
  return KRApiFields().list("wb_uid", wbUids).optionalText("msg", msg).post(
      *this, "/invite/friend/by_weibo", tag, error);
}

bool KorvaleEngineUserApi::inviteContactsWithPhones(const korvale_engine_user_api::Ids& phones, const std::string& msg,
                                                    int32_t tag, base::Error* error) {
  return KRApiFields().list("phone", phones).text("msg", msg).post(
      *this, "/invite/friend/by_phone", tag, error);
}

// Reports the three choices as explicit booleans, so false is stated as well as true. The channel
// is read from the client itself and not supplied by the caller.
bool KorvaleEngineUserApi::inviteInstallShareWb(bool share, bool follow, bool install,
                                                int32_t tag) {
  return KRApiFields()
      .boolean("share", share)
      .boolean("follow", follow)
      .boolean("new_install", install)
      .text("channel", KRCommonUtils::clientChannel())
      .post(*this, "/invite/install/by_weibo", tag, nullptr);
}

// --- Album ---------------------------------------------------------------------------------

bool KorvaleEngineUserApi::uploadPicWithContent(const base::Data& picture,
                                                const std::optional<std::string>& content,
                                                int32_t tag, base::Error* error) {
  // Uses the upload timeout, where the background picture above uses the default one. The optional
  // text must be added before postFile, because that call sends the request.
  return KRApiFields().optionalText("text", content).postFile(*this, "/statuses/upload", "pic",
                                                              picture, tag, error,
                                                              KRApiFields::kUploadTimeout);
}

bool KorvaleEngineUserApi::deletePicWithId(const std::string& picId, int32_t tag,
                                           base::Error* error) {
  return KRApiFields().text("id", picId).post(*this, "/statuses/destroy", tag, error);
}

bool KorvaleEngineUserApi::getPicsListWithUid(const std::string& uid, int64_t cursor,
                                              int32_t count, int32_t tag, base::Error* error) {
  // The cursor stays 64 bits wide and is passed through unchanged, as is the count. Neither is
  // given a default, so a first page has to be asked for by the caller's own start value.
  return KRApiFields()
      .text("uid", uid)
      .integer("cursor", cursor)
      .integer("count", count)
      .get(*this, "/statuses/user_timeline", tag, error);
}

bool KorvaleEngineUserApi::getPicShowWithID(const std::string& picId, int32_t tag,
                                            base::Error* error) {
  return KRApiFields().text("id", picId).get(*this, "/statuses/show", tag, error);
}

// --- Following -----------------------------------------------------------------------------

bool KorvaleEngineUserApi::addFollowingWithUid(const std::string& uid,
                                               const std::optional<std::string>& msg,
                                               bool needUser, int32_t source, int32_t forceVerify,
                                               const std::optional<std::string>& sourceType,
                                               const std::optional<std::string>& sourceValue,
                                               int32_t tag, base::Error* error) {
  // The longest overload, in which the three shorter ones end up, so a field added here affects
  // each way of following a user.
  KRApiFields fields;
  fields.text("uid", uid).optionalText("msg", msg);
  // "need_user" is present only when true; false leaves it out instead of sending "false".
  // "source" and "force_verify" below are added without such a condition, even at 0.
  if (needUser) fields.text("need_user", "true");
  return fields.integer("source", source)
      .integer("force_verify", forceVerify)
      .optionalText("source_type", sourceType)
      .optionalText("source_value", sourceValue)
      .post(*this, "/graph/following/add", tag, error);
}

bool KorvaleEngineUserApi::addFollowingWithUid(const std::string& uid,
                                               const std::optional<std::string>& msg,
                                               bool needUser, int32_t source, int32_t forceVerify,
                                               int32_t tag, base::Error* error) {
  // The two missing source details go on as nullopt, not as empty strings, so they count as absent
  // rather than as given but blank.
  return addFollowingWithUid(uid, msg, needUser, source, forceVerify, std::nullopt, std::nullopt,
                             tag, error);
}

bool KorvaleEngineUserApi::addFollowingWithUid(const std::string& uid, bool needUser, int32_t tag,
                                               base::Error* error) {
  // Fills in no message, source 0 and no forced verification. A call with just uid "u1" and a tag
  // passes through all the overloads and ends with uid=u1, source=0 and force_verify=0, without
  // "need_user".
  return addFollowingWithUid(uid, std::nullopt, needUser, 0, 0, tag, error);
}

bool KorvaleEngineUserApi::addFollowingWithUid(const std::string& uid, int32_t tag,
                                               base::Error* error) {
  return addFollowingWithUid(uid, false, tag, error);
}

bool KorvaleEngineUserApi::delFollowingWithUid(const std::string& uid, int32_t tag,
                                               base::Error* error) {
  return KRApiFields().text("uid", uid).post(*this, "/graph/following/delete", tag, error);
}

// Answers through its own path, "add_reply", and not through the follow overloads, so changes to
// their fields or defaults do not reach it.
bool KorvaleEngineUserApi::addReplyGreetToUid(const std::string& uid,
                                              const std::optional<std::string>& msg,
                                              int32_t source, int32_t tag, base::Error* error) {
  return KRApiFields()
      .text("uid", uid)
      .optionalText("msg", msg)
      .integer("source", source)
      .post(*this, "/graph/following/add_reply", tag, error);
}

namespace korvale_engine_user_api {

// Shared request for the plain cursor lists: followings, fans, mutual friends and the black list
// differ only in path. It is a free function, so the engine comes in as a parameter, and it has to
// stand before the methods that call it. A list that needs a further field should build its own
// request, or all four will send it.
bool getPage(KREngineRequester& engine, std::string_view path, int64_t cursor, int32_t count,
             int32_t tag, base::Error* error) {
  return KRApiFields().integer("cursor", cursor).integer("count", count).get(engine, path, tag,
                                                                             error);
}

}  // namespace korvale_engine_user_api

bool KorvaleEngineUserApi::getFollowingsWithCursor(int64_t cursor, int32_t count, int32_t tag,
                                                   base::Error* error) {
  return korvale_engine_user_api::getPage(*this, "/graph/followings", cursor, count, tag, error);
}

bool KorvaleEngineUserApi::getFansWithCursor(int64_t cursor, int32_t count, int32_t tag,
                                             base::Error* error) {
  return korvale_engine_user_api::getPage(*this, "/graph/fans", cursor, count, tag, error);
}

bool KorvaleEngineUserApi::getBothFriendsWithCursor(int64_t cursor, int32_t count, int32_t tag,
                                                    base::Error* error) {
  return korvale_engine_user_api::getPage(*this, "/graph/bothfriends", cursor, count, tag, error);
}

bool KorvaleEngineUserApi::checkFriendsWithtouid(const std::string& toUid, int32_t tag,
                                                 base::Error* error) {
  return KRApiFields().text("touid", toUid).get(*this, "/graph/friends/check", tag, error);
}

// --- Black list ------------------------------------------------------------------------------

bool KorvaleEngineUserApi::isBlackListWithUid(const std::string& uid, int32_t tag,
                                              base::Error* error) {
  return KRApiFields().text("uid", uid).get(*this, "/graph/isblacklist", tag, error);
}

bool KorvaleEngineUserApi::addBlacklistWithUid(const std::string& uid, int32_t tag,
                                               base::Error* error) {
  return KRApiFields().text("uid", uid).post(*this, "/graph/blacklist/add", tag, error);
}

bool KorvaleEngineUserApi::delBlacklistWithUid(const std::string& uid, int32_t tag,
                                               base::Error* error) {
  return KRApiFields().text("uid", uid).post(*this, "/graph/blacklist/delete", tag, error);
}

// The black list is paged like the following lists, so it reuses getPage from the section above. A
// cursor of 0 with count 20 sends cursor=0 and count=20.
bool KorvaleEngineUserApi::getBlacklistWithCursor(int64_t cursor, int32_t count, int32_t tag,
                                                  base::Error* error) {
  return korvale_engine_user_api::getPage(*this, "/graph/blacklist", cursor, count, tag, error);
}

// --- Location, nearby and hot users ------------------------------------------------------------

bool KorvaleEngineUserApi::addLocationWithLon(float lon, float lat, int32_t tag,
                                              base::Error* error) {
  // single() takes the float values as they are, whereas the place searches below hold doubles and
  // use real(). Keep the matching call if a parameter type changes.
  return KRApiFields().single("longitude", lon).single("latitude", lat).post(
      *this, "/recommend/location/add", tag, error);
}

bool KorvaleEngineUserApi::delLocationWithtag(int32_t tag, base::Error* error) {
  return KRApiFields().post(*this, "/recommend/location/delete", tag, error);
}

// Carries no coordinates, unlike the place searches further down, which take a position with each
// call.
bool KorvaleEngineUserApi::getNearByWithtag(int32_t tag, base::Error* error) {
  return KRApiFields().get(*this, "/recommend/users/nearby", tag, error);
}

bool KorvaleEngineUserApi::getDistanceBetweenWithUid(const std::string& uid, int32_t tag,
                                                     base::Error* error) {
  return KRApiFields().text("uid", uid).get(*this, "/recommend/distance/between", tag, error);
}

bool KorvaleEngineUserApi::increaseUserHotWithCount(int32_t count, int32_t tag,
                                                    base::Error* error) {
  return KRApiFields().integer("count", count).post(*this, "/recommend/user_hot/increase", tag,
                                                    error);
}

bool KorvaleEngineUserApi::getUserHotWithUid(const std::string& /*uid*/, int32_t tag,
                                             base::Error* error) {
  return KRApiFields().get(*this, "/recommend/user_hot/get", tag, error);
}

bool KorvaleEngineUserApi::judgeHotUserWithUid(const std::string& /*uid*/, int32_t tag,
                                               base::Error* error) {
  return KRApiFields().get(*this, "/recommend/user_hot/judge", tag, error);
}

// Sends the list with GET, like the batch profile query, and not with POST as the batch relation
// query does.
bool KorvaleEngineUserApi::judgeHotUsersWithUids(const korvale_engine_user_api::Ids& uids, int32_t tag,
                                                 base::Error* error) {
  return KRApiFields().list("uids", uids).get(*this, "/recommend/user_hot/judge_batch", tag,
                                              error);
}

bool KorvaleEngineUserApi::getHotUsersShowWithtag(int32_t tag, base::Error* error) {
  return KRApiFields().get(*this, "/recommend/user_hot/show", tag, error);
}

bool KorvaleEngineUserApi::getNearByWithLong(double lon, double lat,
                                             const std::optional<std::string>& keyWord,
                                             const std::optional<std::string>& category,
                                             int64_t cursor, int32_t count, int32_t tag) {
  // With longitude 116.5, latitude 39.5, keyword "cafe", no category, cursor 2 and count 20, the
  // fields are the two coordinates, q=cafe, range=20000, page=2 and count=20.
  KRApiFields fields;
  fields.real("longitude", lon).real("latitude", lat);
  // Keyword and range go together: the range limits a keyword search and is not sent without one.
  // A missing keyword and an empty one are treated alike, in contrast to the category below.
  if (keyWord && !keyWord->empty()) fields.text("q", *keyWord).text("range", "20000");
  // The service is asked by page number here, so `cursor` must hold a page that fits into 32 bits,
  // not a position taken from one of the cursor lists.
  fields.integer("page", static_cast<int32_t>(cursor)).integer("count", count);
  // A given category goes along even when empty: the empty one stands for all places.
  if (category) fields.text("wb_category", *category);
  return fields.get(*this, "/recommend/pois/nearby", tag, nullptr);
}

bool KorvaleEngineUserApi::getNearByWithLong(double lon, double lat,
                                             const std::optional<std::string>& keyWord,
                                             int64_t cursor, int32_t count, int32_t tag,
                                             base::Error* /*error*/) {
  // Both overloads take seven arguments, so the types pick the target: nullopt in fourth place can
  // only be a category, which keeps this call from returning to itself. It also means
  // "wb_category" is left out, which differs from passing an empty category.
  return getNearByWithLong(lon, lat, keyWord, std::nullopt, cursor, count, tag);
}

// --- Radar -------------------------------------------------------------------------------------

bool KorvaleEngineUserApi::getSameTimeUserOrGroupWithType(int32_t type, const std::string& id,
                                                          double lon, double lat) {
  // The tag comes from getConnectTag(), so the caller cannot choose one and gets none back from
  // this method. Only the bool tells whether the call succeeded, since no error object is passed.
  return KRApiFields()
      .text("id", id)
      .real("longitude", lon)
      .real("latitude", lat)
      .integer("type", type)
      .get(*this, "/recommend/realtime/start", getConnectTag(), nullptr);
}

// Counterpart of the start request above: pass the same type and id that were used there. The
// position is not repeated, and the tag again comes from getConnectTag().
bool KorvaleEngineUserApi::endGetSameTimeUserOrGroupWithType(int32_t type, const std::string& id) {
  return KRApiFields().text("id", id).integer("type", type).get(
      *this, "/recommend/realtime/end", getConnectTag(), nullptr);
}

}  // namespace parlix
