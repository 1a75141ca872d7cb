/*
 * Serves a folder tree as a picture album: listings, details, raw bytes and numbered saves each go
 * to disk, with nothing cached between calls. A file counts as a picture when its header yields a
 * size, whatever its extension. Caller-supplied identifiers become paths through pathOf(). One
 * non-recursive mutex is shared by the public methods, so code that holds it may call the private
 * helpers that do not lock, but not info() or authorizationStatus().
 */
#include "platform/sys/PhotoLibrary.h"

#include <algorithm>

#include "platform/base/BigEndian.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/SharedInstance.h"

namespace parlix::sys {

namespace photo_library {
// shared() and purgeSharedInstance() both go through this one slot, so a purge acts on the
// instance that shared() hands out.
base::SharedInstance<PhotoLibrary>& slot() {
  static auto& s = base::SharedInstance<PhotoLibrary>::forProcess();
  return s;
}
}  // namespace photo_library

PhotoLibrary& PhotoLibrary::shared() {
  // The sandbox root is read when the factory runs and folder_ never changes afterwards, so a
  // library built under one sandbox stays tied to it.
  return *photo_library::slot().get([] {
    return std::make_shared<PhotoLibrary>(base::Sandbox::rootPath() + "/" + std::string(kFolderName));
  });
}

// A reference taken from shared() earlier does not keep the library alive; fetch a new one after
// this.
void PhotoLibrary::purgeSharedInstance() { photo_library::slot().reset(); }

namespace photo_library {
// The size test keeps a file called just ".json" from counting as a sidecar, since no picture name
// precedes the suffix.
bool isSidecar(const std::string& name) { return name.size() > 5 && name.ends_with(".json"); }

// Neither reader checks bounds; the caller must have made sure that i + 2 or i + 4 bytes exist.
uint32_t be16(const base::Data& d, size_t i) { return base::bigendian::get16(d.data() + i); }
uint32_t be32(const base::Data& d, size_t i) { return base::bigendian::get32(d.data() + i); }
}  // namespace photo_library

std::optional<std::pair<int, int>> PhotoLibrary::pictureSizeFromHeader(const base::Data& d) {
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The 24 bytes are the 8-byte signature, the chunk's length and type, then width at 16 and
  // height at 20.
  if (d.size() >= 24 && std::equal(std::begin(kPng), std::end(kPng), d.begin()))
    return std::pair<int, int>(int(photo_library::be32(d, 16)), int(photo_library::be32(d, 20)));
  // GIF sizes are little-endian: 0x40 0x01 reads as 0x0140, which is 320.
  if (d.size() >= 10 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F')
    return std::pair<int, int>(int(d[6] | (d[7] << 8)), int(d[8] | (d[9] << 8)));
  if (d.size() >= 4 && d[0] == 0xff && d[1] == 0xd8) {
    // Walk the segments to the first start-of-frame marker.
    size_t i = 2;
    // The furthest read below ends at byte i + 8, so this bound covers it; a file that stops
    // sooner gives no size.
    while (i + 9 < d.size()) {
      if (d[i] != 0xff) return std::nullopt;
      const uint8_t marker = d[i + 1];
      // Extra 0xff bytes may pad a marker, so step one byte and look again.
      if (marker == 0xff) {
        ++i;
        continue;
      }
      const uint32_t length = photo_library::be16(d, i + 2);
      // 0xc4, 0xc8 and 0xcc lie in the same range but do not start a frame.
      const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
      // The frame header stores height before width, so the later field is read first.
      if (sof) return std::pair<int, int>(int(photo_library::be16(d, i + 7)), int(photo_library::be16(d, i + 5)));
      // The length includes its own two bytes, so a smaller value is malformed. A segment at 2
      // with length 4 puts the next marker at 8.
      if (length < 2) return std::nullopt;
      i += 2 + length;
    }
  }
  return std::nullopt;
}

std::vector<std::string> PhotoLibrary::pictureFilesIn(const std::string& folder) const {
  std::vector<std::string> out;
  for (const auto& name : base::file::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
    if (!photo_library::isSidecar(name) && base::file::isRegularFile(folder + "/" + name)) out.push_back(name);
  }
  // Plain string order: "IMG_10.JPG" comes before "IMG_2.JPG".
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<PhotoAsset> PhotoLibrary::assets() const {
  std::lock_guard lock(mutex_);
  std::vector<PhotoAsset> out;
  for (auto& name : pictureFilesIn(folder_)) {
    auto bytes = base::file::readData(folder_ + "/" + name);
    if (bytes && pictureSizeFromHeader(*bytes)) out.push_back({std::move(name)});
  }
  return out;
}

std::vector<PhotoAssetsGroup> PhotoLibrary::groups() const {
  std::lock_guard lock(mutex_);
  // Present even when the folder cannot be listed; the sort below touches the album names alone.
  std::vector<PhotoAssetsGroup> out{{std::string(kSavedPhotosName), PhotoAssetsGroup::kTypeSavedPhotos, ""}};
  auto names = base::file::contentsOfDirectory(folder_).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (base::file::isPlainPathComponent(name) && base::file::isDirectory(folder_ + "/" + name))
      out.push_back({name, PhotoAssetsGroup::kTypeAlbum, name});
  }
  return out;
}

std::optional<std::string> PhotoLibrary::pathOf(const std::string& identifier) const {
  // Splits at the first slash, so "Trips/a.png" is checked as album "Trips" and file "a.png". Any
  // further slash stays in the file part.
  const auto slash = identifier.find('/');
  if (slash == std::string::npos) return base::file::appendPathComponent(folder_, identifier);
  auto album = base::file::appendPathComponent(folder_, identifier.substr(0, slash));
  if (!album) return std::nullopt;
  return base::file::appendPathComponent(*album, identifier.substr(slash + 1));
}

std::vector<PhotoAsset> PhotoLibrary::assetsInGroup(const PhotoAssetsGroup& group) const {
  std::vector<std::pair<std::optional<double>, PhotoAsset>> dated;
  {
    // Held for the listing alone, because info() below locks the same mutex and would otherwise
    // deadlock.
    std::lock_guard lock(mutex_);
    std::string dir = folder_;
    if (!group.folder.empty()) {
      auto sub = base::file::appendPathComponent(folder_, group.folder);
      if (!sub) return {};
      dir = *sub;
    }
    for (auto& name : pictureFilesIn(dir))
      dated.push_back({std::nullopt, {group.folder.empty() ? name : group.folder + "/" + name}});
  }
  // A file that is no picture (a movie, a note, a broken copy) is left out.
  for (auto& [date, asset] : dated) {
    // Where info() gives nothing the date stays empty and the entry is erased, which makes the
    // dereferences in the sort valid.
    if (auto i = info(asset)) date = i->date;
  }
  std::erase_if(dated, [](const auto& d) { return !d.first; });
  // Entries arrive in name order, and the stable sort keeps that order among equal dates.
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<PhotoAsset> out;
  for (auto& d : dated) out.push_back(std::move(d.second));
  return out;
}

std::optional<PhotoAssetInfo> PhotoLibrary::info(const PhotoAsset& asset) const {
  std::optional<std::string> path;
  {
    std::lock_guard lock(mutex_);
    path = pathOf(asset.identifier);
  }
  if (!path) return std::nullopt;
  auto bytes = base::file::readData(*path);
  if (!bytes) return std::nullopt;
  auto size = pictureSizeFromHeader(*bytes);
  if (!size) return std::nullopt;
  PhotoAssetInfo out;
  out.pixelWidth = size->first;
  out.pixelHeight = size->second;
  out.byteSize = bytes->size();
  out.date = base::file::modificationDate(*path).value_or(base::Date()).timeIntervalSince1970();
  if (auto sidecar = base::file::readData(*path + ".json")) {
    auto json = base::json::parse(*sidecar);
    if (json && json->is_object()) {
      if (auto d = json->find("date"); d != json->end() && d->is_number()) out.date = d->get<double>();
      auto lat = json->find("latitude"), lon = json->find("longitude");
      // The place is set as a pair or not at all; a sidecar with just a latitude leaves both
      // fields empty.
      if (lat != json->end() && lon != json->end() && lat->is_number() && lon->is_number()) {
        out.latitude = lat->get<double>();
        out.longitude = lon->get<double>();
      }
    }
  }
  return out;
}

std::optional<base::Data> PhotoLibrary::originalData(const PhotoAsset& asset) const {
  std::lock_guard lock(mutex_);
  auto path = pathOf(asset.identifier);
  if (!path) return std::nullopt;
  return base::file::readData(*path);
}

std::optional<std::string> PhotoLibrary::saveNext(std::string_view extension, const base::Data& bytes,
                                                  base::Error* error) {
  std::lock_guard lock(mutex_);
  if (!base::file::createDirectories(folder_)) {
    base::setError(error, base::Error::make("PhotoLibrary", 1, "no album folder"));
    return std::nullopt;
  }
  // Counting restarts at 1 on each save, so a gap left by a deleted file is filled again. The lock
  // spans the test and the write, so two saves through this object cannot pick the same name.
  for (int n = 1;; ++n) {
    const std::string name = "IMG_" + std::to_string(n) + std::string(extension);
    const std::string path = folder_ + "/" + name;
    if (base::file::exists(path)) continue;
    base::Error failure;
    // A failed write ends the search; trying the next number could loop forever on a full disk.
    if (!base::file::writeAtomically(path, bytes, &failure)) {
      PLX_LOG_WARN("photo library: cannot write {}: {}", path, failure.description);
      base::setError(error, failure);
      return std::nullopt;
    }
    return name;
  }
}

std::optional<PhotoAsset> PhotoLibrary::saveImageData(const base::Data& bytes) {
  // The bytes are not inspected. PNG data saved under this extension is still listed, as readers
  // go by the header.
  auto name = saveNext(".JPG", bytes, nullptr);
  if (!name) return std::nullopt;
  return PhotoAsset{*name};
}

std::optional<std::string> PhotoLibrary::saveVideoFile(const std::string& moviePath, base::Error* error) {
  auto bytes = base::file::readData(moviePath);
  if (!bytes) {
    base::setError(error, base::Error::make("PhotoLibrary", 2, "the movie cannot be read"));
    return std::nullopt;
  }
  auto name = saveNext(".MOV", *bytes, error);
  if (!name) return std::nullopt;
  // A full path, unlike the folder-relative identifier that saveImageData() returns.
  return folder_ + "/" + *name;
}

PhotoLibrary::AuthorizationStatus PhotoLibrary::authorizationStatus() const {
  std::lock_guard lock(mutex_);
  return authorization_;
}

void PhotoLibrary::setAuthorizationStatus(AuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  authorization_ = status;
}

bool PhotoLibrary::isAccessDenied() const {
  const auto status = authorizationStatus();
  return status == AuthorizationStatus::Restricted || status == AuthorizationStatus::Denied;
}

}  // namespace parlix::sys
