// The picture service of chat messages: uploads answer "picid" at the top of
// the reply, and the picture is served at the address of size 0.

#include <gtest/gtest.h>

#include "service/MediaRoutes.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace picture_routes_test {

// A JPEG start with an APP0 segment before the frame header of 300 x 200.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x06JFIF", 10) +
                          std::string("\xFF\xC0\x00\x11\x08\x00\xC8\x01\x2C\x03", 10) + std::string(16, '\0');

class PictureRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerMediaRoutes(f.server, f.context);
    registerPictureRoutes(f.server, f.context);
    token = f.signIn("10001");
  }
  test::RouteTestFixture f;
  std::string token;
};

TEST_F(PictureRoutesTest, UploadAnswersPicidServedAtSizeZero) {
  auto reply = f.upload("/weiphoto/upload_pic", "pic", kJpeg, {}, token);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const std::string picId = reply.json.value("picid", "");
  ASSERT_FALSE(picId.empty()) << reply.body;
  auto picture = f.get("/pic/" + picId + "/0");
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.body, kJpeg);
  EXPECT_EQ(picture.contentType, "image/jpeg");
}

TEST_F(PictureRoutesTest, RefusedUploads) {
  struct Case {
    const char* name;
    std::string part;
    std::string bytes;
    std::string token;
    int status;
  } cases[] = {{"not signed in", "pic", kJpeg, "", 401},
               {"no picture part", "file", kJpeg, token, 400},
               {"not a picture", "pic", "plain text", token, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = f.upload("/weiphoto/upload_pic", c.part, c.bytes, {}, c.token);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_FALSE(reply.json.contains("picid"));
  }
}

}  // namespace
}  // namespace parlix::service
