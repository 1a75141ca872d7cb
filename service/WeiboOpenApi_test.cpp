// Weibo's open API on the stand-in: every route takes only a token that lets
// its caller act as a Weibo user, and Weibo's own sign-in (the binding by
// name and password) binds only a user the stand-in knows, on its password.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/test/TaskEnvironment.h"
#include "service/AccessRules.h"
#include "service/AuthCodes.h"
#include "service/RecommendRoutes.h"
#include "service/Routes.h"
#include "service/SignInThrottle.h"
#include "service/WeiboPostRoutes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace weibo_open_api_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

constexpr const char* kWeiboUser = "5550101";
constexpr const char* kOtherWeiboUser = "5550102";

class WeiboOpenApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerSignInRoutes(f.server, f.context);
    registerRecommendRoutes(f.server, f.context);
    registerWeiboPostRoutes(f.server, f.context);
    registerAccountRoutes(f.server, f.context);
    WeiboUsers::put(*f.store, {{"idstr", kWeiboUser}, {"name", "山野画册"}, {"screen_name", "山野画册"}});
    WeiboUsers::setPassword(*f.store, kWeiboUser, "wb-pass");
    WeiboUsers::put(*f.store, {{"idstr", kOtherWeiboUser}, {"name", "别人"}});
    WeiboUsers::setPassword(*f.store, kOtherWeiboUser, "other-pass");
  }

  // The account binds the Weibo user with a token Weibo issued for it.
  void bindWithToken(const std::string& uid, const std::string& weiboUid, const std::string& token,
                     double lifetime = WeiboUsers::kTokenLifetime) {
    WeiboUsers::grantToken(*f.store, token, weiboUid, lifetime);
    WeiboUsers::bind(*f.store, uid, weiboUid, token, "");
  }

  int rows(const char* table) {
    return f.store->with([&](SQLite::Database& db) {
      return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
    });
  }

  base::test::TaskEnvironment env_;
  test::RouteTestFixture f;
};

// Each route of the open API with each kind of token: only a live token that
// an account took, with that account still bound to the token's Weibo user,
// is answered; every other is Weibo's invalid-token error and stores nothing.
TEST_F(WeiboOpenApiTest, EveryRouteChecksItsTokenTheSameWay) {
  f.signIn("10001");
  bindWithToken("10001", kWeiboUser, "tok-expired", 3600);
  bindWithToken("10001", kWeiboUser, "tok-valid");
  f.signIn("10002");
  bindWithToken("10002", kOtherWeiboUser, "tok-revoked");
  WeiboUsers::revokeTokens(*f.store, kOtherWeiboUser, "10002");
  bindWithToken("10002", kOtherWeiboUser, "tok-other");
  // Issued for a Weibo user, but no account took it.
  WeiboUsers::grantToken(*f.store, "tok-untaken", kWeiboUser);
  // Taken by an account that has bound another Weibo user since.
  f.signIn("10003");
  bindWithToken("10003", kWeiboUser, "tok-left-behind");
  f.store->updateUser("10003", {{"wb_uid", "5550103"}});
  // Held as the account's token without Weibo ever issuing it.
  f.signIn("10004", {{"wb_uid", "5550104"}, {"wb_access_token", "tok-made-up"}});
  env_.advance(2 * 3600);

  const struct {
    const char* path;
    bool post;
    bool upload;
    Fields fields;
  } routes[] = {
      {"/2/users/show.json", false, false, {{"uid", kOtherWeiboUser}, {"source", "1"}}},
      {"/2/users/show_batch.json", false, false, {{"uids", kOtherWeiboUser}, {"trim_status", "1"}}},
      {"/2/statuses/update.json", true, false, {{"status", "一条"}}},
      {"/2/statuses/upload.json", true, true, {{"status", "有图"}}},
      {"/2/statuses/upload_url_text.json", true, false, {{"status", "有图址"}, {"url", "https://pics.example/1.jpg"}}},
  };
  const struct {
    const char* what;
    std::optional<std::string> token;
    bool answered;
  } tokens[] = {
      {"a valid token", "tok-valid", true},
      {"no token", std::nullopt, false},
      {"an empty token", "", false},
      {"a made-up token", "tok-made-up", false},
      {"an expired token", "tok-expired", false},
      {"a revoked token", "tok-revoked", false},
      {"a token no account took", "tok-untaken", false},
      {"a token of a Weibo user its account no longer binds", "tok-left-behind", false},
  };
  for (const auto& route : routes) {
    for (const auto& token : tokens) {
      SCOPED_TRACE(std::string(route.path) + " with " + token.what);
      Fields fields = route.fields;
      if (token.token) fields.emplace_back("access_token", *token.token);
      const size_t posts = WeiboPosts::all(*f.store).size();
      auto reply = route.upload ? f.upload(route.path, "pic", "\xFF\xD8\xFF\xE0 picture", fields)
                   : route.post ? f.post(route.path, fields)
                                : f.get(route.path, fields);
      if (token.answered) {
        ASSERT_EQ(reply.status, 200) << reply.body;
        if (route.post) {
          ASSERT_EQ(WeiboPosts::all(*f.store).size(), posts + 1);
          EXPECT_EQ(WeiboPosts::all(*f.store).back()["wb_uid"], kWeiboUser) << "the token's Weibo user posts";
        }
        continue;
      }
      EXPECT_EQ(reply.status, 403) << reply.body;
      EXPECT_EQ(reply.json.value("error_code", 0), 21332) << reply.body;
      EXPECT_EQ(reply.json.value("request", ""), route.path);
      EXPECT_EQ(WeiboPosts::all(*f.store).size(), posts) << "nothing stored";
    }
  }
}

