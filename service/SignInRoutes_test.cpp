// Registration by phone, password reset, the Weibo user show and the small
// open routes of the sign-in flow, as a client reaches them over HTTP.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/PasswordHash.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/SignInThrottle.h"

namespace parlix::service {
namespace sign_in_routes_test {

using nlohmann::json;

// SetUp() stores no account under this number, so a test can register it or see it turned away as
// unknown.
constexpr const char* kPhone = "+8613911113333";

// gtest builds a new fixture for each test, so the store, the server and the token start afresh.
// The tests reach the server over HTTP and also read and write its store directly through
// context_, which the registered routes share.
class SignInRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    // Stands in for the gateway's key: "enc:" and the password.
    context_->decryptCredential = [](const std::string& text) -> std::optional<std::string> {
      // A text without the prefix counts as undecryptable, which lets a test send "plain" and
      // expect kErrorCredential; "enc:newpass" gives "newpass".
      if (!text.starts_with("enc:")) return std::nullopt;
      return text.substr(4);
    };
    registerRegisterRoutes(server_, context_);
    registerSignInRoutes(server_, context_);
    // Serves the stored pictures under "/avatar/".
    registerAccountRoutes(server_, context_);
    ASSERT_TRUE(server_.start());
    // The port is read from the running server, so this follows start(); the avatar links are
    // checked against baseUrl.
    context_->baseUrl = "http://127.0.0.1:" + std::to_string(server_.port());
    // Stored without a country prefix, while the tests also dial it as "+8613800000001"; both
    // forms must lead to uid 20001.
    store().putAccount({"13800000001", "demo", "20001"});
    token_ = store().openSession("20001").token;
  }

  ServiceStore& store() { return *context_->store; }

  struct Reply {
    int status = 0;
    json body;
    // "" for success, else the error code.
    std::string code() const {
      if (body.value("apistatus", 0) == 1) return "";
      // The "?" keeps a reply that has neither success nor an error_code from reading as "", the
      // mark of success.
      return base::json::toString(body["result"].value("error_code", json("?")));
    }
    std::string error() const { return body["result"].value("error", std::string()); }
  };

  // Sends params in the query for GET and as a form body for any other method. The header takes
  // token_ as it stands at the call, so a test changes the caller by assigning token_.
  Reply request(const std::string& method, const std::string& path, const httplib::Params& params = {}) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    httplib::Headers headers = {{"Authorization", "MAuth " + token_}};
    auto r = method == "GET" ? c.Get(path, params, headers) : c.Post(path, headers, params);
    // Without an HTTP reply the status stays 0 and the body null, so a status check fails; a body
    // that does not parse also becomes null.
    if (!r) return {};
    return {r->status, base::json::parse(r->body).value_or(json())};
  }

  // Asks for a code over HTTP, then reads it from the store, as the reply is only checked for
  // success. With no live code it returns "", which the caller's length check catches. EXPECT is
  // used because ASSERT needs a function returning void.
  std::string codeFor(const std::string& phone) {
    EXPECT_EQ(request("POST", "/register/auth_code", {{"phone", phone}}).code(), "");
    return AuthCodes::liveCodeForTesting(store(), phone).value_or("");
  }

  // Declared before server_ and so destroyed after it.
  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
  std::string token_;
};

