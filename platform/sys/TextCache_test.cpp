/*
 * Tests the disk cache against a sandboxed folder and a clock moved by hand. The tests cover
 * expiry, awkward keys and texts, removal, and the shared instance's place.
 */
#include "platform/sys/TextCache.h"

#include <gtest/gtest.h>

#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::sys {
namespace text_cache_test {

class TextCacheTest : public ::testing::Test {
 protected:
  // Drops the shared instance so that the next test does not get one bound to this test's sandbox
  // folder.
  void TearDown() override { TextCache::purgeSharedInstance(); }
  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
};

TEST_F(TextCacheTest, EntriesExpireAfterTheirOwnOrTheDefaultTimeOut) {
  TextCache cache(sandbox_.root() + "/Library/Caches/c");
  cache.setDefaultTimeout(100);
  ASSERT_TRUE(cache.setString("default", "a"));
  ASSERT_TRUE(cache.setString("short", "b", 10));
  ASSERT_TRUE(cache.setString("long", "c", 1000));
  // At 50 seconds "b" (10) is past its time and "a" (100) is not; at 110 "a" is gone too and "c"
  // (1000) remains.
  env_.advance(50);
  EXPECT_EQ(cache.stringForKey("a"), "default");
  EXPECT_FALSE(cache.stringForKey("b"));
  env_.advance(60);
  EXPECT_FALSE(cache.stringForKey("a"));
  EXPECT_EQ(cache.stringForKey("c"), "long");
  // Expired entries leave no file behind once read.
  EXPECT_EQ(base::file::contentsOfDirectory(cache.folder())->size(), 1u);
}

TEST_F(TextCacheTest, AnyKeyAndTextRoundTripAndCanBeRemoved) {
  TextCache cache(sandbox_.root() + "/Library/Caches/c");
  const std::string longKey(600, 'k');
  // A percent-encoded key, one that climbs folders, one longer than common file name limits, and
  // the empty key.
  const std::string keys[] = {"%2Fusers%2Fshow?uid=7", "../../escape", longKey, ""};
  // The newline checks that only the first one in the file ends the expiry; the rest is a
  // non-ASCII character in UTF-8.
  const std::string text = "line1\nline2 \xE4\xB8\xAD";
  for (const auto& key : keys) {
    // Adding the key makes each value different, so two keys sharing a file would show.
    ASSERT_TRUE(cache.setString(text + key, key)) << key;
  }
  for (const auto& key : keys) EXPECT_EQ(cache.stringForKey(key), text + key);
  // This is where "../../escape" would land if the key were used as a path below Library/Caches/c.
  EXPECT_FALSE(base::file::exists(sandbox_.root() + "/Library/escape"));

  cache.removeKey(keys[0]);
  EXPECT_FALSE(cache.stringForKey(keys[0]));
  EXPECT_TRUE(cache.stringForKey(keys[1]));
  cache.removeAll();
  EXPECT_FALSE(cache.stringForKey(keys[1]));
  // The cache must stay usable after its folder was wiped.
  EXPECT_TRUE(cache.setString("again", "x"));
  EXPECT_EQ(cache.stringForKey("x"), "again");
}

TEST_F(TextCacheTest, SharedInstanceLivesInCaches) {
  EXPECT_EQ(TextCache::sharedInstance()->folder(), sandbox_.root() + "/Library/Caches/TextCache");
  EXPECT_EQ(TextCache::sharedInstance(), TextCache::sharedInstance());
}

}  // namespace
}  // namespace parlix::sys
