/*
 * Covers a view with a translucent black layer as high as the work still to do, and writes the
 * percentage in a label. setProgress updates both and also rereads isHideProgressLabel, so a
 * change to that public field shows at the next call. The subviews are attached by setProgress or
 * didMoveToSuperview, once the view is owned.
 */
#include "Utils/CustomWaterProgressView.h"

#include <cmath>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

CustomWaterProgressView::CustomWaterProgressView(const ui::Rect& frame, bool hideLabel)
    : ui::View(frame), isHideProgressLabel(hideLabel) {
  double w = frame.width(), h = frame.height();
  progressBkImgView_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, w, h));
  progressBkImgView_->setBackgroundColor(ui::Color::black());
  progressBkImgView_->setAlpha(0.5);
  progressBkImgView_->setUserInteractionEnabled(false);

  progressLabel_ = std::make_shared<ui::Label>(ui::Rect(0, 0, w - 6, h));
  progressLabel_->setTextColor(ui::Color::whiteColor());
  progressLabel_->setTextAlignment(ui::TextAlignment::Center);
  progressLabel_->setBackgroundColor(ui::Color::clear());
  progressLabel_->setNumberOfLines(1);
  progressLabel_->setAdjustsFontSizeToFitWidth(true);
  progressLabel_->setMinimumFontSize(9);
  progressLabel_->setUserInteractionEnabled(false);
  progressLabel_->setHidden(isHideProgressLabel);
}

void CustomWaterProgressView::setProgress(float progress) {
  attachSubviewsIfNeeded();
  progress_ = progress;
  progressLabel_->setHidden(isHideProgressLabel);
  // The whole part of the float product (0.42f * 100 is 42 in float).
  int percent = int(progress * 100.0f);
  // Truncation shows 0.999 as 99%, so the label does not round up to 100%.
  progressLabel_->setText(std::to_string(percent) + "%");
  ui::Rect f = progressBkImgView_->frame();
  // The height comes from the view's bounds and not from the layer's current frame, so repeated
  // calls do not compound. In a 200-point view, 0.25 leaves 150 points dark and 1 leaves none.
  progressBkImgView_->setFrame(ui::Rect(f.x(), f.y(), f.width(), bounds().height() * (1 - progress)));
}

void CustomWaterProgressView::setProgressViewAlpha(float alpha) { progressBkImgView_->setAlpha(alpha); }

void CustomWaterProgressView::attachSubviewsIfNeeded() {
  if (attached_ || weak_from_this().expired()) return;
  attached_ = true;
  // Added before the dark layer, which therefore lies over the text and dims it where they
  // overlap.
  addSubview(progressLabel_);
  addSubview(progressBkImgView_);
}

void CustomWaterProgressView::didMoveToSuperview() {
  ui::View::didMoveToSuperview();
  attachSubviewsIfNeeded();
}

}  // namespace parlix