TEST_F(SignInRoutesTest, RegistrationStoresTheDecryptedPasswordOnceAndRefusesARegisteredPhone) {
  const std::string code = codeFor(kPhone);
  ASSERT_EQ(code.size(), 6u);
  const auto inbox = AuthCodes::inbox(store(), kPhone);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_NE(inbox.front().find(code), std::string::npos) << "the SMS carries the code";

  // Picks a code sure to differ from the real one, even if that happens to be "000000".
  const std::string wrong = code == "000000" ? "111111" : "000000";
  auto registerWith = [&](const std::string& phone, const std::string& credential, const std::string& authCode) {
    return request("POST", "/register/by_phone",
                   {{"phone", phone}, {"encrypted_password", credential}, {"auth_code", authCode},
                    {"is_temp_password", "true"}});
  };
  // Neither refusal may spend the code: the same one registers the phone below. The first try has
  // the right code and a credential that does not decrypt, the second the reverse.
  EXPECT_EQ(registerWith(kPhone, "plain", code).code(), std::string(kErrorCredential));
  EXPECT_EQ(registerWith(kPhone, "enc:abcdefghij", wrong).code(), std::string(kErrorBadAuthCode));
  EXPECT_FALSE(store().accountByUsername(kPhone));

  auto made = registerWith(kPhone, "enc:abcdefghij", code);
  ASSERT_EQ(made.code(), "");
  const std::string uid = base::json::toString(made.body["result"]["uid"]);
  auto account = store().accountByUsername(kPhone);
  ASSERT_TRUE(account);
  EXPECT_TRUE(passwordMatches("abcdefghij", account->password));
  EXPECT_EQ(account->uid, uid);
  EXPECT_EQ(base::json::stringForKey(store().user(uid).value_or(json::object()), "phone"), kPhone);

  // Registered already: this number, and a demo number in its dialled form,
  // refused before any code is looked at.
  for (const std::string phone : {std::string(kPhone), std::string("+8613800000001")}) {
    SCOPED_TRACE(phone);
    auto again = registerWith(phone, "enc:other", "000000");
    EXPECT_EQ(again.code(), std::string(kErrorPhoneTaken));
    EXPECT_EQ(again.error(), "the phone has registered");
  }
  EXPECT_TRUE(passwordMatches("abcdefghij", store().accountByUsername(kPhone)->password));
}

TEST_F(SignInRoutesTest, PasswordResetNeedsAnAccountAndTheCodeSentToIt) {
  // An unknown number gets an error and no SMS; the empty inbox shows that nothing was sent.
  EXPECT_EQ(request("POST", "/account/reset_password/notify", {{"phone", kPhone}}).code(), "20108");
  EXPECT_TRUE(AuthCodes::inbox(store(), kPhone).empty());

  const std::string phone = "+8613800000001";
  ASSERT_EQ(request("POST", "/account/reset_password/notify", {{"phone", phone}}).code(), "");
  const auto code = AuthCodes::liveCodeForTesting(store(), phone);
  ASSERT_TRUE(code);
  ASSERT_EQ(AuthCodes::inbox(store(), phone).size(), 1u);
  auto update = [&](const std::string& authCode) {
    return request("POST", "/account/reset_password/update",
                   {{"phone", phone}, {"encrypted_password", "enc:newpass"}, {"auth_code", authCode},
                    {"is_temp_password", "true"}})
        .code();
  };
  EXPECT_EQ(update(*code), "");
  // The reset was asked for with the dialled form, but the account is stored under the bare
  // number, so the lookup uses that.
  EXPECT_TRUE(passwordMatches("newpass", store().accountByUsername("13800000001")->password))
      << "the account the number signs in to";
  EXPECT_EQ(update(*code), std::string(kErrorBadAuthCode)) << "a code is used once";
}

TEST_F(SignInRoutesTest, SignInNamesFindTheirAccount) {
  store().putAccount({"+85261234567", "hk", "20009"});
  // "+86" is dropped to find a bare mainland number, and a name stored with its prefix matches
  // whole. So "61234567" misses the Hong Kong account, "+85" before a mainland number is not
  // dropped, and "+86" alone finds nothing.
  const struct {
    const char* name;
    const char* uid;  // "" for none
  } cases[] = {
      {"13800000001", "20001"},    {"+8613800000001", "20001"}, {"+85261234567", "20009"},
      {"61234567", ""},            {"+8513800000001", ""},      {"+86", ""},
  };
  for (const auto& c : cases) {
    auto account = AuthCodes::accountForSignInName(store(), c.name);
    EXPECT_EQ(account ? account->uid : "", c.uid) << c.name;
  }
}

