#include "Engine/Api/KorvaleEngineAccountApi.h"

#include <gtest/gtest.h>

#include "Engine/Api/test/ApiRecordingRequester.h"
#include "Engine/Api/test/ApiTableCheck.h"

namespace parlix {
namespace {

using Api = KorvaleEngineAccountApi;
using Case = test::ApiCase<Api>;

struct AccountApiOnFake : KorvaleEngineAccountApi, test::ApiRecordingRequester {};

std::vector<Case> accountApiCases() {
  const base::Data picture = base::dataFromString("\xFF\xD8 jpeg");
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
       "/users/update/avatar", {{"type", "1"}}, "pic", picture, 1800},
      {"updateUserInfoWithName all",
       [](Api& a, int32_t t, base::Error* e) {
         return a.updateUserInfoWithName("Ann", "110101", "f", "http://x", "a&b", "hi", "1990-3-5", t, e);
       },
       "POST", "/users/update",
       {{"nickname", "Ann"}, {"region", "110101"}, {"gender", "f"}, {"url", "http://x"}, {"annotations", "a&b"},
        {"description", "hi"}, {"birthday", "1990-3-5"}}},
      {"updateUserInfoWithName region only",
       [](Api& a, int32_t t, base::Error* e) {
         return a.updateUserInfoWithName(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, t, e);
       },
       "POST", "/users/update", {{"region", "0"}}},
  };
}

TEST(KorvaleEngineAccountApiTest, EveryOperationSendsItsRequest) {
  test::expectTableRequests<AccountApiOnFake>(accountApiCases());
}

TEST(KorvaleEngineAccountApiTest, PasswordsTravelAsCredentialTextOnly) {
  AccountApiOnFake api;
  ASSERT_TRUE(api.changePasswd(std::nullopt, "new-secret", 7, nullptr));
  ASSERT_TRUE(api.changePasswd("old-secret", "new-secret", 8, nullptr));
  ASSERT_TRUE(api.checkOldManualPwd("old-secret", 9, nullptr));
  ASSERT_EQ(api.dispatches.size(), 3u);
  const auto& noOld = api.dispatches[0];
  EXPECT_EQ(noOld.url, "/account/change_password");
  EXPECT_EQ(noOld.method, "POST");
  ASSERT_EQ(noOld.fields.count("old_password"), 1u) << "sent even without an old password";
  EXPECT_EQ(noOld.fields.at("encrypted"), "true");
  for (const auto& d : api.dispatches) {
    for (const auto& [key, value] : d.fields) {
      EXPECT_EQ(value.find("secret"), std::string::npos) << key << " in clear";
    }
  }
  EXPECT_EQ(api.dispatches[2].url, "/account/check_password");
  EXPECT_FALSE(api.dispatches[2].fields.at("password").empty());
}

}  // namespace
}  // namespace parlix
