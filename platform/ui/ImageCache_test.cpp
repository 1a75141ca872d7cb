#include "platform/ui/ImageCache.h"

#include <gtest/gtest.h>

#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace parlix::ui {
namespace image_cache_test {

// The disk size counts what store() wrote, stays when only memory is
// cleared, and is 0 again once the disk is cleared (the folder gone too).
TEST(ImageCacheTest, DiskSizeFollowsWhatIsKeptOnDisk) {
  base::test::ScopedSandbox sandbox;
  ImageCache cache(sandbox.root() + "/cache");
  EXPECT_EQ(cache.diskSize(), 0u) << "no folder yet";

  const base::Data a = Image::imageWithColor(Color::redColor(), {8, 8})->pngData();
  const base::Data b = Image::imageWithColor(Color::blueColor(), {16, 16})->pngData();
  ASSERT_TRUE(cache.store("http://a/1", a));
  ASSERT_TRUE(cache.store("http://a/2", b));
  EXPECT_EQ(cache.diskSize(), a.size() + b.size());
  EXPECT_FALSE(cache.store("http://a/3", base::Data{1, 2, 3})) << "no picture";
  EXPECT_EQ(cache.diskSize(), a.size() + b.size());

  cache.clearMemory();
  EXPECT_EQ(cache.diskSize(), a.size() + b.size());
  cache.clearDisk();
  EXPECT_EQ(cache.diskSize(), 0u);
  EXPECT_FALSE(base::file::exists(cache.folder()));
}

}  // namespace image_cache_test
}  // namespace parlix::ui
