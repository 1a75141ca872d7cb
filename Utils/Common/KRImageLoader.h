#pragma once
// Loads the picture at an address into an image view: the placeholder at
// once, then the picture from the memory cache, the disk cache or the
// network (cached under the address text). A new load or cancel() for a view
// drops what was pending for it. Call on the main thread; completions run on
// the main queue, only for loads not cancelled or replaced.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Error.h"
#include "platform/net/HttpClient.h"

namespace parlix::ui {
class Image;
class ImageCache;
class ImageView;
}  // namespace parlix::ui

namespace parlix {

class KRImageLoader {
 public:
  static constexpr std::string_view kErrorDomain = "KRImageLoader";
  static constexpr int kErrorNoAddress = 1;
  static constexpr int kErrorBadStatus = 2;
  static constexpr int kErrorNotAnImage = 3;

  using Completion = std::function<void(std::shared_ptr<ui::Image> image, std::optional<base::Error> error)>;

  // An http(s) address: pictures named by a service's reply load only from the web.
  static bool isWebAddress(std::string_view url);

  // Null cache or client: the shared ones.
  explicit KRImageLoader(ui::ImageCache* cache = nullptr, net::HttpClient* client = nullptr);
  static KRImageLoader& shared();
  static void purgeSharedInstance();

  void setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                std::shared_ptr<ui::Image> placeholder = nullptr, Completion completion = nullptr);
  void cancel(const ui::ImageView& view);

  // Received and expected bytes; expected is 0 while the length is unknown.
  using Progress = std::function<void(int64_t receivedSize, int64_t expectedSize)>;
  // The picture at `url` from the memory cache, else the network, stored in
  // the cache under the address text. Progress and completion run on the
  // main queue; the completion runs once unless cancelled. Returns the
  // download's handle.
  uint64_t downloadImage(const std::string& url, Progress progress, Completion completion);
  void cancelDownload(uint64_t handle);
  bool isLoading(const ui::ImageView& view) const { return pending_.count(&view) > 0; }

 private:
  struct Pending {
    uint64_t generation = 0;
    std::optional<net::RequestId> request;
  };
  // True while the load of `generation` is still the view's current one.
  bool current(const ui::ImageView* view, uint64_t generation) const;
  void finish(const std::weak_ptr<ui::ImageView>& view, const ui::ImageView* key, uint64_t generation,
              std::shared_ptr<ui::Image> image, std::optional<base::Error> error, const Completion& completion);
  void fetch(std::weak_ptr<ui::ImageView> view, const ui::ImageView* key, uint64_t generation, std::string url,
             Completion completion);

  // The given cache and client; null: the shared ones of the moment, looked
  // up on use, so a purged shared cache is never read through a stale pointer.
  ui::ImageCache* cache() const;
  net::HttpClient* client() const;
  ui::ImageCache* cache_;
  net::HttpClient* client_;
  uint64_t nextGeneration_ = 1;
  std::map<const ui::ImageView*, Pending> pending_;
  // Running downloads by handle.
  std::map<uint64_t, std::optional<net::RequestId>> downloads_;
  // Outlives the loader in queued tasks: they do nothing once it is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace parlix
