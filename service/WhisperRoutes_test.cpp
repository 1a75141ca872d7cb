// Whisper media uploads and the media served back by id.

#include <gtest/gtest.h>

#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace whisper_routes_test {

class WhisperRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerWhisperRoutes(f.server, f.context);
    token = f.signIn("10001");
  }
  test::RouteTestFixture f;
  std::string token;
};

TEST_F(WhisperRoutesTest, UploadedMediaIsServedByItsIdWithItsType) {
  struct Case {
    const char* type;
    std::string bytes;
    const char* contentType;
  } cases[] = {
      {"pic", std::string("\xFF\xD8\xFF\xE0jpeg", 8), "image/jpeg"},
      {"audio", "#!AMR\n<frames>", "audio/amr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto reply = f.upload("/message/passphrase/upload_pic", "pic", c.bytes,
                          {{"target_id", "10002"}, {"target_type", "s"}, {"type", c.type}}, token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json.value("apistatus", 0), 1);
    const std::string pid = reply.json["result"].value("pid", "");
    ASSERT_FALSE(pid.empty());
    auto media = f.get("/limitpic/" + pid + "/0");
    EXPECT_EQ(media.status, 200);
    EXPECT_EQ(media.body, c.bytes);
    EXPECT_EQ(media.contentType, c.contentType);
  }
}

TEST_F(WhisperRoutesTest, RefusedUploadsAndUnknownMedia) {
  struct Case {
    const char* name;
    std::string bytes;
    test::RouteTestFixture::Fields fields;
    std::string token;
  } cases[] = {
      {"signed out", "x", {{"target_id", "10002"}, {"type", "pic"}}, ""},
      {"no target", "x", {{"type", "pic"}}, token},
      {"unknown kind", "x", {{"target_id", "10002"}, {"type", "video"}}, token},
      {"unknown target type", "x", {{"target_id", "10002"}, {"target_type", "x"}}, token},
      {"empty media", "", {{"target_id", "10002"}, {"type", "audio"}}, token},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = f.upload("/message/passphrase/upload_pic", "pic", c.bytes, c.fields, c.token);
    EXPECT_EQ(reply.json.value("apistatus", -1), 0) << reply.body;
    EXPECT_FALSE(reply.json["result"].contains("pid"));
  }
  for (const std::string path : {"/limitpic/unknown/0", "/limitpic/", "/limitpic/../service.db"})
    EXPECT_GE(f.get(path).status, 400) << path;
}

}  // namespace
}  // namespace parlix::service
