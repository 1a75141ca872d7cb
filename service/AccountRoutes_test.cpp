// Account routes over HTTP: password checks of a signed-in account (wrong
// passwords slow down, then lock, as wrong sign-ins do) and the phone and
// Weibo bindings.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <httplib.h>

#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/ConfigRoutes.h"
#include "service/RegionRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace account_routes_test {

using nlohmann::json;

class PasswordRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    // Credentials are the passwords themselves here: the cipher is not what
    // is tested.
    context_->decryptCredential = [](const std::string& credential) { return std::optional(credential); };
    registerAccountRoutes(server_, context_);
    ASSERT_TRUE(server_.start());
  }

  // A fresh account with password "right" and a session; its uid.
  std::string account(const std::string& username) {
    const std::string uid = std::to_string(1000 + ++accounts_);
    context_->store->putAccount({username, "right", uid});
    tokens_[uid] = context_->store->openSession(uid).token;
    return uid;
  }

  // The error code of the reply ("" for success).
  std::string post(const std::string& uid, const std::string& path, const httplib::Params& params) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    auto r = c.Post(path, {{"Authorization", "MAuth " + tokens_[uid]}}, params);
    if (!r) return "no reply";
    json body = base::json::parse(r->body).value_or(json());
    if (body.value("apistatus", 0) == 1) return "";
    return body["result"].value("error_code", std::string("?"));
  }

  base::test::TaskEnvironment env_;
  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
  std::map<std::string, std::string> tokens_;
  int accounts_ = 0;
};

// Each route in turn: five wrong tries are answered as wrong, the sixth (and
// the right password with it) is refused until the wait is over; patient
// guesses end in a lock at twenty that the right password does not pass
// either, until the lock's time is over.
TEST_F(PasswordRoutesTest, WrongPasswordsSlowDownThenLock) {
  const struct Route {
    const char* path;
    std::function<httplib::Params(const std::string& password)> fields;
  } routes[] = {
      {"/account/check_password", [](const std::string& p) { return httplib::Params{{"password", p}}; }},
      {"/account/change_password",
       [](const std::string& p) {
         return httplib::Params{{"old_password", p}, {"new_password", "right"}, {"encrypted", "true"}};
       }},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.path);
    context_->signInThrottle = std::make_shared<SignInThrottle>();
    const std::string uid = account(std::string("user-") + route.path);
    auto tryPassword = [&](const std::string& password) { return post(uid, route.path, route.fields(password)); };
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tryPassword("guess"), std::string(kErrorWrongPassword)) << i;
    EXPECT_EQ(tryPassword("guess"), std::string(kErrorCallerOverLimit)) << "the sixth is slowed";
    EXPECT_EQ(tryPassword("right"), std::string(kErrorCallerOverLimit)) << "refused unchecked";

    for (int i = 5; i < 20; ++i) {
      env_.advance(61);
      EXPECT_EQ(tryPassword("guess"), std::string(kErrorWrongPassword)) << i;
    }
    env_.advance(61);
    EXPECT_EQ(tryPassword("right"), std::string(kErrorCallerOverLimit)) << "locked after twenty";
    env_.advance(15 * 60);
    EXPECT_EQ(tryPassword("right"), "");
  }
}

// An account made with a typed password has one of its own and changes it
// only with the old one; one a first Weibo sign-in made has none until the
// person sets one, which needs no old password the first time only.
TEST_F(PasswordRoutesTest, OwnPasswordUnlessMadeByWeiboUntilAChange) {
  context_->signInThrottle = std::make_shared<SignInThrottle>();
  ServiceStore& store = *context_->store;
  const std::string typed = account("13800000001");
  WeiboUsers::put(store, {{"idstr", "5550301"}, {"name", "微博来的"}});
  WeiboUsers::grantToken(store, "wb-made", "5550301");
  const auto made = WeiboUsers::accountForSignIn(store, "wb-made");
  ASSERT_TRUE(made);
  tokens_[*made] = store.openSession(*made).token;
  auto hasOwn = [&](const std::string& who) {
    httplib::Client c("127.0.0.1", server_.port());
    auto r = c.Get("/account/has_set_password", {{"Authorization", "MAuth " + tokens_[who]}});
    if (!r) return json("no reply");
    return base::json::parse(r->body).value_or(json()).value("result", json());
  };
  EXPECT_EQ(hasOwn(typed), json(true)) << "made with a typed password";
  EXPECT_EQ(hasOwn(*made), json(false)) << "made by a Weibo sign-in";
  // Nobody knows the untold one: the first password is set with an empty old one.
  EXPECT_EQ(post(*made, "/account/change_password", {{"old_password", ""}, {"new_password", "mine-1"}}), "");
  EXPECT_EQ(hasOwn(*made), json(true));
  EXPECT_EQ(hasOwn(typed), json(true)) << "another account is not touched";
  // From then on the old one is asked for.
  EXPECT_EQ(post(*made, "/account/change_password", {{"old_password", ""}, {"new_password", "mine-2"}}),
            std::string(kErrorWrongPassword));
  EXPECT_EQ(post(typed, "/account/change_password", {{"old_password", "wrong"}, {"new_password", "mine-3"}}),
            std::string(kErrorWrongPassword));
  EXPECT_EQ(post(*made, "/account/check_password", {{"password", "mine-1"}}), "");
}

