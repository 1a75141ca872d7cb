#pragma once
// The application's own folders, as the phone gives every app:
//
//   <root>/Documents             user data that is kept
//   <root>/Library/Caches        data that can be fetched again
//   <root>/Library/Preferences   user defaults
//   <root>/tmp                   scratch files
//
// and the read-only bundle of resources shipped with the program. Resources
// made by the build (tables generated from system libraries) lie in a second,
// generated bundle that is searched after the first.
//
// The root is chosen once at start by setup(); the first accessor sets up the
// default root when nobody did. Tests use test::ScopedSandbox instead.
//
// No path of the checkout is compiled in: the bundles are found from the
// running program's own folder, where an install (cmake --install) keeps
// them (<prefix>/share/parlix beside <prefix>/bin), else in the checkout a
// build tree lies in.
// All functions are thread-safe.

#include <string>
#include <string_view>

namespace parlix::base {

struct Error;

class Sandbox {
 public:
  static constexpr std::string_view kBundleIdentifier = "com.parlix.client";
  static constexpr std::string_view kRootEnvironmentVariable = "PARLIX_SANDBOX";
  static constexpr std::string_view kBundleEnvironmentVariable = "PARLIX_BUNDLE";
  static constexpr std::string_view kGeneratedBundleEnvironmentVariable =
      "PARLIX_GENERATED_BUNDLE";
  // The build marks its generated bundle folder with this file.
  static constexpr std::string_view kGeneratedBundleMarker = ".parlix-generated-bundle";
  // Where an install keeps what its programs read, relative to the folder of
  // the programs, and the two bundles inside it.
  static constexpr std::string_view kInstalledDataFolder = "../share/parlix";
  static constexpr std::string_view kInstalledBundle = "bundle";
  static constexpr std::string_view kInstalledGeneratedBundle = "generated-bundle";

  // Uses `root` (made absolute), or when empty the default root, and creates
  // the folders. Returns false when they can't be created.
  static bool setup(const std::string& root = {}, Error* error = nullptr);
  // $PARLIX_SANDBOX, else $XDG_DATA_HOME/parlix, else ~/.local/share/parlix.
  static std::string defaultRoot();
  static bool isSetUp();

  static std::string rootPath();
  static std::string documentsPath();
  static std::string libraryPath();
  static std::string cachesPath();
  static std::string preferencesPath();
  static std::string tmpPath();

  // setBundlePath(), else $PARLIX_BUNDLE, else the installed bundle
  // (kInstalledBundle), else the nearest folder "resources" holding
  // "settings.json" from the program's own folder upwards (the checkout's).
  static std::string bundlePath();
  // An empty path goes back to the default.
  static void setBundlePath(const std::string& path);
  // setGeneratedBundlePath(), else $PARLIX_GENERATED_BUNDLE, else the
  // installed one (kInstalledGeneratedBundle), else the nearest folder
  // "resources" holding kGeneratedBundleMarker from the program's own folder
  // upwards (the build folder's), else "".
  static std::string generatedBundlePath();
  // An empty path goes back to the default.
  static void setGeneratedBundlePath(const std::string& path);
  // The path of bundle resource "name.ext" ("name" alone when `ext` is empty;
  // a leading dot in `ext` is allowed), or "" when there is no such file.
  // The bundle is searched first, then the generated bundle.
  // `name` may name a subfolder ("sounds/ding"); ".." never leaves the bundle.
  static std::string pathForResource(std::string_view name, std::string_view ext);

  // "<program folder>/../share/parlix/<relative>" when it exists (an
  // install's), else "".
  static std::string installedPath(std::string_view relative);
  // The first "<folder>/<relative>" that exists, from the running program's
  // folder upwards (a build tree inside its checkout), else "".
  static std::string pathAboveProgram(std::string_view relative);

  // Forgets the root, so the next accessor sets up the default (tests only).
  static void resetForTesting();
};

}  // namespace parlix::base
