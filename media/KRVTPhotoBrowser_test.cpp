// The photo browser: who keeps whom, closing when there is nothing to show,
// the initial index, a loader that ends without a file, the bars around a
// full-screen browser, closing by a tap, the title-bar mode and the sheet.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "media/KRVTPhotoBrowser.h"
#include "media/VTTapDetectingImageView.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/sys/PhotoLibrary.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRVTLoadingOriginalImageView.h"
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
  // Paths by page index. An index at or past the end gets a photo without a path that waits for
  // its loader instead, so an empty list leaves every page loading until the test answers.
  std::vector<std::string> files;
  // Set only by the lifetime test. The browser holds its data source, so filling this makes a
  // reference cycle, and closing has to break it.
  std::shared_ptr<KRVTPhotoBrowser> browser;
  // Weak, so that remembering the photo does not keep it alive. It follows the latest photo handed
  // out; earlier ones are no longer reachable from here.
  std::weak_ptr<VTPhoto> lastPhoto;
  // The callbacks of the latest load, called by the test to play the loader. A second load
  // overwrites them, so tests that use them open a browser of one picture.
  std::function<void(double)> progress;
  std::function<void(const std::optional<std::string>&)> completion;
  // Where a closing picture flies to. The default empty rectangle means there is no goal, and the
  // browser then fades out instead.
  ui::Rect goal;
  bool titleBar = false;
  // Three states matter: no value means a long press opens no sheet, an empty list gives a sheet
  // with saving and cancelling only, and a filled list adds its own operations to those.
  std::optional<std::vector<std::string>> titles;
  std::vector<int> actions;
  std::optional<base::Error> actionError;
  std::function<void(const std::optional<base::Error>&)> actionCompletion;

  int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) override { return count; }
  ui::Rect goalFrameForIndex(int) override { return goal; }
  bool showTitleNavgitionBar() override { return titleBar; }
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser(KRVTPhotoBrowser&) override {
    return titles;
  }
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser&, int index, const ui::ImagePtr&,
                                      std::function<void(const std::optional<base::Error>&)> done) override {
    actions.push_back(index);
    actionCompletion = std::move(done);
  }
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser&, int index) override {
    std::shared_ptr<VTPhoto> photo;
    // The cast turns a negative index into a huge number, so it falls into the loading branch
    // rather than reading before the start of the list.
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
    // Nothing is called back here, so the photo stays in its loading state for as long as the test
    // wants.
    progress = std::move(p);
    completion = std::move(c);
  }
  // Filled from outside, since the constructor has no shared pointer to its own object yet. It is
  // weak because a strong pointer to itself would keep the owner alive forever. While it is empty,
  // photos without a file get no loader.
  std::weak_ptr<VTPhotoAsyncLoader> selfLoader;
};

class KRVTPhotoBrowserTest : public uitest::NavigationScreenTest {
 protected:
  // Writes a real JPEG of one colour into the sandbox and returns its path. The pixel size is what
  // later checks recognise the picture by, for example a width of 64.
  std::string picture(const std::string& name, int w, int h) {
    const std::string path = sandbox.root() + "/" + name;
    // An EXPECT, because the fatal ASSERT macros can only be used in functions that return void.
    EXPECT_TRUE(base::file::writeAtomically(
        path, ui::Image::withColor(ui::Color::rgba(0.9, 0.5, 0.1, 1), {double(w), double(h)})->jpegData(0.9)));
    return path;
  }
  // One picture that its owner is still loading.
  std::shared_ptr<KRVTPhotoBrowser> openOnALoadingPicture(const std::shared_ptr<Owner>& owner) {
    // A plain screen at the bottom of the stack gives the browser something to be popped back to.
    showInNavigation(std::make_shared<ui::ViewController>());
    // Must be set before the push: photos copy this pointer when they are handed out, and one made
    // earlier would have no loader.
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
    // The block ends the test's own strong references. After it, only the browser, the owner and
    // the navigation stack can keep each other alive, and the weak pointers watch them without
    // taking part.
    auto owner = std::make_shared<Owner>();
    owner->files = {picture("a.jpg", 300, 200), picture("b.jpg", 200, 300)};
    owner->count = 2;
    owner->browser = KRVTPhotoBrowser::initWithDelegate(owner);
    owner->browser->setInitialPageIndex(1);
    nav->pushViewController(owner->browser, false);
    driver.settle();
    // A page with its picture loaded is the demanding case: checking the release of a browser that
    // never loaded anything would prove little.
    ASSERT_TRUE(owner->browser->currentImage());
    weakBrowser = owner->browser;
    weakOwner = owner;
    weakPhoto = owner->lastPhoto;
  }
  // Open, the browser keeps the data source although nobody else does.
  ASSERT_FALSE(weakOwner.expired());
  ASSERT_FALSE(weakPhoto.expired());
  // A tap closes it; its fade-out ends.
  ASSERT_TRUE(driver.tap(weakBrowser.lock()->imageView()));
  // Runs past both the 0.2 s a single tap waits for a possible second one and the fade-out that
  // follows, because the closing browser's view is still in use until the fade ends.
  env.advance(1);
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
  // With no pictures, clamping 5 to the last index would give 0 - 1 = -1. The result has to stop
  // at 0 instead.
  browser->setInitialPageIndex(5);
  EXPECT_EQ(browser->currentPageIndex(), 0) << "no last index to fall back to";
  nav->pushViewController(browser, false);
  driver.settle();
  // The browser was pushed and has taken itself off the stack again by the time things settle. The
  // local pointer keeps it alive, so it can still be asked for its photo.
  EXPECT_NE(nav->topViewController(), browser);
  EXPECT_FALSE(browser->currentPhoto());
}

