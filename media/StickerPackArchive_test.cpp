// Unpacking sticker pack archives from the network: a sound pack lands in its
// folder, a hostile one leaves nothing behind, inside the folder or outside.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media/StickerPackArchive.h"
#include "media/test/StickerPackFixtures.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix {
namespace sticker_pack_archive_test {

using Result = StickerPackArchive::Result;
using test::ZipEntry;

class StickerPackArchiveTest : public ::testing::Test {
 protected:
  // The archive sits inside the pack folder itself, so each unpack runs with package.zip already
  // in the target and the listings below have to account for it.
  void SetUp() override {
    root = sandbox.root() + "/Documents/FaceEmoji";
    pack = root + "/emoji/system/1";
    archive = pack + "/package.zip";
    ASSERT_TRUE(base::file::createDirectories(pack));
  }
  // Everything under the sandbox except the archive itself.
  std::vector<std::string> filesUnder(const std::string& folder) {
    // Walks folders depth first and returns file paths relative to the sandbox root, such as
    // "/Documents/FaceEmoji/emoji/system/1/1.gif". Empty folders leave no trace in the result, so
    // a test that cares about them must list the pack folder as well.
    std::vector<std::string> out;
    for (const auto& name : base::file::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
      const std::string path = folder + "/" + name;
      if (base::file::isDirectory(path)) {
        auto inner = filesUnder(path);
        out.insert(out.end(), inner.begin(), inner.end());
      } else if (path != archive) {
        out.push_back(path.substr(sandbox.root().size()));
      }
    }
    return out;
  }

  base::test::ScopedSandbox sandbox;
  std::string root, pack, archive;
};

TEST_F(StickerPackArchiveTest, SoundPackLandsInItsFolderOverWhatWasThere) {
  ASSERT_TRUE(base::file::writeAtomically(pack + "/1.gif", std::string("old")));
  ASSERT_TRUE(test::writeZip(archive, test::stickerPackEntries(3, true)));
  ASSERT_EQ(StickerPackArchive::unpack(archive, pack), Result::Unpacked);
  EXPECT_EQ(base::file::readString(pack + "/1.gif"), "GIF89a sticker 1");
  EXPECT_EQ(base::file::readString(pack + "/png/3.png"), "png preview 3");
  EXPECT_TRUE(base::file::isRegularFile(pack + "/readme/meaningMap.txt"));
  // Only the pack's own files: no temporary folder stays behind.
  EXPECT_EQ(base::file::contentsOfDirectory(pack).value(),
            (std::vector<std::string>{"1.gif", "2.gif", "3.gif", "package.zip", "png", "readme"}));
}

TEST_F(StickerPackArchiveTest, EntryNames) {
  // The names cover the allowed layout, upward and absolute paths, separators of other systems,
  // wrong folders or depth, and characters that would not read as they are. "png/" passes while
  // "png" does not, because only the trailing slash marks a folder.
  struct Case {
    const char* name;
    bool allowed;
  } cases[] = {
      {"03.gif", true},         {"png/03.png", true},     {"readme/order.txt", true},
      {"png/", true},           {"readme/", true},        {"", false},
      {"/etc/passwd", false},   {"../x.gif", false},      {"png/../../x", false},
      {"..", false},            {"png/..", false},        {"a\\..\\x.gif", false},
      {"C:x.gif", false},       {"c:/x.gif", false},      {"other/x.gif", false},
      {"png/deep/x.png", false}, {"other/", false},       {"png", false},
      {"readme", false},        {"./x.gif", false},       {"png//x.png", false},
      {"表情1.gif", true},      {"a\tb.gif", false},      {"a\x7f.gif", false},
      {"a\u0085.gif", false},  {"fig\u202egif.exe", false}, {"png/\u2066x\u2069.png", false},
      {"\u200fx.gif", false},  {"a\xff.gif", false},     {"a\xc0\xaf.gif", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StickerPackArchive::isAllowedEntryName(c.name), c.allowed);
  }
  // The length 7 is given because a plain literal would end at the NUL and test "a", which is an
  // allowed root file.
  EXPECT_FALSE(StickerPackArchive::isAllowedEntryName(std::string("a\0b.gif", 7)));
}

// Each hostile archive is refused as a whole: the good entries before the bad
// one do not land either, and nothing appears outside the pack folder.
TEST_F(StickerPackArchiveTest, HostileArchivesLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    Result expected;
  };
  // Each zip here opens with a good 1.gif, so its absence afterwards shows that nothing is moved
  // before the whole archive has passed. The 100 MiB entry meets the default cap of 8 MiB per
  // entry.
  const std::vector<Case> cases = {
      {"parent step", {{"1.gif", "ok"}, {"../../escaped.gif", "x"}}, Result::BadEntryName},
      {"absolute", {{"1.gif", "ok"}, {"/tmp/escaped.gif", "x"}}, Result::BadEntryName},
      {"backslash", {{"1.gif", "ok"}, {"..\\escaped.gif", "x"}}, Result::BadEntryName},
      {"drive", {{"1.gif", "ok"}, {"C:escaped.gif", "x"}}, Result::BadEntryName},
      {"unknown folder", {{"1.gif", "ok"}, {"bin/escaped", "x"}}, Result::BadEntryName},
      {"control character", {{"1.gif", "ok"}, {"2\x1b[2J.gif", "x"}}, Result::BadEntryName},
      {"reordered name", {{"1.gif", "ok"}, {"png/fig\u202egnp.exe", "x"}}, Result::BadEntryName},
      {"link", {{"1.gif", "ok"}, {"png/1.png", "/etc/passwd", 0, true}}, Result::LinkEntry},
      {"100 MiB entry", {{"1.gif", "ok"}, {"2.gif", "", 100ull << 20}}, Result::EntryTooLarge},
      {"not a zip", {}, Result::CannotOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)base::file::remove(archive);
    // An empty list stands for a file that is no zip, here an error page saved under the archive's
    // name.
    if (c.entries.empty()) {
      ASSERT_TRUE(base::file::writeAtomically(archive, std::string("<html>404</html>")));
    } else {
      ASSERT_TRUE(test::writeZip(archive, c.entries));
    }
    EXPECT_EQ(StickerPackArchive::unpack(archive, pack), c.expected);
    // The whole sandbox is searched, so a file written above the pack folder would show up too.
    EXPECT_EQ(filesUnder(sandbox.root()), std::vector<std::string>{});
    // Catches what filesUnder cannot: an empty png folder or an emptied temporary folder left in
    // the pack.
    EXPECT_EQ(base::file::contentsOfDirectory(pack).value(), std::vector<std::string>{"package.zip"});
  }
}

