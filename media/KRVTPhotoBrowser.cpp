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
#include "platform/sys/PhotoLibrary.h"

namespace parlix {

namespace {
constexpr double kBarHeight = 44;
constexpr double kDotsWidth = 38, kDotsHeight = 36;
constexpr double kPageLabelWidth = 100, kPageLabelHeight = 21;
constexpr double kOriginalButtonWidth = 252, kOriginalButtonHeight = 37, kOriginalButtonBottom = 30;

std::string pageText(int index, int count) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%i / %i", index + 1, count);
  return buffer;
}

const VTPhoto* photoOf(const base::Notification& n) {
  if (auto p = std::any_cast<std::shared_ptr<VTPhoto>>(&n.object)) return p->get();
  return nullptr;
}
}  // namespace

std::shared_ptr<KRVTPhotoBrowser> KRVTPhotoBrowser::initWithDelegate(
    std::shared_ptr<KRVTPhotoBrowserDataSource> dataSource) {
  auto browser = std::make_shared<KRVTPhotoBrowser>();
  browser->dataSource_ = std::move(dataSource);
  browser->observePhotos();
  return browser;
}

KRVTPhotoBrowser::~KRVTPhotoBrowser() {
  for (auto token : observers_) base::NotificationCenter::defaultCenter().removeObserver(token);
  for (auto& photo : slots_)
    if (photo) photo->unloadUnderlyingImage();
}

void KRVTPhotoBrowser::observePhotos() {
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  auto on = [&](std::string_view name, std::function<void(KRVTPhotoBrowser&, const base::Notification&)> fn) {
    observers_.push_back(center.addObserver(std::string(name), nullptr, [weak, fn](const base::Notification& n) {
      if (auto self = weak.lock()) fn(*self, n);
    }));
  };
  on(VTPhoto::kLoadingDidEndNotification, [](KRVTPhotoBrowser& self, const base::Notification& n) {
    auto page = self.pageDisplayingPhoto(photoOf(n));
    if (!page) return;
    const bool current = page == self.pageDisplayedAtIndex(self.currentIndex_);
    if (page->photo()->underlyingImage()) {
      page->displayImage();
      self.loadAdjacentPhotosIfNecessary(page->photo());
    } else {
      page->displayImageFailure();
    }
    if (current) self.progressLabel_->setHidden(true);
  });
  on(VTPhoto::kLoadingProgressNotification, [](KRVTPhotoBrowser& self, const base::Notification& n) {
    auto page = self.pageDisplayingPhoto(photoOf(n));
    if (!page || !n.userInfo.is_object() || !n.userInfo.contains(VTPhoto::kProgressKey)) return;
    const double progress = n.userInfo[std::string(VTPhoto::kProgressKey)].get<double>();
    page->updateDownloadingProgress(progress);
    if (page == self.pageDisplayedAtIndex(self.currentIndex_) && progress > 0.01) {
      self.progressLabel_->setText(std::to_string(static_cast<int>(std::lround(progress * 100))) + "%");
      self.progressLabel_->setHidden(false);
    }
  });
  on(VTPhoto::kLoadingOriginalProgressNotification, [](KRVTPhotoBrowser& self, const base::Notification& n) {
    auto page = self.pageDisplayingPhoto(photoOf(n));
    if (!page || !n.userInfo.is_object() || !n.userInfo.contains(VTPhoto::kReceivedSizeKey)) return;
    const int64_t received = n.userInfo[std::string(VTPhoto::kReceivedSizeKey)].get<int64_t>();
    const int64_t expected = n.userInfo.value(std::string(VTPhoto::kExpectedSizeKey), int64_t(0));
    const bool current = page == self.pageDisplayedAtIndex(self.currentIndex_);
    if (received < 0) {
      page->updateDownloadingProgress(1);
      if (current) self.progressLabel_->setHidden(true);
      return;
    }
    if (expected <= 0) return;
    const double fraction = double(received) / double(expected);
    page->updateDownloadingProgress(fraction);
    if (current) {
      self.progressLabel_->setText(std::to_string(static_cast<int>(std::lround(fraction * 100))) + "%");
      self.progressLabel_->setHidden(false);
    }
  });
  on(VTPhoto::kLoadingOriginalDidEndNotification, [](KRVTPhotoBrowser& self, const base::Notification& n) {
    if (auto page = self.pageDisplayingPhoto(photoOf(n))) page->displayOriginalImage();
  });
  on(VTPhoto::kLoadingModeNotification, [](KRVTPhotoBrowser& self, const base::Notification& n) {
    auto page = self.pageDisplayingPhoto(photoOf(n));
    if (!page || !n.userInfo.is_object() || !n.userInfo.contains(VTPhoto::kModeKey)) return;
    page->changeProgressMode(n.userInfo[std::string(VTPhoto::kModeKey)].get<bool>());
  });
}

