/*
 * Tracks each download in two places: the name queue says that a pack is running, and the request
 * map says which request speaks for that name. A start fills both and gives the HTTP client
 * callbacks that lead to requestProgress, requestFinished or requestFailed, and each of these
 * drops a report that isCurrent refuses. An end takes the name off the queue before it unpacks or
 * tells the listeners. Pack folders are derived from the archive's path, which is "" when signed
 * out or when the name is refused, so callers test for that first.
 */
#include "media/KREmojiManager.h"

#include <algorithm>

#include "Engine/Common/PathHelper.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "media/MediaAccountEnvironment.h"
#include "media/StickerPackArchive.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/SharedInstance.h"
#include "platform/net/HttpClient.h"

namespace parlix {

namespace kr_emoji_manager {

// The static reference looks the process-wide slot up once; later calls reuse it.
base::SharedInstance<KREmojiManager>& slot() {
  static auto& instance = base::SharedInstance<KREmojiManager>::forProcess();
  return instance;
}

// Cuts at the last slash: "/a/1/package.zip" gives "/a/1", and a path without a slash gives "".
std::string parentPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A sub-folder of the pack folder, created when missing.
std::string packSubfolder(const std::string& packageName, std::string_view name) {
  std::string folder = KREmojiManager::emojiPackageSaveDirWithPackageName(packageName);
  if (folder.empty()) return {};
  folder += "/" + std::string(name);
  (void)base::file::createDirectories(folder);
  return folder;
}

// Uses the URL error domain and a code from it, so listeners can treat this failure like one from
// the HTTP client.
base::Error downloadError(std::string description) {
  return base::Error{std::string(net::kURLErrorDomain), net::kURLErrorCannotCreateFile, std::move(description), {}};
}

}  // namespace kr_emoji_manager

// An instance must be owned by a shared_ptr before it downloads: shared_from_this() throws
// std::bad_weak_ptr otherwise.
KREmojiManager::KREmojiManager() = default;

// The pointer returned here is a temporary; the reference stays valid because the slot keeps the
// instance.
KREmojiManager& KREmojiManager::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<KREmojiManager> KREmojiManager::shareInstancePtr() { return kr_emoji_manager::slot().get(); }

std::string KREmojiManager::getUserEmojiDir() {
  return MediaAccountEnvironment::accountSubfolder(kEmojiFolderName);
}

std::string KREmojiManager::emojiPackageDownloadSavePathWithPackageName(const std::string& packageName,
                                                                        bool needCreate) {
  const std::string root = getUserEmojiDir();
  if (root.empty()) return {};
  // The name is used as a relative path and may come out as no path at all. "/package.zip" does
  // stay inside, but its parent is the expression folder itself, so the length test below refuses
  // it; otherwise removing that pack's folder would remove every pack.
  auto path = PathHelper::pathInsideFolder(root, packageName);
  // The archive needs a pack folder of its own below the expression folder.
  if (!path || kr_emoji_manager::parentPath(*path).size() <= root.size()) return {};
  if (needCreate) (void)base::file::createDirectories(kr_emoji_manager::parentPath(*path));
  return *path;
}

std::string KREmojiManager::emojiPackageSaveDirWithPackageName(const std::string& packageName) {
  const std::string path = emojiPackageDownloadSavePathWithPackageName(packageName, false);
  if (path.empty()) return {};
  std::string folder = kr_emoji_manager::parentPath(path);
  (void)base::file::createDirectories(folder);
  return folder;
}

std::string KREmojiManager::emojiPackageSavePreviewDirWithPackageName(const std::string& packageName) {
  return kr_emoji_manager::packSubfolder(packageName, kPreviewFolderName);
}

std::string KREmojiManager::emojiPackageSavePropertyDirWithPackageName(const std::string& packageName) {
  return kr_emoji_manager::packSubfolder(packageName, kPropertyFolderName);
}

std::optional<std::string> KREmojiManager::emojiPathWithEmojiUrl(const std::string& url) {
  const std::string root = getUserEmojiDir();
  if (root.empty()) return std::nullopt;
  // Puts the short form into the long one: "19/05.gif" becomes "/emoji/system/19/05.gif", while a
  // URL that already holds the prefix is kept. The containment check comes after this step, so it
  // sees the final path.
  const std::string relative =
      url.find(kSystemEmojiPrefix) != std::string::npos ? url : "/" + std::string(kSystemEmojiPrefix) + url;
  return PathHelper::pathInsideFolder(root, relative);
}

void KREmojiManager::installMessageManagerHook(KRMsgManager& manager) {
  // The hook captures no manager, since the lookup is static and asks for the signed-in account at
  // each call.
  manager.emojiPathWithEmojiUrl = [](const std::string& key) -> KRMsgManager::Text {
    return emojiPathWithEmojiUrl(key);
  };
}

int32_t KREmojiManager::tagForPackageName(std::string_view packageName) {
  return KRChatFiles::whisperKeyHash(packageName);
}

void KREmojiManager::addFileDelegate(const std::shared_ptr<KREmojiManagerDelegate>& delegate) {
  // A listener added twice is stored once; otherwise it would get each report twice.
  if (delegate && !fileDelegateSet_.containsObject(delegate.get())) fileDelegateSet_.addObject(delegate);
}

void KREmojiManager::removeFileDelegate(const KREmojiManagerDelegate* delegate) {
  fileDelegateSet_.removeObject(delegate);
}

void KREmojiManager::downloadEmojiPackageWithPackageName(const std::string& packageName) {
  if (isEmojiPackageDownloading(packageName)) return;
  const std::string dest = emojiPackageDownloadSavePathWithPackageName(packageName, true);
  if (dest.empty()) {
    // Signed out, or a name outside the expression folder: end it as a failure
    // so the caller's downloading look does not stay forever.
    std::weak_ptr<KREmojiManager> weak = weak_from_this();
    // Sent through the main queue, so the caller gets the failure after this call has returned, as
    // with a real download. The weak pointer lets the manager go away in the meantime.
    base::mainQueue().async([weak, packageName] {
      if (auto self = weak.lock())
        self->notify([&](KREmojiManagerDelegate& d) {
          d.onEmojiReceivedFailed(packageName, kr_emoji_manager::downloadError("no folder for this package"));
        });
    });
    return;
  }
  emojiPackageDownloadQueue_.push_back(packageName);
  const MediaAccountEnvironment env = MediaAccountEnvironment::current();
  const std::string url = env.baseUrl() + packageName;
  if (base::file::exists(dest)) (void)base::file::remove(dest);
  if (auto earlier = requestQueueDic_.find(packageName); earlier != requestQueueDic_.end()) {
    receivedBytesDic_.erase(packageName);
    net::HttpClient::shared().cancel(earlier->second->requestId);
  }
  auto request = std::make_shared<DownloadRequest>();
  request->packageName = packageName;
  request->tag = tagForPackageName(packageName);
  net::HttpRequest http = env.makeDownload(url, dest);
  std::weak_ptr<KREmojiManager> weak = weak_from_this();
  std::weak_ptr<DownloadRequest> weakRequest = request;
  http.downloadProgress = [self = shared_from_this(), weakRequest](int64_t done, int64_t total) {
    if (auto r = weakRequest.lock()) self->requestProgress(r, done, total);
  };
  // Stored before the request is sent, because isCurrent accepts a report only when it finds this
  // same pointer under the name.
  requestQueueDic_[packageName] = request;
  request->requestId = net::HttpClient::shared().send(
      std::move(http), [weak, request](net::HttpResponse, std::optional<base::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        // Only a transport error counts as a failure. An HTTP status is not looked at here, so a
        // 404 takes the finished path and the installed check later says no.
        if (error) {
          self->requestFailed(request, *error);
        } else {
          self->requestFinished(request);
        }
      });
}

void KREmojiManager::cancleDownloadEmojiPackageWithEmojiPackageName(const std::string& packageName) {
  receivedBytesDic_.erase(packageName);
  auto it = requestQueueDic_.find(packageName);
  if (it == requestQueueDic_.end()) return;
  // Marked before the client is told, so that requestFailed finds the mark and clears the folder a
  // second time.
  it->second->cancelled = true;
  net::HttpClient::shared().cancel(it->second->requestId);
  if (const std::string folder = emojiPackageSaveDirWithPackageName(packageName); !folder.empty())
    (void)base::file::remove(folder);
}

bool KREmojiManager::isEmojiPackageDownloading(const std::string& packageName) const {
  return std::find(emojiPackageDownloadQueue_.begin(), emojiPackageDownloadQueue_.end(), packageName) !=
         emojiPackageDownloadQueue_.end();
}

bool KREmojiManager::isEmojiPackageDownloaded(const std::string& packageName) {
  const std::string folder = emojiPackageSaveDirWithPackageName(packageName);
  const std::string property = emojiPackageSavePropertyDirWithPackageName(packageName);
  if (folder.empty() || property.empty()) return false;
  const bool hasMeanings = base::file::isRegularFile(property + "/" + std::string(kMeaningMapFileName));
  // The sub-folder itself counts as an entry: "readme" alone makes 1 and is not enough, "readme"
  // and "1.gif" make 2. The lookups above have already created both folders, so a pack that was
  // never there ends up in the removal below.
  if (base::file::isDirectory(folder) && hasMeanings &&
      base::file::contentsOfDirectory(folder).value_or(std::vector<std::string>{}).size() > 1)
    return true;
  if (base::file::exists(folder) && !hasMeanings) (void)base::file::remove(folder);
  return false;
}

std::optional<std::string> KREmojiManager::getDownloadingEmojiPackageByTag(int32_t tag) const {
  // Different names can share a tag, so the answer may be another pack than the one meant; the
  // download reports go by request instead.
  for (const auto& name : emojiPackageDownloadQueue_) {
    if (tagForPackageName(name) == tag) return name;
  }
  return std::nullopt;
}

void KREmojiManager::unZipEmojiPackageWithName(const std::string& packageName) {
  const std::string archive = emojiPackageDownloadSavePathWithPackageName(packageName, false);
  if (!archive.empty()) {
    const std::string folder = kr_emoji_manager::parentPath(archive);
    // The archive lies in the pack folder, so it must be gone before listeners ask whether the
    // pack is complete: left there beside "readme", it would count as the second entry.
    const auto result = StickerPackArchive::unpack(archive, folder);
    (void)base::file::remove(archive);
    // A refused pack must read as not installed, whatever lay there before.
    if (result != StickerPackArchive::Result::Unpacked && result != StickerPackArchive::Result::CannotOpen)
      (void)base::file::remove(folder);
  }
  notify([&](KREmojiManagerDelegate& d) { d.onEmojiReceivedFinished(packageName); });
}

bool KREmojiManager::isCurrent(const DownloadRequestPtr& request) const {
  auto it = requestQueueDic_.find(request->packageName);
  // The map entry outlives the download, so a match there is not enough; the name must still be
  // queued. The pointer comparison shuts out an older request for the same name.
  return it != requestQueueDic_.end() && it->second == request && isEmojiPackageDownloading(request->packageName);
}

void KREmojiManager::endDownload(const std::string& packageName) {
  std::erase(emojiPackageDownloadQueue_, packageName);
  receivedBytesDic_.erase(packageName);
}

void KREmojiManager::requestProgress(const DownloadRequestPtr& request, int64_t done, int64_t total) {
  if (!isCurrent(request)) return;
  // The client reports running totals; the count grows by what is new.
  const int64_t chunk = std::max<int64_t>(0, done - request->reportedBytes);
  request->reportedBytes = std::max(request->reportedBytes, done);
  // A report with nothing new (the client's first one comes before any body
  // byte) is no progress to show.
  if (chunk == 0) return;
  // Running totals of 0, 4000 and 10000 give chunks of 0, 4000 and 6000: the first is dropped
  // above, the others are shown as 4000 and 10000.
  const int64_t sum = receivedBytesDic_[request->packageName] + chunk;
  receivedBytesDic_[request->packageName] = sum;
  const std::string name = request->packageName;
  notify([&](KREmojiManagerDelegate& d) { d.onEmojiReceived(name, sum, total); });
}

void KREmojiManager::requestFinished(const DownloadRequestPtr& request) {
  if (!isCurrent(request)) return;
  const std::string name = request->packageName;
  // Ended before unpacking, so a listener told of the finish sees the pack as no longer
  // downloading and may check it or start it again.
  endDownload(name);
  unZipEmojiPackageWithName(name);
}

void KREmojiManager::requestFailed(const DownloadRequestPtr& request, const base::Error& error) {
  if (!isCurrent(request)) return;
  const std::string name = request->packageName;
  endDownload(name);
  // The transfer may still have been writing into the pack folder when the
  // cancel removed it; now it has stopped, so remove what it left.
  if (request->cancelled) {
    // Takes the parent of the archive's path, because emojiPackageSaveDirWithPackageName would
    // first create the folder that is to go.
    const std::string path = emojiPackageDownloadSavePathWithPackageName(name, false);
    if (!path.empty()) (void)base::file::remove(kr_emoji_manager::parentPath(path));
  }
  PLX_LOG_INFO("sticker pack download ended: {}", base::toString(error));
  notify([&](KREmojiManagerDelegate& d) { d.onEmojiReceivedFailed(name, error); });
}

void KREmojiManager::notify(const std::function<void(KREmojiManagerDelegate&)>& call) {
  // Walks a copy, so a listener may add or remove listeners while it is being called.
  for (const auto& delegate : fileDelegateSet_.copy()) call(*delegate);
}

}  // namespace parlix