TEST_F(KRVTPhotoBrowserTest, InitialIndexIsKeptInsideThePictures) {
  auto owner = std::make_shared<Owner>();
  owner->count = 4;
  auto browser = KRVTPhotoBrowser::initWithDelegate(owner);
  // With four pictures the last index is 3, so 4 and 100 both end there and -1 ends at 0. The
  // browser is never pushed, so the clamping must work from the data source's count alone, without
  // a view on screen.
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
  // Checked before use, since calling an empty std::function throws. It also shows that the page
  // really asked its loader for the picture.
  ASSERT_TRUE(owner->completion);
  owner->progress(0.5);
  // The label is read only after queued work has run; the fraction 0.5 then shows as 50%.
  env.runUntilIdle();
  EXPECT_EQ(browser->progressLabel()->text(), "50%");
  EXPECT_FALSE(browser->progressLabel()->isHidden());
  // Ends the load with neither a path nor an error. The checks follow without running the event
  // loop, so the page has to be cleared and the figure hidden within this call.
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
  // Keeps a list for each index, because a page that was unloaded gets a new photo when it is
  // visited again. The pointers are weak, so this record cannot be what keeps a photo alive.
  std::map<int, std::vector<std::weak_ptr<VTPhoto>>> given;
  // Given to the photo at index 3 alone, so one album offers a picture with an original and
  // neighbours without one.
  std::optional<std::string> originalFor3;
  // An index missing here leaves the photo's caption untouched, while an empty string sets an
  // empty caption. The caption test covers both, and neither may show a caption view.
  std::map<int, std::string> captions;
  // The caption view given for index 0, when set.
  std::shared_ptr<VTCaptionView> ownCaption;
  int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) override { return count; }
  std::shared_ptr<VTCaptionView> photoBrowserCaptionViewForPhotoAtIndex(KRVTPhotoBrowser&, int index) override {
    // Returning null leaves the browser to build a caption view from the photo's own caption.
    return index == 0 ? ownCaption : nullptr;
  }
  // Saving only.
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser(KRVTPhotoBrowser&) override {
    return std::vector<std::string>{};
  }
  // Overlays by page, when set.
  std::map<int, std::shared_ptr<ui::View>> overlays;
  std::vector<int> overlayAsked;
  std::shared_ptr<ui::View> photoBrowserOverlayViewForIndex(KRVTPhotoBrowser&, int index) override {
    overlayAsked.push_back(index);
    auto it = overlays.find(index);
    // Pages without an entry answer null, which makes the browser take away the overlay of the
    // page before.
    return it == overlays.end() ? nullptr : it->second;
  }
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser&, int index) override {
    auto photo = VTPhoto::initWithFilePath(file);
    if (index == 3) photo->originalPhotoUrl = originalFor3;
    if (auto it = captions.find(index); it != captions.end()) photo->caption = it->second;
    given[index].push_back(photo);
    return photo;
  }
  // Answers false both when all photos of the index are gone and when none was ever given. A test
  // that wants to prove release must therefore visit the index first.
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
  // Opens a fresh album of identical 64 by 48 pictures, one file serving all pages. The start
  // index is set before the push, so the first page shown is already the wanted one.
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
  // Stands in for a finger swipe: it moves the offset and then reports the end of the deceleration
  // by hand, the point at which a real swipe has come to rest. Jumps over several pages work the
  // same way.
  void swipeTo(KRVTPhotoBrowser& browser, int index) {
    // Read again on every call, since turning the device changes it. The pager is 20 points wider
    // than the view, so an offset worked out from the view's width would drift further off with
    // each page.
    const double width = browser.pagingView()->bounds().width();
    browser.pagingView()->setContentOffset({width * index, 0});
    browser.scrollViewDidEndDecelerating(*browser.pagingView());
    driver.settle();
  }
  std::shared_ptr<Album> album;
};

