/*
 * Checks the requests that the account operations build, using a fake engine that records them
 * instead of a real connection. A shared case table covers the operations, and a separate test
 * makes sure that manual passwords do not appear in clear.
 */
#include "Engine/Api/KorvaleEngineAccountApi.h"

#include <gtest/gtest.h>

#include "Engine/Api/test/ApiCaseRunner.h"
#include "Engine/Api/test/KorvaleEngineAccountApiCases.h"

namespace parlix {
namespace korvale_engine_account_api_test {

using AccountEngine = test::FakeEngine<KorvaleEngineAccountApi>;

TEST(KorvaleEngineAccountApiTest, EveryOperationSendsItsRequest) {
  test::runApiCases(test::accountApiCases());
}

TEST(KorvaleEngineAccountApiTest, PasswordsTravelAsCredentialTextOnly) {
  AccountEngine api;
  ASSERT_TRUE(api.changePasswd(std::nullopt, "new-secret", 7, nullptr));
  ASSERT_TRUE(api.changePasswd("old-secret", "new-secret", 8, nullptr));
  ASSERT_TRUE(api.checkOldManualPwd("old-secret", 9, nullptr));
  ASSERT_EQ(api.requests.size(), 3u);
  // Requests are recorded in call order, so index 0 is the change without an old password and
  // index 2 the password check.
  const auto& noOld = api.requests[0];
  EXPECT_EQ(noOld.url, "/account/change_password");
  EXPECT_EQ(noOld.method, "POST");
  ASSERT_EQ(noOld.fields.count("old_password"), 1u) << "sent even without an old password";
  EXPECT_EQ(noOld.fields.at("encrypted"), "true");
  // Both sample passwords contain "secret", so one search over every field catches either of them.
  for (const auto& r : api.requests) {
    for (const auto& [key, value] : r.fields.items()) {
      EXPECT_EQ(value.get<std::string>().find("secret"), std::string::npos) << key << " in clear";
    }
  }
  EXPECT_EQ(api.requests[2].url, "/account/check_password");
  // An empty value would pass the search above, so this also requires that a credential was really
  // produced.
  EXPECT_FALSE(api.requests[2].fields.at("password").get<std::string>().empty());
}

}  // namespace
}  // namespace parlix
