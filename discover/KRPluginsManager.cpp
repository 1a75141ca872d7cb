/*
 * Keeps the plug-in catalogue and the folders on disk in step with the lists the service sends. A
 * reply is read on the serial queue, merged on the main queue, and leads to one download per
 * archive the merge plan asks for; each finished download is unpacked on the serial queue and
 * settled back on the main queue. Every download carries a generation number, and a step whose
 * generation is no longer the one in `updatingPluginDic_` is dropped. Blocks that come back to the
 * manager hold it weakly, so it may go away between any two steps.
 */
#include "discover/KRPluginsManager.h"

#include <algorithm>

#include "Engine/Common/PathHelper.h"
#include "Engine/KorvaleEngine.h"
#include "discover/KRPluginArchive.h"
#include "discover/KRPluginCatalogue.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/Url.h"

namespace parlix {

namespace kr_plugins_manager {

base::SharedInstance<KRPluginsManager>& slot() {
  static auto& instance = base::SharedInstance<KRPluginsManager>::forProcess();
  return instance;
}

// The newest modification date of a file, or of the files under a folder
// (a folder's own date moves whenever a file is written in it).
base::Date newestModification(const std::string& path) {
  if (!base::file::isDirectory(path))
    return base::file::modificationDate(path).value_or(base::Date::distantPast());
  // Starting from the distant past means that a folder without files never counts as newer than
  // anything.
  base::Date newest = base::Date::distantPast();
  for (const auto& name : base::file::contentsOfDirectory(path).value_or(std::vector<std::string>{}))
    newest = std::max(newest, newestModification(path + "/" + name));
  return newest;
}

// The bundle's copy is due when the sizes differ (nothing there counts as 0)
// or the bundle's is newer.
bool needsCopy(const std::string& from, const std::string& to) {
  if (base::file::totalSize(from) != base::file::totalSize(to)) return true;
  // The existence test matters for an empty source: 0 bytes against a missing copy compare equal
  // above, yet the copy is still due. With equal sizes, an edited script is noticed only by its
  // later date.
  return !base::file::exists(to) || newestModification(from) > newestModification(to);
}

// Copies beside `to` first, so a failed copy leaves the old one in place.
void replaceWithCopy(const std::string& from, const std::string& to) {
  const std::string staging = to + ".copying";
  (void)base::file::remove(staging);
  // The steps stop at the first failure, so the old copy is removed only when the staged one is
  // complete.
  if (base::file::copy(from, staging) && base::file::remove(to) && base::file::move(staging, to)) return;
  (void)base::file::remove(staging);
  PLX_LOG_WARN("bridge script not copied: {}", to);
}

}  // namespace kr_plugins_manager

KRPluginsManager::Transport KRPluginsManager::Transport::httpClient() {
  return {[](net::HttpRequest request, net::HttpCompletion completion) {
            return net::HttpClient::shared().send(std::move(request), nullptr, std::move(completion));
          },
          [](net::RequestId id) { net::HttpClient::shared().cancel(id); }};
}

// Building a manager starts nothing; only shareInstancePtr() calls start(). The object must be
// owned by a shared_ptr, because otherwise weak_from_this() is empty and every reply is silently
// dropped.
KRPluginsManager::KRPluginsManager(Transport transport)
    : transport_(std::move(transport)), queue_(base::SerialQueue::make("com.parlix.plugins")) {}

KRPluginsManager::~KRPluginsManager() {
  for (const auto& [id, download] : updatingPluginDic_)
    if (download.requestId != 0 && transport_.cancel) transport_.cancel(download.requestId);
}

// The reference does not keep the manager alive. After purgeSharedInstance() it is valid only
// while someone else holds the shared pointer.
KRPluginsManager& KRPluginsManager::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<KRPluginsManager> KRPluginsManager::shareInstancePtr() {
  bool created = false;
  auto manager = kr_plugins_manager::slot().get([] { return std::make_shared<KRPluginsManager>(); }, &created);
  // Only the call that made the manager starts it, and only after get() has returned, when a
  // shared_ptr already owns it as start() requires.
  if (created) {
    if (base::isMainThread()) {
      manager->start();
    } else {
      std::weak_ptr<KRPluginsManager> weak = manager;
      // Off the main thread the start is posted, so the caller may see an empty catalogue for a
      // while.
      base::mainQueue().async([weak] {
        if (auto self = weak.lock()) self->start();
      });
    }
  }
  return manager;
}

void KRPluginsManager::purgeSharedInstance() { kr_plugins_manager::slot().reset(); }

void KRPluginsManager::start() {
  // Asking before loading is harmless: a reply is merged in a later main-queue block, so the
  // stored catalogue is in place by the time it is compared with the new list.
  refreshPlugins();
  loadLocalPlugins();
  queue_->async([] { copyInJs(); });
}

void KRPluginsManager::refreshPlugins() {
  (void)getPluginWithType(kPluginType, -1);
  // Set when the request goes out, whatever becomes of it, so a failed refresh also counts towards
  // the interval.
  lastUpdate_ = base::Date::now();
}

void KRPluginsManager::refreshPluginsIfNeeded() {
  if (!lastUpdate_ || base::Date::now().timeIntervalSince(*lastUpdate_) > kRefreshInterval) refreshPlugins();
}

bool KRPluginsManager::getPluginWithType(int32_t type, int32_t limit) {
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  std::weak_ptr<KRPluginsManager> weak = weak_from_this();
  // The reply block is registered under the tag before the request is sent, so that a quick reply
  // cannot arrive unheard.
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto self = weak.lock();
        if (!self || !reply || error || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        self->mergeReply(*reply);
      },
      tag);
  return engine.pluginGetWithType(type, limit, tag, nullptr);
}

