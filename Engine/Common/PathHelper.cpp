/*
 * Builds paths below the sandbox's Documents and Caches folders and creates the folders on
 * request. The two path getters join the name to the root and then create the result, while the
 * existence check does the same join and touches nothing. pathInsideFolder() works on text alone
 * and creates no folder.
 */
#include "Engine/Common/PathHelper.h"

#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"

namespace parlix {
namespace path_helper {

std::string under(const std::string& root, const std::optional<std::string>& name) {
  if (!name || name->empty()) return root;
  // A leading slash already separates the two: "/a" and "a" both give root + "/a".
  if (name->front() == '/') return root + *name;
  return root + "/" + *name;
}

}  // namespace path_helper

std::string PathHelper::documentDirectoryPathWithName(const std::optional<std::string>& name) {
  std::string path = path_helper::under(base::Sandbox::documentsPath(), name);
  createPathIfNecessary(path);
  return path;
}

std::string PathHelper::cacheDirectoryPathWithName(const std::optional<std::string>& name) {
  std::string path = path_helper::under(base::Sandbox::cachesPath(), name);
  createPathIfNecessary(path);
  return path;
}

bool PathHelper::documentDirectoryPathIsExist(const std::optional<std::string>& name) {
  return base::file::exists(path_helper::under(base::Sandbox::documentsPath(), name));
}

bool PathHelper::createPathIfNecessary(const std::string& path) {
  if (base::file::isDirectory(path)) return true;
  return base::file::createDirectories(path);
}

std::string PathHelper::emojiDaubDirectoryPath() { return base::Sandbox::bundlePath() + "/expression/"; }

std::optional<std::string> PathHelper::pathInsideFolder(const std::string& folder, std::string_view relative) {
  std::string out = folder;
  if (!out.empty() && out.back() == '/') out.pop_back();
  while (!relative.empty()) {
    const size_t slash = relative.find('/');
    const std::string_view part = relative.substr(0, slash);
    // Moves past the slash just found, or empties the rest after the last part, which ends the
    // loop. "a//b" yields "a", "" and "b".
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    auto joined = base::file::appendPathComponent(out, part);
    if (!joined) return std::nullopt;
    out = std::move(*joined);
  }
  return out;
}

}  // namespace parlix
