// What callers may make the service keep: every field has a cap, a caller
// has a share of each storing route, the visit log keeps a recent window,
// and text that is not UTF-8 is a bad parameter wherever it comes.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "service/AccessRules.h"
#include "service/ConfigRoutes.h"
#include "service/Routes.h"
#include "service/SupportWebPages.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace request_bounds_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

constexpr const char* kAnn = "10001";
constexpr const char* kBob = "10002";

// GoogleTest builds a new fixture object for every test, so the server, with the shares its filter
// has counted, starts over each time and no test spends another's share.
class RequestBoundsTest : public ::testing::Test {
 protected:
  // The default configuration is seeded because limits such as the 70 units of a signature are
  // read from it. Message routes are left to the one test that calls them.
  void SetUp() override {
    registerAccountRoutes(f.server, f.context);
    registerGroupRoutes(f.server, f.context);
    registerSignInRoutes(f.server, f.context);
    registerSupportWebPages(f.server, f.context);
    registerUserRoutes(f.server, f.context);
    registerChatGroupRoutes(f.server, f.context);
    seedDefaultConfig(*f.store);
    ann = f.signIn(kAnn, {{"nickname", "Ann"}});
    f.signIn(kBob, {{"nickname", "Bob"}});
    gid = f.store->createGroup(kAnn, {{"name", "Crew"}, {"cat1", 2}, {"cat2", 0}});
  }

  // The table's name becomes part of the SQL text, as a name cannot be bound like a value; pass
  // literals here.
  size_t rows(const std::string& table) {
    return f.store->with([&](SQLite::Database& db) {
      return size_t(db.execAndGet("SELECT COUNT(*) FROM " + table).getInt64());
    });
  }

  // The service limits with one entry changed.
  void limit(const std::string& section, const std::string& key, int64_t value) {
    // Takes the whole set of limits, changes one entry and puts the whole back, so the others stay
    // as they were. The request filter reads the limits anew for every request, and the change
    // holds from the next call on.
    json limits = serviceLimits(*f.store);
    limits[section][key] = value;
    putServiceLimits(*f.store, limits);
  }

  test::RouteTestFixture f;
  // Ann's token, sent with the calls made as her; `gid` below is the group she owns.
  std::string ann;
  std::string gid;
};

// "a" repeated, or a Chinese character (two units) repeated.
std::string ascii(size_t n) { return std::string(n, 'a'); }
// Each of these characters is three bytes in UTF-8 but counts as two units, so chinese(35) is 105
// bytes and 70 units. That keeps limits in units apart from caps in bytes.
std::string chinese(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "字";
  return s;
}

