#include "media/KRVTPhotoBrowser.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Dispatch.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace parlix {

namespace {
constexpr double kBarHeight = 44;
}

std::shared_ptr<KRVTPhotoBrowser> KRVTPhotoBrowser::initWithDelegate(
    std::shared_ptr<KRVTPhotoBrowserDataSource> dataSource) {
  auto browser = std::make_shared<KRVTPhotoBrowser>();
  browser->dataSource_ = std::move(dataSource);
  return browser;
}

void KRVTPhotoBrowser::setDisplayActionButton(bool display) {
  displayActionButton_ = display;
  if (actionButton_) actionButton_->setHidden(!display);
}

int KRVTPhotoBrowser::numberOfPhotos() {
  auto source = dataSource_;
  return source ? std::max(0, source->numberOfPhotosInPhotoBrowser(*this)) : 0;
}

void KRVTPhotoBrowser::setInitialPageIndex(int index) {
  const int count = numberOfPhotos();
  // With no pictures there is no last index to fall back to.
  currentIndex_ = count == 0 ? 0 : std::clamp(index, 0, count - 1);
}

void KRVTPhotoBrowser::loadView() {
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setBackgroundColor(ui::Color::black());
  setView(v);
}

void KRVTPhotoBrowser::viewDidLoad() {
  auto v = view();
  const double w = v->bounds().width(), h = v->bounds().height();
  imageView_ = std::make_shared<ui::ImageView>(ui::Rect(0, kBarHeight, w, h - 2 * kBarHeight));
  imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  v->addSubview(imageView_);
  progressLabel_ = std::make_shared<ui::Label>(ui::Rect(0, h / 2 - 10, w, 20));
  progressLabel_->setTextColor(ui::Color::whiteColor());
  progressLabel_->setTextAlignment(ui::TextAlignment::Center);
  progressLabel_->setHidden(true);
  v->addSubview(progressLabel_);
  pageLabel_ = std::make_shared<ui::Label>(ui::Rect(0, h - kBarHeight, w, kBarHeight));
  pageLabel_->setTextColor(ui::Color::whiteColor());
  pageLabel_->setTextAlignment(ui::TextAlignment::Center);
  v->addSubview(pageLabel_);

  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  doneButton_ = std::make_shared<ui::Button>(ui::Rect(10, 0, 60, kBarHeight));
  doneButton_->setTitle("完成");
  doneButton_->addTarget(
      doneButton_,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->close();
      },
      ui::ControlEvent::TouchUpInside);
  v->addSubview(doneButton_);
  actionButton_ = std::make_shared<ui::Button>(ui::Rect(w - 70, 0, 60, kBarHeight));
  actionButton_->setTitle("...");
  actionButton_->setAccessibilityLabel("photo actions");
  actionButton_->setHidden(!displayActionButton_);
  actionButton_->addTarget(
      actionButton_,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->showActionSheet();
      },
      ui::ControlEvent::TouchUpInside);
  v->addSubview(actionButton_);
}

void KRVTPhotoBrowser::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  if (numberOfPhotos() == 0) {
    // Nothing to show: leave once the appearance has run.
    std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
    base::mainQueue().async([weak] {
      if (auto self = weak.lock()) self->close();
    });
    return;
  }
  if (!currentPhoto_) showPhotoAtIndex(currentIndex_);
}

void KRVTPhotoBrowser::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  closing_ = isMovingFromParentViewController() || isBeingDismissed();
}

void KRVTPhotoBrowser::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  if (!closing_) return;
  // Closed: the data source (which may keep this browser) and the pages go;
  // this browser stays alive until the function is done with it.
  auto keepAlive = sharedAs<KRVTPhotoBrowser>();
  dataSource_.reset();
  currentPhoto_.reset();
  currentImage_.reset();
  ++pageGeneration_;
  if (imageView_) imageView_->setImage(nullptr);
}

void KRVTPhotoBrowser::close() {
  if (auto nav = navigationController())
    nav->popViewController(false);
  else
    dismissViewController(false);
}

void KRVTPhotoBrowser::showPhotoAtIndex(int index) {
  auto source = dataSource_;
  if (!source || index < 0 || index >= source->numberOfPhotosInPhotoBrowser(*this)) return;
  if (!isViewLoaded()) (void)view();
  currentIndex_ = index;
  const uint64_t generation = ++pageGeneration_;
  currentPhoto_ = source->photoBrowserPhotoAtIndex(*this, index);
  currentImage_ = source->performImageForIndex(index);
  layoutPage();
  if (!currentPhoto_) return;
  if (currentPhoto_->filePath()) {
    showImageFile(currentPhoto_->filePath());
    return;
  }
  auto loader = currentPhoto_->delegate.lock();
  if (!loader) return;
  progressLabel_->setHidden(false);
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  loader->VTPhotoAsyncLoadImage(
      *currentPhoto_,
      [weak, generation](double progress) {
        auto self = weak.lock();
        if (!self || self->pageGeneration_ != generation) return;
        self->progressLabel_->setText(std::to_string(static_cast<int>(std::lround(progress * 100))) + "%");
      },
      [weak, generation](const std::optional<std::string>& path) {
        auto self = weak.lock();
        if (!self || self->pageGeneration_ != generation) return;
        self->progressLabel_->setHidden(true);
        if (self->currentPhoto_ && path) self->currentPhoto_->setPhotoPath(path);
        self->showImageFile(path);
      });
}

void KRVTPhotoBrowser::showImageFile(const std::optional<std::string>& path) {
  auto image = path ? ui::Image::fromFile(*path) : nullptr;
  currentImage_ = image && image->hasPixels() ? image : nullptr;
  if (imageView_) imageView_->setImage(currentImage_);
}

void KRVTPhotoBrowser::layoutPage() {
  if (imageView_) imageView_->setImage(currentImage_);
  if (progressLabel_) {
    progressLabel_->setText("");
    progressLabel_->setHidden(true);
  }
  if (pageLabel_) pageLabel_->setText(std::to_string(currentIndex_ + 1) + "/" + std::to_string(numberOfPhotos()));
}

void KRVTPhotoBrowser::showActionSheet() {
  auto source = dataSource_;
  if (!source) return;
  auto sheet = ui::ActionSheet::make("", std::string(kCancelTitle), "", source->actionSheetTitlesInPhotoBrowser(*this));
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  sheet->setHandler([weak](ui::ActionSheet& s, int index) {
    auto self = weak.lock();
    if (!self || index == s.cancelButtonIndex()) return;
    self->actionSheetClickedAt(index - s.firstOtherButtonIndex());
  });
  sheet->showInView(view());
}

void KRVTPhotoBrowser::actionSheetClickedAt(int index) {
  auto source = dataSource_;
  if (!source) return;
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  source->photoBrowserActionSheetAtIndex(*this, index, currentImage_,
                                         [weak](const std::optional<base::Error>& error) {
                                           if (auto self = weak.lock()) self->lastActionError_ = error;
                                         });
}

}  // namespace parlix
