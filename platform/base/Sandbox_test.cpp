/*
 * Checks the sandbox folders, the choice of the default root and the lookup of bundle resources
 * against real files in scratch folders. The root, the bundle overrides, the environment and the
 * current folder belong to the whole process, so each test puts back what it changes.
 * ScopedSandbox does this for the root, ScopedEnv for variables, and the bundle fixture clears its
 * overrides in TearDown(). The bundle tests set an override first, then clear it to let the
 * environment and the default search show through.
 */
#include "platform/base/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix::base {
namespace sandbox_test {

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before the variable changes, as setenv() may invalidate the pointer
    // getenv() gave.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // An empty `old_` means the variable was unset, which differs from set to "", so it is unset
    // again.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SandboxTest, SetupCreatesTheFolders) {
  test::ScopedSandbox scratch;
  const std::string root = scratch.root() + "/Documents/nested-root";
  ASSERT_TRUE(Sandbox::setup(root));
  EXPECT_EQ(Sandbox::rootPath(), root);
  for (const std::string& folder : {Sandbox::documentsPath(), Sandbox::libraryPath(),
                                    Sandbox::cachesPath(), Sandbox::preferencesPath(),
                                    Sandbox::tmpPath()}) {
    // rfind() with position 0 can match only at the start, so this reads "begins with the root".
    EXPECT_EQ(folder.rfind(root + "/", 0), 0u) << folder;
    EXPECT_TRUE(file::isDirectory(folder)) << folder;
  }
  EXPECT_EQ(Sandbox::documentsPath(), root + "/Documents");
  EXPECT_EQ(Sandbox::cachesPath(), root + "/Library/Caches");
  EXPECT_EQ(Sandbox::preferencesPath(), root + "/Library/Preferences");
  EXPECT_EQ(Sandbox::tmpPath(), root + "/tmp");
}

TEST(SandboxTest, RelativeRootIsMadeAbsolute) {
  test::ScopedSandbox scratch;
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(::chdir(scratch.root().c_str()), 0);
  bool ok = Sandbox::setup("rel/./root/");
  std::string root = Sandbox::rootPath();
  // The old folder is restored before the results are asserted: a failed ASSERT leaves the test at
  // once and would strand later tests in the scratch folder.
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(root, scratch.root() + "/rel/root");
  EXPECT_TRUE(file::isDirectory(root + "/Library/Preferences"));
}

TEST(SandboxTest, SetupFailsWhereFoldersCantBeMade) {
  test::ScopedSandbox scratch;
  // A regular file stands where the root should go, so no folder can be created below it.
  ASSERT_TRUE(file::writeAtomically(scratch.root() + "/Documents/file", std::string("x")));
  EXPECT_FALSE(Sandbox::setup(scratch.root() + "/Documents/file"));
  EXPECT_EQ(Sandbox::rootPath(), scratch.root());  // unchanged
}

// The rows go down the order of precedence. The third shows that an empty PARLIX_SANDBOX counts as
// unset, the fourth that a relative XDG_DATA_HOME is passed over for HOME.
TEST(SandboxTest, DefaultRootFromTheEnvironment) {
  struct Case {
    std::optional<std::string> sandbox, xdg, home;
    std::string expected;
  } cases[] = {
      {"/s/root", "/xdg", "/home/u", "/s/root"},
      {std::nullopt, "/xdg", "/home/u", "/xdg/parlix"},
      {"", "/xdg", "/home/u", "/xdg/parlix"},
      {std::nullopt, "relative", "/home/u", "/home/u/.local/share/parlix"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/parlix"},
  };
  for (const auto& c : cases) {
    // Restored at the end of each turn, so no row sees the values of the one before.
    ScopedEnv a("PARLIX_SANDBOX", c.sandbox), b("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
    EXPECT_EQ(Sandbox::defaultRoot(), c.expected);
  }
}

TEST(SandboxTest, FirstUseSetsUpTheDefaultRoot) {
  test::ScopedSandbox scratch;
  const std::string root = scratch.root() + "/from-env";
  ScopedEnv env("PARLIX_SANDBOX", root);
  // ScopedSandbox has already set a root, which must be forgotten before the default can be
  // chosen. The variable is set first, so that the default lands inside the scratch folder.
  Sandbox::resetForTesting();
  // isSetUp() only looks; it is the cachesPath() call below that sets up the root.
  EXPECT_FALSE(Sandbox::isSetUp());
  EXPECT_EQ(Sandbox::cachesPath(), root + "/Library/Caches");
  EXPECT_TRUE(Sandbox::isSetUp());
  EXPECT_TRUE(file::isDirectory(root + "/Documents"));
}

TEST(SandboxTest, ScopedSandboxCleansUpAndRestores) {
  test::ScopedSandbox outer;
  std::string innerRoot;
  {
    test::ScopedSandbox inner;
    innerRoot = inner.root();
    EXPECT_NE(innerRoot, outer.root());
    EXPECT_EQ(Sandbox::rootPath(), innerRoot);
    // A new sandbox starts with no files in Documents; the file written next shows that cleaning
    // up also removes a folder with contents.
    EXPECT_EQ(file::contentsOfDirectory(Sandbox::documentsPath()), std::vector<std::string>{});
    ASSERT_TRUE(file::writeAtomically(Sandbox::documentsPath() + "/f", std::string("x")));
  }
  EXPECT_FALSE(file::exists(innerRoot));
  EXPECT_EQ(Sandbox::rootPath(), outer.root());
}

// Builds a shipped and a generated bundle side by side in a scratch root and points both overrides
// at them. "settings.json" is in both, so the tests can tell which is searched first. Each file
// holds its own relative name.
class SandboxBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = scratch_.root() + "/Bundle";
    for (const char* f : {"settings.json", "sounds/ding.caf", "noext", "sounds/a.b.c"}) {
      std::string p = bundle_ + "/" + f;
      // Cuts the path at its last slash, so "sounds/ding.caf" gets its "sounds" folder before the
      // file is written.
      ASSERT_TRUE(file::createDirectories(p.substr(0, p.find_last_of('/'))));
      ASSERT_TRUE(file::writeAtomically(p, std::string(f)));
    }
    // A secret next to the bundle that no resource name may reach.
    ASSERT_TRUE(file::writeAtomically(scratch_.root() + "/secret.txt", std::string("s")));
    Sandbox::setBundlePath(bundle_);
    generated_ = scratch_.root() + "/Generated";
    for (const char* f : {"table.dat", "settings.json", "sub/deep.bin"}) {
      std::string p = generated_ + "/" + f;
      ASSERT_TRUE(file::createDirectories(p.substr(0, p.find_last_of('/'))));
      ASSERT_TRUE(file::writeAtomically(p, std::string(f)));
    }
    Sandbox::setGeneratedBundlePath(generated_);
  }
  void TearDown() override {
    // The overrides outlive the fixture object, so they are cleared here, or later tests would
    // look in a deleted folder.
    Sandbox::setBundlePath("");
    Sandbox::setGeneratedBundlePath("");
  }

  test::ScopedSandbox scratch_;
  std::string bundle_;
  std::string generated_;
};

