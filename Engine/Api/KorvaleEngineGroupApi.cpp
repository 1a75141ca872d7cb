/*
 * Turns calls about groups, searches, applications and unions into requests. Each method collects
 * fields in a KRApiFields and ends with get, post or postFile, passing this engine, a path and the
 * tag; the bool of that call is the result. Values that count as absent are filtered on the way,
 * and the marker for "absent" varies by field and by method. Helpers at the top hold the rules for
 * coordinates, and shorter overloads forward to fuller ones. An error parameter with a name is
 * passed on; otherwise null is passed.
 */
#include "Engine/Api/KorvaleEngineGroupApi.h"

#include "Engine/Api/KRApiFields.h"
#include "platform/base/Error.h"
#include "platform/base/Text.h"

namespace parlix {

namespace korvale_engine_group_api {

using Ids = std::vector<std::string>;

// Each coordinate by itself, only when not 0.
KRApiFields& placeIfNotZero(KRApiFields& fields, float lon, float lat) {
  // A coordinate of exactly 0 counts as unset, so 116.4 with 0 sends the longitude alone. The
  // result is a reference to the caller's object, so the chain can go on. The parameter can't bind
  // to a temporary, which is why callers declare a local `fields`.
  return fields.singleIf(lon != 0, "longitude", lon).singleIf(lat != 0, "latitude", lat);
}

// Both coordinates, or neither when either one means "no place".
KRApiFields& placeIfGiven(KRApiFields& fields, float lon, float lat) {
  // The comparison is exact, so callers must pass the constant itself and not a computed value
  // close to it. Here 0 is a real coordinate and is sent, unlike in placeIfNotZero; 116.4 with
  // kNoCoordinate sends neither.
  if (lon == KorvaleEngineGroupApi::kNoCoordinate || lat == KorvaleEngineGroupApi::kNoCoordinate) {
    return fields;
  }
  return fields.single("longitude", lon).single("latitude", lat);
}

// Shared by the two nearby searches, which differ only in `path`. The coordinates are sent without
// a condition, 0 included, while a range or lastupdate of 0 is left out. A float holds whole
// numbers exactly up to 16777216; a page or count of 16777217 would already be rounded.
bool nearbyGroups(KREngineRequester& engine, std::string_view path, float lon, float lat,
                  int32_t range, uint64_t lastupdate, int32_t page, int32_t count, int32_t tag,
                  base::Error* error) {
  // Page and count travel as single-precision numbers, which for whole
  // numbers of their size is the plain decimal.
  return KRApiFields()
      .single("longitude", lon)
      .single("latitude", lat)
      .single("page", static_cast<float>(page))
      .single("count", static_cast<float>(count))
      .integerIf(range != 0, "range", range)
      .integerIf(lastupdate != 0, "lastupdate", lastupdate)
      .get(engine, path, tag, error);
}

}  // namespace korvale_engine_group_api

// --- One group -----------------------------------------------------------------------------

bool KorvaleEngineGroupApi::groupCreateWithName(
    const std::string& name, int32_t cat1, int32_t cat2, const std::optional<std::string>& intra,
    const std::optional<std::string>& props, float lon, float lat,
    const std::optional<std::string>& address, const std::optional<std::string>& addressPoiid,
    bool isShareWeibo, const std::optional<std::string>& unionId, int32_t tag,
    base::Error* error) {
  KRApiFields fields;
  // A cat1 of 0 or less is left out, but cat2 is sent whatever its value: cat1 0 with cat2 0 sends
  // only "cat2" of the two. groupUpdateBasicWitGroupId filters both.
  fields.text("name", name)
      .integerIf(cat1 > 0, "cat1", cat1)
      .integer("cat2", cat2)
      .optionalText("intra", intra)
      .optionalText("props", props);
  // The address and its poiid do not depend on the coordinates; they are sent even when both
  // coordinates are 0 and dropped.
  korvale_engine_group_api::placeIfNotZero(fields, lon, lat)
      .optionalText("address", address)
      .optionalText("poiid", addressPoiid);
  // The flag is either "1" or missing; false is not sent as "0".
  if (isShareWeibo) fields.text("share", "1");
  // The union's id travels under the plain name "id", and an absent or empty one is left out.
  return fields.optionalText("id", unionId).post(*this, "/group/create", tag, error);
}

bool KorvaleEngineGroupApi::groupDelWithGroupId(const std::string& gid, int32_t tag,
                                                base::Error* error) {
  return KRApiFields().text("gid", gid).post(*this, "/group/del", tag, error);
}

bool KorvaleEngineGroupApi::groupUpgradeWithGid(const std::string& gid, int32_t cat1,
                                                int32_t tag) {
  // cat1 is the point of this request, so it is sent without the "above 0" condition used when
  // creating or updating a group.
  return KRApiFields().text("gid", gid).integer("cat1", cat1).post(*this, "/group/update_type",
                                                                    tag, nullptr);
}

bool KorvaleEngineGroupApi::groupAcceptWithUid(uint64_t gid,
                                               const std::optional<std::string>& fuser,
                                               int32_t status, int32_t tag, base::Error* error) {
  KRApiFields fields;
  // The group id is a number in this method, where its neighbours take it as text.
  fields.integer("gid", gid).integer("status", status);
  // The presence test must come first, since reading an empty optional is undefined. An id shorter
  // than 2 by length16 is left out together with its field: "7" sends no uid, "17" does. The
  // request is posted either way.
  if (fuser && base::text::length16(*fuser) >= 2) fields.text("uid", *fuser);
  return fields.post(*this, "/group/accept", tag, error);
}

bool KorvaleEngineGroupApi::groupInviteWithGroupId(const std::string& gid, const std::string& uid,
                                                   const std::optional<std::string>& msg,
                                                   int32_t tag, base::Error* error) {
  // The message is the only optional part; without it the invitation still goes out with the group
  // and the user.
  return KRApiFields()
      .text("gid", gid)
      .text("uid", uid)
      .optionalText("msg", msg)
      .post(*this, "/group/invite", tag, error);
}

bool KorvaleEngineGroupApi::groupGetShowWithGroupId(const std::optional<std::string>& gid,
                                                    int32_t showType, int32_t count, int32_t tag,
                                                    base::Error* error) {
  // The count matters for show type 3 only. With show type 2 and count 10, the 10 is silently
  // dropped.
  return KRApiFields()
      .optionalText("gid", gid)
      .integer("showtype", showType)
      .integerIf(showType == 3, "count", count)
      .get(*this, "/group/show", tag, error);
}

bool KorvaleEngineGroupApi::groupGetShowWithGroupId(const std::optional<std::string>& gid,
                                                    int32_t showType, int32_t tag,
                                                    base::Error* error) {
  // Supplies a count of 4, which reaches the request only for show type 3. The overloads differ
  // just by that one integer, so leaving out an argument in a call can select this one without any
  // message.
  return groupGetShowWithGroupId(gid, showType, 4, tag, error);
}

bool KorvaleEngineGroupApi::groupGetMainPageWithGroupId(const std::optional<std::string>& gid,
                                                        int32_t tag, base::Error* error) {
  // Without a gid the request is still sent, with no fields.
  return KRApiFields().optionalText("gid", gid).get(*this, "/group/mainpage", tag, error);
}

bool KorvaleEngineGroupApi::groupGetShowBatchWithGroupIds(const korvale_engine_group_api::Ids& gids, int32_t showType,
                                                          int32_t tag, base::Error* error) {
  // The ids are added without a condition, whereas getMemberNumOfGroups uses the call that skips
  // an empty list.
  return KRApiFields().list("gids", gids).integer("showtype", showType).get(
      *this, "/group/show_batch", tag, error);
}

bool KorvaleEngineGroupApi::groupGetSettingWithGroupId(const std::string& gid, int32_t tag,
                                                       base::Error* error) {
  return KRApiFields().text("gid", gid).get(*this, "/group/settings", tag, error);
}

bool KorvaleEngineGroupApi::groupGetGeoWithGroupId(const std::string& gid, int32_t tag,
                                                   base::Error* error) {
  return KRApiFields().text("gid", gid).get(*this, "/group/geo", tag, error);
}

bool KorvaleEngineGroupApi::groupGetLevelWithGroupId(const std::string& gid, int32_t tag,
                                                     base::Error* error) {
  return KRApiFields().text("gid", gid).get(*this, "/group/level", tag, error);
}

bool KorvaleEngineGroupApi::groupGetPropsWithGroupId(const std::string& gid, int32_t tag,
                                                     base::Error* error) {
  return KRApiFields().text("gid", gid).get(*this, "/group/props", tag, error);
}

bool KorvaleEngineGroupApi::groupUpdateBasicWitGroupId(
    const std::string& gid, const std::optional<std::string>& name, int32_t cat1, int32_t cat2,
    const std::optional<std::string>& intra, const std::optional<std::string>& props, float lon,
    float lat, const std::optional<std::string>& address,
    const std::optional<std::string>& addressPoiid, int32_t tag, base::Error* error) {
  KRApiFields fields;
  // Name, texts and categories are each sent only when given, so a caller can change one and leave
  // the others out. An empty text counts as not given, so this method can't send an empty name or
  // intra. Unlike in groupCreateWithName, a cat2 of 0 or less is dropped too.
  fields.optionalText("name", name)
      .text("gid", gid)
      .integerIf(cat1 > 0, "cat1", cat1)
      .integerIf(cat2 > 0, "cat2", cat2)
      .optionalText("intra", intra)
      .optionalText("props", props);
  // The helper hands back the same `fields`, so the texts below join what was collected above and
  // a single post sends it all.
  return korvale_engine_group_api::placeIfNotZero(fields, lon, lat)
      .optionalText("address", address)
      .optionalText("poiid", addressPoiid)
      .post(*this, "/group/update_basic", tag, error);
}

bool KorvaleEngineGroupApi::groupUpdateGeoWitGroupId(const std::string& gid, float lon, float lat,
                                                     const std::optional<std::string>& address,
                                                     int32_t tag, base::Error* error) {
  KRApiFields fields;
  fields.text("gid", gid);
  // Coordinates of 0 and no address leave a request that carries only the gid.
  return korvale_engine_group_api::placeIfNotZero(fields, lon, lat)
      .optionalText("address", address)
      .post(*this, "/group/update_geo", tag, error);
}

bool KorvaleEngineGroupApi::groupUpdatePropsWitGroupId(const std::string& gid,
                                                       const std::string& props, int32_t tag,
                                                       base::Error* error) {
  return KRApiFields().text("gid", gid).text("props", props).post(*this, "/group/update_props",
                                                                  tag, error);
}

bool KorvaleEngineGroupApi::groupUpdateSettingWitGroupId(const std::string& /*gid*/,
                                                         const nlohmann::json& setting,
                                                         int32_t tag, base::Error* error) {
  // The request is made from the entries of `setting` alone. The gid argument is not used, so a
  // group id reaches the request only as one of those entries.
  return KRApiFields().entries(setting).post(*this, "/group/update_settings", tag, error);
}

bool KorvaleEngineGroupApi::unionGroupUpdateSettingWitGroupId(const std::string& /*gid*/,
                                                              const nlohmann::json& setting,
                                                              int32_t tag, base::Error* error) {
  // Works on `setting` just as groupUpdateSettingWitGroupId does, gid argument included; only the
  // path differs.
  return KRApiFields().entries(setting).post(*this, "/group/group_union/update_settings", tag,
                                             error);
}

bool KorvaleEngineGroupApi::groupUpdateAvatarWitGroupId(const std::string& gid, int32_t type,
                                                        const base::Data& picture, int32_t tag,
                                                        base::Error* error) {
  // The picture is attached as a file named "pic", beside the ordinary fields gid and type. This
  // is the one operation here that passes a timeout of its own, kUploadTimeout, in place of
  // relying on the usual one.
  return KRApiFields().text("gid", gid).integer("type", type).postFile(
      *this, "/group/update_avatar", "pic", picture, tag, error, KRApiFields::kUploadTimeout);
}

bool KorvaleEngineGroupApi::getMemberNumOfGroups(const korvale_engine_group_api::Ids& gids, int32_t tag) {
  // An empty list leaves out "gidList" but does not stop the request. The field name differs from
  // the "gids" of the batch call.
  return KRApiFields().listIfNotEmpty("gidList", gids).get(
      *this, "/groupuser/get_member_num_in_group", tag, nullptr);
}

bool KorvaleEngineGroupApi::groupShareWithGid(const std::string& gid, int32_t tag,
                                              base::Error* /*error*/) {
  // The group id is called "id" in this request, not "gid". The caller's error is left untouched,
  // since null is passed on in its place, so the outcome can't be read from it.
  return KRApiFields().text("id", gid).get(*this, "/group/share", tag, nullptr);
}

bool KorvaleEngineGroupApi::weiboportGroupsMockCreateWithGid(const std::string& gid,
                                                             const std::string& ownerUid,
                                                             int32_t tag) {
  // The weiboport requests name the group "group_id", so the field can't be copied from the
  // "/group" calls.
  return KRApiFields().text("group_id", gid).text("owner_id", ownerUid).post(
      *this, "/weiboport/groups/mock/create", tag, nullptr);
}

bool KorvaleEngineGroupApi::weiboportGroupsMockJoinWithGid(const std::string& gid,
                                                           const std::string& wbUid,
                                                           int32_t tag) {
  return KRApiFields().text("group_id", gid).text("weibo_uid", wbUid).post(
      *this, "/weiboport/groups/mock/join", tag, nullptr);
}

bool KorvaleEngineGroupApi::weiboportGroupsShowWithGid(const std::optional<std::string>& gid,
                                                       int32_t tag) {
  // A missing or empty id returns true without sending anything. A caller must not take true as
  // proof that a reply for `tag` will follow. The check also protects the dereference on the next
  // line.
  if (!gid || gid->empty()) return true;
  return KRApiFields().text("group_id", *gid).get(*this, "/weiboport/groups/show", tag, nullptr);
}

// --- Search and discovery ----------------------------------------------------------------------

bool KorvaleEngineGroupApi::searchDataWithType(const std::string& type, const std::string& key,
                                               int32_t page, int32_t count,
                                               const std::optional<std::string>& filter,
                                               float lon, float lat, int32_t tag) {
  KRApiFields fields;
  // Page and count are sent whatever their value, unlike in searchGroupWithTag, which drops them
  // at 0 or below.
  fields.text("key", key)
      .text("type", type)
      .integer("page", page)
      .integer("count", count)
      .optionalText("filter", filter);
  return korvale_engine_group_api::placeIfGiven(fields, lon, lat).get(*this, "/search/data", tag, nullptr);
}

bool KorvaleEngineGroupApi::searchDataWithType(const std::string& type, const std::string& key,
                                               int32_t page, int32_t count,
                                               const std::optional<std::string>& filter,
                                               int32_t tag) {
  // Both coordinates are passed as the "no place" marker, so neither is sent. Passing 0 here would
  // search at longitude 0, latitude 0.
  return searchDataWithType(type, key, page, count, filter, kNoCoordinate, kNoCoordinate, tag);
}

bool KorvaleEngineGroupApi::searchGroupWithTag(const std::string& searchTag, int32_t page,
                                               int32_t count, float lon, float lat,
                                               int32_t catType, int32_t tag) {
  KRApiFields fields;
  // `searchTag` is the text to look for, while `tag` is the number that identifies the request;
  // swapping their roles would break the matching of replies.
  fields.text("tag", searchTag)
      .integerIf(page > 0, "page", page)
      .integerIf(count > 0, "count", count);
  // The category is sent as "cat2" without a condition, so 0 goes out as a value.
  return korvale_engine_group_api::placeIfGiven(fields, lon, lat)
      .integer("cat2", catType)
      .get(*this, "/search/group/by_tag", tag, nullptr);
}

bool KorvaleEngineGroupApi::getSortGroupList(int32_t tag, base::Error* /*error*/) {
  return KRApiFields().get(*this, "/group/tags", tag, nullptr);
}

bool KorvaleEngineGroupApi::getSortAllGroupList(int32_t count, int32_t cursor, int32_t type,
                                                int32_t tag, base::Error* /*error*/) {
  // The cursor is sent under the name "page", and 0 is a valid value for it. A count of 0 or less
  // is left out: count 0, cursor 0, type 1 gives only page "0" and type "1".
  return KRApiFields()
      .integerIf(count > 0, "count", count)
      .integer("page", cursor)
      .integer("type", type)
      .get(*this, "/search/group/alltags", tag, nullptr);
}

bool KorvaleEngineGroupApi::groupRecommendData(int32_t tag, base::Error* /*error*/) {
  return KRApiFields().get(*this, "/group/recommend/data", tag, nullptr);
}

bool KorvaleEngineGroupApi::groupHotSearchWords(int32_t tag, base::Error* error) {
  // The error is passed on here, unlike in groupRecommendData and the two tag lists above.
  return KRApiFields().get(*this, "/group/hot/tags", tag, error);
}

bool KorvaleEngineGroupApi::groupSearchWithName(const std::optional<std::string>& name,
                                                int32_t len, int32_t showType, int32_t tag,
                                                base::Error* error) {
  // An absent or empty name does not prevent the search; the request then holds just len and
  // showtype.
  return KRApiFields()
      .optionalText("name", name)
      .integer("len", len)
      .integer("showtype", showType)
      .get(*this, "/group/search", tag, error);
}

bool KorvaleEngineGroupApi::groupGetHotWithLen(int32_t len, int32_t showType, int32_t tag,
                                               base::Error* error) {
  return KRApiFields().integer("len", len).integer("showtype", showType).get(*this, "/group/hot",
                                                                             tag, error);
}

bool KorvaleEngineGroupApi::groupGetNearbyWithlon(float lon, float lat, int32_t range,
                                                  uint64_t lastupdate, int32_t page,
                                                  int32_t count, int32_t tag,
                                                  base::Error* error) {
  // What counts as absent is decided in nearbyGroups, so a change to its fields affects this
  // search and the one below alike.
  return korvale_engine_group_api::nearbyGroups(*this, "/recommend/groups/nearby", lon, lat, range, lastupdate, page, count,
                      tag, error);
}

bool KorvaleEngineGroupApi::groupGetNewNearbyWithlon(float lon, float lat, int32_t range,
                                                     uint64_t lastupdate, int32_t page,
                                                     int32_t count, int32_t tag,
                                                     base::Error* error) {
  return korvale_engine_group_api::nearbyGroups(*this, "/recommend/groups/group_nearby", lon, lat, range, lastupdate, page,
                      count, tag, error);
}

bool KorvaleEngineGroupApi::groupListWithShowType(int32_t showType, int32_t tag,
                                                  base::Error* error) {
  // Uses the same path as groupListWithUid. This form sends no uid and instead adds a fixed list
  // of three categories as one comma-separated text.
  return KRApiFields().integer("showtype", showType).text("cat1", "1,2,3").get(
      *this, "/group/list", tag, error);
}

bool KorvaleEngineGroupApi::groupListWithUid(const std::string& uid, int32_t showType,
                                             int32_t tag, base::Error* error) {
  // No category is sent in this form, so the uid takes the place of the fixed cat1 text used
  // above.
  return KRApiFields().text("uid", uid).integer("showtype", showType).get(*this, "/group/list",
                                                                          tag, error);
}

// --- Applications ------------------------------------------------------------------------------

bool KorvaleEngineGroupApi::groupApplyAddWitGroupId(const std::optional<std::string>& gid,
                                                    const std::optional<std::string>& msg,
                                                    int32_t tag, base::Error* error) {
  // Both fields may be missing, and the post is still made, so a caller that needs a particular
  // group must make sure the gid is not empty.
  return KRApiFields().optionalText("gid", gid).optionalText("msg", msg).post(
      *this, "/groupapply/add", tag, error);
}

bool KorvaleEngineGroupApi::groupApplyApproveWitGroupId(const std::string& gid,
                                                        const std::string& uid, bool approve,
                                                        int32_t tag, base::Error* error) {
  // A refusal is sent explicitly as status "0". Leaving it out for false, as groupCreateWithName
  // does with its share flag, would make a refusal look like a request with no decision.
  return KRApiFields()
      .text("gid", gid)
      .text("uid", uid)
      .text("status", approve ? "1" : "0")
      .post(*this, "/groupapply/approve", tag, error);
}

bool KorvaleEngineGroupApi::groupApplyListWithUid(const std::optional<std::string>& uid,
                                                  const std::optional<std::string>& gid,
                                                  int32_t time, int32_t status, int32_t limit,
                                                  int32_t tag, base::Error* error) {
  // Three numbers, three markers for "no filter": -1 for time, 0 for status, and 0 or less for
  // limit. Time 0, status 0 and limit 20 send time "0" and limit "20". A status of -1 is sent, but
  // a limit of -1 is not.
  return KRApiFields()
      .optionalText("uid", uid)
      .optionalText("gid", gid)
      .integerIf(time != -1, "time", time)
      .integerIf(status != 0, "status", status)
      .integerIf(limit > 0, "limit", limit)
      .get(*this, "/groupapply/list_by_uid", tag, error);
}

// --- Unions ------------------------------------------------------------------------------------

bool KorvaleEngineGroupApi::unionGroupApplyAddWitGroupId(const std::optional<std::string>& gid,
                                                         const std::optional<std::string>& uid,
                                                         const std::optional<std::string>& unionId,
                                                         int32_t tag, base::Error* error) {
  // Two ids travel side by side: "gid" for the group and "id" for the union. Swapping them would
  // still compile, since both parameters have the same type.
  return KRApiFields()
      .optionalText("gid", gid)
      .optionalText("uid", uid)
      .optionalText("id", unionId)
      .post(*this, "/groupapply/group_union/add", tag, error);
}

bool KorvaleEngineGroupApi::unionGroupApplyApproveWitGroupId(
    const std::optional<std::string>& gid, const std::optional<std::string>& uid,
    const std::optional<std::string>& unionId, int32_t tag, base::Error* error) {
  // Carries the same three fields as the application itself and differs by path. There is no
  // status field, so unlike groupApplyApproveWitGroupId this method has no way to express a
  // refusal.
  return KRApiFields()
      .optionalText("gid", gid)
      .optionalText("uid", uid)
      .optionalText("id", unionId)
      .post(*this, "/groupapply/group_union/approve", tag, error);
}

bool KorvaleEngineGroupApi::unionGroupListWithUnionId(const std::optional<std::string>& unionId,
                                                      int32_t tag, base::Error* error) {
  // The union is named by "id" here as well; without one the request goes out with no fields.
  return KRApiFields().optionalText("id", unionId).get(*this, "/group/group_union/list", tag,
                                                       error);
}

bool KorvaleEngineGroupApi::unionGroupKickWithUnionId(const std::string& unionId,
                                                      const std::string& uid, const korvale_engine_group_api::Ids& gids,
                                                      int32_t tag, base::Error* error) {
  // Takes a list of groups, so several can be removed by one request, while
  // groupQuitFromUnionWithUnionId below names a single group as "gid".
  return KRApiFields()
      .text("id", unionId)
      .text("uid", uid)
      .list("gids", gids)
      .post(*this, "/group/group_union/delete", tag, error);
}

bool KorvaleEngineGroupApi::groupQuitFromUnionWithUnionId(const std::string& unionId,
                                                          const std::string& uid,
                                                          const std::string& gid, int32_t tag,
                                                          base::Error* error) {
  // All three ids are plain strings in a row, so the compiler can't catch a wrong order: union
  // first, then user, then group.
  return KRApiFields()
      .text("id", unionId)
      .text("uid", uid)
      .text("gid", gid)
      .post(*this, "/group/group_union/quit", tag, error);
}

bool KorvaleEngineGroupApi::getChildGroupCreatorListWithGid(const std::optional<std::string>& gid,
                                                            int32_t tag) {
  // There is no error parameter, so null is passed and the caller has only the returned bool and
  // the reply for `tag` to go by.
  return KRApiFields().optionalText("gid", gid).get(
      *this, "/group/group_union/child_group_creator", tag, nullptr);
}

}  // namespace parlix
