// The plug-in catalogue: open to callers without a session, one type at a
// time up to a limit, archive URLs on this service that serve the stored
// zips (and nothing else), and the demo plug-in zipped from its folder.

#include "service/PluginCatalogueRoutes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/FileUtil.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace plugin_catalogue_routes_test {

using nlohmann::json;

// Exercises the catalogue through the route fixture: plug-ins are stored with putCataloguePlugin
// or seedPluginCatalogue, then read back through the list and archive routes. Both tests register
// the routes on the fixture's server before the first request. The helper here reduces a reply's
// data array to its ids, with -1 for an item that has none, so that a whole list, order included,
// is checked in one comparison.
std::vector<int64_t> ids(const json& data) {
  std::vector<int64_t> out;
  for (const auto& item : data) out.push_back(item.value("id", int64_t(-1)));
  return out;
}

TEST(PluginCatalogueRoutesTest, TheListOfOneTypeWithArchivesServedHere) {
  test::RouteTestFixture f;
  registerPluginCatalogueRoutes(f.server, f.context);
  const base::Data zip = {'P', 'K', 3, 4, 'z'};
  // The ids go in as 12, 3, 40, so the expected {3, 12} shows that the list is ordered by id and
  // not by insertion. Plug-in 40 has another type and must turn up only when no type is asked for.
  ASSERT_TRUE(putCataloguePlugin(*f.store, 12, 5, {{"enable", 1}, {"mtime", "7"}}, zip));
  ASSERT_TRUE(putCataloguePlugin(*f.store, 3, 5, {{"enable", 0}, {"mtime", "1"}}, std::nullopt));
  ASSERT_TRUE(putCataloguePlugin(*f.store, 40, 2, {{"enable", 1}}, base::Data{'P', 'K'}));

  auto listed = f.get("/plugin/get", {{"type", "5"}});
  ASSERT_TRUE(listed.ok()) << listed.body;
  EXPECT_EQ(ids(listed.result()["data"]), (std::vector<int64_t>{3, 12}));
  // Index 1 is plug-in 12. The whole object is compared, so a stored field that is lost or altered
  // fails here as well as a wrong URL.
  EXPECT_EQ(listed.result()["data"][1]["data"],
            (json{{"enable", 1}, {"mtime", "7"}, {"archive", f.server.baseUrl() + "/plugin/archive/12.zip"}}));
  EXPECT_FALSE(listed.result()["data"][0]["data"].contains("archive")) << "no archive stored";

  EXPECT_EQ(ids(f.get("/plugin/get", {{"type", "5"}, {"limit", "1"}}).result()["data"]), std::vector<int64_t>{3});
  EXPECT_EQ(ids(f.get("/plugin/get").result()["data"]), (std::vector<int64_t>{3, 12, 40}));
  EXPECT_EQ(ids(f.get("/plugin/get", {{"type", "9"}}).result()["data"]), std::vector<int64_t>{});
  // A type that is no number has to be refused; ignoring it would list every type.
  EXPECT_FALSE(f.get("/plugin/get", {{"type", "five"}}).ok());

  auto archive = f.get("/plugin/archive/12.zip");
  EXPECT_EQ(archive.status, 200);
  EXPECT_EQ(archive.contentType, "application/zip");
  EXPECT_EQ(archive.body, std::string(zip.begin(), zip.end()));
  // 3 is a stored plug-in without an archive and 99 an unknown one. The others are malformed
  // names: no ".zip", a negative id, an escaped path step and no id at all.
  for (const char* missing : {"/plugin/archive/3.zip", "/plugin/archive/99.zip", "/plugin/archive/12",
                              "/plugin/archive/-12.zip", "/plugin/archive/..%2F12.zip", "/plugin/archive/"})
    EXPECT_EQ(f.get(missing).status, 404) << missing;
}

TEST(PluginCatalogueRoutesTest, TheDemoPluginIsZippedFromItsFolder) {
  test::RouteTestFixture f;
  registerPluginCatalogueRoutes(f.server, f.context);
  auto text = base::file::readString(PARLIX_SERVICE_DEMO_WORLD);
  ASSERT_TRUE(text);
  const std::string baseDir = std::filesystem::path(PARLIX_SERVICE_DEMO_WORLD).parent_path().string();
  seedPluginCatalogue(*f.store, json::parse(*text), baseDir);

  auto listed = f.get("/plugin/get", {{"type", "5"}});
  ASSERT_TRUE(listed.ok());
  // An ASSERT, because the next line indexes the second item.
  ASSERT_EQ(ids(listed.result()["data"]), (std::vector<int64_t>{501, 502}));
  EXPECT_EQ(listed.result()["data"][1]["data"]["enable"], 0);
  auto archive = f.get("/plugin/archive/501.zip");
  ASSERT_EQ(archive.status, 200);
  EXPECT_TRUE(archive.body.starts_with("PK"));
  // Entry names are stored as they are: everything lies in the folder "vote/".
  for (const char* name : {"vote/", "vote/index.html", "vote/js/vote.js"})
    EXPECT_NE(archive.body.find(name), std::string::npos) << name;

  EXPECT_FALSE(zipFolder(baseDir + "/demo/plugins/missing", "missing"));
  // Here the top name is at fault, not the folder: "../vote" would place entries outside the
  // directory the zip is unpacked into.
  EXPECT_FALSE(zipFolder(baseDir + "/demo/plugins/vote", "../vote"));
}

}  // namespace plugin_catalogue_routes_test
}  // namespace parlix::service
