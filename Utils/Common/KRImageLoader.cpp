/*
 * Fills image views and runs separate picture downloads over one cache and one HTTP client. A view
 * load tries memory, then the disk on a background queue, then fetch, and ends in finish. pending_
 * maps a view to the generation of its latest load; answers coming back to the main queue are
 * compared with it, so a late one for a replaced load is dropped. Downloads skip the disk step and
 * are tracked by handle in downloads_ instead.
 */
#include "Utils/Common/KRImageLoader.h"

#include <algorithm>

#include "platform/base/Dispatch.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"

namespace parlix {
namespace kr_image_loader {

base::SharedInstance<KRImageLoader>& slot() {
  static auto& s = base::SharedInstance<KRImageLoader>::forProcess();
  return s;
}

base::Error loaderError(int code, std::string description) {
  return base::Error{std::string(KRImageLoader::kErrorDomain), code, std::move(description), nullptr};
}

}  // namespace kr_image_loader

KRImageLoader::KRImageLoader(ui::ImageCache* cache, net::HttpClient* client)
    : cache_(cache), client_(client) {}

ui::ImageCache* KRImageLoader::cache() const { return cache_ ? cache_ : &ui::ImageCache::shared(); }

net::HttpClient* KRImageLoader::client() const { return client_ ? client_ : &net::HttpClient::shared(); }

KRImageLoader& KRImageLoader::shared() { return *kr_image_loader::slot().get(); }

bool KRImageLoader::isWebAddress(std::string_view url) {
  auto lower = base::text::lowercase(std::string(url.substr(0, 8)));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

void KRImageLoader::purgeSharedInstance() { kr_image_loader::slot().reset(); }

bool KRImageLoader::current(const ui::ImageView* view, uint64_t generation) const {
  auto it = pending_.find(view);
  return it != pending_.end() && it->second.generation == generation;
}

void KRImageLoader::cancel(const ui::ImageView& view) {
  auto it = pending_.find(&view);
  if (it == pending_.end()) return;
  // No request is stored while the load is still at its disk read; erasing the entry is enough
  // then, because the read's answer no longer finds its generation.
  if (it->second.request) client()->cancel(*it->second.request);
  pending_.erase(it);
}

void KRImageLoader::setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                             std::shared_ptr<ui::Image> placeholder, Completion completion) {
  if (!view) return;
  cancel(*view);
  view->setImage(placeholder);
  const ui::ImageView* key = view.get();
  uint64_t generation = nextGeneration_++;
  // Registered before the early exits below, because finish ignores a load that has no matching
  // entry.
  pending_[key] = Pending{generation, std::nullopt};
  std::weak_ptr<ui::ImageView> weakView = view;

  if (url.empty()) {
    finish(weakView, key, generation, nullptr, kr_image_loader::loaderError(kErrorNoAddress, "no address"), completion);
    return;
  }
  if (auto image = cache()->imageFromMemory(url)) {
    finish(weakView, key, generation, image, std::nullopt, completion);
    return;
  }
  // The disk is read off the main thread; the answer comes back to it. The
  // shared cache is looked up when the read runs and held through it: it may
  // have been replaced (and the old one freed) since.
  std::weak_ptr<bool> alive = alive_;
  ui::ImageCache* given = cache_;
  base::globalQueue().async([=, this] {
    if (alive.expired()) return;
    auto shared = given ? nullptr : ui::ImageCache::sharedPtr();
    auto image = (given ? given : shared.get())->imageFromCache(url);
    base::mainQueue().async([=, this] {
      // A newer setImage or a cancel may have come during the disk read: with generation 7 queued
      // and 8 now pending, the answer for 7 stops here.
      if (alive.expired() || !current(key, generation)) return;
      if (image) finish(weakView, key, generation, image, std::nullopt, completion);
      else fetch(weakView, key, generation, url, completion);
    });
  });
}

void KRImageLoader::fetch(std::weak_ptr<ui::ImageView> view, const ui::ImageView* key, uint64_t generation,
                          std::string url, Completion completion) {
  net::HttpRequest request;
  request.url = url;
  std::weak_ptr<bool> alive = alive_;
  net::RequestId id = client()->send(
      std::move(request), [=, this](net::HttpResponse response, std::optional<base::Error> error) {
        if (alive.expired() || !current(key, generation)) return;
        if (error) return finish(view, key, generation, nullptr, error, completion);
        if (response.statusCode < 200 || response.statusCode >= 300) {
          return finish(view, key, generation, nullptr,
                        kr_image_loader::loaderError(kErrorBadStatus, "status " + std::to_string(response.statusCode)), completion);
        }
        // A false from store is reported as not a picture; after a true one the picture is taken
        // from the cache's memory under the same address.
        if (!cache()->store(url, response.body)) {
          return finish(view, key, generation, nullptr, kr_image_loader::loaderError(kErrorNotAnImage, "not a picture"), completion);
        }
        finish(view, key, generation, cache()->imageFromMemory(url), std::nullopt, completion);
      });
  // The send may have finished already only through a later main-queue turn.
  if (current(key, generation)) pending_[key].request = id;
}

void KRImageLoader::finish(const std::weak_ptr<ui::ImageView>& view, const ui::ImageView* key, uint64_t generation,
                           std::shared_ptr<ui::Image> image, std::optional<base::Error> error,
                           const Completion& completion) {
  if (!current(key, generation)) return;
  // The entry goes first, so a completion that asks isLoading or starts a new load finds this one
  // ended. On an error image is null and the view keeps its placeholder.
  pending_.erase(key);
  auto v = view.lock();
  if (v && image) v->setImage(image);
  if (!completion) return;
  // Always through the main queue, so callers see one order whatever the source.
  base::mainQueue().async([completion, image, error] { completion(image, error); });
}

uint64_t KRImageLoader::downloadImage(const std::string& url, Progress progress, Completion completion) {
  const uint64_t handle = nextGeneration_++;
  // The empty entry marks the download as running before any answer can come; a missing entry
  // later means it was cancelled or has finished.
  downloads_[handle] = std::nullopt;
  std::weak_ptr<bool> alive = alive_;
  auto done = [=, this](std::shared_ptr<ui::Image> image, std::optional<base::Error> error) {
    // erase returns the number of entries removed: 1 lets the completion run, while 0, after a
    // cancel or an earlier call, ends here, which keeps the completion to one run.
    if (alive.expired() || !downloads_.erase(handle)) return;
    if (completion) completion(std::move(image), std::move(error));
  };
  if (url.empty()) {
    // Even a ready answer is posted, so the caller holds the handle before the completion runs and
    // can still cancel.
    base::mainQueue().async([done] { done(nullptr, kr_image_loader::loaderError(kErrorNoAddress, "no address")); });
    return handle;
  }
  if (auto image = cache()->imageFromMemory(url)) {
    base::mainQueue().async([done, image] { done(image, std::nullopt); });
    return handle;
  }
  net::HttpRequest request;
  request.url = url;
  request.downloadProgress = [=, this](int64_t received, int64_t expected) {
    if (alive.expired() || !downloads_.count(handle) || !progress) return;
    // An unknown length given as a negative number is reported as 0: (2048, -1) arrives as (2048,
    // 0).
    progress(received, std::max<int64_t>(expected, 0));
  };
  const net::RequestId id = client()->send(
      std::move(request), base::MainQueue::sharedPtr(),
      [=, this](net::HttpResponse response, std::optional<base::Error> error) {
        if (alive.expired()) return;
        if (error) return done(nullptr, error);
        if (response.statusCode < 200 || response.statusCode >= 300)
          return done(nullptr, kr_image_loader::loaderError(kErrorBadStatus, "status " + std::to_string(response.statusCode)));
        if (!cache()->store(url, response.body)) return done(nullptr, kr_image_loader::loaderError(kErrorNotAnImage, "not a picture"));
        done(cache()->imageFromMemory(url), std::nullopt);
      });
  // The id is filled in only if the entry still exists; plain indexing would bring back a finished
  // or cancelled download.
  if (auto it = downloads_.find(handle); it != downloads_.end()) it->second = id;
  return handle;
}

void KRImageLoader::cancelDownload(uint64_t handle) {
  auto it = downloads_.find(handle);
  if (it == downloads_.end()) return;
  if (it->second) client()->cancel(*it->second);
  downloads_.erase(it);
}

}  // namespace parlix
