// The catalogue on the real queues: new lists keep arriving while archives
// download over loopback HTTP, unpack on the manager's queue and complete on
// the main queue. However completions and merges interleave, the end state
// is the last list's: each plug-in's folder holds its last version, nothing
// is left downloading, and "plugins.xml" lists what the catalogue holds.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "discover/KRPluginCatalogue.h"
#include "discover/KRPluginsManager.h"
#include "media/test/StickerPackFixtures.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix {
namespace kr_plugins_manager_threads_test {

using nlohmann::json;

constexpr int kPlugins = 6;
constexpr int kVersions = 3;
// Its archive is never there: it must end up dropped.
constexpr int kMissingId = 7;

TEST(KRPluginsManagerThreadsTest, ListsArrivingWhileArchivesDownloadEndInTheLastListsState) {
  base::test::ScopedSandbox sandbox;
  std::map<std::string, std::string> archives;
  for (int id = 1; id <= kPlugins; ++id) {
    for (int v = 0; v < kVersions; ++v) {
      const std::string name = std::to_string(id) + "-" + std::to_string(v);
      const std::string file = sandbox.root() + "/tmp/" + name + ".zip";
      ASSERT_TRUE(test::writeZip(file, {{"app/index.html", name}, {"app/js/a.js", std::string(2000, 'a' + v)}}));
      archives["/p/" + name + ".zip"] = base::file::readString(file).value();
    }
  }
  std::mutex mutex;
  std::mt19937 serverRandom(7);
  httplib::Server server;
  server.Get(R"(/p/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    int delay = 0;
    {
      std::lock_guard lock(mutex);
      delay = int(serverRandom() % 15);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    auto it = archives.find(req.path);
    if (it == archives.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second, "application/zip");
  });
  server.set_keep_alive_max_count(1);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/p/";

  auto manager = std::make_shared<KRPluginsManager>();
  std::mt19937 random(11);
  std::map<int, int> last;  // id -> version of the last list
  for (int round = 0; round < 12; ++round) {
    json data = json::array();
    last.clear();
    for (int id = 1; id <= kPlugins; ++id) {
      const int version = int(random() % kVersions);
      const bool enabled = random() % 5 != 0;
      data.push_back({{"id", id},
                      {"data",
                       {{"enable", enabled ? 1 : 0},
                        {"mtime", version},
                        {"archive", base + std::to_string(id) + "-" + std::to_string(version) + ".zip"}}}});
      if (enabled) last[id] = version;
    }
    data.push_back({{"id", kMissingId}, {"data", {{"enable", 1}, {"mtime", round}, {"archive", base + "missing.zip"}}}});
    manager->mergeReply({{"apistatus", 1}, {"result", {{"data", data}}}});
    base::MainQueue::shared().runFor(double(random() % 40) / 1000.0);
  }
  ASSERT_TRUE(base::MainQueue::shared().runFor(20, [&] { return manager->updatingPlugins().empty(); }));
  // Late completions of stopped downloads change nothing.
  auto drain = [&] {
    bool drained = false;
    manager->afterQueuedWorkForTesting([&] { drained = true; });
    return base::MainQueue::shared().runFor(10, [&] { return drained; });
  };
  ASSERT_TRUE(drain());
  base::MainQueue::shared().runFor(0.3);
  ASSERT_TRUE(drain());

  std::map<int, int> listed;
  for (const auto& record : manager->allPlugins())
    listed[KRPluginCatalogue::pluginId(record).value_or(-1)] = std::stoi(KRPluginCatalogue::mtime(record));
  EXPECT_EQ(listed, last);
  EXPECT_TRUE(manager->updatingPlugins().empty());
  const std::string store = KRPluginsManager::getStorePath();
  for (const auto& [id, version] : last) {
    EXPECT_EQ(base::file::readString(store + "/" + std::to_string(id) + "/index.html"),
              std::to_string(id) + "-" + std::to_string(version))
        << id;
  }
  auto stored = KRPluginCatalogue::read(KRPluginsManager::getStoreFilePath());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, manager->allPlugins());
  // Only plug-in folders and the list: no archive or unpacking folder stays.
  for (const auto& name : base::file::contentsOfDirectory(store).value_or(std::vector<std::string>{}))
    EXPECT_TRUE(name == "plugins.xml" || (base::file::isDirectory(store + "/" + name) && name.find('_') == std::string::npos))
        << name;

  manager.reset();
  base::MainQueue::shared().runFor(0.1);
  server.stop();
  thread.join();
}

}  // namespace kr_plugins_manager_threads_test
}  // namespace parlix
