#pragma once
// The picture browser: full screen on black, paging horizontally through
// the data source's pictures, one zooming page per picture. Only the pages
// near the visible one exist (at most two more wait in a pool for reuse);
// the current picture and its two neighbours are loaded and pictures further
// away are dropped (the data source is asked again later). Pages follow their
// photos' load notifications. Dots show the position below 10 pictures,
// "%i / %i" from 10. Pictures with an original-size address offer "查看原图".
//
// Shown full screen (pushed), the browser takes the navigation bar's room and
// hides the status bar; a single tap flies the picture back to where the data
// source says it came from, or fades the browser out. With a title bar of its
// own a tap slides that bar instead; embedded in another screen's view it
// leaves all bars to that screen.
//
// The browser keeps its data source while it is open and lets it go (with
// its pages) when it closes, so an owner that keeps the browser too makes no
// cycle. A data source with no pictures closes the browser as it appears.
//
// Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/FullScreenBars.h"
#include "media/VTCaptionView.h"
#include "media/VTPhoto.h"
#include "media/VTZoomingScrollView.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "platform/base/Error.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class PageControl;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRVTPhotoBrowser;

class KRVTPhotoBrowserDataSource {
 public:
  virtual ~KRVTPhotoBrowserDataSource() = default;
  virtual int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser& browser) = 0;
  // Null past the end.
  virtual std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser& browser, int index) = 0;
  // The text under a picture; null (the default) shows the photo's own
  // caption, if it has one.
  virtual std::shared_ptr<VTCaptionView> photoBrowserCaptionViewForPhotoAtIndex(KRVTPhotoBrowser& browser,
                                                                               int index) {
    return nullptr;
  }
  virtual ui::Rect goalFrameForIndex(int index) { return {}; }
  virtual ui::ImagePtr performImageForIndex(int index) { return nullptr; }
  // The browser came to rest on a page.
  virtual void selectedImageAtIndex(int index) {}
  // The operations the sheet offers before saving; none (the default) means
  // no sheet at all.
  virtual std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser(KRVTPhotoBrowser& browser) {
    return std::nullopt;
  }
  // A view laid over the foot of the browser for that page (the picture's
  // post, its counts); null (the default) for none.
  virtual std::shared_ptr<ui::View> photoBrowserOverlayViewForIndex(KRVTPhotoBrowser& browser, int index) {
    return nullptr;
  }
  // The browser brings its own title bar.
  virtual bool showTitleNavgitionBar() { return false; }
  // True when the data source took the single tap on a page itself.
  virtual bool tapViewAtIndex(int index) { return false; }
  // `completion` gets no error when the browser is to go on with the action.
  virtual void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr& image,
                                              std::function<void(const std::optional<base::Error>&)> completion) {}
};

