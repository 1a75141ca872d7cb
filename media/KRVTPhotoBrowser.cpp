/*
 * Shows pictures from a data source as full-width, horizontally paged views, either full screen or
 * embedded in an owner's view. reloadData sizes slots_ and performLayout places the pages; after
 * that, scrolling drives tilePages, which recycles pages, and didStartViewingPageAtIndex, which
 * drops distant photos. Photos load asynchronously and report through notifications, which are
 * matched to a visible page by photo identity. currentIndex_ ties paging, preloading, the
 * indicators and the actions together. The browser must be made through initWithDelegate, and
 * tearDown releases pages and data source once it has left the screen.
 */
#include "media/KRVTPhotoBrowser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "media/KRRoundProgressView.h"
#include "media/VTTapDetectingImageView.h"
#include "Engine/Common/KRCommonUtils.h"
#include "data/KRShareBySendMsgUtils.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "Utils/KRToolBarBackButton.h"
#include "Utils/KRStatusBarUtils.h"
#include "Utils/MyStatusBarManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/sys/PhotoLibrary.h"

namespace parlix {

namespace krvt_photo_browser {
constexpr double kBarHeight = 44;
constexpr std::string_view kTitleBarArrow = "s_toolbar_image_arrow";
constexpr std::string_view kTitleBarMenuImage = "photo_browser_delete";
constexpr std::string_view kCheckmarkImage = "VTPhotoBrowser.bundle/images/Checkmark.png";

// The title bar of the title-bar mode, from its interface.
class TitleBar : public ui::View {
 public:
  using ui::View::View;
  std::string className() const override { return "KRPXPhotoBrowserBar"; }
  // The browser takes these three over as its own titleLabel_, backButton_ and menuButton_ in
  // loadTitleBar and attaches the button actions there; the builder below just lays them out.
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<KRToolBarBackButton> backButton;
  std::shared_ptr<ui::Button> menuButton;
};

// Runs on each loadTitleBar, so the has check keeps a builder registered earlier and makes
// repeated calls harmless.
void registerTitleBarInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(KRVTPhotoBrowser::kTitleBarInterface)) return;
  registry.registerBuilder(std::string(KRVTPhotoBrowser::kTitleBarInterface), [] {
    const double w = ui::Screen::mainScreen().bounds().width();
    auto bar = std::make_shared<TitleBar>(ui::Rect(0, 0, w, kBarHeight));
    bar->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.7));
    bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleBottomMargin);
    // The 80 points left free on both sides keep the centred title clear of the buttons. On a
    // 320-wide screen the label spans 80 to 240, the back button ends at 75 and the menu button
    // starts at 271.
    bar->titleLabel = std::make_shared<ui::Label>(ui::Rect(80, 0, w - 160, kBarHeight));
    bar->titleLabel->setTextColor(ui::Color::whiteColor());
    bar->titleLabel->setTextAlignment(ui::TextAlignment::Center);
    bar->titleLabel->setFont(ui::Font::boldSystemFont(17));
    bar->titleLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    bar->addSubview(bar->titleLabel);
    bar->backButton = std::make_shared<KRToolBarBackButton>(ui::Rect(5, 0, 70, kBarHeight));
    bar->backButton->setTitle("返回");
    bar->addSubview(bar->backButton);
    bar->menuButton = std::make_shared<ui::Button>(ui::Rect(w - 49, 0, 44, kBarHeight));
    bar->menuButton->setImage(ui::Image::named(kTitleBarMenuImage));
    bar->menuButton->setAccessibilityLabel(std::string(KRVTPhotoBrowser::kDeleteTitle));
    bar->menuButton->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    bar->addSubview(bar->menuButton);
    return bar;
  });
}
constexpr double kDotsWidth = 38, kDotsHeight = 36;
constexpr double kPageLabelWidth = 100, kPageLabelHeight = 21;
constexpr double kOriginalButtonWidth = 252, kOriginalButtonHeight = 37, kOriginalButtonBottom = 30;

// Turns the zero-based index into a position for people: index 0 of 5 gives "1 / 5". Two ints of
// at most 11 characters each plus the separator fit in the 32 bytes.
std::string pageText(int index, int count) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%i / %i", index + 1, count);
  return buffer;
}

// The pointer form of any_cast yields null instead of throwing when the object holds another type.
// It matches the exact type, so a sender has to post a shared_ptr<VTPhoto>. The raw pointer serves
// for comparison during the handler and is not kept.
const VTPhoto* photoOf(const base::Notification& n) {
  if (auto p = std::any_cast<std::shared_ptr<VTPhoto>>(&n.object)) return p->get();
  return nullptr;
}
}  // namespace krvt_photo_browser

// Observers are added after make_shared because observePhotos needs a shared handle to the
// browser, which does not exist yet inside a constructor.
std::shared_ptr<KRVTPhotoBrowser> KRVTPhotoBrowser::initWithDelegate(
    std::shared_ptr<KRVTPhotoBrowserDataSource> dataSource) {
  auto browser = std::make_shared<KRVTPhotoBrowser>();
  browser->dataSource_ = std::move(dataSource);
  browser->setHidesBottomBarWhenPushed(true);
  browser->observePhotos();
  return browser;
}

KRVTPhotoBrowser::~KRVTPhotoBrowser() {
  for (auto token : observers_) base::NotificationCenter::defaultCenter().removeObserver(token);
  for (auto& photo : slots_)
    if (photo) photo->unloadUnderlyingImage();
}

