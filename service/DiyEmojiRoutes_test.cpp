// DIY expressions on the service: a face picture becomes a few expression
// pictures on the image host, named in the reply; anything but a picture,
// or a head number that is not one, gets the error envelope.

#include <gtest/gtest.h>

#include "platform/ui/Image.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace diy_emoji_routes_test {

// The flat colour matters: its red value, 0xD9, is what the first test looks for in the finished
// pictures.
std::string facePng() {
  auto png = ui::Image::withColor(ui::Color::hex(0xD9A066), {280, 280})->pngData();
  return std::string(png.begin(), png.end());
}

class DiyEmojiRoutesTest : public ::testing::Test {
 protected:
  // Uploaded pictures are read back over HTTP, so the image host's routes are registered beside
  // the emoji ones.
  void SetUp() override {
    registerImageHostRoutes(f.server, f.context);
    registerDiyEmojiRoutes(f.server, f.context);
    token = f.signIn("10001");
  }
  test::RouteTestFixture f;
  std::string token;
};

TEST_F(DiyEmojiRoutesTest, AFaceBecomesPicturesOnTheImageHost) {
  auto reply = f.upload("/emoji/diy/upload_pic", "pic", facePng(), {{"emoji_group_id", "0"}, {"face_id", "2"}}, token);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const auto& names = reply.json["result"];
  ASSERT_TRUE(names.is_array()) << reply.body;
  ASSERT_EQ(names.size(), 3u);
  for (const auto& name : names) {
    // The reply holds bare file names; the directory comes from the uid that signed in.
    auto picture = f.get("/emoji/system/user/10001/" + name.get<std::string>());
    ASSERT_EQ(picture.status, 200) << name;
    auto image = ui::Image::fromData(base::Data(picture.body.begin(), picture.body.end()));
    ASSERT_TRUE(image && image->hasPixels()) << name;
    // The face sits in the middle of each picture.
    const ui::Color middle = image->pixelAt(100, 106);
    // (100, 106) is the point drawFrame turns the face about, so the face covers it at every
    // angle. Red should be 217/255, about 0.85; head 2's grounds have about 0.96, 1.0 and 0.56, so
    // a picture without its face fails.
    EXPECT_NEAR(middle.red, 0xD9 / 255.0, 0.03) << name;
  }
  // Another upload never replaces the first one's pictures.
  auto again = f.upload("/emoji/diy/upload_pic", "pic", facePng(), {{"face_id", "2"}}, token);
  ASSERT_TRUE(again.ok());
  // Names differ because each upload draws a new random stem; head and frame number are the same
  // here.
  EXPECT_NE(again.json["result"][0], names[0]);
}

TEST_F(DiyEmojiRoutesTest, RefusedUploads) {
  // Each case spoils one thing in an otherwise good upload. Head "4" is one past the last, and
  // "../x" fails the one-character check before face_id becomes part of a file name.
  struct Case {
    const char* name;
    std::string part, bytes, faceId, token;
    int status;
  } cases[] = {
      {"not signed in", "pic", facePng(), "0", "", 401},
      {"no picture part", "file", facePng(), "0", token, 400},
      {"not a picture", "pic", "plain text", "0", token, 400},
      {"a cut picture", "pic", facePng().substr(0, 60), "0", token, 400},
      {"no such head", "pic", facePng(), "4", token, 400},
      {"a path for a head", "pic", facePng(), "../x", token, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = f.upload("/emoji/diy/upload_pic", c.part, c.bytes, {{"face_id", c.faceId}}, c.token);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // An error reply may carry a "result" object, so only an array of names counts as success.
    EXPECT_FALSE(reply.json.contains("result") && reply.json["result"].is_array());
  }
}

TEST_F(DiyEmojiRoutesTest, WeiboSharingPostsToTheLinkedAccountOnly) {
  const std::string url = "http://img/emoji/system/user/10001/a.png";
  auto unlinked = f.post("/weiboport/diy_emoji/share", {{"pic_url", url}}, token);
  // The default of 1 makes a reply without "apistatus" fail too.
  EXPECT_EQ(unlinked.json.value("apistatus", 1), 0) << unlinked.body;
  EXPECT_FALSE(f.store->user("10001")->contains("wb_posts"));
  f.store->updateUser("10001", {{"wb_uid", "wb-10001"}});
  auto linked = f.post("/weiboport/diy_emoji/share", {{"pic_url", url}}, token);
  ASSERT_TRUE(linked.ok()) << linked.body;
  // Exactly one post: the attempt before linking left nothing behind.
  EXPECT_EQ((*f.store->user("10001"))["wb_posts"], nlohmann::json::array({{{"pic_url", url}}}));
  // The account is linked by now, so this refusal comes from the absent pic_url.
  EXPECT_FALSE(f.post("/weiboport/diy_emoji/share", {}, token).ok());
}

}  // namespace diy_emoji_routes_test
}  // namespace parlix::service