TEST_F(KRVTPhotoBrowserPagingTest, MovingFromThreeToFourOfTenKeepsOnlyThreeToFive) {
  auto browser = open(10, 0);
  // Visits every page first so that each index has been given a photo. Without this pass, the
  // checks that the far photos are gone could succeed for photos that never existed.
  for (int i = 1; i <= 9; ++i) swipeTo(*browser, i);
  swipeTo(*browser, 3);
  // The page shown and one neighbour on each side are held: page 3 holds 2 to 4. Moving on to 4
  // drops 2 and takes in 5.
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

// A memory warning lets every fetched picture and the pooled pages go; the
// page on screen loads its picture again and its neighbours follow.
TEST_F(KRVTPhotoBrowserPagingTest, AMemoryWarningDropsPicturesAndPooledPagesAndReloadsTheShownOne) {
  auto browser = open(5, 2);
  // Going one page on and back again puts pages out of use and into use before the warning, so it
  // meets a browser that has been paged, not a freshly opened one.
  swipeTo(*browser, 3);
  swipeTo(*browser, 2);
  ASSERT_TRUE(browser->currentImage());
  uitest::keepScreenshot(driver, "photo-browser-before-memory-warning");
  // Lists the indexes whose photo is alive and holds its decoded picture. The map is walked in
  // rising order, so the result is sorted, and an index would appear twice if two of its photos
  // both held a picture. Comparing with 1, 2, 3 rules that out too.
  auto loaded = [&] {
    std::vector<int> out;
    for (const auto& [index, photos] : album->given)
      for (const auto& weak : photos)
        if (auto photo = weak.lock(); photo && photo->underlyingImage()) out.push_back(index);
    return out;
  };
  ASSERT_EQ(loaded(), (std::vector<int>{1, 2, 3}));

  ui::Application::shared().simulateMemoryWarning();
  // Checked before the event loop runs again. The reload has to wait for that, which makes the
  // emptied state visible between the warning and the settling below.
  EXPECT_EQ(loaded(), std::vector<int>{}) << "every fetched picture let go";
  EXPECT_EQ(browser->recycledPageCount(), 0u);
  ASSERT_TRUE(browser->imageView());
  EXPECT_FALSE(browser->imageView()->image()) << "the shown page lets its picture go too";
  EXPECT_TRUE(browser->isViewLoaded()) << "on screen: the view stays";

  driver.settle();
  EXPECT_EQ(browser->currentPageIndex(), 2);
  ASSERT_TRUE(browser->imageView()->image());
  EXPECT_EQ(browser->imageView()->image()->pixelWidth(), 64);
  EXPECT_EQ(loaded(), (std::vector<int>{1, 2, 3})) << "the neighbours follow the shown picture";
  uitest::keepScreenshot(driver, "photo-browser-after-memory-warning");
}

TEST_F(KRVTPhotoBrowserPagingTest, TurningTheDeviceKeepsThePageAndItsNeighbours) {
  // The device is shared by all tests in the process. A destructor puts it upright again even when
  // a failed ASSERT leaves the test early.
  struct BackUpright {
    ~BackUpright() { ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::Portrait); }
  } backUpright;
  auto browser = open(10, 5);
  // The pager's width, which includes the 20 points of gap between pages. The table below lists
  // view widths, hence the subtraction for the upright case.
  const double portrait = browser->pagingView()->bounds().width();
  struct Turn {
    ui::DeviceOrientation orientation;
    double viewWidth;
  } turns[] = {{ui::DeviceOrientation::LandscapeLeft, 568}, {ui::DeviceOrientation::Portrait, portrait - 20}};
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.viewWidth);
    ui::Device::currentDevice().setOrientation(turn.orientation);
    driver.settle();
    EXPECT_FALSE(browser->isRotating());
    const double width = browser->pagingView()->bounds().width();
    // Worked through for landscape: a view of 568 gives a pager of 588. Page 5 then starts at
    // offset 588 * 5 = 2940, the content of ten pages is 5880 wide, and the page's frame begins at
    // 2950, half the gap further in.
    EXPECT_EQ(width, turn.viewWidth + 20);
    EXPECT_EQ(browser->currentPageIndex(), 5);
    EXPECT_EQ(browser->pagingView()->contentOffset().x, width * 5);
    EXPECT_EQ(browser->pagingView()->contentSize().width, width * 10);
    auto page = browser->pageDisplayedAtIndex(5);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->frame(), ui::Rect(width * 5 + 10, 0, turn.viewWidth, browser->pagingView()->bounds().height()));
    EXPECT_EQ(browser->heldPhotoIndexes(), (std::vector<int>{4, 5, 6}));
    ASSERT_TRUE(browser->currentImage());
    if (turn.orientation == ui::DeviceOrientation::LandscapeLeft)
      uitest::keepScreenshot("photo-browser-landscape", [&](const std::string& path) {
        return ui::Renderer::writePNG(*browser->view()->window(), path);
      });
  }
  // A swipe after turning lands on the next page, not one the old width gives.
  swipeTo(*browser, 6);
  EXPECT_EQ(browser->currentPageIndex(), 6);

  // The pager scrolled by the turn itself (its offset clamped to a new
  // width) changes no page and unloads nothing.
  const double width = browser->pagingView()->bounds().width();
  // The rotation steps are called by hand here, in their order, to hold the browser between the
  // start and the end of a turn. While it is turning, scrolling must not count as paging.
  browser->willRotateToInterfaceOrientation();
  // Outside a turn this offset would mean page 2, and the photos around page 6 would be unloaded
  // for it.
  browser->pagingView()->setContentOffset({width * 2, 0});
  EXPECT_EQ(browser->currentPageIndex(), 6);
  EXPECT_EQ(browser->heldPhotoIndexes(), (std::vector<int>{5, 6, 7}));
  browser->willAnimateRotation();
  // Ending the turn puts the pager back on the page it had, at width * 6, discarding the offset
  // set in between.
  browser->didRotate();
  EXPECT_EQ(browser->currentPageIndex(), 6);
  EXPECT_EQ(browser->pagingView()->contentOffset().x, width * 6);
  EXPECT_EQ(browser->heldPhotoIndexes(), (std::vector<int>{5, 6, 7}));
  ASSERT_TRUE(browser->pageDisplayedAtIndex(6));
}