// Registers without a particular sender, so notifications about other photos arrive here too; each
// handler drops those whose photo is on no visible page. The lambdas hold the browser weakly,
// since a strong handle in the notification center would keep the destructor, which removes the
// observers, from ever running.
void KRVTPhotoBrowser::observePhotos() {
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  auto on = [&](std::string_view name, std::function<void(KRVTPhotoBrowser&, const base::Notification&)> fn) {
    observers_.push_back(center.addObserver(std::string(name), nullptr, [weak, fn](const base::Notification& n) {
      if (auto self = weak.lock()) fn(*self, n);
    }));
  };
  on(VTPhoto::kLoadingDidEndNotification, [](KRVTPhotoBrowser& self, const base::Notification& n) {
    auto page = self.pageDisplayingPhoto(krvt_photo_browser::photoOf(n));
    if (!page) return;
    const bool current = page == self.pageDisplayedAtIndex(self.currentIndex_);
    // A load that ended without an image counts as failed. Neighbours are requested only after a
    // success, so the picture in view gets its load in first.
    if (page->photo()->underlyingImage()) {
      page->displayImage();
      self.loadAdjacentPhotosIfNecessary(page->photo());
    } else {
      page->displayImageFailure();
    }
    if (current) self.progressLabel_->setHidden(true);
  });
  on(VTPhoto::kLoadingProgressNotification, [](KRVTPhotoBrowser& self, const base::Notification& n) {
    auto page = self.pageDisplayingPhoto(krvt_photo_browser::photoOf(n));
    if (!page || !n.userInfo.is_object() || !n.userInfo.contains(VTPhoto::kProgressKey)) return;
    const double progress = n.userInfo[std::string(VTPhoto::kProgressKey)].get<double>();
    page->updateDownloadingProgress(progress);
    // Pages beside the current one update their own indicator but must not write to the label,
    // which the whole browser shares. Values up to 0.01 leave the label as it was; 0.456 shows as
    // "46%".
    if (page == self.pageDisplayedAtIndex(self.currentIndex_) && progress > 0.01) {
      self.progressLabel_->setText(std::to_string(static_cast<int>(std::lround(progress * 100))) + "%");
      self.progressLabel_->setHidden(false);
    }
  });
  on(VTPhoto::kLoadingOriginalProgressNotification, [](KRVTPhotoBrowser& self, const base::Notification& n) {
    auto page = self.pageDisplayingPhoto(krvt_photo_browser::photoOf(n));
    if (!page || !n.userInfo.is_object() || !n.userInfo.contains(VTPhoto::kReceivedSizeKey)) return;
    const int64_t received = n.userInfo[std::string(VTPhoto::kReceivedSizeKey)].get<int64_t>();
    const int64_t expected = n.userInfo.value(std::string(VTPhoto::kExpectedSizeKey), int64_t(0));
    // The loading panel over the page carries this progress; the label
    // under it would only repeat it.
    page->updateDownloadingOriginalProgress(received, expected);
    // A negative received size is not a byte count and is never divided; the page's progress goes
    // straight to full.
    if (received < 0) {
      page->updateDownloadingProgress(1);
      return;
    }
    // Without a known total there is no ratio to show, and the division below would be by zero.
    // With 300000 of 1200000 bytes received, the page is given 0.25.
    if (expected <= 0) return;
    page->updateDownloadingProgress(double(received) / double(expected));
  });
  on(VTPhoto::kLoadingOriginalDidEndNotification, [](KRVTPhotoBrowser& self, const base::Notification& n) {
    if (auto page = self.pageDisplayingPhoto(krvt_photo_browser::photoOf(n))) page->displayOriginalImage();
  });
  on(VTPhoto::kLoadingModeNotification, [](KRVTPhotoBrowser& self, const base::Notification& n) {
    auto page = self.pageDisplayingPhoto(krvt_photo_browser::photoOf(n));
    if (!page || !n.userInfo.is_object() || !n.userInfo.contains(VTPhoto::kModeKey)) return;
    page->changeProgressMode(n.userInfo[std::string(VTPhoto::kModeKey)].get<bool>());
  });
}

void KRVTPhotoBrowser::setDisplayActionButton(bool display) {
  displayActionButton_ = display;
  if (actionButton_) actionButton_->setHidden(!display);
}

// A negative photoCount_ means the data source has not been asked yet, so it is asked once and the
// answer is kept until reloadData sets -1 again. Raising a negative answer to 0 keeps it from
// being taken for "not asked".
int KRVTPhotoBrowser::numberOfPhotos() {
  if (photoCount_ < 0) photoCount_ = dataSource_ ? std::max(0, dataSource_->numberOfPhotosInPhotoBrowser(*this)) : 0;
  return photoCount_;
}

// Out-of-range requests land on the nearest picture: index 7 of 5 pictures becomes 4. Before the
// view has loaded just the index is stored, and the layout made by viewDidLoad picks it up.
void KRVTPhotoBrowser::setInitialPageIndex(int index) {
  const int count = numberOfPhotos();
  // With no pictures there is no last index to fall back to.
  currentIndex_ = count == 0 ? 0 : std::clamp(index, 0, count - 1);
  if (isViewLoaded()) showPhotoAtIndex(currentIndex_);
}

// Fills a slot the first time its photo is needed, and again after didStartViewingPageAtIndex has
// emptied it. Returns null for an index outside slots_, which has no entries before reloadData,
// and for an empty slot once the data source has been released.
std::shared_ptr<VTPhoto> KRVTPhotoBrowser::photoAtIndex(int index) {
  if (index < 0 || static_cast<size_t>(index) >= slots_.size()) return nullptr;
  auto& slot = slots_[static_cast<size_t>(index)];
  if (!slot && dataSource_) slot = dataSource_->photoBrowserPhotoAtIndex(*this, index);
  return slot;
}

std::shared_ptr<VTPhoto> KRVTPhotoBrowser::currentPhoto() { return photoAtIndex(currentIndex_); }

// Reads what is already loaded and starts no load; null therefore also covers a picture that is
// still on its way. imageForPhoto is the variant that asks for the load.
ui::ImagePtr KRVTPhotoBrowser::currentImage() {
  auto photo = currentPhoto();
  return photo ? photo->underlyingImage() : nullptr;
}

std::shared_ptr<ui::ImageView> KRVTPhotoBrowser::imageView() const {
  auto page = pageDisplayedAtIndex(currentIndex_);
  return page ? page->photoImageView() : nullptr;
}

// Slots count as held while they own a photo object, even if that photo's image has been unloaded.
std::vector<int> KRVTPhotoBrowser::heldPhotoIndexes() const {
  std::vector<int> out;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i]) out.push_back(static_cast<int>(i));
  return out;
}

void KRVTPhotoBrowser::loadView() {
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setBackgroundColor(ui::Color::black());
  setView(v);
}

// Builds the views from back to front and ends with reloadData, which creates the first pages. By
// then the progress label must exist, because the notification handlers and scrollViewDidScroll
// use it without a check.
void KRVTPhotoBrowser::viewDidLoad() {
  auto v = view();
  const double w = v->bounds().width(), h = v->bounds().height();
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  // The scroll view reaches kPagePadding past both screen edges. Paging stops at multiples of this
  // larger width, while frameForPageAtIndex insets the pages again, so the gap between pictures
  // shows only during a swipe.
  pagingView_ = std::make_shared<ui::ScrollView>(ui::Rect(-kPagePadding, 0, w + 2 * kPagePadding, h));
  pagingView_->setPagingEnabled(true);
  pagingView_->setBackgroundColor(ui::Color::black());
  pagingView_->setShowsHorizontalScrollIndicator(false);
  pagingView_->setShowsVerticalScrollIndicator(false);
  pagingView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  pagingView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(sharedAs<KRVTPhotoBrowser>()));
  v->addSubview(pagingView_);
  // Settled once here, before the two places that depend on it: the long-press sheet below and the
  // title bar further down.
  isShowNavBar_ = !isSubView_ && dataSource_ && dataSource_->showTitleNavgitionBar();
  // The operation sheet on a long press, as it begins; an embedded browser
  // and one with a title bar have none.
  if (!isSubView_ && !isShowNavBar_) {
    auto press = std::make_shared<ui::LongPressGestureRecognizer>();
    press->addTarget(pagingView_, [weak](ui::GestureRecognizer& g) {
      auto self = weak.lock();
      if (self && g.state() == ui::GestureRecognizerState::Began) self->showActionSheet();
    });
    pagingView_->addGestureRecognizer(press);
  }

  progressLabel_ = std::make_shared<ui::Label>(ui::Rect(0, h / 2 + 30, w, 20));
  progressLabel_->setTextColor(ui::Color::whiteColor());
  progressLabel_->setTextAlignment(ui::TextAlignment::Center);
  progressLabel_->setHidden(true);
  v->addSubview(progressLabel_);

  // Centred and 30 points above the bottom: in a 320 by 480 view the frame starts at (34, 413). It
  // stays hidden until checkOriginalButtonState finds an original to offer.
  originalButton_ = std::make_shared<ui::Button>(
      ui::Rect((w - krvt_photo_browser::kOriginalButtonWidth) / 2, h - krvt_photo_browser::kOriginalButtonHeight - krvt_photo_browser::kOriginalButtonBottom, krvt_photo_browser::kOriginalButtonWidth,
               krvt_photo_browser::kOriginalButtonHeight));
  originalButton_->setTitle(std::string(kOriginalPhotoTitle));
  originalButton_->setBackgroundImage(ui::Image::named("original_butom_bg"));
  originalButton_->setTitleColor(ui::Color::white(128.0 / 255));
  originalButton_->setHidden(true);
  originalButton_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
                                       ui::Autoresizing::FlexibleTopMargin);
  originalButton_->addTarget(
      originalButton_,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->showOriginalPhoto();
      },
      ui::ControlEvent::TouchUpInside);
  v->addSubview(originalButton_);

  // Stored for callers; this browser shows no action button.
  actionButton_ = std::make_shared<ui::Button>(ui::Rect(w - 70, 0, 60, krvt_photo_browser::kBarHeight));
  actionButton_->setHidden(true);
  // The title bar has to be loaded before reloadData, since updateNavigation writes the position
  // into titleLabel_ during that first layout.
  if (isShowNavBar_) loadTitleBar();
  reloadData();
}