// Weibo vouches for a token: a token it never issued binds nothing, the
// Weibo user it was issued to is the one bound (with the Weibo name), and a
// Weibo user bound to one account cannot be bound to another. Neither
// binding can be dropped while it is the account's only way to sign in.
TEST_F(PasswordRoutesTest, BindingsFollowWeiboAndKeepOneWayToSignIn) {
  ServiceStore& store = *context_->store;
  const std::string ann = account("13900000101");
  const std::string ben = account("13900000102");
  ASSERT_TRUE(store.updateUser(ann, {{"phone", "13900000101"}}));
  ASSERT_TRUE(store.updateUser(ben, {{"phone", "13900000102"}}));
  WeiboUsers::put(store, {{"idstr", "5550201"}, {"name", "安的微博"}});
  WeiboUsers::grantToken(store, "wb-ann", "5550201");
  WeiboUsers::grantToken(store, "wb-ben", "5550201");
  WeiboUsers::grantToken(store, "wb-ben-own", "5550202");
  auto profile = [&](const std::string& uid) { return store.user(uid).value_or(json::object()); };

  const struct Step {
    const char* what;
    std::string uid;
    const char* path;
    httplib::Params fields;
    std::string code;
  } steps[] = {
      {"a token Weibo never issued", ann, "/weiboport/bind_by_token", {{"access_token", "wb-forged"}},
       std::string(kErrorWeiboToken)},
      {"no token", ann, "/weiboport/bind_by_token", {}, std::string(kErrorMissingParameter)},
      {"Ann's phone is her only way in", ann, "/register/unbind/phone", {}, std::string(kErrorLastSignIn)},
      {"Ann binds", ann, "/weiboport/bind_by_token", {{"access_token", "wb-ann"}, {"refresh_token", "r"}}, ""},
      {"Ann binds again", ann, "/weiboport/bind_by_token", {{"access_token", "wb-ann"}}, ""},
      {"the same Weibo user for Ben", ben, "/weiboport/bind_by_token", {{"access_token", "wb-ben"}},
       std::string(kErrorWeiboTaken)},
      {"Ben's own Weibo user", ben, "/weiboport/bind_by_token", {{"access_token", "wb-ben-own"}}, ""},
      {"Ann drops her phone", ann, "/register/unbind/phone", {}, ""},
      {"Weibo is now Ann's only way in", ann, "/weiboport/unbind", {}, std::string(kErrorLastSignIn)},
      {"Ben drops Weibo, keeping his phone", ben, "/weiboport/unbind", {}, ""},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(post(step.uid, step.path, step.fields), step.code) << step.what;
    if (std::string(step.what) == "Ann binds") {
      EXPECT_EQ(profile(ann)["wb_uid"], "5550201");
      EXPECT_EQ(profile(ann)["wb_name"], "安的微博");
    }
  }
  EXPECT_FALSE(profile(ann).contains("phone"));
  EXPECT_FALSE(store.accountByUsername("13900000101")) << "the phone no longer signs in";
  ASSERT_TRUE(store.accountByUid(ann));
  EXPECT_EQ(store.accountByUid(ann)->username, "weibo:5550201");
  EXPECT_EQ(store.accountByUid(ben)->username, "13900000102");
  EXPECT_EQ(profile(ann)["wb_uid"], "5550201") << "the refused unbinding kept the Weibo account";
  EXPECT_EQ(profile(ben)["phone"], "13900000102");
  EXPECT_FALSE(profile(ben).contains("wb_uid"));
  EXPECT_FALSE(profile(ben).contains("wb_access_token"));
  // Ben's Weibo user is free again, but the token he took went with his
  // unbinding: it binds nobody, and a new grant binds Ann.
  EXPECT_EQ(post(ann, "/weiboport/bind_by_token", {{"access_token", "wb-ben-own"}}), std::string(kErrorWeiboToken));
  EXPECT_FALSE(WeiboUsers::uidForToken(store, "wb-ben-own"));
  WeiboUsers::grantToken(store, "wb-ann-second", "5550202");
  EXPECT_EQ(post(ann, "/weiboport/bind_by_token", {{"access_token", "wb-ann-second"}}), "");
  EXPECT_EQ(profile(ann)["wb_uid"], "5550202");
}

}  // namespace account_routes_test
}  // namespace parlix::service