TEST_F(KRVTPhotoBrowserPagingTest, CaptionsFollowTheirPagesAndShowWithTheControls) {
  album = std::make_shared<Album>();
  album->count = 4;
  album->file = picture("p.jpg", 64, 48);
  // One case for each page: 0 has a caption but also a ready view, 1 a long text, 2 no entry at
  // all and 3 an empty string.
  album->captions = {{0, "not shown: the data source's own view wins"},
                     {1, "海边的日落，一整个下午都在等这一刻，风很大，但是很值得"},
                     {3, ""}};
  album->ownCaption = VTCaptionView::initWithPhoto(nullptr);
  album->ownCaption->label()->setText("own");
  showInNavigation(std::make_shared<ui::ViewController>());
  auto browser = KRVTPhotoBrowser::initWithDelegate(album);
  browser->setInitialPageIndex(1);
  nav->pushViewController(browser, false);
  driver.settle();

  auto page = browser->pageDisplayedAtIndex(1);
  ASSERT_TRUE(page);
  auto caption = std::dynamic_pointer_cast<VTCaptionView>(page->captionView());
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->label()->text(), album->captions[1]);
  // The caption is a sibling of its page inside the pager, not a child of it. Its frame is
  // therefore in the pager's coordinates and has to repeat the page's x, and it must be removed
  // separately when the page is recycled.
  EXPECT_EQ(caption->superview().get(), browser->pagingView().get());
  EXPECT_EQ(caption->frame().x(), page->frame().x());
  EXPECT_EQ(caption->frame().width(), page->frame().width());
  EXPECT_EQ(caption->frame().maxY(), page->frame().height() - browser->pageControl()->frame().height())
      << "along the page's bottom edge, above the dots";
  EXPECT_GT(caption->frame().height(), 2 * 17.0) << "the long caption wraps";
  EXPECT_EQ(caption->alpha(), 0) << "the controls count as hidden";
  // Showing the controls brings the caption to full opacity at once, as nothing is animated, so
  // the alpha can be read on the next line.
  browser->setControlsHidden(false, false, true);
  EXPECT_EQ(caption->alpha(), 1);
  uitest::keepScreenshot(driver, "photo-browser-caption");
  browser->setControlsHidden(true, false, false);
  EXPECT_EQ(caption->alpha(), 0);

  swipeTo(*browser, 0);
  ASSERT_TRUE(browser->pageDisplayedAtIndex(0));
  EXPECT_EQ(browser->pageDisplayedAtIndex(0)->captionView(), album->ownCaption);
  // The test still holds the caption, so its release cannot be watched. That it has left the view
  // tree is what counts.
  EXPECT_FALSE(caption->superview()) << "a recycled page takes its caption with it";
  swipeTo(*browser, 3);
  ASSERT_TRUE(browser->pageDisplayedAtIndex(3));
  EXPECT_FALSE(browser->pageDisplayedAtIndex(3)->captionView()) << "an empty caption shows nothing";
  swipeTo(*browser, 2);
  ASSERT_TRUE(browser->pageDisplayedAtIndex(2));
  EXPECT_FALSE(browser->pageDisplayedAtIndex(2)->captionView());
}

// The data source's overlay lies across the foot of the browser for its page
// only, and leaves with the browser.
TEST_F(KRVTPhotoBrowserPagingTest, AnOverlayCoversTheFootOfItsOwnPage) {
  album = std::make_shared<Album>();
  // Only the height of 64 survives: the browser stretches the overlay from 100 points to its own
  // width and moves it to the bottom edge, as the frame check below works out.
  auto first = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 64));
  album->overlays[1] = first;
  album->count = 3;
  album->file = picture("p.jpg", 64, 48);
  showInNavigation(std::make_shared<ui::ViewController>());
  auto browser = KRVTPhotoBrowser::initWithDelegate(album);
  browser->setInitialPageIndex(1);
  nav->pushViewController(browser, false);
  driver.settle();
  ASSERT_EQ(browser->overlayView(), first);
  const ui::Rect own = browser->view()->bounds();
  EXPECT_EQ(first->frame(), ui::Rect(own.x(), own.maxY() - 64, own.width(), 64));
  EXPECT_EQ(first->superview(), browser->view());

  swipeTo(*browser, 2);
  EXPECT_FALSE(browser->overlayView());
  EXPECT_FALSE(first->superview()) << "another page, no overlay";
  // The same view object is attached again on return, so taking it off must leave it usable.
  swipeTo(*browser, 1);
  EXPECT_EQ(first->superview(), browser->view());
  browser->tearDown();
  EXPECT_FALSE(first->superview());
}

TEST_F(KRVTPhotoBrowserPagingTest, FiveHundredPicturesKeepFewPagesAndPictures) {
  auto browser = open(500, 0);
  size_t mostPages = 0, mostHeld = 0;
  // Steps of seven land on 0, 7, 14 and so on up to 71 * 7 = 497, the last below 500. Each jump
  // goes beyond the held neighbours, so no photo kept for the page before can serve the new one.
  for (int i = 0; i < 500; i += 7) {
    swipeTo(*browser, i);
    // Pages on screen and pages in the pool are added up, because a leak could hide in either. The
    // peak over the whole run is kept, not just the final state.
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
    // With a single picture there may be no page control at all. That is right only if neither
    // dots nor a number were expected, and the remaining checks would use a null pointer.
    if (!browser->pageControl()) {
      EXPECT_FALSE(c.dots || c.label);
      continue;
    }
    EXPECT_EQ(!browser->pageControl()->isHidden(), c.dots);
    EXPECT_EQ(!browser->pageLabel()->isHidden(), c.label);
    // The text is kept up to date even while the label is hidden: nine pictures show dots, yet the
    // label already reads 1 / 9.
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
  // Page 5 holds only itself and page 4, so photo 3 has been let go and a new object is handed out
  // on return. The button stays hidden because the browser, not the photo, remembers the request.
  swipeTo(*browser, 3);
  EXPECT_TRUE(browser->originalPhotoButton()->isHidden()) << "asked once, kept for the browser's life";
}

class KRVTPhotoBrowserSaveTest : public KRVTPhotoBrowserPagingTest {
 protected:
  // The photo library and the image cache are shared by the whole process. Emptying them before
  // and after keeps assets and cached originals of one test from changing the counts and button
  // states in another.
  void SetUp() override {
    sys::PhotoLibrary::purgeSharedInstance();
    ui::ImageCache::purgeSharedInstance();
  }
  void TearDown() override {
    sys::PhotoLibrary::purgeSharedInstance();
    ui::ImageCache::purgeSharedInstance();
  }
  // A failed ASSERT in here returns only from this helper. Callers wrap it in
  // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
  void saveThroughTheSheet(KRVTPhotoBrowser& browser) {
    ASSERT_TRUE(driver.longPress(browser.pagingView()));
    driver.settle();
    EXPECT_TRUE(driver.isShowing(KRVTPhotoBrowser::kCancelTitle));
    ASSERT_TRUE(driver.tapActionSheetButton(KRVTPhotoBrowser::kSaveTitle));
    driver.settle();
  }
};

TEST_F(KRVTPhotoBrowserSaveTest, SavingWritesTheCachedOriginalsBytesElseTheFilesBytes) {
  // Different in colour, size and quality from the 64 by 48 page picture, so comparing bytes shows
  // which of the two was saved.
  const base::Data original = ui::Image::withColor(ui::Color::rgba(0.1, 0.8, 0.1, 1), {800, 600})->jpegData(0.95);
  // Stored before the browser opens and under the exact address the album gives for index 3, since
  // the address is the key by which the cached original is found.
  ASSERT_TRUE(ui::ImageCache::shared().store("http://127.0.0.1:1/orig/3", original));
  auto browser = open(5, 3);
  EXPECT_TRUE(browser->originalPhotoButton()->isHidden()) << "the original is cached already";
  ASSERT_NO_FATAL_FAILURE(saveThroughTheSheet(*browser));
  auto assets = sys::PhotoLibrary::shared().assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(sys::PhotoLibrary::shared().originalData(assets[0]), original) << "the original, byte for byte";
  ASSERT_TRUE(browser->progressHUD());
  EXPECT_EQ(browser->progressHUD()->labelText(), KRVTPhotoBrowser::kSavedText);
  EXPECT_EQ(browser->progressHUD()->mode(), ui::ProgressHUDMode::CustomView) << "the check mark";
  uitest::keepScreenshot(driver, "photo-browser-saved");
  // Lets the notice of the first save run out, so that it is not in the way of the next long
  // press.
  driver.env().advance(3);

  // A picture without an original: its file's bytes.
  swipeTo(*browser, 2);
  ASSERT_NO_FATAL_FAILURE(saveThroughTheSheet(*browser));
  assets = sys::PhotoLibrary::shared().assets();
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(sys::PhotoLibrary::shared().originalData(assets[1]), base::file::readData(album->file));
}

TEST_F(KRVTPhotoBrowserSaveTest, WithoutAlbumAccessAnAlertAndNothingSaved) {
  sys::PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoLibrary::AuthorizationStatus::Denied);
  auto browser = open(2, 0);
  // The sheet opens and offers saving as usual. The refusal comes only after the choice, as an
  // alert.
  ASSERT_NO_FATAL_FAILURE(saveThroughTheSheet(*browser));
  EXPECT_TRUE(driver.isShowing(utils::KRUIUtils::documentOfAssetsLibraryDenied()));
  EXPECT_TRUE(sys::PhotoLibrary::shared().assets().empty());
}

