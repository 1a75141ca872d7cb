// Link previews come only from the stored pages; joins of an activity are kept.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "service/LinkPages.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace link_page_routes_test {

using nlohmann::json;

TEST(LinkPageRoutesTest, StoredPagesAreAnsweredAndAnyOtherAddressIsAnError) {
  test::RouteTestFixture f;
  registerLinkPageRoutes(f.server, f.context);
  LinkPages::addPage(*f.store, {"http://news.example/a", "http://pic.local/p.jpg", "http://news.example/a", "新闻"});
  LinkPages::addPage(*f.store, {"http://bare.example", std::nullopt, std::nullopt, "只有标题"});
  EXPECT_EQ(f.get("/proxy/fetch", {{"url", "http://news.example/a"}}).status, 401);
  const std::string token = f.signIn("10001");

  auto page = f.get("/proxy/fetch", {{"url", "http://news.example/a"}}, token);
  ASSERT_TRUE(page.ok()) << page.body;
  EXPECT_EQ(page.result(),
            (json{{"img", "http://pic.local/p.jpg"}, {"href", "http://news.example/a"}, {"desc", "新闻"}}));
  EXPECT_EQ(f.get("/proxy/fetch", {{"url", "http://bare.example"}}, token).result(), (json{{"desc", "只有标题"}}));

  for (const std::string other : {"http://news.example/b", "http://127.0.0.1:1/", "file:///etc/passwd"}) {
    auto missing = f.get("/proxy/fetch", {{"url", other}}, token);
    EXPECT_FALSE(missing.ok()) << other;
    EXPECT_EQ(missing.json["apistatus"], 0) << other;
  }
  EXPECT_FALSE(f.get("/proxy/fetch", {}, token).ok());
}

TEST(LinkPageRoutesTest, JoiningAnActivityIsRecordedOncePerUser) {
  test::RouteTestFixture f;
  registerLinkPageRoutes(f.server, f.context);
  const std::string token = f.signIn("10001");
  EXPECT_TRUE(f.post("/groups/like/activity/join", {{"id", "f-77"}}, token).ok());
  EXPECT_TRUE(f.post("/groups/like/activity/join", {{"id", "f-77"}}, token).ok());
  EXPECT_FALSE(f.post("/groups/like/activity/join", {}, token).ok());
  int joins = 0;
  f.store->with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT COUNT(*) FROM activity_joins WHERE activity_id = 'f-77' AND uid = '10001'");
    if (s.executeStep()) joins = s.getColumn(0).getInt();
  });
  EXPECT_EQ(joins, 1);
}

}  // namespace link_page_routes_test
}  // namespace parlix::service
