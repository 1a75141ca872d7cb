/*
 * Loads a photo's picture from memory, a file, a URL or a delegate, and reports progress and the
 * end through notifications. loadUnderlyingImageAndNotify picks the first source that applies; a
 * file path, known or handed over by the delegate, goes through readFile, a URL through
 * downloaded. loading_ keeps a second load from starting, and generation_ tells which load a late
 * callback belongs to, so a result from before an unload is dropped. Callbacks hold weak
 * references and do not keep the photo alive. The original picture has its own download and
 * notifications, yet ends up in the same image_.
 */
#include "media/VTPhoto.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Common/KRImageLoader.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"

namespace parlix {

std::shared_ptr<VTPhoto> VTPhoto::initWithFilePath(std::string path) {
  auto photo = std::make_shared<VTPhoto>();
  photo->filePath_ = std::move(path);
  return photo;
}

std::shared_ptr<VTPhoto> VTPhoto::initWithImage(ui::ImagePtr image) {
  auto photo = std::make_shared<VTPhoto>();
  photo->image_ = std::move(image);
  photo->fromMemory_ = true;
  return photo;
}

std::shared_ptr<VTPhoto> VTPhoto::initWithURL(std::string url) {
  auto photo = std::make_shared<VTPhoto>();
  photo->photoURL_ = std::move(url);
  return photo;
}

VTPhoto::~VTPhoto() {
  if (download_) KRImageLoader::shared().cancelDownload(*download_);
  if (originalDownload_) KRImageLoader::shared().cancelDownload(*originalDownload_);
}

ui::ImagePtr VTPhoto::orginalPhotoImage() const {
  if (!originalPhotoUrl || originalPhotoUrl->empty()) return nullptr;
  return KRCommonUtils::getImageFromSDImageCache(*originalPhotoUrl);
}

// The original wins over image_ whenever the cache has it, and the cache is asked on each call, so
// the answer may change between two calls.
ui::ImagePtr VTPhoto::underlyingImage() const {
  if (auto original = orginalPhotoImage()) return original;
  return image_;
}

void VTPhoto::loadOriginalPhotoAndNotify() {
  if (!originalPhotoUrl || originalPhotoUrl->empty()) return;
  if (auto cached = orginalPhotoImage()) {
    image_ = cached;
    post(kLoadingOriginalDidEndNotification, nullptr);
  }
  // A new request replaces the running one, so at most one original download is tracked.
  if (originalDownload_) KRImageLoader::shared().cancelDownload(*originalDownload_);
  std::weak_ptr<VTPhoto> weak = weak_from_this();
  originalDownload_ = KRImageLoader::shared().downloadImage(
      *originalPhotoUrl,
      [weak](int64_t received, int64_t expected) {
        auto self = weak.lock();
        if (!self || received < 1 || expected < 1) return;
        self->post(kLoadingOriginalProgressNotification,
                   {{std::string(kReceivedSizeKey), received}, {std::string(kExpectedSizeKey), expected}});
      },
      [weak](std::shared_ptr<ui::Image> image, std::optional<base::Error>) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the posts, so that a later unload does not cancel a finished download.
        self->originalDownload_.reset();
        if (image) self->image_ = image;
        // Received -1: finished, whatever the outcome.
        self->post(kLoadingOriginalProgressNotification,
                   {{std::string(kReceivedSizeKey), -1}, {std::string(kExpectedSizeKey), -1}});
        self->post(kLoadingOriginalDidEndNotification, nullptr);
      });
}

void VTPhoto::downloaded(uint64_t generation, ui::ImagePtr image) {
  // A stale download must leave download_, loading_ and image_ alone, as they may belong to a
  // newer load by now.
  if (generation != generation_) return;
  download_.reset();
  loading_ = false;
  image_ = std::move(image);
  post(kLoadingProgressNotification, {{std::string(kProgressKey), 1.0f}});
  post(kLoadingDidEndNotification, nullptr);
}

void VTPhoto::post(std::string_view name, nlohmann::json userInfo) {
  // Null when no shared_ptr owns the photo; otherwise this reference keeps it alive while the
  // notification is posted.
  std::shared_ptr<VTPhoto> self = weak_from_this().lock();
  base::NotificationCenter::defaultCenter().post(name, this, std::move(userInfo), self);
}

