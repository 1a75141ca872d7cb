/*
 * Tests query building from URLHelper and, in the same file, the folder functions of PathHelper.
 * The folder test works in a scoped sandbox and checks real directories; the pathInsideFolder()
 * cases compare only strings.
 */
#include "Engine/Common/URLHelper.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/Common/PathHelper.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix {
namespace url_helper_test {

TEST(URLHelperTest, ValuesAreEncodedAndKeysAndOrderKept) {
  EXPECT_EQ(URLHelper::encodeString("a&b=c+d e/f?g:h@i;j$k,l{m}n<o>p#q"),
            "a%26b%3Dc%2Bd%20e%2Ff%3Fg%3Ah%40i%3Bj%24k%2Cl%7Bm%7Dn%3Co%3Ep%23q");
  EXPECT_EQ(URLHelper::encodeString("中-_.!~*'()"), "%E4%B8%AD-_.!~*'()");

  nlohmann::json params = {{"uid", 7}, {"q", "x y"}, {"f", 1.5}};
  // The keys come out sorted, not in the order written above, because nlohmann::json keeps its
  // objects ordered by key.
  EXPECT_EQ(URLHelper::getURL("/s", params), "/s?f=1.5&q=x%20y&uid=7");
  EXPECT_EQ(URLHelper::getURL("", params, false), "f=1.5&q=x%20y&uid=7");
  EXPECT_EQ(URLHelper::getURL("/s", nlohmann::json::object()), "/s");
  EXPECT_EQ(URLHelper::getURL("/s", nlohmann::json::object(), false), "/s");
}

TEST(PathHelperTest, FoldersAreCreatedOnlyWhenAsked) {
  base::test::ScopedSandbox sandbox;
  std::string docs = sandbox.root() + "/Documents";
  EXPECT_EQ(PathHelper::documentDirectoryPathWithName(), docs);
  // Must come before the next call, which creates the folder; the check itself must not.
  EXPECT_FALSE(PathHelper::documentDirectoryPathIsExist(std::string("accounts/7")));
  EXPECT_EQ(PathHelper::documentDirectoryPathWithName(std::string("accounts/7")), docs + "/accounts/7");
  EXPECT_TRUE(PathHelper::documentDirectoryPathIsExist(std::string("accounts/7")));
  EXPECT_EQ(PathHelper::cacheDirectoryPathWithName(std::string("c/d")), sandbox.root() + "/Library/Caches/c/d");
  EXPECT_TRUE(base::file::isDirectory(sandbox.root() + "/Library/Caches/c/d"));
  EXPECT_TRUE(PathHelper::emojiDaubDirectoryPath().ends_with("/expression/"));
}

// Names from received messages: anything that could step out of the folder
// gives no path at all.
TEST(PathHelperTest, PathInsideFolderNeverLeavesIt) {
  struct Case {
    // A std::string can carry the 0 byte of the last row, whose length of 7 is given explicitly.
    // The backslash row contains no '/', so it reaches the component check as a single part.
    std::string relative;
    std::optional<std::string> path;
  } cases[] = {
      {"/emoji/system/1/03.gif", "/f/emoji/system/1/03.gif"},
      {"emoji//system/./1/03.gif", "/f/emoji/system/1/03.gif"},
      {"03.gif", "/f/03.gif"},
      {"", "/f"},
      {"/emoji/system/../../x", std::nullopt},
      {"..", std::nullopt},
      {"a/../b", std::nullopt},
      {"a\\..\\..\\x", std::nullopt},
      {std::string("a\0/../x", 7), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(PathHelper::pathInsideFolder("/f", c.relative), c.path);
    // A trailing slash on the folder makes no difference to the result, even for an empty name,
    // which gives "/f".
    EXPECT_EQ(PathHelper::pathInsideFolder("/f/", c.relative), c.path);
  }
}

}  // namespace
}  // namespace parlix
