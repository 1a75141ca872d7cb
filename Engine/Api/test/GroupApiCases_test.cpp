// The tables of group-family requests (see GroupApiCases.h). They live in a
// test source so they are linked into the engine's test program only.

#include "Engine/Api/test/GroupApiCases.h"

namespace parlix::test {

namespace group_api_cases_test {

using Ids = std::vector<std::string>;

// A short byte string that opens with the GIF signature stands in for an image. The avatar case
// calls this twice, once for the upload argument and once for the expected file data, so the text
// has to be the same on each call for the two to compare equal.
base::Data picture() { return base::dataFromString("GIF89a group avatar"); }

}  // namespace

// The runner calls every lambda in the table three times: once for a dispatch that succeeds, once
// for an immediate failure with an error pointer and once for a failure with a null pointer. Each
// lambda therefore has to be repeatable, so it builds its arguments afresh and keeps no state. It
// must also hand on the tag it receives, because the runner compares the dispatched tag with its
// own.
std::vector<ApiCase<KorvaleEngineGroupApi>> groupApiCases() {
  using namespace group_api_cases_test;
  using Api = KorvaleEngineGroupApi;
  // Entries are positional: name, call, HTTP method, path, then expected fields, with the file and
  // timeout settings after those. The fields are compared as a whole, so an extra field fails a
  // case just as a missing or wrong one does. That is how the cases that drop a zero or absent
  // value prove it was really left out.
  return {
      // --- One group -----------------------------------------------------------------
      {"groupCreateWithName every field",
       [](Api& api, int32_t tag, base::Error* error) {
         // Covers the full set of optional values in one request. The float coordinates must come
         // out as short decimals: 116.3975f is stored as about 116.397499, yet the field has to
         // read "116.3975", so printing nine significant digits would break this case. A true
         // share flag becomes "1", and the props JSON goes out exactly as given.
         return api.groupCreateWithName("Chess", 2, 1, "we play", R"({"album":[]})", 116.3975f,
                                        39.90872f, "Beijing", "poi9", true, "u5", tag, error);
       },
       "POST", "/group/create",
       {{"name", "Chess"},
        {"cat1", "2"},
        {"cat2", "1"},
        {"intra", "we play"},
        {"props", R"({"album":[]})"},
        {"longitude", "116.3975"},
        {"latitude", "39.90872"},
        {"address", "Beijing"},
        {"poiid", "poi9"},
        {"share", "1"},
        {"id", "u5"}}},
      {"groupCreateWithName cat1 0, cat2 0, longitude 0",
       [](Api& api, int32_t tag, base::Error* error) {
         // Zeros are not treated alike here: cat1 0 and longitude 0 are dropped, while cat2 0 is
         // still sent as "0". Latitude 30 goes out although the longitude is missing, and it is
         // written without a decimal point. The false share flag leaves no field at all, unlike
         // the flags that are sent as "0" in other operations.
         return api.groupCreateWithName("Chess", 0, 0, std::nullopt, std::nullopt, 0, 30,
                                        std::nullopt, std::nullopt, false, std::nullopt, tag,
                                        error);
       },
       "POST", "/group/create", {{"name", "Chess"}, {"cat2", "0"}, {"latitude", "30"}}},
      {"groupDelWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupDelWithGroupId("g1", tag, error);
       },
       "POST", "/group/del", {{"gid", "g1"}}},
      untouched<Api>({"groupUpgradeWithGid",
                      [](Api& api, int32_t tag, base::Error*) {
                        // The lambda leaves its error parameter unnamed because this call takes no
                        // out-parameter. A failed dispatch can then only show in the false return
                        // value, and the runner's sentinel error has to survive unchanged. The
                        // other entries of this shape work the same way.
                        return api.groupUpgradeWithGid("g1", 1, tag);
                      },
                      "POST", "/group/update_type", {{"gid", "g1"}, {"cat1", "1"}}}),
      {"groupAcceptWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         // The group id is the largest unsigned 64-bit value, 2^64 - 1. Passing it through a
         // signed 64-bit type would turn it into -1 and through a double would round it, so this
         // case pins the id to unsigned formatting from end to end.
         return api.groupAcceptWithUid(18446744073709551615ULL, "42", 1, tag, error);
       },
       "POST", "/group/accept",
       {{"gid", "18446744073709551615"}, {"status", "1"}, {"uid", "42"}}},
      {"groupAcceptWithUid one-character inviter",
       [](Api& api, int32_t tag, base::Error* error) {
         // An inviter id of one character is left out of the request, while the two-character "42"
         // in the case above is sent as uid. The two cases together fix where the cut-off lies.
         return api.groupAcceptWithUid(77, "4", 2, tag, error);
       },
       "POST", "/group/accept", {{"gid", "77"}, {"status", "2"}}},
      {"groupInviteWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupInviteWithGroupId("g1", "20002", "come in", tag, error);
       },
       "POST", "/group/invite", {{"gid", "g1"}, {"uid", "20002"}, {"msg", "come in"}}},
      {"groupGetShowWithGroupId show type 3 with count",
       [](Api& api, int32_t tag, base::Error* error) {
         // The count is sent for show type 3. Read this with the next two cases: the same count of
         // 9 is dropped for show type 1, and the overload without a count supplies its own value.
         return api.groupGetShowWithGroupId("g1", 3, 9, tag, error);
       },
       "GET", "/group/show", {{"gid", "g1"}, {"showtype", "3"}, {"count", "9"}}},
      {"groupGetShowWithGroupId show type 1 ignores count",
       [](Api& api, int32_t tag, base::Error* error) {
         // The 9 passed here must not appear in the request, since for show type 1 the count is
         // ignored even when it is not zero.
         return api.groupGetShowWithGroupId("g1", 1, 9, tag, error);
       },
       "GET", "/group/show", {{"gid", "g1"}, {"showtype", "1"}}},
      {"groupGetShowWithGroupId default count",
       [](Api& api, int32_t tag, base::Error* error) {
         // This overload takes no count, but for show type 3 the request still carries one, and
         // the default is 4.
         return api.groupGetShowWithGroupId("g1", 3, tag, error);
       },
       "GET", "/group/show", {{"gid", "g1"}, {"showtype", "3"}, {"count", "4"}}},
      {"groupGetShowWithGroupId no gid",
       [](Api& api, int32_t tag, base::Error* error) {
         // An absent group id removes the gid field rather than sending it empty, and the call
         // still dispatches and returns true.
         return api.groupGetShowWithGroupId(std::nullopt, 1, tag, error);
       },
       "GET", "/group/show", {{"showtype", "1"}}},
      {"groupGetMainPageWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupGetMainPageWithGroupId("g1", tag, error);
       },
       "GET", "/group/mainpage", {{"gid", "g1"}}},
      {"groupGetShowBatchWithGroupIds",
       [](Api& api, int32_t tag, base::Error* error) {
         // The ids are joined with commas and no spaces into a single field, so {"g1", "g2"}
         // becomes "g1,g2". The other list arguments in both tables follow the same form.
         return api.groupGetShowBatchWithGroupIds(Ids{"g1", "g2"}, 2, tag, error);
       },
       "GET", "/group/show_batch", {{"gids", "g1,g2"}, {"showtype", "2"}}},
      {"groupGetSettingWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupGetSettingWithGroupId("g1", tag, error);
       },
       "GET", "/group/settings", {{"gid", "g1"}}},
      {"groupGetGeoWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupGetGeoWithGroupId("g1", tag, error);
       },
       "GET", "/group/geo", {{"gid", "g1"}}},
      {"groupGetLevelWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupGetLevelWithGroupId("g1", tag, error);
       },
       "GET", "/group/level", {{"gid", "g1"}}},
      {"groupGetPropsWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupGetPropsWithGroupId("g1", tag, error);
       },
       "GET", "/group/props", {{"gid", "g1"}}},
      {"groupUpdateBasicWitGroupId every field",
       [](Api& api, int32_t tag, base::Error* error) {
         // The negative latitude matters: -33.25 has to be sent, so the test for leaving a
         // coordinate out cannot be "greater than zero". Both coordinates are exact in binary,
         // which keeps rounding out of this case.
         return api.groupUpdateBasicWitGroupId("g1", "Go", 1, 2, "intro", "{}", 12.5f, -33.25f,
                                               "Sydney", "poi1", tag, error);
       },
       "POST", "/group/update_basic",
       {{"name", "Go"},
        {"gid", "g1"},
        {"cat1", "1"},
        {"cat2", "2"},
        {"intra", "intro"},
        {"props", "{}"},
        {"longitude", "12.5"},
        {"latitude", "-33.25"},
        {"address", "Sydney"},
        {"poiid", "poi1"}}},
      {"groupUpdateBasicWitGroupId cat2 0, latitude 0",
       [](Api& api, int32_t tag, base::Error* error) {
         // Here cat2 0 is dropped, whereas groupCreateWithName sends it, so the two operations
         // cannot share one rule for that field. Each coordinate is judged by itself: latitude 0
         // disappears while longitude 12.5 stays. With everything else absent, only gid and
         // longitude remain.
         return api.groupUpdateBasicWitGroupId("g1", std::nullopt, 0, 0, std::nullopt,
                                               std::nullopt, 12.5f, 0, std::nullopt, std::nullopt,
                                               tag, error);
       },
       "POST", "/group/update_basic", {{"gid", "g1"}, {"longitude", "12.5"}}},
      {"groupUpdateGeoWitGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         // The mirror of the previous case: longitude 0 is dropped and latitude 30 is kept, so
         // neither coordinate depends on the other being present.
         return api.groupUpdateGeoWitGroupId("g1", 0, 30, "somewhere", tag, error);
       },
       "POST", "/group/update_geo", {{"gid", "g1"}, {"latitude", "30"}, {"address", "somewhere"}}},
      {"groupUpdatePropsWitGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         // The JSON text is a plain field value here and must arrive byte for byte, without being
         // parsed and written again.
         return api.groupUpdatePropsWitGroupId("g1", R"({"album":["p1"]})", tag, error);
       },
       "POST", "/group/update_props", {{"gid", "g1"}, {"props", R"({"album":["p1"]})"}}},
      {"groupUpdateSettingWitGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         // The group id is given twice, as the first argument and inside the settings, but the
         // expected request holds a single gid. The remaining settings are passed on under the
         // caller's own keys.
         return api.groupUpdateSettingWitGroupId(
             "g1", {{"gid", "g1"}, {"allow_group_join", "no"}}, tag, error);
       },
       "POST", "/group/update_settings", {{"gid", "g1"}, {"allow_group_join", "no"}}},
      {"groupUpdateSettingWitGroupId level as a number",
       [](Api& api, int32_t tag, base::Error* error) {
         // A settings value may be a number as well as text. The integer 3 has to be turned into
         // "3", because the expected fields hold text.
         return api.groupUpdateSettingWitGroupId("g1", {{"gid", "g1"}, {"send_msg_level", 3}},
                                                 tag, error);
       },
       "POST", "/group/update_settings", {{"gid", "g1"}, {"send_msg_level", "3"}}},
      {"unionGroupUpdateSettingWitGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         // Settings of a union use a path of their own, but the union id still travels under the
         // key gid.
         return api.unionGroupUpdateSettingWitGroupId(
             "u1", {{"gid", "u1"}, {"approve_model", "user"}}, tag, error);
       },
       "POST", "/group/group_union/update_settings", {{"gid", "u1"}, {"approve_model", "user"}}},
      {"groupUpdateAvatarWitGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         // The one upload in this table. A file parameter makes the runner expect request type 2
         // instead of 0, and the picture must arrive as data beside the fields, not as one of
         // them. The expected bytes are the last member of the entry, so the members before them
         // have to be written out as well, among them the timeout of 1800.
         return api.groupUpdateAvatarWitGroupId("g1", 2, picture(), tag, error);
       },
       "POST", "/group/update_avatar", {{"gid", "g1"}, {"type", "2"}},
       "pic", 1800, ErrorRule::Forwarded, false, CaseRoute::Dispatcher, nullptr, picture()},
      untouched<Api>({"getMemberNumOfGroups",
                      [](Api& api, int32_t tag, base::Error*) {
                        // The three ids are joined to "g1,g2,g3" under the key gidList, which
                        // differs from the gids key used by the batch show call.
                        return api.getMemberNumOfGroups(Ids{"g1", "g2", "g3"}, tag);
                      },
                      "GET", "/groupuser/get_member_num_in_group", {{"gidList", "g1,g2,g3"}}}),
      untouched<Api>({"getMemberNumOfGroups empty",
                      [](Api& api, int32_t tag, base::Error*) {
                        // An empty list sends no gidList field at all, rather than one with an
                        // empty value. The request is still dispatched.
                        return api.getMemberNumOfGroups(Ids{}, tag);
                      },
                      "GET", "/groupuser/get_member_num_in_group", {}}),
      untouched<Api>({"groupShareWithGid",
                      [](Api& api, int32_t tag, base::Error* error) {
                        // The group id goes out under the key id, not gid. This call does receive
                        // the error pointer, yet the entry is wrapped like those that pass none.
                        return api.groupShareWithGid("g1", tag, error);
                      },
                      "GET", "/group/share", {{"id", "g1"}}}),
      untouched<Api>({"weiboportGroupsMockCreateWithGid",
                      [](Api& api, int32_t tag, base::Error*) {
                        return api.weiboportGroupsMockCreateWithGid("g1", "20002", tag);
                      },
                      "POST", "/weiboport/groups/mock/create",
                      {{"group_id", "g1"}, {"owner_id", "20002"}}}),
      untouched<Api>({"weiboportGroupsMockJoinWithGid",
                      [](Api& api, int32_t tag, base::Error*) {
                        // The second argument is an account id that is sent as weibo_uid, while
                        // the create call above sends its second argument as owner_id.
                        return api.weiboportGroupsMockJoinWithGid("g1", "wb3", tag);
                      },
                      "POST", "/weiboport/groups/mock/join",
                      {{"group_id", "g1"}, {"weibo_uid", "wb3"}}}),
      untouched<Api>({"weiboportGroupsShowWithGid",
                      [](Api& api, int32_t tag, base::Error*) {
                        return api.weiboportGroupsShowWithGid("g1", tag);
                      },
                      "GET", "/weiboport/groups/show", {{"group_id", "g1"}}}),

      // --- Search and discovery ------------------------------------------------------------
      untouched<Api>({"searchDataWithType with place",
                      [](Api& api, int32_t tag, base::Error*) {
                        // The type comes first in the argument list and the search key second.
                        // Both are strings, so swapping them would compile; distinct values in the
                        // case make such a mix-up show.
                        return api.searchDataWithType("group", "chess", 1, 20, "open", 116.5f,
                                                      40.25f, tag);
                      },
                      "GET", "/search/data",
                      {{"key", "chess"},
                       {"type", "group"},
                       {"page", "1"},
                       {"count", "20"},
                       {"filter", "open"},
                       {"longitude", "116.5"},
                       {"latitude", "40.25"}}}),
      untouched<Api>({"searchDataWithType longitude -180 sends no place",
                      [](Api& api, int32_t tag, base::Error*) {
                        // A longitude of -180 marks the place as unknown and suppresses both
                        // coordinates, even though the latitude of 40.25 is an ordinary value.
                        // Page 0 is still sent, so zero does not mean "absent" for paging in this
                        // operation.
                        return api.searchDataWithType("user", "lee", 0, 10, std::nullopt, -180,
                                                      40.25f, tag);
                      },
                      "GET", "/search/data",
                      {{"key", "lee"}, {"type", "user"}, {"page", "0"}, {"count", "10"}}}),
      untouched<Api>({"searchDataWithType without place",
                      [](Api& api, int32_t tag, base::Error*) {
                        // The overload without coordinates must produce the same fields as the
                        // previous case, where the place was switched off by its longitude.
                        return api.searchDataWithType("user", "lee", 0, 10, std::nullopt, tag);
                      },
                      "GET", "/search/data",
                      {{"key", "lee"}, {"type", "user"}, {"page", "0"}, {"count", "10"}}}),
      untouched<Api>({"searchGroupWithTag",
                      [](Api& api, int32_t tag, base::Error*) {
                        // The five numbers are page, count, longitude, latitude and cat2, in that
                        // order. Whole-number coordinates are written as "10" and "20", with no
                        // trailing decimals.
                        return api.searchGroupWithTag("sports", 2, 20, 10, 20, 1, tag);
                      },
                      "GET", "/search/group/by_tag",
                      {{"tag", "sports"},
                       {"page", "2"},
                       {"count", "20"},
                       {"longitude", "10"},
                       {"latitude", "20"},
                       {"cat2", "1"}}}),
      untouched<Api>({"searchGroupWithTag zeros and no place",
                      [](Api& api, int32_t tag, base::Error*) {
                        // Page 0 and count 0 are dropped here, although searchDataWithType sends
                        // its page 0. Coordinates of -180 are dropped too, but cat2 0 is kept,
                        // which leaves two fields.
                        return api.searchGroupWithTag("sports", 0, 0, -180, -180, 0, tag);
                      },
                      "GET", "/search/group/by_tag", {{"tag", "sports"}, {"cat2", "0"}}}),
      untouched<Api>({"getSortGroupList",
                      [](Api& api, int32_t tag, base::Error* error) {
                        return api.getSortGroupList(tag, error);
                      },
                      "GET", "/group/tags", {}}),
      untouched<Api>({"getSortAllGroupList",
                      [](Api& api, int32_t tag, base::Error* error) {
                        // The arguments run count, page, type. Three different values are used so
                        // that an exchange of any two would be caught.
                        return api.getSortAllGroupList(30, 2, 5, tag, error);
                      },
                      "GET", "/search/group/alltags",
                      {{"count", "30"}, {"page", "2"}, {"type", "5"}}}),
      untouched<Api>({"getSortAllGroupList count 0",
                      [](Api& api, int32_t tag, base::Error* error) {
                        // Only the count treats zero as "not given"; page 0 is a real value and
                        // goes out as "0".
                        return api.getSortAllGroupList(0, 0, 5, tag, error);
                      },
                      "GET", "/search/group/alltags", {{"page", "0"}, {"type", "5"}}}),
      untouched<Api>({"groupRecommendData",
                      [](Api& api, int32_t tag, base::Error* error) {
                        return api.groupRecommendData(tag, error);
                      },
                      "GET", "/group/recommend/data", {}}),
      {"groupHotSearchWords",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupHotSearchWords(tag, error);
       },
       "GET", "/group/hot/tags", {}},
      {"groupSearchWithName",
       [](Api& api, int32_t tag, base::Error* error) {
         // The name is not ASCII on purpose. It has to reach the dispatcher as the same unescaped
         // text, so any escaping for the URL must not have been applied to the fields at this
         // point.
         return api.groupSearchWithName("棋", 10, 1, tag, error);
       },
       "GET", "/group/search", {{"name", "棋"}, {"len", "10"}, {"showtype", "1"}}},
      {"groupSearchWithName without name",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupSearchWithName(std::nullopt, 10, 1, tag, error);
       },
       "GET", "/group/search", {{"len", "10"}, {"showtype", "1"}}},
      {"groupGetHotWithLen",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupGetHotWithLen(15, 2, tag, error);
       },
       "GET", "/group/hot", {{"len", "15"}, {"showtype", "2"}}},
      {"groupGetNearbyWithlon",
       [](Api& api, int32_t tag, base::Error* error) {
         // The last update value, 1400000000000, does not fit in 32 bits, so this case would catch
         // it being narrowed on the way. The coordinates again check that floats are written in
         // their short form.
         return api.groupGetNearbyWithlon(121.4737f, 31.23042f, 5000, 1400000000000ULL, 1, 20,
                                          tag, error);
       },
       "GET", "/recommend/groups/nearby",
       {{"longitude", "121.4737"},
        {"latitude", "31.23042"},
        {"page", "1"},
        {"count", "20"},
        {"range", "5000"},
        {"lastupdate", "1400000000000"}}},
      {"groupGetNearbyWithlon range and last update 0",
       [](Api& api, int32_t tag, base::Error* error) {
         // Coordinates of 0 and 0 are a real position here and are sent, in contrast to the create
         // and update operations, which drop a zero. The range and the last update are the values
         // for which 0 means "leave out".
         return api.groupGetNearbyWithlon(0, 0, 0, 0, 1, 20, tag, error);
       },
       "GET", "/recommend/groups/nearby",
       {{"longitude", "0"}, {"latitude", "0"}, {"page", "1"}, {"count", "20"}}},
      {"groupGetNewNearbyWithlon",
       [](Api& api, int32_t tag, base::Error* error) {
         // Takes the same arguments as groupGetNearbyWithlon but goes to a different path. Range
         // and last update are 0 here and are dropped in the same way.
         return api.groupGetNewNearbyWithlon(121.4737f, 31.23042f, 0, 0, 3, 15, tag, error);
       },
       "GET", "/recommend/groups/group_nearby",
       {{"longitude", "121.4737"}, {"latitude", "31.23042"}, {"page", "3"}, {"count", "15"}}},
      {"groupListWithShowType",
       [](Api& api, int32_t tag, base::Error* error) {
         // The caller supplies only the show type; the request adds the fixed cat1 list "1,2,3" on
         // its own.
         return api.groupListWithShowType(2, tag, error);
       },
       "GET", "/group/list", {{"showtype", "2"}, {"cat1", "1,2,3"}}},
      {"groupListWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         // Uses the same path as the case above, but the form with a user id sends uid and must
         // not add the cat1 list.
         return api.groupListWithUid("20002", 2, tag, error);
       },
       "GET", "/group/list", {{"uid", "20002"}, {"showtype", "2"}}},

      // --- Applications ------------------------------------------------------------------------
      {"groupApplyAddWitGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupApplyAddWitGroupId("g1", "let me in", tag, error);
       },
       "POST", "/groupapply/add", {{"gid", "g1"}, {"msg", "let me in"}}},
      {"groupApplyAddWitGroupId without message",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupApplyAddWitGroupId("g1", std::nullopt, tag, error);
       },
       "POST", "/groupapply/add", {{"gid", "g1"}}},
      {"groupApplyApproveWitGroupId approved",
       [](Api& api, int32_t tag, base::Error* error) {
         // The approval flag is sent as status, "1" for true and "0" for false in the next case.
         return api.groupApplyApproveWitGroupId("g1", "20002", true, tag, error);
       },
       "POST", "/groupapply/approve", {{"gid", "g1"}, {"uid", "20002"}, {"status", "1"}}},
      {"groupApplyApproveWitGroupId refused",
       [](Api& api, int32_t tag, base::Error* error) {
         // A refusal has to be sent as an explicit "0". Dropping it as an empty value would leave
         // the request without any decision.
         return api.groupApplyApproveWitGroupId("g1", "20002", false, tag, error);
       },
       "POST", "/groupapply/approve", {{"gid", "g1"}, {"uid", "20002"}, {"status", "0"}}},
      {"groupApplyListWithUid every field",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupApplyListWithUid("20002", "g1", 1400000000, 2, 50, tag, error);
       },
       "GET", "/groupapply/list_by_uid",
       {{"uid", "20002"}, {"gid", "g1"}, {"time", "1400000000"}, {"status", "2"}, {"limit", "50"}}},
      {"groupApplyListWithUid time -1, status 0, limit 0",
       [](Api& api, int32_t tag, base::Error* error) {
         // For the time, -1 is the value that means "not given", while status and limit use 0 for
         // that. All three are left out here.
         return api.groupApplyListWithUid("20002", "g1", -1, 0, 0, tag, error);
       },
       "GET", "/groupapply/list_by_uid", {{"uid", "20002"}, {"gid", "g1"}}},
      {"groupApplyListWithUid time 0",
       [](Api& api, int32_t tag, base::Error* error) {
         // Time 0 is a valid time and must be sent, which is why its marker for "not given" is -1
         // and not 0. With no uid or gid, it is the only field left.
         return api.groupApplyListWithUid(std::nullopt, std::nullopt, 0, 0, 0, tag, error);
       },
       "GET", "/groupapply/list_by_uid", {{"time", "0"}}},

      // --- Unions ------------------------------------------------------------------------------
      {"unionGroupApplyAddWitGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         // The union id is the last argument and is sent as id, while gid names the group that
         // applies. Several union calls keep this split between id and gid.
         return api.unionGroupApplyAddWitGroupId("g1", "20002", "u1", tag, error);
       },
       "POST", "/groupapply/group_union/add", {{"gid", "g1"}, {"uid", "20002"}, {"id", "u1"}}},
      {"unionGroupApplyApproveWitGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         // The uid is optional here and vanishes from the request when absent; the group and union
         // ids are still sent.
         return api.unionGroupApplyApproveWitGroupId("g1", std::nullopt, "u1", tag, error);
       },
       "POST", "/groupapply/group_union/approve", {{"gid", "g1"}, {"id", "u1"}}},
      {"unionGroupListWithUnionId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.unionGroupListWithUnionId("u1", tag, error);
       },
       "GET", "/group/group_union/list", {{"id", "u1"}}},
      {"unionGroupKickWithUnionId",
       [](Api& api, int32_t tag, base::Error* error) {
         // Groups are removed from the union in one request: their ids are joined into gids, and
         // the union itself is named by id.
         return api.unionGroupKickWithUnionId("u1", "20002", Ids{"g1", "g2"}, tag, error);
       },
       "POST", "/group/group_union/delete", {{"id", "u1"}, {"uid", "20002"}, {"gids", "g1,g2"}}},
      {"groupQuitFromUnionWithUnionId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupQuitFromUnionWithUnionId("u1", "20002", "g1", tag, error);
       },
       "POST", "/group/group_union/quit", {{"id", "u1"}, {"uid", "20002"}, {"gid", "g1"}}},
      untouched<Api>({"getChildGroupCreatorListWithGid",
                      [](Api& api, int32_t tag, base::Error*) {
                        // Unlike the union calls above, this one sends the union id under the key
                        // gid.
                        return api.getChildGroupCreatorListWithGid("u1", tag);
                      },
                      "GET", "/group/group_union/child_group_creator", {{"gid", "u1"}}}),
  };
}

