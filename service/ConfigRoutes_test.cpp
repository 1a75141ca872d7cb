// The global configuration and the version file as the client fetches them.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/PropertyList.h"
#include "service/ConfigRoutes.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace config_routes_test {

using nlohmann::json;

// Registration on the fixture's fresh store seeds the defaults, so the reply shows
// service/default-config.json as compiled in. Comparing it with the client's bundled property list
// makes the test fail when only one of the two is edited.
TEST(ConfigRoutesTest, ConfigurationIsTheBundledDefaultAndAPropertyListCanHoldIt) {
  test::RouteTestFixture f;
  registerConfigRoutes(f.server, f.context);
  // Fetched before sign-in: no token.
  auto reply = f.get("/common/config");
  ASSERT_TRUE(reply.ok()) << reply.body;
  const json& config = reply.result();

  // The client keeps the configuration as a property list beside its bundled
  // default; the service starts from the same values.
  auto bundled = base::PropertyList::readFile(std::string(PARLIX_SOURCE_DIR) + "/resources/globalDefaultConfig");
  ASSERT_TRUE(bundled);
  EXPECT_EQ(config, bundled->toJson());
  // A property list has no null type, so a null anywhere in the configuration could not be kept by
  // the client.
  EXPECT_FALSE(base::PlistValue::fromJson(config).containsNull());
  for (const char* key : {"limits", "variables", "switchs", "client_features"}) {
    EXPECT_TRUE(config.contains(key) && config[key].is_object()) << key;
  }
  EXPECT_EQ(config["limits"]["message"]["max"], 3000);
  EXPECT_TRUE(config["variables"]["timeline_cmt_count"].is_number_integer());
  EXPECT_TRUE(config["templates"].is_array());
}

TEST(ConfigRoutesTest, StoredConfigurationAndVersionSurviveARestartAndAreNotReseeded) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("parlix-config-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const json changed = {{"limits", {{"message", {{"max", 10}, {"min", 1}}}}}, {"variables", json::object()}};
  {
    auto store = ServiceStore::open(dir.string());
    ASSERT_TRUE(store);
    seedDefaultConfig(*store);
    // "switchs" comes from the defaults and is absent from `changed`. Were the second registration
    // to merge or reseed, it would reappear and the comparison below would fail.
    EXPECT_TRUE(serviceConfig(*store).contains("switchs"));
    putServiceConfig(*store, changed);
    putServiceVersion(*store, {{"version_name", "9.9"}, {"notes", "faster"}});
  }
  {
    // The first store handle went out of scope with its block, so this one has to read what was
    // written to disk.
    auto store = ServiceStore::open(dir.string());
    ASSERT_TRUE(store);
    test::RouteTestFixture f;
    // Must come before registerConfigRoutes(), which seeds the store it finds in the context and
    // hands that context to its handlers.
    f.context->store = store;
    registerConfigRoutes(f.server, f.context);  // seeds only what is missing
    auto reply = f.get("/common/config");
    ASSERT_TRUE(reply.ok()) << reply.body;
    EXPECT_EQ(reply.result(), changed);
    EXPECT_EQ(f.get("/ios/checkVersion.txt").json, (json{{"version_name", "9.9"}, {"notes", "faster"}}));
  }
  std::filesystem::remove_all(dir);
}

TEST(ConfigRoutesTest, VersionFilesAreBareJsonWithNameAndNotes) {
  test::RouteTestFixture f;
  registerConfigRoutes(f.server, f.context);
  // Both paths share one stored record. The whole body is checked here, not a "result" inside it,
  // because these replies have no envelope.
  for (const char* path : {"/ios/checkVersion.txt", "/ios/checkVersionDebug.txt"}) {
    auto reply = f.get(path);
    EXPECT_EQ(reply.status, 200) << path;
    ASSERT_TRUE(reply.json.is_object()) << path << ": " << reply.body;
    EXPECT_FALSE(reply.json.contains("apistatus")) << path;
    EXPECT_TRUE(reply.json["version_name"].is_string()) << path;
    EXPECT_TRUE(reply.json["notes"].is_string()) << path;
  }
}

}  // namespace
}  // namespace parlix::service
