// Web-client sessions as the web client and the phone reach them over HTTP:
// a code signs in once, only with the caller's own authorisation, and the
// phone is told over the channel.

#include <gtest/gtest.h>

#include <httplib.h>

#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "service/ConfigRoutes.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/AuthCodes.h"
#include "service/WebSessions.h"

namespace parlix::service {
namespace web_session_routes_test {

using nlohmann::json;

// Talks to the routes over HTTP on the loopback address, with a temporary store behind them and
// two signed-in users, Ann as 1001 and Bob as 1002. Notices the routes would send to a phone are
// collected in notices_ instead.
class WebSessionRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    // The login route calls this before it returns its answer, so by the time a test has the reply
    // the notice is already in the list.
    context_->notify = [this](const std::string& to, const json& notice) { notices_.push_back({to, notice}); };
    registerWebSessionRoutes(server_, context_);
    registerSignInRoutes(server_, context_);
    ASSERT_TRUE(server_.start());
    store().putAccount({"ann", "pw", "1001"});
    store().putAccount({"bob", "pw", "1002"});
    ann_ = store().openSession("1001").token;
    bob_ = store().openSession("1002").token;
  }

  ServiceStore& store() { return *context_->store; }

  // The reply's "result", or the error code as {"error": code}.
  json call(const std::string& method, const std::string& path, const httplib::Params& params,
            const std::string& token = "") {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "MAuth " + token);
    // A GET carries its parameters in the query and a POST as form fields, so the cases can name
    // them the same way.
    auto r = method == "GET" ? c.Get(path + "?" + httplib::detail::params_to_query_str(params), headers)
                             : c.Post(path, headers, params);
    if (!r) return "no reply";
    json body = base::json::parse(r->body).value_or(json());
    // Only an apistatus of 1 unwraps the result. A plain false from a route thus stays apart from
    // an error, which comes back as an object.
    if (body.value("apistatus", 0) == 1) return body.value("result", json());
    return {{"error", body["result"].value("error_code", std::string("?"))}};
  }

  std::string askForCode() {
    json answer = call("POST", "/web/login_code", {});
    EXPECT_EQ(answer.value("qr", ""), "PXQR-login://" + answer.value("code", ""));
    return answer.value("code", "");
  }

  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
  std::string ann_, bob_;
  std::vector<std::pair<std::string, json>> notices_;
};

TEST_F(WebSessionRoutesTest, ACodeSignsInOnceWithTheCallersOwnAuthorisation) {
  const std::string code = askForCode();
  // 12 random bytes, written as two hex digits each.
  ASSERT_EQ(code.size(), 24u);
  EXPECT_NE(askForCode(), code) << "every web client gets its own code";
  EXPECT_EQ(call("GET", "/web/login_state", {{"code", code}}), json({{"state", "waiting"}}));

  struct Case {
    std::string what, code, header, field;
    json answer;
  };
  // The order matters: three refusals first, which must leave the code waiting, then the one that
  // uses it, then Bob with valid authorisation of his own, who comes too late. The first case has
  // a good token in the field but none in the header, and the second has tokens of two different
  // users.
  const Case cases[] = {
      {"no session", code, "", "MAuth " + ann_, {{"error", std::string(kErrorNotSignedIn)}}},
      {"someone else's authorisation", code, ann_, "MAuth " + bob_, {{"error", std::string(kErrorNotSignedIn)}}},
      {"an unknown code", "feedbeef", ann_, "MAuth " + ann_, false},
      {"the code", code, ann_, "MAuth " + ann_, true},
      {"the code again", code, bob_, "MAuth " + bob_, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call("POST", "/login_by_code", {{"param", c.code}, {"Authorization", c.field}}, c.header), c.answer);
  }
  // Still Ann's uid, so Bob's late attempt changed nothing.
  EXPECT_EQ(call("GET", "/web/login_state", {{"code", code}}), json({{"state", "signed_in"}, {"uid", "1001"}}));
  ASSERT_EQ(notices_.size(), 1u) << "only the sign-in is told";
  EXPECT_EQ(notices_[0].first, "1001");
  EXPECT_EQ(notices_[0].second.value("type", 0), 1027);

  // Bob has no signed-in web session, so nothing is ended for him and Ann's stays until her own
  // call.
  EXPECT_EQ(WebSessions::signOutAll(store(), "1002"), 0);
  EXPECT_EQ(WebSessions::signOutAll(store(), "1001"), 1);
  EXPECT_EQ(call("GET", "/web/login_state", {{"code", code}}), json({{"state", "signed_out"}}));
  // Signing in needs a row that is still waiting, and this one is signed out. Ann's phone
  // authorisation itself is still good, hence false and not an error.
  EXPECT_EQ(call("POST", "/login_by_code", {{"param", code}, {"Authorization", "MAuth " + ann_}}, ann_), false)
      << "an ended session does not come back";
}

// Waiting codes are stored rows: past the service limits' number waiting,
// from every address together, no more are made until some are used.
TEST_F(WebSessionRoutesTest, WaitingCodesAreBoundedForTheWholeService) {
  putServiceLimits(store(), {{"waiting_web_codes", 3}});
  std::vector<std::string> codes;
  for (int i = 0; i < 3; ++i) codes.push_back(askForCode());
  // The fourth request in a minute, where one address may make 20.
  EXPECT_EQ(call("POST", "/web/login_code", {}), json({{"error", std::string(kErrorSystem)}}))
      << "the address is far within its share: the service's bound holds";
  // Signing in takes the first code out of the waiting ones, leaving two of three, so the next
  // request fits.
  EXPECT_EQ(call("POST", "/login_by_code", {{"param", codes[0]}, {"Authorization", "MAuth " + ann_}}, ann_), true);
  EXPECT_EQ(askForCode().size(), 24u) << "a used code no longer waits";
}

// A code nobody scans within its lifetime waits no more and makes room.
TEST(WebSessionsTest, ExpiredCodesMakeRoom) {
  // Set up before the store and the codes, so that their times come from the clock that is
  // advanced below.
  base::test::TaskEnvironment env;
  auto store = ServiceStore::openTemporary();
  ASSERT_TRUE(store);
  ASSERT_TRUE(WebSessions::issue(*store, 2));
  ASSERT_TRUE(WebSessions::issue(*store, 2));
  EXPECT_FALSE(WebSessions::issue(*store, 2));
  // One second past the lifetime. The next issue first deletes both expired rows, then counts none
  // waiting.
  env.advance(WebSessions::kCodeLifetimeSeconds + 1);
  EXPECT_TRUE(WebSessions::issue(*store, 2));
}

TEST_F(WebSessionRoutesTest, ComplaintsAreKeptPerUser) {
  // Refused without a session, so this call adds nothing to the two counted below.
  EXPECT_EQ(call("POST", "/message/send_complain", {}), json({{"error", std::string(kErrorNotSignedIn)}}));
  call("POST", "/message/send_complain", {}, ann_);
  // The same user complaining twice gives two entries; the second doesn't replace the first.
  call("POST", "/message/send_complain", {}, ann_);
  const auto kept = Complaints::all(store());
  ASSERT_EQ(kept.size(), 2u);
  for (const auto& complaint : kept) EXPECT_EQ(complaint.value("uid", ""), "1001");
}

}  // namespace
}  // namespace parlix::service