void KRVTPhotoBrowser::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // Brings a title bar that had slid out back to the top edge, but just when the view fills the
  // whole screen height.
  if (navBar_ && view()->bounds().height() == ui::Screen::mainScreen().bounds().height()) {
    auto f = navBar_->frame();
    navBar_->setFrame({f.x(), 0, f.width(), f.height()});
  }
  if (!isSubView_) {
    bars_.enter(*this);
    hideControls();
  }
  if (numberOfPhotos() == 0) {
    // Nothing to show: leave once the appearance has run.
    std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
    // Queued rather than called directly, so the browser is not popped or dismissed in the middle
    // of its own appearance. The weak handle turns the block into a no-op if the browser has gone
    // by then.
    base::mainQueue().async([weak] {
      if (auto self = weak.lock()) self->close();
    });
  }
}

void KRVTPhotoBrowser::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  viewIsActive_ = true;
  // The device may have turned while another screen covered this one.
  if (!isSubView_) ui::Application::shared().attemptRotationToDeviceOrientation();
}

void KRVTPhotoBrowser::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  // Separates leaving for good from being covered by another screen. The answer is kept in
  // closing_ because viewDidDisappear needs it to decide whether to tear down.
  closing_ = isMovingFromParentViewController() || isBeingDismissed();
  if (closing_) viewIsActive_ = false;
  // A single tap still waiting must not act on a browser that is leaving.
  for (auto& page : visiblePages_) page->cancelPendingTap();
  if (closing_) {
    bars_.leave(*this);
  } else if (bars_.isEntered()) {
    // Covered by another screen: the bars come back for it.
    setControlsHidden(false, false, true);
  }
}

// A browser that is merely covered keeps its pages for its return. During the fade of
// backToLastViewController the pages are still on show, so the completion of that animation calls
// tearDown instead.
void KRVTPhotoBrowser::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  if (!closing_ || fadingOut_) return;
  tearDown();
}

void KRVTPhotoBrowser::tearDown() {
  // The data source (which may keep this browser) and the pages go; this
  // browser stays alive until the function is done with it.
  auto keepAlive = sharedAs<KRVTPhotoBrowser>();
  // With the source gone and slots_ emptied below, photoAtIndex can no longer fetch a photo again.
  // Images are unloaded before the slots are cleared, while the photos can still be reached.
  dataSource_.reset();
  if (overlay_) overlay_->removeFromSuperview();
  overlay_.reset();
  unloadAllPhotos();
  slots_.clear();
  for (auto& page : visiblePages_) page->removeFromSuperview();
  visiblePages_.clear();
  recycledPages_.clear();
}

void KRVTPhotoBrowser::close() {
  if (navigationController())
    backToLastViewController();
  else
    dismissViewController(false);
}

// Fades the captions of the visible pages and, outside the embedded mode, switches the bars
// through bars_. Captions sit beside their pages in the paging view, so they have to be faded one
// by one.
void KRVTPhotoBrowser::setControlsHidden(bool hidden, bool animated, bool permanent) {
  std::vector<std::shared_ptr<ui::View>> captions;
  for (auto& page : visiblePages_)
    if (page->captionView()) captions.push_back(page->captionView());
  // Captures the captions by shared handle, so a page recycled during the animation does not take
  // its caption from under it.
  auto fade = [captions, hidden] {
    for (auto& caption : captions) caption->setAlpha(hidden ? 0 : 1);
  };
  if (animated)
    ui::View::animate(FullScreenBars::kFadeDuration, fade);
  else
    fade();
  if (isSubView_) return;
  bars_.setHidden(*this, hidden, animated);
}

// The wish is recorded in isShowStatusBar_ in every mode, though it is applied just for an entered
// full-screen browser. Used in pairs around the forward chooser: transpordImage passes true and
// rootSelector passes false.
void KRVTPhotoBrowser::changeStatusBarState(bool show) {
  isShowStatusBar_ = show;
  // Only a full-screen browser hid the status bar.
  if (!isSubView_ && bars_.isEntered()) KRStatusBarUtils::setStatusBarHide(!show);
}

bool KRVTPhotoBrowser::shouldAutorotate() const { return !isSubView_; }

// An embedded browser is sized by its owner.
unsigned KRVTPhotoBrowser::supportedInterfaceOrientations() const {
  return isSubView_ ? ui::InterfaceOrientationMask::Portrait : ui::InterfaceOrientationMask::All;
}

void KRVTPhotoBrowser::willRotateToInterfaceOrientation(ui::InterfaceOrientation, double) {
  willRotateToInterfaceOrientation();
}

void KRVTPhotoBrowser::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation, double) {
  willAnimateRotation();
}

void KRVTPhotoBrowser::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) { didRotate(); }

// Resizing the paging view moves its offset, which would look like a swipe. rotating_ makes
// scrollViewDidScroll ignore those moves until didRotate, and the saved index lets
// willAnimateRotation return to the same picture.
void KRVTPhotoBrowser::willRotateToInterfaceOrientation() {
  indexBeforeRotation_ = currentIndex_;
  rotating_ = true;
}

void KRVTPhotoBrowser::willAnimateRotation() {
  currentIndex_ = indexBeforeRotation_;
  // Called directly so that the new page frames are set within the rotation's own animation step.
  viewWillLayoutSubviews();
  hideControlsAfterDelay();
}

void KRVTPhotoBrowser::didRotate() { rotating_ = false; }

// Decides what a tap does, first match wins: the data source may consume it, an embedded browser
// ignores it, a title bar slides in or out, and otherwise the tap closes the browser. An empty
// goal frame means there is no place to fly to, so the view fades out instead.
void KRVTPhotoBrowser::toggleControls() {
  if (dataSource_ && dataSource_->tapViewAtIndex(currentIndex_)) return;
  if (isSubView_) return;
  if (navBar_) {
    changeNavBarState();
    return;
  }
  const ui::Rect goal = dataSource_ ? dataSource_->goalFrameForIndex(currentIndex_) : ui::Rect();
  if (goal == ui::Rect())
    backToLastViewController();
  else
    flyBack(goal);
}

