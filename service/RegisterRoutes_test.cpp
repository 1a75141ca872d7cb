// Verification codes and phone binding as a client asks for them over HTTP:
// the code the service issued binds the phone; a wrong, used, stale or
// over-tried code does not.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include <httplib.h>

#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace register_routes_test {

using nlohmann::json;

// Shared by the HTTP tests and those that call AuthCodes directly, so codes issued in the store
// can be redeemed through the route.
constexpr const char* kPhone = "+8613911112222";
// Where the tests' own requests come from.
constexpr const char* kAddress = "127.0.0.1";

// Runs a real server on a temporary store and talks to it over HTTP as one signed-in user. Tests
// may also reach into the store directly, which is how they learn the code that a user would read
// from a message.
class RegisterRoutesTest : public ::testing::Test {
 protected:
  // The store has to be in the context before the routes are registered, and the routes are in
  // place before the server starts. The session token opened last is sent with each post.
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    registerRegisterRoutes(server_, context_);
    registerAccountRoutes(server_, context_);
    ASSERT_TRUE(server_.start());
    store().putAccount({"ann", "pw", "1001"});
    token_ = store().openSession("1001").token;
  }

  ServiceStore& store() { return *context_->store; }

  // The error code of the reply ("" for success).
  std::string post(const std::string& path, const httplib::Params& params) {
    // Each call makes its own client, so several threads can post at once without sharing a
    // connection.
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    auto r = c.Post(path, {{"Authorization", "MAuth " + token_}}, params);
    // Distinct from "", which stands for success, so a lost connection can't pass for a code that
    // was accepted.
    if (!r) return "no reply";
    json body = base::json::parse(r->body).value_or(json());
    if (body.value("apistatus", 0) == 1) return "";
    // A failure without an error code gives "?", which no expectation matches.
    return body["result"].value("error_code", std::string("?"));
  }

  std::string bind(const std::string& code) {
    return post("/register/bind/phone", {{"phone", kPhone}, {"auth_code", code}});
  }

  // A missing user or phone reads as "", the value expected before anything is bound.
  std::string phoneOfAnn() { return base::json::stringForKey(store().user("1001").value_or(json::object()), "phone"); }

  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
  std::string token_;
};

// Follows one code through its life: issued, survived by a wrong try, used for the binding, and
// then refused although it is the right one.
TEST_F(RegisterRoutesTest, TheIssuedCodeBindsThePhoneOnce) {
  ASSERT_EQ(post("/register/auth_code", {{"phone", kPhone}}), "");
  auto code = AuthCodes::liveCodeForTesting(store(), kPhone);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->size(), 6u);

  // Chosen to differ from the issued code whatever that is: "000000" unless the code is just that,
  // then "111111". The tests below do the same.
  const std::string wrong = *code == "000000" ? "111111" : "000000";
  EXPECT_EQ(bind(wrong), "20105");
  EXPECT_EQ(phoneOfAnn(), "");
  EXPECT_EQ(bind(*code), "") << "a wrong try before does not spoil the code";
  EXPECT_EQ(phoneOfAnn(), kPhone);
  EXPECT_EQ(bind(*code), "20105") << "a code is used up by the binding";
}

TEST_F(RegisterRoutesTest, MalformedNumbersAreRefusedWithTheInvalidPhoneCode) {
  for (const char* phone : {"", "+86 139 1111 2222", "139-1111", "abc", "+86"}) {
    SCOPED_TRACE(phone);
    EXPECT_EQ(post("/register/auth_code", {{"phone", phone}}), "20205");
    // A refused number must leave nothing behind, so no code may exist for it either.
    EXPECT_FALSE(AuthCodes::liveCodeForTesting(store(), phone));
  }
}

