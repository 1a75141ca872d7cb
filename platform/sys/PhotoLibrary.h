#pragma once
// The device's photo album: a folder of picture files. An asset is one file
// of the folder, named by its file name; saving adds a new file. Tests fill
// the folder (or point the library at one of their own).
//
// Thread-safe.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Data.h"

namespace parlix::sys {

struct PhotoAsset {
  std::string identifier;  // the file name inside the library's folder
};

class PhotoLibrary {
 public:
  static constexpr std::string_view kFolderName = "PhotoLibrary";

  explicit PhotoLibrary(std::string folder) : folder_(std::move(folder)) {}
  // Documents/../"PhotoLibrary" of the current sandbox (the sandbox root).
  static PhotoLibrary& shared();
  static void purgeSharedInstance();

  const std::string& folder() const { return folder_; }
  // The pictures, by file name.
  std::vector<PhotoAsset> assets() const;
  // All bytes of the asset's file; nothing for an identifier that is not a
  // plain file name of the folder, or a file that cannot be read.
  std::optional<base::Data> originalData(const PhotoAsset& asset) const;
  // Writes the picture atomically as the next "IMG_<n>.JPG"; the new asset,
  // or nothing when the file could not be written.
  std::optional<PhotoAsset> saveImageData(const base::Data& bytes);

 private:
  mutable std::mutex mutex_;
  std::string folder_;
};

}  // namespace parlix::sys
