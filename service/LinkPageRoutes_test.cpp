// Link previews come only from the stored pages; joins of an activity are kept.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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
  // The values fill url, img, href and desc in that order; body is left out, so the page has only
  // a preview.
  LinkPages::addPage(*f.store, {"http://news.example/a", "http://pic.local/p.jpg", "http://news.example/a", "新闻"});
  LinkPages::addPage(*f.store, {"http://bare.example", std::nullopt, std::nullopt, "只有标题"});
  EXPECT_EQ(f.get("/proxy/fetch", {{"url", "http://news.example/a"}}).status, 401);
  const std::string token = f.signIn("10001");

  auto page = f.get("/proxy/fetch", {{"url", "http://news.example/a"}}, token);
  ASSERT_TRUE(page.ok()) << page.body;
  EXPECT_EQ(page.result(),
            (json{{"img", "http://pic.local/p.jpg"}, {"href", "http://news.example/a"}, {"desc", "新闻"}}));
  // Fields the page lacks are left out of the answer altogether, not sent as null or as empty
  // text.
  EXPECT_EQ(f.get("/proxy/fetch", {{"url", "http://bare.example"}}, token).result(), (json{{"desc", "只有标题"}}));

  // A sibling of a stored page, a local port and a file address all get the same error, as the
  // lookup goes by the exact address and nothing else is tried.
  for (const std::string other : {"http://news.example/b", "http://127.0.0.1:1/", "file:///etc/passwd"}) {
    auto missing = f.get("/proxy/fetch", {{"url", other}}, token);
    EXPECT_FALSE(missing.ok()) << other;
    EXPECT_EQ(missing.json["apistatus"], 0) << other;
  }
  // A request without "url" must fail too, even from a signed-in user.
  EXPECT_FALSE(f.get("/proxy/fetch", {}, token).ok());
}

// The web view's proxy serves a stored page's own body, or a page made of its
// preview; any other address is a 404 page, nothing is fetched or read from disk.
TEST(LinkPageRoutesTest, TheProxyServesOnlyStoredPages) {
  test::RouteTestFixture f;
  registerLinkPageRoutes(f.server, f.context);
  LinkPage withBody{"http://news.example/a", std::nullopt, std::nullopt, "新闻"};
  withBody.body = "<html><body><p>全文</p></body></html>";
  LinkPages::addPage(*f.store, withBody);
  // Each field tests one step of the preview: the img must become a picture route, the desc needs
  // escaping, and the href differs from the url by "?x=1", so finding that text proves the href
  // was shown.
  LinkPages::addPage(*f.store, {"http://pics.example/b", "img://pic/f1", "http://pics.example/b?x=1", "<图>"});

  auto page = f.get("/proxy/redirect", {{"url", "http://news.example/a"}, {"client_id", "c1"}});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.contentType.find("text/html"), std::string::npos);
  EXPECT_EQ(page.body, *withBody.body);

  auto preview = f.get("/proxy/redirect", {{"url", "http://pics.example/b"}, {"client_id", "c1"}});
  EXPECT_EQ(preview.status, 200);
  // The desc serves as the title as well, so markup in it has to arrive escaped there.
  EXPECT_NE(preview.body.find("<title>&lt;图&gt;</title>"), std::string::npos) << preview.body;
  EXPECT_NE(preview.body.find("src=\"/pic/f1/0\""), std::string::npos) << preview.body;
  EXPECT_NE(preview.body.find("http://pics.example/b?x=1"), std::string::npos);

  // A page stored again without a body loses the old one.
  LinkPages::addPage(*f.store, {"http://news.example/a", std::nullopt, std::nullopt, "新闻"});
  // addPage() deletes the old body before it looks for a new one. The proxy therefore falls back
  // to the preview, which holds the desc "新闻" and no longer "全文".
  EXPECT_EQ(f.get("/proxy/redirect", {{"url", "http://news.example/a"}, {"client_id", "c1"}}).body.find("全文"),
            std::string::npos);

  // The service's own pages are sent on to their address, on the host and port asked only.
  const std::string own = f.server.baseUrl() + "/mobile_video/index.html";
  // Only the path is compared with the list of own pages, so a query string does no harm, and the
  // redirect must carry it on unchanged. The landing page is matched by its folder, with
  // "cengfan_12" as a plain last component.
  for (const std::string& page :
       std::vector<std::string>{own, f.server.baseUrl() + "/app/plugin/load?target_id=1&client_id=c",
                                f.server.baseUrl() + "/support?uid=1", f.server.baseUrl() + "/landing/cengfan_12"}) {
    auto onward = f.get("/proxy/redirect", {{"url", page}, {"client_id", "c1"}});
    EXPECT_EQ(onward.status, 302) << page;
    EXPECT_EQ(onward.location, page);
  }
  // Never elsewhere, and never to a route of the API: a link in a message
  // must not have the web view call one.
  const std::string api = f.server.baseUrl();
  for (const std::string& other : std::vector<std::string>{
           "http://127.0.0.1:1/mobile_video/index.html", "http://u:p@" + own.substr(7), "ftp://" + own.substr(7),
           "http://localhost.example/x", api + "/delHistoryMessage?tId=20002&type=simple",
           api + "/groups/statuses/friends_timeline?count=50", api + "/common/config", api + "/proxy/redirect",
           api + "/landing/../delHistoryMessage", api + "/landing/%2e%2e/delHistoryMessage", api + "/landing/",
           api + "/mobile_video/index.html/../../delHistoryMessage", api + "/Support", api + "/"}) {
    auto reply = f.get("/proxy/redirect", {{"url", other}, {"client_id", "c1"}});
    EXPECT_EQ(reply.status, 404) << other;
    EXPECT_TRUE(reply.location.empty()) << other;
  }

  // A missing parameter is answered with 400 before the store is asked. That is why "no client"
  // names a page that was stored above: with a client_id it would be served.
  struct Case {
    const char* what;
    test::RouteTestFixture::Fields query;
    int status;
  } cases[] = {
      {"an unknown page", {{"url", "http://news.example/b"}, {"client_id", "c1"}}, 404},
      {"a local address", {{"url", "http://127.0.0.1:1/"}, {"client_id", "c1"}}, 404},
      {"a file", {{"url", "file:///etc/passwd"}, {"client_id", "c1"}}, 404},
      {"a path", {{"url", "../service.db"}, {"client_id", "c1"}}, 404},
      {"no address", {{"client_id", "c1"}}, 400},
      {"no client", {{"url", "http://news.example/a"}}, 400},
  };
  for (const auto& c : cases) {
    auto reply = f.get("/proxy/redirect", c.query);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_NE(reply.contentType.find("text/html"), std::string::npos) << c.what;
    // "root:" is how a Unix password file usually begins, so finding it would mean that the file
    // address had been opened.
    EXPECT_EQ(reply.body.find("root:"), std::string::npos) << c.what;
  }
}

