// The host agreeing to a meal applicant ("/cengfan/agree") against a real
// store over loopback HTTP: who may, what is stored, what the reply and the
// applicant's notice carry, and who reads the phone number afterwards.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/base/test/TaskEnvironment.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace meal_agree_routes_test {

using nlohmann::json;

// In seconds; the fixture's TaskEnvironment is started with it.
constexpr int64_t kTenOClock = 1772330400;

const std::string kHost = "10001";
const std::string kAnn = "10002";
const std::string kBob = "10003";
const std::string kCat = "10004";

// One delivery as the tests look at it: the receiver, and the sender and parsed JSON content taken
// from the serialized wire::Meta.
struct Notice {
  std::string to;
  std::string from;
  json content;
};

// Gives each test a meal of kHost's to which Ann and Bob have applied, while Cat is signed in but
// has not. Requests go through the HTTP routes, `feeds` looks at the same store directly, and
// `notices` collects what the service delivers.
class MealAgreeRoutesTest : public ::testing::Test {
 protected:
  MealAgreeRoutesTest() {
    // Takes the place of real delivery, and is set before the routes are registered and used.
    // ASSERT_TRUE is allowed inside because the lambda returns nothing; the constructor around it
    // cannot use it, hence the EXPECT_TRUE on the joins.
    f.context->deliver = [this](const std::string&, const std::string& to, const std::string& meta) {
      wire::Meta item;
      ASSERT_TRUE(item.ParseFromString(meta));
      std::lock_guard lock(noticesMutex);
      notices.push_back({to, item.from(), json::parse(item.content())});
    };
    registerFeedRoutes(f.server, f.context);
    host = f.signIn(kHost, {{"name", "老板娘"}, {"phone", "13900000001"}});
    ann = f.signIn(kAnn, {{"name", "Ann"}, {"phone", "13900000002"}});
    bob = f.signIn(kBob, {{"name", "Bob"}, {"phone", "13900000003"}});
    cat = f.signIn(kCat, {{"name", "Cat"}, {"phone", "13900000004"}});
    json text = {{"topic", "周五火锅"}, {"expense", 1}, {"goal", 2}, {"state", 6},
                 {"start_time", serviceDate(ServiceStore::now() + 3 * 3600)}};
    FeedStore::Feed feed;
    feed.uid = kHost;
    feed.text = text.dump();
    // The meal goes straight into the store, so the tests do not depend on a route for creating
    // one.
    meal = feeds.addMeal(feed, "周五火锅");
    for (const auto& token : {ann, bob}) {
      auto joined = f.post("/cengfan/join", {{"id", std::to_string(meal)}, {"msg", "算我一个"}}, token);
      EXPECT_TRUE(joined.ok()) << joined.body;
    }
    // Whatever the joins delivered is dropped, so each test counts notices from zero.
    notices.clear();
  }

  // An id of 0 stands for the fixture's own meal.
  test::RouteTestFixture::Reply agree(const std::string& uid, const std::string& token, int64_t id = 0) {
    return f.post("/cengfan/agree", {{"id", std::to_string(id ? id : meal)}, {"uid", uid}}, token);
  }
  // Read from the store and not from a reply: 1 is an applicant still waiting, 2 one the host has
  // agreed to. Comparing whole maps also catches a row too many or too few, whatever the order of
  // the rows.
  std::map<std::string, int64_t> enrollTypes() const {
    std::map<std::string, int64_t> out;
    for (const auto& a : feeds.applicants(meal, {}).rows) out[a.uid] = a.enrollType;
    return out;
  }
  // The phone numbers the list gives the caller, by applicant.
  std::map<std::string, std::string> phonesFor(const std::string& token) {
    std::map<std::string, std::string> out;
    auto reply = f.get("/cengfan/joinusers", {{"id", std::to_string(meal)}}, token);
    EXPECT_TRUE(reply.ok()) << reply.body;
    if (!reply.ok()) return out;
    // An applicant without a "telephone" gets an empty string here, so a number left out and an
    // empty one look the same to the tests.
    for (const auto& u : reply.result().at("users"))
      out[u.at("user").value("id", "")] = u.value("telephone", "");
    return out;
  }

  // Members are built in the order they are declared: the environment before the fixture, and
  // `feeds` after `f`, since it is made from f.store.
  base::test::TaskEnvironment env{double(kTenOClock)};
  test::RouteTestFixture f;
  FeedStore feeds{*f.store};
  std::mutex noticesMutex;  // the service delivers on its own threads
  std::vector<Notice> notices;
  std::string host, ann, bob, cat;
  int64_t meal = 0;
};

