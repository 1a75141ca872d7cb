/*
 * Shows progress by resizing one picture view on top of another. The constructor creates both, but
 * they become subviews later, on the first setProgress or the move to a superview, whichever finds
 * the view owned first.
 */
#include "Utils/CustomHorizonProgressView.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace parlix {

CustomHorizonProgressView::CustomHorizonProgressView(const ui::Rect& frame) : ui::View(frame) {
  ui::Rect full(0, 0, frame.width(), frame.height());
  trackBkImgView_ = std::make_shared<ui::ImageView>(full);
  progressBkImgView_ = std::make_shared<ui::ImageView>(full);
  progressBkImgView_->setBackgroundColor(ui::Color::clear());
  progressBkImgView_->setUserInteractionEnabled(false);
  setTrackImage(ui::Image::named("my_progress_bg")->stretchableImage(10, 0));
  setProgressImage(ui::Image::named("my_progress_hover")->stretchableImage(10, 0));
}

void CustomHorizonProgressView::setTrackImage(std::shared_ptr<const ui::Image> image) {
  trackImage_ = std::move(image);
  trackBkImgView_->setImage(trackImage_);
}

void CustomHorizonProgressView::setProgressImage(std::shared_ptr<const ui::Image> image) {
  progressImage_ = std::move(image);
  progressBkImgView_->setImage(progressImage_);
}

void CustomHorizonProgressView::setProgress(float progress) {
  attachSubviewsIfNeeded();
  progress_ = progress;
  ui::Rect t = trackBkImgView_->frame();
  // One point of inset on each side takes 2 off both dimensions: on a 102 by 12 track, progress
  // 0.25 gives a part 25 wide and 10 high.
  progressBkImgView_->setFrame(ui::Rect(t.x() + 1, t.y() + 1, progress * (t.width() - 2), t.height() - 2));
}

void CustomHorizonProgressView::attachSubviewsIfNeeded() {
  // Without an owning shared_ptr weak_from_this() is expired; attached_ then stays false, so a
  // later call tries again.
  if (attached_ || weak_from_this().expired()) return;
  attached_ = true;
  addSubview(trackBkImgView_);
  addSubview(progressBkImgView_);
}

void CustomHorizonProgressView::didMoveToSuperview() {
  ui::View::didMoveToSuperview();
  attachSubviewsIfNeeded();
}

}  // namespace parlix
