// The plug-in catalogue against the local service seeded with the demo world:
// a refresh through the engine downloads the demo plug-in's archive from the
// service, unpacks it into Documents/plugins/<id>, saves "plugins.xml" and
// posts the change; the disabled one never comes and a hostile archive
// leaves nothing behind. The direct request then finds nothing to fetch.

#include <gtest/gtest.h>

#include "discover/KRPluginCatalogue.h"
#include "discover/KRPluginsManager.h"
#include "discover/test/DemoWorldScreenTest.h"
#include "media/test/StickerPackFixtures.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "service/ApiServer.h"
#include "service/PluginCatalogueRoutes.h"
#include "service/ServiceHost.h"

namespace parlix {
namespace kr_plugins_manager_e2e_test {

class KRPluginsManagerE2eTest : public test::DemoWorldScreenTest {
 protected:
  void SetUp() override {
    DemoWorldScreenTest::SetUp();
    store = sandbox_.root() + "/Documents/plugins";
    observation = base::ScopedObservation(
        base::NotificationCenter::defaultCenter(),
        base::NotificationCenter::defaultCenter().addObserver(
            std::string(KRPluginsManager::kPluginChangedNotification), nullptr,
            [this](const base::Notification&) { ++notifications; }));
  }
  void TearDown() override {
    observation.reset();
    manager.reset();
    DemoWorldScreenTest::TearDown();
  }

  // Every file under `folder`, relative to the sandbox.
  std::vector<std::string> filesUnder(const std::string& folder) const {
    return test::filesUnder(folder, sandbox_.root());
  }
  std::vector<int> ids(const std::vector<nlohmann::json>& records) const {
    std::vector<int> out;
    for (const auto& r : records) out.push_back(KRPluginCatalogue::pluginId(r).value_or(-1));
    return out;
  }

  std::string store;
  std::shared_ptr<KRPluginsManager> manager;
  base::ScopedObservation observation;
  int notifications = 0;
};

TEST_F(KRPluginsManagerE2eTest, ARefreshInstallsTheDemoPluginFromTheService) {
  // Beside the demo's plug-ins, one whose archive climbs out of its folder.
  const std::string hostile = sandbox_.root() + "/tmp/hostile.zip";
  ASSERT_TRUE(test::writeZip(hostile, {{"evil/index.html", "x"}, {"evil/../../../../escaped.js", "x"}}));
  ASSERT_TRUE(service::putCataloguePlugin(host_->store(), 503, 5, {{"enable", 1}, {"mtime", "1"}},
                                          base::file::readData(hostile)));

  manager = std::make_shared<KRPluginsManager>();
  manager->refreshPlugins();
  ASSERT_TRUE(waitFor([&] {
    return notifications >= 1 && manager->updatingPlugins().empty() &&
           KRPluginCatalogue::read(store + "/plugins.xml").has_value();
  }));
  EXPECT_EQ(host_->api().lastRequest("/plugin/get")->query, "type=5");
  EXPECT_EQ(ids(manager->allPlugins()), std::vector<int>{501}) << "502 is disabled, 503 would not unpack";
  EXPECT_EQ(ids(*KRPluginCatalogue::read(store + "/plugins.xml")), std::vector<int>{501});
  EXPECT_EQ(base::file::readString(store + "/501/index.html"),
            base::file::readString(PARLIX_SOURCE_DIR "/service/demo/plugins/vote/index.html"));
  EXPECT_EQ(filesUnder(store), (std::vector<std::string>{"/Documents/plugins/501/index.html",
                                                         "/Documents/plugins/501/js/vote.js",
                                                         "/Documents/plugins/plugins.xml"}));
  for (const auto& file : filesUnder(sandbox_.root())) EXPECT_EQ(file.find("escaped"), std::string::npos) << file;
  EXPECT_GE(notifications, 3) << "the merge, the installed plug-in, the dropped one";

  // The same list straight from the API host: nothing new to fetch.
  const size_t archives = host_->api().requestCount("/plugin/archive/501.zip");
  EXPECT_EQ(archives, 1u);
  const int before = notifications;
  EXPECT_TRUE(manager->getPluginWithType(5, -1, 1));
  // The merge, then the dropped one tried again and dropped again.
  ASSERT_TRUE(waitFor([&] { return notifications >= before + 2 && manager->updatingPlugins().empty(); }));
  EXPECT_EQ(host_->api().requestCount("/plugin/archive/503.zip"), 2u);
  EXPECT_EQ(host_->api().requestCount("/plugin/archive/501.zip"), archives);
  EXPECT_EQ(ids(manager->allPlugins()), std::vector<int>{501});
}

}  // namespace kr_plugins_manager_e2e_test
}  // namespace parlix