// Fits the image inside the frame with its proportions kept and centres it. The larger ratio
// decides: 800 by 600 in 320 by 480 gives max(2.5, 1.25) = 2.5, hence 320 by 240 at (0, 120).
// Smaller images are scaled up in the same way. A missing image or a side of zero or less returns
// an empty rectangle, which also avoids dividing by zero.
ui::Rect KRVTPhotoBrowser::getFrameSizeForImage(const std::shared_ptr<const ui::Image>& image, const ui::Rect& frame) {
  if (!image) return {};
  const ui::Size size = image->size();
  if (size.width <= 0 || size.height <= 0 || frame.width() <= 0 || frame.height() <= 0) return {};
  const double scale = std::max(size.width / frame.width(), size.height / frame.height());
  const double w = size.width / scale, h = size.height / scale;
  return {(frame.width() - w) / 2, (frame.height() - h) / 2, w, h};
}

// Pops without animation and moves a copy of the picture, placed on the navigation controller's
// view, to the goal frame. The goal is therefore read in that view's coordinates.
void KRVTPhotoBrowser::flyBack(const ui::Rect& goal) {
  auto nav = navigationController();
  if (!nav) return;
  auto page = pageDisplayedAtIndex(currentIndex_);
  auto image = page ? page->photoImageView()->image() : nullptr;
  const ui::Rect start = page ? getFrameSizeForImage(image, page->photoImageView()->frame()) : ui::Rect();
  // Must be worked out before the pop, while this view is still in the navigation controller's
  // hierarchy and the conversion has a common ancestor.
  const ui::Point centre = view()->convertPointTo(view()->bounds().center(), nav->view().get());
  // The pop can release the last owner of this browser; this handle carries it through the end of
  // the animation.
  auto keepAlive = sharedAs<KRVTPhotoBrowser>();
  nav->popViewController(false);
  auto flying = std::make_shared<ui::ImageView>(start);
  flying->setImage(image);
  // Overrides the origin of the start frame, so only its size counts: the copy begins centred on
  // where the browser was.
  flying->setCenter(centre);
  nav->view()->addSubview(flying);
  ui::View::animate(
      kFlyBackDuration, [flying, goal] { flying->setFrame(goal); },
      [flying, keepAlive](bool) {
        flying->removeFromSuperview();
        showDelayStatusBar();
      });
}

// Pops at once, then lays the browser's own view over the revealed screen and fades it. fadingOut_
// has to be set before the pop, because viewDidDisappear may run inside it and would otherwise
// tear the pages down before the fade.
void KRVTPhotoBrowser::backToLastViewController() {
  auto nav = navigationController();
  if (!nav) {
    dismissViewController(false);
    return;
  }
  auto keepAlive = sharedAs<KRVTPhotoBrowser>();
  auto v = view();
  // The picture stays on the fading view; the pages go when it has faded.
  fadingOut_ = true;
  nav->popViewController(false);
  v->setFrame(nav->view()->bounds());
  // The pop takes the view off the screen, so it is added again on top, sized to the navigation
  // controller's view.
  nav->view()->addSubview(v);
  ui::View::animate(
      kFadeOutDuration, [v] { v->setAlpha(0); },
      [v, keepAlive](bool) {
        v->removeFromSuperview();
        keepAlive->fadingOut_ = false;
        keepAlive->tearDown();
        showDelayStatusBar();
      });
}

void KRVTPhotoBrowser::showDelayStatusBar() {
  auto& manager = MyStatusBarManager::shareInstance();
  manager.showStatusBarFormTemporaryHide();
  manager.showDelayStatusBar();
}

// Loads the bar and connects it to this browser. If the interface does not load, navBar_ stays
// null, and the code that moves or fills the bar checks for that.
void KRVTPhotoBrowser::loadTitleBar() {
  krvt_photo_browser::registerTitleBarInterface();
  auto bar = ui::loadInterface<krvt_photo_browser::TitleBar>(kTitleBarInterface);
  if (!bar) return;
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  navBar_ = bar;
  titleLabel_ = bar->titleLabel;
  backButton_ = bar->backButton;
  menuButton_ = bar->menuButton;
  // Builds a button handler from a member function. It locks the weak handle on each touch, so the
  // buttons, which the browser owns, do not own the browser in return.
  auto action = [weak](void (KRVTPhotoBrowser::*fn)()) {
    return [weak, fn](ui::Control&, const ui::ControlEventInfo&) {
      if (auto self = weak.lock()) ((*self).*fn)();
    };
  };
  backButton_->addTarget(backButton_, action(&KRVTPhotoBrowser::backAction), ui::ControlEvent::TouchUpInside);
  menuButton_->addTarget(menuButton_, action(&KRVTPhotoBrowser::menuAction), ui::ControlEvent::TouchUpInside);
  bar->backButton->setLeftImageName(std::string(krvt_photo_browser::kTitleBarArrow));
  bar->backButton->setNormalTextColor(ui::Color::whiteColor());
  // Only a data source that deletes has a use for the menu.
  auto titles = dataSource_ ? dataSource_->actionSheetTitlesInPhotoBrowser(*this) : std::nullopt;
  menuButton_->setHidden(!titles || std::find(titles->begin(), titles->end(), kDeleteTitle) == titles->end());
  // The builder sized the bar to the screen; here it takes the width of the actual view and keeps
  // its own height.
  navBar_->setFrame({0, 0, view()->bounds().width(), navBar_->frame().height()});
  view()->addSubview(navBar_);
}

// The current position serves as the state: a negative y means the bar is out and slides to 0,
// otherwise it moves up by its height, from 0 to -44 for a bar 44 high.
void KRVTPhotoBrowser::changeNavBarState() {
  if (!navBar_) return;
  auto bar = navBar_;
  const ui::Rect f = bar->frame();
  const double y = f.y() < 0 ? 0 : -f.height();
  ui::View::animate(kTitleBarSlideDuration, [bar, f, y] { bar->setFrame({f.x(), y, f.width(), f.height()}); });
}

void KRVTPhotoBrowser::backAction() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

// The position within the data source's own list is passed on, because doAction hands that index
// back to the source. Given "A" and then the delete title, the index is 1.
void KRVTPhotoBrowser::menuAction() {
  auto titles = dataSource_ ? dataSource_->actionSheetTitlesInPhotoBrowser(*this) : std::nullopt;
  if (!titles) return;
  auto it = std::find(titles->begin(), titles->end(), kDeleteTitle);
  if (it != titles->end()) doAction(std::string(kDeleteTitle), static_cast<int>(it - titles->begin()));
}

// Frees the images but leaves the photo objects in their slots, so they can load again without the
// data source being asked.
void KRVTPhotoBrowser::unloadAllPhotos() {
  for (auto& photo : slots_)
    if (photo) photo->unloadUnderlyingImage();
}

void KRVTPhotoBrowser::didReceiveMemoryWarning() {
  unloadAllPhotos();
  recycledPages_.clear();
  // A page keeps the picture it shows; showing its photo again lets that
  // picture go and loads it afresh, neighbours following once it is back.
  for (const auto& page : visiblePages_)
    if (auto photo = page->photo()) page->setPhoto(photo);
  ui::ViewController::didReceiveMemoryWarning();
}