// Weibo's sign-in by name and password binds a Weibo user the stand-in knows
// once its password proves it, with a token of its own that the open API
// then takes; an unknown name, no password and a wrong one bind nothing and
// are told apart to nobody.
TEST_F(WeiboOpenApiTest, BindingByNameNeedsAKnownWeiboUserAndItsPassword) {
  const std::string ann = f.signIn("10001");
  const std::string ben = f.signIn("10002");
  auto profile = [&](const char* uid) { return f.store->user(uid).value_or(json::object()); };

  const struct {
    const char* what;
    Fields fields;
    std::string code;
  } refused[] = {
      {"a made-up name", {{"wb_username", "谁都不是"}, {"wb_password", "wb-pass"}}, "20103"},
      {"a made-up id", {{"wb_username", "5559999"}, {"wb_password", "wb-pass"}}, "20103"},
      {"a wrong password", {{"wb_username", "山野画册"}, {"wb_password", "wb-pas"}}, "20103"},
      {"another user's password", {{"wb_username", kWeiboUser}, {"wb_password", "other-pass"}}, "20103"},
      {"an empty password", {{"wb_username", "山野画册"}, {"wb_password", ""}}, "20103"},
      {"no password", {{"wb_username", "山野画册"}}, std::string(kErrorMissingParameter)},
      {"an empty name", {{"wb_username", ""}, {"wb_password", "wb-pass"}}, std::string(kErrorBadParameter)},
  };
  for (const auto& c : refused) {
    auto reply = f.post("/weiboport/bind", c.fields, ann);
    EXPECT_EQ(reply.code(), c.code) << c.what << ": " << reply.body;
    EXPECT_FALSE(profile("10001").contains("wb_uid")) << c.what;
    EXPECT_FALSE(profile("10001").contains("wb_name")) << c.what;
  }
  EXPECT_EQ(rows("weibo_grants"), 0) << "nothing was granted";
  // Past the wait the wrong guesses above earned.
  env_.advance(60);

  // By name, then (after an unbinding) by id: the known Weibo user is bound.
  for (const char* name : {"山野画册", kWeiboUser}) {
    SCOPED_TRACE(name);
    auto bound = f.post("/weiboport/bind", {{"wb_username", name}, {"wb_password", "wb-pass"}}, ann);
    ASSERT_TRUE(bound.ok()) << bound.body;
    EXPECT_EQ(profile("10001")["wb_uid"], kWeiboUser);
    EXPECT_EQ(profile("10001")["wb_name"], "山野画册");
    // The open API takes the token the binding got, as the user it binds.
    auto token = f.get("/weiboport/get_token", {}, ann);
    const std::string accessToken = token.result().value("access_token", "");
    EXPECT_EQ(weiboUserActingWith(*f.store, accessToken), kWeiboUser);
    EXPECT_EQ(f.get("/2/users/show.json", {{"uid", kWeiboUser}, {"access_token", accessToken}}).status, 200);
    if (std::string(name) == kWeiboUser) break;
    f.store->updateUser("10001", {{"phone", "13900000101"}});
    ASSERT_TRUE(f.post("/weiboport/unbind", {}, ann).ok());
    EXPECT_FALSE(weiboUserActingWith(*f.store, accessToken)) << "unbinding revokes it";
  }

  // The Weibo user is Ann's: Ben, knowing its password, cannot bind it too.
  EXPECT_EQ(f.post("/weiboport/bind", {{"wb_username", "山野画册"}, {"wb_password", "wb-pass"}}, ben).code(),
            std::string(kErrorWeiboTaken));
  EXPECT_FALSE(profile("10002").contains("wb_uid"));
}

