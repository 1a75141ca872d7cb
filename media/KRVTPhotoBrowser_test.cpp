// The photo browser: who keeps whom, closing when there is nothing to show,
// the initial index and a loader that ends without a file.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "media/KRVTPhotoBrowser.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/sys/PhotoLibrary.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/ui/Window.h"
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
  // One picture that its owner is still loading.
  std::shared_ptr<KRVTPhotoBrowser> openOnALoadingPicture(const std::shared_ptr<Owner>& owner) {
    showInNavigation(std::make_shared<ui::ViewController>());
    owner->selfLoader = owner;
    owner->count = 1;
    auto browser = KRVTPhotoBrowser::initWithDelegate(owner);
    nav->pushViewController(browser, false);
    driver.settle();
    return browser;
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
  auto owner = std::make_shared<Owner>();
  auto browser = openOnALoadingPicture(owner);
  ASSERT_TRUE(owner->completion);
  owner->progress(0.5);
  env.runUntilIdle();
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

// A data source of `count` file pictures that remembers every photo it gave.
class Album : public KRVTPhotoBrowserDataSource {
 public:
  int count = 0;
  std::string file;
  std::map<int, std::vector<std::weak_ptr<VTPhoto>>> given;
  std::optional<std::string> originalFor3;
  int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) override { return count; }
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser&, int index) override {
    auto photo = VTPhoto::initWithFilePath(file);
    if (index == 3) photo->originalPhotoUrl = originalFor3;
    given[index].push_back(photo);
    return photo;
  }
  bool anyAlive(int index) const {
    auto it = given.find(index);
    if (it == given.end()) return false;
    for (auto& w : it->second)
      if (!w.expired()) return true;
    return false;
  }
};

class KRVTPhotoBrowserPagingTest : public KRVTPhotoBrowserTest {
 protected:
  std::shared_ptr<KRVTPhotoBrowser> open(int count, int index) {
    album = std::make_shared<Album>();
    album->count = count;
    album->file = picture("p.jpg", 64, 48);
    album->originalFor3 = "http://127.0.0.1:1/orig/3";
    showInNavigation(std::make_shared<ui::ViewController>());
    auto browser = KRVTPhotoBrowser::initWithDelegate(album);
    browser->setInitialPageIndex(index);
    nav->pushViewController(browser, false);
    driver.settle();
    return browser;
  }
  void swipeTo(KRVTPhotoBrowser& browser, int index) {
    const double width = browser.pagingView()->bounds().width();
    browser.pagingView()->setContentOffset({width * index, 0});
    browser.scrollViewDidEndDecelerating(*browser.pagingView());
    driver.settle();
  }
  std::shared_ptr<Album> album;
};

TEST_F(KRVTPhotoBrowserPagingTest, MovingFromThreeToFourOfTenKeepsOnlyThreeToFive) {
  auto browser = open(10, 0);
  for (int i = 1; i <= 9; ++i) swipeTo(*browser, i);
  swipeTo(*browser, 3);
  EXPECT_EQ(browser->heldPhotoIndexes(), (std::vector<int>{2, 3, 4}));
  swipeTo(*browser, 4);
  EXPECT_EQ(browser->currentPageIndex(), 4);
  EXPECT_EQ(browser->heldPhotoIndexes(), (std::vector<int>{3, 4, 5}));
  for (int i : {0, 1, 2, 6, 7, 8, 9}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(album->anyAlive(i)) << "unloaded and forgotten";
  }
  for (int i : {3, 4, 5}) EXPECT_TRUE(album->anyAlive(i)) << i;
  ASSERT_TRUE(browser->currentImage());
  EXPECT_EQ(browser->currentImage()->pixelWidth(), 64);
}

TEST_F(KRVTPhotoBrowserPagingTest, FiveHundredPicturesKeepFewPagesAndPictures) {
  auto browser = open(500, 0);
  size_t mostPages = 0, mostHeld = 0;
  for (int i = 0; i < 500; i += 7) {
    swipeTo(*browser, i);
    mostPages = std::max(mostPages, browser->visiblePageCount() + browser->recycledPageCount());
    mostHeld = std::max(mostHeld, browser->heldPhotoIndexes().size());
    EXPECT_LE(browser->recycledPageCount(), KRVTPhotoBrowser::kRecycledPagesMax);
  }
  EXPECT_LE(mostPages, browser->visiblePageCount() + 2);
  EXPECT_LE(mostHeld, 3u);
  EXPECT_EQ(browser->currentPageIndex(), 497);
}

