// Install and invitation reports, push subscriptions, positions and share
// links as the client sends them.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "service/ConfigRoutes.h"
#include "service/FeedStore.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace shell_routes_test {

using nlohmann::json;

// Drives the routes through a fixture server and checks both the replies and what the store holds
// afterwards. Each test builds its own fixture and registers the routes before its first request,
// so no rows carry over between tests. Signing in gives a token that later requests pass along;
// leaving it out tests the caller who is not signed in. Push replies are judged by the "code" in
// their body, the others by HTTP status, error code or success.
TEST(ShellRoutesTest, InstallReportIsTakenBeforeSignInAndInvitationAfter) {
  test::RouteTestFixture f;
  registerShellRoutes(f.server, f.context);
  EXPECT_TRUE(f.get("/users/client/install", {{"install", "true"}}).ok());
  EXPECT_EQ(f.post("/invite/install/by_weibo", {{"share", "1"}}).status, 401);
  const std::string token = f.signIn("10001");
  EXPECT_TRUE(f.post("/invite/install/by_weibo", {{"share", "1"}, {"follow", "1"}, {"new_install", "0"}}, token).ok());
}

// Install reports are kept up to the service limits' number, the newest,
// whatever address sent them.
TEST(ShellRoutesTest, InstallReportsKeptAreBoundedForTheWholeService) {
  test::RouteTestFixture f;
  registerShellRoutes(f.server, f.context);
  // Set after the routes are registered and still effective, because the handler reads the limits
  // on each call.
  putServiceLimits(*f.store, {{"client_installs", 4}});
  auto rows = [&] {
    return f.store->with([](SQLite::Database& db) {
      // Joins the row count and the lowest id into one text, so a single comparison shows how many
      // rows stayed and which.
      return db.execAndGet("SELECT COUNT(*) || ',' || MIN(id) FROM shell_installs").getString();
    });
  };
  // Ten reports stay below the 30 a minute that one address may send, so the quota does not
  // interfere.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.get("/users/client/install", {{"install", "true"}}).ok()) << i;
  // The ids run from 1 to 10; the last trim deletes up to 10 - 4 = 6, which leaves four rows
  // starting at 7.
  EXPECT_EQ(rows(), "4,7") << "the four newest";
}

// Follows one subscription from none, through creation and replacement, to a second user asking
// for it.
TEST(ShellRoutesTest, PushSubscriptionIsShownAsCreated) {
  test::RouteTestFixture f;
  registerShellRoutes(f.server, f.context);
  const std::string token = f.signIn("10001");
  auto none = f.get("/push/ios/subscribe/show", {{"user_id", "10001"}}, token);
  EXPECT_EQ(none.json["code"], "404");
  // Without a token the wrapper answers before the handler runs, so the code is "401" and not
  // "404".
  EXPECT_EQ(f.get("/push/ios/subscribe/show", {{"user_id", "10001"}}).json["code"], "401");

  auto created = f.post("/push/ios/subscribe/create",
                        {{"user_id", "10001"}, {"device_token", "0aff"}, {"start_time", "8"}, {"end_time", "23"},
                         {"data_type", "63"}},
                        token);
  EXPECT_EQ(created.json["code"], "200");
  auto shown = f.get("/push/ios/subscribe/show", {{"user_id", "10001"}}, token);
  EXPECT_EQ(shown.json["code"], "200");
  // The numbers were sent as text and come back as JSON numbers.
  EXPECT_EQ(shown.json["msg"], (json{{"user_id", "10001"}, {"device_token", "0aff"}, {"start_time", 8},
                                     {"end_time", 23}, {"data_type", 63}}));
  // Without a window, none is kept; another user's subscription is not shown.
  f.post("/push/ios/subscribe/create", {{"user_id", "10001"}, {"device_token", "bb"}, {"data_type", "63"}}, token);
  // No "user_id" is sent, so the caller's own row is shown. The second create replaced it, which
  // cleared the start hour 8.
  EXPECT_FALSE(f.get("/push/ios/subscribe/show", {}, token).json["msg"].contains("start_time"));
  const std::string other = f.signIn("10002");
  EXPECT_EQ(f.get("/push/ios/subscribe/show", {{"user_id", "10001"}}, other).json["code"], "403");
}

// Covers positions first, then a link shared with friends, then the membership and role checks for
// a group.
TEST(ShellRoutesTest, LocationsAreCheckedAndShareLinksPublished) {
  test::RouteTestFixture f;
  registerShellRoutes(f.server, f.context);
  const std::string token = f.signIn("10001");
  EXPECT_TRUE(f.post("/recommend/location/add", {{"longitude", "116.4"}, {"latitude", "39.9"}}, token).ok());
  // One case each for a longitude beyond 180, a latitude that is not a number, and an empty
  // longitude.
  for (const auto& bad : {std::pair<std::string, std::string>{"200", "39.9"}, {"116.4", "x"}, {"", "1"}}) {
    EXPECT_FALSE(f.post("/recommend/location/add", {{"longitude", bad.first}, {"latitude", bad.second}}, token).ok())
        << bad.first << "," << bad.second;
  }
  EXPECT_TRUE(f.post("/recommend/location/delete", {}, token).ok());

  auto shared = f.post("/groups/statuses/share_link",
                       {{"img", "img://pic/p1"}, {"href", "http://example.org/a"}, {"desc", "A page"},
                        {"share_desc", "看看"}, {"proxy_client_id", "demoapp"}},
                       token);
  ASSERT_TRUE(shared.ok()) << shared.body;
  FeedStore feeds(*f.store);
  // The reply carries the id as text, while the feed store looks it up by number.
  auto feed = feeds.feed(std::stoll(shared.result()["id"].get<std::string>()));
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->uid, "10001");
  // Both texts were sent, and "share_desc" wins over "desc".
  EXPECT_EQ(feed->text, "看看");
  // Only into a group the caller belongs to, and only from its feed writing level.
  EXPECT_FALSE(f.post("/groups/statuses/share_link", {{"gid", "999"}, {"href", "http://x"}}, token).ok());
  // The group belongs to another user and sets a writing level that a newly added member does not
  // reach.
  const std::string gid = f.store->createGroup("10009", {{"name", "Managers post"}, {"settings", R"({"STATUS_W_ROLE":3})"}});
  f.store->addMember(gid, "10001");
  EXPECT_EQ(f.post("/groups/statuses/share_link", {{"gid", gid}, {"href", "http://x"}}, token).code(), "20432");
  // The refusal came before anything was written, so the group's timeline is still empty.
  EXPECT_TRUE(feeds.groupTimeline(gid, {}).rows.empty());
  // Only the role changes; the same request then passes, so the earlier refusal was due to the
  // level and not to membership.
  f.store->setRole(gid, "10001", ServiceStore::kRoleAdmin);
  EXPECT_TRUE(f.post("/groups/statuses/share_link", {{"gid", gid}, {"href", "http://x"}}, token).ok());
}

}  // namespace
}  // namespace parlix::service