// Guesses at a Weibo password through the binding slow down and stop as a
// sign-in's do, the right password included once they have.
TEST_F(WeiboOpenApiTest, GuessesAtTheBindingsPasswordAreThrottled) {
  SignInThrottleOptions slow;
  slow.freeFailures = 1;
  slow.firstDelay = 3600;
  f.context->signInThrottle = std::make_shared<SignInThrottle>(slow);
  const std::string ann = f.signIn("10001");
  EXPECT_EQ(f.post("/weiboport/bind", {{"wb_username", "山野画册"}, {"wb_password", "guess"}}, ann).code(), "20103");
  EXPECT_EQ(f.post("/weiboport/bind", {{"wb_username", "山野画册"}, {"wb_password", "wb-pass"}}, ann).code(),
            std::string(kErrorCallerOverLimit));
  EXPECT_FALSE(f.store->user("10001").value_or(json::object()).contains("wb_uid"));
}

// Weibo's sign-on stores a grant for each call: one address gets a few a
// minute, and one Weibo user keeps only a few grants and sessions however
// many it is given.
TEST_F(WeiboOpenApiTest, SignOnsAreBoundedPerAddressAndTheirRowsPerWeiboUser) {
  const Fields withPassword = {{"client_id", "2718281828"}, {"password", "wb-pass"}};
  // By turns with the password and with the newest session it gave.
  std::string session;
  int granted = 0;
  std::optional<test::RouteTestFixture::Reply> refused;
  for (int i = 0; i < 40 && !refused; ++i) {
    auto reply = i % 2 ? f.post("/oauth2/sso_authorize", {{"client_id", "2718281828"}, {"sso_session", session}})
                       : f.post("/oauth2/sso_authorize", withPassword);
    if (reply.status != 200) {
      refused = reply;
      continue;
    }
    ++granted;
    if (!(i % 2)) session = reply.json.value("sso_session", "");
  }
  ASSERT_TRUE(refused) << "no call was refused";
  EXPECT_EQ(granted, 20);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->json.value("error_code", 0), 10022) << refused->body;
  EXPECT_LE(rows("weibo_grants"), WeiboUsers::kGrantsKept);
  EXPECT_LE(rows("weibo_sso_sessions"), WeiboUsers::kSessionsKept);
  EXPECT_GT(rows("weibo_sso_sessions"), 0);

  // A minute later the address may sign on again; the newest grant is live.
  env_.advance(61);
  auto again = f.post("/oauth2/sso_authorize", withPassword);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(WeiboUsers::uidForToken(*f.store, again.json.value("access_token", "")), kWeiboUser);
  EXPECT_LE(rows("weibo_grants"), WeiboUsers::kGrantsKept);
}

// The session Weibo's application got with the password stands in for it
// only for its lifetime, and no longer once an account unbinds that Weibo
// user.
TEST_F(WeiboOpenApiTest, TheWeiboApplicationsSessionExpiresAndEndsWithAnUnbinding) {
  auto sessionOf = [&] {
    auto reply = f.post("/oauth2/sso_authorize", {{"client_id", "2718281828"}, {"password", "wb-pass"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json.value("sso_session", "");
  };
  auto signOnWith = [&](const std::string& session) {
    return f.post("/oauth2/sso_authorize", {{"client_id", "2718281828"}, {"sso_session", session}});
  };
  const std::string aging = sessionOf();
  env_.advance(WeiboUsers::kApplicationSessionLifetime - 60);
  EXPECT_EQ(signOnWith(aging).status, 200);
  env_.advance(61);
  auto expired = signOnWith(aging);
  EXPECT_EQ(expired.status, 400);
  EXPECT_EQ(expired.json.value("error_code", 0), 21302);

  const std::string ann = f.signIn("10001", {{"phone", "13900000101"}});
  const std::string live = sessionOf();
  bindWithToken("10001", kWeiboUser, signOnWith(live).json.value("access_token", ""));
  ASSERT_TRUE(f.post("/weiboport/unbind", {}, ann).ok());
  EXPECT_EQ(signOnWith(live).status, 400) << "the unbinding ended it";
}

// Grants an account took are bounded per account, and the newest are the
// ones kept: the token it holds now still acts.
TEST_F(WeiboOpenApiTest, AnAccountKeepsItsNewestTakenGrants) {
  f.signIn("10001");
  for (int i = 0; i < 3 * WeiboUsers::kGrantsKept; ++i) {
    bindWithToken("10001", kWeiboUser, "tok-" + std::to_string(i));
  }
  EXPECT_EQ(rows("weibo_grants"), WeiboUsers::kGrantsKept);
  EXPECT_TRUE(weiboUserActingWith(*f.store, "tok-" + std::to_string(3 * WeiboUsers::kGrantsKept - 1)));
  EXPECT_FALSE(weiboUserActingWith(*f.store, "tok-0"));
}

}  // namespace weibo_open_api_test
}  // namespace parlix::service
