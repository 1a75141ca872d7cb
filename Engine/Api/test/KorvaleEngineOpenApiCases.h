/*
 * Provides both the Weibo settings and the rows that depend on them. The Weibo rows go by the
 * outside route to the host named in the settings, while the other two use the engine's own HTTP
 * route and ask the requester for the address. Install the settings before running the rows, or
 * the expected host and source won't match.
 */
#pragma once
// The open-API family's one-step operations as table rows (the Weibo reads,
// the phone-book match and the system-account read). The Weibo rows expect
// the deployment settings of kCaseWeiboSettings. The two-step status posts
// and the follow are tested on their own.

#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Api/KorvaleEngineOpenApi.h"
#include "Engine/Api/test/ApiCase.h"

namespace parlix::test {

// The host and appKey are repeated as literals in the rows below, as the weibo lambda's result and
// the source field; change them together.
inline nlohmann::json caseWeiboSettings() {
  // nlohmann::json turns a braced list into an object when each element is a pair starting with a
  // string, so this gives a "weibo" object with three keys.
  return {{"weibo",
           {{"apiBaseUrl", "https://weibo-api.example"},
            {"uploadBaseUrl", "https://weibo-upload.example"},
            {"appKey", "1234567890"}}}};
}

inline std::vector<ApiCase<KorvaleEngineOpenApi>> openApiCases() {
  using F = KorvaleEngineOpenApi;
  using E = base::Error*;
  using T = int32_t;
  const auto none = ErrorRule::NoArgument;
  const auto weibo = [](const KREngineRequester&) { return std::string("https://weibo-api.example"); };
  // The phone-book row expects no form fields; the contacts travel as a gzip file. Phones and
  // names are separate lists that must be paired by position, here "13800000000" with "Ann", and
  // the expected bytes come from compressing that JSON with the class's own gzipCompress, so key
  // order and spacing matter.
  return {
      {"weiboShowUserInfo", [=](F& f, T t, E) { return f.weiboShowUserInfo("wb1", t); }, "GET", "/2/users/show.json",
       {{"source", "1234567890"}, {"uid", "wb1"}}, std::nullopt, 20, none, false, CaseRoute::OutsideHttp, weibo},
      {"weiboUsersShowBatchWithUids", [=](F& f, T t, E) { return f.weiboUsersShowBatchWithUids({"wb1", "wb2"}, t); }, "GET",
       "/2/users/show_batch.json", {{"source", "1234567890"}, {"uids", "wb1,wb2"}, {"trim_status", "1"}},
       std::nullopt, 20, none, false, CaseRoute::OutsideHttp, weibo},
      {"weiboFriendsBilateralWithCount", [=](F& f, T t, E) { return f.weiboFriendsBilateralWithCount(50, 1, 0, t); },
       "GET", "/2/friendships/friends/bilateral.json", nlohmann::json::object(), std::nullopt, 20, none, false,
       CaseRoute::OutsideHttp, weibo},
      {"querySysUserInfo", [=](F& f, T t, E) { return f.querySysUserInfo("7100", t); }, "GET",
       "/common/system_user/show", {{"id", "7100"}}, std::nullopt, 20, none, true, CaseRoute::EngineHttp,
       [](const KREngineRequester& r) { return r.apiBaseUrl(); }},
      {"phoneBookMatchWithPhones",
       [=](F& f, T t, E e) { return f.phoneBookMatchWithPhones({"13800000000"}, {"Ann"}, t, e); }, "POST",
       "/contact/matchgzip", nlohmann::json::object(), "contactszip", 120, ErrorRule::Untouched, true,
       CaseRoute::EngineHttp, [](const KREngineRequester& r) { return r.apiBaseUrlWithPort(); },
       F::gzipCompress(R"({"contacts":[{"mark":"Ann","tel":"13800000000"}]})")},
  };
}

}  // namespace parlix::test
