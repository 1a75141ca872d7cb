// The image host's published files and the chat background list.

#include <gtest/gtest.h>

#include "service/ImageHostRoutes.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace image_host_routes_test {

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
  for (const char* path : {"emoji/x", "/emoji/../x", "/emoji//x", "/emoji/./x", "/emoji/a\\b", ""}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(putImageHostFile(*f.store, path, {1}));
  }
}

TEST_F(StickerPackHostTest, ChatBackgroundListForSignedInCallers) {
  EXPECT_EQ(f.get("/common/chat_bg", {}, token).result(), nlohmann::json::array());
  const nlohmann::json list = {{{"id", 1}, {"origin", "/chat_bg/1.jpg"}, {"small", "/chat_bg/1_s.jpg"}}};
  setChatBackgroundList(*f.store, list);
  ASSERT_TRUE(putImageHostFile(*f.store, "/chat_bg/1.jpg", {0xFF, 0xD8}, "image/jpeg"));
  auto reply = f.get("/common/chat_bg", {}, token);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(reply.result(), list);
  EXPECT_EQ(f.get("/chat_bg/1.jpg").status, 200);
  EXPECT_EQ(f.get("/common/chat_bg").status, 401);
}

}  // namespace image_host_routes_test
}  // namespace parlix::service