void KRVTPhotoBrowser::setDisplayActionButton(bool display) {
  displayActionButton_ = display;
  if (actionButton_) actionButton_->setHidden(!display);
}

int KRVTPhotoBrowser::numberOfPhotos() {
  if (photoCount_ < 0) photoCount_ = dataSource_ ? std::max(0, dataSource_->numberOfPhotosInPhotoBrowser(*this)) : 0;
  return photoCount_;
}

void KRVTPhotoBrowser::setInitialPageIndex(int index) {
  const int count = numberOfPhotos();
  // With no pictures there is no last index to fall back to.
  currentIndex_ = count == 0 ? 0 : std::clamp(index, 0, count - 1);
  if (isViewLoaded()) showPhotoAtIndex(currentIndex_);
}

std::shared_ptr<VTPhoto> KRVTPhotoBrowser::photoAtIndex(int index) {
  if (index < 0 || static_cast<size_t>(index) >= slots_.size()) return nullptr;
  auto& slot = slots_[static_cast<size_t>(index)];
  if (!slot && dataSource_) slot = dataSource_->photoBrowserPhotoAtIndex(*this, index);
  return slot;
}

std::shared_ptr<VTPhoto> KRVTPhotoBrowser::currentPhoto() { return photoAtIndex(currentIndex_); }

ui::ImagePtr KRVTPhotoBrowser::currentImage() {
  auto photo = currentPhoto();
  return photo ? photo->underlyingImage() : nullptr;
}

std::shared_ptr<ui::ImageView> KRVTPhotoBrowser::imageView() const {
  auto page = pageDisplayedAtIndex(currentIndex_);
  return page ? page->photoImageView() : nullptr;
}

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

void KRVTPhotoBrowser::viewDidLoad() {
  auto v = view();
  const double w = v->bounds().width(), h = v->bounds().height();
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  pagingView_ = std::make_shared<ui::ScrollView>(ui::Rect(-kPagePadding, 0, w + 2 * kPagePadding, h));
  pagingView_->setPagingEnabled(true);
  pagingView_->setBackgroundColor(ui::Color::black());
  pagingView_->setShowsHorizontalScrollIndicator(false);
  pagingView_->setShowsVerticalScrollIndicator(false);
  pagingView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  pagingView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(sharedAs<KRVTPhotoBrowser>()));
  v->addSubview(pagingView_);
  // The operation sheet on a long press, as it begins; an embedded browser has none.
  if (!isSubView_) {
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

  originalButton_ = std::make_shared<ui::Button>(
      ui::Rect((w - kOriginalButtonWidth) / 2, h - kOriginalButtonHeight - kOriginalButtonBottom, kOriginalButtonWidth,
               kOriginalButtonHeight));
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

  auto doneButton = std::make_shared<ui::Button>(ui::Rect(10, 0, 60, kBarHeight));
  doneButton->setTitle("完成");
  doneButton->addTarget(
      doneButton,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->close();
      },
      ui::ControlEvent::TouchUpInside);
  doneButton_ = doneButton;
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
  if (isSubView_) {
    doneButton_->setHidden(true);
    actionButton_->setHidden(true);
  }
  reloadData();
}

void KRVTPhotoBrowser::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  if (numberOfPhotos() == 0) {
    // Nothing to show: leave once the appearance has run.
    std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
    base::mainQueue().async([weak] {
      if (auto self = weak.lock()) self->close();
    });
  }
}

void KRVTPhotoBrowser::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  closing_ = isMovingFromParentViewController() || isBeingDismissed();
}

void KRVTPhotoBrowser::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  if (!closing_) return;
  tearDown();
}

void KRVTPhotoBrowser::tearDown() {
  // The data source (which may keep this browser) and the pages go; this
  // browser stays alive until the function is done with it.
  auto keepAlive = sharedAs<KRVTPhotoBrowser>();
  dataSource_.reset();
  unloadAllPhotos();
  slots_.clear();
  for (auto& page : visiblePages_) page->removeFromSuperview();
  visiblePages_.clear();
  recycledPages_.clear();
}

void KRVTPhotoBrowser::close() {
  if (auto nav = navigationController())
    nav->popViewController(false);
  else
    dismissViewController(false);
}

