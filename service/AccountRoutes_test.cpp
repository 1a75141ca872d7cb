// Password checks of a signed-in account over HTTP: wrong passwords slow down,
// then lock, as wrong sign-ins do.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <httplib.h>

#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "service/ApiServer.h"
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
