// Photo-album operations of the common helpers over the album stand-in.

#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/sys/PhotoLibrary.h"

namespace parlix {
namespace kr_common_utils_photo_test {

class KRCommonUtilsPhotoTest : public ::testing::Test {
 protected:
  void SetUp() override { sys::PhotoLibrary::purgeSharedInstance(); }
  void TearDown() override {
    KRCommonUtils::setAlbumAutoSaveProvider(nullptr);
    sys::PhotoLibrary::purgeSharedInstance();
  }
  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
};

TEST_F(KRCommonUtilsPhotoTest, OnlyCameraPhotosAreSavedAndOnlyWhenTheSettingAsks) {
  const base::Data photo{0xff, 0xd8, 0xff, 0xd9};
  struct Case {
    const char* what;
    bool installed;
    bool autoSave;
    int source;
    size_t saved;
  } cases[] = {
      {"a camera photo with auto-save", true, true, KRCommonUtils::kPickerSourceCamera, 1},
      {"a library picture", true, true, 0, 0},
      {"auto-save off", true, false, KRCommonUtils::kPickerSourceCamera, 0},
      {"no settings", false, true, KRCommonUtils::kPickerSourceCamera, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::test::ScopedSandbox sandbox;
    sys::PhotoLibrary::purgeSharedInstance();
    KRCommonUtils::setAlbumAutoSaveProvider(c.installed ? std::function<bool()>([&] { return c.autoSave; })
                                                        : nullptr);
    KRCommonUtils::saveImageToAlbum(c.source, photo);
    env_.runUntilIdle();
    auto assets = sys::PhotoLibrary::shared().assets();
    ASSERT_EQ(assets.size(), c.saved);
    if (c.saved) {
      EXPECT_EQ(KRCommonUtils::getOriginalImageDataFromAsset(assets.front()), photo);
    }
  }
}

TEST_F(KRCommonUtilsPhotoTest, OriginalDataOfAnAsset) {
  auto saved = sys::PhotoLibrary::shared().saveImageData({7, 8, 9});
  ASSERT_TRUE(saved);
  EXPECT_EQ(KRCommonUtils::getOriginalImageDataFromAsset(*saved), (base::Data{7, 8, 9}));
  EXPECT_FALSE(KRCommonUtils::getOriginalImageDataFromAsset(std::nullopt));
  EXPECT_FALSE(KRCommonUtils::getOriginalImageDataFromAsset(sys::PhotoAsset{"../../etc/passwd"}));
}

}  // namespace
}  // namespace parlix
