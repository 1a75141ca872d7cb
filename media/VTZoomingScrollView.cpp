/*
 * Shows one photo at a time in a zoomable page and asks the browser, held weakly, for its
 * pictures. setPhoto leads either to the panel for a loading original or to displayImage, which
 * shows the full picture or, failing that, the ring and a little later a thumbnail.
 * isShowPerformImage_ tells a thumbnail from the full picture and decides whether the shown one
 * may be replaced. Zoom limits are computed from the picture's frame at zoom 1, so each path
 * resets the zoom and sets the frame first; layoutSubviews then centres the result.
 */
#include "media/VTZoomingScrollView.h"

#include <algorithm>
#include <cmath>

#include "media/KRRoundProgressView.h"
#include "media/VTTapDetectingImageView.h"
#include "media/VTTapDetectingView.h"
#include "media/VTPhoto.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Views/KRVTLoadingOriginalImageView.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"

namespace parlix {

// Receives the taps of the page's two tap views (the page itself cannot be
// their weakly held delegate before it is owned).
class VTZoomingScrollView::Taps : public VTTapDetectingViewDelegate, public VTTapDetectingImageViewDelegate {
 public:
  // A plain pointer, because the page owns this object through taps_ and a shared one would make a
  // cycle.
  explicit Taps(VTZoomingScrollView* page) : page_(page) {}
  void viewSingleTapDetected(ui::View&, const ui::Touch&) override { page_->handleSingleTap(); }
  // The point is in the coordinates of the tapped view, background or picture, so the view goes
  // along for the conversion.
  void viewDoubleTapDetected(ui::View& view, const ui::Touch& touch) override {
    page_->handleDoubleTap(touch.locationInView(&view), view);
  }
  void imageViewSingleTapDetected(ui::ImageView&, const ui::Touch&) override { page_->handleSingleTap(); }
  void imageViewDoubleTapDetected(ui::ImageView& view, const ui::Touch& touch) override {
    page_->handleDoubleTap(touch.locationInView(&view), view);
  }

