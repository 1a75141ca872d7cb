/*
 * Keeps a single button at the size of the view. The constructors only build it; it joins the view
 * on the first layout or move to a superview, whichever finds the view owned.
 */
#include "Utils/KRRoundBtnView.h"

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace parlix {

KRRoundBtnView::KRRoundBtnView() { build(); }

KRRoundBtnView::KRRoundBtnView(const ui::Rect& frame) : ui::View(frame) { build(); }

void KRRoundBtnView::build() {
  setBackgroundColor(ui::Color::clear());
  button_ = std::make_shared<ui::Button>(bounds());
  button_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  button_->imageView()->setContentMode(ui::ContentMode::ScaleAspectFill);
}

void KRRoundBtnView::layoutSubviews() {
  // Attaching before the base layout lets the button take part in this same pass.
  attachSubviewsIfNeeded();
  ui::View::layoutSubviews();
  button_->layer().cornerRadius = kCornerRadius;
  button_->setClipsToBounds(true);
}

void KRRoundBtnView::attachSubviewsIfNeeded() {
  if (attached_ || weak_from_this().expired()) return;
  attached_ = true;
  addSubview(button_);
}

void KRRoundBtnView::didMoveToSuperview() {
  ui::View::didMoveToSuperview();
  attachSubviewsIfNeeded();
}

}  // namespace parlix