TEST_F(SignInRoutesTest, WeiboUserShowAnswersStoredUsersWithTheirLargeAvatar) {
  WeiboUsers::put(store(), {{"id", 5550001}, {"idstr", "5550001"}, {"name", "微博小明"}, {"gender", "m"}},
                  base::Data{0x89, 'P', 'N', 'G', 1, 2, 3});
  // A token Weibo issued, that the signed-in account bound.
  store().putUser("20001", {{"id", "20001"}});
  WeiboUsers::grantToken(store(), "wb-at", "5550001");
  // The token is granted first and then bound to account 20001, which is also the caller whose
  // token_ goes with the request.
  WeiboUsers::bind(store(), "20001", "5550001", "wb-at", "");
  auto shown = request("GET", "/2/users/show.json", {{"access_token", "wb-at"}, {"uid", "5550001"}, {"source", "1"}});
  ASSERT_EQ(shown.status, 200);
  EXPECT_EQ(shown.body["name"], "微博小明");
  EXPECT_FALSE(shown.body.contains("avatar_file"));
  const std::string avatar = shown.body.value("avatar_large", std::string());
  ASSERT_TRUE(avatar.starts_with(context_->baseUrl + "/avatar/")) << avatar;
  httplib::Client c("127.0.0.1", server_.port());
  // The client already has host and port, so baseUrl is cut off and only the path from "/avatar/"
  // on is requested.
  auto picture = c.Get(avatar.substr(context_->baseUrl.size()));
  ASSERT_TRUE(picture);
  // The escape \x89 ends at P, which is no hex digit, and with no zero byte in the literal the
  // string holds all seven bytes put above.
  EXPECT_EQ(picture->body, std::string("\x89PNG\x01\x02\x03"));

  EXPECT_EQ(request("GET", "/2/users/show.json", {{"access_token", "wb-at"}, {"uid", "404"}}).body["error_code"],
            20003);
  EXPECT_EQ(request("GET", "/2/users/show.json", {{"uid", "5550001"}}).status, 403);
}

// Weibo's single sign-on: the user the device's Weibo application is signed
// in as, and tokens Weibo then vouches for, each new; a token signs in the
// account bound to its Weibo user, or one made for that user the first time.
TEST_F(SignInRoutesTest, WeiboSingleSignOnIssuesTokensThatSignInTheWeiboUsersAccount) {
  EXPECT_EQ(request("GET", "/oauth2/sso_user.json", {{"client_id", "1"}}).body["error_code"], 20003)
      << "Weibo knows nobody yet";
  WeiboUsers::put(store(), {{"idstr", "5550101"}, {"name", "山野画册"}}, base::Data{0x89, 'P', 'N', 'G'});
  WeiboUsers::setPassword(store(), "5550101", "wb-pass");
  // A second Weibo user, without a password, must not change who the device is signed in as: the
  // replies below still name 5550101.
  WeiboUsers::put(store(), {{"idstr", "5550102"}, {"name", "别人"}});
  auto shown = request("GET", "/oauth2/sso_user.json", {{"client_id", "2718281828"}});
  ASSERT_EQ(shown.status, 200);
  EXPECT_EQ(shown.body["name"], "山野画册");
  EXPECT_TRUE(shown.body.value("avatar_large", std::string()).starts_with(context_->baseUrl + "/avatar/"));
  EXPECT_EQ(request("GET", "/oauth2/sso_user.json").body["error_code"], 21323) << "no application key";

  auto first = request("POST", "/oauth2/sso_authorize",
                       {{"client_id", "2718281828"}, {"scope", "all"}, {"password", "wb-pass"}});
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body["uid"], "5550101");
  EXPECT_EQ(first.body.value("expires_in", 0), int64_t(WeiboUsers::kTokenLifetime));
  const std::string token = first.body.value("access_token", "");
  ASSERT_FALSE(token.empty());
  EXPECT_FALSE(first.body.value("refresh_token", "").empty());
  EXPECT_EQ(WeiboUsers::uidForToken(store(), token), "5550101");
  // The application is signed in now: its session stands in for the password.
  const std::string session = first.body.value("sso_session", "");
  ASSERT_FALSE(session.empty());
  auto second = request("POST", "/oauth2/sso_authorize", {{"client_id", "2718281828"}, {"sso_session", session}});
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.body["uid"], "5550101");
  EXPECT_FALSE(second.body.contains("sso_session")) << "no new session without the password";
  EXPECT_NE(second.body.value("access_token", ""), token) << "every grant is a token of its own";

  EXPECT_FALSE(WeiboUsers::accountForSignIn(store(), "wb-forged")) << "a token Weibo never issued";
  EXPECT_FALSE(WeiboUsers::accountForSignIn(store(), ""));
  // No account has this Weibo user bound yet, so the call makes one, named "weibo:" and the Weibo
  // id, with the nickname and picture taken from the Weibo user.
  const auto made = WeiboUsers::accountForSignIn(store(), token);
  ASSERT_TRUE(made);
  EXPECT_NE(*made, "20001");
  const auto profile = store().user(*made).value_or(json::object());
  EXPECT_EQ(profile.value("wb_uid", ""), "5550101");
  EXPECT_EQ(profile.value("nickname", ""), "山野画册");
  EXPECT_EQ(profile.value("avatar", ""), WeiboUsers::get(store(), "5550101")->value("avatar_file", ""))
      << "the Weibo picture, so the first profile step has one";
  EXPECT_EQ(store().accountByUid(*made)->username, "weibo:5550101");
  EXPECT_FALSE(passwordMatches("", store().accountByUid(*made)->password)) << "no empty password signs it in";
  // The same Weibo user again, with its other token: the same account, which takes that token.
  EXPECT_EQ(WeiboUsers::accountForSignIn(store(), second.body.value("access_token", "")), made);
  EXPECT_EQ(store().user(*made)->value("wb_access_token", ""), second.body.value("access_token", ""));
  EXPECT_EQ(WeiboUsers::accountForSignIn(store(), token), made);

  // A Weibo user an account bound signs that account in.
  store().updateUser("20001", {{"wb_uid", "5550102"}});
  WeiboUsers::grantToken(store(), "wb-other", "5550102");
  EXPECT_EQ(WeiboUsers::accountForSignIn(store(), "wb-other"), "20001");
  // A token one account took signs in no other, even with its Weibo user bound there now.
  store().updateUser(*made, {{"wb_uid", nullptr}});
  store().updateUser("20001", {{"wb_uid", "5550101"}});
  EXPECT_FALSE(WeiboUsers::accountForSignIn(store(), token));
}