void KRVTPhotoBrowser::unloadAllPhotos() {
  for (auto& photo : slots_)
    if (photo) photo->unloadUnderlyingImage();
}

void KRVTPhotoBrowser::reloadData() {
  photoCount_ = -1;
  const int count = numberOfPhotos();
  unloadAllPhotos();
  slots_.clear();
  if (count == 0) {
    if (isViewLoaded() && view()->window()) close();
    return;
  }
  slots_.resize(static_cast<size_t>(count));
  if (currentIndex_ >= count) currentIndex_ = count - 1;
  performLayout();
}

ui::Rect KRVTPhotoBrowser::frameForPageAtIndex(int index) const {
  const ui::Rect bounds = pagingView_->bounds();
  return {bounds.width() * index + kPagePadding, 0, bounds.width() - 2 * kPagePadding, bounds.height()};
}

void KRVTPhotoBrowser::performLayout() {
  if (!pagingView_) return;
  performingLayout_ = true;
  for (auto& page : visiblePages_) page->removeFromSuperview();
  visiblePages_.clear();
  recycledPages_.clear();
  const ui::Rect bounds = pagingView_->bounds();
  pagingView_->setContentSize({bounds.width() * numberOfPhotos(), bounds.height()});
  pagingView_->setContentOffset({bounds.width() * currentIndex_, 0});
  updateNavigation();
  tilePages();
  didStartViewingPageAtIndex(currentIndex_);
  checkOriginalButtonState(currentIndex_);
  performingLayout_ = false;
}

void KRVTPhotoBrowser::viewWillLayoutSubviews() {
  ui::ViewController::viewWillLayoutSubviews();
  if (!pagingView_ || numberOfPhotos() == 0) return;
  performingLayout_ = true;
  const ui::Rect bounds = pagingView_->bounds();
  pagingView_->setContentSize({bounds.width() * numberOfPhotos(), bounds.height()});
  for (auto& page : visiblePages_) {
    page->setFrame(frameForPageAtIndex(page->tag() - kPageTagBase));
    page->setMaxMinZoomScalesOrderWidthBounds();
  }
  pagingView_->setContentOffset({bounds.width() * currentIndex_, 0});
  performingLayout_ = false;
}

void KRVTPhotoBrowser::tilePages() {
  const int count = numberOfPhotos();
  if (count == 0 || !pagingView_) return;
  const ui::Rect visible = pagingView_->bounds();
  const double width = visible.width();
  if (width <= 0) return;
  // Signed all the way: a count of 0 or a bounds left of 0 never wraps.
  int first = static_cast<int>(std::floor((visible.x() + 2 * kPagePadding) / width));
  int last = static_cast<int>(std::floor((visible.x() + width - 2 * kPagePadding - 1) / width));
  first = std::clamp(first, 0, count - 1);
  last = std::clamp(last, 0, count - 1);
  for (auto it = visiblePages_.begin(); it != visiblePages_.end();) {
    const int index = (*it)->tag() - kPageTagBase;
    if (index < first || index > last) {
      (*it)->prepareForReuse();
      (*it)->removeFromSuperview();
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
    page->setTag(index + kPageTagBase);
    visiblePages_.push_back(page);
    pagingView_->addSubview(page);
    page->setPhoto(photoAtIndex(index));
  }
}

std::shared_ptr<VTZoomingScrollView> KRVTPhotoBrowser::pageDisplayedAtIndex(int index) const {
  for (const auto& page : visiblePages_)
    if (page->tag() - kPageTagBase == index) return page;
  return nullptr;
}

std::shared_ptr<VTZoomingScrollView> KRVTPhotoBrowser::pageDisplayingPhoto(const VTPhoto* photo) const {
  if (!photo) return nullptr;
  for (const auto& page : visiblePages_)
    if (page->photo().get() == photo) return page;
  return nullptr;
}

int KRVTPhotoBrowser::indexOfPhoto(const VTPhoto* photo) const {
  if (auto page = pageDisplayingPhoto(photo)) return page->tag() - kPageTagBase;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].get() == photo) return static_cast<int>(i);
  return -1;
}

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
}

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

ui::ImagePtr KRVTPhotoBrowser::imageForPhoto(const std::shared_ptr<VTPhoto>& photo) {
  if (!photo) return nullptr;
  if (auto image = photo->underlyingImage()) return image;
  photo->loadUnderlyingImageAndNotify();
  return nullptr;
}

