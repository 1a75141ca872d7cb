// The photo album stand-in: a folder of pictures.

#include <gtest/gtest.h>

#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/sys/PhotoLibrary.h"

namespace parlix::sys {
namespace photo_library_test {

TEST(PhotoLibraryTest, SavedPicturesComeBackAsAssetsWithTheirBytes) {
  base::test::ScopedSandbox sandbox;
  PhotoLibrary::purgeSharedInstance();
  auto& library = PhotoLibrary::shared();
  EXPECT_EQ(library.folder(), sandbox.root() + "/PhotoLibrary");
  EXPECT_TRUE(library.assets().empty());
  auto first = library.saveImageData({1, 2, 3});
  auto second = library.saveImageData({4, 5});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->identifier, "IMG_1.JPG");
  EXPECT_EQ(second->identifier, "IMG_2.JPG");
  ASSERT_EQ(library.assets().size(), 2u);
  EXPECT_EQ(library.originalData(*second), (base::Data{4, 5}));
  // Only plain file names of the folder are read.
  ASSERT_TRUE(base::file::writeAtomically(sandbox.root() + "/secret", std::string_view("s")));
  for (const char* id : {"../secret", "", "missing.jpg", "."}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(library.originalData(PhotoAsset{id}));
  }
  PhotoLibrary::purgeSharedInstance();
}

}  // namespace
}  // namespace parlix::sys