bool KRPluginsManager::getPluginWithType(int32_t type, int32_t limit, int32_t tag) {
  base::QueryItems query;
  // Type 5 with limit -1 gives "?type=5"; with both at -1 the address has no query at all.
  if (type != -1) query.emplace_back("type", std::to_string(type));
  if (limit != -1) query.emplace_back("limit", std::to_string(limit));
  std::string url = KorvaleEngine::shareInstance().apiBaseUrl() + std::string(kPluginGetPath);
  if (!query.empty()) url += "?" + base::buildQuery(query);
  net::HttpRequest request = net::HttpRequest::get(std::move(url));
  request.timeout = kDirectRequestTimeout;
  std::weak_ptr<KRPluginsManager> weak = weak_from_this();
  transport_.send(std::move(request), [weak, tag](net::HttpResponse response, std::optional<base::Error> error) {
    auto self = weak.lock();
    if (!self) return;
    std::optional<nlohmann::json> reply;
    // Integer division accepts 200 to 299: 204 gives 2, while 304 gives 3 and is refused.
    if (!error && response.statusCode / 100 == 2) reply = base::json::parse(response.body);
    // An error envelope is no list: it must not empty the catalogue.
    if (!reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
      PLX_LOG_INFO("plug-in list {} not used (status {})", tag, response.statusCode);
      return;
    }
    self->mergeReply(*reply);
  });
  return true;
}

void KRPluginsManager::mergeReply(const nlohmann::json& reply) {
  std::weak_ptr<KRPluginsManager> weak = weak_from_this();
  // The block takes its own copy of the reply, since the caller's may be gone when it runs. The
  // folder checks are done here to keep disk access off the main queue.
  queue_->async([weak, reply, store = getStorePath()] {
    auto records = KRPluginCatalogue::enabledRecords(reply);
    if (!records) {
      PLX_LOG_WARN("plug-in list without a data array ignored");
      return;
    }
    // Matched to the records by position, so both lists must keep the same order and length up to
    // applyMerge(). Every record kept must have an id, as it is read without a check.
    std::vector<bool> folderExists;
    for (const auto& record : *records)
      folderExists.push_back(
          base::file::isDirectory(KRPluginArchive::pluginFolder(store, *KRPluginCatalogue::pluginId(record))));
    base::mainQueue().async([weak, records = std::move(*records), folderExists = std::move(folderExists)]() mutable {
      if (auto self = weak.lock()) self->applyMerge(std::move(records), std::move(folderExists));
    });
  });
}

