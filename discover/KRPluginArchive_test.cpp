// A plug-in archive becomes the plug-in's folder: its first top-level folder
// replaces "<id>", nothing else of the archive stays, and a hostile archive
// changes nothing, inside the store or outside it.

#include "discover/KRPluginArchive.h"

#include <gtest/gtest.h>

#include "media/test/StickerPackFixtures.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix {
namespace kr_plugin_archive_test {

using test::ZipEntry;
using Result = KRPluginArchive::Result;

class KRPluginArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(base::file::createDirectories(store)); }
  // Every file under the sandbox, relative to it.
  std::vector<std::string> filesUnder(const std::string& folder) { return test::filesUnder(folder, sandbox.root()); }
  void writeArchive(int32_t id, const std::vector<ZipEntry>& entries) {
    ASSERT_TRUE(test::writeZip(KRPluginArchive::archivePath(store, id), entries));
  }

  base::test::ScopedSandbox sandbox;
  std::string store = sandbox.root() + "/Documents/plugins";
};

TEST_F(KRPluginArchiveTest, TheFirstTopLevelFolderBecomesThePluginFolder) {
  // A loose file first, then two folders: the first folder in archive order
  // (not by name) is the plug-in; the rest goes with the temporary folder.
  writeArchive(7, {{"notes.txt", "loose"},
                   {"vote/", ""},
                   {"vote/index.html", "<p>vote</p>"},
                   {"vote/js/deep/app.js", "run()"},
                   {"another/x.js", "x"}});
  if (HasFatalFailure()) return;
  ASSERT_EQ(KRPluginArchive::install(store, 7), Result::Installed);
  EXPECT_EQ(filesUnder(sandbox.root()),
            (std::vector<std::string>{"/Documents/plugins/7/index.html", "/Documents/plugins/7/js/deep/app.js"}));

  // A changed version replaces the folder as a whole.
  ASSERT_NO_FATAL_FAILURE(writeArchive(7, {{"v2/index.html", "<p>vote 2</p>"}}));
  ASSERT_EQ(KRPluginArchive::install(store, 7), Result::Installed);
  EXPECT_EQ(filesUnder(sandbox.root()), (std::vector<std::string>{"/Documents/plugins/7/index.html"}));
  EXPECT_EQ(base::file::readString(store + "/7/index.html"), "<p>vote 2</p>");
}

TEST_F(KRPluginArchiveTest, HostileOrFolderlessArchivesChangeNothing) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;  // empty: not a zip at all
    Result expected;
  };
  const std::vector<Case> cases = {
      {"parent step", {{"app/index.html", "ok"}, {"app/../../../escaped.js", "x"}}, Result::Refused},
      {"absolute", {{"app/index.html", "ok"}, {"/tmp/escaped.js", "x"}}, Result::Refused},
      {"backslash", {{"app/..\\..\\escaped.js", "x"}}, Result::Refused},
      {"link", {{"app/index.html", "ok"}, {"app/passwd", "/etc/passwd", 0, true}}, Result::Refused},
      {"100 MiB entry", {{"app/index.html", "ok"}, {"app/big.bin", "", 100ull << 20}}, Result::Refused},
      {"loose files only", {{"index.html", "ok"}, {"app.js", "x"}}, Result::NoFolder},
      {"not a zip", {}, Result::Refused},
  };
  // The installed version stays as it was through every refusal.
  ASSERT_TRUE(base::file::createDirectories(store + "/3"));
  ASSERT_TRUE(base::file::writeAtomically(store + "/3/index.html", std::string("installed")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.entries.empty()) {
      ASSERT_TRUE(base::file::writeAtomically(KRPluginArchive::archivePath(store, 3), std::string("<html>404</html>")));
    } else {
      ASSERT_NO_FATAL_FAILURE(writeArchive(3, c.entries));
    }
    EXPECT_EQ(KRPluginArchive::install(store, 3), c.expected);
    EXPECT_EQ(filesUnder(sandbox.root()), std::vector<std::string>{"/Documents/plugins/3/index.html"});
    EXPECT_EQ(base::file::readString(store + "/3/index.html"), "installed");
  }
}

TEST_F(KRPluginArchiveTest, AFolderLeftByAnEarlierRunDoesNotMixIn) {
  ASSERT_TRUE(base::file::createDirectories(store + "/5_/app"));
  ASSERT_TRUE(base::file::writeAtomically(store + "/5_/app/stale.js", std::string("stale")));
  ASSERT_NO_FATAL_FAILURE(writeArchive(5, {{"app/index.html", "fresh"}}));
  ASSERT_EQ(KRPluginArchive::install(store, 5), Result::Installed);
  EXPECT_EQ(filesUnder(sandbox.root()), std::vector<std::string>{"/Documents/plugins/5/index.html"});
}

TEST(KRPluginArchiveNamesTest, EntryNamesAndTopFolders) {
  struct Case {
    std::string name;
    bool allowed;
    const char* top;
  } cases[] = {
      {"app/", true, "app"},          {"app/index.html", true, "app"}, {"app/a/b/c.js", true, "app"},
      {"index.html", true, ""},       {"", false, ""},                  {"/app/x", false, ""},
      {"../x", false, ""},            {"app/../x", false, ""},          {"app//x", false, ""},
      {"./app/x", false, ""},         {"app\\x", false, ""},            {"C:/app/x", false, ""},
      {std::string("a\0b/x", 5), false, ""}, {"app/a\nb.js", false, ""},    {"app/\u202esj.html", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KRPluginArchive::isAllowedEntryName(c.name), c.allowed);
    if (c.allowed) EXPECT_EQ(KRPluginArchive::topFolder(c.name), c.top);
  }
}

}  // namespace kr_plugin_archive_test
}  // namespace parlix
