/*
 * Turns calls for plug-ins, groups, shared links and discovery into requests to the service. A
 * request method gathers its parameters in a KRApiFields chain, which ends in get or post with the
 * path and the caller's tag; the bool of that last call is the method's result. The chain also
 * decides what is left out: some values go along as they are, others only when they are given, not
 * zero or not empty. Two methods merely build an address from apiBaseUrl() and send nothing.
 */
#include "Engine/Api/KorvaleEngineServiceApi.h"

#include "Engine/Api/KRApiFields.h"
#include "Engine/Common/URLHelper.h"

namespace parlix {

// --- Plug-ins --------------------------------------------------------------------------

bool KorvaleEngineServiceApi::getPluginList(const std::string& targetId, int32_t pluginType, int32_t page,
                                            int32_t count, bool withContent, bool withNav, int32_t tag,
                                            base::Error* /*error*/) {
  // A named object instead of one chain, because the group type is added under a condition. The
  // calls fill the same object, so their return values can be ignored here.
  KRApiFields fields;
  fields.text("target_id", targetId);
  if (pluginType == kPluginTypeGroup) fields.text("type", "plugin_group");
  // The page number travels as "cursor". Zero means not given for both numbers: page 2 with count
  // 0 sends cursor=2 and no count.
  return fields.boolean("with_content", withContent)
      .boolean("with_nav", withNav)
      .integerIf(page != 0, "cursor", page)
      .integerIf(count != 0, "count", count)
      .get(*this, "/app/plugin/list", tag, nullptr);
}

bool KorvaleEngineServiceApi::addPluginWithGroupId(const std::string& groupId, const std::string& data, int32_t tag,
                                                   base::Error* /*error*/) {
  // The error parameter is not used: null is passed down, so the caller's object stays as it was.
  // The same holds for the other methods here whose error parameter is unnamed.
  return KRApiFields().text("gid", groupId).text("data", data).post(*this, "/group/add_plugin", tag, nullptr);
}

std::string KorvaleEngineServiceApi::assemblePluginUrl(const std::string& targetId,
                                                       const std::string& clientID) const {
  // A full address is needed here, so the base is put in front; the request methods pass only a
  // path. The client id is the caller's choice, unlike in getProxyUrlWithUrl.
  return URLHelper::getURL(apiBaseUrl() + "/app/plugin/load", {{"target_id", targetId}, {"client_id", clientID}});
}

// --- Activities, unions, counters ---------------------------------------------------------

bool KorvaleEngineServiceApi::groupActivityCreateWithGid(
    const std::optional<std::string>& gid, const std::optional<std::string>& activityid,
    const std::optional<std::string>& groupid, const std::vector<std::string>& picIds, const std::string& topic,
    const std::string& description, const std::optional<std::string>& startTime, float latitude, float longitude,
    const std::optional<std::string>& address, int32_t istop, int32_t tag, base::Error* /*error*/) {
  // `gid` and `groupid` are two separate values, sent as "gid" and "group_id"; both are optional
  // strings, so the compiler does not notice a swap. Topic and description are passed on even when
  // empty. Each coordinate is judged by itself, with 0 meaning not given: latitude 0 and longitude
  // 9.5 send only the longitude.
  return KRApiFields()
      .optionalText("gid", gid)
      .optionalText("id", activityid)
      .optionalText("group_id", groupid)
      .listIfNotEmpty("pic_id", picIds)
      .text("topic", topic)
      .text("description", description)
      .optionalText("start_time", startTime)
      .singleIf(latitude != 0, "latitude", latitude)
      .singleIf(longitude != 0, "longitude", longitude)
      .optionalText("address", address)
      .integerIf(istop != 0, "istop", istop)
      .post(*this, "/groups/statuses/update/activity", tag, nullptr);
}

bool KorvaleEngineServiceApi::AddEmailSuffixsForGroup(const std::string& groupId,
                                                      const std::optional<std::string>& suffixs, int32_t tag) {
  // Missing suffixes become an empty string, so the key is still part of the request, where
  // optionalText would leave it out.
  return KRApiFields()
      .text("gid", groupId)
      .text("suffixs", suffixs.value_or(""))
      .post(*this, "/group/add_email_suffixs", tag, nullptr);
}

bool KorvaleEngineServiceApi::groupStatusesGetUnreadFeedsNumWithGroupIds(const std::vector<std::string>& groupIds,
                                                                         bool collection, int32_t tag) {
  // Uses list rather than listIfNotEmpty, so the ids are handed over even when there are none.
  return KRApiFields()
      .list("gids", groupIds)
      .boolean("collection", collection)
      .get(*this, "/groups/statuses/get_unread_feeds_num", tag, nullptr);
}

bool KorvaleEngineServiceApi::groupuserJoinGroupStatusUpdateWithGid(const std::optional<std::string>& groupId,
                                                                    int32_t tag) {
  return KRApiFields().optionalText("gid", groupId).post(*this, "/groupuser/join_group/statuses/update", tag,
                                                            nullptr);
}

bool KorvaleEngineServiceApi::getRecomendGroupsWithlat(float latitude, float longitude, int32_t count, int32_t tag,
                                                       base::Error* /*error*/) {
  // Coordinates follow the rule of groupActivityCreateWithGid, with 0 left out, but a count of 0
  // is sent, unlike in getPluginList.
  return KRApiFields()
      .singleIf(latitude != 0, "latitude", latitude)
      .singleIf(longitude != 0, "longitude", longitude)
      .integer("count", count)
      .get(*this, "/group/recommend/group", tag, nullptr);
}

// --- Attention list -------------------------------------------------------------------------

bool KorvaleEngineServiceApi::getGroupAttentionListMembersWithGroupId(const std::string& groupId,
                                                                      const std::string& targetUid, int32_t tag,
                                                                      base::Error* /*error*/) {
  return KRApiFields()
      .text("gid", groupId)
      .text("target_uid", targetUid)
      .get(*this, "/groupuser/get_attention_on_user", tag, nullptr);
}

bool KorvaleEngineServiceApi::updateGroupAttentionListMembersWithGroupId(const std::string& groupId,
                                                                         const std::vector<std::string>& addList,
                                                                         const std::vector<std::string>& removeList,
                                                                         int32_t tag, base::Error* /*error*/) {
  // Additions and removals go in one request, and an empty list is left out. With both lists empty
  // the post still goes out, carrying just the group id.
  return KRApiFields()
      .text("gid", groupId)
      .listIfNotEmpty("add_list", addList)
      .listIfNotEmpty("remove_list", removeList)
      .post(*this, "/groupuser/update_attention", tag, nullptr);
}

// --- Links and pages --------------------------------------------------------------------------

bool KorvaleEngineServiceApi::shareLinkToGroupWithGroupid(
    const std::optional<std::string>& groupId, const std::optional<std::string>& img,
    const std::optional<std::string>& href, const std::optional<std::string>& desc,
    const std::optional<std::string>& shareDesc, const std::optional<std::string>& appid, int32_t tag,
    base::Error* error) {
  // Six optional strings stand side by side, so a wrong order compiles without complaint; the keys
  // here show which is which. The app id travels as "proxy_client_id". The error pointer is passed
  // on, unlike in the methods above.
  return KRApiFields()
      .optionalText("gid", groupId)
      .optionalText("img", img)
      .optionalText("href", href)
      .optionalText("desc", desc)
      .optionalText("share_desc", shareDesc)
      .optionalText("proxy_client_id", appid)
      .post(*this, "/groups/statuses/share_link", tag, error);
}

bool KorvaleEngineServiceApi::shareLinkToGroupWithGroupid(
    const std::optional<std::string>& groupId, const std::optional<std::string>& img,
    const std::optional<std::string>& href, const std::optional<std::string>& desc,
    const std::optional<std::string>& shareDesc, int32_t tag, base::Error* error) {
  // The form without an app id: the empty value keeps "proxy_client_id" out of the request, and
  // everything else takes the same path.
  return shareLinkToGroupWithGroupid(groupId, img, href, desc, shareDesc, std::nullopt, tag, error);
}

bool KorvaleEngineServiceApi::getWebPageTitleandPicWtihurl(const std::optional<std::string>& url, int32_t tag,
                                                           base::Error* error) {
  return KRApiFields().optionalText("url", url).get(*this, "/proxy/fetch", tag, error);
}

std::string KorvaleEngineServiceApi::getProxyUrlWithUrl(const std::string& url) const {
  // The engine's own client id goes into the address, so the result belongs to this engine's
  // client.
  return URLHelper::getURL(apiBaseUrl() + "/proxy/redirect", {{"url", url}, {"client_id", clientId()}});
}

// --- Discovery ------------------------------------------------------------------------------------

bool KorvaleEngineServiceApi::getGroupADSWithTag(int32_t tag, const std::optional<std::string>& adsId) {
  // Here the tag is the first argument, not the last as in the methods above.
  return KRApiFields().optionalText("id", adsId).get(*this, "/adstheme/ads", tag, nullptr);
}

bool KorvaleEngineServiceApi::getGroupThemeWithTag(int32_t tag, const std::optional<std::string>& themeId,
                                                   int32_t cmtCount, int32_t likeCount, base::Error* error) {
  // The test is "greater than 0", so negative counts are dropped as well; the "not 0" test of
  // getPluginList would send a count of -1.
  return KRApiFields()
      .optionalText("id", themeId)
      .integerIf(cmtCount > 0, "cmt_count", cmtCount)
      .integerIf(likeCount > 0, "like_count", likeCount)
      .get(*this, "/adstheme/theme", tag, error);
}

bool KorvaleEngineServiceApi::getGroupADSThemeFeedsWithThemeID(const std::optional<std::string>& themeId,
                                                               int64_t cursor, int32_t count, int32_t cmtCount,
                                                               int32_t likeCount, int32_t tag, base::Error* error) {
  // The cursor and count are sent even at 0, the two extra counts only when positive. Cursor 0,
  // count 20, cmtCount 3 and likeCount 0 give cursor=0, count=20 and cmt_count=3. The cursor is 64
  // bits wide, so it must not be narrowed on the way.
  return KRApiFields()
      .optionalText("id", themeId)
      .integer("cursor", cursor)
      .integer("count", count)
      .integerIf(cmtCount > 0, "cmt_count", cmtCount)
      .integerIf(likeCount > 0, "like_count", likeCount)
      .get(*this, "/adstheme/theme/timeline", tag, error);
}

bool KorvaleEngineServiceApi::getThemeHistoryWithTag(int32_t tag) {
  return KRApiFields().get(*this, "/adstheme/themehistory", tag, nullptr);
}

bool KorvaleEngineServiceApi::getHandpickUnionInfo(int32_t tag) {
  // A fixed search: the first page, three entries, one search word. The "tag" field is that search
  // word and has nothing to do with the `tag` argument, which identifies the request and goes to
  // get().
  return KRApiFields()
      .text("page", "1")
      .text("count", "3")
      .text("tag", "群联盟")
      .get(*this, "/search/group/by_tag", tag, nullptr);
}

}  // namespace parlix