 private:
  VTZoomingScrollView* page_;
};

namespace vt_zooming_scroll_view {
// The result is used as a divisor, so a scale of 0 or less becomes 1.
double screenScaleOrOne() {
  const double s = ui::Screen::mainScreen().scale();
  return s > 0 ? s : 1;
}
}  // namespace vt_zooming_scroll_view

// Fits the width and then picks limits by how much the picture had to grow or shrink. A 1280 by
// 960 picture on a 320 by 480 page at screen scale 2 gives scale 0.25: minimum and starting zoom
// 0.25, maximum 1.
VTZoomingScrollView::ZoomScales VTZoomingScrollView::zoomScalesForWidthRule(ui::Size page, ui::Size image,
                                                                           double screenScale) {
  ZoomScales out;
  const double W = page.width, H = page.height, w = image.width, h = image.height;
  // An empty page or picture keeps the default 1, 1, 1 and avoids dividing by zero.
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return out;
  const double r = w / h;
  // On a 480 by 320 page a 400 by 300 picture would get 1.2 from the width; the check below
  // replaces that with 320 / 300, about 1.07, so the whole height is visible.
  double scale = W / w;
  // Ordinary pictures on a landscape page fit the height instead.
  if (r < 2 && 1 / r < 2 && std::fabs(W / H - r) > kAspectTolerance && W > H) scale = H / h;
  const double m = 2 / (screenScale > 0 ? screenScale : 2);
  if (scale <= 1) {
    // Leaves room to zoom to at least twice the fitted size.
    out.maximum = std::max(m, 2 * scale);
    out.minimum = scale;
    out.zoom = scale;
  } else if (scale <= 2) {
    // A 200 point wide picture on a 320 point page starts at 1.6, between its own size and twice
    // that.
    out.maximum = 2;
    out.minimum = 1;
    out.zoom = scale;
  } else {
    // Here the height may limit the growth: a 100 by 400 picture on a 320 by 480 page has width
    // scale 3.2 but height scale 1.2, so it starts at 1.2, which is also its maximum.
    const double t = std::min(scale, H / h);
    out.maximum = std::min(t, 2.0);
    out.minimum = 1;
    out.zoom = t > 1 ? t : 1;
  }
  return out;
}

// Pages must be made here: the constructor creates no subviews, and the page can be set as its own
// delegate only once a shared_ptr owns it.
std::shared_ptr<VTZoomingScrollView> VTZoomingScrollView::initWithPhotoBrowser(
    std::weak_ptr<VTZoomingScrollViewOwner> browser) {
  auto page = std::make_shared<VTZoomingScrollView>(ui::Screen::mainScreen().bounds());
  page->browser_ = std::move(browser);
  page->setDelegate(page);
  page->buildSubviews();
  return page;
}

VTZoomingScrollView::VTZoomingScrollView(const ui::Rect& frame) : ui::ScrollView(frame) {}

// Subviews are added from back to front: background, picture, ring.
void VTZoomingScrollView::buildSubviews() {
  taps_ = std::make_shared<Taps>(this);
  tapView_ = std::make_shared<VTTapDetectingView>(bounds());
  tapView_->tapDelegate = taps_;
  tapView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tapView_->setBackgroundColor(ui::Color::black());
  addSubview(tapView_);
  imageView_ = std::make_shared<VTTapDetectingImageView>(ui::Rect());
  imageView_->tapDelegate = taps_;
  imageView_->setContentMode(ui::ContentMode::Center);
  imageView_->setBackgroundColor(ui::Color::black());
  addSubview(imageView_);
  progress_ = std::make_shared<KRRoundProgressView>();
  progress_->setProgressType(KRRoundProgressView::kRing);
  progress_->setBackgroundColor(ui::Color::white(0.3, 0.7));
  progress_->setProgress(0.001);
  progress_->layer().cornerRadius = 21.5;
  progress_->layer().masksToBounds = true;
  // changeProgressMode stops the animation just to return to the ring, which must stay visible
  // then; hiding is done explicitly with setHidden.
  progress_->hidesWhenStopped = false;
  // A tap on the ring is one on the page: it must not swallow the tap that closes the browser.
  progress_->setUserInteractionEnabled(false);
  addSubview(progress_);
  setBackgroundColor(ui::Color::black());
  setShowsHorizontalScrollIndicator(false);
  setShowsVerticalScrollIndicator(false);
  setAutoresizingMask(ui::Autoresizing::FlexibleSize);
}

void VTZoomingScrollView::setPhoto(std::shared_ptr<VTPhoto> photo) {
  // Without this, displayImage would find the previous full picture and return early.
  imageView_->setImage(nullptr);
  photo_ = std::move(photo);
  auto owner = browser_.lock();
  // The panel is for an original that still has to arrive. One already in the cache goes the
  // normal way through displayImage.
  const bool original = photo_ && owner && owner->isLoadingOriginalPhoto(photo_) && photo_->originalPhotoUrl &&
                        !KRCommonUtils::getImageFromSDImageCache(*photo_->originalPhotoUrl);
  if (original)
    setShowOrHideLoadOriginalPhotoView(true);
  else
    displayImage();
}

void VTZoomingScrollView::prepareForReuse() {
  if (loadOriginalView_) loadOriginalView_->removeFromSuperview();
  loadOriginalView_.reset();
  // The caption is not a subview of this page, so it has to be taken out of its own parent here.
  if (captionView_) captionView_->removeFromSuperview();
  captionView_.reset();
  photo_.reset();
  imageView_->setImage(nullptr);
  isShowPerformImage_ = false;
  progress_->setProgress(0.01);
  // A single tap made on the old photo must not toggle the controls after the page is reused.
  ++tapGeneration_;
}

void VTZoomingScrollView::resetZoom() {
  setMaximumZoomScale(1);
  setMinimumZoomScale(1);
  setZoomScale(1);
}

void VTZoomingScrollView::displayImage() {
  if (!photo_) return;
  // A full picture that is already shown stays as it is, with the user's zoom; a thumbnail may be
  // replaced.
  if (imageView_->image() && !isShowPerformImage_) return;
  resetZoom();
  setContentSize({0, 0});
  auto owner = browser_.lock();
  auto image = owner ? owner->imageForPhoto(photo_) : nullptr;
  if (image) {
    isShowPerformImage_ = false;
    progress_->stopAnimating();
    progress_->setHidden(true);
    imageView_->setImage(image);
    imageView_->setHidden(false);
    imageView_->setFrame({0, 0, image->size().width, image->size().height});
    setContentSize(image->size());
    // Must follow setFrame, because the width rule reads the picture's size from the frame.
    setMaxMinZoomScalesOrderWidthBounds();
  } else {
    imageView_->setHidden(true);
    progress_->setHidden(false);
    progress_->setProgressType(KRRoundProgressView::kRing);
    // The weak pointer lets the page go away before the queued call runs. showPerformImage checks
    // the state again, since the full picture may have come in meanwhile.
    std::weak_ptr<VTZoomingScrollView> weak = sharedAs<VTZoomingScrollView>();
    base::mainQueue().async([weak] {
      if (auto self = weak.lock()) self->showPerformImage();
    });
  }
  setNeedsLayout();
}

void VTZoomingScrollView::showPerformImage() {
  auto owner = browser_.lock();
  auto thumb = owner && photo_ ? owner->performImageForPhoto(photo_) : nullptr;
  // A thumbnail must never replace the full picture, though it may replace an earlier thumbnail.
  if (!thumb || (imageView_->image() && !isShowPerformImage_)) return;
  isShowPerformImage_ = true;
  imageView_->setImage(thumb);
  imageView_->setHidden(false);
  imageView_->setFrame({0, 0, thumb->size().width, thumb->size().height});
  setContentSize(thumb->size());
  setMaxMinZoomScalesForCurrentBounds();
}

void VTZoomingScrollView::displayOriginalImage() {
  setShowOrHideLoadOriginalPhotoView(false);
  // Emptying the view and the thumbnail flag gets displayImage past its early return.
  imageView_->setImage(nullptr);
  isShowPerformImage_ = false;
  displayImage();
}

void VTZoomingScrollView::displayImageFailure() {
  progress_->stopAnimating();
  progress_->setHidden(true);
}

void VTZoomingScrollView::changeProgressMode(bool spinning) {
  if (!progress_) return;
  if (spinning) {
    progress_->setProgressType(KRRoundProgressView::kRotating);
    progress_->startAnimating();
  } else {
    progress_->stopAnimating();
    progress_->setProgressType(KRRoundProgressView::kRing);
  }
}

void VTZoomingScrollView::updateDownloadingProgress(double progress) {
  if (progress_) progress_->setProgress(progress);
}

// Panel and picture are shown in turn, never together. The panel is built on the first show and
// reused after that; hiding does not create one.
void VTZoomingScrollView::setShowOrHideLoadOriginalPhotoView(bool show) {
  if (loadOriginalView_) loadOriginalView_->setHidden(!show);
  imageView_->setHidden(show);
  if (!show || loadOriginalView_) return;
  auto owner = browser_.lock();
  auto thumb = owner && photo_ ? owner->performImageForPhoto(photo_) : nullptr;
  loadOriginalView_ = KRVTLoadingOriginalImageView::make(thumb, 0);
  if (!loadOriginalView_) return;
  loadOriginalView_->setFrame(bounds());
  addSubview(loadOriginalView_);
}

// The first positive expected size is kept as the total. After (500, 2000), which reports 500 of
// 2000, a call with -1 reports 2000. Updates without a panel are dropped.
void VTZoomingScrollView::updateDownloadingOriginalProgress(int64_t receivedSize, int64_t expectedSize) {
  if (!loadOriginalView_) return;
  if (loadOriginalView_->imageSize < 1 && expectedSize > 0) loadOriginalView_->imageSize = static_cast<int>(expectedSize);
  const int64_t received = receivedSize == -1 ? loadOriginalView_->imageSize : receivedSize;
  loadOriginalView_->updateProgress(static_cast<int>(received));
}

void VTZoomingScrollView::setMaxMinZoomScalesOrderWidthBounds() {
  // At zoom 1 the frame has the picture's own size, which the rule below needs.
  resetZoom();
  if (!imageView_->image()) return;
  const auto scales = zoomScalesForWidthRule(bounds().size, imageView_->frame().size, ui::Screen::mainScreen().scale());
  if (imageView_->frame().width() <= 0 || imageView_->frame().height() <= 0) return;
  setMaximumZoomScale(scales.maximum);
  setMinimumZoomScale(scales.minimum);
  setZoomScale(scales.zoom);
  // Read again after zooming, as the zoom changes the frame's size; just the origin is put back to
  // zero.
  const auto f = imageView_->frame();
  imageView_->setFrame({0, 0, f.width(), f.height()});
  setNeedsLayout();
}

// Used for thumbnails: the whole picture fits by the smaller ratio and is not enlarged if it is
// smaller than the page both ways. On a 320 by 480 page, 640 by 480 gives min(0.5, 1) = 0.5, and
// 100 by 100 gives 1.
void VTZoomingScrollView::setMaxMinZoomScalesForCurrentBounds() {
  resetZoom();
  if (!imageView_->image()) return;
  const double W = bounds().width(), H = bounds().height();
  const auto size = imageView_->frame().size;
  if (size.width <= 0 || size.height <= 0) return;
  const double x = W / size.width, y = H / size.height;
  const double minimum = x > 1 && y > 1 ? 1 : std::min(x, y);
  const double s = vt_zooming_scroll_view::screenScaleOrOne();
  setMaximumZoomScale(2 / s);
  setMinimumZoomScale(minimum);
  setZoomScale(minimum);
  // Uses the size read before zooming: at screen scale 2 a 640 by 480 thumbnail is laid out as 320
  // by 240.
  imageView_->setFrame({0, 0, size.width / s, size.height / s});
  setNeedsLayout();
}

void VTZoomingScrollView::layoutSubviews() {
  const double W = bounds().width(), H = bounds().height();
  tapView_->setFrame(bounds());
  if (loadOriginalView_) loadOriginalView_->setFrame(bounds());
  // The origin of the bounds moves with scrolling, so it is added to keep the ring in the middle
  // of the visible part: 320 wide and scrolled by 40 gives 160 + 40 = 200.
  progress_->setCenter({std::floor(W / 2) + bounds().x(), std::floor(H / 2) + bounds().y()});
  ui::ScrollView::layoutSubviews();
  auto f = imageView_->frame();
  // Centres the picture along a side where it is smaller than the page, so 200 on 320 starts at
  // 60; a larger one starts at 0 and is scrolled.
  const double x = W > f.width() ? std::floor((W - f.width()) / 2) : 0;
  const double y = H > f.height() ? std::floor((H - f.height()) / 2) : 0;
  if (f.x() != x || f.y() != y) imageView_->setFrame({x, y, f.width(), f.height()});
}

ui::ViewPtr VTZoomingScrollView::viewForZoomingInScrollView(ui::ScrollView&) {
  if (loadOriginalView_ && !loadOriginalView_->isHidden()) return nullptr;
  return imageView_;
}

// The controls should not disappear under a moving finger; the end of the drag starts the delay
// again.
void VTZoomingScrollView::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (auto owner = browser_.lock()) owner->cancelControlHiding();
}