void KRPluginsManager::applyMerge(std::vector<nlohmann::json> records, std::vector<bool> folderExists) {
  std::vector<KRPluginCatalogue::Candidate> candidates;
  for (size_t i = 0; i < records.size(); ++i) {
    // The id is read first because the next line moves the record away.
    const int32_t id = *KRPluginCatalogue::pluginId(records[i]);
    candidates.push_back({std::move(records[i]), id, folderExists[i]});
  }
  // The versions being fetched go into the plan, so that a download already under way for the
  // wanted version can continue instead of starting over.
  std::map<int32_t, std::string> running;
  for (const auto& [id, download] : updatingPluginDic_) running.emplace(id, KRPluginCatalogue::mtime(download.record));
  KRPluginCatalogue::Plan plan = KRPluginCatalogue::merge(candidates, allPlugins_, running);

  std::map<int32_t, Download> kept;
  for (int32_t id : plan.keepDownloading) {
    // Moving the whole node keeps the request id and generation, so the running download's
    // completion is still accepted; only the record is refreshed. The plan may name only ids that
    // are running, as the node is used without a check. What stays behind in the map is what gets
    // cancelled.
    auto node = updatingPluginDic_.extract(id);
    for (const auto& c : candidates)
      if (c.id == id) node.mapped().record = c.record;
    kept.insert(std::move(node));
  }
  // What is no longer wanted stops; its late completion finds itself stale.
  for (const auto& [id, download] : updatingPluginDic_)
    if (download.requestId != 0) transport_.cancel(download.requestId);
  updatingPluginDic_ = std::move(kept);
  allPlugins_ = std::move(plan.catalogue);
  // Must follow the swap of the map, which would otherwise discard the new entries. If plug-in 3
  // was running as generation 7 and its version changed, it restarts as, say, 8, and a late
  // completion carrying 7 is ignored.
  for (const auto& [record, url] : plan.download) startDownload(record, *KRPluginCatalogue::pluginId(record), url);
  saveIfIdle();
  postChanged();
}

void KRPluginsManager::startDownload(const nlohmann::json& record, int32_t id, const std::string& url) {
  const uint64_t generation = ++nextGeneration_;
  // The entry is made at once with request id 0, so the plug-in counts as updating before its
  // request is sent.
  updatingPluginDic_[id] = Download{record, 0, generation};
  std::weak_ptr<KRPluginsManager> weak = weak_from_this();
  // The request goes out behind whatever the manager's queue holds, so an
  // unpacking of this plug-in's earlier archive is over before the new
  // archive can land on the same file.
  queue_->async([weak, id, generation, url] {
    base::mainQueue().async([weak, id, generation, url] {
      auto self = weak.lock();
      // A newer list may have cancelled or replaced this download while the block waited; then no
      // request is sent.
      if (!self || !self->isCurrent(id, generation)) return;
      net::HttpRequest request = net::HttpRequest::get(url);
      request.timeout = kDownloadTimeout;
      request.downloadPath = KRPluginArchive::archivePath(getStorePath(), id);
      const net::RequestId requestId = self->transport_.send(
          std::move(request), [weak, id, generation](net::HttpResponse response, std::optional<base::Error> error) {
            if (auto me = weak.lock()) me->downloadFinished(id, generation, !error && response.statusCode / 100 == 2);
          });
      // Looked up again because the completion may already have removed the entry, and indexing
      // the map would bring it back.
      if (auto it = self->updatingPluginDic_.find(id); it != self->updatingPluginDic_.end() && it->second.generation == generation)
        it->second.requestId = requestId;
    });
  });
}

bool KRPluginsManager::isCurrent(int32_t id, uint64_t generation) const {
  auto it = updatingPluginDic_.find(id);
  return it != updatingPluginDic_.end() && it->second.generation == generation;
}

