// The photo model: loading from memory, a file or a loader, the
// notifications, unloading, and a loader that ends without a file.

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

#include "media/VTPhoto.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix {
namespace vt_photo_test {

// Answers nothing by itself: it keeps the two callbacks so a test can fire them by hand, in the
// order and at the moment it wants, and counts how often it was asked.
class Loader : public VTPhotoAsyncLoader {
 public:
  int asked = 0;
  std::function<void(double)> progress;
  std::function<void(const std::optional<std::string>&)> completion;
  void VTPhotoAsyncLoadImage(const VTPhoto&, std::function<void(double)> p,
                             std::function<void(const std::optional<std::string>&)> c) override {
    ++asked;
    progress = std::move(p);
    completion = std::move(c);
  }
};

class VTPhotoTest : public ::testing::Test {
 protected:
  // Turns each notification of the three observed names into one line of text in seen, so a test
  // can compare names, values and order at once. The notifications of the original picture are not
  // observed.
  void SetUp() override {
    for (auto name : {VTPhoto::kLoadingProgressNotification, VTPhoto::kLoadingModeNotification,
                      VTPhoto::kLoadingDidEndNotification}) {
      tokens.push_back(base::NotificationCenter::defaultCenter().addObserver(
          std::string(name), nullptr, [this](const base::Notification& n) {
            std::string entry = n.name;
            // std::to_string prints six decimals, so a progress of 0.5 is recorded as "0.500000".
            if (n.userInfo.contains("progress")) entry += " " + std::to_string(n.userInfo["progress"].get<float>());
            if (n.userInfo.contains("mode")) entry += " mode";
            // The pointer form of any_cast gives null on a wrong type instead of throwing. An
            // object that is not a shared_ptr to the sending photo marks the entry, which makes
            // the exact comparisons in the tests fail.
            auto target = std::any_cast<std::shared_ptr<VTPhoto>>(&n.object);
            if (!target || !*target || target->get() != n.sender) entry += " (no target)";
            seen.push_back(entry);
          }));
    }
  }
  void TearDown() override {
    // The observers capture the fixture, so they must be gone before it is destroyed.
    for (auto t : tokens) base::NotificationCenter::defaultCenter().removeObserver(t);
  }
  // Writes a one-colour JPEG of w by h pixels. The counter gives p1.jpg, p2.jpg and so on, so a
  // second picture does not overwrite the first.
  std::string picture(int w, int h) {
    const std::string path = sandbox.root() + "/p" + std::to_string(++count) + ".jpg";
    EXPECT_TRUE(base::file::writeAtomically(
        path, ui::Image::withColor(ui::Color::rgba(0.3, 0.3, 0.9, 1), {double(w), double(h)})->jpegData(0.9)));
    return path;
  }
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  std::vector<uint64_t> tokens;
  std::vector<std::string> seen;
  int count = 0;
  // An end entry carries no suffix, so matching this text also proves that the object was the
  // right photo.
  const std::string end = std::string(VTPhoto::kLoadingDidEndNotification);
};

TEST_F(VTPhotoTest, APictureInMemoryEndsAtOnceAndStaysWhenUnloaded) {
  auto photo = VTPhoto::initWithImage(ui::Image::withColor(ui::Color::redColor(), {4, 4}));
  photo->loadUnderlyingImageAndNotify();
  // The queues have not been run yet, so the end must have been posted inside the load call.
  EXPECT_EQ(seen, std::vector<std::string>{end}) << "synchronously";
  photo->unloadUnderlyingImage();
  EXPECT_TRUE(photo->underlyingImage());
}

TEST_F(VTPhotoTest, AFileIsReadOffTheMainThreadAndCanBeUnloaded) {
  auto photo = VTPhoto::initWithFilePath(picture(30, 20));
  photo->loadUnderlyingImageAndNotify();
  EXPECT_TRUE(seen.empty());
  env.runUntilIdle();
  EXPECT_EQ(seen, std::vector<std::string>{end});
  ASSERT_TRUE(photo->underlyingImage());
  EXPECT_EQ(photo->underlyingImage()->pixelWidth(), 30);
  photo->unloadUnderlyingImage();
  EXPECT_FALSE(photo->underlyingImage());

  auto missing = VTPhoto::initWithFilePath(sandbox.root() + "/missing.jpg");
  missing->loadUnderlyingImageAndNotify();
  env.runUntilIdle();
  // seen was not cleared, so the two entries are the end of the first photo and the end of this
  // one.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_FALSE(missing->underlyingImage()) << "a failed read ends with no picture";
}

TEST_F(VTPhotoTest, ALoaderReportsProgressAndNamesTheFile) {
  auto loader = std::make_shared<Loader>();
  auto photo = std::make_shared<VTPhoto>();
  photo->delegate = loader;
  photo->loadUnderlyingImageAndNotify();
  ASSERT_EQ(loader->asked, 1);
  // A value below 0 means the size is unknown and is announced as a mode change; 0.5 is announced
  // as plain progress.
  loader->progress(-1);
  loader->progress(0.5);
  env.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"VTPHOTO_LOADING_MODE_NOTIFICATION mode",
                                            "VTPHOTO_LOADING_PROGRESS_NOTIFICATION 0.500000"}));
  loader->completion(picture(12, 10));
  env.runUntilIdle();
  EXPECT_EQ(seen.back(), end);
  ASSERT_TRUE(photo->underlyingImage());
  ASSERT_TRUE(photo->filePath());
  // Later loads read the file directly.
  photo->unloadUnderlyingImage();
  EXPECT_FALSE(photo->underlyingImage());
  photo->loadUnderlyingImageAndNotify();
  env.runUntilIdle();
  // Still 1: the second load used the path kept from the first completion.
  EXPECT_EQ(loader->asked, 1);
  EXPECT_TRUE(photo->underlyingImage());
}