class KRVTPhotoBrowser : public ui::ViewController,
                         public VTZoomingScrollViewOwner,
                         public ui::ScrollViewDelegate,
                         public KRRootSelectorDelegate {
 public:
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kSaveTitle = "保存到手机";
  static constexpr std::string_view kSavingText = "正在保存...";
  static constexpr std::string_view kSavedText = "已保存";
  static constexpr std::string_view kSaveFailedText = "保存失败";
  static constexpr std::string_view kNotDownloadedText = "图片未下载完成, 不能转发";
  static constexpr std::string_view kSharedText = "已分享";
  static constexpr std::string_view kOriginalPhotoTitle = "查看原图";
  static constexpr std::string_view kPageLabelFormat = "%i / %i";
  static constexpr std::string_view kForwardTitle = "转发";
  static constexpr std::string_view kNotImplementedDomain = "未实现";
  // Pages beside a picture.
  static constexpr double kPagePadding = 10;
  // Pages kept for reuse at most.
  static constexpr size_t kRecycledPagesMax = 2;
  // From this many pictures on the position is a number, below it dots.
  static constexpr int kPageLabelFromCount = 10;
  static constexpr int kPageTagBase = 1000;
  static constexpr std::string_view kDeleteTitle = "删除";
  static constexpr std::string_view kActionWaitFormat = "正在%@,请稍等";
  static constexpr std::string_view kActionFailedFormat = "%@失败";
  static constexpr std::string_view kTitleBarInterface = "KRPXPhotoBrowser";
  static constexpr double kFlyBackDuration = 0.3;
  static constexpr double kFadeOutDuration = 0.2;
  static constexpr double kTitleBarSlideDuration = 0.3;

  static std::shared_ptr<KRVTPhotoBrowser> initWithDelegate(std::shared_ptr<KRVTPhotoBrowserDataSource> dataSource);
  std::string className() const override { return "KRVTPhotoBrowser"; }

  // Stored only: the browser shows no action button.
  void setDisplayActionButton(bool display);
  // Embedded in another screen's view: no bars, titles or page indicator of
  // its own. Set before the view loads.
  void setIsSubView(bool subView) { isSubView_ = subView; }
  bool isSubView() const { return isSubView_; }
  // The screen an embedded browser lives in: it presents the recipient
  // chooser, and `subviewBlock` tells it (true) before the chooser comes and
  // (false) once the chooser has answered, so it can put its own bars right.
  void setOwnerViewController(std::weak_ptr<ui::ViewController> owner) { owner_ = std::move(owner); }
  std::shared_ptr<ui::ViewController> ownerViewController() const { return owner_.lock(); }
  void setSubviewBlock(std::function<void(bool)> block) { subviewBlock_ = std::move(block); }
  // A full-screen browser shows the status bar while the chooser is up.
  void changeStatusBarState(bool show);
  bool prefersStatusBarHidden() const override { return !isShowStatusBar_; }
  bool displayActionButton() const { return displayActionButton_; }
  // An index at or past the end becomes the last one (0 without pictures).
  void setInitialPageIndex(int index);
  int currentPageIndex() const { return currentIndex_; }
  int numberOfPhotos();
  // Moves to the page; out of range does nothing.
  void showPhotoAtIndex(int index);
  // Reads the count and the pictures again; with none the browser closes.
  void reloadData();
  // The photo at an index (asked of the data source when not held).
  std::shared_ptr<VTPhoto> photoAtIndex(int index);
  // The shown page's photo, its picture (null while loading or after a
  // failed load) and what the progress label reads.
  std::shared_ptr<VTPhoto> currentPhoto();
  ui::ImagePtr currentImage();
  std::shared_ptr<ui::Label> progressLabel() const { return progressLabel_; }
  std::shared_ptr<ui::Button> actionButton() const { return actionButton_; }
  std::shared_ptr<ui::ImageView> imageView() const;
  std::shared_ptr<ui::ScrollView> pagingView() const { return pagingView_; }
  std::shared_ptr<ui::PageControl> pageControl() const { return pageControl_; }
  std::shared_ptr<ui::Label> pageLabel() const { return pageLabel_; }
  std::shared_ptr<ui::Button> originalPhotoButton() const { return originalButton_; }
  std::shared_ptr<VTZoomingScrollView> pageDisplayedAtIndex(int index) const;
  // The delegate's caption view for an index, else one for the photo's own
  // caption, else null. Invisible while the controls count as hidden.
  std::shared_ptr<VTCaptionView> captionViewForPhotoAtIndex(int index);
  // Turning the device: the page shown before stays the page shown, laid out
  // for the new width, and nothing is unloaded by the pager's resizing.
  void willRotateToInterfaceOrientation();
  void willAnimateRotation();
  void didRotate();
  // The application's turn: the browser on its own turns with the device.
  bool shouldAutorotate() const override;
  unsigned supportedInterfaceOrientations() const override;
  void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
  void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
  void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
  bool isRotating() const { return rotating_; }
  size_t visiblePageCount() const { return visiblePages_.size(); }
  size_t recycledPageCount() const { return recycledPages_.size(); }
  // Indexes whose photo is held.
  std::vector<int> heldPhotoIndexes() const;
  void showOriginalPhoto();
  bool isLoadingOriginalPhoto(const std::shared_ptr<VTPhoto>& photo) const override;
  // The action sheet: the data source's titles, "保存到手机" and "取消". A
  // chosen title goes to the data source, which answers through a completion
  // (kept as lastActionError).
  void showActionSheet();
  // Saves the current picture to the album: the cached original's bytes, else
  // the file's, else the shown picture; without album access an alert.
  void savePhoto();
  std::shared_ptr<ui::ProgressHUD> progressHUD() const { return hud_; }
  // Runs the data source's operation `title` (its index in the titles) under
  // a waiting notice; a failure shows "%@失败".
  void doAction(const std::string& title, int index);
  void actionSheetClickedAt(int index);

  // ---- Presentation ----
  // The bars of a full-screen browser: the status bar and the navigation bar.
  void setControlsHidden(bool hidden, bool animated, bool permanent);
  void hideControls() { setControlsHidden(true, true, false); }
  // Without a bottom toolbar the controls always count as hidden, so the
  // timed hiding never arms.
  bool areControlsHidden() const { return true; }
  void toggleControls() override;
  void cancelControlHiding() override {}
  void hideControlsAfterDelay() override {}
  // The title bar of the title-bar mode (null otherwise), its label, its
  // back and menu buttons.
  std::shared_ptr<ui::View> titleBar() const { return navBar_; }
  std::shared_ptr<ui::Label> titleBarLabel() const { return titleLabel_; }
  std::shared_ptr<ui::Button> titleBarMenuButton() const { return menuButton_; }
  // Slides the title bar in or out.
  void changeNavBarState();
  void backAction();
  // Deletes through the data source's "删除" operation, when it offers one.
  void menuAction();
  // Fades the browser out over the screen below.
  void backToLastViewController();
  bool isViewActive() const { return viewIsActive_; }
  // The frame of `image` fitted into `frame`, centred; zero for an empty one.
  static ui::Rect getFrameSizeForImage(const std::shared_ptr<const ui::Image>& image, const ui::Rect& frame);
  // Forwards the current picture: the recipient chooser, a confirmation, the
  // send, then "已分享"; a picture not yet here cannot be forwarded.
  void transpordImage();
  // The answer to a sheet that offers kForwardTitle alone: entry 0 goes on
  // and forwards, any other is refused as not implemented.
  void answerForwardSheet(int buttonIndex, const std::function<void(const std::optional<base::Error>&)>& completion);
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& selectedObject) override;
  int transpordCountForTesting() const { return transpordCount_; }
  const std::optional<base::Error>& lastActionError() const { return lastActionError_; }
  // The data source's overlay of the page shown, or null.
  std::shared_ptr<ui::View> overlayView() const { return overlay_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;
  // Lets every fetched picture and the pooled pages go; the visible pages
  // load their pictures again.
  void didReceiveMemoryWarning() override;

  ui::ImagePtr imageForPhoto(const std::shared_ptr<VTPhoto>& photo) override;
  ui::ImagePtr performImageForPhoto(const std::shared_ptr<VTPhoto>& photo) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  // Leaves the screen: faded out of its stack, else dismissed.
  void close();
  // Lets the data source, the pictures and the pages go. Runs when the
  // browser closes; a screen that embeds the browser calls it when it goes.
  void tearDown();
  bool hasDataSourceForTesting() const { return dataSource_ != nullptr; }
  ~KRVTPhotoBrowser() override;

 private:
  void observePhotos();
  void loadTitleBar();
  void flyBack(const ui::Rect& goal);
  static void showDelayStatusBar();
  void showProgressHUDWithMessage(const std::string& text);
  // Made on first use on the browser's view; false before the view is.
  bool ensureProgressHUD();
  void actuallySavePhoto();
  void showProgressHUDCompleteMessage(std::string_view text);
  void performLayout();
  void tilePages();
  void didStartViewingPageAtIndex(int index);
  void loadAdjacentPhotosIfNecessary(const std::shared_ptr<VTPhoto>& photo);
  void showOverlayForIndex(int index);
  void updateNavigation();
  void checkOriginalButtonState(int index);
  void unloadAllPhotos();
  ui::Rect frameForPageAtIndex(int index) const;
  ui::Rect frameForCaptionView(const std::shared_ptr<ui::View>& caption, int index) const;
  std::shared_ptr<ui::ViewController> chooserPresenter();
  std::shared_ptr<VTZoomingScrollView> pageDisplayingPhoto(const VTPhoto* photo) const;
  int indexOfPhoto(const VTPhoto* photo) const;

  std::shared_ptr<KRVTPhotoBrowserDataSource> dataSource_;
  bool closing_ = false;
  bool displayActionButton_ = true;
  bool performingLayout_ = false;
  bool rotating_ = false;
  int indexBeforeRotation_ = 0;
  bool isShowStatusBar_ = false;
  std::weak_ptr<ui::ViewController> owner_;
  std::function<void(bool)> subviewBlock_;
  bool isSubView_ = false;
  bool isShowNavBar_ = false;
  bool viewIsActive_ = false;
  bool fadingOut_ = false;
  FullScreenBars bars_;
  int currentIndex_ = 0;
  // -1 while unknown.
  int photoCount_ = -1;
  std::vector<std::shared_ptr<VTPhoto>> slots_;
  std::vector<std::shared_ptr<VTZoomingScrollView>> visiblePages_;
  std::vector<std::shared_ptr<VTZoomingScrollView>> recycledPages_;
  std::vector<std::string> hasShowOriginalPhotoArray_;
  std::vector<uint64_t> observers_;
  int transpordCount_ = 0;
  std::optional<base::Error> lastActionError_;
  std::shared_ptr<ui::ScrollView> pagingView_;
  std::shared_ptr<ui::PageControl> pageControl_;
  std::shared_ptr<ui::Button> originalButton_;
  std::shared_ptr<ui::Label> progressLabel_;
  std::shared_ptr<ui::Label> pageLabel_;
  std::shared_ptr<ui::ProgressHUD> hud_;
  std::shared_ptr<ui::Button> actionButton_;
  std::shared_ptr<ui::View> navBar_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Button> backButton_;
  std::shared_ptr<ui::Button> menuButton_;
  std::shared_ptr<ui::View> overlay_;
};