// This table has the same shape as the group table and its lambdas must meet the same conditions.
// Several operations here come in a form for one user and a form for many, and the type of the
// argument decides which path and key are used.
std::vector<ApiCase<KorvaleEngineGroupMemberApi>> groupMemberApiCases() {
  using namespace group_api_cases_test;
  using Api = KorvaleEngineGroupMemberApi;
  return {
      {"groupuserAddWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserAddWithGroupId("g1", Ids{"1", "2"}, tag, error);
       },
       "POST", "/groupuser/add", {{"gid", "g1"}, {"uids", "1,2"}}},
      {"groupuserKickWithGroupId one",
       [](Api& api, int32_t tag, base::Error* error) {
         // The explicit std::string selects the form for one user, which posts uid to
         // /groupuser/del. The list form in the next case goes to a separate batch path with the
         // key uids.
         return api.groupuserKickWithGroupId("g1", std::string("20002"), tag, error);
       },
       "POST", "/groupuser/del", {{"gid", "g1"}, {"uid", "20002"}}},
      {"groupuserKickWithGroupId several",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserKickWithGroupId("g1", Ids{"1", "2", "3"}, tag, error);
       },
       "POST", "/groupuser/del_batch", {{"gid", "g1"}, {"uids", "1,2,3"}}},
      {"groupuserAddBlacklistWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserAddBlacklistWithGroupId("g1", "20002", tag, error);
       },
       "POST", "/groupuser/add_blacklist", {{"gid", "g1"}, {"uid", "20002"}}},
      {"groupuserListWithGroupId role and count",
       [](Api& api, int32_t tag, base::Error* error) {
         // Both role and count are sent when they are not zero; the next case shows that role 0
         // stands for all members and adds no field.
         return api.groupuserListWithGroupId("g1", 3, 20, tag, error);
       },
       "GET", "/groupuser/list", {{"gid", "g1"}, {"role", "3"}, {"count", "20"}}},
      {"groupuserListWithGroupId all members",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserListWithGroupId("g1", 0, tag, error);
       },
       "GET", "/groupuser/list", {{"gid", "g1"}}},
      {"unionGroupuserListWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.unionGroupuserListWithGroupId("u1", 2, 30, tag, error);
       },
       "GET", "/groupuser/group_union/list", {{"gid", "u1"}, {"page", "2"}, {"count", "30"}}},
      {"unionGroupuserListWithGroupId zeros",
       [](Api& api, int32_t tag, base::Error* error) {
         // Page 0 and count 0 both count as "not given" in this operation, so only the union id is
         // sent.
         return api.unionGroupuserListWithGroupId("u1", 0, 0, tag, error);
       },
       "GET", "/groupuser/group_union/list", {{"gid", "u1"}}},
      {"groupuserGroupsListWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserGroupsListWithGroupId("u1", 4, 116.3975f, 39.90872f, tag, error);
       },
       "GET", "/groupuser/groups_list",
       {{"gid", "u1"}, {"role", "4"}, {"longitude", "116.3975"}, {"latitude", "39.90872"}}},
      {"groupuserGroupsListWithGroupId no place",
       [](Api& api, int32_t tag, base::Error* error) {
         // Role 0 and the two zero coordinates are all dropped. This differs from the nearby
         // searches, where a position of 0 and 0 is sent.
         return api.groupuserGroupsListWithGroupId("u1", 0, 0, 0, tag, error);
       },
       "GET", "/groupuser/groups_list", {{"gid", "u1"}}},
      {"checkUserIsInGroupWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         // The user to look up is sent as target_uid, not under the uid key that the neighbouring
         // calls use.
         return api.checkUserIsInGroupWithGroupId("g1", "20002", tag, error);
       },
       "GET", "/groupuser/check_user_in_group", {{"gid", "g1"}, {"target_uid", "20002"}}},
      {"groupuserShowRoleWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserShowRoleWithGroupId("g1", "20002", tag, error);
       },
       "GET", "/groupuser/show_role", {{"gid", "g1"}, {"uid", "20002"}}},
      untouched<Api>({"groupuserShowWithGroupId",
                      [](Api& api, int32_t tag, base::Error*) {
                        return api.groupuserShowWithGroupId("g1", "20002", tag);
                      },
                      "GET", "/groupuser/show", {{"gid", "g1"}, {"uid", "20002"}}}),
      untouched<Api>({"groupuserBlackListWithGroupId",
                      [](Api& api, int32_t tag, base::Error*) {
                        return api.groupuserBlackListWithGroupId("g1", "20002", tag);
                      },
                      "GET", "/groupuser/is_in_blacklist", {{"gid", "g1"}, {"uid", "20002"}}}),
      {"groupuserPropsWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserPropsWithGroupId("g1", "20002", tag, error);
       },
       "GET", "/groupuser/props", {{"gid", "g1"}, {"uid", "20002"}}},
      {"groupuserUpdatePropsWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserUpdatePropsWithGroupId("g1", "20002", R"({"mark":"x"})", tag, error);
       },
       "POST", "/groupuser/update_props",
       {{"gid", "g1"}, {"uid", "20002"}, {"props", R"({"mark":"x"})"}}},
      {"groupuserSetRoleWithGroupId one",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserSetRoleWithGroupId("g1", std::string("20002"), 3, tag, error);
       },
       "POST", "/groupuser/set_role", {{"gid", "g1"}, {"uid", "20002"}, {"role", "3"}}},
      {"groupuserSetRoleWithGroupId several",
       [](Api& api, int32_t tag, base::Error* error) {
         // The list form switches to the batch path and the key uids, while the role is sent in
         // the same way as for one user.
         return api.groupuserSetRoleWithGroupId("g1", Ids{"1", "2"}, 2, tag, error);
       },
       "POST", "/groupuser/set_role_batch", {{"gid", "g1"}, {"uids", "1,2"}, {"role", "2"}}},
      {"groupuserSetGagWithGroupId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserSetGagWithGroupId("g1", Ids{"1", "2"}, tag, error);
       },
       "POST", "/groupuser/set_gag", {{"gid", "g1"}, {"uids", "1,2"}}},
      {"groupuserUpdateExtendInfoWithGidUidMark",
       [](Api& api, int32_t tag, base::Error* error) {
         // This and the following update calls share one path and differ only in the fields they
         // carry. Each must send just what it changes, so a mark update must not bring along
         // show_mark or remind.
         return api.groupuserUpdateExtendInfoWithGidUidMark("g1", "20002", "Captain", tag, error);
       },
       "POST", "/groupuser/update_extend", {{"gid", "g1"}, {"uid", "20002"}, {"mark", "Captain"}}},
      {"groupuserUpdateExtendInfoWithGidUidShowMark on",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserUpdateExtendInfoWithGidUidShowMark("g1", "20002", true, tag, error);
       },
       "POST", "/groupuser/update_extend", {{"gid", "g1"}, {"uid", "20002"}, {"show_mark", "1"}}},
      {"groupuserUpdateExtendInfoWithGidUidShowMark off",
       [](Api& api, int32_t tag, base::Error* error) {
         // Turning the mark off sends an explicit "0". A missing field would not tell the server
         // to change anything, so false cannot be dropped here as it is for the share flag at
         // group creation.
         return api.groupuserUpdateExtendInfoWithGidUidShowMark("g1", "20002", false, tag, error);
       },
       "POST", "/groupuser/update_extend", {{"gid", "g1"}, {"uid", "20002"}, {"show_mark", "0"}}},
      {"groupuserUpdateExtendInfoWithGidUidRemind remind",
       [](Api& api, int32_t tag, base::Error* error) {
         // The number is translated to a word before it is sent: 0 gives "remind", 1 gives
         // "undisturb" and 2 gives "shielded", as this case and the two after it show. Here 0 is a
         // real choice and must not be dropped.
         return api.groupuserUpdateExtendInfoWithGidUidRemind("g1", "20002", 0, tag, error);
       },
       "POST", "/groupuser/update_extend", {{"gid", "g1"}, {"uid", "20002"}, {"remind", "remind"}}},
      {"groupuserUpdateExtendInfoWithGidUidRemind undisturb",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.groupuserUpdateExtendInfoWithGidUidRemind("g1", "20002", 1, tag, error);
       },
       "POST", "/groupuser/update_extend",
       {{"gid", "g1"}, {"uid", "20002"}, {"remind", "undisturb"}}},
      {"groupuserUpdateExtendInfoWithGidUidMarkRemind",
       [](Api& api, int32_t tag, base::Error* error) {
         // Sends the mark and the reminder setting in one request, and is the case that covers the
         // third setting, 2, as "shielded".
         return api.groupuserUpdateExtendInfoWithGidUidMarkRemind("g1", "20002", "Cap", 2, tag,
                                                                  error);
       },
       "POST", "/groupuser/update_extend",
       {{"gid", "g1"}, {"uid", "20002"}, {"mark", "Cap"}, {"remind", "shielded"}}},
      {"inviteGroupByWbs",
       [](Api& api, int32_t tag, base::Error* error) {
         // The key is the singular wb_uid even though it carries the whole joined list.
         return api.inviteGroupByWbs(Ids{"w1", "w2"}, "join", "g1", tag, error);
       },
       "POST", "/invite/group/by_weibo", {{"wb_uid", "w1,w2"}, {"msg", "join"}, {"gid", "g1"}}},
      {"inviteGroupByWbs without message",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.inviteGroupByWbs(Ids{"w1"}, std::nullopt, "g1", tag, error);
       },
       "POST", "/invite/group/by_weibo", {{"wb_uid", "w1"}, {"gid", "g1"}}},
      {"inviteGroupByPhones with SMS",
       [](Api& api, int32_t tag, base::Error* error) {
         // The flag before the tag adds no field: this case and the next pass true and false and
         // expect identical requests. The phone numbers are joined under the singular key phone.
         return api.inviteGroupByPhones(Ids{"138", "139"}, "join", "g1", true, tag, error);
       },
       "POST", "/invite/group/by_phone", {{"phone", "138,139"}, {"msg", "join"}, {"gid", "g1"}}},
      {"inviteGroupByPhones without SMS",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.inviteGroupByPhones(Ids{"138", "139"}, "join", "g1", false, tag, error);
       },
       "POST", "/invite/group/by_phone", {{"phone", "138,139"}, {"msg", "join"}, {"gid", "g1"}}},
  };
}

}  // namespace parlix::test