// Forgets count and photos and asks the data source for everything anew. This has to run whenever
// its pictures change, since both are cached.
void KRVTPhotoBrowser::reloadData() {
  photoCount_ = -1;
  const int count = numberOfPhotos();
  unloadAllPhotos();
  slots_.clear();
  if (count == 0) {
    // Leaves at once only when on screen. A browser that is not in a window yet is closed by
    // viewWillAppear, which makes the same check for zero pictures.
    if (isViewLoaded() && view()->window()) close();
    return;
  }
  // All slots start out null; photoAtIndex fills them on demand.
  slots_.resize(static_cast<size_t>(count));
  // Keeps the index valid when pictures have gone: at index 4 with 4 pictures left it becomes 3.
  if (currentIndex_ >= count) currentIndex_ = count - 1;
  performLayout();
}

// Undoes the extra width of the paging view. With a padding of 10 and a 320-wide screen the bounds
// are 340 wide, so page 2 starts at 690 and is 320 wide.
ui::Rect KRVTPhotoBrowser::frameForPageAtIndex(int index) const {
  const ui::Rect bounds = pagingView_->bounds();
  return {bounds.width() * index + kPagePadding, 0, bounds.width() - 2 * kPagePadding, bounds.height()};
}

// Throws away all pages and builds the ones around currentIndex_ again. Does nothing until
// viewDidLoad has made the paging view.
void KRVTPhotoBrowser::performLayout() {
  if (!pagingView_) return;
  // Setting size and offset below can call scrollViewDidScroll, which would derive a new
  // currentIndex_ from a half-finished layout; the flag makes it return early.
  performingLayout_ = true;
  for (auto& page : visiblePages_) page->removeFromSuperview();
  visiblePages_.clear();
  recycledPages_.clear();
  const ui::Rect bounds = pagingView_->bounds();
  pagingView_->setContentSize({bounds.width() * numberOfPhotos(), bounds.height()});
  pagingView_->setContentOffset({bounds.width() * currentIndex_, 0});
  // Comes before tilePages because captions are placed above the page indicator, whose visibility
  // and height are set here. The pages in turn must exist before didStartViewingPageAtIndex, since
  // preloading looks for the current page.
  updateNavigation();
  tilePages();
  didStartViewingPageAtIndex(currentIndex_);
  checkOriginalButtonState(currentIndex_);
  performingLayout_ = false;
}

// Moves the existing pages to fit the view's new size without creating or recycling them. The
// index is held in a local, as the frame change can shift the offset, and is put back at the end.
void KRVTPhotoBrowser::viewWillLayoutSubviews() {
  ui::ViewController::viewWillLayoutSubviews();
  if (!pagingView_ || numberOfPhotos() == 0) return;
  performingLayout_ = true;
  const int index = currentIndex_;
  const ui::Rect own = view()->bounds();
  pagingView_->setFrame({own.x() - kPagePadding, own.y(), own.width() + 2 * kPagePadding, own.height()});
  const ui::Rect bounds = pagingView_->bounds();
  pagingView_->setContentSize({bounds.width() * numberOfPhotos(), bounds.height()});
  for (auto& page : visiblePages_) {
    const int pageIndex = page->tag() - kPageTagBase;
    page->setFrame(frameForPageAtIndex(pageIndex));
    if (auto caption = page->captionView()) caption->setFrame(frameForCaptionView(caption, pageIndex));
    // Zoom limits depend on the page's size, so they are worked out again after its frame is set.
    page->setMaxMinZoomScalesOrderWidthBounds();
  }
  pagingView_->setContentOffset({bounds.width() * index, 0});
  didStartViewingPageAtIndex(index);
  currentIndex_ = index;
  performingLayout_ = false;
}

// Recycles pages that have left the screen and adds those that have entered it. Pages already in
// place are left alone, which makes it cheap enough to run on each scroll step.
void KRVTPhotoBrowser::tilePages() {
  const int count = numberOfPhotos();
  if (count == 0 || !pagingView_) return;
  // The padding keeps a page from counting while just its gap is showing. With a padding of 10 and
  // a width of 340, offset 0 gives first 0 and last 319 / 340 = 0; offset 21 gives last 340 / 340
  // = 1, the moment the second page's edge comes into view; from offset 320 on, first is 1.
  const ui::Rect visible = pagingView_->bounds();
  const double width = visible.width();
  if (width <= 0) return;
  // Signed all the way: a count of 0 or a bounds left of 0 never wraps.
  int first = static_cast<int>(std::floor((visible.x() + 2 * kPagePadding) / width));
  int last = static_cast<int>(std::floor((visible.x() + width - 2 * kPagePadding - 1) / width));
  // Bouncing past an end gives indexes that have no picture: at offset -50 in the same example
  // first is -1 and becomes 0.
  first = std::clamp(first, 0, count - 1);
  last = std::clamp(last, 0, count - 1);
  for (auto it = visiblePages_.begin(); it != visiblePages_.end();) {
    const int index = (*it)->tag() - kPageTagBase;
    if (index < first || index > last) {
      (*it)->prepareForReuse();
      (*it)->removeFromSuperview();
      // Pushed before the erase, which destroys the handle in visiblePages_ and returns the next
      // position for the loop.
      recycledPages_.push_back(*it);
      it = visiblePages_.erase(it);
    } else {
      ++it;
    }
  }
  while (recycledPages_.size() > kRecycledPagesMax) recycledPages_.pop_back();
  for (int index = first; index <= last; ++index) {
    if (pageDisplayedAtIndex(index)) continue;
    std::shared_ptr<VTZoomingScrollView> page;
    if (!recycledPages_.empty()) {
      page = recycledPages_.back();
      recycledPages_.pop_back();
    } else {
      page = VTZoomingScrollView::initWithPhotoBrowser(
          std::static_pointer_cast<VTZoomingScrollViewOwner>(sharedAs<KRVTPhotoBrowser>()));
    }
    page->setFrame(frameForPageAtIndex(index));
    // The tag is the only record of which picture a page stands for; pageDisplayedAtIndex,
    // indexOfPhoto and the layout code subtract kPageTagBase to get the index back.
    page->setTag(index + kPageTagBase);
    visiblePages_.push_back(page);
    pagingView_->addSubview(page);
    // By now the page is tagged and listed in visiblePages_, so a lookup by index already finds it
    // while the photo is being set.
    page->setPhoto(photoAtIndex(index));
    if (auto caption = captionViewForPhotoAtIndex(index)) {
      caption->setFrame(frameForCaptionView(caption, index));
      pagingView_->addSubview(caption);
      page->setCaptionView(caption);
    }
  }
}

// A caption view from the data source takes precedence; otherwise one is made from the photo's own
// caption, if it has text. The result may be null. Its alpha follows the current state of the
// controls, so a page arriving while they are hidden shows no text.
std::shared_ptr<VTCaptionView> KRVTPhotoBrowser::captionViewForPhotoAtIndex(int index) {
  std::shared_ptr<VTCaptionView> caption =
      dataSource_ ? dataSource_->photoBrowserCaptionViewForPhotoAtIndex(*this, index) : nullptr;
  if (!caption) {
    auto photo = photoAtIndex(index);
    if (photo && photo->caption && !photo->caption->empty()) caption = VTCaptionView::initWithPhoto(photo);
  }
  if (caption) caption->setAlpha(areControlsHidden() ? 0 : 1);
  return caption;
}