// A data source that hands every question to a screen held weakly, so the
// screen may keep it (and its browser) without a cycle. The screen answers
// with the same names, without the browser argument where it needs none.
template <class Screen>
class KRVTPhotoBrowserWeakSource : public KRVTPhotoBrowserDataSource {
 public:
  explicit KRVTPhotoBrowserWeakSource(std::weak_ptr<Screen> screen) : screen_(std::move(screen)) {}
  int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) override {
    auto s = screen_.lock();
    return s ? s->numberOfPhotosInPhotoBrowser() : 0;
  }
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser&, int index) override {
    auto s = screen_.lock();
    return s ? s->photoBrowserPhotoAtIndex(index) : nullptr;
  }
  ui::Rect goalFrameForIndex(int index) override {
    auto s = screen_.lock();
    return s ? s->goalFrameForIndex(index) : ui::Rect();
  }
  ui::ImagePtr performImageForIndex(int index) override {
    auto s = screen_.lock();
    return s ? s->performImageForIndex(index) : nullptr;
  }
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser(KRVTPhotoBrowser&) override {
    auto s = screen_.lock();
    if (!s) return std::nullopt;
    return s->actionSheetTitlesInPhotoBrowser();
  }
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr& image,
                                      std::function<void(const std::optional<base::Error>&)> completion) override {
    if (auto s = screen_.lock()) s->photoBrowserActionSheetAtIndex(browser, buttonIndex, image, completion);
  }
  std::shared_ptr<ui::View> photoBrowserOverlayViewForIndex(KRVTPhotoBrowser&, int index) override {
    if constexpr (requires(Screen& s) { s.photoBrowserOverlayViewForIndex(index); }) {
      if (auto s = screen_.lock()) return s->photoBrowserOverlayViewForIndex(index);
    }
    return nullptr;
  }

 protected:
  std::weak_ptr<Screen> screen_;
};

}  // namespace parlix
