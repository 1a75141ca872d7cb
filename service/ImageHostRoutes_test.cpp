// The image host's published files and the chat background list.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "platform/base/FileUtil.h"
#include "service/ImageHostRoutes.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace image_host_routes_test {

// Publishes files by calling the store-side functions directly and reads them back through the
// registered routes. SetUp registers the image host routes on the fixture's server and signs in
// one user. The token it keeps is passed along only when the background list is requested;
// published files are fetched without it.
class StickerPackHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerImageHostRoutes(f.server, f.context);
    token = f.signIn("10001");
  }
  test::RouteTestFixture f;
  std::string token;
};

TEST_F(StickerPackHostTest, PublishedFilesAreServedByTheirPath) {
  // The sample holds a zero byte, so comparing the whole range also shows that the body is not cut
  // off there.
  const base::Data zip = {'P', 'K', 3, 4, 0, 1, 2};
  ASSERT_TRUE(putImageHostFile(*f.store, "/emoji/system/1/package.zip", zip, "application/zip"));
  ASSERT_TRUE(putImageHostFile(*f.store, "/emoji/system/user/10001/a.png", {1, 2}, "image/png"));
  auto pack = f.get("/emoji/system/1/package.zip");
  EXPECT_EQ(pack.status, 200);
  EXPECT_EQ(pack.body, std::string(zip.begin(), zip.end()));
  // The store vouches only for pictures and sounds it has looked at.
  EXPECT_EQ(pack.contentType, "application/octet-stream");
  EXPECT_EQ(f.get("/emoji/system/user/10001/a.png").status, 200);
  EXPECT_EQ(f.get("/emoji/system/2/package.zip").status, 404);
  // A newer archive replaces the older one.
  ASSERT_TRUE(putImageHostFile(*f.store, "/emoji/system/1/package.zip", {'P', 'K'}, "application/zip"));
  EXPECT_EQ(f.get("/emoji/system/1/package.zip").body, "PK");
}

TEST_F(StickerPackHostTest, OnlyPlainPathsArePublished) {
  // In order: no leading slash, a parent part, an empty part, a "." part, a backslash and an empty
  // path.
  for (const char* path : {"emoji/x", "/emoji/../x", "/emoji//x", "/emoji/./x", "/emoji/a\\b", ""}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(putImageHostFile(*f.store, path, {1}));
  }
}

// A drawn pack folder goes out as one archive with the stickers at its root
// (the client's reader takes nothing else) and each sticker by its own path.
TEST_F(StickerPackHostTest, APackFolderIsPublishedAsItsArchiveAndEachSticker) {
  // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
  // real folder name afterwards.
  std::string folder = (std::filesystem::temp_directory_path() / "sticker-pack-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(folder.data()));
  // Kept so that the archive can be searched for it below: entry names must start inside the pack,
  // not with this folder.
  const std::string folderName = std::filesystem::path(folder).filename().string();
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"01.gif", "GIF89a one"}, {"02.gif", "GIF89a two"}, {"png/01.png", "still"}, {"readme/order.txt", "[]"}})
    ASSERT_TRUE(base::file::createDirectories(std::filesystem::path(folder + "/" + name).parent_path().string()) &&
                base::file::writeAtomically(folder + "/" + name, content));
  // The pack is tried before its captions file exists. The refusal comes before anything is
  // stored, which is why the archive is still a 404.
  EXPECT_FALSE(publishStickerPack(*f.store, 7, folder)) << "no captions: the client would count it broken";
  EXPECT_EQ(f.get("/emoji/system/7/package.zip").status, 404);

  ASSERT_TRUE(base::file::writeAtomically(folder + "/readme/meaningMap.txt", std::string(R"({"01.gif":"hi"})")));
  ASSERT_TRUE(publishStickerPack(*f.store, 7, folder));
  auto archive = f.get("/emoji/system/7/package.zip");
  ASSERT_EQ(archive.status, 200);
  EXPECT_TRUE(archive.body.starts_with("PK"));
  // A zip archive keeps its entry names uncompressed, so a plain search of the bytes finds them.
  for (const char* name : {"01.gif", "02.gif", "png/01.png", "readme/meaningMap.txt"})
    EXPECT_NE(archive.body.find(name), std::string::npos) << name;
  EXPECT_EQ(archive.body.find(folderName), std::string::npos) << "no folder around the pack";
  EXPECT_EQ(f.get("/emoji/system/7/02.gif").body, "GIF89a two");
  // The negative number is refused before the folder is looked at; the missing folder fails
  // because it has no captions file.
  EXPECT_FALSE(publishStickerPack(*f.store, -1, folder));
  EXPECT_FALSE(publishStickerPack(*f.store, 8, folder + "/missing"));
  (void)base::file::remove(folder);
}

TEST_F(StickerPackHostTest, ChatBackgroundListForSignedInCallers) {
  // No list has been set yet, and the answer is an empty array, not an error.
  EXPECT_EQ(f.get("/common/chat_bg", {}, token).result(), nlohmann::json::array());
  const nlohmann::json list = {{{"id", 1}, {"origin", "/chat_bg/1.jpg"}, {"small", "/chat_bg/1_s.jpg"}}};
  setChatBackgroundList(*f.store, list);
  ASSERT_TRUE(putImageHostFile(*f.store, "/chat_bg/1.jpg", {0xFF, 0xD8}, "image/jpeg"));
  auto reply = f.get("/common/chat_bg", {}, token);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(reply.result(), list);
  // The picture is fetched without the token, while the list that names it answers 401 without
  // one.
  EXPECT_EQ(f.get("/chat_bg/1.jpg").status, 200);
  EXPECT_EQ(f.get("/common/chat_bg").status, 401);
}

}  // namespace image_host_routes_test
}  // namespace parlix::service