TEST_F(KRVTPhotoBrowserPagingTest, ForwardingOpensTheChooserOnlyForAPictureThatIsHere) {
  auto browser = open(3, 1);
  ASSERT_TRUE(browser->currentImage());
  browser->transpordImage();
  driver.settle();
  // The navigation controller presents the chooser, so that is where it has to be looked for.
  auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->selectType(), KRRootSelectorViewController::kSelectTypeForward);
  // Cancelling dismisses the chooser.
  EXPECT_FALSE(ui::Application::shared().isStatusBarHidden()) << "the chooser has the status bar";
  EXPECT_FALSE(browser->prefersStatusBarHidden());
  // An empty variant stands for no selection, which is how the chooser reports cancelling.
  chooser->handleSelectedAction(std::monostate{});
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_TRUE(ui::Application::shared().isStatusBarHidden()) << "hidden again over the picture";
  EXPECT_TRUE(browser->prefersStatusBarHidden());
}

TEST_F(KRVTPhotoBrowserPagingTest, AnsweringTheChooserOrClosingTurnsTheScreensUpright) {
  struct BackUpright {
    ~BackUpright() { ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::Portrait); }
  } backUpright;
  auto browser = open(3, 1);
  const double portrait = browser->view()->bounds().width();
  ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::LandscapeRight);
  driver.settle();
  ASSERT_GT(browser->view()->bounds().width(), portrait);
  browser->transpordImage();
  driver.settle();
  auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(chooser);
  chooser->handleSelectedAction(std::monostate{});
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController());
  // Even a cancelled chooser leaves the device upright, and the browser has to lay itself out for
  // the narrow width again without losing its page.
  EXPECT_EQ(ui::Device::currentDevice().orientation(), ui::DeviceOrientation::Portrait);
  EXPECT_EQ(browser->view()->bounds().width(), portrait);
  EXPECT_EQ(browser->currentPageIndex(), 1);

  // Closed while turned, the browser leaves the screens below upright.
  ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::LandscapeLeft);
  driver.settle();
  ASSERT_GT(window->bounds().width(), portrait);
  // Popped from outside rather than closed by a tap, so turning back must belong to the browser
  // leaving the screen, not to its own way of closing.
  nav->popViewController(false);
  driver.settle();
  EXPECT_EQ(window->bounds().width(), portrait);
  EXPECT_EQ(nav->view()->bounds().width(), portrait);
}