ui::ImagePtr KRVTPhotoBrowser::performImageForPhoto(const std::shared_ptr<VTPhoto>& photo) {
  const int index = indexOfPhoto(photo.get());
  return index >= 0 && dataSource_ ? dataSource_->performImageForIndex(index) : nullptr;
}

void KRVTPhotoBrowser::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (performingLayout_ || &scrollView != pagingView_.get()) return;
  tilePages();
  const double width = pagingView_->bounds().width();
  if (width <= 0 || numberOfPhotos() == 0) return;
  const int index = std::clamp(static_cast<int>(std::floor(pagingView_->bounds().midX() / width)), 0,
                               numberOfPhotos() - 1);
  if (index == currentIndex_) return;
  currentIndex_ = index;
  progressLabel_->setHidden(true);
  didStartViewingPageAtIndex(index);
  checkOriginalButtonState(index);
}

void KRVTPhotoBrowser::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
  if (&scrollView != pagingView_.get()) return;
  updateNavigation();
  if (dataSource_) dataSource_->selectedImageAtIndex(currentIndex_);
}

void KRVTPhotoBrowser::updateNavigation() {
  if (isSubView_) return;
  const int count = numberOfPhotos();
  auto v = view();
  const double w = v->bounds().width(), h = v->bounds().height();
  if (count < 2) {
    setTitle("");
    if (pageControl_) pageControl_->setHidden(true);
    if (pageLabel_) pageLabel_->setHidden(true);
    return;
  }
  if (!pageControl_) {
    pageControl_ = std::make_shared<ui::PageControl>();
    pageControl_->setFrame({(w - kDotsWidth) / 2, h - kDotsHeight, kDotsWidth, kDotsHeight});
    pageControl_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
                                      ui::Autoresizing::FlexibleTopMargin);
    pageLabel_ = std::make_shared<ui::Label>(
        ui::Rect((w - kPageLabelWidth) / 2, h - kPageLabelHeight, kPageLabelWidth, kPageLabelHeight));
    pageLabel_->setTextColor(ui::Color::whiteColor());
    pageLabel_->setTextAlignment(ui::TextAlignment::Center);
    pageLabel_->setFont(ui::Font::systemFont(13));
    pageLabel_->setAutoresizingMask(pageControl_->autoresizingMask());
    v->addSubview(pageControl_);
    v->addSubview(pageLabel_);
  }
  const bool dots = count < kPageLabelFromCount;
  pageControl_->setHidden(!dots);
  pageLabel_->setHidden(dots);
  pageControl_->setNumberOfPages(count);
  pageControl_->setCurrentPage(currentIndex_);
  pageLabel_->setText(pageText(currentIndex_, count));
  setTitle(std::to_string(currentIndex_ + 1) + " of " + std::to_string(count));
}

void KRVTPhotoBrowser::checkOriginalButtonState(int index) {
  if (!originalButton_) return;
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

bool KRVTPhotoBrowser::isLoadingOriginalPhoto(const std::shared_ptr<VTPhoto>& photo) const {
  return photo && photo->originalPhotoUrl &&
         std::find(hasShowOriginalPhotoArray_.begin(), hasShowOriginalPhotoArray_.end(), *photo->originalPhotoUrl) !=
             hasShowOriginalPhotoArray_.end();
}

void KRVTPhotoBrowser::showOriginalPhoto() {
  auto photo = currentPhoto();
  if (!photo || !photo->originalPhotoUrl || isLoadingOriginalPhoto(photo)) return;
  hasShowOriginalPhotoArray_.push_back(*photo->originalPhotoUrl);
  if (originalButton_) originalButton_->setHidden(true);
  photo->loadOriginalPhotoAndNotify();
}

void KRVTPhotoBrowser::showPhotoAtIndex(int index) {
  if (index < 0 || index >= numberOfPhotos()) return;
  if (!isViewLoaded()) (void)view();
  currentIndex_ = index;
  performLayout();
}

void KRVTPhotoBrowser::showActionSheet() {
  auto source = dataSource_;
  if (!source) return;
  auto titles = source->actionSheetTitlesInPhotoBrowser(*this);
  const int delegateTitles = static_cast<int>(titles.size());
  titles.push_back(std::string(kSaveTitle));
  auto sheet = ui::ActionSheet::make("", std::string(kCancelTitle), "", titles);
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  sheet->setHandler([weak, delegateTitles](ui::ActionSheet& s, int index) {
    auto self = weak.lock();
    if (!self || index == s.cancelButtonIndex()) return;
    const int chosen = index - s.firstOtherButtonIndex();
    if (chosen == delegateTitles)
      self->savePhoto();
    else
      self->actionSheetClickedAt(chosen);
  });
  sheet->showInView(view());
}

void KRVTPhotoBrowser::savePhoto() {
  if (sys::PhotoLibrary::shared().isAccessDenied()) {
    utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::documentOfAssetsLibraryDenied());
    return;
  }
  if (!currentImage()) return;
  if (!hud_) {
    hud_ = ui::ProgressHUD::showHUDAddedTo(view(), false);
    hud_->removeFromSuperviewOnHide = false;
  }
  hud_->setMode(ui::ProgressHUDMode::Indeterminate);
  hud_->setLabelText(std::string(kSavingText));
  hud_->show(false);
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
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
  if (photo->originalPhotoUrl) data = KRCommonUtils::getImageDataFromSDImageCache(*photo->originalPhotoUrl);
  if (!data && photo->filePath()) data = base::file::readData(*photo->filePath());
  if (!data) data = image->jpegData(1.0);
  base::Error error;
  const bool saved = KRCommonUtils::writeImageDataToSavedPhotosAlbum(*data, &error).has_value();
  showProgressHUDCompleteMessage(saved ? kSavedText : kSaveFailedText);
}

