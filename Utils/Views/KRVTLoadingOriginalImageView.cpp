/*
 * Builds the loading panel from a registered layout, then feeds it progress. make registers the
 * built-in layout if the name is still free, loads a panel and puts in the bar that
 * progressBarFactory returns; updateProgress then turns byte counts into the counter text and the
 * bar's share. The registry and the factory are shared, so a replacement has to be installed
 * before the make call it should affect. Outlets are checked for null before use, since another
 * layout may leave some out.
 */
#include "Utils/Views/KRVTLoadingOriginalImageView.h"

#include <algorithm>
#include <string>

#include "Utils/KRTextFormat.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace krvt_loading_original_image_view {
// The bar holds its fill view only weakly, so the fill has to be a subview to outlive this
// function. It is added after the track so that it lies on top, and starts with no width;
// setProgress sizes it, so 0.05 on a bar 200 wide gives 10.
std::shared_ptr<KRLoadingProgressBar> plainBar(const ui::Rect& frame) {
  auto bar = std::make_shared<KRLoadingProgressBar>(frame);
  auto track = std::make_shared<ui::ImageView>(ui::Rect(0, 0, frame.width(), frame.height()));
  track->setBackgroundColor(ui::Color::rgb255(80, 80, 80));
  track->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  bar->addSubview(track);
  auto fill = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 0, frame.height()));
  fill->setBackgroundColor(ui::Color::rgb255(15, 157, 244));
  bar->addSubview(fill);
  bar->setFillView(fill);
  return bar;
}
}  // namespace krvt_loading_original_image_view

// Returns a reference so that assigning to it replaces the factory for later panels; bars already
// made stay as they are.
std::function<std::shared_ptr<KRLoadingProgressBar>(const ui::Rect&)>&
KRVTLoadingOriginalImageView::progressBarFactory() {
  static std::function<std::shared_ptr<KRLoadingProgressBar>(const ui::Rect&)> factory = krvt_loading_original_image_view::plainBar;
  return factory;
}

void KRVTLoadingOriginalImageView::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // An earlier registration wins, so an application's own layout is kept and repeated calls change
  // nothing.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto panel = std::make_shared<KRVTLoadingOriginalImageView>();
    panel->setFrame(ui::Rect(0, 0, 320, 300));
    panel->setBackgroundColor(ui::Color::black());
    panel->thumbImageView = std::make_shared<ui::ImageView>(ui::Rect(100, 40, 120, 120));
    panel->thumbImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    panel->addSubview(panel->thumbImageView);
    panel->noticeLabel = std::make_shared<ui::Label>(ui::Rect(20, 170, 280, 40));
    panel->noticeLabel->setNumberOfLines(0);
    panel->noticeLabel->setFont(ui::Font::systemFont(13));
    panel->noticeLabel->setTextColor(ui::Color::whiteColor());
    panel->noticeLabel->setTextAlignment(ui::TextAlignment::Center);
    panel->addSubview(panel->noticeLabel);
    panel->progressContainerView = std::make_shared<ui::View>(ui::Rect(60, 225, 200, 6));
    panel->addSubview(panel->progressContainerView);
    panel->progressDescribeLabel = std::make_shared<ui::Label>(ui::Rect(20, 240, 280, 20));
    panel->progressDescribeLabel->setFont(ui::Font::systemFont(12));
    panel->progressDescribeLabel->setTextColor(ui::Color::lightGray());
    panel->progressDescribeLabel->setTextAlignment(ui::TextAlignment::Center);
    panel->addSubview(panel->progressDescribeLabel);
    return panel;
  });
}

std::shared_ptr<KRVTLoadingOriginalImageView> KRVTLoadingOriginalImageView::make(
    std::shared_ptr<const ui::Image> thumbImage, int imageSize) {
  registerInterface();
  auto panel = ui::loadInterface<KRVTLoadingOriginalImageView>(kInterfaceName);
  if (!panel) return nullptr;
  panel->imageSize = imageSize;
  if (panel->thumbImageView) panel->thumbImageView->setImage(std::move(thumbImage));
  if (panel->progressContainerView) {
    // The bar takes the container's bounds, not its frame, because it is placed in the container's
    // own coordinates: 0, 0, 200, 6 in the standard layout, not 60, 225.
    panel->progressBar = progressBarFactory()(panel->progressContainerView->bounds());
    if (panel->progressBar) {
      panel->progressBar->setUserInteractionEnabled(false);
      panel->progressBar->setProgressImage(ui::Image::named(kProgressImage)->stretchableImage(10, 0));
      panel->progressBar->setTrackImage(ui::Image::named(kTrackImage)->stretchableImage(10, 0));
      panel->progressBar->setBackgroundColor(ui::Color::clear());
      panel->progressBar->setProgress(kMinimumProgress);
      panel->progressContainerView->addSubview(panel->progressBar);
    }
  }
  if (panel->noticeLabel) panel->noticeLabel->setText(std::string(kNotice));
  return panel;
}

void KRVTLoadingOriginalImageView::updateProgress(int received) {
  receviedSize = received;
  // With no known size the count is still stored, but the text and the bar stay as they were; this
  // also keeps the division below from dividing by zero.
  if (imageSize <= 0) return;
  if (progressDescribeLabel) {
    // Whole-number division drops the remainder, so 512 of 3000 bytes reads 0K / 2K.
    progressDescribeLabel->setText(KRTextFormat::withNumbers(kProgressFormat, {receviedSize / 1024, imageSize / 1024}));
  }
  // Both counts become doubles first, or the share would be 0 until the end. 100 of 3000 is about
  // 0.033 and is raised to 0.05; 512 of 3000 stays at about 0.17.
  if (progressBar) progressBar->setProgress(std::max(kMinimumProgress, double(receviedSize) / double(imageSize)));
}

}  // namespace parlix
