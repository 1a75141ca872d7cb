// Weibo single sign-on: what the manager registers and asks for, and which
// answers reach the waiting caller.

#include "Utils/Shell/KRWeiboAuthManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/social/WeiboSDK.h"
#include "platform/ui/Application.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {
namespace kr_weibo_auth_manager_test {

// Checks the sign-on manager against the process-wide Weibo SDK object, which records
// registrations and authorize requests and can play back scripted answers. Each request goes out
// through the manager, then answer() feeds the matching response URL back with the manager as
// delegate. The tests fix which answers reach the waiting block and which are dropped. The fixture
// clears the shared objects and the setting overrides both before and after a test, so nothing
// recorded by one is seen by the next.
class KRWeiboAuthManagerTest : public ::testing::Test {
 protected:
  KRWeiboAuthManagerTest() { reset(); }
  ~KRWeiboAuthManagerTest() override { reset(); }
  static void reset() {
    KRWeiboAuthManager::purgeShared();
    social::WeiboSDK::purgeSharedInstance();
    ui::Application::purgeSharedInstance();
    DeploymentSettings::reset();
  }

  static social::WeiboSDK& sdk() { return social::WeiboSDK::shared(); }
  // The Weibo application answers request `n` through the manager.
  static bool answer(size_t n, KRWeiboAuthManager& manager) {
    // Requests are numbered from 1 in the order they were sent, while authorizeRequests() is
    // indexed from 0.
    return sdk().handleOpenURL(sdk().responseURLForRequest(n), &manager);
  }

  base::test::TaskEnvironment env;
};

TEST_F(KRWeiboAuthManagerTest, RegistersTheAppKeySettingAndAsksForTheProductRedirectAndScope) {
  {
    // The scope ends this manager before the settings change; a second one is built below because
    // the key is registered on construction.
    KRWeiboAuthManager manager;
    EXPECT_EQ(sdk().registeredAppKey(), "2718281828") << "the shipped default";
  }
  DeploymentSettings::overrideForTests(
      {{"weibo", {{"appKey", "3141592653"}, {"redirectUrl", "http://www.site.example/wb/back"}}}});
  KRWeiboAuthManager manager;
  EXPECT_EQ(sdk().registeredAppKey(), "3141592653");
  manager.authWithResult([](const social::WBAuthorizeResponse&) {});
  ASSERT_EQ(sdk().authorizeRequests().size(), 1u);
  EXPECT_EQ(sdk().authorizeRequests()[0],
            "http://www.site.example/wb/back invitation_write,follow_app_official_microblog");
  ASSERT_TRUE(manager.userInfo());
  EXPECT_EQ(*manager.userInfo(), nlohmann::json::object());
}

TEST_F(KRWeiboAuthManagerTest, OnlyTheAnswerToTheLatestOwnRequestReachesTheCallerOnce) {
  KRWeiboAuthManager manager;
  social::WBAuthorizeResponse scripted;
  scripted.statusCode = -1;
  scripted.accessToken = "tok";
  sdk().setScriptedResponse(scripted);

  std::vector<std::string> heard;
  manager.authWithResult([&](const social::WBAuthorizeResponse&) { heard.push_back("first"); });
  // Asking again replaces the waiting block, so "first" must not be heard even when request 1 is
  // answered.
  manager.authWithResult([&](const social::WBAuthorizeResponse& r) {
    heard.push_back("second " + std::to_string(r.statusCode));
  });
  // Someone else's request, sent without the manager's user info.
  ASSERT_TRUE(sdk().sendAuthorizeRequest("http://x", "all", nullptr));

  EXPECT_TRUE(answer(1, manager));
  EXPECT_TRUE(answer(3, manager));
  EXPECT_TRUE(heard.empty()) << "the replaced request and a foreign one are dropped";
  EXPECT_FALSE(manager.authResponse());

  EXPECT_TRUE(answer(2, manager));
  EXPECT_EQ(heard, (std::vector<std::string>{"second -1"})) << "a cancelled answer still reaches the caller";
  ASSERT_TRUE(manager.authResponse());
  EXPECT_EQ(manager.authResponse()->accessToken, "tok");

  // A copy of the answer carrying equal but other user info is not ours.
  social::WBAuthorizeResponse lookalike = *manager.authResponse();
  manager.authWithResult([&](const social::WBAuthorizeResponse&) { heard.push_back("third"); });
  // make_shared gives equal JSON at another address. The manager has to tell its own request by
  // the identity of this object, not by its content.
  lookalike.requestUserInfo = std::make_shared<const nlohmann::json>(*manager.userInfo());
  manager.didReceiveWeiboResponse(lookalike);
  EXPECT_EQ(heard.size(), 1u);
  // The number is 4 because the foreign request took 3.
  EXPECT_TRUE(answer(4, manager));
  EXPECT_EQ(heard.back(), "third");
  // The block is spent: a repeated answer reaches nobody.
  social::WBAuthorizeResponse again = *manager.authResponse();
  manager.didReceiveWeiboResponse(again);
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace kr_weibo_auth_manager_test
}  // namespace parlix
