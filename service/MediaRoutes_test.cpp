// Stored files and pictures over HTTP, the picture upload and its answer
// delays, and the picture header reading behind picture ids.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "platform/base/FileUtil.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "service/FeedStore.h"
#include "service/MediaRoutes.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace media_routes_test {

using namespace std::chrono_literals;

base::Data bytesOf(std::string_view text) { return base::Data(text.begin(), text.end()); }

// A JPEG start with an APP0 segment before the frame header of 300 x 200.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x06JFIF", 10) +
                          std::string("\xFF\xC0\x00\x11\x08\x00\xC8\x01\x2C\x03", 10) + std::string(16, '\0');

// A picture that decodes, as a client sends it.
std::string realJpeg(double width, double height) {
  base::Data bytes = ui::Image::withColor(ui::Color::rgb255(60, 120, 200), {width, height})->jpegData(0.9);
  return std::string(bytes.begin(), bytes.end());
}

class MediaRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerMediaRoutes(f.server, f.context);
    token = f.signIn("10001");
  }
  test::RouteTestFixture f;
  std::string token;
};

TEST_F(MediaRoutesTest, StoredFilesAreServedWithTheirContentType) {
  const std::string voice = f.store->storeFile(bytesOf("#!AMR\n..."), "audio/amr", ServiceStore::FileKind::Unknown);
  const std::string plain = f.store->storeFile(bytesOf("bytes"), {}, ServiceStore::FileKind::Unknown);
  auto reply = f.get("/files/" + voice);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "#!AMR\n...");
  EXPECT_EQ(reply.contentType, "audio/amr");
  EXPECT_EQ(f.get("/files/" + plain).contentType, "application/octet-stream");
}

TEST_F(MediaRoutesTest, UnknownOrMalformedIdsAnswerNotFoundAndNeverReachOtherFiles) {
  const std::string known = f.store->storeFile(bytesOf("secret"), "text/plain", ServiceStore::FileKind::Unknown);
  std::string upper = known;
  for (auto& c : upper) c = char(std::toupper(c));
  for (const std::string& path : {
           std::string("/files/"),
           std::string("/files/00000000000000000000000000000000"),
           "/files/" + upper,
           "/files/" + known + "/",
           "/files/" + known + "x",
           "/files/" + known.substr(1),
           std::string("/files/service.db"),
           std::string("/files/..%2Fservice.db"),
           std::string("/pic/unknown/200"),
           std::string("/pic/service.db"),
           std::string("/pic/"),
       }) {
    auto reply = f.get(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.json.value("apistatus", -1), 0) << path << ": " << reply.body;
    EXPECT_EQ(reply.code(), "404") << path;
  }
  // Paths that climb out of the folder never get a file, whoever refuses them.
  for (const std::string& path : {std::string("/files/../service.db"), std::string("/files/%2e%2e/service.db"), std::string("/pic/../../service.db"),
                                  "/files/../files/" + known}) {
    auto reply = f.get(path);
    EXPECT_GE(reply.status, 400) << path;
    EXPECT_EQ(reply.body.find("SQLite"), std::string::npos) << path;
    EXPECT_EQ(reply.body.find("secret"), std::string::npos) << path;
  }
}

TEST_F(MediaRoutesTest, UploadedPicturesAreStoredAndServedByPictureIdAtAnySize) {
  const std::string jpeg = realJpeg(300, 200);
  auto reply = f.upload("/groups/statuses/upload/pic", "pic", jpeg, {{"group_id", "5"}}, token);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const std::string id = reply.result()["pic_id"];
  EXPECT_TRUE(id.starts_with("300-200-")) << id;
  const std::string fileId = id.substr(std::string("300-200-").size());
  EXPECT_EQ(reply.result()["url"], f.context->baseUrl + "/files/" + fileId);
  for (const std::string& path : {"/pic/" + id + "/0", "/pic/" + id + "/200", "/pic/" + id, "/files/" + fileId}) {
    auto picture = f.get(path);
    EXPECT_EQ(picture.status, 200) << path;
    EXPECT_EQ(picture.body, jpeg) << path;
    EXPECT_EQ(picture.contentType, "image/jpeg") << path;
  }
  FeedStore feeds(*f.store);
  EXPECT_EQ(feeds.pictureOwner(id), "10001");
}

TEST_F(MediaRoutesTest, RefusedUploadsStoreNothing) {
  httplib::MultipartFormDataItems noPicture = {{"group_id", "5", "", ""}};
  auto missing = f.client().Post("/groups/statuses/upload/pic", {{"Authorization", "MAuth " + token}}, noPicture);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->body.find("10016"), std::string::npos) << missing->body;
  EXPECT_EQ(f.upload("/groups/statuses/upload/pic", "pic", "", {}, token).code(), "20401");
  // Bytes that are no picture, or only a picture's header, or too many.
  EXPECT_EQ(f.upload("/groups/statuses/upload/pic", "pic", "not a picture", {}, token).code(), "20401");
  EXPECT_EQ(f.upload("/groups/statuses/upload/pic", "pic", kJpeg, {}, token).code(), "20401");
  EXPECT_EQ(f.upload("/groups/statuses/upload/pic", "pic", realJpeg(8, 8) + std::string(4 * 1024 * 1024, 'x'), {},
                     token)
                .code(),
            "20401");
  EXPECT_EQ(f.upload("/groups/statuses/upload/pic", "pic", realJpeg(8, 8), {}, "").code(), "21301");
  EXPECT_TRUE(std::filesystem::is_empty(f.store->dataDir() + "/files"));
}