// The rows from "../secret" on are malformed names. "/etc/passwd" starts with an empty part and
// "sounds//ding" has one in the middle. "settings" with "/json" becomes "settings./json", which
// names no file.
TEST_F(SandboxBundleTest, PathForResource) {
  struct Case {
    const char* name;
    const char* ext;
    const char* expected;  // relative to the bundle; "" for not found
  } cases[] = {
      {"settings", "json", "settings.json"},
      {"settings", ".json", "settings.json"},
      {"settings.json", "", "settings.json"},
      {"sounds/ding", "caf", "sounds/ding.caf"},
      {"sounds/a.b", "c", "sounds/a.b.c"},
      {"noext", "", "noext"},
      {"settings", "plist", ""},
      {"missing", "json", ""},
      {"", "", ""},
      {"../secret", "txt", ""},
      {"sounds/../../secret", "txt", ""},
      {"/etc/passwd", "", ""},
      {"sounds//ding", "caf", ""},
      {"settings", "/json", ""},
  };
  for (const auto& c : cases) {
    // An expected "" must stay "", not turn into the bundle folder with a slash.
    std::string expected = *c.expected ? bundle_ + "/" + c.expected : "";
    EXPECT_EQ(Sandbox::pathForResource(c.name, c.ext), expected) << c.name << " / " << c.ext;
  }
}

// "../Bundle/noext" would reach a real file from the generated folder, and "sub/../table.dat"
// would stay inside it. Both give "", since any ".." part is refused rather than resolved.
TEST_F(SandboxBundleTest, GeneratedBundleIsSearchedAfterTheBundle) {
  struct Case {
    const char* name;
    const char* ext;
    std::string expected;
  } cases[] = {
      {"table", "dat", generated_ + "/table.dat"},
      {"sub/deep", "bin", generated_ + "/sub/deep.bin"},
      // The shipped bundle wins where both have the file.
      {"settings", "json", bundle_ + "/settings.json"},
      {"missing", "dat", ""},
      {"../Bundle/noext", "", ""},
      {"sub/../table", "dat", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Sandbox::pathForResource(c.name, c.ext), c.expected) << c.name;

  // The override beats the environment, so it has to go before the variable can count.
  Sandbox::setGeneratedBundlePath("");
  {
    ScopedEnv env("PARLIX_GENERATED_BUNDLE", generated_ + "/sub");
    EXPECT_EQ(Sandbox::generatedBundlePath(), generated_ + "/sub");
    EXPECT_EQ(Sandbox::pathForResource("deep", "bin"), generated_ + "/sub/deep.bin");
  }
  ScopedEnv env("PARLIX_GENERATED_BUNDLE", std::nullopt);
  // By default the build folder's generated bundle, found from this program.
  std::string fromBuild = Sandbox::generatedBundlePath();
  ASSERT_NE(fromBuild, "");
  EXPECT_TRUE(file::isRegularFile(fromBuild + "/" + std::string(Sandbox::kGeneratedBundleMarker)));
  // The fixture's generated folder is no longer searched, so its table.dat can't be found.
  EXPECT_EQ(Sandbox::pathForResource("table", "dat"), "");
}

TEST_F(SandboxBundleTest, BundleLocationChoices) {
  EXPECT_EQ(Sandbox::bundlePath(), bundle_);
  Sandbox::setBundlePath("");
  {
    // Pointing the bundle at "sounds" moves the base of the lookup: "ding.caf" is now found
    // without its subfolder.
    ScopedEnv env("PARLIX_BUNDLE", bundle_ + "/sounds");
    EXPECT_EQ(Sandbox::bundlePath(), bundle_ + "/sounds");
    EXPECT_EQ(Sandbox::pathForResource("ding", "caf"), bundle_ + "/sounds/ding.caf");
  }
  // Unset in case the test run itself has the variable, which would hide the default search.
  ScopedEnv env("PARLIX_BUNDLE", std::nullopt);
  // The default is the resources folder of the source tree, which ships the
  // default settings.
  EXPECT_TRUE(file::isRegularFile(Sandbox::bundlePath() + "/settings.json"))
      << Sandbox::bundlePath();
  EXPECT_NE(Sandbox::pathForResource("settings", "json"), "");
}

}  // namespace
}  // namespace parlix::base
