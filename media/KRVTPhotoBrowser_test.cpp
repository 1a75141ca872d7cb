// The photo browser: who keeps whom, closing when there is nothing to show,
// the initial index and a loader that ends without a file.

#include <gtest/gtest.h>

#include "media/KRVTPhotoBrowser.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/NavigationScreenTest.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace krvt_photo_browser_test {

// An owner that is the data source and keeps the browser it opened (as a
// screen embedding the browser does).
class Owner : public KRVTPhotoBrowserDataSource, public VTPhotoAsyncLoader {
 public:
  int count = 3;
  std::vector<std::string> files;
  std::shared_ptr<KRVTPhotoBrowser> browser;
  std::weak_ptr<VTPhoto> lastPhoto;
  std::function<void(double)> progress;
  std::function<void(const std::optional<std::string>&)> completion;

  int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) override { return count; }
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser&, int index) override {
    std::shared_ptr<VTPhoto> photo;
    if (static_cast<size_t>(index) < files.size()) {
      photo = VTPhoto::initWithFilePath(files[size_t(index)]);
    } else {
      photo = std::make_shared<VTPhoto>();
      photo->delegate = selfLoader;
    }
    lastPhoto = photo;
    return photo;
  }
  void VTPhotoAsyncLoadImage(const VTPhoto&, std::function<void(double)> p,
                             std::function<void(const std::optional<std::string>&)> c) override {
    progress = std::move(p);
    completion = std::move(c);
  }
  std::weak_ptr<VTPhotoAsyncLoader> selfLoader;
};

class KRVTPhotoBrowserTest : public uitest::NavigationScreenTest {
 protected:
  std::string picture(const std::string& name, int w, int h) {
    const std::string path = sandbox.root() + "/" + name;
    EXPECT_TRUE(base::file::writeAtomically(
        path, ui::Image::withColor(ui::Color::rgba(0.9, 0.5, 0.1, 1), {double(w), double(h)})->jpegData(0.9)));
    return path;
  }
  base::test::ScopedSandbox sandbox;
};

TEST_F(KRVTPhotoBrowserTest, AClosedBrowserItsPagesAndItsOwnerAreFreed) {
  showInNavigation(std::make_shared<ui::ViewController>());
  std::weak_ptr<KRVTPhotoBrowser> weakBrowser;
  std::weak_ptr<Owner> weakOwner;
  std::weak_ptr<VTPhoto> weakPhoto;
  {
    auto owner = std::make_shared<Owner>();
    owner->files = {picture("a.jpg", 300, 200), picture("b.jpg", 200, 300)};
    owner->count = 2;
    owner->browser = KRVTPhotoBrowser::initWithDelegate(owner);
    owner->browser->setInitialPageIndex(1);
    nav->pushViewController(owner->browser, false);
    driver.settle();
    ASSERT_TRUE(owner->browser->currentImage());
    uitest::keepScreenshot(driver, "photo-browser-full-screen");
    weakBrowser = owner->browser;
    weakOwner = owner;
    weakPhoto = owner->lastPhoto;
  }
  // Open, the browser keeps the data source although nobody else does.
  ASSERT_FALSE(weakOwner.expired());
  ASSERT_FALSE(weakPhoto.expired());
  ASSERT_TRUE(driver.tap("完成"));
  driver.settle();
  EXPECT_TRUE(weakBrowser.expired()) << "owner and browser keep each other";
  EXPECT_TRUE(weakOwner.expired());
  EXPECT_TRUE(weakPhoto.expired());
}

TEST_F(KRVTPhotoBrowserTest, WithNoPicturesTheBrowserClosesAsItAppears) {
  showInNavigation(std::make_shared<ui::ViewController>());
  auto owner = std::make_shared<Owner>();
  owner->count = 0;
  auto browser = KRVTPhotoBrowser::initWithDelegate(owner);
  browser->setInitialPageIndex(5);
  EXPECT_EQ(browser->currentPageIndex(), 0) << "no last index to fall back to";
  nav->pushViewController(browser, false);
  driver.settle();
  EXPECT_NE(nav->topViewController(), browser);
  EXPECT_FALSE(browser->currentPhoto());
}

TEST_F(KRVTPhotoBrowserTest, InitialIndexIsKeptInsideThePictures) {
  auto owner = std::make_shared<Owner>();
  owner->count = 4;
  auto browser = KRVTPhotoBrowser::initWithDelegate(owner);
  struct Case {
    int asked, shown;
  } cases[] = {{0, 0}, {2, 2}, {3, 3}, {4, 3}, {100, 3}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    browser->setInitialPageIndex(c.asked);
    EXPECT_EQ(browser->currentPageIndex(), c.shown);
  }
}

TEST_F(KRVTPhotoBrowserTest, ALoaderThatEndsWithoutAFileLeavesAnEmptyPage) {
  showInNavigation(std::make_shared<ui::ViewController>());
  auto owner = std::make_shared<Owner>();
  owner->selfLoader = owner;
  owner->count = 1;
  auto browser = KRVTPhotoBrowser::initWithDelegate(owner);
  nav->pushViewController(browser, false);
  driver.settle();
  ASSERT_TRUE(owner->completion);
  owner->progress(0.5);
  EXPECT_EQ(browser->progressLabel()->text(), "50%");
  EXPECT_FALSE(browser->progressLabel()->isHidden());
  owner->completion(std::nullopt);
  EXPECT_FALSE(browser->currentImage());
  EXPECT_FALSE(browser->imageView()->image());
  EXPECT_TRUE(browser->progressLabel()->isHidden());
  ASSERT_TRUE(browser->currentPhoto());
  EXPECT_FALSE(browser->currentPhoto()->filePath()) << "no path is made up";
  owner->selfLoader.reset();
}

}  // namespace krvt_photo_browser_test
}  // namespace parlix