// Real threads and real time: each upload is sent once the one before it has
// arrived, so arrival order is known; the delays then reorder the answers.
TEST_F(MediaRoutesTest, UploadAnswersCanBeDelayedPerArrivalOrder) {
  setPictureUploadDelaysForTesting(*f.context, {600ms, 0ms, 300ms});
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::future<std::chrono::steady_clock::duration>> answers;
  // An upload has taken its delay once its picture is kept.
  auto kept = [this] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(f.store->dataDir() + "/files")) ++n;
    return n;
  };
  std::vector<std::chrono::steady_clock::duration> arrivedAt;
  for (int i = 0; i < 3; ++i) {
    const size_t arrived = kept();
    answers.push_back(std::async(std::launch::async, [this, i, start] {
      auto reply = f.upload("/groups/statuses/upload/pic", "pic", realJpeg(10 + i, 10), {}, token);
      EXPECT_TRUE(reply.ok()) << reply.body;
      return std::chrono::steady_clock::now() - start;
    }));
    for (int wait = 0; wait < 1000 && kept() == arrived; ++wait) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(kept(), arrived + 1) << "upload " << i;
    arrivedAt.push_back(std::chrono::steady_clock::now() - start);
  }
  std::vector<std::chrono::steady_clock::duration> done;
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    done.push_back(answer.get());
  }
  // Each answer waits its own arrival's delay, so the second overtakes the
  // first. Whether the third overtakes the first too depends on how far apart
  // they arrived (on a busy machine more than 300 ms): its delay is measured
  // from its arrival, which came after the second's was seen.
  EXPECT_LT(done[1], done[2]);
  EXPECT_LT(done[1], done[0]);
  EXPECT_GE(done[0], 600ms);
  EXPECT_GE(done[2] - arrivedAt[1], 300ms);

  // Cleared: the next upload answers at once.
  setPictureUploadDelaysForTesting(*f.context, {});
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(f.upload("/groups/statuses/upload/pic", "pic", realJpeg(12, 12), {}, token).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms);
}

// Real HTTP: a picture served with its length, without one (chunked) and
// slowly in pieces; the bytes are the same every way, unknown ids still 404.
TEST_F(MediaRoutesTest, PicturesAreServedWithOrWithoutALengthAndSlowlyOnRequest) {
  // Bytes after the picture's end do not stop it decoding; they make it long.
  const std::string body = realJpeg(30, 20) + std::string(3000, 'x');
  auto reply = f.upload("/groups/statuses/upload/pic", "pic", body, {}, token);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const std::string path = "/pic/" + std::string(reply.result()["pic_id"]) + "/0";
  struct Case {
    const char* what;
    PictureServing serving;
    bool hasLength;
    std::chrono::milliseconds atLeast;
  } cases[] = {
      {"whole, with its length", {}, true, 0ms},
      {"chunked, no length", {1000, 0ms, true}, false, 0ms},
      {"slowly, with its length", {1024, 40ms, false}, true, 120ms},
      {"slowly, no length", {1024, 40ms, true}, false, 120ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setPictureServingForTesting(*f.context, c.serving);
    const auto start = std::chrono::steady_clock::now();
    auto got = f.client().Get(path);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, body);
    EXPECT_EQ(got->has_header("Content-Length"), c.hasLength);
    EXPECT_EQ(got->get_header_value("Transfer-Encoding") == "chunked", !c.hasLength);
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.atLeast);
    auto missing = f.client().Get("/pic/unknown/0");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
  }
}

TEST(SniffPictureTest, ReadsKindAndSizeFromTheHeader) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<PictureInfo> expected;
  };
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0", 24);
  const std::vector<Case> cases = {
      {"png", png, PictureInfo{"image/png", 640, 480}},
      {"gif", std::string("GIF89a\x10\x00\x20\x00", 10), PictureInfo{"image/gif", 16, 32}},
      {"jpeg after an app segment", kJpeg, PictureInfo{"image/jpeg", 300, 200}},
      {"jpeg cut before its frame", kJpeg.substr(0, 12), PictureInfo{"image/jpeg", 0, 0}},
      {"jpeg with a zero-length segment", std::string("\xFF\xD8\xFF\xE0\x00\x00\xFF\xC0", 8),
       PictureInfo{"image/jpeg", 0, 0}},
      {"png cut short", png.substr(0, 20), std::nullopt},
      {"text", "hello world", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto info = sniffPicture(bytesOf(c.bytes));
    ASSERT_EQ(info.has_value(), c.expected.has_value()) << c.name;
    if (!info) continue;
    EXPECT_EQ(info->contentType, c.expected->contentType) << c.name;
    EXPECT_EQ(info->width, c.expected->width) << c.name;
    EXPECT_EQ(info->height, c.expected->height) << c.name;
  }
}

}  // namespace
}  // namespace parlix::service