TEST_F(StickerPackArchiveTest, NulInsideANameIsSeen) {
  // The name is written with a placeholder byte and then patched; both forms are six bytes long,
  // so the lengths and offsets in the archive stay true. Read as a C string the patched name would
  // be "a", a valid root file; at its full length it holds a NUL and is refused.
  ASSERT_TRUE(test::writeZip(archive, {{"a\x01.gif/../../x", "x"}}));
  ASSERT_TRUE(test::patchBytes(archive, "a\x01.gif", std::string("a\0.gif", 6)));
  EXPECT_EQ(StickerPackArchive::unpack(archive, pack), Result::BadEntryName);
  EXPECT_EQ(filesUnder(sandbox.root()), std::vector<std::string>{});
}

// The caps count inflated bytes, entry by entry and in sum.
TEST_F(StickerPackArchiveTest, LimitsHoldOnInflatedBytes) {
  // The first case meets each cap exactly: three entries, 100 bytes at most, and 100 + 100 + 50 =
  // 250 in sum. The others go one over a single cap, such as 100 + 100 + 51 = 251.
  const StickerPackArchive::Limits small{.maxEntries = 3, .maxEntryBytes = 100, .maxTotalBytes = 250};
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    Result expected;
  } cases[] = {
      {"at every cap", {{"1.gif", "", 100}, {"2.gif", "", 100}, {"3.gif", "", 50}}, Result::Unpacked},
      {"one entry too many", {{"1.gif"}, {"2.gif"}, {"3.gif"}, {"4.gif"}}, Result::TooManyEntries},
      {"one byte over an entry", {{"1.gif", "", 101}}, Result::EntryTooLarge},
      {"one byte over the whole", {{"1.gif", "", 100}, {"2.gif", "", 100}, {"3.gif", "", 51}},
       Result::ArchiveTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)base::file::remove(pack);
    ASSERT_TRUE(base::file::createDirectories(pack));
    ASSERT_TRUE(test::writeZip(archive, c.entries));
    EXPECT_EQ(StickerPackArchive::unpack(archive, pack, small), c.expected);
    // In the last case 1.gif inflates without trouble before the cap is hit, and still must not
    // land.
    EXPECT_EQ(base::file::isRegularFile(pack + "/1.gif"), c.expected == Result::Unpacked);
  }
}

