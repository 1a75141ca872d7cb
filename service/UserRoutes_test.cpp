// Greetings between users: a reply to a greeting or to a friend request, and
// a follow from people nearby with its greeting, each delivered to the other
// person's conversation in the greeting shape.

#include <gtest/gtest.h>

#include <mutex>

#include "sdk/proto/Fenro.pb.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace user_routes_test {

using nlohmann::json;

// One captured delivery, unpacked so that tests compare plain values; type holds the "id" of the
// item's content, such as 50004 for a greeting.
struct Delivered {
  std::string folder;
  std::string to;
  int type = 0;
  json body;
};

// Runs the real user routes against a fixture whose deliver hook records notices instead of
// sending them. SetUp signs in Ann (10001) and Bob (10002) and keeps their session tokens; a test
// posts a form with one of them and then calls take() to see what went out.
class GreetingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.context->deliver = [this](const std::string& folder, const std::string& to, const std::string& meta) {
      wire::Meta item;
      // ASSERT_TRUE returns from this lambda only: an item that cannot be parsed marks the test
      // failed and is not recorded, while the request goes on.
      ASSERT_TRUE(item.ParseFromString(meta));
      const json content = json::parse(item.content());
      // The lock is shared with take(), so a delivery made on another thread than the test's
      // cannot race with the reading of the list.
      std::lock_guard lock(mutex);
      delivered.push_back({folder, to, content.value("id", 0), content["body"]});
    };
    registerUserRoutes(f.server, f.context);
    ann = f.signIn("10001", {{"nickname", "Ann"}});
    bob = f.signIn("10002", {{"nickname", "Bob"}});
  }
  std::vector<Delivered> take() {
    std::lock_guard lock(mutex);
    // Swapping in an empty list means each call returns only what arrived since the one before,
    // which lets the loops and steps below check their own deliveries.
    return std::exchange(delivered, {});
  }

  test::RouteTestFixture f;
  std::mutex mutex;
  std::vector<Delivered> delivered;
  std::string ann, bob;
};

TEST_F(GreetingsTest, AReplyReachesTheOtherPersonInTheConversationItAnswers) {
  // Source "1" must land in conversation 6 as type 50004 and source "0" in conversation 4 as type
  // 50002. The two-space message is trimmed to nothing by the route, so it takes the same default
  // text as a missing one.
  const struct {
    const char* what;
    test::RouteTestFixture::Fields form;
    std::string folder;
    int type;
    std::string text;
  } cases[] = {
      {"a greeting's reply", {{"uid", "10002"}, {"msg", "你好呀"}, {"source", "1"}}, "10002-conv-6", 50004, "你好呀"},
      {"no text is the plain greeting", {{"uid", "10002"}, {"source", "1"}}, "10002-conv-6", 50004, "和你打了个招呼"},
      {"a blank text too", {{"uid", "10002"}, {"msg", "  "}, {"source", "1"}}, "10002-conv-6", 50004,
       "和你打了个招呼"},
      {"a friend request's reply", {{"uid", "10002"}, {"msg", "好的"}, {"source", "0"}}, "10002-conv-4", 50002, "好的"},
      // The writer is the session's user, whatever the form says.
      {"a forged writer", {{"uid", "10002"}, {"msg", "hi"}, {"source", "1"}, {"from", "10003"}}, "10002-conv-6", 50004,
       "hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = f.post("/graph/following/add_reply", c.form, ann);
    ASSERT_TRUE(reply.ok()) << reply.body;
    const auto got = take();
    // Must stay an ASSERT: the lines below index got[0], which does not exist if nothing was
    // delivered.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].folder, c.folder);
    EXPECT_EQ(got[0].to, "10002");
    EXPECT_EQ(got[0].type, c.type);
    EXPECT_EQ(got[0].body.value("type", ""), "greet");
    EXPECT_EQ(got[0].body.value("desc", ""), c.text);
    // Holds for the forged case as well, where the form says "from" 10003, because the route takes
    // the writer from the session.
    EXPECT_EQ(got[0].body["source"].value("id", ""), "10001");
    EXPECT_EQ(got[0].body["source"].value("desc", ""), "Ann");
    EXPECT_EQ(got[0].body["object"].value("id", ""), "10002");
  }
}

TEST_F(GreetingsTest, ARefusedReplyDeliversNothing) {
  // Bob blocks Ann, so only the last case, sent with Ann's token, meets the black list. The others
  // use Cat, whom nobody blocks, so that each refusal has a single cause.
  f.store->addToBlacklist("10002", "10001");
  const std::string cat = f.signIn("10003", {{"nickname", "Cat"}});
  const struct {
    const char* what;
    std::string token;
    test::RouteTestFixture::Fields form;
    std::string code;
  } cases[] = {
      {"no one to reply to", cat, {{"msg", "hi"}}, "10016"},
      {"an unknown user", cat, {{"uid", "99999"}, {"msg", "hi"}}, "20201"},
      {"oneself", cat, {{"uid", "10003"}, {"msg", "hi"}}, "10014"},
      {"a source there is not", cat, {{"uid", "10002"}, {"msg", "hi"}, {"source", "7"}}, "10014"},
      {"black-listed by them", ann, {{"uid", "10002"}, {"msg", "hi"}}, "20306"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.post("/graph/following/add_reply", c.form, c.token).code(), c.code);
  }
  // Without a token the request is turned away as not signed in, so the HTTP status is checked
  // here rather than a route's error code.
  EXPECT_EQ(f.post("/graph/following/add_reply", {{"uid", "10002"}}).status, 401);
  // take() was not called earlier in this test, so this one check covers every refused request
  // above.
  EXPECT_TRUE(take().empty());
}

TEST_F(GreetingsTest, AFollowFromPeopleNearbyCarriesItsGreeting) {
  // Drains the recorded deliveries into "folder:text" strings in order of arrival, so one
  // comparison checks the conversation, the text, the order and that nothing extra was sent.
  auto folders = [&] {
    std::vector<std::string> out;
    for (const auto& d : take()) out.push_back(d.folder + ":" + d.body.value("desc", ""));
    return out;
  };
  ASSERT_TRUE(f.post("/graph/following/add", {{"uid", "10002"}, {"msg", "嗨"}, {"source_type", "near_user"}}, ann).ok());
  // The route sends the new-fan notice before the greeting, and the expected list depends on that
  // order.
  EXPECT_EQ(folders(), (std::vector<std::string>{"10002-conv-4:Ann 关注了你", "10002-conv-6:嗨"}));
  // From elsewhere, or without a text, only the new-fan notice.
  const std::string cat = f.signIn("10003", {{"nickname", "Cat"}});
  ASSERT_TRUE(f.post("/graph/following/add", {{"uid", "10002"}, {"msg", "嗨"}, {"source_type", "group"}}, cat).ok());
  EXPECT_EQ(folders(), (std::vector<std::string>{"10002-conv-4:Cat 关注了你"}));
  // Bob follows back with the nearby source but no message, so the route skips the greeting and
  // Ann gets the notice alone.
  ASSERT_TRUE(f.post("/graph/following/add", {{"uid", "10001"}, {"source_type", "near_user"}}, bob).ok());
  EXPECT_EQ(folders(), (std::vector<std::string>{"10001-conv-4:Bob 关注了你"}));
}

}  // namespace user_routes_test
}  // namespace parlix::service