namespace parlix::service {
namespace account_routes_test {

// A profile update is checked whole before anything is stored: a refused one
// names its fault and leaves every field as it was, the good ones included.
class ProfileUpdateRoutesTest : public PasswordRoutesTest {
 protected:
  void SetUp() override {
    PasswordRoutesTest::SetUp();
    putRegions(*context_->store, json{{"regions", {{{"code", "1"}, {"name", "中国"}, {"fullname", "中国"},
                                                     {"children", {{{"code", "110000"}, {"name", "北京"},
                                                                    {"fullname", "中国 北京"}}}}}}}});
    putServiceConfig(*context_->store, {{"limits", {{"user_nickname", {{"min", 1}, {"max", 8}}}}}});
    env_.setWallClock(base::Calendar::dateFromComponents({2026, 6, 15, 12}).seconds);
  }
  // The error's text ("" for success).
  std::string refusal(const std::string& uid, const httplib::Params& params) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    auto r = c.Post("/users/update", {{"Authorization", "MAuth " + tokens_[uid]}}, params);
    if (!r) return "no reply";
    json body = base::json::parse(r->body).value_or(json());
    if (body.value("apistatus", 0) == 1) return "";
    return base::json::stringForKey(body["result"], "error");
  }
  json record(const std::string& uid) { return context_->store->user(uid).value_or(json()); }
};

TEST_F(ProfileUpdateRoutesTest, BadFieldsAreRefusedAndNothingIsSavedHalf) {
  const std::string uid = account("13800000001");
  ASSERT_EQ(refusal(uid, {{"nickname", "阿明"}, {"birthday", "1990-1-1"}, {"region", "110000"}, {"school", "一中"}}),
            "");
  const struct {
    const char* what;
    httplib::Params params;
    const char* message;
  } cases[] = {
      {"empty nickname", {{"nickname", ""}, {"school", "二中"}}, "昵称不能为空"},
      {"blank nickname", {{"nickname", "  "}, {"school", "二中"}}, "昵称不能为空"},
      {"blank braille", {{"nickname", "\u2800\u2800"}, {"school", "二中"}}, "昵称不能为空"},
      {"Hangul fillers", {{"nickname", "\u3164\uffa0"}, {"school", "二中"}}, "昵称不能为空"},
      {"nickname over the limit", {{"nickname", "阿明阿明阿"}, {"school", "二中"}}, "昵称太长"},
      {"birthday tomorrow", {{"birthday", "2026-6-16"}, {"school", "二中"}}, "生日不能晚于今天"},
      {"no such day", {{"birthday", "1990-2-30"}, {"school", "二中"}}, "生日格式不正确"},
      {"birthday not a date", {{"birthday", "soon"}, {"school", "二中"}}, "生日格式不正确"},
      {"unknown region", {{"region", "999999"}, {"school", "二中"}}, "地区不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(uid, c.params), c.message);
    const json r = record(uid);
    EXPECT_EQ(base::json::stringForKey(r, "nickname"), "阿明");
    EXPECT_EQ(base::json::stringForKey(r, "birthday"), "1990-1-1");
    EXPECT_EQ(base::json::stringForKey(r, "region"), "110000");
    EXPECT_EQ(base::json::stringForKey(r, "school"), "一中") << "the good field of a refused update is not kept";
  }
}

TEST_F(ProfileUpdateRoutesTest, TheRegionCarriesItsNameAndTheLimitsEdgesPass) {
  const std::string uid = account("13800000002");
  const struct {
    const char* what;
    httplib::Params params;
    const char* region;
    const char* regionName;
  } cases[] = {
      {"a known code", {{"region", "110000"}}, "110000", "中国 北京"},
      {"the code with 00 in front", {{"region", "00110000"}}, "110000", "中国 北京"},
      {"nickname at the limit, birthday today", {{"nickname", "阿明阿明"}, {"birthday", "2026-6-15"}}, "110000",
       "中国 北京"},
      {"cleared", {{"region", ""}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(refusal(uid, c.params), "");
    EXPECT_EQ(base::json::stringForKey(record(uid), "region"), c.region);
    EXPECT_EQ(base::json::stringForKey(record(uid), "region_name"), c.regionName);
  }
}

}  // namespace account_routes_test
}  // namespace parlix::service