void KRPluginsManager::downloadFinished(int32_t id, uint64_t generation, bool ok) {
  if (!isCurrent(id, generation)) return;
  // The request is over, so nothing may cancel it any more, but the entry stays until unpacking
  // ends and the plug-in still counts as updating.
  updatingPluginDic_[id].requestId = 0;
  if (!ok) {
    PLX_LOG_WARN("plug-in {} archive not downloaded", id);
    drop(id);
    saveIfIdle();
    postChanged();
    return;
  }
  std::weak_ptr<KRPluginsManager> weak = weak_from_this();
  queue_->async([weak, id, generation, store = getStorePath()] {
    // An unpacking that has been queued runs even if a newer list replaces the download meanwhile;
    // only its outcome is ignored then.
    const bool installed = KRPluginArchive::install(store, id) == KRPluginArchive::Result::Installed;
    base::mainQueue().async([weak, id, generation, installed] {
      if (auto self = weak.lock()) self->unpackFinished(id, generation, installed);
    });
  });
}

void KRPluginsManager::unpackFinished(int32_t id, uint64_t generation, bool installed) {
  if (!isCurrent(id, generation)) return;
  // A plug-in whose archive would not unpack is never listed without its
  // folder: it goes as a failed download does, and comes again next refresh.
  if (installed) {
    updatingPluginDic_.erase(id);
  } else {
    drop(id);
  }
  saveIfIdle();
  postChanged();
}

void KRPluginsManager::drop(int32_t id) {
  updatingPluginDic_.erase(id);
  // A record without a readable id never equals `id`, so it is kept.
  std::erase_if(allPlugins_, [id](const nlohmann::json& record) { return KRPluginCatalogue::pluginId(record) == id; });
}

void KRPluginsManager::saveIfIdle() {
  // With two downloads running, the first to finish writes nothing and the second writes the list.
  // Until then the file keeps the previous list, so it does not name plug-ins whose archives are
  // still on the way.
  if (updatingPluginDic_.empty()) saveLocalPlugins();
}

void KRPluginsManager::postChanged() {
  // Callers post last, so an observer that reads the catalogue sees the finished change.
  base::NotificationCenter::defaultCenter().post(kPluginChangedNotification, this);
}

std::vector<nlohmann::json> KRPluginsManager::updatingPlugins() const {
  std::vector<nlohmann::json> records;
  for (const auto& [id, download] : updatingPluginDic_) records.push_back(download.record);
  return records;
}

void KRPluginsManager::loadLocalPlugins() {
  // A file that cannot be read leaves the catalogue as it was, and no change is posted here.
  if (auto records = KRPluginCatalogue::read(getStoreFilePath())) allPlugins_ = std::move(*records);
}

void KRPluginsManager::saveLocalPlugins() {
  // The block owns a snapshot of the records, so later changes on the main queue cannot touch what
  // is being written.
  queue_->async([records = allPlugins_, path = getStoreFilePath()] { (void)KRPluginCatalogue::write(records, path); });
}

std::string KRPluginsManager::getStorePath() {
  return PathHelper::documentDirectoryPathWithName(std::string(kStoreFolderName));
}

std::string KRPluginsManager::getStoreFilePath() { return getStorePath() + "/" + std::string(kStoreFileName); }

void KRPluginsManager::copyInJs() {
  const std::string store = getStorePath();
  const std::string bundle = std::string(kBundleFolderName) + "/";
  const std::string script = base::Sandbox::pathForResource(bundle + std::string(kBridgeScriptName), "");
  // An empty path means the bundle lacks the resource. Script and folder are handled separately,
  // so a missing one does not hold up the other.
  if (!script.empty()) {
    const std::string copy = store + "/" + std::string(kBridgeScriptName);
    if (kr_plugins_manager::needsCopy(script, copy)) kr_plugins_manager::replaceWithCopy(script, copy);
  }
  const std::string folder = base::Sandbox::pathForResource(bundle + std::string(kBridgeFolderName), "");
  if (!folder.empty() && base::file::isDirectory(folder)) {
    const std::string copy = store + "/" + std::string(kBridgeFolderName);
    if (kr_plugins_manager::needsCopy(folder, copy)) kr_plugins_manager::replaceWithCopy(folder, copy);
  }
}

void KRPluginsManager::afterQueuedWorkForTesting(std::function<void()> done) {
  // Going through both queues puts `done` behind the main-queue blocks that the earlier work
  // posted. It does not wait for downloads still running.
  queue_->async([done = std::move(done)]() mutable { base::mainQueue().async(std::move(done)); });
}

}  // namespace parlix