// Measures the caption at page width and rests it on the page indicator. On a page 480 high with
// the 21-point label showing, a caption 40 high starts at 480 - 21 - 40 = 419.
ui::Rect KRVTPhotoBrowser::frameForCaptionView(const std::shared_ptr<ui::View>& caption, int index) const {
  const ui::Rect page = frameForPageAtIndex(index);
  const double height = caption->sizeThatFits({page.width(), 0}).height;
  // The page indicator is the one bar along the bottom; the text stays above it.
  double indicator = 0;
  if (pageControl_ && !pageControl_->isHidden()) indicator = pageControl_->frame().height();
  if (pageLabel_ && !pageLabel_->isHidden()) indicator = pageLabel_->frame().height();
  return {page.x(), page.height() - indicator - height, page.width(), height};
}

std::shared_ptr<VTZoomingScrollView> KRVTPhotoBrowser::pageDisplayedAtIndex(int index) const {
  for (const auto& page : visiblePages_)
    if (page->tag() - kPageTagBase == index) return page;
  return nullptr;
}

// Compares by object identity, not by content, so a photo matches just while a visible page holds
// that very object.
std::shared_ptr<VTZoomingScrollView> KRVTPhotoBrowser::pageDisplayingPhoto(const VTPhoto* photo) const {
  if (!photo) return nullptr;
  for (const auto& page : visiblePages_)
    if (page->photo().get() == photo) return page;
  return nullptr;
}

// Visible pages are searched first because a page can still hold a photo whose slot has already
// been emptied; the slots then cover photos that are loaded but not on a page. -1 means neither
// has it.
int KRVTPhotoBrowser::indexOfPhoto(const VTPhoto* photo) const {
  if (auto page = pageDisplayingPhoto(photo)) return page->tag() - kPageTagBase;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].get() == photo) return static_cast<int>(i);
  return -1;
}

// Keeps the photo in view and one on either side: at index 5 the slots 4, 5 and 6 stay. Neighbours
// are requested here if the current image is ready; if not, the handler for the end of loading
// does it later.
void KRVTPhotoBrowser::didStartViewingPageAtIndex(int index) {
  // Pictures further than one page away are dropped and asked for again later.
  for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
    if (i >= index - 1 && i <= index + 1) continue;
    auto& slot = slots_[static_cast<size_t>(i)];
    if (!slot) continue;
    slot->unloadUnderlyingImage();
    slot.reset();
  }
  auto photo = photoAtIndex(index);
  if (photo && photo->underlyingImage()) loadAdjacentPhotosIfNecessary(photo);
  showOverlayForIndex(index);
}

void KRVTPhotoBrowser::showOverlayForIndex(int index) {
  auto overlay = dataSource_ && !isSubView_ ? dataSource_->photoBrowserOverlayViewForIndex(*this, index) : nullptr;
  // An overlay that is the same object as before stays in place and is just given its frame again;
  // a different one, or none, replaces it.
  if (overlay_ && overlay_ != overlay) overlay_->removeFromSuperview();
  overlay_ = overlay;
  auto v = view();
  if (!overlay_ || !v) return;
  // Across the foot of the browser, above the pages and below the browser's
  // own position and progress marks.
  const ui::Rect own = v->bounds();
  const double height = overlay_->frame().height();
  overlay_->setFrame(ui::Rect(own.x(), own.maxY() - height, own.width(), height));
  overlay_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
  if (pagingView_ && pagingView_->superview() == v) v->insertSubviewAbove(overlay_, pagingView_);
  else v->addSubview(overlay_);
}

// Acts only for the photo on the current page, so a neighbour finishing its load does not set off
// loads of its own. At index 0 the neighbour -1 is skipped, as is the one past the last picture.
void KRVTPhotoBrowser::loadAdjacentPhotosIfNecessary(const std::shared_ptr<VTPhoto>& photo) {
  auto page = pageDisplayingPhoto(photo.get());
  if (!page || page != pageDisplayedAtIndex(currentIndex_)) return;
  for (int neighbour : {currentIndex_ - 1, currentIndex_ + 1}) {
    if (neighbour < 0 || neighbour >= numberOfPhotos()) continue;
    auto p = photoAtIndex(neighbour);
    if (!p) continue;
    // An original asked for in this browser is loaded again in its size.
    if (isLoadingOriginalPhoto(p) && !p->orginalPhotoImage())
      p->loadOriginalPhotoAndNotify();
    else if (!p->underlyingImage())
      p->loadUnderlyingImageAndNotify();
  }
}

// Returns null when the image is not there yet and starts the load; the page receives the result
// later through the loading-did-end notification.
ui::ImagePtr KRVTPhotoBrowser::imageForPhoto(const std::shared_ptr<VTPhoto>& photo) {
  if (!photo) return nullptr;
  if (auto image = photo->underlyingImage()) return image;
  photo->loadUnderlyingImageAndNotify();
  return nullptr;
}

// The data source knows pictures by position, so the photo is translated into its index first; a
// photo without one gets no image.
ui::ImagePtr KRVTPhotoBrowser::performImageForPhoto(const std::shared_ptr<VTPhoto>& photo) {
  const int index = indexOfPhoto(photo.get());
  return index >= 0 && dataSource_ ? dataSource_->performImageForIndex(index) : nullptr;
}

// Adds and recycles pages on each movement, but does the work of a page change just when the index
// differs. Moves caused by layout or rotation are ignored, as they are not the user's.
void KRVTPhotoBrowser::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (performingLayout_ || rotating_ || &scrollView != pagingView_.get()) return;
  tilePages();
  const double width = pagingView_->bounds().width();
  if (width <= 0 || numberOfPhotos() == 0) return;
  // The page under the middle of the view is the current one. At a width of 340 the index goes
  // from 0 to 1 at offset 170, halfway through the swipe; the clamp holds it in range while
  // bouncing.
  const int index = std::clamp(static_cast<int>(std::floor(pagingView_->bounds().midX() / width)), 0,
                               numberOfPhotos() - 1);
  if (index == currentIndex_) return;
  currentIndex_ = index;
  // The percentage belonged to the page just left; the new page's next progress notification
  // brings the label back.
  progressLabel_->setHidden(true);
  didStartViewingPageAtIndex(index);
  checkOriginalButtonState(index);
}

// currentIndex_ already changes halfway through a swipe, while the indicator, the titles and the
// data source's selection follow here, when the scrolling comes to rest. A title bar still in view
// slides away.
void KRVTPhotoBrowser::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
  if (&scrollView != pagingView_.get()) return;
  updateNavigation();
  if (dataSource_) dataSource_->selectedImageAtIndex(currentIndex_);
  if (navBar_ && navBar_->frame().y() >= 0) changeNavBarState();
}

void KRVTPhotoBrowser::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  if (&scrollView == pagingView_.get()) hideControls();
}

