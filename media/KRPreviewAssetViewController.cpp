/*
 * Lays two bars over an embedded photo browser and keeps the title, the choose button and the
 * finish button in step with the page shown. The browser pulls its photos through Source and
 * reports page changes and taps back through it. A page change moves showIndex, which the button
 * actions and late place answers are then measured against. Choices and the original-size switch
 * are written to the picker state, which is held weakly and shared with the picker. The public
 * fields are read in viewDidLoad, so they must be filled in before the view loads.
 */
#include "media/KRPreviewAssetViewController.h"

#include "media/KRAssetViewController.h"

#include <cinttypes>
#include <cstdio>

#include "Utils/KRTextFormat.h"
#include "media/HNAssetPickerController.h"
#include "media/HNAssetPickerState.h"
#include "media/KRGeocoderUtils.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace parlix {

namespace kr_preview_asset_view_controller {
constexpr double kBarHeight = 44;
}  // namespace kr_preview_asset_view_controller

// The embedded browser's data source; holds the screen weakly.
class KRPreviewAssetViewController::Source : public KRVTPhotoBrowserDataSource {
 public:
  // The preview owns this source through source_, so a strong pointer back would keep both alive
  // for good.
  explicit Source(std::weak_ptr<KRPreviewAssetViewController> preview) : preview_(std::move(preview)) {}
  int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) override {
    auto p = preview_.lock();
    return p ? static_cast<int>(p->imagesArray.size()) : 0;
  }
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser&, int index) override {
    auto p = preview_.lock();
    if (!p || index < 0 || static_cast<size_t>(index) >= p->imagesArray.size()) return nullptr;
    // Nothing is cached here: each request reads and decodes the original again, and only the
    // picture made for the screen's size and scale goes into the photo.
    auto bytes = sys::PhotoLibrary::shared().originalData(p->imagesArray[size_t(index)]);
    auto full = bytes ? ui::Image::fromData(*bytes) : nullptr;
    const auto& screen = ui::Screen::mainScreen();
    auto image = HNAssetPickerState::fullScreenImage(full, screen.bounds().size, screen.scale());
    return image ? VTPhoto::initWithImage(image) : nullptr;
  }
  void selectedImageAtIndex(int index) override {
    if (auto p = preview_.lock()) p->selectedImageAtIndex(index);
  }
  bool tapViewAtIndex(int index) override {
    auto p = preview_.lock();
    if (p) p->tapViewAtIndex(index);
    // True means a live preview took the tap; once the preview is gone the tap counts as not
    // handled.
    return p != nullptr;
  }

 private:
  std::weak_ptr<KRPreviewAssetViewController> preview_;
};

KRPreviewAssetViewController::~KRPreviewAssetViewController() {
  // Covers a preview that is dropped without a final viewDidDisappear. After a normal pop this is
  // a second call, so tearDown must bear being repeated.
  if (previewBrowser_) previewBrowser_->tearDown();
}

std::string KRPreviewAssetViewController::originalSizeText(int64_t bytes) {
  char buffer[64];
  // The unit is picked from the raw byte count, before rounding. 1048575 is still below the M
  // limit, so it is divided by 1024 and rounds up to "1024K", while one byte more gives "1.0M".
  if (bytes < 1024)
    std::snprintf(buffer, sizeof buffer, "原图(%" PRId64 "B)", bytes);
  else if (bytes < 1048576)
    std::snprintf(buffer, sizeof buffer, "原图(%.0fK)", bytes / 1024.0);
  else
    std::snprintf(buffer, sizeof buffer, "原图(%.1fM)", bytes / 1048576.0);
  return buffer;
}

std::string KRPreviewAssetViewController::titleText(const std::optional<double>& date,
                                                    const std::optional<geo::Placemark>& placemark) {
  std::string day = date ? base::DateFormatter(kDateFormat).string(base::Date(*date)) : "";
  std::string place;
  // Either half of the place may be absent. A placemark with neither gives an empty place, so the
  // date then stands without a trailing space.
  if (placemark) place = placemark->locality.value_or("") + placemark->subLocality.value_or("");
  if (!day.empty() && !place.empty()) return day + " " + place;
  return day.empty() ? place : day;
}

void KRPreviewAssetViewController::loadView() {
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setBackgroundColor(ui::Color::black());
  setView(v);
}

