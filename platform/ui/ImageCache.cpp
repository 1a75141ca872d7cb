/*
 * Looks a picture up by its key first in a map in memory, then as a file in one folder, and
 * decodes what it reads from disk. A store decodes first, so bytes that are no picture reach
 * neither place, then fills memory and after it the disk. The mutex covers the map alone; reading,
 * decoding and writing run outside it, so this slow work does not hold up other threads' lookups.
 */
#include "platform/ui/ImageCache.h"

#include <filesystem>

#include "platform/base/Digest.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/SharedInstance.h"
#include "platform/ui/Image.h"

namespace parlix::ui {
namespace image_cache {

base::SharedInstance<ImageCache>& slot() {
  static auto& s = base::SharedInstance<ImageCache>::forProcess();
  return s;
}

}  // namespace image_cache

ImageCache::ImageCache(std::string folder) : folder_(std::move(folder)) {
  if (folder_.empty()) folder_ = (std::filesystem::path(base::Sandbox::cachesPath()) / kFolderName).string();
}

ImageCache& ImageCache::shared() { return *image_cache::slot().get(); }

std::shared_ptr<ImageCache> ImageCache::sharedPtr() { return image_cache::slot().get(); }

void ImageCache::purgeSharedInstance() { image_cache::slot().reset(); }

std::string ImageCache::diskPathForKey(std::string_view key) const {
  if (key.empty()) return "";
  base::Data bytes(key.begin(), key.end());
  return (std::filesystem::path(folder_) / base::md5Hex(bytes)).string();
}

std::shared_ptr<Image> ImageCache::imageFromMemory(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = memory_.find(key);
  return it == memory_.end() ? nullptr : it->second;
}

std::shared_ptr<Image> ImageCache::imageFromCache(std::string_view key) {
  if (key.empty()) return nullptr;
  if (auto image = imageFromMemory(key)) return image;
  auto bytes = dataFromDisk(key);
  if (!bytes) return nullptr;
  auto image = Image::fromData(*bytes);
  if (!image) return nullptr;
  // The lock of the first lookup was released, so another thread may have added this key
  // meanwhile; emplace then keeps that entry, and this caller still gets the picture it decoded
  // itself.
  std::lock_guard lock(mutex_);
  memory_.emplace(std::string(key), image);
  return image;
}

std::optional<base::Data> ImageCache::dataFromDisk(std::string_view key) const {
  std::string path = diskPathForKey(key);
  if (path.empty()) return std::nullopt;
  return base::file::readData(path);
}

bool ImageCache::store(std::string_view key, const base::Data& bytes) {
  if (key.empty()) return false;
  auto image = Image::fromData(bytes);
  if (!image) return false;
  {
    std::lock_guard lock(mutex_);
    memory_[std::string(key)] = image;
  }
  base::Error error;
  // A failed write is only logged: the picture is in memory already, so the result stays true.
  if (!base::file::createDirectories(folder_, &error) ||
      !base::file::writeAtomically(diskPathForKey(key), bytes, &error)) {
    PLX_LOG_WARN("image cache: cannot write to disk: {}", error.description);
  }
  return true;
}

void ImageCache::clearMemory() {
  std::lock_guard lock(mutex_);
  memory_.clear();
}

uint64_t ImageCache::diskSize() const { return base::file::totalSize(folder_); }

void ImageCache::clearDisk() {
  // With an error code the removal reports failure without throwing, and a folder that is not
  // there is no error.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

}  // namespace parlix::ui
