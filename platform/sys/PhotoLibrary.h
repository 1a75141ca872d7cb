#pragma once
// The device's photo album: a folder of picture files. The folder's own
// files are the saved photos (the camera roll, listed first); each subfolder
// is one more album. An asset is one JPEG, PNG or GIF file, named by its file
// name ("<album>/<file>" inside an album); saving adds a new file to the saved
// photos. A sidecar "<file>.json" may give an asset's date ("date", seconds
// since 1970) and place ("latitude", "longitude"); without one the date is
// the file's time. Tests fill the folder (or point the library at one of
// their own) and may deny access.
//
// Thread-safe.

#include <mutex>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix::sys {

struct PhotoAsset {
  std::string identifier;  // the file name inside the library's folder
  bool operator==(const PhotoAsset&) const = default;
};

struct PhotoAssetsGroup {
  static constexpr int kTypeAlbum = 1;
  static constexpr int kTypeSavedPhotos = 16;
  std::string name;
  int type = kTypeAlbum;
  // The subfolder; empty for the saved photos.
  std::string folder;
  bool operator==(const PhotoAssetsGroup&) const = default;
};

// What the library knows of an asset without decoding it.
struct PhotoAssetInfo {
  int pixelWidth = 0;
  int pixelHeight = 0;
  uint64_t byteSize = 0;
  double date = 0;  // seconds since 1970
  std::optional<double> latitude;
  std::optional<double> longitude;
};

class PhotoLibrary {
 public:
  static constexpr std::string_view kFolderName = "PhotoLibrary";

  explicit PhotoLibrary(std::string folder) : folder_(std::move(folder)) {}
  // Documents/../"PhotoLibrary" of the current sandbox (the sandbox root).
  static PhotoLibrary& shared();
  static void purgeSharedInstance();

  const std::string& folder() const { return folder_; }
  static constexpr std::string_view kSavedPhotosName = "相机胶卷";

  // The saved photos, by file name; files that are no JPEG, PNG or GIF
  // (movies, anything else put in the folder) are left out here and in
  // assetsInGroup().
  std::vector<PhotoAsset> assets() const;
  // The saved photos first, then the albums by name.
  std::vector<PhotoAssetsGroup> groups() const;
  // A group's pictures, oldest first.
  std::vector<PhotoAsset> assetsInGroup(const PhotoAssetsGroup& group) const;
  // Size (from the file's header), bytes, date and place; nothing for an
  // identifier outside the folder or a file that is no picture.
  std::optional<PhotoAssetInfo> info(const PhotoAsset& asset) const;
  // Pixel size from the header of JPEG, PNG or GIF bytes.
  static std::optional<std::pair<int, int>> pictureSizeFromHeader(const base::Data& bytes);
  // All bytes of the asset's file; nothing for an identifier that is not a
  // plain file name of the folder, or a file that cannot be read.
  std::optional<base::Data> originalData(const PhotoAsset& asset) const;
  // Writes the picture atomically as the next "IMG_<n>.JPG"; the new asset,
  // or nothing when the file could not be written.
  std::optional<PhotoAsset> saveImageData(const base::Data& bytes);
  // Copies a movie file into the saved photos as the next "IMG_<n>.MOV" (the
  // picture lists leave movies out); its path there, or nothing.
  std::optional<std::string> saveVideoFile(const std::string& moviePath, base::Error* error);

  // Whether the user lets the application read the album (the device view
  // and tests switch it; default: authorised).
  enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
  AuthorizationStatus authorizationStatus() const;
  void setAuthorizationStatus(AuthorizationStatus status);
  // Restricted or denied.
  bool isAccessDenied() const;

 private:
  // The file of an identifier inside the folder, or nothing.
  std::optional<std::string> pathOf(const std::string& identifier) const;
  std::vector<std::string> pictureFilesIn(const std::string& folder) const;
  // Writes `bytes` as the first free "IMG_<n><extension>"; its file name.
  std::optional<std::string> saveNext(std::string_view extension, const base::Data& bytes, base::Error* error);
  mutable std::mutex mutex_;
  std::string folder_;
  AuthorizationStatus authorization_ = AuthorizationStatus::Authorized;
};

}  // namespace parlix::sys