void VTZoomingScrollView::scrollViewDidEndDragging(ui::ScrollView&, bool) {
  if (auto owner = browser_.lock()) owner->hideControlsAfterDelay();
}

void VTZoomingScrollView::scrollViewWillBeginZooming(ui::ScrollView&, ui::View*) {
  if (auto owner = browser_.lock()) owner->cancelControlHiding();
}

// Each tap takes a new number and acts after the delay only if that number is still current. If a
// single tap takes 5 and the double tap raises it to 6, the waiting call sees 5 and does nothing.
// Of two quick single taps, the last one counts.
void VTZoomingScrollView::handleSingleTap() {
  const uint64_t generation = ++tapGeneration_;
  std::weak_ptr<VTZoomingScrollView> weak = sharedAs<VTZoomingScrollView>();
  base::mainQueue().after(kSingleTapDelay, [weak, generation] {
    auto self = weak.lock();
    if (!self || self->tapGeneration_ != generation) return;
    if (auto owner = self->browser_.lock()) owner->toggleControls();
  });
}

void VTZoomingScrollView::handleDoubleTap(ui::Point point, const ui::View& tapped) {
  // The single tap that came with this double tap is dropped.
  ++tapGeneration_;
  // At full zoom a double tap goes back to the minimum; at any other zoom it goes in.
  if (zoomScale() == maximumZoomScale()) {
    setZoomScale(minimumZoomScale(), true);
  } else {
    // The tap may have landed on the background, so its point is converted to the picture's
    // coordinates. A 1 by 1 target asks for as much zoom as the maximum allows around that point.
    const ui::Point inImage = imageView_->convertPointFrom(point, &tapped);
    zoomToRect({inImage.x, inImage.y, 1, 1}, true);
  }
  if (auto owner = browser_.lock()) owner->hideControlsAfterDelay();
}

}  // namespace parlix
