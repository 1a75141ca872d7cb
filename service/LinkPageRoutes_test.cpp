// Link previews come only from the stored pages; joins of an activity are kept.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/FileUtil.h"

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

// The world's pages: a picture file becomes a stored picture named by its id,
// a missing file leaves the page without one, a page without address is skipped.
TEST(LinkPageRoutesTest, WorldPagesAreSeededWithTheirPictures) {
  test::RouteTestFixture f;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("link-pages-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "demo");
  ASSERT_TRUE(base::file::writeAtomically((dir / "demo" / "p.png").string(), std::string_view("\x89PNG fake")));
  const json world = {{"linkPages",
                       {{{"url", "http://a.example/1"}, {"desc", "一"}, {"imgFile", "p.png"}},
                        {{"url", "http://a.example/2"}, {"desc", "二"}, {"imgFile", "missing.png"}},
                        {{"desc", "no address"}},
                        {{"url", "http://a.example/3"}, {"img", "http://pic.example/3.png"}}}}};
  seedLinkPages(*f.store, world, dir.string());
  std::filesystem::remove_all(dir);

  auto first = LinkPages::page(*f.store, "http://a.example/1");
  ASSERT_TRUE(first && first->img);
  ASSERT_TRUE(first->img->starts_with("img://pic/"));
  auto bytes = f.store->fileBytes(first->img->substr(10));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "\x89PNG fake");
  EXPECT_EQ(first->desc, "一");
  auto second = LinkPages::page(*f.store, "http://a.example/2");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->img);
  EXPECT_FALSE(LinkPages::page(*f.store, ""));
  EXPECT_EQ(LinkPages::page(*f.store, "http://a.example/3")->img, "http://pic.example/3.png");
}

}  // namespace link_page_routes_test
}  // namespace parlix::service