void KRPreviewAssetViewController::viewDidLoad() {
  auto v = view();
  const double w = v->bounds().width(), h = v->bounds().height();
  // The button handlers are stored in buttons this screen owns, so they capture it weakly to avoid
  // a cycle.
  std::weak_ptr<KRPreviewAssetViewController> weak = sharedAs<KRPreviewAssetViewController>();
  previewContainer_ = std::make_shared<ui::View>(v->bounds());
  previewContainer_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // Added before the bars so that the browser lies beneath them and the picture can fill the whole
  // screen.
  v->addSubview(previewContainer_);

  auto head = topBar_ = std::make_shared<ui::View>(ui::Rect(0, 0, w, kr_preview_asset_view_controller::kBarHeight));
  head->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.6));
  v->addSubview(head);
  auto bottom = bottomBar_ = std::make_shared<ui::View>(ui::Rect(0, h - kr_preview_asset_view_controller::kBarHeight, w, kr_preview_asset_view_controller::kBarHeight));
  bottom->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.6));
  bottom->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleWidth);
  v->addSubview(bottom);
  // The handler's lock keeps the screen alive until the action returns, which matters for an
  // action such as backAction that pops the screen itself.
  auto button = [&](const std::shared_ptr<ui::View>& bar, ui::Rect frame, std::function<void(KRPreviewAssetViewController&)> fn) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setTitleColor(ui::Color::whiteColor());
    b->addTarget(
        b,
        [weak, fn](ui::Control&, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) fn(*self);
        },
        ui::ControlEvent::TouchUpInside);
    bar->addSubview(b);
    return b;
  };
  backBtn_ = button(head, {5, 0, 50, kr_preview_asset_view_controller::kBarHeight}, [](KRPreviewAssetViewController& s) { s.backAction(); });
  backBtn_->setTitle("返回");
  titleLabel_ = std::make_shared<ui::Label>(ui::Rect(60, 0, w - 120, kr_preview_asset_view_controller::kBarHeight));
  titleLabel_->setTextColor(ui::Color::whiteColor());
  titleLabel_->setTextAlignment(ui::TextAlignment::Center);
  head->addSubview(titleLabel_);
  titleRightBtn_ = button(head, {w - 44, 0, 44, kr_preview_asset_view_controller::kBarHeight},
                          [](KRPreviewAssetViewController& s) { s.updateImageSelectedAction(); });
  titleRightBtn_->setAccessibilityLabel("choose picture");
  originalImageButton_ = button(bottom, {5, 0, 120, kr_preview_asset_view_controller::kBarHeight},
                                [](KRPreviewAssetViewController& s) { s.showOriginalImageInfoAction(); });
  originalImageButton_->setAccessibilityLabel("original size");
  originalLabel_ = std::make_shared<ui::Label>(ui::Rect(10, 0, 120, kr_preview_asset_view_controller::kBarHeight));
  originalLabel_->setTextColor(ui::Color::gray());
  originalLabel_->setText(std::string(kOriginalTitle));
  // The label lies over the original-size button (x 10 to 130 over 5 to 125), so it must let
  // touches through or the button would hardly be reachable.
  originalLabel_->setUserInteractionEnabled(false);
  bottom->addSubview(originalLabel_);
  finishBtn_ = button(bottom, {w - 110, 0, 100, kr_preview_asset_view_controller::kBarHeight},
                      [](KRPreviewAssetViewController& s) { s.finishSelectedAction(); });

  auto state = assetPickerState.lock();
  // Hiding the label also switches off the size lookup, because setOriginalImageState returns at
  // once while it is hidden.
  const bool offersOriginal = state && state->previewAssetType == 1;
  originalImageButton_->setHidden(!offersOriginal);
  originalLabel_->setHidden(!offersOriginal);
  if (offersOriginal) originalImageButton_->setSelected(state->isResolutionImage);

  source_ = std::make_shared<Source>(weak);
  previewBrowser_ = KRVTPhotoBrowser::initWithDelegate(source_);
  previewBrowser_->setDisplayActionButton(false);
  previewBrowser_->setIsSubView(true);
  previewBrowser_->setOwnerViewController(sharedAs<KRPreviewAssetViewController>());
  previewBrowser_->setInitialPageIndex(showIndex);
  auto browserView = previewBrowser_->view();
  browserView->setFrame(previewContainer_->bounds());
  previewContainer_->addSubview(browserView);

  // The picture shown is chosen at once when the limit allows.
  const int limit = state ? state->maxSelectNum : 0;
  const bool chosen = state && showIndex >= 0 && static_cast<size_t>(showIndex) < imagesArray.size() &&
                      state->isSelected(imagesArray[size_t(showIndex)]);
  // A limit below 1 means no limit. With a limit of 1 and one picture already chosen, atLimit is
  // true.
  const bool atLimit = state && limit >= 1 && state->selectedCount() >= static_cast<size_t>(limit);
  // needChange toggles, so it is passed only for a picture not yet chosen; otherwise opening a
  // chosen picture would unchoose it. Leaving it false at the limit also keeps the limit alert
  // from appearing on opening.
  updateSelectedButtonImage(showIndex, !chosen && !atLimit);
  updateImageInfo(showIndex);
}

void KRPreviewAssetViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  bars_.enterHidden(*this, animated);
}

void KRPreviewAssetViewController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  bars_.leave(*this);
}

void KRPreviewAssetViewController::tapViewAtIndex(int) {
  const double h = view()->bounds().height();
  auto top = topBar_, bottom = bottomBar_;
  // isShowing_ flips only when the slide completes, so a tap during the slide reads the old value
  // and repeats the same direction.
  const bool hide = isShowing_;
  std::weak_ptr<KRPreviewAssetViewController> weak = sharedAs<KRPreviewAssetViewController>();
  ui::View::animate(
      kBarsSlideDuration,
      [top, bottom, hide, h] {
        // The bars move just past the edges and keep their size: on a view 800 high the top bar
        // goes from y 0 to -44 and the bottom bar from 756 to 800.
        auto t = top->frame(), b = bottom->frame();
        top->setFrame({t.x(), hide ? -t.height() : 0, t.width(), t.height()});
        bottom->setFrame({b.x(), hide ? h : h - b.height(), b.width(), b.height()});
      },
      [weak, hide](bool) {
        if (auto self = weak.lock()) self->isShowing_ = !hide;
      });
}

void KRPreviewAssetViewController::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  // Being covered by another screen also ends here, and the browser must survive that, so it is
  // torn down only when this screen is really leaving.
  if ((isMovingFromParentViewController() || isBeingDismissed()) && previewBrowser_) previewBrowser_->tearDown();
}

// With needChange the picture's choice is toggled first; without it the choose and finish buttons
// are only redrawn from the picker state. Out-of-range pages and a picker state that is gone leave
// everything as it was.
void KRPreviewAssetViewController::updateSelectedButtonImage(int index, bool needChange) {
  if (index < 0 || static_cast<size_t>(index) >= imagesArray.size()) return;
  auto state = assetPickerState.lock();
  if (!state) return;
  const auto& asset = imagesArray[size_t(index)];
  const int limit = state->maxSelectNum;
  if (needChange) {
    const bool chosen = state->isSelected(asset);
    // Only adding is limited: a chosen picture can still be unchosen when the limit is reached.
    // The refusal returns before the refresh flag is set, so it does not count as a change.
    if (!chosen && limit >= 1 && state->selectedCount() >= static_cast<size_t>(limit)) {
      const std::string message = KRTextFormat::withNumbers(HNAssetPickerController::kLimitMessageFormat, {limit});
      // One alert is kept and reused, so repeated taps at the limit do not stack alerts.
      if (!limitAlert_)
        limitAlert_ = ui::AlertView::make("", message, std::string(HNAssetPickerController::kLimitButtonTitle));
      limitAlert_->setMessage(message);
      if (!limitAlert_->isVisible()) limitAlert_->show();
      return;
    }
    // The automatic choice on opening passes here too, so going back then reports a refresh even
    // if the user tapped nothing.
    isNeedRefresh_ = true;
    state->changeSelectionState(!chosen, asset);
  }
  // The state is asked again here, since the toggle above may have made the earlier answer stale.
  titleRightBtn_->setImage(ui::Image::named(state->isSelected(asset) ? kChooseImage : kUnchooseImage));
  const size_t count = state->selectedCount();
  finishBtn_->setEnabled(count >= 1);
  finishBtn_->setTitle(KRAssetViewController::finishTitle(count, limit));
}

