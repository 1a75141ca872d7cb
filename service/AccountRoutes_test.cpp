// Password checks of a signed-in account over HTTP: wrong passwords slow down,
// then lock, as wrong sign-ins do.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <httplib.h>

#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "service/ApiServer.h"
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

// The account has a password of its own only once a change went through: a
// refused change (wrong old password) leaves it without.
TEST_F(PasswordRoutesTest, OwnPasswordOnlyAfterAChangeWentThrough) {
  context_->signInThrottle = std::make_shared<SignInThrottle>();
  const std::string uid = account("13800000001");
  const std::string other = account("13800000002");
  auto hasOwn = [&](const std::string& who) {
    httplib::Client c("127.0.0.1", server_.port());
    auto r = c.Get("/account/has_set_password", {{"Authorization", "MAuth " + tokens_[who]}});
    if (!r) return json("no reply");
    return base::json::parse(r->body).value_or(json()).value("result", json());
  };
  EXPECT_EQ(hasOwn(uid), json(false));
  EXPECT_EQ(post(uid, "/account/change_password", {{"old_password", "wrong"}, {"new_password", "mine-1"}}),
            std::string(kErrorWrongPassword));
  EXPECT_EQ(hasOwn(uid), json(false));
  EXPECT_EQ(post(uid, "/account/change_password", {{"old_password", "right"}, {"new_password", "mine-1"}}), "");
  EXPECT_EQ(hasOwn(uid), json(true));
  EXPECT_EQ(hasOwn(other), json(false)) << "another account is not touched";
  EXPECT_EQ(post(uid, "/account/check_password", {{"password", "mine-1"}}), "");
}

}  // namespace account_routes_test
}  // namespace parlix::service
