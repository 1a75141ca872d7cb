#include "platform/sys/PhotoLibrary.h"

#include <algorithm>

#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/SharedInstance.h"

namespace parlix::sys {

namespace {
base::SharedInstance<PhotoLibrary>& slot() {
  static base::SharedInstance<PhotoLibrary> s;
  return s;
}
}  // namespace

PhotoLibrary& PhotoLibrary::shared() {
  return *slot().get([] {
    return std::make_shared<PhotoLibrary>(base::Sandbox::rootPath() + "/" + std::string(kFolderName));
  });
}

void PhotoLibrary::purgeSharedInstance() { slot().reset(); }

std::vector<PhotoAsset> PhotoLibrary::assets() const {
  std::lock_guard lock(mutex_);
  std::vector<PhotoAsset> out;
  for (const auto& name : base::file::contentsOfDirectory(folder_).value_or(std::vector<std::string>{})) {
    if (base::file::isRegularFile(folder_ + "/" + name)) out.push_back({name});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.identifier < b.identifier; });
  return out;
}

std::optional<base::Data> PhotoLibrary::originalData(const PhotoAsset& asset) const {
  std::lock_guard lock(mutex_);
  auto path = base::file::appendPathComponent(folder_, asset.identifier);
  if (!path) return std::nullopt;
  return base::file::readData(*path);
}

std::optional<PhotoAsset> PhotoLibrary::saveImageData(const base::Data& bytes) {
  std::lock_guard lock(mutex_);
  if (!base::file::createDirectories(folder_)) return std::nullopt;
  for (int n = 1;; ++n) {
    const std::string name = "IMG_" + std::to_string(n) + ".JPG";
    const std::string path = folder_ + "/" + name;
    if (base::file::exists(path)) continue;
    base::Error error;
    if (!base::file::writeAtomically(path, bytes, &error)) {
      PLX_LOG_WARN("photo library: cannot write {}: {}", path, error.description);
      return std::nullopt;
    }
    return PhotoAsset{name};
  }
}

}  // namespace parlix::sys