TEST_F(KRVTPhotoBrowserPagingTest, DotsBelowTenANumberFromTen) {
  struct Case {
    int count;
    bool dots, label;
    std::string text, title;
  } cases[] = {{1, false, false, "", ""}, {9, true, false, "1 / 9", "1 of 9"}, {10, false, true, "1 / 10", "1 of 10"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto browser = open(c.count, 0);
    EXPECT_EQ(browser->title(), c.title);
    if (!browser->pageControl()) {
      EXPECT_FALSE(c.dots || c.label);
      continue;
    }
    EXPECT_EQ(!browser->pageControl()->isHidden(), c.dots);
    EXPECT_EQ(!browser->pageLabel()->isHidden(), c.label);
    EXPECT_EQ(browser->pageLabel()->text(), c.text);
    if (c.count == 10) {
      swipeTo(*browser, 9);
      EXPECT_EQ(browser->pageLabel()->text(), "10 / 10");
      uitest::keepScreenshot(driver, "photo-browser-ten");
    }
    if (c.count == 9) EXPECT_EQ(browser->pageControl()->numberOfPages(), 9);
  }
}

TEST_F(KRVTPhotoBrowserPagingTest, TheOriginalButtonShowsOnlyForAnOriginalNotYetAskedFor) {
  auto browser = open(6, 2);
  EXPECT_TRUE(browser->originalPhotoButton()->isHidden()) << "no original address";
  swipeTo(*browser, 3);
  EXPECT_FALSE(browser->originalPhotoButton()->isHidden());
  uitest::keepScreenshot(driver, "photo-browser-original-button");
  ASSERT_TRUE(driver.tap(KRVTPhotoBrowser::kOriginalPhotoTitle));
  EXPECT_TRUE(browser->originalPhotoButton()->isHidden());
  EXPECT_TRUE(browser->isLoadingOriginalPhoto(browser->currentPhoto()));
  swipeTo(*browser, 5);
  swipeTo(*browser, 3);
  EXPECT_TRUE(browser->originalPhotoButton()->isHidden()) << "asked once, kept for the browser's life";
}

class KRVTPhotoBrowserSaveTest : public KRVTPhotoBrowserPagingTest {
 protected:
  void SetUp() override {
    sys::PhotoLibrary::purgeSharedInstance();
    ui::ImageCache::purgeSharedInstance();
  }
  void TearDown() override {
    sys::PhotoLibrary::purgeSharedInstance();
    ui::ImageCache::purgeSharedInstance();
  }
  void saveThroughTheSheet() {
    ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("photo actions")));
    driver.settle();
    EXPECT_TRUE(driver.isShowing(KRVTPhotoBrowser::kCancelTitle));
    ASSERT_TRUE(driver.tapActionSheetButton(KRVTPhotoBrowser::kSaveTitle));
    driver.settle();
  }
};

TEST_F(KRVTPhotoBrowserSaveTest, SavingWritesTheCachedOriginalsBytesElseTheFilesBytes) {
  const base::Data original = ui::Image::withColor(ui::Color::rgba(0.1, 0.8, 0.1, 1), {800, 600})->jpegData(0.95);
  ASSERT_TRUE(ui::ImageCache::shared().store("http://127.0.0.1:1/orig/3", original));
  auto browser = open(5, 3);
  EXPECT_TRUE(browser->originalPhotoButton()->isHidden()) << "the original is cached already";
  saveThroughTheSheet();
  auto assets = sys::PhotoLibrary::shared().assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(sys::PhotoLibrary::shared().originalData(assets[0]), original) << "the original, byte for byte";
  ASSERT_TRUE(browser->progressHUD());
  EXPECT_EQ(browser->progressHUD()->labelText(), KRVTPhotoBrowser::kSavedText);
  uitest::keepScreenshot(driver, "photo-browser-saved");
  driver.env().advance(3);

  // A picture without an original: its file's bytes.
  swipeTo(*browser, 2);
  saveThroughTheSheet();
  assets = sys::PhotoLibrary::shared().assets();
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(sys::PhotoLibrary::shared().originalData(assets[1]), base::file::readData(album->file));
}

TEST_F(KRVTPhotoBrowserSaveTest, WithoutAlbumAccessAnAlertAndNothingSaved) {
  sys::PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoLibrary::AuthorizationStatus::Denied);
  auto browser = open(2, 0);
  saveThroughTheSheet();
  EXPECT_TRUE(driver.isShowing(utils::KRUIUtils::documentOfAssetsLibraryDenied()));
  EXPECT_TRUE(sys::PhotoLibrary::shared().assets().empty());
}