// Another caller's layout rule narrows what may come in, never widens it: a
// rule that accepts everything still gets no name outside the folder.
TEST_F(StickerPackArchiveTest, ACallersRuleStandsOnThePlainNameCheck) {
  const auto anything = [](std::string_view) { return true; };
  // This path is three folders deep and outside png and readme, so the sticker layout would refuse
  // it; the caller's own rule is what lets it in.
  ASSERT_TRUE(test::writeZip(archive, {{"site/", ""}, {"site/js/deep/app.js", "run()"}}));
  ASSERT_EQ(StickerPackArchive::unpack(archive, pack, {}, anything), Result::Unpacked);
  EXPECT_EQ(base::file::readString(pack + "/site/js/deep/app.js"), "run()");
  for (const char* hostile : {"site/../../../escaped.js", "/tmp/escaped.js", "site//x.js", "./x.js", "C:x.js"}) {
    SCOPED_TRACE(hostile);
    (void)base::file::remove(archive);
    ASSERT_TRUE(test::writeZip(archive, {{hostile, "x"}}));
    EXPECT_EQ(StickerPackArchive::unpack(archive, pack, {}, anything), Result::BadEntryName);
    // app.js from the first unpack is expected to remain: a refused archive adds nothing and
    // removes nothing.
    EXPECT_EQ(filesUnder(sandbox.root()), std::vector<std::string>{"/Documents/FaceEmoji/emoji/system/1/site/js/deep/app.js"});
  }
  // No rule at all lets nothing in.
  EXPECT_EQ(StickerPackArchive::unpack(archive, pack, {}, nullptr), Result::BadEntryName);
}

TEST_F(StickerPackArchiveTest, CorruptEntryIsRefused) {
  ASSERT_TRUE(test::writeZip(archive, {{"1.gif", std::string(4000, 'a')}}));
  // Flip bytes inside the deflated data: CRC or inflate fails.
  auto bytes = base::file::readString(archive).value();
  // XOR with a non-zero value changes each byte it touches. The bound on bytes.size() keeps the
  // loop inside a short archive.
  for (size_t i = 40; i < 50 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  ASSERT_TRUE(base::file::writeAtomically(archive, bytes));
  EXPECT_NE(StickerPackArchive::unpack(archive, pack), Result::Unpacked);
  EXPECT_FALSE(base::file::exists(pack + "/1.gif"));
}

TEST_F(StickerPackArchiveTest, DescriptionFiles) {
  for (const char* name : {"1.gif", "2.gif"})
    ASSERT_TRUE(base::file::writeAtomically(pack + "/" + name, std::string("g")));
  ASSERT_TRUE(base::file::createDirectories(pack + "/png"));
  const std::string order = pack + "/order.txt";
  // Besides the two good names, the list holds a path upward, a folder, a number, a missing file
  // and a path through a subfolder. The result keeps the list's order, 2.gif before 1.gif, and not
  // the alphabetical one.
  ASSERT_TRUE(base::file::writeAtomically(
      order, std::string(R"(["2.gif", "../../../etc/passwd", "png", 7, "missing.gif", "1.gif", "sub/1.gif"])")));
  EXPECT_EQ(StickerPackArchive::readOrder(order, pack), (std::vector<std::string>{"2.gif", "1.gif"}));
  ASSERT_TRUE(base::file::writeAtomically(order, std::string(R"({"not": "an array"})")));
  EXPECT_EQ(StickerPackArchive::readOrder(order, pack), std::nullopt);
  EXPECT_EQ(StickerPackArchive::readOrder(pack + "/none.txt", pack), std::nullopt);

  const std::string meanings = pack + "/meaningMap.txt";
  // The caption 3 is a number, so its key is dropped while the rest of the map stays.
  ASSERT_TRUE(base::file::writeAtomically(meanings, std::string(R"({"1.gif": "hi", "2.gif": 3})")));
  EXPECT_EQ(StickerPackArchive::readMeaningMap(meanings), nlohmann::json({{"1.gif", "hi"}}));
  ASSERT_TRUE(base::file::writeAtomically(meanings, std::string("not json")));
  EXPECT_EQ(StickerPackArchive::readMeaningMap(meanings), std::nullopt);
  // Over the cap: not read at all, even when it is valid JSON.
  std::string big = "{\"1.gif\": \"" + std::string(StickerPackArchive::kMaxDescriptionBytes, 'x') + "\"}";
  // The quotes, braces and key add 13 bytes to the 1048576 of the caption, so the file is 1048589
  // bytes long and just over the cap.
  ASSERT_TRUE(base::file::writeAtomically(meanings, big));
  EXPECT_EQ(StickerPackArchive::readMeaningMap(meanings), std::nullopt);
}

}  // namespace sticker_pack_archive_test
}  // namespace parlix