TEST_F(VTPhotoTest, ALoaderThatEndsWithoutAFileEndsWithNoPicture) {
  auto loader = std::make_shared<Loader>();
  auto photo = std::make_shared<VTPhoto>();
  photo->delegate = loader;
  photo->loadUnderlyingImageAndNotify();
  loader->completion(std::nullopt);
  // Without a path there is nothing to decode, so the end is posted within the completion call.
  EXPECT_EQ(seen, std::vector<std::string>{end});
  EXPECT_FALSE(photo->underlyingImage());
  EXPECT_FALSE(photo->filePath()) << "no path is made up, so nothing is read";
  EXPECT_FALSE(photo->isLoading());
  // Gives a stray background read the chance to post a second end, which the count below would
  // show.
  env.runUntilIdle();
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(VTPhotoTest, NoSourceEndsWithNoPictureAndAnUnloadedLoadIsForgotten) {
  auto empty = std::make_shared<VTPhoto>();
  empty->loadUnderlyingImageAndNotify();
  EXPECT_EQ(seen, std::vector<std::string>{end});
  EXPECT_FALSE(empty->underlyingImage());

  seen.clear();
  auto loader = std::make_shared<Loader>();
  auto photo = std::make_shared<VTPhoto>();
  photo->delegate = loader;
  photo->loadUnderlyingImageAndNotify();
  photo->unloadUnderlyingImage();
  // This entry comes from the unload: the loader test above starts the same kind of load and
  // records no 0.001.
  EXPECT_EQ(seen, std::vector<std::string>{"VTPHOTO_LOADING_PROGRESS_NOTIFICATION 0.001000"});
  // The file is real and readable, so the picture can stay out only because the load it answers
  // was forgotten.
  loader->completion(picture(8, 8));
  env.runUntilIdle();
  EXPECT_EQ(seen.size(), 1u) << "the late answer is dropped";
  EXPECT_FALSE(photo->underlyingImage());
}

// Over real HTTP: a picture with a length reports fractions, one without a
// length switches to the spinner; both end with progress 1 and the picture.
TEST_F(VTPhotoTest, AnAddressIsDownloadedWithItsProgress) {
  const base::Data bytes = ui::Image::withColor(ui::Color::rgba(0.5, 0.2, 0.7, 1), {900, 700})->jpegData(1.0);
  httplib::Server server;
  // Serves both routes in pieces of at most 1024 bytes: 2500 bytes would go out as 1024, 1024 and
  // 452. The chunked route announces no length, so done() is what marks its end.
  auto provide = [&](size_t offset, httplib::DataSink& sink) {
    if (offset >= bytes.size()) {
      sink.done();
      return true;
    }
    // Spreads the pieces over time so that the client can see progress between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sink.write(reinterpret_cast<const char*>(bytes.data()) + offset, std::min<size_t>(1024, bytes.size() - offset));
    return true;
  };
  server.Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(bytes.size(), "image/jpeg",
                             [&](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
  });
  server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("image/jpeg", provide);
  });
  // With one request per connection, no idle connection is left for the server to wait on when it
  // stops.
  server.set_keep_alive_max_count(1);
  // Binding before the thread starts makes the port known to the test when it builds the
  // addresses.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    seen.clear();
    auto photo = VTPhoto::initWithURL("http://127.0.0.1:" + std::to_string(port) + path);
    photo->loadUnderlyingImageAndNotify();
    // The answer comes from a real server thread, so the test waits for the end entry instead of
    // for idle queues.
    ASSERT_TRUE(env.runUntil([&] { return !seen.empty() && seen.back() == end; }, 20));
    ASSERT_TRUE(photo->underlyingImage());
    EXPECT_EQ(photo->underlyingImage()->pixelWidth(), 900);
    const bool sized = std::string(path) == "/sized";
    const auto modes = std::count(seen.begin(), seen.end(), "VTPHOTO_LOADING_MODE_NOTIFICATION mode");
    EXPECT_EQ(modes > 0, !sized);
    EXPECT_EQ(seen[seen.size() - 2], "VTPHOTO_LOADING_PROGRESS_NOTIFICATION 1.000000");
    // Four entries are the end, the final 1.0 and at least two earlier progress values, since a
    // sized load records no mode entry.
    if (sized) EXPECT_GE(seen.size(), 4u) << "fractions before the end";
  }
  // Stopping comes first because join waits for listen_after_bind to return. Both precede the end
  // of the scope, as the handlers refer to local variables.
  server.stop();
  thread.join();
}

}  // namespace vt_photo_test
}  // namespace parlix
