#include "Engine/Common/PathHelper.h"

#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"

namespace parlix {
namespace {

std::string under(const std::string& root, const std::optional<std::string>& name) {
  if (!name || name->empty()) return root;
  if (name->front() == '/') return root + *name;
  return root + "/" + *name;
}

}  // namespace

std::string PathHelper::documentDirectoryPathWithName(const std::optional<std::string>& name) {
  std::string path = under(base::Sandbox::documentsPath(), name);
  createPathIfNecessary(path);
  return path;
}

std::string PathHelper::cacheDirectoryPathWithName(const std::optional<std::string>& name) {
  std::string path = under(base::Sandbox::cachesPath(), name);
  createPathIfNecessary(path);
  return path;
}

bool PathHelper::documentDirectoryPathIsExist(const std::optional<std::string>& name) {
  return base::file::exists(under(base::Sandbox::documentsPath(), name));
}

bool PathHelper::createPathIfNecessary(const std::string& path) {
  if (base::file::isDirectory(path)) return true;
  return base::file::createDirectories(path);
}

std::string PathHelper::emojiDaubDirectoryPath() { return base::Sandbox::bundlePath() + "/expression/"; }

}  // namespace parlix
