#pragma once
// Pictures fetched from addresses, kept in memory and on disk under the
// address text. Disk files live in Library/Caches/ImageCache, named by the
// MD5 of the key, so no outside text becomes a path. Any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Data.h"

namespace parlix::ui {

class Image;

class ImageCache {
 public:
  static constexpr std::string_view kFolderName = "ImageCache";

  // The folder is created on first write; empty means the sandbox's default.
  explicit ImageCache(std::string folder = "");
  static ImageCache& shared();
  // The shared cache held: it stays usable while the holder works, even if
  // purged meanwhile.
  static std::shared_ptr<ImageCache> sharedPtr();
  static void purgeSharedInstance();

  std::string folder() const { return folder_; }
  // The file a key is stored in ("" for an empty key).
  std::string diskPathForKey(std::string_view key) const;

  // Memory only.
  std::shared_ptr<Image> imageFromMemory(std::string_view key) const;
  // Memory, then disk (a picture found on disk is kept in memory too).
  std::shared_ptr<Image> imageFromCache(std::string_view key);
  // The stored bytes, or nothing; an empty key gives nothing.
  std::optional<base::Data> dataFromDisk(std::string_view key) const;
  // Keeps the picture in memory and its bytes on disk. False when the bytes
  // are no picture (nothing is stored then).
  bool store(std::string_view key, const base::Data& bytes);
  void clearMemory();
  void clearDisk();
  // Bytes of the pictures kept on disk (0 while none is).
  uint64_t diskSize() const;

 private:
  std::string folder_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Image>, std::less<>> memory_;
};

}  // namespace parlix::ui