TEST_F(MealAgreeRoutesTest, TheHostAgreesOnceAndTheApplicantHearsOfIt) {
  auto reply = agree(kAnn, host);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(reply.result().at("telephone"), "13900000002");
  // Only Ann's row moves from 1 to 2; agreeing to one applicant must not touch the other.
  EXPECT_EQ(enrollTypes(), (std::map<std::string, int64_t>{{kAnn, 2}, {kBob, 1}}));

  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].to, kAnn);
  EXPECT_EQ(notices[0].from, "7");
  const json body = notices[0].content.at("body");
  EXPECT_EQ(body.at("type"), "cengfan_agree");
  EXPECT_EQ(body.at("source").at("id"), kHost);
  EXPECT_EQ(body.at("object").at("type"), "cengfan");
  EXPECT_EQ(body.at("object").at("href"), "fenro://showfeed?feedid=" + std::to_string(meal) + "&type=cengfan");
  EXPECT_NE(notices[0].content.dump().find("周五火锅"), std::string::npos);

  // Again: the same answer, nothing changes and nobody is told twice.
  auto again = agree(kAnn, host);
  ASSERT_TRUE(again.ok()) << again.body;
  EXPECT_EQ(again.result().at("telephone"), "13900000002");
  // Still the one notice from the first call, as `notices` was not cleared in between.
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(enrollTypes(), (std::map<std::string, int64_t>{{kAnn, 2}, {kBob, 1}}));

  // The host reads the number of the one he agreed to; nobody else reads any.
  EXPECT_EQ(phonesFor(host), (std::map<std::string, std::string>{{kAnn, "13900000002"}, {kBob, ""}}));
  for (const auto& token : {ann, bob, cat})
    for (const auto& [uid, phone] : phonesFor(token)) EXPECT_EQ(phone, "") << uid;
}

// Calling the meal off tells each applicant, accepted or waiting, once and
// with the host's reason; nobody applies to it afterwards.
TEST_F(MealAgreeRoutesTest, CancellingTellsEveryApplicantOnceAndClosesTheMeal) {
  // Accepting Ann first leaves one applicant in each state, so the cancellation has to reach both
  // kinds. The notice of the agreement is then cleared away.
  ASSERT_TRUE(agree(kAnn, host).ok());
  notices.clear();
  auto refused = f.post("/cengfan/cancel", {{"id", std::to_string(meal)}, {"msg", "临时加班"}}, ann);
  EXPECT_FALSE(refused.ok()) << "only the host";
  EXPECT_TRUE(notices.empty());

  auto cancelled = f.post("/cengfan/cancel", {{"id", std::to_string(meal)}, {"msg", "临时加班"}}, host);
  ASSERT_TRUE(cancelled.ok()) << cancelled.body;
  // Keyed by receiver, the map would hide a second notice to the same person: two for Ann and one
  // for Bob still give two keys. The count of `notices` after the loop settles that.
  std::map<std::string, json> told;
  for (const auto& n : notices) {
    EXPECT_EQ(n.from, "7") << "on the meal notices";
    told[n.to] = n.content.at("body");
  }
  ASSERT_EQ(told.size(), 2u) << "the accepted and the waiting applicant";
  for (const auto& who : {kAnn, kBob}) {
    SCOPED_TRACE(who);
    const json& body = told[who];
    EXPECT_EQ(body.value("type", ""), "cengfan_cancel");
    // The text is put together from the meal's title and the "msg" of the cancel request.
    EXPECT_EQ(body.value("desc", ""), "取消了饭局「周五火锅」：临时加班");
    EXPECT_EQ(body.at("source").value("id", ""), kHost);
    EXPECT_EQ(body.at("object").value("href", ""), "fenro://showfeed?feedid=" + std::to_string(meal) + "&type=cengfan");
  }
  EXPECT_EQ(notices.size(), 2u);

  // Calling it off again tells nobody twice; nobody applies any more.
  notices.clear();
  // This second call carries no "msg"; it succeeds, yet must not overwrite the stored reason with
  // an empty one.
  ASSERT_TRUE(f.post("/cengfan/cancel", {{"id", std::to_string(meal)}}, host).ok());
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(feeds.feed(meal)->props.value("cancel_msg", ""), "临时加班") << "the first reason stands";
  // Cat has not applied before, so the refusal is due to the meal being called off and not to an
  // earlier application.
  EXPECT_EQ(f.post("/cengfan/join", {{"id", std::to_string(meal)}, {"msg", "还有位置吗"}}, cat).code(), "20438");
  EXPECT_EQ(enrollTypes().count(kCat), 0u);
}