void KRPreviewAssetViewController::updateImageInfo(int index) {
  if (index < 0 || static_cast<size_t>(index) >= imagesArray.size()) return;
  auto state = assetPickerState.lock();
  // With original size switched on, each new page has to look up its own byte size.
  if (state && state->isResolutionImage) setOriginalImageState(kOriginalReading);
  auto info = sys::PhotoLibrary::shared().info(imagesArray[size_t(index)]);
  // A place is requested only when both coordinates are known; otherwise the title stays with the
  // date alone.
  if (info && info->latitude && info->longitude) {
    std::weak_ptr<KRPreviewAssetViewController> weak = sharedAs<KRPreviewAssetViewController>();
    KRGeocoderUtils::shareInstance().reGeocoderLocationFromCLLocation(
        {*info->latitude, *info->longitude}, [weak, index](const std::optional<geo::Placemark>& placemark) {
          // The index travels with the request so that updateTitle can tell which page the answer
          // belongs to.
          auto self = weak.lock();
          if (self && placemark) self->updateTitle(placemark, index);
        });
  }
  updateTitle(std::nullopt, index);
}

void KRPreviewAssetViewController::updateTitle(const std::optional<geo::Placemark>& placemark, int index) {
  // A late answer for a page the user has left changes nothing.
  if (index != showIndex || index < 0 || static_cast<size_t>(index) >= imagesArray.size()) return;
  auto info = sys::PhotoLibrary::shared().info(imagesArray[size_t(index)]);
  // A picture the library has no info for gets no date, so the title may be just the place or
  // empty.
  titleLabel_->setText(titleText(info ? std::optional<double>(info->date) : std::nullopt, placemark));
}

void KRPreviewAssetViewController::setOriginalImageState(int state) {
  if (originalLabel_->isHidden()) return;
  originalImageState_ = state;
  if (state == kOriginalOff) {
    originalLabel_->setText(std::string(kOriginalTitle));
    originalLabel_->setTextColor(ui::Color::gray());
  } else if (state == kOriginalReading) {
    // The text drops back to the plain title, so the previous picture's size is not left standing
    // during the lookup.
    originalLabel_->setText(std::string(kOriginalTitle));
    const int index = showIndex;
    std::weak_ptr<KRPreviewAssetViewController> weak = sharedAs<KRPreviewAssetViewController>();
    // The lookup runs on a later turn of the main queue, which lets the caller finish first. The
    // page is captured now and its range checked again then.
    base::mainQueue().async([weak, index] {
      auto self = weak.lock();
      if (!self || index < 0 || static_cast<size_t>(index) >= self->imagesArray.size()) return;
      auto info = sys::PhotoLibrary::shared().info(self->imagesArray[size_t(index)]);
      self->originalImageSize_ = info ? static_cast<int64_t>(info->byteSize) : 0;
      // If the user switched original size off before this ran, the state is no longer reading and
      // the label stays gray.
      if (self->originalImageState_ == kOriginalReading) self->setOriginalImageState(kOriginalShown);
    });
  } else {
    originalLabel_->setTextColor(ui::Color::whiteColor());
    originalLabel_->setText(originalSizeText(originalImageSize_));
  }
}

void KRPreviewAssetViewController::updateImageSelectedAction() { updateSelectedButtonImage(showIndex, true); }

void KRPreviewAssetViewController::finishSelectedAction() {
  // Nothing is popped or dismissed here; leaving the screen is up to the block.
  if (finishSelectedImageBlock) finishSelectedImageBlock();
}

void KRPreviewAssetViewController::backAction() {
  // The refresh goes out before the pop, and once however many choices were changed.
  if (isNeedRefresh_ && refreshBlock) refreshBlock(true);
  if (auto nav = navigationController()) nav->popViewController(true);
}

void KRPreviewAssetViewController::showOriginalImageInfoAction() {
  auto state = assetPickerState.lock();
  if (!state) return;
  // The button still holds the old value here. Label, button and picker state are all set from its
  // opposite, so the three agree afterwards.
  const bool wasSelected = originalImageButton_->isSelected();
  setOriginalImageState(wasSelected ? kOriginalOff : kOriginalReading);
  originalImageButton_->setSelected(!wasSelected);
  state->isResolutionImage = !wasSelected;
}

void KRPreviewAssetViewController::selectedImageAtIndex(int index) {
  // showIndex has to move first: updateTitle ignores an index that differs from it, and the size
  // lookup reads it. Paging alone passes needChange as false, so it never changes a choice.
  showIndex = index;
  updateSelectedButtonImage(index, false);
  updateImageInfo(index);
}

}  // namespace parlix
