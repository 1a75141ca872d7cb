// The configured text limits, read one way by every route that bounds a
// text: a missing or non-positive "max" is the route's own bound, any other
// is taken as it stands, and each route counts as its client does.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "service/ConfigRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace text_limits_test {

using nlohmann::json;

// Checks the limit reader and the text counter on their own, then sends texts through the real
// routes to see that they agree with both. The first two tests call textLimitIn and textLength
// with literal inputs. The fixture test writes a new service configuration into the store before
// it sends texts at and past the bound, so it also shows that the routes pick up a limit changed
// after they were registered. Its fallback rounds expect the shipped bound, and its configured
// rounds add Chinese text counted by the route's measure.
TEST(TextLimitsTest, AMissingOrNonPositiveMaxIsTheShippedOne) {
  const struct {
    const char* what;
    json config;
    // Written as {min, max}, so {2, 140} is a minimum of 2 with the fallback maximum. A usable min
    // survives when max falls back, and a min below 0 becomes 0.
    TextLimit limit;
  } cases[] = {
      {"no configuration", json::object(), {0, 140}},
      {"no limits", {{"switchs", json::object()}}, {0, 140}},
      {"limits not an object", {{"limits", json::array()}}, {0, 140}},
      {"no entry", {{"limits", {{"feed", {{"max", 9}}}}}}, {0, 140}},
      {"entry not an object", {{"limits", {{"comment", 30}}}}, {0, 140}},
      {"no max", {{"limits", {{"comment", {{"min", 2}}}}}}, {2, 140}},
      {"max 0", {{"limits", {{"comment", {{"max", 0}, {"min", 1}}}}}}, {1, 140}},
      {"max below 0", {{"limits", {{"comment", {{"max", -4}}}}}}, {0, 140}},
      {"max null", {{"limits", {{"comment", {{"max", nullptr}}}}}}, {0, 140}},
      {"max not a number", {{"limits", {{"comment", {{"max", "many"}}}}}}, {0, 140}},
      {"max as text", {{"limits", {{"comment", {{"max", "30"}}}}}}, {0, 30}},
      {"max 30", {{"limits", {{"comment", {{"max", 30}, {"min", 1}}}}}}, {1, 30}},
      {"max above the shipped", {{"limits", {{"comment", {{"max", 1000}}}}}}, {0, 1000}},
      {"min below 0", {{"limits", {{"comment", {{"max", 30}, {"min", -3}}}}}}, {0, 30}},
  };
  // The last argument is the fallback for a max that can't be used. A numeric string such as "30"
  // is read as 30, while "many" falls back to 140.
  for (const auto& c : cases) EXPECT_EQ(textLimitIn(c.config, "comment", 140), c.limit) << c.what;
}

TEST(TextLimitsTest, EachMeasureCountsAsItsClientDoes) {
  EXPECT_EQ(textLength("abc", TextMeasure::Weighted), 3);
  EXPECT_EQ(textLength("字字", TextMeasure::Weighted), 4);
  EXPECT_EQ(textLength("字字", TextMeasure::Characters), 2);
  // The emoji is one code point but a surrogate pair in UTF-16. Weighted charges 2 for each unit,
  // giving 4, and Characters counts the units, giving 2 rather than 1.
  EXPECT_EQ(textLength("😀", TextMeasure::Weighted), 4) << "two UTF-16 units above 127";
  EXPECT_EQ(textLength("😀", TextMeasure::Characters), 2);
}

// Every route that bounds a text, under each kind of configuration: the
// bound it holds is the one the reader gives, counted by the route's
// measure.
class TextLimitRoutesTest : public ::testing::Test {
 protected:
  // Registration comes first because the feed below is created through a route. That feed and the
  // group give the comment and mark cases real targets, so a refusal there is not down to a
  // missing id.
  void SetUp() override {
    registerAccountRoutes(f.server, f.context);
    registerUserRoutes(f.server, f.context);
    registerGroupRoutes(f.server, f.context);
    registerChatGroupRoutes(f.server, f.context);
    registerFeedRoutes(f.server, f.context);
    ann = f.signIn("10001", {{"nickname", "Ann"}});
    f.signIn("10002", {{"nickname", "Bob"}});
    gid = f.store->createGroup("10001", {{"name", "Crew"}, {"cat1", 1}, {"cat2", 0}});
    auto feed = f.post("/groups/statuses/update", {{"text", "hello"}}, ann);
    ASSERT_TRUE(feed.ok()) << feed.body;
    feedId = base::json::toString(feed.result().value("id", json()));
  }