TEST_F(MealAgreeRoutesTest, RefusalsStoreNothingAndTellNobody) {
  json otherText = {{"topic", "别人的局"}, {"state", 6}};
  FeedStore::Feed other;
  other.uid = kCat;
  other.text = otherText.dump();
  // This meal is Cat's, so kHost, though a host elsewhere, has no say in it.
  const int64_t othersMeal = feeds.addMeal(other, "别人的局");
  FeedStore::Feed plain;
  plain.uid = kHost;
  plain.text = "一条普通动态";
  // Stored with addFeed() and not addMeal(): the id exists and belongs to kHost, but no meal
  // stands behind it.
  const int64_t plainFeed = feeds.addFeed(plain);

  // The forms are written out instead of using agree(), which always sends both fields, as some
  // cases leave one out. The codes tell the reasons apart: 20439 when the caller is not the meal's
  // host, 20440 when the uid has not applied, 20430 when the id leads to no meal. An empty code
  // asks only for a refusal.
  struct Case {
    const char* what;
    test::RouteTestFixture::Fields fields;
    std::string token;
    std::string code;
  } cases[] = {
      {"an applicant agreeing to himself", {{"id", std::to_string(meal)}, {"uid", kAnn}}, ann, "20439"},
      {"a stranger", {{"id", std::to_string(meal)}, {"uid", kAnn}}, cat, "20439"},
      {"the host of another meal", {{"id", std::to_string(othersMeal)}, {"uid", kAnn}}, host, "20439"},
      {"someone who never applied", {{"id", std::to_string(meal)}, {"uid", kCat}}, host, "20440"},
      {"the host himself", {{"id", std::to_string(meal)}, {"uid", kHost}}, host, "20440"},
      {"an unknown invitation", {{"id", "999999"}, {"uid", kAnn}}, host, "20430"},
      {"a feed that is no invitation", {{"id", std::to_string(plainFeed)}, {"uid", kAnn}}, host, "20430"},
      {"no invitation", {{"uid", kAnn}}, host, "20430"},
      {"no applicant", {{"id", std::to_string(meal)}}, host, ""},
  };
  for (const auto& c : cases) {
    auto reply = f.post("/cengfan/agree", c.fields, c.token);
    EXPECT_FALSE(reply.ok()) << c.what;
    if (!c.code.empty()) EXPECT_EQ(reply.code(), c.code) << c.what << reply.body;
    // Most cases name Ann, so her number is the one that could slip into an error text.
    EXPECT_EQ(reply.body.find("13900000002"), std::string::npos) << c.what << ": no number in a refusal";
  }
  // Checked once after all cases: both applicants are still waiting, so no refused call changed a
  // row on its way.
  EXPECT_EQ(enrollTypes(), (std::map<std::string, int64_t>{{kAnn, 1}, {kBob, 1}}));
  EXPECT_TRUE(notices.empty());
  EXPECT_FALSE(f.post("/cengfan/agree", {{"id", std::to_string(meal)}, {"uid", kAnn}}, "").ok()) << "signed out";
}

// Two agreements sent at once from two threads: both succeed, the row is
// accepted once and the applicant is told once.
TEST_F(MealAgreeRoutesTest, TwoAgreementsAtOnceOnRealThreadsTellTheApplicantOnce) {
  // Each thread writes its own element and both are joined before the replies are read, so the
  // array needs no lock.
  test::RouteTestFixture::Reply replies[2];
  {
    std::thread first([&] { replies[0] = agree(kBob, host); });
    std::thread second([&] { replies[1] = agree(kBob, host); });
    first.join();
    second.join();
  }
  // Which call gets there first is left open, so both replies must satisfy the same checks: the
  // later one gets the number as well, not an error.
  for (const auto& reply : replies) {
    ASSERT_TRUE(reply.ok()) << reply.body;
    EXPECT_EQ(reply.result().at("telephone"), "13900000003");
  }
  EXPECT_EQ(enrollTypes(), (std::map<std::string, int64_t>{{kAnn, 1}, {kBob, 2}}));
  std::lock_guard lock(noticesMutex);
  // Two notices here would mean that both calls had taken Bob for still waiting.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].to, kBob);
}

}  // namespace meal_agree_routes_test
}  // namespace parlix::service