// All cases act as Ann on one profile and one group, in order. An accepted value replaces the one
// before it, and the checks after the loop see the last accepted one, so moving cases around can
// change what is expected there.
TEST_F(RequestBoundsTest, EachFieldIsTakenAtItsBoundAndRefusedPastIt) {
  struct Case {
    const char* name;
    const char* path;
    Fields fields;
    bool stored;
  };
  // Fills the note so that the whole JSON text, not just the note, is 16384 bytes long: the frame
  // takes 11, which leaves 16373 letters.
  const std::string props = [&](size_t total) {
    const std::string frame = R"({"note":""})";
    return R"({"note":")" + ascii(total - frame.size()) + R"("})";
  }(16384);
  // Here the note alone has 16384 letters, and the frame's 11 bytes bring the text to 16395, past
  // the cap.
  const std::string overProps = R"({"note":")" + ascii(16384) + R"("})";
  const Case cases[] = {
      // The configuration's "description" allows 70 units: 35 Chinese characters.
      {"signature at its limit", "/users/update", {{"description", chinese(35)}}, true},
      {"signature past its limit", "/users/update", {{"description", chinese(35) + "a"}}, false},
      {"signature of 200,000 bytes", "/users/update", {{"description", ascii(200000)}}, false},
      {"school at its cap", "/users/update", {{"school", ascii(120)}}, true},
      {"school past its cap", "/users/update", {{"school", ascii(121)}}, false},
      {"company past its cap", "/users/update", {{"company", ascii(121)}}, false},
      {"career past its cap", "/users/update", {{"career", ascii(121)}}, false},
      {"interests at their cap", "/users/update", {{"interests", ascii(600)}}, true},
      {"interests past their cap", "/users/update", {{"interests", ascii(601)}}, false},
      {"url past its cap", "/users/update", {{"url", ascii(513)}}, false},
      {"a field no route names, past the cap of any field", "/users/update", {{"pad", ascii(65537)}}, false},
      {"gender m", "/users/update", {{"gender", "m"}}, true},
      {"gender f", "/users/update", {{"gender", "f"}}, true},
      {"gender of any other text", "/users/update", {{"gender", "x"}}, false},
      {"gender empty", "/users/update", {{"gender", ""}}, false},
      {"gender in the older code", "/users/update", {{"gender", "1"}}, true},
      {"nickname of letters", "/users/update", {{"nickname", "Mei"}}, true},
      {"nickname of blanks and invisible characters", "/users/update", {{"nickname", "\u3000\u200b "}}, false},
      {"nickname of a filler character", "/users/update", {{"nickname", "\u3164"}}, false},
      {"nickname with a NUL", "/users/update", {{"nickname", std::string("a\0b", 3)}}, false},
      {"nickname with a line break", "/users/update", {{"nickname", "a\nb"}}, false},
      {"group props at their cap", "/group/update_props", {{"gid", gid}, {"props", props}}, true},
      {"group props past their cap", "/group/update_props", {{"gid", gid}, {"props", overProps}}, false},
      // "add_friend_message" and "add_friend_reply" allow 30 units.
      {"friend request text past its limit", "/graph/following/add", {{"uid", kBob}, {"msg", chinese(15) + "a"}}, false},
      {"friend request text at its limit", "/graph/following/add", {{"uid", kBob}, {"msg", chinese(15)}}, true},
      {"friend reply text at its limit", "/graph/following/add_reply", {{"uid", kBob}, {"msg", ascii(30)}}, true},
      {"friend reply text past its limit", "/graph/following/add_reply", {{"uid", kBob}, {"msg", ascii(31)}}, false},
      // A member's name in a group follows "user_nickname": 20 units.
      {"group nickname at its limit", "/groupuser/update_extend", {{"gid", gid}, {"uid", kAnn}, {"mark", chinese(10)}}, true},
      {"group nickname past its limit", "/groupuser/update_extend",
       {{"gid", gid}, {"uid", kAnn}, {"mark", chinese(10) + "a"}}, false},
      {"complaint at its cap", "/message/send_complain", {{"content", ascii(2000)}}, true},
      {"complaint past its cap", "/message/send_complain", {{"content", ascii(2001)}}, false},
  };
  for (const Case& c : cases) {
    auto reply = f.post(c.path, c.fields, ann);
    if (c.stored) {
      EXPECT_TRUE(reply.ok()) << c.name << ": " << reply.body.substr(0, 300);
    } else {
      // The refusal must look the same whether the filter finds too many bytes, as with "pad", or
      // the route finds too many units, as with a signature of 71.
      EXPECT_EQ(reply.status, 400) << c.name;
      EXPECT_EQ(reply.code(), "10014") << c.name << ": " << reply.body.substr(0, 300);
    }
  }
  // What was refused left nothing behind.
  auto profile = f.store->user(kAnn).value();
  // The nicknames refused after "Mei" would show here if one of them had been written before it
  // was checked.
  EXPECT_EQ(profile["nickname"], "Mei");
  // The last gender accepted was the older "1", so reading "m" back shows that the code was turned
  // into the letter when it was saved.
  EXPECT_EQ(profile["gender"], "m") << "kept as clients write it";
  EXPECT_EQ(profile["description"], chinese(35));
  EXPECT_EQ(profile["school"], ascii(120));
  EXPECT_EQ(rows("complaints"), 1u);
}

// Each save of a group's props is within its cap, and so is what the saves
// of different keys make up together.
TEST_F(RequestBoundsTest, AGroupsPropsStayWithinTheirCapAcrossSaves) {
  // Saves one key with 12000 letters, 12008 bytes as JSON, which is well within the cap of a
  // single save. What is refused below can then only be the sum.
  auto save = [&](const std::string& key) {
    return f.post("/group/update_props", {{"gid", gid}, {"props", json{{key, ascii(12000)}}.dump()}}, ann);
  };
  ASSERT_TRUE(save("a").ok());
  // Two keys, about 24000 bytes, still fit together; the third would bring about 36000.
  ASSERT_TRUE(save("b").ok());
  auto third = save("c");
  EXPECT_EQ(third.code(), "10014") << third.body.substr(0, 200);
  // Saving "a" again replaces its value, so the group still holds two keys and the sum does not
  // grow.
  EXPECT_TRUE(save("a").ok()) << "a key saved again takes no more room";
  const json props = groupProps(f.store->group(gid).value());
  EXPECT_FALSE(props.contains("c"));
  EXPECT_EQ(props["b"], ascii(12000));
}

