/*
 * Shows one image view at the size of the view, built by either constructor and added when the
 * view moves to a superview.
 */
#include "Utils/KRRoundImageView.h"

#include "platform/ui/ImageView.h"

namespace parlix {

KRRoundImageView::KRRoundImageView() { build(); }

KRRoundImageView::KRRoundImageView(const ui::Rect& frame) : ui::View(frame) { build(); }

void KRRoundImageView::build() {
  setBackgroundColor(ui::Color::clear());
  imageView_ = std::make_shared<ui::ImageView>(bounds());
  imageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
  // Aspect fill can draw beyond the bounds, so clipping cuts the overhang as well as the corners.
  imageView_->setClipsToBounds(true);
  imageView_->layer().cornerRadius = kCornerRadius;
}

void KRRoundImageView::attachSubviewsIfNeeded() {
  if (attached_ || weak_from_this().expired()) return;
  attached_ = true;
  addSubview(imageView_);
}

void KRRoundImageView::didMoveToSuperview() {
  ui::View::didMoveToSuperview();
  attachSubviewsIfNeeded();
}

}  // namespace parlix
