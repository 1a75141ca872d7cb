// Photo-album operations of the common helpers over the album stand-in.

#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/base/Error.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace kr_common_utils_photo_test {

// Real encoded bytes, because the album checks that a picture decodes. The tests also cut this one
// in half to get a broken picture.
base::Data smallJpeg() {
  return ui::Image::withColor(ui::Color::rgba(0.2, 0.6, 0.9, 1), {8, 6})->jpegData(0.9);
}

// The photo library and the auto-save provider are shared by the process, so the fixture clears
// them around the tests. The task environment lets a test run the queued saves itself.
class KRCommonUtilsPhotoTest : public ::testing::Test {
 protected:
  void SetUp() override { sys::PhotoLibrary::purgeSharedInstance(); }
  void TearDown() override {
    // A provider made in a test refers to that test's local variables, so it must not stay
    // installed after it.
    KRCommonUtils::setAlbumAutoSaveProvider(nullptr);
    sys::PhotoLibrary::purgeSharedInstance();
  }
  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
};

TEST_F(KRCommonUtilsPhotoTest, OnlyCameraPhotosAreSavedAndOnlyWhenTheSettingAsks) {
  const base::Data photo = smallJpeg();
  struct Case {
    const char* what;
    // False installs no provider at all; the autoSave value of such a row is then not read, and
    // nothing may be saved.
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
    // A new sandbox and a purged library for every row: the first row saves a photo, which would
    // otherwise be counted in the rows that expect none.
    base::test::ScopedSandbox sandbox;
    sys::PhotoLibrary::purgeSharedInstance();
    KRCommonUtils::setAlbumAutoSaveProvider(c.installed ? std::function<bool()>([&] { return c.autoSave; })
                                                        : nullptr);
    KRCommonUtils::saveImageToAlbum(c.source, photo);
    // The save is only queued by the call above, so the queue has to run dry before the album is
    // counted.
    env_.runUntilIdle();
    auto assets = sys::PhotoLibrary::shared().assets();
    ASSERT_EQ(assets.size(), c.saved);
    if (c.saved) {
      EXPECT_EQ(KRCommonUtils::getOriginalImageDataFromAsset(assets.front()), photo);
    }
  }
}

TEST_F(KRCommonUtilsPhotoTest, OriginalDataOfAnAsset) {
  // These three bytes are no picture, yet this call on the library stores them; the check for a
  // decodable picture belongs to writeImageDataToSavedPhotosAlbum.
  auto saved = sys::PhotoLibrary::shared().saveImageData({7, 8, 9});
  ASSERT_TRUE(saved);
  EXPECT_EQ(KRCommonUtils::getOriginalImageDataFromAsset(*saved), (base::Data{7, 8, 9}));
  EXPECT_FALSE(KRCommonUtils::getOriginalImageDataFromAsset(std::nullopt));
  // An asset name that climbs out of the album folder gives nothing, not the bytes of some other
  // file.
  EXPECT_FALSE(KRCommonUtils::getOriginalImageDataFromAsset(sys::PhotoAsset{"../../etc/passwd"}));
}

// Only bytes that decode as a picture reach the album, unchanged, under a name
// the library makes.
TEST_F(KRCommonUtilsPhotoTest, TheAlbumTakesOnlyPictures) {
  const base::Data jpeg = smallJpeg();
  const base::Data png = ui::Image::withColor(ui::Color::rgba(1, 0, 0, 1), {4, 4})->pngData();
  // Keeps the JPEG's valid beginning, so looking at the signature alone would not be enough to
  // refuse it.
  base::Data truncated(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  struct Case {
    const char* what;
    base::Data bytes;
    bool saved;
  } cases[] = {
      {"a JPEG", jpeg, true},
      {"a PNG", png, true},
      {"a JPEG cut in half", truncated, false},
      {"a JPEG signature alone", {0xff, 0xd8, 0xff, 0xd9}, false},
      {"an error page", base::Data{'<', 'h', 't', 'm', 'l', '>'}, false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::test::ScopedSandbox sandbox;
    sys::PhotoLibrary::purgeSharedInstance();
    base::Error error;
    auto asset = KRCommonUtils::writeImageDataToSavedPhotosAlbum(c.bytes, &error);
    ASSERT_EQ(asset.has_value(), c.saved);
    // Counting the album as well shows that refused bytes left no file behind.
    EXPECT_EQ(sys::PhotoLibrary::shared().assets().size(), c.saved ? 1u : 0u);
    if (c.saved) {
      EXPECT_EQ(KRCommonUtils::getOriginalImageDataFromAsset(asset), c.bytes);
    } else {
      EXPECT_FALSE(error.description.empty());
    }
  }
  // The last row's sandbox is gone by now, so the library that worked in it is dropped too.
  sys::PhotoLibrary::purgeSharedInstance();
}

}  // namespace kr_common_utils_photo_test
}  // namespace parlix
