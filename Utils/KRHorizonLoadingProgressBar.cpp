/*
 * Wraps a horizontal progress view in the loading bar that the picture panel drives. Each setter
 * updates the base bar first and then the inner view, so both hold the same values.
 */
#include "Utils/KRHorizonLoadingProgressBar.h"

#include "Utils/CustomHorizonProgressView.h"
#include "platform/ui/Image.h"

namespace parlix {

KRHorizonLoadingProgressBar::KRHorizonLoadingProgressBar(const ui::Rect& frame)
    : KRLoadingProgressBar(frame),
      horizonView_(std::make_shared<CustomHorizonProgressView>(ui::Rect(0, 0, frame.width(), frame.height()))) {
  horizonView_->setUserInteractionEnabled(false);
  horizonView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
}

std::shared_ptr<KRHorizonLoadingProgressBar> KRHorizonLoadingProgressBar::make(const ui::Rect& frame) {
  auto bar = std::make_shared<KRHorizonLoadingProgressBar>(frame);
  // The view is attached here, once a shared_ptr owns the bar, which is not yet so inside the
  // constructor. A bar built by the constructor alone has no drawing view attached.
  bar->addSubview(bar->horizonView_);
  return bar;
}

void KRHorizonLoadingProgressBar::setProgress(double p) {
  KRLoadingProgressBar::setProgress(p);
  horizonView_->setProgress(float(p));
}

void KRHorizonLoadingProgressBar::setProgressImage(std::shared_ptr<const ui::Image> image) {
  // The base gets a copy before the pointer is moved on; moving first would leave it null.
  KRLoadingProgressBar::setProgressImage(image);
  horizonView_->setProgressImage(std::move(image));
}

void KRHorizonLoadingProgressBar::setTrackImage(std::shared_ptr<const ui::Image> image) {
  KRLoadingProgressBar::setTrackImage(image);
  horizonView_->setTrackImage(std::move(image));
}

}  // namespace parlix
