// Every row of every family's operation table, once, through the real engine
// signed in over the real SDK to the local gateway. Short requests reach the
// local API service through the SDK; the engine's own HTTP requests (image,
// API and Weibo hosts) reach the same service directly. For each row the
// service must have recorded exactly the row's method, path, fields and file
// part, and the tag's completion block must get the service's reply.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Api/test/ApiCase.h"
#include "Engine/Api/test/GroupApiCases.h"
#include "Engine/Api/test/KorvaleEngineAccountApiCases.h"
#include "Engine/Api/test/KorvaleEngineFeedApiCases.h"
#include "Engine/Api/test/KorvaleEngineGiftApiCases.h"
#include "Engine/Api/test/KorvaleEngineMessageApiCases.h"
#include "Engine/Api/test/KorvaleEngineMiscApiCases.h"
#include "Engine/Api/test/KorvaleEngineNearbyApiCases.h"
#include "Engine/Api/test/KorvaleEngineOpenApiCases.h"
#include "Engine/Api/test/KorvaleEngineServiceApiCases.h"
#include "Engine/Api/test/ServedEngineTest.h"
#include "Engine/Api/test/UserApiCases.h"
#include "Engine/Model/KRUserInfo.h"

namespace parlix {
namespace korvale_engine_api_table_e2e_test {

using service::ApiRequest;
using service::ApiServer;

struct BlockCall {
  int32_t tag = 0;
  std::optional<nlohmann::json> reply;
  std::optional<base::Error> error;
};

nlohmann::json asObject(const ApiRequest::Pairs& pairs) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : pairs) object[key] = value;
  return object;
}

class KorvaleEngineApiTableTest : public test::ServedEngineTest {
 protected:
  void SetUp() override {
    ServedEngineTest::SetUp();
    // What the rows expect of the settings, with the Weibo hosts kept on the service.
    nlohmann::json settings = test::caseWeiboSettings();
    settings["weibo"]["apiBaseUrl"] = api_.baseUrl();
    settings["weibo"]["uploadBaseUrl"] = api_.baseUrl();
    settings["web"]["siteUrl"] = test::kCaseSiteUrl;
    DeploymentSettings::overrideForTests(settings);
    signIn();
  }

  template <class Family>
  void runTable(const std::vector<test::ApiCase<Family>>& cases) {
    ASSERT_FALSE(cases.empty());
    Family& family = *engine_;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const nlohmann::json reply = ApiServer::success({{"row", c.name}});
      api_.setReply(c.method, c.path, reply);
      api_.clearRequests();

      const int32_t tag = engine_->getConnectTag();
      std::vector<BlockCall> calls;
      engine_->addOnAppServiceBlock(
          [&calls](int32_t t, const std::optional<nlohmann::json>& r, const std::optional<base::Error>& e) {
            calls.push_back({t, r, e});
          },
          tag);
      base::Error error;
      base::Error* errorArg = c.errorRule == test::ErrorRule::NoArgument ? nullptr : &error;
      ASSERT_TRUE(c.call(family, tag, errorArg));
      ASSERT_TRUE(waitFor([&] { return !calls.empty(); }));
      env_.runUntilIdle();

      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].tag, tag);
      EXPECT_FALSE(calls[0].error) << calls[0].error->description;
      EXPECT_EQ(calls[0].reply, std::optional<nlohmann::json>(reply));

      const std::vector<ApiRequest> received = api_.requests();
      ASSERT_EQ(received.size(), 1u);
      const ApiRequest& r = received[0];
      EXPECT_EQ(r.method, c.method);
      EXPECT_EQ(r.path, c.path);
      // A GET carries its fields in the query, a POST in its body.
      const nlohmann::json query = asObject(r.queryItems);
      const nlohmann::json form = asObject(r.formFields);
      const nlohmann::json none = nlohmann::json::object();
      EXPECT_EQ(c.method == "GET" ? query : form, c.expectedFields())
          << "query " << query.dump() << "\nform " << form.dump();
      EXPECT_EQ(c.method == "GET" ? form : query, none);
      if (c.data) {
        ASSERT_TRUE(c.fileParam);
        const ApiRequest::Part* part = r.part(*c.fileParam);
        ASSERT_TRUE(part) << "no part " << *c.fileParam;
        EXPECT_EQ(part->content, std::string(c.data->begin(), c.data->end()));
      } else {
        for (const auto& part : r.parts) EXPECT_TRUE(part.fileName.empty()) << "file part " << part.name;
      }
    }
  }
};

TEST_F(KorvaleEngineApiTableTest, AccountOperations) { runTable(test::accountApiCases()); }
TEST_F(KorvaleEngineApiTableTest, UserOperations) { runTable(test::userApiCases()); }
TEST_F(KorvaleEngineApiTableTest, GroupOperations) { runTable(test::groupApiCases()); }
TEST_F(KorvaleEngineApiTableTest, GroupMemberOperations) { runTable(test::groupMemberApiCases()); }
TEST_F(KorvaleEngineApiTableTest, FeedOperations) { runTable(test::feedApiCases()); }
TEST_F(KorvaleEngineApiTableTest, OpenApiOperations) { runTable(test::openApiCases()); }
TEST_F(KorvaleEngineApiTableTest, MiscOperations) { runTable(test::miscApiCases()); }
TEST_F(KorvaleEngineApiTableTest, MessageOperations) { runTable(test::messageApiCases()); }
TEST_F(KorvaleEngineApiTableTest, GiftOperations) { runTable(test::giftApiCases()); }
TEST_F(KorvaleEngineApiTableTest, ServiceOperations) { runTable(test::serviceApiCases()); }
TEST_F(KorvaleEngineApiTableTest, NearbyOperations) { runTable(test::nearbyApiCases()); }

// Refreshing the signed-in user's record reads it through the user family
// and takes the reply into the engine's record.
TEST_F(KorvaleEngineApiTableTest, RefreshUserInfoReadsTheSignedInUser) {
  api_.setReply("GET", "/users/show", ApiServer::success({{"id", "10001"}, {"nickname", "Alice Liddell"}}));
  engine_->refreshUserInfo();
  ASSERT_TRUE(waitFor([&] { return api_.requestCount("/users/show") == 1; }));
  const auto request = api_.lastRequest("/users/show");
  EXPECT_EQ(asObject(request->queryItems), (nlohmann::json{{"uid", "10001"}, {"show_type", "0"}}));
  ASSERT_TRUE(waitFor([&] { return engine_->userInfo() && engine_->userInfo()->realNickName() == std::optional<std::string>("Alice Liddell"); }));
}

}  // namespace
}  // namespace parlix