// Without the Weibo user's password, or the session an earlier password
// gave, Weibo hands out nothing and stores nothing; guesses at the password
// stop, the right one included, once the throttle says so.
TEST_F(SignInRoutesTest, WeiboSignOnIsRefusedWithoutProofOfTheWeiboUser) {
  WeiboUsers::put(store(), {{"idstr", "5550101"}, {"name", "山野画册"}});
  WeiboUsers::setPassword(store(), "5550101", "wb-pass");
  WeiboUsers::put(store(), {{"idstr", "5550102"}, {"name", "无密码"}});
  // Counts rows in the database itself, so a token or session stored in spite of a refusal would
  // show. The table name is joined into the SQL, so pass only fixed names.
  auto rows = [&](const char* table) {
    return store().with([&](SQLite::Database& db) {
      return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
    });
  };
  // The near misses "wb-pas" and "WB-PASS" show that the password must match whole and in case; a
  // missing client_id gets 21323 even with the right password.
  const struct {
    const char* what;
    httplib::Params fields;
    int code;
  } refused[] = {
      {"no password", {{"client_id", "2718281828"}}, 21302},
      {"an empty password", {{"client_id", "2718281828"}, {"password", ""}}, 21302},
      {"a wrong password", {{"client_id", "2718281828"}, {"password", "wb-pas"}}, 21302},
      {"the password in capitals", {{"client_id", "2718281828"}, {"password", "WB-PASS"}}, 21302},
      {"an unknown session", {{"client_id", "2718281828"}, {"sso_session", "0123456789abcdef"}}, 21302},
      {"the password as a session", {{"client_id", "2718281828"}, {"sso_session", "wb-pass"}}, 21302},
      {"no application key", {{"password", "wb-pass"}}, 21323},
  };
  for (const auto& c : refused) {
    auto reply = request("POST", "/oauth2/sso_authorize", c.fields);
    EXPECT_EQ(reply.status, 400) << c.what;
    EXPECT_EQ(reply.body["error_code"], c.code) << c.what;
    EXPECT_FALSE(reply.body.contains("access_token")) << c.what;
    EXPECT_FALSE(reply.body.contains("sso_session")) << c.what;
  }
  EXPECT_EQ(rows("weibo_grants"), 0) << "no token was stored";
  EXPECT_EQ(rows("weibo_sso_sessions"), 0);
  EXPECT_FALSE(WeiboUsers::checkPassword(store(), "5550102", "")) << "a user without a password has none to match";

  // Past the wrong guesses the throttle lets through, the right password waits too.
  SignInThrottleOptions slow;
  // One free failure, so the first wrong guess already starts a wait. maxDelay keeps its default
  // of 60, so that wait is min(60, 3600 * 2^0) = 60 seconds, far more than the next request needs.
  slow.freeFailures = 1;
  slow.firstDelay = 3600;
  // The running routes take the throttle from context_, so the swap holds for the next request,
  // and the new one has none of the failures counted before it.
  context_->signInThrottle = std::make_shared<SignInThrottle>(slow);
  EXPECT_EQ(request("POST", "/oauth2/sso_authorize", {{"client_id", "1"}, {"password", "guess-1"}}).body["error_code"],
            21302);
  // The right password is answered 403 with 10023, not 400 with 21302: the throttle's refusal is
  // told apart from a wrong password.
  auto stopped = request("POST", "/oauth2/sso_authorize", {{"client_id", "1"}, {"password", "wb-pass"}});
  EXPECT_EQ(stopped.status, 403);
  EXPECT_EQ(stopped.body["error_code"], 10023);
  EXPECT_EQ(rows("weibo_grants"), 0);
}

