/*
 * Settles where the program writes its own files and where it reads its shipped resources. The
 * root and both bundle overrides sit in one State behind a mutex. Folder accessors go through
 * ensuredRoot(), which picks and creates a default root if setup() hasn't stored one. Bundle
 * lookups try the override, then the environment, then a search starting at the running program's
 * folder, whose result is kept for the life of the process. Resource names are checked part by
 * part before a path is handed out.
 */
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

// An empty string means "not chosen" in each of these fields. Hold `mutex` to read or write them.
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

// An unset variable and one set to "" look the same to callers. The name is copied because a
// string_view need not end in a zero byte, which getenv() needs.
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
  // getpwuid_r() also returns 0 when the user has no entry, leaving `found` null, so both are
  // tested. pw_dir points into `buf`; returning it as a std::string copies it out in time.
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir)
    return pw.pw_dir;
  return "/tmp";
}

// Works on the text only, so symlinks stay as they are: in /w, "rel/./root/" becomes
// "/w/rel/root". The size check keeps "/" itself from being stripped to nothing.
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
  // Read anew on each call, so a changed variable counts at once, and a relative value follows the
  // current folder.
  std::string fromEnv = envValue(environmentVariable);
  return fromEnv.empty() ? std::string() : absolute(fromEnv);
}

void setBundleOverride(std::string State::*slot, const std::string& path) {
  // Made absolute when set, so a later chdir() doesn't move the override.
  std::string chosen = path.empty() ? std::string() : absolute(path);
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.*slot = std::move(chosen);
}

// The running program's folder; empty when it cannot be told.
std::filesystem::path programFolder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

// The first folder from the program's upwards holding `file` (a path below it).
std::string upwardsHolding(const std::filesystem::path& file) {
  // From /a/b/bin this tries /a/b/bin, /a/b and /a, but not "/". The root test also ends the loop,
  // since the parent of "/" is "/" again.
  for (auto dir = programFolder(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    std::error_code missing;  // a miss must not end the walk
    if (std::filesystem::exists(dir / file, missing)) return (dir / file).string();
  }
  return {};
}

// A bundle folder beside an install's programs, else the nearest one holding
// `mark` from the program upwards, else "".
std::string foundBundle(std::string_view installed, const std::string& mark) {
  if (std::string folder = Sandbox::installedPath(installed); !folder.empty()) return folder;
  std::string marked = upwardsHolding(std::filesystem::path("resources") / mark);
  // Drops the mark again: "/w/resources/settings.json" gives "/w/resources".
  return marked.empty() ? std::string() : std::filesystem::path(marked).parent_path().string();
}

// The path of `fileName` inside `folder` when every part of the name is a
// plain component and the file exists, else "".
std::string existingResourceIn(const std::string& folder, const std::string& fileName) {
  if (folder.empty()) return {};
  std::string path = folder;
  size_t start = 0;
  while (true) {
    size_t slash = fileName.find('/', start);
    // "sounds/ding.caf" yields "sounds", then "ding.caf"; with no slash left, npos takes the rest.
    // A leading or doubled slash yields an empty part.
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
  // Held while the folders are made, so threads racing on first use set up one root. The mutex
  // isn't recursive: nothing called below may lock it, which rules out isSetUp() and the path
  // accessors.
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
  // Creating comes before storing, so a failed setup leaves the earlier root in force.
  if (!sandbox::createFolders(chosen, error)) return false;
  sandbox::State& s = sandbox::state();
  std::lock_guard lock(s.mutex);
  s.root = chosen;
  return true;
}

std::string Sandbox::defaultRoot() {
  std::string fromEnv = sandbox::envValue(kRootEnvironmentVariable);
  // Returned as written, perhaps relative; setup() and ensuredRoot() make it absolute.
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
  static const std::string found = [] {
    std::string folder = sandbox::foundBundle(kInstalledBundle, "settings.json");
    // With no bundle found, the answer is "resources" relative to the current folder, so this path
    // is never empty.
    return folder.empty() ? std::string("resources") : folder;
  }();
  return found;
}

void Sandbox::setBundlePath(const std::string& path) { sandbox::setBundleOverride(&sandbox::State::bundleOverride, path); }

std::string Sandbox::pathForResource(std::string_view name, std::string_view ext) {
  // Name and extension are joined before the check, so a slash in `ext` is split and checked too.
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
  // An empty result is kept as well: a generated bundle that appears later isn't noticed by this
  // process.
  static const std::string found =
      sandbox::foundBundle(kInstalledGeneratedBundle, std::string(kGeneratedBundleMarker));
  return found;
}

void Sandbox::setGeneratedBundlePath(const std::string& path) {
  sandbox::setBundleOverride(&sandbox::State::generatedBundleOverride, path);
}

std::string Sandbox::installedPath(std::string_view relative) {
  const auto folder = sandbox::programFolder();
  if (folder.empty()) return {};
  // For a program in /opt/p/bin, "bundle" gives /opt/p/share/parlix/bundle; normalizing removes
  // the "..".
  const auto path = (folder / kInstalledDataFolder / relative).lexically_normal();
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? path.string() : std::string();
}

std::string Sandbox::pathAboveProgram(std::string_view relative) { return sandbox::upwardsHolding(relative); }

// Clears the root only: bundle overrides and folders on disk stay.
void Sandbox::resetForTesting() {
  sandbox::State& s = sandbox::state();
  std::lock_guard lock(s.mutex);
  s.root.clear();
}

}  // namespace parlix::base
