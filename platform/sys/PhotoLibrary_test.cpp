// The photo album stand-in: a folder of pictures.

#include <gtest/gtest.h>

#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/sys/PhotoLibrary.h"

namespace parlix::sys {
namespace photo_library_test {

// A 1 x 1 PNG header of the given size (enough for the header reader).
base::Data pngHeader(uint32_t w, uint32_t h) {
  // Signature, chunk length and type make 16 bytes; the loop appends both sizes high byte first,
  // so 4000 becomes 00 00 0f a0. The total of 24 is the least the reader accepts for a PNG.
  base::Data d = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {w, h})
    for (int shift : {24, 16, 8, 0}) d.push_back(uint8_t(v >> shift));
  return d;
}

TEST(PhotoLibraryTest, SavedPicturesComeBackAsAssetsWithTheirBytes) {
  base::test::ScopedSandbox sandbox;
  // Drops any library built under an earlier sandbox, so that shared() makes one on this root.
  PhotoLibrary::purgeSharedInstance();
  auto& library = PhotoLibrary::shared();
  EXPECT_EQ(library.folder(), sandbox.root() + "/PhotoLibrary");
  EXPECT_TRUE(library.assets().empty());
  auto first = library.saveImageData(pngHeader(1, 2));
  auto second = library.saveImageData(pngHeader(3, 4));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->identifier, "IMG_1.JPG");
  // The second save finds IMG_1.JPG taken and moves on to 2.
  EXPECT_EQ(second->identifier, "IMG_2.JPG");
  ASSERT_EQ(library.assets().size(), 2u);
  EXPECT_EQ(library.originalData(*second), pngHeader(3, 4));
  // Only plain file names of the folder are read.
  ASSERT_TRUE(base::file::writeAtomically(sandbox.root() + "/secret", std::string_view("s")));
  for (const char* id : {"../secret", "", "missing.jpg", "."}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(library.originalData(PhotoAsset{id}));
  }
  // Keeps later users of shared() from getting a library on this test's sandbox. The reference
  // above must not be used after this.
  PhotoLibrary::purgeSharedInstance();
}

TEST(PhotoLibraryTest, HeadersGiveThePictureSize) {
  // The first segment starts at 2 with length 4, so the walk goes to 8 and finds 0xc0. Height is
  // at 13 (0x01e0 = 480) and width at 15 (0x0280 = 640). The trailing three bytes matter: the loop
  // needs 8 + 9 to be below the size, here 20.
  const base::Data jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0,  // an APP0 segment
                           0xff, 0xc0, 0, 11, 8, 0x01, 0xe0, 0x02, 0x80, 3, 0, 0};
  // Exactly the ten bytes the GIF branch asks for: 0x0140 is 320 and 0x00f0 is 240.
  const base::Data gif = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xf0, 0x00};
  struct Case {
    const char* what;
    base::Data bytes;
    std::optional<std::pair<int, int>> size;
  } cases[] = {
      {"PNG", pngHeader(4000, 1000), std::pair(4000, 1000)},
      {"JPEG past an APP0 segment", jpeg, std::pair(640, 480)},
      {"GIF", gif, std::pair(320, 240)},
      {"text", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
      {"a JPEG start alone", {0xff, 0xd8, 0xff, 0xd9}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  // The bare JPEG start passes the signature test, but with 4 bytes the segment walk never begins,
  // since 2 + 9 is not below 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PhotoLibrary::pictureSizeFromHeader(c.bytes), c.size);
  }
}

TEST(PhotoLibraryTest, AlbumsAreSubfoldersAfterTheSavedPhotos) {
  base::test::ScopedSandbox sandbox;
  // A library of its own on a chosen folder, so the shared instance is not involved and needs no
  // purge.
  PhotoLibrary library(sandbox.root() + "/lib");
  const std::string root = library.folder();
  // Made in the reverse of name order, while the groups are expected sorted.
  ASSERT_TRUE(base::file::createDirectories(root + "/Trips"));
  ASSERT_TRUE(base::file::createDirectories(root + "/Friends"));
  ASSERT_TRUE(base::file::writeAtomically(root + "/IMG_1.PNG", pngHeader(10, 20)));
  ASSERT_TRUE(base::file::writeAtomically(root + "/Trips/b.png", pngHeader(30, 40)));
  ASSERT_TRUE(base::file::writeAtomically(root + "/Trips/a.png", pngHeader(50, 60)));
  // A sidecar dates b before a and gives it a place.
  ASSERT_TRUE(base::file::writeAtomically(root + "/Trips/b.png.json",
                                          std::string_view(R"({"date": 100, "latitude": 31.2, "longitude": 121.5})")));
  // By name a.png would come first; dates 100 and 200 reverse that, so the order checked below has
  // to come from the sidecars.
  ASSERT_TRUE(base::file::writeAtomically(root + "/Trips/a.png.json", std::string_view(R"({"date": 200})")));

  auto groups = library.groups();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].type, PhotoAssetsGroup::kTypeSavedPhotos);
  EXPECT_EQ(groups[0].name, PhotoLibrary::kSavedPhotosName);
  EXPECT_EQ(groups[1].name, "Friends");
  EXPECT_EQ(groups[2].name, "Trips");
  EXPECT_EQ(library.assetsInGroup(groups[0]), (std::vector<PhotoAsset>{{"IMG_1.PNG"}}));
  // An album without pictures is still listed as a group.
  EXPECT_TRUE(library.assetsInGroup(groups[1]).empty());
  auto trips = library.assetsInGroup(groups[2]);
  ASSERT_EQ(trips, (std::vector<PhotoAsset>{{"Trips/b.png"}, {"Trips/a.png"}})) << "oldest first, sidecars left out";
  auto b = library.info(trips[0]);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->pixelWidth, 30);
  EXPECT_EQ(b->pixelHeight, 40);
  EXPECT_EQ(b->byteSize, 24u);
  EXPECT_EQ(b->date, 100);
  EXPECT_EQ(b->latitude, 31.2);
  EXPECT_EQ(b->longitude, 121.5);
  auto saved = library.info({"IMG_1.PNG"});
  ASSERT_TRUE(saved);
  // IMG_1.PNG has no sidecar, so it has no place and its date falls back to the file's.
  EXPECT_FALSE(saved->latitude);
  EXPECT_GT(saved->date, 0) << "the file's time";
  EXPECT_EQ(library.originalData({"Trips/a.png"}), pngHeader(50, 60));
  // Album identifiers stay inside the folder too.
  for (const char* id : {"Trips/../IMG_1.PNG", "../lib/IMG_1.PNG", "Trips/x/a.png", "/Trips/a.png", "Trips/"}) {
    // The first two identifiers would reach the real IMG_1.PNG if ".." were followed, so a missing
    // file cannot explain the refusal. "/Trips/a.png" has an empty album part and "Trips/" an
    // empty file part.
    SCOPED_TRACE(id);
    EXPECT_FALSE(library.originalData(PhotoAsset{id}));
    EXPECT_FALSE(library.info(PhotoAsset{id}));
  }
  // A group can be built by hand, so its folder goes through the same path check as an identifier.
  EXPECT_TRUE(library.assetsInGroup({"x", PhotoAssetsGroup::kTypeAlbum, ".."}).empty());
}

