/*
 * Lays out an icon and two labels as one line of the banner. The setters for text and icon store
 * their value and run the layout again, which measures the whole text and picks one of two forms:
 * everything in the first label, centred, or the name in the first label and the count in the
 * second at the right edge. Text colour is kept as well, because each layout applies it anew.
 */
#include "Utils/MyStatusBarMessageView.h"

#include "Engine/Common/KRCommonUtils.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

MyStatusBarMessageView::MyStatusBarMessageView(const ui::Rect& frame) : ui::View(frame) {
  setUserInteractionEnabled(false);
  setClipsToBounds(true);
  iconImageView_ = std::make_shared<ui::ImageView>();
  iconImageView_->setImage(
      ui::Image::named(KRCommonUtils::isUpperSDK() ? kIconImage : kIconImageBeforeUpperSDK));
  messageLabel1_ = makeLabel(true);
  messageLabel2_ = makeLabel(false);
}

// The subviews are attached here and not in the constructor, so a line built with the constructor
// alone would show nothing.
std::shared_ptr<MyStatusBarMessageView> MyStatusBarMessageView::make(const ui::Rect& frame) {
  auto view = std::make_shared<MyStatusBarMessageView>(frame);
  view->addSubviewToSlef(view->iconImageView_);
  view->addSubviewToSlef(view->messageLabel1_);
  view->addSubviewToSlef(view->messageLabel2_);
  return view;
}

std::shared_ptr<ui::Label> MyStatusBarMessageView::makeLabel(bool truncates) {
  auto label = std::make_shared<ui::Label>();
  label->setBackgroundColor(ui::Color::clear());
  label->setShadowOffset({0, 1});
  label->setFont(ui::Font::systemFont(kFontSize));
  label->setNumberOfLines(1);
  label->setTextAlignment(ui::TextAlignment::Left);
  label->setTextColor(textColor_);
  if (truncates) label->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  return label;
}

void MyStatusBarMessageView::addSubviewToSlef(const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  view->setUserInteractionEnabled(false);
  addSubview(view);
}

void MyStatusBarMessageView::setMessage(const std::string& name, int count) {
  message1_ = name;
  message2_ = "(" + std::to_string(count) + ")";
  reLayoutSubviews();
}

void MyStatusBarMessageView::setMessage(const std::string& message1, const std::string& message2) {
  message1_ = message1;
  message2_ = message2;
  reLayoutSubviews();
}

void MyStatusBarMessageView::setTextColor(const ui::Color& color) {
  textColor_ = color;
  messageLabel1_->setTextColor(color);
  messageLabel2_->setTextColor(color);
}

void MyStatusBarMessageView::setHideIconImage(bool hide) {
  hideIconImage_ = hide;
  reLayoutSubviews();
}

ui::Size MyStatusBarMessageView::sizeWithMessage(const std::string& text) {
  return ui::TextLayout::sizeWithFont(text, ui::Font::systemFont(kFontSize));
}

double MyStatusBarMessageView::widthWithMessage(bool* fits, double iconWidth) const {
  const double width = sizeWithMessage(text()).width;
  // With a width of 130 and an icon of 20 the room is 106, and a text of exactly 106 still fits.
  const double room = bounds().width() - (hideIconImage_ ? 0 : iconWidth + kIconGap);
  if (fits) *fits = !(width > room);
  return width;
}

void MyStatusBarMessageView::reLayoutSubviews() {
  const double w = bounds().width();
  const double h = bounds().height();
  const double iconWidth = hideIconImage_ ? 0 : h;
  const double gap = hideIconImage_ ? 0 : kIconGap;
  bool fits = true;
  const double textWidth = widthWithMessage(&fits, iconWidth);
  double iconX = 0;
  if (fits) {
    // A text 30 wide puts the icon at (130 - 20 - 30) / 2 = 40 and the text at 64. The gap is not
    // part of the centring.
    iconX = (w - iconWidth - textWidth) / 2;
    messageLabel2_->setFrame(ui::Rect());
    messageLabel2_->setText("");
    messageLabel1_->setText(text());
  } else {
    const double countWidth = sizeWithMessage(message2_).width;
    messageLabel2_->setFrame(ui::Rect(w - countWidth, 0, countWidth, h));
    messageLabel2_->setText(message2_);
    messageLabel1_->setText(message1_);
  }
  iconImageView_->setFrame(ui::Rect(iconX, 0, iconWidth, iconWidth));
  iconImageView_->setHidden(hideIconImage_);
  // Read after the branches above, which set this width: 0 when all the text is in the first
  // label, otherwise the count's width, which the name must leave free.
  const double label2Width = messageLabel2_->frame().width();
  messageLabel1_->setFrame(ui::Rect(iconX + iconWidth + gap, 0, w - iconWidth - iconX - label2Width - gap, h));
  messageLabel1_->setTextColor(textColor_);
  messageLabel2_->setTextColor(textColor_);
}

}  // namespace parlix
