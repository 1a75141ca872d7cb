// The table of user-family requests (see UserApiCases.h). It lives in a test
// source so it is linked into the engine's test program only.

#include "Engine/Api/test/UserApiCases.h"

#include "Engine/Model/KRUserInfo.h"

namespace parlix::test {

namespace user_api_cases_test {

using Api = KorvaleEngineUserApi;
using Case = ApiCase<Api>;
using Ids = std::vector<std::string>;

// The hex escape ends at the P, since that is no hex digit, so the data starts with the single
// byte 0x89. That byte is not valid UTF-8 and a CR LF follows it, so a body handled as text or
// with changed line ends would no longer match. The upload rows use this function twice, once for
// the call and once for the expected bytes.
base::Data picture() { return base::dataFromString("\x89PNG\r\n picture bytes"); }

}  // namespace

// Each row pairs a call with the request it must lead to: a name, a lambda that makes the call,
// the HTTP method, the path and the expected parameters. Building the table sends nothing; a
// lambda runs only when someone hands it an api, a tag and an error. Where one method has several
// rows, the name says which input differs, so keep names distinct.
std::vector<ApiCase<KorvaleEngineUserApi>> userApiCases() {
  using namespace user_api_cases_test;
  // Fields are given by position, so a row that needs a late one must spell out those before it,
  // as the upload rows do to reach the picture bytes at the end. Rows wrapped in untouched go
  // through that helper first and take the same leading fields.
  return {
      // --- Users and profile -------------------------------------------------------
      {"updateUserInfoWith every field",
       [](Api& api, int32_t tag, base::Error* error) {
         // Sets all nine fields, and the row expects nine parameters. Several change their name on
         // the way: the real nickname becomes nickname, signature becomes description and interest
         // becomes interests.
         KRUserInfo user;
         user.setRealNickName("小明");
         user.region = "110101";
         user.gender = "m";
         // The ampersand and the spaces must stay inside one value. The expected parameters hold
         // plain text, before any escaping for the wire.
         user.signature = "hello & welcome";
         // Month and day have one digit on purpose: the row expects 1990-3-5 back as given, not
         // padded to 1990-03-05.
         user.setBirthdayString("1990-3-5");
         user.school = "No. 1 School";
         user.company = "Acme";
         user.career = "engineer";
         user.interest = "chess,go";
         return api.updateUserInfoWith(user, tag, error);
       },
       "POST", "/users/update",
       {{"nickname", "小明"}, {"region", "110101"}, {"gender", "m"},
        {"description", "hello & welcome"}, {"birthday", "1990-3-5"}, {"school", "No. 1 School"},
        {"company", "Acme"}, {"career", "engineer"}, {"interests", "chess,go"}}},
      {"updateUserInfoWith only a nickname",
       [](Api& api, int32_t tag, base::Error* error) {
         // Fields that were never set must be absent from the request, not sent as empty text, so
         // a change of nickname leaves the others out.
         KRUserInfo user;
         user.setRealNickName("Li");
         return api.updateUserInfoWith(user, tag, error);
       },
       "POST", "/users/update", {{"nickname", "Li"}}},
      {"updateUserInfoWith empty texts",
       [](Api& api, int32_t tag, base::Error* error) {
         KRUserInfo user;
         user.setRealNickName("Li");
         // Texts set to "" are expected to be dropped just like unset ones. By this row, an empty
         // school or career never reaches the request.
         user.school = "";
         user.career = "";
         return api.updateUserInfoWith(user, tag, error);
       },
       "POST", "/users/update", {{"nickname", "Li"}}},
      {"updateUserMark",
       [](Api& api, int32_t tag, base::Error* error) {
         // The mark comes before the uid. Both are strings, so a swapped call would still compile,
         // and only the expected values would show it. The type of 0 is added by the call.
         return api.updateUserMark("Boss", "20002", tag, error);
       },
       "POST", "/mark/add", {{"uid", "20002"}, {"mark", "Boss"}, {"type", "0"}}},
      {"updateUserPrivacy",
       [](Api& api, int32_t tag, base::Error* error) {
         // The caller's map becomes the parameters as it stands, with the flag as the text "false"
         // and nothing added.
         return api.updateUserPrivacy({{"show_geo", "false"}}, tag, error);
       },
       "POST", "/users/update/privacy", {{"show_geo", "false"}}},
      {"updateUserBackgroud",
       [](Api& api, int32_t tag, base::Error* error) {
         // Shares its path with updateUserInfoWith but has no text parameters; the picture goes
         // under the name background_image instead.
         return api.updateUserBackgroud(picture(), tag, error);
       },
       "POST", "/users/update", {}, "background_image", 20, ErrorRule::Forwarded, false, CaseRoute::Dispatcher,
       nullptr, picture()},
      {"getUserInfoWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getUserInfoWithUid("20002", tag, error);
       },
       "GET", "/users/show", {{"uid", "20002"}, {"show_type", "0"}}},
      {"getUersInfoWithUids",
       [](Api& api, int32_t tag, base::Error* error) {
         // Ids of one, two and three digits show that the list is joined in order, with commas and
         // no spaces.
         return api.getUersInfoWithUids(Ids{"1", "22", "333"}, tag, error);
       },
       "GET", "/users/show_batch", {{"uids", "1,22,333"}}},
      {"getUersInfoWithUids empty",
       [](Api& api, int32_t tag, base::Error* error) {
         // An empty list still leads to a request, with uids present and empty. This differs from
         // empty profile texts, which are left out.
         return api.getUersInfoWithUids(Ids{}, tag, error);
       },
       "GET", "/users/show_batch", {{"uids", ""}}},

      // --- Relations ------------------------------------------------------------------
      {"getRelationWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         // Here the caller picks the type, and 7 is a value that none of the fixed-type calls
         // below uses. Those go to the same path with 1 for phone book, 2 for weibo and 3 for
         // fenro.
         return api.getRelationWithUid("abc", 7, tag, error);
       },
       "GET", "/users/query_uid", {{"id", "abc"}, {"type", "7"}}},
      {"getPhoneBookRelationWithPhone",
       [](Api& api, int32_t tag, base::Error* error) {
         // The leading plus must survive. In a form-encoded query a bare plus reads as a space, so
         // the number has to be escaped on the wire to arrive as written here.
         return api.getPhoneBookRelationWithPhone("+8613800000000", tag, error);
       },
       "GET", "/users/query_uid", {{"id", "+8613800000000"}, {"type", "1"}}},
      {"getWeiboRelationWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getWeiboRelationWithUid("wb9", tag, error);
       },
       "GET", "/users/query_uid", {{"id", "wb9"}, {"type", "2"}}},
      {"getFenroRelationWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getFenroRelationWithUid("20002", tag, error);
       },
       "GET", "/users/query_uid", {{"id", "20002"}, {"type", "3"}}},
      {"getRelationWithUids",
       [](Api& api, int32_t tag, base::Error* error) {
         // The batch form differs from the single one in three ways: POST instead of GET,
         // query_uids instead of query_uid, and ids instead of id. The fixed types of the batch
         // calls below match those of the single calls.
         return api.getRelationWithUids(Ids{"a", "b"}, 9, tag, error);
       },
       "POST", "/users/query_uids", {{"ids", "a,b"}, {"type", "9"}}},
      {"getPhoneBookRelationWithPhones",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getPhoneBookRelationWithPhones(Ids{"138", "139"}, tag, error);
       },
       "POST", "/users/query_uids", {{"ids", "138,139"}, {"type", "1"}}},
      {"getWeiboRelationWithUids",
       [](Api& api, int32_t tag, base::Error* error) {
         // A list of one must come out without a trailing comma.
         return api.getWeiboRelationWithUids(Ids{"w1"}, tag, error);
       },
       "POST", "/users/query_uids", {{"ids", "w1"}, {"type", "2"}}},
      {"getFenroRelationWithUids",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getFenroRelationWithUids(Ids{"5", "6"}, tag, error);
       },
       "POST", "/users/query_uids", {{"ids", "5,6"}, {"type", "3"}}},
      untouched<Api>({"searchUidWithKey",
                 [](Api& api, int32_t tag, base::Error*) {
                   // This overload takes no error, so the lambda leaves that argument unnamed and
                   // the row is wrapped in untouched. Page 2 and count 30 differ so that a swap of
                   // the two would show.
                   return api.searchUidWithKey("lee", 2, 30, tag);
                 },
                 "GET", "/users/search_uid", {{"key", "lee"}, {"page", "2"}, {"count", "30"}}}),

      // --- Weibo friends and invitations ---------------------------------------------------
      {"getWbFriendsIdsWithTag",
       [](Api& api, int32_t tag, base::Error* error) {
         // The expected parameters are empty although a tag is passed: the tag is not among the
         // request's parameters.
         return api.getWbFriendsIdsWithTag(tag, error);
       },
       "GET", "/graph/wb_friends/ids", {}},
      {"getWeiboUserShowWtihUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getWeiboUserShowWtihUid("wb1", tag, error);
       },
       "GET", "/weiboport/users/show", {{"wb_uid", "wb1"}}},
      {"getWeiboUserShowWtihUids",
       [](Api& api, int32_t tag, base::Error* error) {
         // Batch lookup goes by POST here, while getUersInfoWithUids does the same kind of lookup
         // by GET. Do not align one with the other.
         return api.getWeiboUserShowWtihUids(Ids{"wb1", "wb2"}, tag, error);
       },
       "POST", "/weiboport/users/show_batch", {{"wb_uids", "wb1,wb2"}}},
      untouched<Api>({"weiboRecentlyContactsWithTag",
                 [](Api& api, int32_t tag, base::Error*) {
                   return api.weiboRecentlyContactsWithTag(tag);
                 },
                 "GET", "/weiboport/friendships/recently_contacts", {}}),
      untouched<Api>({"weiboportPhotosWithUid",
                 [](Api& api, int32_t tag, base::Error*) {
                   // The parameter is weibo_uid in this call but wb_uid in the other weibo calls.
                   return api.weiboportPhotosWithUid("wb1", 12, tag);
                 },
                 "GET", "/weiboport/photos", {{"weibo_uid", "wb1"}, {"count", "12"}}}),
      untouched<Api>({"weiboportPhotosWithUid count 0",
                 [](Api& api, int32_t tag, base::Error*) {
                   // A count of 0 means no count parameter at all. Compare
                   // getFollowingsWithCursor, where a cursor of 0 is sent.
                   return api.weiboportPhotosWithUid("wb1", 0, tag);
                 },
                 "GET", "/weiboport/photos", {{"weibo_uid", "wb1"}}}),
      {"inviteWeiboWithUids",
       [](Api& api, int32_t tag, base::Error* error) {
         // The joined list goes under the singular name wb_uid, as the phone numbers below go
         // under phone.
         return api.inviteWeiboWithUids(Ids{"w1", "w2"}, "join me", tag, error);
       },
       "POST", "/invite/friend/by_weibo", {{"wb_uid", "w1,w2"}, {"msg", "join me"}}},
      {"inviteWeiboWithUids without message",
       [](Api& api, int32_t tag, base::Error* error) {
         // With std::nullopt as the message, msg must be missing rather than empty.
         return api.inviteWeiboWithUids(Ids{"w1"}, std::nullopt, tag, error);
       },
       "POST", "/invite/friend/by_weibo", {{"wb_uid", "w1"}}},
      {"inviteContactsWithPhones",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.inviteContactsWithPhones(Ids{"138", "139"}, "come", tag, error);
       },
       "POST", "/invite/friend/by_phone", {{"phone", "138,139"}, {"msg", "come"}}},
      untouched<Api>({"inviteInstallShareWb",
                 [](Api& api, int32_t tag, base::Error*) {
                   // All three flags are sent as text, false ones included, unlike need_user in
                   // addFollowingWithUid, which is left out when false. The channel is added by
                   // the call.
                   return api.inviteInstallShareWb(false, true, false, tag);
                 },
                 "POST", "/invite/install/by_weibo",
                 {{"share", "false"},
                  {"follow", "true"},
                  {"new_install", "false"},
                  {"channel", "AppStore"}}}),

      // --- Album ----------------------------------------------------------------------------
      {"uploadPicWithContent",
       [](Api& api, int32_t tag, base::Error* error) {
         // The text travels as an ordinary parameter, while the picture goes separately under the
         // name pic and is compared with the same bytes.
         return api.uploadPicWithContent(picture(), "at the lake", tag, error);
       },
       "POST", "/statuses/upload", {{"text", "at the lake"}},
       "pic", 1800, ErrorRule::Forwarded, false, CaseRoute::Dispatcher, nullptr, picture()},
      {"uploadPicWithContent without text",
       [](Api& api, int32_t tag, base::Error* error) {
         // Without text the parameter list is empty, yet the picture must still be sent.
         return api.uploadPicWithContent(picture(), std::nullopt, tag, error);
       },
       "POST", "/statuses/upload", {},
       "pic", 1800, ErrorRule::Forwarded, false, CaseRoute::Dispatcher, nullptr, picture()},
      {"deletePicWithId",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.deletePicWithId("p77", tag, error);
       },
       "POST", "/statuses/destroy", {{"id", "p77"}}},
      {"getPicsListWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         // The cursor is 2 * 2^32 + 1. Cut to 32 bits it would become 1, so this value shows that
         // the full 64 bits are kept.
         return api.getPicsListWithUid("20002", 8589934593LL, 20, tag, error);
       },
       "GET", "/statuses/user_timeline",
       {{"uid", "20002"}, {"cursor", "8589934593"}, {"count", "20"}}},
      {"getPicShowWithID",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getPicShowWithID("p77", tag, error);
       },
       "GET", "/statuses/show", {{"id", "p77"}}},

      // --- Following ---------------------------------------------------------------------------
      {"addFollowingWithUid full",
       [](Api& api, int32_t tag, base::Error* error) {
         // Uses the longest overload. Source 3 and force_verify 1 differ, as do the texts, so that
         // exchanged arguments give a wrong request.
         return api.addFollowingWithUid("20002", "hi", true, 3, 1, "nearby", "radar", tag, error);
       },
       "POST", "/graph/following/add",
       {{"uid", "20002"},
        {"msg", "hi"},
        {"need_user", "true"},
        {"source", "3"},
        {"force_verify", "1"},
        {"source_type", "nearby"},
        {"source_value", "radar"}}},
      {"addFollowingWithUid empty message, flag off",
       [](Api& api, int32_t tag, base::Error* error) {
         // An empty message and a false flag are left out, but a force_verify of 0 is sent. This
         // overload has no source type or source value, and neither is expected.
         return api.addFollowingWithUid("20002", "", false, 5, 0, tag, error);
       },
       "POST", "/graph/following/add", {{"uid", "20002"}, {"source", "5"}, {"force_verify", "0"}}},
      {"addFollowingWithUid need user",
       [](Api& api, int32_t tag, base::Error* error) {
         // The bool in second place selects this overload. Source and force_verify are not given
         // and are expected as 0, not missing.
         return api.addFollowingWithUid("20002", true, tag, error);
       },
       "POST", "/graph/following/add",
       {{"uid", "20002"}, {"need_user", "true"}, {"source", "0"}, {"force_verify", "0"}}},
      {"addFollowingWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.addFollowingWithUid("20002", tag, error);
       },
       "POST", "/graph/following/add", {{"uid", "20002"}, {"source", "0"}, {"force_verify", "0"}}},
      {"delFollowingWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.delFollowingWithUid("20002", tag, error);
       },
       "POST", "/graph/following/delete", {{"uid", "20002"}}},
      {"addReplyGreetToUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.addReplyGreetToUid("20002", "thanks", 4, tag, error);
       },
       "POST", "/graph/following/add_reply", {{"uid", "20002"}, {"msg", "thanks"}, {"source", "4"}}},
      {"addReplyGreetToUid empty message",
       [](Api& api, int32_t tag, base::Error* error) {
         // Only the empty msg disappears; uid and source stay as in the row above.
         return api.addReplyGreetToUid("20002", "", 4, tag, error);
       },
       "POST", "/graph/following/add_reply", {{"uid", "20002"}, {"source", "4"}}},
      {"getFollowingsWithCursor",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getFollowingsWithCursor(0, 50, tag, error);
       },
       "GET", "/graph/followings", {{"cursor", "0"}, {"count", "50"}}},
      {"getFansWithCursor",
       [](Api& api, int32_t tag, base::Error* error) {
         // A negative cursor must go out as "-1", neither dropped nor turned into a large unsigned
         // number.
         return api.getFansWithCursor(-1, 50, tag, error);
       },
       "GET", "/graph/fans", {{"cursor", "-1"}, {"count", "50"}}},
      {"getBothFriendsWithCursor",
       [](Api& api, int32_t tag, base::Error* error) {
         // Another cursor beyond 32 bits, expected with all its decimal digits and no exponent.
         return api.getBothFriendsWithCursor(1400000000123LL, 10, tag, error);
       },
       "GET", "/graph/bothfriends", {{"cursor", "1400000000123"}, {"count", "10"}}},
      {"checkFriendsWithtouid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.checkFriendsWithtouid("20002", tag, error);
       },
       "GET", "/graph/friends/check", {{"touid", "20002"}}},

      // --- Black list -------------------------------------------------------------------------
      {"isBlackListWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.isBlackListWithUid("20002", tag, error);
       },
       "GET", "/graph/isblacklist", {{"uid", "20002"}}},
      {"addBlacklistWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.addBlacklistWithUid("20002", tag, error);
       },
       "POST", "/graph/blacklist/add", {{"uid", "20002"}}},
      {"delBlacklistWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.delBlacklistWithUid("20002", tag, error);
       },
       "POST", "/graph/blacklist/delete", {{"uid", "20002"}}},
      {"getBlacklistWithCursor",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getBlacklistWithCursor(7, 25, tag, error);
       },
       "GET", "/graph/blacklist", {{"cursor", "7"}, {"count", "25"}}},

      // --- Location, nearby and hot users ---------------------------------------------------------
      {"addLocationWithLon",
       [](Api& api, int32_t tag, base::Error* error) {
         // The arguments are floats, and 116.3975f is really about 116.3974991. The row expects
         // the short form 116.3975, so the number must be written as a float; widened to double
         // and printed in full it would show the extra digits.
         return api.addLocationWithLon(116.3975f, 39.90872f, tag, error);
       },
       "POST", "/recommend/location/add", {{"longitude", "116.3975"}, {"latitude", "39.90872"}}},
      {"addLocationWithLon at 0,0",
       [](Api& api, int32_t tag, base::Error* error) {
         // Zero is a real coordinate, so both values must be sent, as "0" without decimals, and
         // not be taken for missing.
         return api.addLocationWithLon(0, 0, tag, error);
       },
       "POST", "/recommend/location/add", {{"longitude", "0"}, {"latitude", "0"}}},
      {"delLocationWithtag",
       [](Api& api, int32_t tag, base::Error* error) { return api.delLocationWithtag(tag, error); },
       "POST", "/recommend/location/delete", {}},
      {"getNearByWithtag",
       [](Api& api, int32_t tag, base::Error* error) { return api.getNearByWithtag(tag, error); },
       "GET", "/recommend/users/nearby", {}},
      {"getDistanceBetweenWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getDistanceBetweenWithUid("20002", tag, error);
       },
       "GET", "/recommend/distance/between", {{"uid", "20002"}}},
      {"increaseUserHotWithCount",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.increaseUserHotWithCount(3, tag, error);
       },
       "POST", "/recommend/user_hot/increase", {{"count", "3"}}},
      {"getUserHotWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getUserHotWithUid("20002", tag, error);
       },
       "GET", "/recommend/user_hot/get", {}},
      {"judgeHotUserWithUid",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.judgeHotUserWithUid("20002", tag, error);
       },
       "GET", "/recommend/user_hot/judge", {}},
      {"judgeHotUsersWithUids",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.judgeHotUsersWithUids(Ids{"1", "2"}, tag, error);
       },
       "GET", "/recommend/user_hot/judge_batch", {{"uids", "1,2"}}},
      {"getHotUsersShowWithtag",
       [](Api& api, int32_t tag, base::Error* error) {
         return api.getHotUsersShowWithtag(tag, error);
       },
       "GET", "/recommend/user_hot/show", {}},
      untouched<Api>({"getNearByWithLong keyword and category",
                 [](Api& api, int32_t tag, base::Error*) {
                   // The coordinates are doubles here, expected with sixteen significant digits,
                   // far more than a float could hold. The range of 20000 is added by the call;
                   // the two rows below, with no keyword, expect no range.
                   return api.getNearByWithLong(116.39751234567891, 39.9087, "cafe", "food", 2, 20,
                                                tag);
                 },
                 "GET", "/recommend/pois/nearby",
                 {{"longitude", "116.3975123456789"},
                  {"latitude", "39.9087"},
                  {"q", "cafe"},
                  {"range", "20000"},
                  {"page", "2"},
                  {"count", "20"},
                  {"wb_category", "food"}}}),
      untouched<Api>({"getNearByWithLong with the empty category of all places",
                 [](Api& api, int32_t tag, base::Error*) {
                   // The two empty texts are treated differently: an empty keyword drops q and
                   // with it range, while an empty category is sent as an empty wb_category.
                   return api.getNearByWithLong(116.47, 39.99, "", "", 1, 20, tag);
                 },
                 "GET", "/recommend/pois/nearby",
                 {{"longitude", "116.47"},
                  {"latitude", "39.99"},
                  {"page", "1"},
                  {"count", "20"},
                  {"wb_category", ""}}}),
      untouched<Api>({"getNearByWithLong no keyword, cursor beyond 32 bits",
                 [](Api& api, int32_t tag, base::Error* error) {
                   // The int64_t argument selects the overload with a cursor and an error. The
                   // cursor is 4294967299, and the expected page is 3, what is left of it in 32
                   // bits. The shift starts from int64_t{1} because shifting a 32-bit int by 32 is
                   // undefined.
                   return api.getNearByWithLong(-0.5, 51.5, "", (int64_t{1} << 32) + 3, 20, tag,
                                                error);
                 },
                 "GET", "/recommend/pois/nearby",
                 {{"longitude", "-0.5"}, {"latitude", "51.5"}, {"page", "3"}, {"count", "20"}}}),
  };
}

}  // namespace parlix::test