// Brings titles and page indicator in line with currentIndex_. An embedded browser has none of
// these, and with fewer than two pictures there is no position to tell, so the texts are emptied
// and the indicators hidden.
void KRVTPhotoBrowser::updateNavigation() {
  if (isSubView_) return;
  const int count = numberOfPhotos();
  auto v = view();
  const double w = v->bounds().width(), h = v->bounds().height();
  if (count < 2) {
    setTitle("");
    if (titleLabel_) titleLabel_->setText("");
    if (pageControl_) pageControl_->setHidden(true);
    if (pageLabel_) pageLabel_->setHidden(true);
    return;
  }
  // Dots and label are created together the first time they are needed and reused afterwards, so a
  // non-null pageControl_ means pageLabel_ exists too.
  if (!pageControl_) {
    pageControl_ = std::make_shared<ui::PageControl>();
    pageControl_->setFrame({(w - krvt_photo_browser::kDotsWidth) / 2, h - krvt_photo_browser::kDotsHeight, krvt_photo_browser::kDotsWidth, krvt_photo_browser::kDotsHeight});
    pageControl_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
                                      ui::Autoresizing::FlexibleTopMargin);
    pageLabel_ = std::make_shared<ui::Label>(
        ui::Rect((w - krvt_photo_browser::kPageLabelWidth) / 2, h - krvt_photo_browser::kPageLabelHeight, krvt_photo_browser::kPageLabelWidth, krvt_photo_browser::kPageLabelHeight));
    pageLabel_->setTextColor(ui::Color::whiteColor());
    pageLabel_->setTextAlignment(ui::TextAlignment::Center);
    pageLabel_->setFont(ui::Font::systemFont(13));
    pageLabel_->setAutoresizingMask(pageControl_->autoresizingMask());
    v->addSubview(pageControl_);
    v->addSubview(pageLabel_);
  }
  // Exactly one of the two shows: dots for a few pictures, the number text from
  // kPageLabelFromCount on. frameForCaptionView relies on this when it reads the indicator's
  // height.
  const bool dots = count < kPageLabelFromCount;
  pageControl_->setHidden(!dots);
  pageLabel_->setHidden(dots);
  pageControl_->setNumberOfPages(count);
  pageControl_->setCurrentPage(currentIndex_);
  pageLabel_->setText(krvt_photo_browser::pageText(currentIndex_, count));
  if (titleLabel_) titleLabel_->setText(krvt_photo_browser::pageText(currentIndex_, count));
  // Counts from one as well: index 2 of 9 gives "3 of 9", next to "3 / 9" in the label.
  setTitle(std::to_string(currentIndex_ + 1) + " of " + std::to_string(count));
}

void KRVTPhotoBrowser::checkOriginalButtonState(int index) {
  if (!originalButton_) return;
  // Hidden first, so that every early return below leaves no button. It shows just for a photo
  // with an original URL that has not been asked for here and is not cached.
  originalButton_->setHidden(true);
  auto photo = photoAtIndex(index);
  if (!photo || !photo->originalPhotoUrl || photo->originalPhotoUrl->empty()) return;
  const auto& url = *photo->originalPhotoUrl;
  if (std::find(hasShowOriginalPhotoArray_.begin(), hasShowOriginalPhotoArray_.end(), url) !=
      hasShowOriginalPhotoArray_.end())
    return;
  // An original already in the image cache needs no button.
  if (KRCommonUtils::getImageFromSDImageCache(url)) return;
  originalButton_->setHidden(false);
}

// Looks at the list of requested URLs, not at the state of a load, so it stays true after the
// original has arrived.
bool KRVTPhotoBrowser::isLoadingOriginalPhoto(const std::shared_ptr<VTPhoto>& photo) const {
  return photo && photo->originalPhotoUrl &&
         std::find(hasShowOriginalPhotoArray_.begin(), hasShowOriginalPhotoArray_.end(), *photo->originalPhotoUrl) !=
             hasShowOriginalPhotoArray_.end();
}

void KRVTPhotoBrowser::showOriginalPhoto() {
  auto photo = currentPhoto();
  if (!photo || !photo->originalPhotoUrl || isLoadingOriginalPhoto(photo)) return;
  // Recorded before the load starts: from here on a second tap returns early,
  // checkOriginalButtonState keeps the button hidden, and preloading asks for the original again
  // if the photo was dropped.
  hasShowOriginalPhotoArray_.push_back(*photo->originalPhotoUrl);
  if (originalButton_) originalButton_->setHidden(true);
  if (auto page = pageDisplayingPhoto(photo.get())) page->setShowOrHideLoadOriginalPhotoView(true);
  photo->loadOriginalPhotoAndNotify();
}

void KRVTPhotoBrowser::showPhotoAtIndex(int index) {
  if (index < 0 || index >= numberOfPhotos()) return;
  // Asking for the view loads it, and viewDidLoad then lays out the old index; the new index is
  // set after that and laid out in its place. An index out of range is ignored here, not clamped.
  if (!isViewLoaded()) (void)view();
  currentIndex_ = index;
  performLayout();
}

// Shows the data source's titles followed by the save title. No list at all means no sheet, while
// an empty list still offers saving.
void KRVTPhotoBrowser::showActionSheet() {
  auto source = dataSource_;
  if (!source) return;
  auto offered = source->actionSheetTitlesInPhotoBrowser(*this);
  if (!offered) return;
  auto titles = *offered;
  const int delegateTitles = static_cast<int>(titles.size());
  titles.push_back(std::string(kSaveTitle));
  auto sheet = ui::ActionSheet::make("", std::string(kCancelTitle), "", titles);
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  sheet->setHandler([weak, delegateTitles](ui::ActionSheet& s, int index) {
    auto self = weak.lock();
    if (!self || index == s.cancelButtonIndex()) return;
    // Positions are counted from the first button after the sheet's fixed ones. With two titles
    // from the data source, 0 and 1 go to doAction and 2 is the save entry, so the source's own
    // indexes stay unchanged.
    const int chosen = index - s.firstOtherButtonIndex();
    if (chosen == delegateTitles)
      self->savePhoto();
    else
      self->doAction(s.buttonTitleAtIndex(index), chosen);
  });
  sheet->showInView(view());
}

// Checks access and image before any progress is shown, then leaves the saving to
// actuallySavePhoto.
void KRVTPhotoBrowser::savePhoto() {
  if (sys::PhotoLibrary::shared().isAccessDenied()) {
    utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::documentOfAssetsLibraryDenied());
    return;
  }
  if (!currentImage()) return;
  showProgressHUDWithMessage(std::string(kSavingText) + "…");
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  // Deferred to a later turn of the main queue, so the progress HUD can appear before reading and
  // writing the picture occupies the thread.
  base::mainQueue().async([weak] {
    if (auto self = weak.lock()) self->actuallySavePhoto();
  });
}

void KRVTPhotoBrowser::actuallySavePhoto() {
  auto photo = currentPhoto();
  auto image = currentImage();
  if (!photo || !image) return;
  // The bytes as they came, never a re-encoding of what is shown.
  std::optional<base::Data> data;
  // The sources are tried from best to last resort: the cached original, then the photo's file,
  // and finally a full-quality JPEG made from the image in memory when neither has bytes. After
  // that data always holds a value, so it can be dereferenced.
  if (photo->originalPhotoUrl) data = KRCommonUtils::getImageDataFromSDImageCache(*photo->originalPhotoUrl);
  if (!data && photo->filePath()) data = base::file::readData(*photo->filePath());
  if (!data) data = image->jpegData(1.0);
  base::Error error;
  const bool saved = KRCommonUtils::writeImageDataToSavedPhotosAlbum(*data, &error).has_value();
  showProgressHUDCompleteMessage(saved ? kSavedText : kSaveFailedText);
}