TEST_F(RequestBoundsTest, FeedbackDetailsHaveCapsAsTheTextHas) {
  const struct {
    const char* field;
    size_t cap;
  } caps[] = {{"uid", 64}, {"telephone", 32}, {"px_device", 128}, {"px_system", 128}, {"px_network", 64},
              {"px_version", 64}};
  // The loop posts twelve times from one address, and the share of this route is ten a minute
  // unless changed. Raising it keeps the share from deciding any reply here.
  limit("writes_per_minute", "POST /support", 100);
  for (const auto& c : caps) {
    auto at = f.post("/support", {{"content", "help"}, {c.field, ascii(c.cap)}});
    EXPECT_EQ(at.status, 200) << c.field;
    // Success is told by the thanks in the body, since the status alone would not show that the
    // feedback was taken.
    EXPECT_NE(at.body.find("感谢"), std::string::npos) << c.field;
    auto past = f.post("/support", {{"content", "help"}, {c.field, ascii(c.cap + 1)}});
    EXPECT_EQ(past.code(), "10014") << c.field;
  }
  const auto kept = feedbackReceived(*f.store);
  // Each of the six fields brings one accepted post and one refused, so six are kept, in the order
  // sent; the second is the one with the telephone.
  ASSERT_EQ(kept.size(), std::size(caps));
  EXPECT_EQ(kept[1].details["telephone"], ascii(32));
}

TEST_F(RequestBoundsTest, ACallerHasAShareOfEachStoringRoute) {
  struct Case {
    const char* name;
    const char* route;  // as the limits name it
    const char* path;
    Fields fields;
    bool signedIn;
    int64_t share;
    const char* refusal;
  };
  const Case cases[] = {
      {"anonymous feedback, by address", "POST /support", "/support", {{"content", "help"}}, false, 10, "10033"},
      {"complaints, by caller", "POST /message/send_complain", "/message/send_complain", {{"content", "spam"}}, true,
       10, "10034"},
      {"any other POST, by caller", "*", "/users/update", {{"school", "Mit"}}, true, 4, "10034"},
  };
  // The first two cases run against the shares the service comes with, and the "*" case sets its
  // own. Changing "*" does not touch the complaints, whose route has an entry by itself.
  for (const Case& c : cases) {
    if (std::string(c.route) == "*") limit("writes_per_minute", "*", c.share);
    const std::string token = c.signedIn ? ann : std::string();
    for (int64_t i = 0; i < c.share; ++i) {
      auto reply = f.post(c.path, c.fields, token);
      ASSERT_EQ(reply.status, 200) << c.name << " #" << i + 1 << ": " << reply.body.substr(0, 200);
    }
    auto over = f.post(c.path, c.fields, token);
    EXPECT_EQ(over.status, 429) << c.name;
    // The code tells which count ran out: 10033 is that of the address, for callers without a
    // session, and 10034 that of the signed-in caller.
    EXPECT_EQ(over.code(), c.refusal) << c.name;
  }
  // The eleventh call was refused before it reached the route, so it left no row.
  EXPECT_EQ(feedbackReceived(*f.store).size(), 10u);
  EXPECT_EQ(rows("complaints"), 10u);

  // Another caller's share is his own.
  const std::string bob = f.signIn(kBob, {{"nickname", "Bob"}});
  // Ann's share of complaints is spent by now; Bob's is counted under his own uid and is still
  // whole.
  EXPECT_TRUE(f.post("/message/send_complain", {{"content", "spam"}}, bob).ok());
}

// A GET route that stores takes from the same share as a POST (clearing a
// history keeps a row a conversation); a GET that only reads takes none.
TEST_F(RequestBoundsTest, GetRoutesThatStoreTakeTheShareAndReadsDoNot) {
  // The filter looks up the storing routes at each request, so a route registered as late as this
  // is counted as well.
  registerMessageRoutes(f.server, f.context);
  limit("writes_per_minute", "*", 3);
  for (int i = 0; i < 3; ++i) {
    auto cleared = f.get("/delHistoryMessage", {{"tId", std::to_string(20000 + i)}}, ann);
    ASSERT_EQ(cleared.status, 200) << i << ": " << cleared.body;
  }
  auto over = f.get("/delHistoryMessage", {{"tId", "20009"}}, ann);
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.code(), "10034");
  // One row for each of the conversations 20000 to 20002, and none for 20009, which was past the
  // share.
  EXPECT_EQ(rows("history_starts"), 3u);
  // Five reads go beyond the share of three and still pass, even though the same caller has just
  // spent hers on another route.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.get("/users/show", {{"uid", kBob}}, ann).status, 200) << i;
}