// Wrong tries from elsewhere, however many, leave the code to its owner at
// her own address; past the tries from all addresses together, an address
// that missed gets no more, so a guess from many addresses takes a new one
// each time.
TEST(AuthCodesTest, OthersWrongTriesNeverUseUpTheOwnersCode) {
  base::test::TaskEnvironment env;
  auto store = ServiceStore::openTemporary();
  ASSERT_TRUE(store);
  const std::string code = AuthCodes::issue(*store, kPhone).value_or("");
  const std::string wrong = code == "000000" ? "111111" : "000000";
  for (int i = 0; i < AuthCodes::kMaxWrongTries; ++i)
    EXPECT_FALSE(AuthCodes::consume(*store, kPhone, wrong, "10.0.0.66"));
  // The right code is now refused for this address, which shows that the refusal comes from the
  // count and not from the code.
  EXPECT_FALSE(AuthCodes::consume(*store, kPhone, code, "10.0.0.66")) << "that address used up its tries";
  for (int a = 0; a < AuthCodes::kMaxWrongTriesOverall; ++a)
    EXPECT_FALSE(AuthCodes::consume(*store, kPhone, wrong, "10.0.1." + std::to_string(a)));
  EXPECT_FALSE(AuthCodes::consume(*store, kPhone, code, "10.0.1.0")) << "past the whole count, one that missed is done";
  EXPECT_TRUE(AuthCodes::consume(*store, kPhone, code, "10.0.0.7")) << "the owner's own address";
}

TEST_F(RegisterRoutesTest, TooManyWrongTriesVoidTheCodeForTheirAddress) {
  const std::string code = AuthCodes::issue(store(), kPhone).value_or("");
  const std::string wrong = code == "000000" ? "111111" : "000000";
  for (int i = 0; i < AuthCodes::kMaxWrongTries; ++i) EXPECT_FALSE(AuthCodes::consume(store(), kPhone, wrong, kAddress));
  EXPECT_FALSE(AuthCodes::consume(store(), kPhone, code, kAddress));
  EXPECT_EQ(bind(code), "20105");
}