  test::RouteTestFixture f;
  std::string ann, gid, feedId;
};

TEST_F(TextLimitRoutesTest, EveryRouteHoldsTheBoundTheReaderGives) {
  using Send = std::function<test::RouteTestFixture::Reply(const std::string& text)>;
  const struct {
    const char* entry;
    int64_t shipped;
    TextMeasure measure;
    std::string refusal;
    Send send;
  } routes[] = {
      {"comment", 140, TextMeasure::Weighted, "10014",
       [&](const std::string& t) { return f.post("/groups/comments/create", {{"id", feedId}, {"comment", t}}, ann); }},
      {"feed", 10000, TextMeasure::Characters, "10014",
       [&](const std::string& t) { return f.post("/groups/statuses/update", {{"text", t}}, ann); }},
      {"user_nickname", 40, TextMeasure::Weighted, "10014",
       [&](const std::string& t) { return f.post("/users/update", {{"nickname", t}}, ann); }},
      {"description", 140, TextMeasure::Weighted, "10014",
       [&](const std::string& t) { return f.post("/users/update", {{"description", t}}, ann); }},
      {"group_name", 20, TextMeasure::Weighted, "20718",
       [&](const std::string& t) {
         return f.post("/group/create", {{"name", t}, {"cat1", "1"}, {"cat2", "0"}}, ann);
       }},
      {"group_intra", 500, TextMeasure::Weighted, "20719",
       [&](const std::string& t) {
         // The name is one character of weight 2, well inside its own bound, so the intra text is
         // what decides the refusal.
         return f.post("/group/create", {{"name", "组"}, {"intra", t}, {"cat1", "1"}, {"cat2", "0"}}, ann);
       }},
      {"user_nickname", 40, TextMeasure::Weighted, "10014",
       [&](const std::string& t) {
         return f.post("/groupuser/update_extend", {{"gid", gid}, {"uid", "10001"}, {"mark", t}}, ann);
       }},
      {"add_friend_message", 60, TextMeasure::Weighted, "10014",
       [&](const std::string& t) { return f.post("/graph/following/add", {{"uid", "10002"}, {"msg", t}}, ann); }},
      {"add_friend_reply", 60, TextMeasure::Weighted, "10014",
       [&](const std::string& t) { return f.post("/graph/following/add_reply", {{"uid", "10002"}, {"msg", t}}, ann); }},
  };
  const struct {
    const char* what;
    std::function<json(const char* entry)> config;
    bool configured;  // the bound is the configuration's 12, not the shipped one
  } configs[] = {
      {"no limits", [](const char*) { return json::object(); }, false},
      {"max 0", [](const char* entry) { return json{{"limits", {{entry, {{"max", 0}}}}}}; }, false},
      {"no max", [](const char* entry) { return json{{"limits", {{entry, {{"min", 0}}}}}}; }, false},
      {"max 12", [](const char* entry) { return json{{"limits", {{entry, {{"max", 12}}}}}}; }, true},
  };
  for (const auto& route : routes) {
    // Nine routes under four configurations make 36 rounds on one store, so what an earlier round
    // wrote is still there in later ones.
    for (const auto& config : configs) {
      SCOPED_TRACE(std::string(route.entry) + ", " + config.what);
      putServiceConfig(*f.store, config.config(route.entry));
      const int64_t max = config.configured ? 12 : route.shipped;
      // An 'a' counts 1 in both measures, so this text sits exactly at the bound. The check rules
      // out the length refusal alone; another answer would still pass.
      auto at = route.send(std::string(size_t(max), 'a'));
      EXPECT_NE(at.code(), route.refusal) << "at the bound: " << at.body.substr(0, 200);
      auto past = route.send(std::string(size_t(max) + 1, 'a'));
      EXPECT_EQ(past.code(), route.refusal) << "past the bound: " << past.body.substr(0, 200);
      if (!config.configured) continue;
      // Twelve units: six Chinese characters by weight, twelve by count.
      std::string chinese;
      // Seven characters weigh 14 and break the bound of 12, though a plain count of 7 would fit,
      // so a route using the wrong measure fails here. Under Characters it takes 13.
      for (int i = 0; i < (route.measure == TextMeasure::Weighted ? 7 : 13); ++i) chinese += "字";
      EXPECT_EQ(route.send(chinese).code(), route.refusal) << "one character past, as the client counts";
    }
  }
}

}  // namespace text_limits_test
}  // namespace parlix::service