TEST_F(KRVTPhotoBrowserPagingTest, EmbeddedTheOwnerPresentsTheChooserAndIsToldAroundIt) {
  album = std::make_shared<Album>();
  album->count = 2;
  album->file = picture("p.jpg", 64, 48);
  auto host = std::make_shared<ui::ViewController>();
  showInNavigation(host);
  auto& app = ui::Application::shared();
  // The status bar belongs to the shared application, so a known start value is set. An embedded
  // browser must leave it as it is throughout.
  app.setStatusBarHidden(false);
  auto browser = KRVTPhotoBrowser::initWithDelegate(album);
  std::vector<bool> told;
  // All the embedding settings are made before the browser's view is first asked for, a few lines
  // below.
  browser->setIsSubView(true);
  browser->setOwnerViewController(host);
  browser->setSubviewBlock([&told](bool chooserComing) { told.push_back(chooserComing); });
  browser->setInitialPageIndex(1);
  // Only the view is added to the host. The browser itself is on no navigation stack, which is why
  // it needs the owner to present for it.
  host->view()->addSubview(browser->view());
  driver.settle();
  ASSERT_TRUE(browser->currentImage());

  browser->transpordImage();
  driver.settle();
  auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(chooser) << "the owner's stack presents";
  EXPECT_FALSE(browser->presentedViewController());
  EXPECT_EQ(told, std::vector<bool>{true});
  EXPECT_FALSE(app.isStatusBarHidden()) << "the status bar is the owner's";
  chooser->handleSelectedAction(std::monostate{});
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController());
  // The block is called with true as the chooser comes and with false once it is answered, so an
  // owner can pair whatever it does around it.
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_FALSE(app.isStatusBarHidden());

  // Without an owner an embedded browser has nobody to present from.
  auto orphan = KRVTPhotoBrowser::initWithDelegate(album);
  orphan->setIsSubView(true);
  orphan->setSubviewBlock([&told](bool chooserComing) { told.push_back(chooserComing); });
  host->view()->addSubview(orphan->view());
  driver.settle();
  ASSERT_TRUE(orphan->currentImage());
  orphan->transpordImage();
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_FALSE(orphan->presentedViewController());
  EXPECT_EQ(told.size(), 2u) << "nobody told about a chooser that never came";
}

TEST_F(KRVTPhotoBrowserTest, APictureNotYetHereCannotBeForwarded) {
  auto owner = std::make_shared<Owner>();
  auto browser = openOnALoadingPicture(owner);
  // The photo exists but has no picture yet. The request ends in a notice and must not open a
  // chooser with nothing to send.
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
  // Made while the first alert is still open. The request is dropped whole: its callback is never
  // called, so one tap on cancel gives one answer and not two.
  chooser->showComfirmShareAlert(conversation, [&](bool ok) { answers.push_back(ok); });
  driver.settle();
  EXPECT_TRUE(chooser->hasAlertShowing());
  ASSERT_TRUE(driver.tapAlertButton(KRRootSelectorViewController::kCancelTitle));
  driver.settle();
  EXPECT_EQ(answers, std::vector<bool>{false}) << "the second request made no alert";
  // The first answer must also clear the mark that an alert is showing; otherwise this request
  // would be dropped like the second.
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
    // Sends at most 2048 bytes on each call, after a pause of 15 ms. The client thus sees many
    // steps of progress: a picture of 100,000 bytes takes 49 pieces and about 0.7 s. Once the
    // offset reaches the end, the body is declared finished.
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
    // Announces the full length up front, which is what lets the client show a total beside the
    // bytes received.
    server_.Get("/orig/sized", [this, provide](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(picture_.size(), "image/jpeg",
                               [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    });
    // One request per connection, so that no idle connection kept open can hold up stopping the
    // server.
    server_.set_keep_alive_max_count(1);
    // Bound here rather than on the thread, so the port is known and url() is usable as soon as
    // the constructor returns. The system picks a free port, and parallel runs do not collide.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PictureServer() {
    // The order matters: listening ends only on stop, so joining first would wait forever. Joining
    // here also makes sure the thread is done before the picture and the server it uses are
    // destroyed.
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
  // The width of 1600 tells the original apart from the page picture of 64, and the wait below
  // ends on it.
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
  // The loading panel covers the page, with the byte counter, and nothing zooms.
  auto page = browser->pageDisplayedAtIndex(3);
  ASSERT_TRUE(page && page->loadOriginalView());
  EXPECT_FALSE(page->loadOriginalView()->isHidden());
  EXPECT_TRUE(page->photoImageView()->isHidden());
  // Returning no view is how a scroll view's delegate forbids zooming. After loading, the picture
  // view is returned again.
  EXPECT_FALSE(page->viewForZoomingInScrollView(*page));
  bool labelShown = false;
  std::set<std::string> counters;
  bool shot = false;
  // The condition does two jobs: on each pass it records what the panel and the label show, and it
  // answers whether the original is on screen. The wait gives up after 20 seconds.
  ASSERT_TRUE(env.runUntil(
      [&] {
        // Stays true once set, so even a brief appearance of the label during loading is caught.
        labelShown = labelShown || !browser->progressLabel()->isHidden();
        if (!page->loadOriginalView()->isHidden()) {
          const std::string counter = page->loadOriginalView()->progressDescribeLabel->text();
          // Waits for a counter with a real total: one ending in 0K has not learned the size yet.
          // The flag makes sure only one picture is taken.
          if (!shot && counter.find("K / ") != std::string::npos && counter.find("/ 0K") == std::string::npos) {
            uitest::keepScreenshot(driver, "photo-browser-loading-original");
            shot = true;
          }
          // A set keeps each distinct text once, so more than one entry means that the figure
          // changed while the panel was visible.
          counters.insert(counter);
        }
        auto image = browser->currentImage();
        return image && image->pixelWidth() == 1600;
      },
      20));
  EXPECT_FALSE(labelShown) << "the panel shows the progress; no second figure under it";
  EXPECT_GT(counters.size(), 1u) << "the panel's counter moved";
  EXPECT_TRUE(shot) << "the counter knew the size";
  EXPECT_TRUE(browser->progressLabel()->isHidden());
  EXPECT_TRUE(page->loadOriginalView()->isHidden());
  EXPECT_FALSE(page->photoImageView()->isHidden());
  EXPECT_EQ(page->viewForZoomingInScrollView(*page), page->photoImageView());
  // The cache must hold the bytes as they were received, not a newly encoded picture, because
  // saving takes them from there.
  EXPECT_EQ(KRCommonUtils::getImageDataFromSDImageCache(server.url("/orig/sized")), original);
  ASSERT_NO_FATAL_FAILURE(saveThroughTheSheet(*browser));
  auto assets = sys::PhotoLibrary::shared().assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(sys::PhotoLibrary::shared().originalData(assets[0]), original);
}

// A browser over `count` file pictures whose owner answers as the test says.
class KRVTPhotoBrowserPresentationTest : public KRVTPhotoBrowserTest {
 protected:
  // Uses the navigation stack and the owner that the test has already prepared, and makes only
  // what is missing. A test can therefore set the goal, titles or title bar on the owner first.
  std::shared_ptr<KRVTPhotoBrowser> open(int count, int index = 0) {
    if (nav == nullptr) showInNavigation(rootScreen());
    owner = owner ? owner : std::make_shared<Owner>();
    owner->count = count;
    // Appends to the list, so an owner that is reused would keep its older files in front. Tests
    // that open a browser in a loop begin each round with a new owner.
    for (int i = 0; i < count; ++i) owner->files.push_back(picture("p" + std::to_string(i) + ".jpg", 300, 200));
    auto browser = KRVTPhotoBrowser::initWithDelegate(owner);
    browser->setInitialPageIndex(index);
    nav->pushViewController(browser, false);
    driver.settle();
    return browser;
  }
  static ui::ViewControllerPtr rootScreen() {
    auto root = std::make_shared<ui::ViewController>();
    root->setTitle("聊天");
    return root;
  }
  // A single tap on the picture, acted on once its 0.2 s are over.
  void tapPicture(KRVTPhotoBrowser& browser) {
    ASSERT_TRUE(driver.tap(browser.imageView()));
    env.advance(VTZoomingScrollView::kSingleTapDelay + 0.01);
  }
  // Looks only at the direct children of the navigation view, where a closing browser puts the
  // flying picture or its own fading view.
  bool navViewHolds(const std::function<bool(const ui::View&)>& match) const {
    for (const auto& v : nav->view()->subviews())
      if (match(*v)) return true;
    return false;
  }
  std::shared_ptr<Owner> owner;
};

TEST_F(KRVTPhotoBrowserPresentationTest, FullScreenTakesTheHostsBarsAndGivesThemBack) {
  // Runs with the host's bar shown and hidden, since the browser has to restore what it found.
  // Always showing the bar on closing would pass the first round only.
  for (bool hostBarHidden : {false, true}) {
    SCOPED_TRACE(hostBarHidden);
    // Hides the window of the previous round before its stack is let go and a new one is built.
    if (window) window->setHidden(true);
    nav.reset();
    owner.reset();
    showInNavigation(rootScreen());
    nav->setNavigationBarHidden(hostBarHidden);
    auto& app = ui::Application::shared();
    // Start values that differ from what the browser sets, so that both the change and the way
    // back can be seen.
    app.setStatusBarHidden(false);
    app.setStatusBarStyle(ui::StatusBarStyle::Default);
    auto browser = open(3, 1);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarStyle(), ui::StatusBarStyle::BlackTranslucent);
    EXPECT_EQ(browser->view()->frame(), nav->view()->bounds()) << "the picture has the whole screen";
    EXPECT_FALSE(driver.isShowing("聊天")) << "no host title above the browser";
    if (!hostBarHidden) uitest::keepScreenshot(driver, "photo-browser-full-screen");
    ASSERT_NO_FATAL_FAILURE(tapPicture(*browser));
    env.advance(1);
    driver.settle();
    EXPECT_NE(nav->topViewController(), browser);
    EXPECT_EQ(nav->isNavigationBarHidden(), hostBarHidden);
    // The visible flag alone would not be enough: a bar left transparent counts as shown and still
    // cannot be seen.
    EXPECT_EQ(nav->navigationBar()->alpha(), 1);
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarStyle(), ui::StatusBarStyle::Default);
  }
}

