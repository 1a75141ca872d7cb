#pragma once
// The local catalogue of HTML5 plug-ins. It asks the service for the
// plug-ins of type 5, keeps the enabled records in Documents/plugins/
// "plugins.xml", downloads the archive of every new or changed plug-in and
// makes it the plug-in's folder Documents/plugins/<id>, and keeps the page
// bridge scripts ("cordova.js" and the "plugins" folder) copied from the
// bundle's "www". Every change of the catalogue is posted as
// kPluginChangedNotification (sender: the manager) on the main thread.
//
// Threads: the catalogue and the running downloads belong to the main queue;
// every operation but shareInstance(), the store paths and copyInJs() runs
// there, so no lock guards them. Reading a reply's list, unpacking archives
// and writing "plugins.xml" run on the manager's own serial queue, and each
// ends with a main-queue block that does the bookkeeping. One serial queue
// keeps two unpackings of one plug-in (an old download and its replacement)
// from crossing, and keeps the saves in the order they were made; a new
// download starts only behind what that queue already holds.
//
// Nothing in the application creates the manager yet.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Date.h"
#include "platform/net/HttpClient.h"

namespace parlix {

namespace base {
class SerialQueue;
}

class KRPluginsManager : public std::enable_shared_from_this<KRPluginsManager> {
 public:
  static constexpr std::string_view kPluginChangedNotification = "KR_PLUGIN_CHANGED_NOTIFICATION";
  static constexpr std::string_view kStoreFolderName = "plugins";
  static constexpr std::string_view kStoreFileName = "plugins.xml";
  static constexpr std::string_view kBundleFolderName = "www";
  static constexpr std::string_view kBridgeScriptName = "cordova.js";
  static constexpr std::string_view kBridgeFolderName = "plugins";
  static constexpr std::string_view kPluginGetPath = "/plugin/get";
  static constexpr int32_t kPluginType = 5;
  static constexpr double kRefreshInterval = 43200;
  static constexpr double kDownloadTimeout = 30;
  static constexpr double kDirectRequestTimeout = 30;

  // The HTTP the manager uses for archives and the direct list request; the
  // default is the shared client with completions on the main queue.
  struct Transport {
    std::function<net::RequestId(net::HttpRequest, net::HttpCompletion)> send;
    std::function<void(net::RequestId)> cancel;
    static Transport httpClient();
  };

  explicit KRPluginsManager(Transport transport = Transport::httpClient());
  ~KRPluginsManager();
  KRPluginsManager(const KRPluginsManager&) = delete;
  KRPluginsManager& operator=(const KRPluginsManager&) = delete;

  // The shared manager, made on first use under the slot's lock; the one
  // that made it then refreshes from the service, loads the stored catalogue
  // and refreshes the bridge scripts (on the main queue).
  static KRPluginsManager& shareInstance();
  static std::shared_ptr<KRPluginsManager> shareInstancePtr();
  static void purgeSharedInstance();

  // Asks for type 5 without a limit and marks the start of this refresh.
  void refreshPlugins();
  // refreshPlugins() when the last refresh started more than 12 hours ago
  // (or never did).
  void refreshPluginsIfNeeded();
  // Through the engine under a new tag; what the engine returned. -1 leaves
  // a value out.
  bool getPluginWithType(int32_t type, int32_t limit);
  // Straight to the API host with the HTTP client; always true. A failed
  // request, or a reply that is no list, changes nothing. `tag` only names
  // the request in the log.
  bool getPluginWithType(int32_t type, int32_t limit, int32_t tag);

  // A reply of the list request: read on the manager's queue, then merged on
  // the main queue. A reply without a "result"."data" array changes nothing.
  void mergeReply(const nlohmann::json& reply);

  const std::vector<nlohmann::json>& allPlugins() const { return allPlugins_; }
  // The records whose archives are being downloaded or unpacked.
  std::vector<nlohmann::json> updatingPlugins() const;
  std::optional<base::Date> lastUpdate() const { return lastUpdate_; }

  // The catalogue becomes the content of "plugins.xml" when it can be read.
  void loadLocalPlugins();
  // Writes the catalogue (as it is now) on the manager's queue.
  void saveLocalPlugins();

  // Documents/plugins, created when missing; its "plugins.xml".
  static std::string getStorePath();
  static std::string getStoreFilePath();
  // Copies the bundle's "www/cordova.js" and "www/plugins" into the store
  // when the copy there differs in size or the bundle's is newer. Any thread.
  static void copyInJs();

  // Calls `done` on the main queue once the manager's queue has done what
  // was handed to it before (tests on real threads).
  void afterQueuedWorkForTesting(std::function<void()> done);

 private:
  struct Download {
    nlohmann::json record;
    net::RequestId requestId = 0;
    uint64_t generation = 0;
  };

  void start();
  void applyMerge(std::vector<nlohmann::json> records, std::vector<bool> folderExists);
  void startDownload(const nlohmann::json& record, int32_t id, const std::string& url);
  void downloadFinished(int32_t id, uint64_t generation, bool ok);
  void unpackFinished(int32_t id, uint64_t generation, bool installed);
  // Whether `generation` is still the running download of `id`.
  bool isCurrent(int32_t id, uint64_t generation) const;
  // Takes a plug-in whose download or unpacking failed out of the catalogue.
  void drop(int32_t id);
  void saveIfIdle();
  void postChanged();

  Transport transport_;
  std::shared_ptr<base::SerialQueue> queue_;
  std::vector<nlohmann::json> allPlugins_;
  std::map<int32_t, Download> updatingPluginDic_;
  std::optional<base::Date> lastUpdate_;
  uint64_t nextGeneration_ = 0;
};

}  // namespace parlix
