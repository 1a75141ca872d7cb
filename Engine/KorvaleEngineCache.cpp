// The reply cache: per account, keyed by the encoded request URL.
#include "Engine/KorvaleEngineCore.h"

#include "Engine/Common/KRCommonUtils.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/sys/TextCache.h"

namespace parlix {
namespace korvale_engine_cache {

// Stores service replies as text in a folder per account and gives them back as JSON, by URL or by
// request tag. A tag is first registered with an empty URL, and a read by tag uses the entry up.
// Reads with a block load on a background queue and answer on the main queue, while the
// synchronous read answers in place. After a reply, cacheStep decides whether it is worth storing.
std::string cacheFolderFor(const std::string& uid) {
  return base::Sandbox::cachesPath() + "/" + std::string(base::Sandbox::kBundleIdentifier) + "/" + uid;
}

// A missing entry and one that is not valid JSON look the same to the caller: no cached reply.
std::optional<nlohmann::json> readCached(sys::TextCache& cache, const std::string& key) {
  auto text = cache.stringForKey(key);
  if (!text) return std::nullopt;
  return base::json::parse(*text);
}

}  // namespace korvale_engine_cache

std::shared_ptr<sys::TextCache> KorvaleEngineCore::getCacheInstance() {
  // Held through the creation as well, so two threads asking at once share one cache object.
  std::lock_guard lock(cacheMutex_);
  if (cacheInstance_) return cacheInstance_;
  // Without a signed-in account (or with a uid that may not name a folder)
  // the shared default cache serves, and is not remembered.
  if (accountFolderFor(uid_).empty()) return sys::TextCache::sharedInstance();
  cacheInstance_ = std::make_shared<sys::TextCache>(korvale_engine_cache::cacheFolderFor(uid_));
  cacheInstance_->setDefaultTimeout(kCacheDefaultTimeout);
  return cacheInstance_;
}

// The empty text is a placeholder for a URL not known yet. A read that finds it still empty
// answers with no cached reply.
void KorvaleEngineCore::addGetCacheTag(int32_t tag) { urlCacheTagMap_[tag] = ""; }

void KorvaleEngineCore::getCacheReponseDicForTag(int32_t tag, KRCacheBlock complete) {
  auto it = urlCacheTagMap_.find(tag);
  std::string url;
  if (it != urlCacheTagMap_.end()) {
    // The entry is taken out as it is read, so a second read for the same tag finds nothing.
    url = std::move(it->second);
    urlCacheTagMap_.erase(it);
  }
  if (url.empty()) {
    if (complete) complete(std::nullopt);
    return;
  }
  getCacheReponseDicForurl(url, std::move(complete));
}

std::optional<nlohmann::json> KorvaleEngineCore::getCacheReponseDicSyncForTag(int32_t tag) {
  auto it = urlCacheTagMap_.find(tag);
  if (it == urlCacheTagMap_.end()) return std::nullopt;
  std::string url = std::move(it->second);
  urlCacheTagMap_.erase(it);
  if (url.empty()) return std::nullopt;
  return korvale_engine_cache::readCached(*getCacheInstance(), KRCommonUtils::fileNameEncodedString(url));
}

void KorvaleEngineCore::getCacheReponseDicForurl(const std::string& url, KRCacheBlock complete) {
  // The cache and the key are fixed here, before the hop, so an account change in the meantime
  // does not send this read to another folder.
  auto cache = getCacheInstance();
  std::string key = KRCommonUtils::fileNameEncodedString(url);
  base::globalQueue().async([cache, key, complete = std::move(complete)] {
    auto reply = korvale_engine_cache::readCached(*cache, key);
    // The block runs on the main queue, with the file work already done on the other one.
    base::mainQueue().async([cache, key, reply, complete] {
      if (!complete) return;
      try {
        complete(reply);
      } catch (const std::exception& e) {
        // An entry its reader cannot handle would fail every later read too.
        PLX_LOG_WARN("cached reply dropped after a failing reader: {}", e.what());
        cache->removeKey(key);
      }
    });
  });
}

void KorvaleEngineCore::saveCacheWithString(const std::string& text, const std::string& url) {
  getCacheInstance()->setString(text, KRCommonUtils::fileNameEncodedString(url));
}

void KorvaleEngineCore::clearAllCache() {
  auto cache = getCacheInstance();
  base::globalQueue().async([cache] { cache->removeAll(); });
}

uint64_t KorvaleEngineCore::getUrlCacheSize() {
  const std::string folder = urlCacheFolder();
  // Signed out, the size is 0: the shared default cache used then is not counted.
  return folder.empty() ? 0 : KRCommonUtils::getDirectorySizeForPath(folder);
}

std::string KorvaleEngineCore::urlCacheFolder() const {
  if (accountFolderFor(uid_).empty()) return "";
  return korvale_engine_cache::cacheFolderFor(uid_);
}

void KorvaleEngineCore::cacheStep(int32_t tag, const std::optional<std::string>& text,
                              const std::optional<nlohmann::json>& reply) {
  auto it = urlTagMap_.find(tag);
  // Stores a reply only when the tag still has its URL, there is text, and that URL was marked for
  // caching.
  if (it == urlTagMap_.end() || !text || !needCacheUrls_.count(it->second)) return;
  // An error reply is not stored, so it cannot be served later in place of a good one or overwrite
  // one.
  if (getErrorMsgWithReponseDic(reply)) return;
  saveCacheWithString(*text, it->second);
}

}  // namespace parlix
