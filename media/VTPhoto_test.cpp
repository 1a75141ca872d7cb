// The photo model: loading from memory, a file or a loader, the
// notifications, unloading, and a loader that ends without a file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media/VTPhoto.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix {
namespace vt_photo_test {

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
  void SetUp() override {
    for (auto name : {VTPhoto::kLoadingProgressNotification, VTPhoto::kLoadingModeNotification,
                      VTPhoto::kLoadingDidEndNotification}) {
      tokens.push_back(base::NotificationCenter::defaultCenter().addObserver(
          std::string(name), nullptr, [this](const base::Notification& n) {
            std::string entry = n.name;
            if (n.userInfo.contains("progress")) entry += " " + std::to_string(n.userInfo["progress"].get<float>());
            if (n.userInfo.contains("mode")) entry += " mode";
            auto target = std::any_cast<std::shared_ptr<VTPhoto>>(&n.object);
            if (!target || !*target || target->get() != n.sender) entry += " (no target)";
            seen.push_back(entry);
          }));
    }
  }
  void TearDown() override {
    for (auto t : tokens) base::NotificationCenter::defaultCenter().removeObserver(t);
  }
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
  const std::string end = std::string(VTPhoto::kLoadingDidEndNotification);
};

TEST_F(VTPhotoTest, APictureInMemoryEndsAtOnceAndStaysWhenUnloaded) {
  auto photo = VTPhoto::initWithImage(ui::Image::withColor(ui::Color::redColor(), {4, 4}));
  photo->loadUnderlyingImageAndNotify();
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
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_FALSE(missing->underlyingImage()) << "a failed read ends with no picture";
}

TEST_F(VTPhotoTest, ALoaderReportsProgressAndNamesTheFile) {
  auto loader = std::make_shared<Loader>();
  auto photo = std::make_shared<VTPhoto>();
  photo->delegate = loader;
  photo->loadUnderlyingImageAndNotify();
  ASSERT_EQ(loader->asked, 1);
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
  EXPECT_EQ(loader->asked, 1);
  EXPECT_TRUE(photo->underlyingImage());
}

TEST_F(VTPhotoTest, ALoaderThatEndsWithoutAFileEndsWithNoPicture) {
  auto loader = std::make_shared<Loader>();
  auto photo = std::make_shared<VTPhoto>();
  photo->delegate = loader;
  photo->loadUnderlyingImageAndNotify();
  loader->completion(std::nullopt);
  EXPECT_EQ(seen, std::vector<std::string>{end});
  EXPECT_FALSE(photo->underlyingImage());
  EXPECT_FALSE(photo->filePath()) << "no path is made up, so nothing is read";
  EXPECT_FALSE(photo->isLoading());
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
  EXPECT_EQ(seen, std::vector<std::string>{"VTPHOTO_LOADING_PROGRESS_NOTIFICATION 0.001000"});
  loader->completion(picture(8, 8));
  env.runUntilIdle();
  EXPECT_EQ(seen.size(), 1u) << "the late answer is dropped";
  EXPECT_FALSE(photo->underlyingImage());
}

}  // namespace vt_photo_test
}  // namespace parlix