// Button 0 forwards the picture, and its completion reports success before the chooser opens, not
// after the picture is sent. Other buttons report a not-implemented error.
void KRVTPhotoBrowser::answerForwardSheet(int buttonIndex,
                                          const std::function<void(const std::optional<base::Error>&)>& completion) {
  if (buttonIndex == 0) {
    if (completion) completion(std::nullopt);
    transpordImage();
    return;
  }
  if (completion) completion(base::Error::make(std::string(kNotImplementedDomain), 0, ""));
}

// Opens the conversation chooser for the current picture; the choice comes back through
// rootSelector. Image and presenter are checked first, so neither the owner nor the status bar is
// told of a chooser that will not open.
void KRVTPhotoBrowser::transpordImage() {
  ++transpordCount_;
  if (!currentImage()) {
    showProgressHUDCompleteMessage(kNotDownloadedText);
    return;
  }
  auto presenter = chooserPresenter();
  if (!presenter) return;
  if (isSubView_) {
    // Tells the owner that the chooser is opening; rootSelector calls the same block with false
    // when an answer is in.
    if (subviewBlock_) subviewBlock_(true);
  } else {
    changeStatusBarState(true);
  }
  auto chooser = std::make_shared<KRRootSelectorViewController>();
  chooser->setDelegate(std::static_pointer_cast<KRRootSelectorDelegate>(sharedAs<KRVTPhotoBrowser>()));
  chooser->setSelectType(KRRootSelectorViewController::kSelectTypeForward);
  presenter->presentViewController(chooser, true);
}

std::shared_ptr<ui::ViewController> KRVTPhotoBrowser::chooserPresenter() {
  // The embedded browser's view sits in its owner's, which presents.
  if (isSubView_) return owner_.lock();
  return sharedAs<KRVTPhotoBrowser>();
}

// Receives the chooser's answer and first undoes what transpordImage changed. A choice then goes
// through a confirmation and the sending, and the chooser is dismissed once the send reports back.
void KRVTPhotoBrowser::rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                                    const KRRootSelection& selectedObject) {
  if (isSubView_) {
    if (subviewBlock_) subviewBlock_(false);
  } else {
    changeStatusBarState(false);
  }
  std::weak_ptr<ui::ViewController> weakPresenter = chooserPresenter();
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  // The chooser is portrait only.
  if (ui::Device::currentDevice().orientation() != ui::DeviceOrientation::Portrait)
    ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::Portrait);
  // The empty alternative stands for a chooser left without a selection; it is just dismissed.
  if (std::holds_alternative<std::monostate>(selectedObject)) {
    if (auto presenter = weakPresenter.lock()) presenter->dismissViewController(true);
    return;
  }
  auto image = currentImage();
  if (!image) {
    showProgressHUDCompleteMessage(kNotDownloadedText);
    return;
  }
  std::shared_ptr<KRGroupInfo> group;
  KRShareBySendMsgUtils::ConversationPtr conversation =
      KRRootSelectorViewController::conversationForSelection(selectedObject, &group);
  if (!conversation) return;
  auto photo = currentPhoto();
  const KRShareBySendMsgUtils::Text original = photo ? photo->originalPhotoUrl : std::nullopt;
  // Conversation, image and original URL are captured by value, so what is sent is the picture
  // chosen now, even if the current page changes before the confirmation. Browser and presenter
  // are held weakly and may be gone by then.
  selector->showComfirmShareAlert(conversation, [weak, weakPresenter, conversation, image, original](bool confirmed) {
    if (!confirmed) return;
    (void)KRShareBySendMsgUtils::shareImageBySendMsg(conversation, image, original, [weak, weakPresenter] {
      auto presenter = weakPresenter.lock();
      if (!presenter) return;
      presenter->dismissViewController(true, [weak] {
        if (auto browser = weak.lock()) utils::KRUIUtils::showCommonTipWithHook(kSharedText, browser->view());
      });
    });
  });
}

// Creates the HUD on first use and tells whether there is one. Without a loaded view there is
// nothing to attach it to, and callers skip their message.
bool KRVTPhotoBrowser::ensureProgressHUD() {
  if (hud_) return true;
  if (!isViewLoaded()) return false;
  hud_ = ui::ProgressHUD::showHUDAddedTo(view(), false);
  // The HUD stays attached when hidden, because hud_ is kept and shown again for later messages.
  hud_->removeFromSuperviewOnHide = false;
  hud_->minSize = {120, 120};
  hud_->minShowTime = 1;
  auto check = std::make_shared<ui::ImageView>(ui::Image::named(krvt_photo_browser::kCheckmarkImage));
  hud_->setCustomView(check);
  return true;
}

// Turns the HUD, which may still be spinning from showProgressHUDWithMessage, into a closing
// message that hides itself after 1.5 seconds.
void KRVTPhotoBrowser::showProgressHUDCompleteMessage(std::string_view text) {
  if (!ensureProgressHUD()) return;
  hud_->setMode(ui::ProgressHUDMode::CustomView);
  hud_->setLabelText(std::string(text));
  hud_->show(false);
  hud_->hide(true, 1.5);
}

// Index within the data source's titles alone. The save entry of the sheet is not among them: with
// two titles, index 2 is out of range and ignored.
void KRVTPhotoBrowser::actionSheetClickedAt(int index) {
  auto titles = dataSource_ ? dataSource_->actionSheetTitlesInPhotoBrowser(*this) : std::nullopt;
  if (!titles || index < 0 || static_cast<size_t>(index) >= titles->size()) return;
  doAction((*titles)[static_cast<size_t>(index)], index);
}

// Shows a waiting message, hands the action to the data source and hides the message when the
// source calls back. Until that call the HUD stays up.
void KRVTPhotoBrowser::doAction(const std::string& title, int index) {
  // A local handle keeps the source alive during its own call, even if the action closes the
  // browser and tearDown releases dataSource_.
  auto source = dataSource_;
  showProgressHUDWithMessage(KRTextFormat::withText(kActionWaitFormat, title));
  if (!source) {
    if (hud_) hud_->hide(true);
    return;
  }
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  source->photoBrowserActionSheetAtIndex(
      *this, index, currentImage(), [weak, title](const std::optional<base::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        // Stored on success too, when it is empty, so the field reflects the latest finished
        // action.
        self->lastActionError_ = error;
        if (self->hud_) self->hud_->hide(true);
        if (error) utils::KRUIUtils::showAlertWithMsg(KRTextFormat::withText(kActionFailedFormat, title));
      });
}

// Sets no time limit: whoever calls this has to end it, through showProgressHUDCompleteMessage or
// by hiding hud_.
void KRVTPhotoBrowser::showProgressHUDWithMessage(const std::string& text) {
  if (!ensureProgressHUD()) return;
  hud_->setMode(ui::ProgressHUDMode::Indeterminate);
  hud_->setLabelText(text);
  hud_->show(false);
}

}  // namespace parlix