void KRVTPhotoBrowser::answerForwardSheet(int buttonIndex,
                                          const std::function<void(const std::optional<base::Error>&)>& completion) {
  if (buttonIndex == 0) {
    if (completion) completion(std::nullopt);
    transpordImage();
    return;
  }
  if (completion) completion(base::Error::make(std::string(kNotImplementedDomain), 0, ""));
}

void KRVTPhotoBrowser::transpordImage() {
  ++transpordCount_;
  if (!currentImage()) {
    showProgressHUDCompleteMessage(kNotDownloadedText);
    return;
  }
  auto chooser = std::make_shared<KRRootSelectorViewController>();
  chooser->setDelegate(std::static_pointer_cast<KRRootSelectorDelegate>(sharedAs<KRVTPhotoBrowser>()));
  chooser->setSelectType(KRRootSelectorViewController::kSelectTypeForward);
  presentViewController(chooser, true);
}

void KRVTPhotoBrowser::rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                                    const KRRootSelection& selectedObject) {
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  if (std::holds_alternative<std::monostate>(selectedObject)) {
    dismissViewController(true);
    return;
  }
  auto image = currentImage();
  if (!image) {
    showProgressHUDCompleteMessage(kNotDownloadedText);
    return;
  }
  std::shared_ptr<KRGroupInfo> group;
  KRShareBySendMsgUtils::ConversationPtr conversation = std::visit(
      [&](const auto& object) -> KRShareBySendMsgUtils::ConversationPtr {
        if constexpr (std::is_same_v<std::decay_t<decltype(object)>, std::monostate>) {
          return nullptr;
        } else {
          return KRShareBySendMsgUtils::getShareToConversationWithObject(object, &group);
        }
      },
      selectedObject);
  if (!conversation) return;
  auto photo = currentPhoto();
  const KRShareBySendMsgUtils::Text original = photo ? photo->originalPhotoUrl : std::nullopt;
  selector->showComfirmShareAlert(conversation, [weak, conversation, image, original](bool confirmed) {
    if (!confirmed) return;
    (void)KRShareBySendMsgUtils::shareImageBySendMsg(conversation, image, original, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->dismissViewController(true, [weak] {
        if (auto browser = weak.lock()) utils::KRUIUtils::showCommonTipWithHook(kSharedText, browser->view());
      });
    });
  });
}

void KRVTPhotoBrowser::showProgressHUDCompleteMessage(std::string_view text) {
  if (!hud_ && isViewLoaded()) {
    hud_ = ui::ProgressHUD::showHUDAddedTo(view(), false);
    hud_->removeFromSuperviewOnHide = false;
  }
  if (!hud_) return;
  hud_->setMode(ui::ProgressHUDMode::Text);
  hud_->setLabelText(std::string(text));
  hud_->show(false);
  hud_->hide(true, 1.5);
}

void KRVTPhotoBrowser::actionSheetClickedAt(int index) {
  auto source = dataSource_;
  if (!source) return;
  std::weak_ptr<KRVTPhotoBrowser> weak = sharedAs<KRVTPhotoBrowser>();
  source->photoBrowserActionSheetAtIndex(*this, index, currentImage(), [weak](const std::optional<base::Error>& error) {
    if (auto self = weak.lock()) self->lastActionError_ = error;
  });
}

}  // namespace parlix