// Guesses at a Weibo user's password from elsewhere, however many, never
// hold its owner's own address; the guessing address stays held.
TEST_F(SignInRoutesTest, WeiboSignOnOfTheOwnerIsNotHeldByGuessesFromElsewhere) {
  WeiboUsers::put(store(), {{"idstr", "5550101"}, {"name", "山野画册"}});
  WeiboUsers::setPassword(store(), "5550101", "wb-pass");
  SignInThrottle& throttle = *context_->signInThrottle;
  // By the default options 30 failures pass lockFailures (20) for this pair and address but stay
  // under accountLockFailures (200).
  for (int i = 0; i < 30; ++i) throttle.failed("weibo-sso:5550101", "10.0.0.66");
  ASSERT_EQ(throttle.check("weibo-sso:5550101", "10.0.0.66"), SignInThrottle::Verdict::Locked);
  auto granted = request("POST", "/oauth2/sso_authorize", {{"client_id", "2718281828"}, {"password", "wb-pass"}});
  EXPECT_EQ(granted.status, 200);
  EXPECT_TRUE(granted.body.contains("access_token"));
  // succeeded() clears only the pair of account and address that signed in, so the other address
  // keeps its lock.
  EXPECT_EQ(throttle.check("weibo-sso:5550101", "10.0.0.66"), SignInThrottle::Verdict::Locked);
}

TEST_F(SignInRoutesTest, RegionCodesAndComplaints) {
  auto regions = request("GET", "/common/phone_code");
  ASSERT_EQ(regions.code(), "");
  ASSERT_TRUE(regions.body["result"].is_array());
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(regions.body["result"][0], (json{{"name", "中国"}, {"code", "+86"}}));

  ASSERT_EQ(request("POST", "/message/send_complain", {{"content", "too slow"}}).code(), "");
  // A complaint without content is accepted and stored with an empty one, after the first in
  // order.
  ASSERT_EQ(request("POST", "/message/send_complain").code(), "");
  EXPECT_EQ(Complaints::all(store()),
            (std::vector<json>{{{"uid", "20001"}, {"content", "too slow"}}, {{"uid", "20001"}, {"content", ""}}}));
  token_ = "unknown";
  EXPECT_NE(request("POST", "/message/send_complain").code(), "") << "only a signed-in caller complains";
}

}  // namespace
}  // namespace parlix::service