TEST_F(KRVTPhotoBrowserPresentationTest, ASingleTapFliesThePictureBackOrFadesTheBrowserOut) {
  struct Case {
    ui::Rect goal;
    bool flies;
  } cases[] = {{{}, false}, {{20, 100, 60, 60}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flies);
    nav.reset();
    owner = std::make_shared<Owner>();
    owner->goal = c.goal;
    auto browser = open(2);
    auto image = browser->currentImage();
    ASSERT_TRUE(image);
    ASSERT_TRUE(driver.tap(browser->imageView()));
    // The two steps add up to 0.21 s, just past the 0.2 s a single tap waits. At 0.1 s the browser
    // must still be there.
    env.advance(0.1);
    EXPECT_EQ(nav->topViewController(), browser) << "a single tap waits for a double tap";
    env.advance(0.11);
    EXPECT_NE(nav->topViewController(), browser);
    // Matches by the same image object and by the goal frame. A view's frame already has its final
    // value while the animation runs, so the picture can be recognised in mid-flight.
    auto flying = [&](const ui::View& v) {
      auto iv = dynamic_cast<const ui::ImageView*>(&v);
      return iv && iv->image() == image && iv->frame() == c.goal;
    };
    // Compares addresses, which is reliable because the local pointer keeps the browser and its
    // view alive. The alpha reads 0 from the start of the fade, for the same reason as the frame
    // above.
    auto fading = [&](const ui::View& v) { return &v == browser->view().get() && v.alpha() == 0; };
    EXPECT_EQ(navViewHolds(flying), c.flies);
    EXPECT_EQ(navViewHolds(fading), !c.flies);
    if (c.flies) uitest::keepScreenshot(driver, "photo-browser-flying-back");
    // A little longer than the animation, after which neither helper view may remain on the
    // navigation view.
    env.advance(KRVTPhotoBrowser::kFlyBackDuration + 0.05);
    EXPECT_FALSE(navViewHolds(flying));
    EXPECT_FALSE(navViewHolds(fading));
  }
}

