#include "platform/base/Sandbox.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"

namespace parlix::base {

namespace sandbox {

struct State {
  std::mutex mutex;
  std::string root;
  std::string bundleOverride;
  std::string generatedBundleOverride;
};

// Never destroyed: queues still running as the process exits ask for paths.
State& state() {
  static auto* s = new State;
  return *s;
}

std::string envValue(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

std::string homeFolder() {
  std::string home = envValue("HOME");
  if (!home.empty()) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir)
    return pw.pw_dir;
  return "/tmp";
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  std::string out = ec ? path : abs.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// A bundle folder: the one set in the program, else the environment's, else "".
std::string chosenBundle(std::string State::*slot, std::string_view environmentVariable) {
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!(s.*slot).empty()) return s.*slot;
  }
  std::string fromEnv = envValue(environmentVariable);
  return fromEnv.empty() ? std::string() : absolute(fromEnv);
}

void setBundleOverride(std::string State::*slot, const std::string& path) {
  std::string chosen = path.empty() ? std::string() : absolute(path);
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.*slot = std::move(chosen);
}

// This file sits at <source>/platform/base/Sandbox.cpp. When the compiler was
// given a relative name, look upwards from the program instead (build folders
// live inside the source tree).
std::string sourceTreeResources() {
  std::filesystem::path self(__FILE__);
  std::error_code ec;
  if (self.is_absolute()) {
    auto resources = self.parent_path().parent_path().parent_path() / "resources";
    if (std::filesystem::is_directory(resources, ec)) return resources.string();
  }
  auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    auto resources = dir / "resources";
    std::error_code missing;  // a miss must not end the walk
    if (std::filesystem::is_regular_file(resources / "settings.json", missing))
      return resources.string();
  }
  return "resources";
}

// The build folder's generated bundle, found from the program upwards.
std::string buildTreeGeneratedBundle() {
  std::error_code ec;
  auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    auto resources = dir / "resources";
    std::error_code missing;  // a miss must not end the walk
    if (std::filesystem::is_regular_file(resources / Sandbox::kGeneratedBundleMarker, missing))
      return resources.string();
  }
  return {};
}

// The path of `fileName` inside `folder` when every part of the name is a
// plain component and the file exists, else "".
std::string existingResourceIn(const std::string& folder, const std::string& fileName) {
  if (folder.empty()) return {};
  std::string path = folder;
  size_t start = 0;
  while (true) {
    size_t slash = fileName.find('/', start);
    std::string_view part =
        std::string_view(fileName).substr(start, slash == std::string::npos ? slash : slash - start);
    auto next = file::appendPathComponent(path, part);
    if (!next) return {};
    path = std::move(*next);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return file::exists(path) ? path : std::string();
}

bool createFolders(const std::string& root, Error* error) {
  for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
    if (!file::createDirectories(root + "/" + sub, error)) return false;
  }
  return true;
}

// The root, setting up the default one on first use.
std::string ensuredRoot() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.root.empty()) {
    s.root = absolute(Sandbox::defaultRoot());
    createFolders(s.root, nullptr);
  }
  return s.root;
}

}  // namespace sandbox

bool Sandbox::setup(const std::string& root, Error* error) {
  std::string chosen = sandbox::absolute(root.empty() ? defaultRoot() : root);
  if (!sandbox::createFolders(chosen, error)) return false;
  sandbox::State& s = sandbox::state();
  std::lock_guard lock(s.mutex);
  s.root = chosen;
  return true;
}

std::string Sandbox::defaultRoot() {
  std::string fromEnv = sandbox::envValue(kRootEnvironmentVariable);
  if (!fromEnv.empty()) return fromEnv;
  std::string xdg = sandbox::envValue("XDG_DATA_HOME");
  // Relative values are invalid for XDG and are ignored.
  if (!xdg.empty() && xdg.front() == '/') return xdg + "/parlix";
  return sandbox::homeFolder() + "/.local/share/parlix";
}

bool Sandbox::isSetUp() {
  sandbox::State& s = sandbox::state();
  std::lock_guard lock(s.mutex);
  return !s.root.empty();
}

std::string Sandbox::rootPath() { return sandbox::ensuredRoot(); }
std::string Sandbox::documentsPath() { return sandbox::ensuredRoot() + "/Documents"; }
std::string Sandbox::libraryPath() { return sandbox::ensuredRoot() + "/Library"; }
std::string Sandbox::cachesPath() { return sandbox::ensuredRoot() + "/Library/Caches"; }
std::string Sandbox::preferencesPath() { return sandbox::ensuredRoot() + "/Library/Preferences"; }
std::string Sandbox::tmpPath() { return sandbox::ensuredRoot() + "/tmp"; }

std::string Sandbox::bundlePath() {
  std::string chosen = sandbox::chosenBundle(&sandbox::State::bundleOverride, kBundleEnvironmentVariable);
  if (!chosen.empty()) return chosen;
  // Found once: every bundle picture asks for the path.
  static const std::string fromSourceTree = sandbox::sourceTreeResources();
  return fromSourceTree;
}

void Sandbox::setBundlePath(const std::string& path) { sandbox::setBundleOverride(&sandbox::State::bundleOverride, path); }

std::string Sandbox::pathForResource(std::string_view name, std::string_view ext) {
  std::string fileName(name);
  if (!ext.empty()) {
    if (ext.front() != '.') fileName += '.';
    fileName += ext;
  }
  std::string found = sandbox::existingResourceIn(bundlePath(), fileName);
  if (found.empty()) found = sandbox::existingResourceIn(generatedBundlePath(), fileName);
  return found;
}

std::string Sandbox::generatedBundlePath() {
  std::string chosen = sandbox::chosenBundle(&sandbox::State::generatedBundleOverride, kGeneratedBundleEnvironmentVariable);
  if (!chosen.empty()) return chosen;
  static const std::string fromBuildTree = sandbox::buildTreeGeneratedBundle();
  return fromBuildTree;
}

void Sandbox::setGeneratedBundlePath(const std::string& path) {
  sandbox::setBundleOverride(&sandbox::State::generatedBundleOverride, path);
}

void Sandbox::resetForTesting() {
  sandbox::State& s = sandbox::state();
  std::lock_guard lock(s.mutex);
  s.root.clear();
}

}  // namespace parlix::base
