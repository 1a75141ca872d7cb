/*
 * Gives the expected request for each group-service call, from plug-ins and activities to link
 * sharing and theme feeds. A row's lambda receives the API object, tag and error pointer from the
 * runner and passes on fixed sample arguments, some of them in an order of their own, such as the
 * tag coming first. Optional arguments get rows with and without a value, because an absent one
 * must drop its field. No row here carries a file, so rows that set an error rule fill that
 * position with noFile.
 */
#pragma once
// The group-service family's operation table: every request operation once,
// with the request it must produce.

#include <vector>

#include "Engine/Api/KorvaleEngineServiceApi.h"
#include "Engine/Api/test/ApiCase.h"

namespace parlix::test {

// The theme feed cursor 8589934592 is 2 to the power of 33, so it would be lost in a 32-bit
// integer. In the same call the 0 must leave no field, while the 2 after it is sent as like_count.
// getPluginList, by contrast, must send its two false flags as the word "false".
inline std::vector<ApiCase<KorvaleEngineServiceApi>> serviceApiCases() {
  using F = KorvaleEngineServiceApi;
  using E = base::Error*;
  using T = int32_t;
  // Marks calls that have no error parameter; pairing it with a lambda that passes e would
  // contradict the row.
  const auto none = ErrorRule::NoArgument;
  const auto untouched = ErrorRule::Untouched;
  const auto noFile = std::nullopt;
  // Id lists are joined by commas, so {"u1", "u2"} must become add_list "u1,u2" and the single
  // {"u3"} just "u3". getHandpickUnionInfo takes nothing but the tag, so its page, count and
  // search word must be supplied by the operation itself.
  return {
      {"getPluginList", [=](F& f, T t, E e) { return f.getPluginList("g7", 1, 1, 20, false, false, t, e); }, "GET",
       "/app/plugin/list",
       {{"target_id", "g7"}, {"type", "plugin_group"}, {"with_content", "false"}, {"with_nav", "false"},
        {"cursor", "1"}, {"count", "20"}},
       noFile, 20, untouched},
      {"addPluginWithGroupId", [=](F& f, T t, E e) { return f.addPluginWithGroupId("g7", "{\"id\":1}", t, e); }, "POST",
       "/group/add_plugin", {{"gid", "g7"}, {"data", "{\"id\":1}"}}, noFile, 20, untouched},
      {"groupActivityCreateWithGid",
       [=](F& f, T t, E e) {
         // The group id is passed twice because the request carries it twice, as gid and as
         // group_id. The final 1 must arrive as istop "1".
         return f.groupActivityCreateWithGid("g7", "a1", "g7", {"p1"}, "Hike", "Bring water", "2026-12-05 09:00",
                                             39.9f, 116.4f, "Hill", 1, t, e);
       },
       "POST", "/groups/statuses/update/activity",
       {{"gid", "g7"}, {"id", "a1"}, {"group_id", "g7"}, {"pic_id", "p1"}, {"topic", "Hike"},
        {"description", "Bring water"}, {"start_time", "2026-12-05 09:00"}, {"latitude", "39.9"},
        {"longitude", "116.4"}, {"address", "Hill"}, {"istop", "1"}},
       noFile, 20, untouched},
      {"AddEmailSuffixsForGroup", [=](F& f, T t, E) { return f.AddEmailSuffixsForGroup("g7", "a.edu,b.edu", t); }, "POST",
       "/group/add_email_suffixs", {{"gid", "g7"}, {"suffixs", "a.edu,b.edu"}}, noFile, 20, none},
      {"groupStatusesGetUnreadFeedsNumWithGroupIds",
       [=](F& f, T t, E) { return f.groupStatusesGetUnreadFeedsNumWithGroupIds({"g1", "g2"}, true, t); }, "GET",
       "/groups/statuses/get_unread_feeds_num", {{"gids", "g1,g2"}, {"collection", "true"}}, noFile, 20, none},
      {"groupuserJoinGroupStatusUpdateWithGid", [=](F& f, T t, E) { return f.groupuserJoinGroupStatusUpdateWithGid("g7", t); },
       "POST", "/groupuser/join_group/statuses/update", {{"gid", "g7"}}, noFile, 20, none},
      {"getRecomendGroupsWithlat", [=](F& f, T t, E e) { return f.getRecomendGroupsWithlat(39.9f, 116.4f, 10, t, e); },
       "GET", "/group/recommend/group", {{"latitude", "39.9"}, {"longitude", "116.4"}, {"count", "10"}}, noFile, 20,
       untouched},
      {"getGroupAttentionListMembersWithGroupId",
       [=](F& f, T t, E e) { return f.getGroupAttentionListMembersWithGroupId("g7", "u1", t, e); }, "GET",
       "/groupuser/get_attention_on_user", {{"gid", "g7"}, {"target_uid", "u1"}}, noFile, 20, untouched},
      {"updateGroupAttentionListMembersWithGroupId",
       [=](F& f, T t, E e) { return f.updateGroupAttentionListMembersWithGroupId("g7", {"u1", "u2"}, {"u3"}, t, e); },
       "POST", "/groupuser/update_attention", {{"gid", "g7"}, {"add_list", "u1,u2"}, {"remove_list", "u3"}}, noFile,
       20, untouched},
      {"shareLinkToGroupWithGroupid with a client id",
       [=](F& f, T t, E e) {
         // The link contains & and = on purpose: the expected href is the plain value, so it must
         // reach the other side whole and not be split into extra fields.
         return f.shareLinkToGroupWithGroupid("g7", "http://i/1.png", "http://h/?a=1&b=2", "Page", "Look", "app5", t, e);
       },
       "POST", "/groups/statuses/share_link",
       {{"gid", "g7"}, {"img", "http://i/1.png"}, {"href", "http://h/?a=1&b=2"}, {"desc", "Page"},
        {"share_desc", "Look"}, {"proxy_client_id", "app5"}}},
      {"shareLinkToGroupWithGroupid",
       [=](F& f, T t, E e) {
         // Calls the overload without a client id. With the image and description absent, only
         // gid, href and share_desc may remain; img, desc and proxy_client_id must be missing, not
         // empty.
         return f.shareLinkToGroupWithGroupid("g7", std::nullopt, "http://h/", std::nullopt, "Look", t, e);
       },
       "POST", "/groups/statuses/share_link", {{"gid", "g7"}, {"href", "http://h/"}, {"share_desc", "Look"}}},
      {"getWebPageTitleandPicWtihurl", [=](F& f, T t, E e) { return f.getWebPageTitleandPicWtihurl("http://h/p", t, e); },
       "GET", "/proxy/fetch", {{"url", "http://h/p"}}},
      {"getGroupADSWithTag", [=](F& f, T t, E) { return f.getGroupADSWithTag(t, "ad1"); }, "GET", "/adstheme/ads",
       {{"id", "ad1"}}, noFile, 20, none},
      {"getGroupThemeWithTag", [=](F& f, T t, E e) { return f.getGroupThemeWithTag(t, "th1", 3, 5, e); }, "GET",
       "/adstheme/theme", {{"id", "th1"}, {"cmt_count", "3"}, {"like_count", "5"}}},
      {"getGroupADSThemeFeedsWithThemeID",
       [=](F& f, T t, E e) { return f.getGroupADSThemeFeedsWithThemeID("th1", 8589934592LL, 20, 0, 2, t, e); }, "GET",
       "/adstheme/theme/timeline", {{"id", "th1"}, {"cursor", "8589934592"}, {"count", "20"}, {"like_count", "2"}}},
      {"getThemeHistoryWithTag", [=](F& f, T t, E) { return f.getThemeHistoryWithTag(t); }, "GET", "/adstheme/themehistory",
       nlohmann::json::object(), noFile, 20, none},
      {"getHandpickUnionInfo", [=](F& f, T t, E) { return f.getHandpickUnionInfo(t); }, "GET", "/search/group/by_tag",
       {{"page", "1"}, {"count", "3"}, {"tag", "群联盟"}}, noFile, 20, none},
  };
}

}  // namespace parlix::test