// The world's pages: a picture file becomes a stored picture named by its id,
// a missing file leaves the page without one, a page without address is skipped.
TEST(LinkPageRoutesTest, WorldPagesAreSeededWithTheirPictures) {
  test::RouteTestFixture f;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("link-pages-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "demo");
  // seedLinkPages() looks for an "imgFile" under "demo" in the folder it is given, so the picture
  // has to lie there. The \x89 escape ends at the P, which is no hex digit.
  ASSERT_TRUE(base::file::writeAtomically((dir / "demo" / "p.png").string(), std::string_view("\x89PNG fake")));
  // Four entries, one for each way through the seeding: a picture file that exists, one that does
  // not, no url, and an img given directly together with a body. The nested braces matter:
  // nlohmann reads a list of pairs that each start with a string as an object.
  const json world = {{"linkPages",
                       {{{"url", "http://a.example/1"}, {"desc", "一"}, {"imgFile", "p.png"}},
                        {{"url", "http://a.example/2"}, {"desc", "二"}, {"imgFile", "missing.png"}},
                        {{"desc", "no address"}},
                        {{"url", "http://a.example/3"}, {"img", "http://pic.example/3.png"}, {"body", "<p>三</p>"}}}}};
  seedLinkPages(*f.store, world, dir.string());
  // The folder is gone before anything is checked, so the picture bytes read below can only come
  // from the store.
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
  // The page itself is still stored; only its img stays unset, because no file id came back for
  // the missing picture.
  EXPECT_FALSE(second->img);
  // Had the entry without a url been stored, it would be found under the empty address.
  EXPECT_FALSE(LinkPages::page(*f.store, ""));
  EXPECT_EQ(LinkPages::page(*f.store, "http://a.example/3")->img, "http://pic.example/3.png");
  EXPECT_EQ(LinkPages::page(*f.store, "http://a.example/3")->body, "<p>三</p>");
  EXPECT_FALSE(first->body);
}

}  // namespace link_page_routes_test
}  // namespace parlix::service