void VTPhoto::loadUnderlyingImageAndNotify() {
  // A cached original is enough here, so a load can end without touching the file, the URL or the
  // delegate.
  if (underlyingImage()) {
    post(kLoadingDidEndNotification, nullptr);
    return;
  }
  // The load under way will post its own end; a second one would raise generation_ and make that
  // result stale.
  if (loading_) return;
  const uint64_t generation = ++generation_;
  if (filePath_) {
    loading_ = true;
    readFile(*filePath_);
    return;
  }
  if (photoURL_) {
    loading_ = true;
    std::weak_ptr<VTPhoto> weak = weak_from_this();
    download_ = KRImageLoader::shared().downloadImage(
        *photoURL_,
        [weak, generation](int64_t received, int64_t expected) {
          auto self = weak.lock();
          if (!self || self->generation_ != generation) return;
          if (expected == 0) {
            // Unknown length: a spinner, no fractions.
            if (!self->isChanged) self->post(kLoadingModeNotification, {{std::string(kModeKey), true}});
            return;
          }
          // 50 of 200 bytes gives 0.25. The division is done in double because both counts are
          // integers.
          if (received >= 1) self->post(kLoadingProgressNotification, {{std::string(kProgressKey), float(double(received) / double(expected))}});
        },
        [weak, generation](std::shared_ptr<ui::Image> image, std::optional<base::Error>) {
          if (auto self = weak.lock()) self->downloaded(generation, std::move(image));
        });
    return;
  }
  auto loader = delegate.lock();
  if (!loader) {
    post(kLoadingDidEndNotification, nullptr);
    return;
  }
  loading_ = true;
  std::weak_ptr<VTPhoto> weak = weak_from_this();
  loader->VTPhotoAsyncLoadImage(
      *this,
      [weak, generation](double progress) {
        // The generation is checked inside the main queue block, since an unload may happen while
        // the block waits.
        base::mainQueue().async([weak, generation, progress] {
          auto self = weak.lock();
          if (!self || self->generation_ != generation) return;
          if (progress < 0) {
            // The size is unknown: a spinner instead of a fraction.
            if (!self->isChanged) self->post(kLoadingModeNotification, {{std::string(kModeKey), true}});
            return;
          }
          self->post(kLoadingProgressNotification, {{std::string(kProgressKey), float(progress)}});
        });
      },
      [weak, generation](const std::optional<std::string>& path) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        if (!path) {
          // No file: the load ends with no picture, and nothing is read.
          self->loading_ = false;
          self->image_.reset();
          self->post(kLoadingDidEndNotification, nullptr);
          return;
        }
        self->readFile(*path);
      });
}

void VTPhoto::readFile(const std::string& path) {
  std::weak_ptr<VTPhoto> weak = weak_from_this();
  // A read starts no generation of its own but adopts the current one, set by the load that led
  // here.
  const uint64_t generation = generation_;
  base::globalQueue().async([weak, generation, path] {
    auto bytes = base::file::readData(path);
    auto image = bytes ? ui::Image::fromData(*bytes) : nullptr;
    if (image && !image->hasPixels()) image.reset();
    base::mainQueue().async([weak, generation, image, path] {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      self->loading_ = false;
      // The path is kept with its picture, so later loads read it directly.
      self->filePath_ = path;
      self->image_ = image;
      self->post(kLoadingDidEndNotification, nullptr);
    });
  });
}

void VTPhoto::unloadUnderlyingImage() {
  if (loading_) {
    if (!filePath_) post(kLoadingProgressNotification, {{std::string(kProgressKey), 0.001f}});
    loading_ = false;
    // A queued file read is not cancelled, so its generation is outdated instead: a read begun as
    // 1 finds 2, or 3 after a new load, and is dropped.
    ++generation_;
  }
  if (download_) {
    KRImageLoader::shared().cancelDownload(*download_);
    download_.reset();
  }
  if (originalDownload_) {
    post(kLoadingOriginalProgressNotification, {{std::string(kReceivedSizeKey), 0}, {std::string(kExpectedSizeKey), 0}});
    KRImageLoader::shared().cancelDownload(*originalDownload_);
    originalDownload_.reset();
  }
  // Let go only when a file or URL can supply the picture again; one handed in through
  // initWithImage would be lost.
  if (image_ && !fromMemory_ && (filePath_ || photoURL_)) image_.reset();
}

}  // namespace parlix