// Calls that arrive together on the server's threads take one share: no
// more get through than it holds.
TEST_F(RequestBoundsTest, CallsAtOnceGetNoMoreThanTheShare) {
  // Four threads make five calls each, twenty in all for a share of ten. A reply of any other kind
  // is counted in neither number, so the two exact checks would also catch that.
  std::atomic<int> taken{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto reply = f.post("/message/send_complain", {{"content", "spam"}}, ann);
        if (reply.ok()) ++taken;
        else if (reply.code() == "10034") ++refused;
      }
    });
  }
  // Joining comes first: the counts are final only then, and destroying a std::thread that is
  // still joinable ends the program.
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(taken.load(), 10);
  EXPECT_EQ(refused.load(), 10);
  EXPECT_EQ(rows("complaints"), 10u);
}

TEST_F(RequestBoundsTest, TheVisitLogKeepsOnlyTheRecentVisits) {
  // This limit is a plain number at the top level and not an entry of a section, so the `limit`
  // helper cannot set it.
  json limits = serviceLimits(*f.store);
  limits["web_page_visits"] = 3;
  putServiceLimits(*f.store, limits);
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(f.get("/terms", {{"pad", std::to_string(i)}}).status, 200);
  const auto visits = webPageVisits(*f.store, "/terms");
  ASSERT_EQ(visits.size(), 3u);
  EXPECT_EQ(visits[0].query["pad"], "5");
  EXPECT_EQ(visits[2].query["pad"], "7");
  // Counting the table itself shows that visits 1 to 4 are gone from it and not merely left out
  // when the log is read.
  EXPECT_EQ(rows("web_page_visits"), 3u);
}

TEST_F(RequestBoundsTest, TextThatIsNotUtf8IsABadParameterWhereverItComes) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "a" and
  // "b" are hex digits; written in one piece the second escape would swallow them.
  const std::string bad = "\xFF\xFE" "ab";
  // The first byte opens a sequence of two, but the second is an ordinary "(" and not a
  // continuation byte.
  const std::string cut = "\xC3\x28";
  struct Case {
    const char* name;
    std::function<test::RouteTestFixture::Reply()> send;
  };
  const Case cases[] = {
      {"form nickname", [&] { return f.post("/users/update", {{"nickname", bad}}, ann); }},
      {"form school", [&] { return f.post("/users/update", {{"school", cut}}, ann); }},
      {"form field name", [&] { return f.post("/users/update", {{cut, "x"}}, ann); }},
      {"query of a route", [&] { return f.get("/common/phone_code", {{"uid", bad}}, ann); }},
      {"query of a page", [&] { return f.get("/terms", {{"pad", cut}}); }},
      {"feedback form", [&] { return f.post("/support", {{"content", "help"}, {"uid", bad}}); }},
      {"multipart text field",
       [&] { return f.upload("/users/update", "background_image", "\xFF\xD8 not a picture", {{"school", cut}}, ann); }},
  };
  for (const Case& c : cases) {
    auto reply = c.send();
    EXPECT_EQ(reply.status, 400) << c.name << ": " << reply.body.substr(0, 200);
    EXPECT_EQ(reply.code(), "10014") << c.name;
    // For the case with a bad field name the filter puts "?" in the message instead of the name,
    // so the words before it are what can be checked.
    EXPECT_TRUE(reply.body.find("bad parameter") != std::string::npos) << c.name;
  }
  // The filter refuses before any route runs, so the profile, the visit log and the feedback must
  // all be untouched.
  EXPECT_FALSE(f.store->user(kAnn).value().contains("school"));
  EXPECT_TRUE(webPageVisits(*f.store, "/terms").empty());
  EXPECT_TRUE(feedbackReceived(*f.store).empty());

  // A file part is bytes, not text: it is the picture's check that refuses it.
  auto file = f.upload("/users/update", "background_image", "\xFF\xD8 not a picture", {{"school", "Mit"}}, ann);
  // The file is the same as in the multipart case above, but the school is valid now and the
  // request reaches the route. The picture's refusal comes inside a successful reply, as an
  // "error" entry of the result, which is why no code is checked.
  EXPECT_EQ(file.result().value("error", ""), "图片无法识别") << file.body.substr(0, 200);
}

}  // namespace request_bounds_test
}  // namespace parlix::service
