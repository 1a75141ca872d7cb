/*
 * Shows a caption in a label inset within a translucent band. The constructor only builds the
 * label; initWithPhoto attaches it and fills in the text, so a view made directly shows none.
 * sizeThatFits and layoutSubviews take the same padding off each side, so text is laid out at the
 * width it was measured for.
 */
#include "media/VTCaptionView.h"

#include <algorithm>

#include "platform/ui/Label.h"

namespace parlix {

VTCaptionView::VTCaptionView(const ui::Rect& frame) : ui::View(frame) {
  setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.6));
  setUserInteractionEnabled(false);
  setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
  label_ = std::make_shared<ui::Label>(ui::Rect());
  label_->setNumberOfLines(0);
  label_->setFont(ui::Font::systemFont(kFontSize));
  label_->setTextColor(ui::Color::whiteColor());
  label_->setTextAlignment(ui::TextAlignment::Center);
  label_->setBackgroundColor(ui::Color::clear());
}

std::shared_ptr<VTCaptionView> VTCaptionView::initWithPhoto(const std::shared_ptr<VTPhoto>& photo) {
  auto view = std::make_shared<VTCaptionView>(ui::Rect(0, 0, 320, 44));
  // Subviews need the view shared first.
  view->addSubview(view->label_);
  view->photo_ = photo;
  if (photo && photo->caption) view->label_->setText(*photo->caption);
  return view;
}

ui::Size VTCaptionView::sizeThatFits(ui::Size size) const {
  // A width of 320 measures the text at 300; a text height of 40 then gives {320, 60}.
  const double inner = std::max(0.0, size.width - 2 * kPadding);
  const ui::Size text = label_->sizeThatFits({inner, 10000});
  return {size.width, text.height + 2 * kPadding};
}

void VTCaptionView::layoutSubviews() {
  ui::View::layoutSubviews();
  const ui::Rect b = bounds();
  label_->setFrame({kPadding, kPadding, std::max(0.0, b.width() - 2 * kPadding), std::max(0.0, b.height() - 2 * kPadding)});
}

}  // namespace parlix