// Six threads send the same right code. Checking the code and using it up must therefore be one
// step, or two of them could both succeed.
TEST_F(RegisterRoutesTest, OneCodeBindsOnceWhenSentFromManyClientsAtOnce) {
  const std::string code = AuthCodes::issue(store(), kPhone).value_or("");
  std::vector<std::future<std::string>> tries;
  // Capturing `code` by reference is sound because it is declared before `tries`: the futures,
  // which wait for their threads when destroyed, go first.
  for (int i = 0; i < 6; ++i) tries.push_back(std::async(std::launch::async, [&] { return bind(code); }));
  int bound = 0;
  for (auto& t : tries) {
    ASSERT_EQ(t.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // post() gives "" for success, so this adds one for each binding that went through.
    bound += t.get().empty();
  }
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(phoneOfAnn(), kPhone);
}

// Checks the lifetime from both sides, one second before its end and one second after, and moves
// the clock by hand instead of waiting.
TEST(AuthCodesTest, ACodeLastsItsLifetimeAndANewOneReplacesIt) {
  base::test::TaskEnvironment env;
  auto store = ServiceStore::openTemporary();
  ASSERT_TRUE(store);
  const std::string first = AuthCodes::issue(*store, kPhone).value_or("");
  env.advance(AuthCodes::kFirstWaitSeconds);
  const std::string second = AuthCodes::issue(*store, kPhone).value_or("");
  ASSERT_FALSE(second.empty());
  // Two codes may come out equal by chance; the old one would then rightly be accepted, so the
  // check is made only when they differ.
  if (first != second) EXPECT_FALSE(AuthCodes::consume(*store, kPhone, first, kAddress)) << "replaced";

  // The wait after the second code is kWaitSeconds and no longer kFirstWaitSeconds, so a shorter
  // step here would leave `fresh` empty.
  env.advance(AuthCodes::kWaitSeconds);
  const std::string fresh = AuthCodes::issue(*store, kPhone).value_or("");
  env.advance(AuthCodes::kLifetimeSeconds - 1);
  EXPECT_TRUE(AuthCodes::consume(*store, kPhone, fresh, kAddress));

  const std::string stale = AuthCodes::issue(*store, kPhone).value_or("");
  ASSERT_FALSE(stale.empty());
  env.advance(AuthCodes::kLifetimeSeconds + 1);
  EXPECT_FALSE(AuthCodes::consume(*store, kPhone, stale, kAddress));
}

// Asking again neither skips the wait nor gives fresh tries: a brute force
// gets kMaxWrongTries guesses per window, however many codes it asks for.
TEST(AuthCodesTest, ReissuedCodesKeepTheWrongTriesAndTheWaits) {
  base::test::TaskEnvironment env;
  auto store = ServiceStore::openTemporary();
  ASSERT_TRUE(store);
  auto first = AuthCodes::issue(*store, kPhone);
  ASSERT_TRUE(first);
  EXPECT_FALSE(AuthCodes::issue(*store, kPhone)) << "within the first wait";
  // One character can never equal a code of six, so no comparison with the issued code is needed.
  const std::string wrong = "x";
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(AuthCodes::consume(*store, kPhone, wrong, kAddress));

  env.advance(AuthCodes::kFirstWaitSeconds);
  auto second = AuthCodes::issue(*store, kPhone);
  ASSERT_TRUE(second);
  for (int i = 3; i < AuthCodes::kMaxWrongTries; ++i) EXPECT_FALSE(AuthCodes::consume(*store, kPhone, wrong, kAddress));
  EXPECT_FALSE(AuthCodes::consume(*store, kPhone, *second, kAddress)) << "the earlier code's wrong tries still count";
  env.advance(AuthCodes::kFirstWaitSeconds);
  EXPECT_FALSE(AuthCodes::issue(*store, kPhone)) << "later codes wait longer";

  // Starts at two for the codes issued above; the loop then asks after every full wait until the
  // window's limit stops it, and later rounds get nothing.
  int issued = 2;
  for (int round = 0; round < 10; ++round) {
    env.advance(AuthCodes::kWaitSeconds);
    if (auto code = AuthCodes::issue(*store, kPhone)) {
      ++issued;
      EXPECT_FALSE(AuthCodes::consume(*store, kPhone, *code, kAddress)) << "no fresh tries within the window";
    }
  }
  EXPECT_EQ(issued, AuthCodes::kMaxCodesPerWindow) << "codes per phone per window";

  // A new window starts afresh, and old messages leave the inbox.
  env.advance(AuthCodes::kInboxKeptSeconds);
  auto code = AuthCodes::issue(*store, kPhone);
  ASSERT_TRUE(code);
  EXPECT_TRUE(AuthCodes::consume(*store, kPhone, *code, kAddress));
  // Only the message just sent is left, so the earlier ones were removed and not merely hidden by
  // a newer code.
  EXPECT_EQ(AuthCodes::inbox(*store, kPhone).size(), 1u);
}

// The routes that send codes answer "too frequent" instead of sending, and
// one address asks only so often whatever the phones.
TEST_F(RegisterRoutesTest, CodesAreRefusedWhenAskedTooOften) {
  EXPECT_EQ(post("/register/auth_code", {{"phone", kPhone}}), "");
  EXPECT_EQ(post("/register/auth_code", {{"phone", kPhone}}), "10034");
  EXPECT_EQ(AuthCodes::inbox(store(), kPhone).size(), 1u);
  std::string last;
  // Twelve different numbers, 13900001000 to 13900001011, so no phone's wait gets in the way. The
  // two posts above passed the quota check as well, which makes 14 requests against the 10 allowed
  // in a minute.
  for (int i = 0; i < 12; ++i) last = post("/register/auth_code", {{"phone", "1390000" + std::to_string(1000 + i)}});
  EXPECT_EQ(last, "10033");
}

}  // namespace
}  // namespace parlix::service