TEST_F(KRVTPhotoBrowserPagingTest, ForwardingOpensTheChooserOnlyForAPictureThatIsHere) {
  auto browser = open(3, 1);
  ASSERT_TRUE(browser->currentImage());
  browser->transpordImage();
  driver.settle();
  auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->selectType(), KRRootSelectorViewController::kSelectTypeForward);
  // Cancelling dismisses the chooser.
  chooser->selectObject(std::monostate{});
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController());
}

TEST_F(KRVTPhotoBrowserTest, APictureNotYetHereCannotBeForwarded) {
  auto owner = std::make_shared<Owner>();
  auto browser = openOnALoadingPicture(owner);
  browser->transpordImage();
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController());
  ASSERT_TRUE(browser->progressHUD());
  EXPECT_EQ(browser->progressHUD()->labelText(), KRVTPhotoBrowser::kNotDownloadedText);
  owner->selfLoader.reset();
}

TEST(KRVTPhotoBrowserChooserTest, OneConfirmationAtATime) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  auto window = ui::Window::make();
  window->makeKeyAndVisible();
  auto chooser = std::make_shared<KRRootSelectorViewController>();
  auto conversation = std::make_shared<KRConversationInfo>("20002", std::string("Peer"));
  std::vector<bool> answers;
  chooser->showComfirmShareAlert(conversation, [&](bool ok) { answers.push_back(ok); });
  chooser->showComfirmShareAlert(conversation, [&](bool ok) { answers.push_back(ok); });
  driver.settle();
  EXPECT_TRUE(chooser->isConfirming());
  ASSERT_TRUE(driver.tapAlertButton(KRRootSelectorViewController::kCancelTitle));
  driver.settle();
  EXPECT_EQ(answers, std::vector<bool>{false}) << "the second request made no alert";
  chooser->showComfirmShareAlert(conversation, [&](bool ok) { answers.push_back(ok); });
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton(KRRootSelectorViewController::kConfirmTitle));
  driver.settle();
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

// A loopback server of one picture, sent slowly in pieces, with or without
// its length.
class PictureServer {
 public:
  explicit PictureServer(base::Data picture) : picture_(std::move(picture)) {
    auto provide = [this](size_t offset, httplib::DataSink& sink) {
      if (offset >= picture_.size()) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      sink.write(reinterpret_cast<const char*>(picture_.data()) + offset, std::min<size_t>(2048, picture_.size() - offset));
      return true;
    };
    server_.Get("/orig/chunked", [provide](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("image/jpeg", provide);
    });
    server_.Get("/orig/sized", [this, provide](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(picture_.size(), "image/jpeg",
                               [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    });
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PictureServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  base::Data picture_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(KRVTPhotoBrowserSaveTest, TheOriginalArrivesWithItsProgressOverHttpAndIsWhatIsSaved) {
  auto big = ui::Image::withColor(ui::Color::rgba(0.9, 0.9, 0.2, 1), {1600, 1200});
  const base::Data original = big->jpegData(1.0);
  PictureServer server(original);
  album = std::make_shared<Album>();
  album->count = 5;
  album->file = picture("p.jpg", 64, 48);
  album->originalFor3 = server.url("/orig/sized");
  showInNavigation(std::make_shared<ui::ViewController>());
  auto browser = KRVTPhotoBrowser::initWithDelegate(album);
  browser->setInitialPageIndex(3);
  nav->pushViewController(browser, false);
  driver.settle();
  ASSERT_FALSE(browser->originalPhotoButton()->isHidden());
  ASSERT_TRUE(driver.tap(KRVTPhotoBrowser::kOriginalPhotoTitle));
  std::set<std::string> seen;
  ASSERT_TRUE(env.runUntil(
      [&] {
        if (!browser->progressLabel()->isHidden()) seen.insert(browser->progressLabel()->text());
        auto image = browser->currentImage();
        return image && image->pixelWidth() == 1600;
      },
      20));
  EXPECT_FALSE(seen.empty()) << "the progress to the original showed";
  EXPECT_TRUE(browser->progressLabel()->isHidden());
  EXPECT_EQ(KRCommonUtils::getImageDataFromSDImageCache(server.url("/orig/sized")), original);
  saveThroughTheSheet();
  auto assets = sys::PhotoLibrary::shared().assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(sys::PhotoLibrary::shared().originalData(assets[0]), original);
}

}  // namespace krvt_photo_browser_test
}  // namespace parlix
