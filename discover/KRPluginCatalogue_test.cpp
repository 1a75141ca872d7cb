// The plug-in records and the merge, without files or queues: which ids may
// name files, which records enter the catalogue, which need a download, and
// the stored list read back as it was written.

#include "discover/KRPluginCatalogue.h"

#include <gtest/gtest.h>

#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix {
namespace kr_plugin_catalogue_test {

using nlohmann::json;

json record(json id, json mtime, json enable = 1, json archive = "http://files.test/p.zip") {
  return {{"id", id}, {"data", {{"enable", enable}, {"mtime", mtime}, {"archive", archive}, {"name", "投票"}}}};
}

std::vector<int32_t> ids(const std::vector<json>& records) {
  std::vector<int32_t> out;
  for (const auto& r : records) out.push_back(KRPluginCatalogue::pluginId(r).value_or(-1));
  return out;
}

TEST(KRPluginCatalogueTest, IdsThatMayNameFilesAndArchiveUrls) {
  struct Id {
    json id;
    std::optional<int32_t> expected;
  } idCases[] = {
      {7, 7},           {0, 0},          {"12", 12},         {"007", 7},      {2147483647, 2147483647},
      {2147483648u, {}}, {-1, {}},        {"-1", {}},         {"1e3", {}},     {"../1", {}},
      {"", {}},         {" 7", {}},      {7.0, {}},          {true, {}},      {json::array({7}), {}},
      {"99999999999", {}}, {nullptr, {}},
  };
  for (const auto& c : idCases) EXPECT_EQ(KRPluginCatalogue::pluginId({{"id", c.id}}), c.expected) << c.id;
  EXPECT_EQ(KRPluginCatalogue::pluginId(json::object()), std::nullopt);
  EXPECT_EQ(KRPluginCatalogue::pluginId("not a record"), std::nullopt);

  struct Url {
    json archive;
    bool usable;
  } urlCases[] = {
      {"http://files.test/p.zip", true}, {"https://files.test/p.zip?v=2", true}, {"HTTPS://files.test/p.zip", true},
      {"file:///etc/passwd", false},     {"ftp://files.test/p.zip", false},    {"/p.zip", false},
      {"http:///p.zip", false},          {"javascript:alert(1)", false},       {7, false},
      {"", false},
  };
  for (const auto& c : urlCases)
    EXPECT_EQ(KRPluginCatalogue::archiveUrl(record(1, 1, 1, c.archive)).has_value(), c.usable) << c.archive;

  // Versions compare as text: a number and its decimal text are one version.
  EXPECT_EQ(KRPluginCatalogue::mtime(record(1, 1700000000)), "1700000000");
  EXPECT_EQ(KRPluginCatalogue::mtime(record(1, "1700000000")), "1700000000");
  EXPECT_EQ(KRPluginCatalogue::mtime({{"id", 1}}), "");
}

TEST(KRPluginCatalogueTest, TheRepliesRecordsThatMayEnter) {
  const json reply = {
      {"apistatus", 1},
      {"result",
       {{"data", json::array({record(1, 1), record(2, 1, 0), record(3, 1, "1"), record(4, 1, "0"), "not a record",
                              record("x", 1), json{{"id", 5}}, json{{"id", 6}, {"data", "text"}}, record(1, 2),
                              record(8, 1)})}}}};
  auto records = KRPluginCatalogue::enabledRecords(reply);
  ASSERT_TRUE(records);
  // Disabled (0, or no "enable" at all), bad ids and a second record of an
  // id are left out; the first of each id keeps its place.
  EXPECT_EQ(ids(*records), (std::vector<int32_t>{1, 3, 8}));
  EXPECT_EQ(KRPluginCatalogue::mtime(records->front()), "1");

  for (const json& malformed : {json{{"result", {{"data", "x"}}}}, json{{"result", json::array()}}, json("x"),
                                json::object(), json{{"result", {{"data", nullptr}}}}})
    EXPECT_FALSE(KRPluginCatalogue::enabledRecords(malformed)) << malformed;
  EXPECT_EQ(KRPluginCatalogue::enabledRecords({{"result", {{"data", json::array()}}}}), std::vector<json>{});
}

TEST(KRPluginCatalogueTest, MergeDecidesWhatToDownload) {
  using Candidate = KRPluginCatalogue::Candidate;
  const std::vector<json> stored = {record(1, 10), record(2, 10), record(3, 10), record(4, 10)};
  const std::vector<Candidate> candidates = {
      {record(1, 10), 1, true},   // same version, folder there: nothing to do
      {record(2, 11), 2, true},   // changed version: download
      {record(3, 10), 3, false},  // same version but the folder is gone: download
      {record(5, 1), 5, false},   // new: download
      {record(6, 1, 1, "file:///etc/passwd"), 6, false},  // would need a download it cannot have
      {record(7, 3), 7, false},   // running download of this version: wait for it
      {record(8, 4), 8, false},   // running download of another version: a new one
  };
  const auto plan = KRPluginCatalogue::merge(candidates, stored, {{7, "3"}, {8, "3"}, {9, "1"}});
  EXPECT_EQ(ids(plan.catalogue), (std::vector<int32_t>{1, 2, 3, 5, 7, 8})) << "4 left the list, 6 has no archive";
  EXPECT_EQ(plan.keepDownloading, std::vector<int32_t>{7});
  std::vector<json> downloads;
  for (const auto& [r, url] : plan.download) downloads.push_back(r);
  EXPECT_EQ(ids(downloads), (std::vector<int32_t>{2, 3, 5, 8}));
  EXPECT_EQ(plan.download.front().second, "http://files.test/p.zip");
}

TEST(KRPluginCatalogueTest, TheStoredListReadsBackAsWritten) {
  base::test::ScopedSandbox sandbox;
  const std::string path = sandbox.root() + "/plugins.xml";
  json withNull = record(2, "5");
  withNull["data"]["note"] = nullptr;
  withNull["data"]["tags"] = json::array({"a", nullptr});
  ASSERT_TRUE(KRPluginCatalogue::write({record(1, 1700000000), withNull}, path));
  EXPECT_NE(base::file::readString(path).value_or("").find("<plist"), std::string::npos) << "an XML property list";
  auto read = KRPluginCatalogue::read(path);
  ASSERT_TRUE(read);
  json expected = record(2, "5");
  expected["data"]["tags"] = json::array({"a"});
  EXPECT_EQ(*read, (std::vector<json>{record(1, 1700000000), expected})) << "nulls have no stored form";

  ASSERT_TRUE(KRPluginCatalogue::write({}, path));
  EXPECT_EQ(KRPluginCatalogue::read(path), std::vector<json>{});

  struct Bad {
    const char* what;
    std::string content;
  } bad[] = {
      {"not a list", "garbage"},
      {"a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
      {"an item that is no dictionary",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict/><string>x</string></array></plist>"},
  };
  for (const auto& c : bad) {
    ASSERT_TRUE(base::file::writeAtomically(path, c.content));
    EXPECT_FALSE(KRPluginCatalogue::read(path)) << c.what;
  }
  EXPECT_FALSE(KRPluginCatalogue::read(sandbox.root() + "/missing.xml"));
}

}  // namespace kr_plugin_catalogue_test
}  // namespace parlix