TEST(PhotoLibraryTest, FilesThatAreNoPictureAreLeftOutOfTheAlbum) {
  base::test::ScopedSandbox sandbox;
  PhotoLibrary library(sandbox.root() + "/lib");
  const std::string root = library.folder();
  ASSERT_TRUE(base::file::createDirectories(root + "/Trips"));
  ASSERT_TRUE(base::file::writeAtomically(sandbox.root() + "/movie.mov", std::string_view("moov")));
  // Lands in the saved photos as IMG_1.MOV. Its bytes match no picture header, so the listings
  // have to skip it.
  ASSERT_TRUE(library.saveVideoFile(sandbox.root() + "/movie.mov", nullptr));
  const struct {
    const char* file;
    base::Data bytes;
  } files[] = {
      {"IMG_0001.PNG", pngHeader(10, 20)},
      {"Trips/a.png", pngHeader(30, 40)},
      {"notes.txt", {'h', 'e', 'l', 'l', 'o'}},
      {"Trips/broken.jpg", {0xff, 0xd8, 0xff, 0xd9}},
      {"Trips/empty.png", {}},
  };
  // The broken JPEG has a valid start but no frame, and the empty file has no header at all; both
  // carry picture extensions, which must not be enough.
  for (const auto& f : files) ASSERT_TRUE(base::file::writeAtomically(root + "/" + f.file, f.bytes)) << f.file;
  // A sidecar does not make a picture of what it describes.
  ASSERT_TRUE(base::file::writeAtomically(root + "/notes.txt.json", std::string_view(R"({"date": 1})")));

  EXPECT_EQ(library.assets(), (std::vector<PhotoAsset>{{"IMG_0001.PNG"}})) << "no movie, no text";
  auto groups = library.groups();
  // The saved photos and Trips; loose files such as notes.txt do not become groups.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(library.assetsInGroup(groups[0]), (std::vector<PhotoAsset>{{"IMG_0001.PNG"}}));
  EXPECT_EQ(library.assetsInGroup(groups[1]), (std::vector<PhotoAsset>{{"Trips/a.png"}}));
}

TEST(PhotoLibraryTest, AccessCanBeDenied) {
  // The folder need not exist, because these calls touch just the stored status and never the
  // disk.
  PhotoLibrary library("/nonexistent");
  EXPECT_FALSE(library.isAccessDenied());
  for (auto status : {PhotoLibrary::AuthorizationStatus::Denied, PhotoLibrary::AuthorizationStatus::Restricted}) {
    library.setAuthorizationStatus(status);
    EXPECT_TRUE(library.isAccessDenied());
  }
  // An undecided user does not count as a refusal.
  library.setAuthorizationStatus(PhotoLibrary::AuthorizationStatus::NotDetermined);
  EXPECT_FALSE(library.isAccessDenied());
}

}  // namespace photo_library_test
}  // namespace parlix::sys