TEST_F(KRVTPhotoBrowserPresentationTest, ADoubleTapZoomsAndDoesNotClose) {
  auto browser = open(2);
  ASSERT_TRUE(driver.doubleTap(browser->imageView()));
  // Far beyond the single-tap delay, so a tap that was only put off and not cancelled by the
  // double tap would have closed the browser by now.
  env.advance(1);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), browser);
}

TEST_F(KRVTPhotoBrowserPresentationTest, TheSheetFollowsTheDataSourcesTitles) {
  struct Case {
    std::optional<std::vector<std::string>> titles;
    bool sheet;
  } cases[] = {{std::nullopt, false}, {std::vector<std::string>{}, true}, {std::vector<std::string>{"转发"}, true}};
  for (const auto& c : cases) {
    // The number 99 marks the case without a list in the failure output, where there is no size to
    // print.
    SCOPED_TRACE(c.titles ? c.titles->size() : 99);
    nav.reset();
    owner = std::make_shared<Owner>();
    owner->titles = c.titles;
    auto browser = open(2);
    ASSERT_TRUE(driver.longPress(browser->pagingView()));
    driver.settle();
    EXPECT_EQ(driver.isShowing(KRVTPhotoBrowser::kSaveTitle), c.sheet);
    EXPECT_EQ(driver.isShowing(KRVTPhotoBrowser::kCancelTitle), c.sheet);
    // The order of the operands matters: without a list the sheet flag is false, and the missing
    // list is never read.
    EXPECT_EQ(driver.isShowing("转发"), c.sheet && !c.titles->empty());
    if (!c.sheet || c.titles->empty()) {
      if (c.sheet) ASSERT_TRUE(driver.tapActionSheetButton(KRVTPhotoBrowser::kCancelTitle));
      continue;
    }
    // The data source's operation runs under a waiting notice; its failure
    // is told by name.
    ASSERT_TRUE(driver.tapActionSheetButton("转发"));
    // Index 0 counts in the data source's own list; the browser's entries for saving and
    // cancelling do not shift it.
    EXPECT_EQ(owner->actions, std::vector<int>{0});
    ASSERT_TRUE(browser->progressHUD());
    EXPECT_EQ(browser->progressHUD()->labelText(), "正在转发,请稍等");
    // The texts are built around the chosen title: 转发 gives the waiting notice 正在转发,请稍等 and, on an
    // error, 转发失败.
    owner->actionCompletion(base::Error::make("test", 1, ""));
    driver.settle();
    EXPECT_TRUE(driver.isShowing("转发失败"));
  }
}

TEST_F(KRVTPhotoBrowserPresentationTest, TheTitleBarSlidesOnATapAndItsMenuDeletes) {
  owner = std::make_shared<Owner>();
  owner->titleBar = true;
  owner->titles = std::vector<std::string>{"删除"};
  auto browser = open(3, 1);
  auto bar = browser->titleBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->frame().y(), 0);
  // The label counts from one, so index 1 of three pictures reads 2 / 3.
  EXPECT_EQ(browser->titleBarLabel()->text(), "2 / 3");
  EXPECT_TRUE(nav->isNavigationBarHidden()) << "the browser's own bar stands in for the host's";
  uitest::keepScreenshot(driver, "photo-browser-title-bar");
  // No sheet in this mode: deleting is the menu's.
  ASSERT_TRUE(driver.longPress(browser->pagingView()));
  driver.settle();
  EXPECT_FALSE(driver.isShowing(KRVTPhotoBrowser::kSaveTitle));
  ASSERT_NO_FATAL_FAILURE(tapPicture(*browser));
  driver.settle();
  // Slid out, the bar lies exactly its own height above the top edge. The second tap brings it
  // back to 0.
  EXPECT_EQ(bar->frame().y(), -bar->frame().height());
  EXPECT_EQ(nav->topViewController(), browser) << "a tap slides the bar and never closes";
  ASSERT_NO_FATAL_FAILURE(tapPicture(*browser));
  driver.settle();
  EXPECT_EQ(bar->frame().y(), 0);
  ASSERT_TRUE(driver.tap(browser->titleBarMenuButton()));
  // The menu reports the place of 删除 in the data source's titles, here 0, just as the sheet would.
  EXPECT_EQ(owner->actions, std::vector<int>{0});
  EXPECT_EQ(browser->progressHUD()->labelText(), "正在删除,请稍等");
  // No error means success, so no failure alert may appear.
  owner->actionCompletion(std::nullopt);
  driver.settle();
  EXPECT_FALSE(driver.isShowing("删除失败"));
  // The notice stays its second, then the bar is free again.
  env.advance(1.5);
  driver.settle();
  ASSERT_TRUE(driver.tap("返回"));
  driver.settle();
  EXPECT_NE(nav->topViewController(), browser);
  EXPECT_FALSE(nav->isNavigationBarHidden());
}

TEST_F(KRVTPhotoBrowserPresentationTest, WithoutADeleteOperationTheTitleBarHasNoMenu) {
  owner = std::make_shared<Owner>();
  owner->titleBar = true;
  owner->titles = std::vector<std::string>{"转发"};
  auto browser = open(2);
  ASSERT_TRUE(browser->titleBarMenuButton());
  // The button exists but is hidden, since the titles offer forwarding and no deleting.
  EXPECT_TRUE(browser->titleBarMenuButton()->isHidden());
  // Called directly, past the hidden button. The action has to look for the delete title itself
  // and do nothing without it, rather than run whatever operation comes first.
  browser->menuAction();
  EXPECT_TRUE(owner->actions.empty());
}

}  // namespace krvt_photo_browser_test
}  // namespace parlix
