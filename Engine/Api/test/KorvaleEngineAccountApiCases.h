/*
 * Builds a vector of ApiCase rows, each pairing a lambda that calls one account operation with the
 * HTTP method, path and fields the call must lead to. Whoever walks the rows hands each lambda the
 * API object, the tag and the error pointer, so no operation runs while the table is built. Rows
 * are filled by position, and those that end after the fields leave the rest to ApiCase's
 * defaults. The avatar upload is the one row that goes on to a file part, so it spells out each
 * position up to the expected bytes.
 */
#pragma once
// The account family's operation table: every operation once (some twice,
// for the forms of their fields), with the request it must produce. The
// password operations are tested on their own.

#include <vector>

#include "Engine/Api/KorvaleEngineAccountApi.h"
#include "Engine/Api/test/ApiCase.h"

namespace parlix::test {

// Expected values are text even where the call takes numbers: pluginGetWithType(2, 10) must give
// type "2" and limit "10", and -1 for both must give no field. getAvatarWithVersion puts its
// version and size in the path as well as in the fields; its 3 appears in neither.
inline std::vector<ApiCase<KorvaleEngineAccountApi>> accountApiCases() {
  using Api = KorvaleEngineAccountApi;
  // The space ends the \xD8 escape; a hex digit directly after it would be read as part of the
  // same number.
  const base::Data picture = base::dataFromString("\xFF\xD8 jpeg");
  // The upload lambda captures picture by value because it runs after this function has returned,
  // when the local is gone.
  return {
      {"bindPhone", [](Api& a, int32_t t, base::Error* e) { return a.bindPhone("138", "1234", t, e); }, "POST",
       "/register/bind/phone", {{"phone", "138"}, {"auth_code", "1234"}}},
      {"bindWeibo", [](Api& a, int32_t t, base::Error* e) { return a.bindWeibo("wb@x", "typed pw", t, e); }, "POST",
       "/weiboport/bind", {{"wb_username", "wb@x"}, {"wb_password", "typed pw"}}},
      {"unbindWeiboWithTag", [](Api& a, int32_t t, base::Error* e) { return a.unbindWeiboWithTag(t, e); }, "POST",
       "/weiboport/unbind", {}},
      {"BindByTokenWithaToken",
       [](Api& a, int32_t t, base::Error* e) { return a.BindByTokenWithaToken("at", "rt", t, e); }, "POST",
       "/weiboport/bind_by_token", {{"access_token", "at"}, {"refresh_token", "rt"}}},
      {"getTokenWithTag", [](Api& a, int32_t t, base::Error* e) { return a.getTokenWithTag(t, e); }, "GET",
       "/weiboport/get_token", {}},
      {"getAvatarWithVersion",
       [](Api& a, int32_t t, base::Error* e) { return a.getAvatarWithVersion("v9", 3, 140, t, e); }, "GET",
       "/pic/v9/140", {{"picid", "v9"}, {"size", "140"}}},
      {"hasManualSetPwd", [](Api& a, int32_t t, base::Error* e) { return a.hasManualSetPwd(t, e); }, "GET",
       "/account/has_set_password", {}},
      {"pluginGetWithType both", [](Api& a, int32_t t, base::Error* e) { return a.pluginGetWithType(2, 10, t, e); },
       "GET", "/plugin/get", {{"type", "2"}, {"limit", "10"}}},
      {"pluginGetWithType none", [](Api& a, int32_t t, base::Error* e) { return a.pluginGetWithType(-1, -1, t, e); },
       "GET", "/plugin/get", {}},
      {"uploadAvatarWithContent",
       [picture](Api& a, int32_t t, base::Error* e) { return a.uploadAvatarWithContent(picture, 1, t, e); }, "POST",
       "/users/update/avatar", {{"type", "1"}}, "pic", 1800, ErrorRule::Forwarded, false, CaseRoute::Dispatcher, nullptr,
       picture},
      {"updateUserInfoWithName all",
       [](Api& a, int32_t t, base::Error* e) {
         return a.updateUserInfoWithName("Ann", "110101", "f", "http://x", "a&b", "hi", "1990-3-5", t, e);
       },
       "POST", "/users/update",
       {{"nickname", "Ann"}, {"region", "110101"}, {"gender", "f"}, {"url", "http://x"}, {"annotations", "a&b"},
        {"description", "hi"}, {"birthday", "1990-3-5"}}},
      {"updateUserInfoWithName region only",
       [](Api& a, int32_t t, base::Error* e) {
         // Region is the one absent argument that still yields a field, with the text "0"; the
         // other six must leave no field behind.
         return a.updateUserInfoWithName(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, t, e);
       },
       "POST", "/users/update", {{"region", "0"}}},
      // The region code is text: no rounding, no dropped leading zero.
      {"updateUserInfoWithName eight-digit region",
       [](Api& a, int32_t t, base::Error* e) {
         return a.updateUserInfoWithName(std::nullopt, "12345678", std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, t, e);
       },
       "POST", "/users/update", {{"region", "12345678"}}},
      {"updateUserInfoWithName region with leading zero",
       [](Api& a, int32_t t, base::Error* e) {
         // Passing the code through an integer would send "10000", so this row fails if the text
         // is ever converted.
         return a.updateUserInfoWithName(std::nullopt, "010000", std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, t, e);
       },
       "POST", "/users/update", {{"region", "010000"}}},
  };
}

}  // namespace parlix::test
