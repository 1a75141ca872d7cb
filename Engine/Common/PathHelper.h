#pragma once
// Folders under the application's Documents and Caches folders.

#include <optional>
#include <string>
#include <string_view>

namespace parlix {

class PathHelper {
 public:
  // Documents, or the named item in it; the folder is created (with its
  // parents) when missing. `name` may hold several components ("accounts/7").
  static std::string documentDirectoryPathWithName(const std::optional<std::string>& name = std::nullopt);
  static std::string cacheDirectoryPathWithName(const std::optional<std::string>& name = std::nullopt);
  // Whether Documents, or the named item in it, exists; nothing is created.
  static bool documentDirectoryPathIsExist(const std::optional<std::string>& name = std::nullopt);
  // True when the folder exists or was created with its parents.
  static bool createPathIfNecessary(const std::string& path);
  // The bundle's folder of built-in expression pictures, ending in "/expression/".
  static std::string emojiDaubDirectoryPath();
  // `folder` joined with each '/'-separated part of `relative` (empty and "."
  // parts skipped), or nothing when a part is ".." or not a plain path
  // component: names from messages or archives never reach outside `folder`.
  static std::optional<std::string> pathInsideFolder(const std::string& folder, std::string_view relative);
};

}  // namespace parlix
