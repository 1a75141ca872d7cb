/*
 * Draws a button with an arrow picture at its left edge and the title beside it. The name setters
 * load pictures and ask for a new layout; the layout creates the image view on its first run,
 * fills in default pictures and places arrow and label. State changes afterwards go straight to
 * the image view. Before the first layout there is no image view, so highlighting and enabling
 * just change the button, and updateArrow() picks that state up later.
 */
#include "Utils/KRToolBarBackButton.h"

#include <cmath>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

KRToolBarBackButton::KRToolBarBackButton() { applyTitleColors(); }

KRToolBarBackButton::KRToolBarBackButton(const ui::Rect& frame) : ui::Button(frame) { applyTitleColors(); }

// Runs from the constructors and again after each colour change. A colour that was not set falls
// back to its default, so setting one leaves the other as it was.
void KRToolBarBackButton::applyTitleColors() {
  setTitleColor(normalTextColor_.value_or(kDefaultNormalTextColor), ui::ControlState::Normal);
  setTitleColor(hilightTextColor_.value_or(kDefaultHilightTextColor), ui::ControlState::Highlighted);
  setTitleColor(ui::Color::gray(), ui::ControlState::Disabled);
}

void KRToolBarBackButton::setNormalTextColor(const ui::Color& color) {
  normalTextColor_ = color;
  applyTitleColors();
}

void KRToolBarBackButton::setHilightTextColor(const ui::Color& color) {
  hilightTextColor_ = color;
  applyTitleColors();
}

void KRToolBarBackButton::setLeftImageName(std::string name) {
  leftImageName_ = std::move(name);
  // Reads the member, because `name` has already been moved into it.
  indictorImage_ = leftImageName_.empty() ? nullptr : ui::Image::named(leftImageName_);
  setNeedsLayout();
}

void KRToolBarBackButton::setLeftHilightImageName(std::string name) {
  // The picture is looked up before the name is moved away; after the move `name` no longer has a
  // content to rely on.
  indictorHighlightedImage_ = ui::Image::named(name);
  leftHilightImageName_ = std::move(name);
  setNeedsLayout();
}

void KRToolBarBackButton::setLeftDisableImageName(std::string name) {
  indictorDisableImage_ = ui::Image::named(name);
  leftDisableImageName_ = std::move(name);
  setNeedsLayout();
}

void KRToolBarBackButton::updateArrow() {
  if (!indictorView_) return;
  // An empty left name means the default arrow, even when it was set that way. The two names below
  // fall back just when they were not set at all. Once filled in, the names stay, so later layouts
  // don't load the defaults again.
  if (leftImageName_.empty()) setLeftImageName(std::string(kDefaultArrow));
  if (!leftHilightImageName_) setLeftHilightImageName(std::string(kDefaultHighlightedArrow));
  if (!leftDisableImageName_) setLeftDisableImageName(std::string(kDefaultDisabledArrow));
  indictorView_->setImage(isEnabled() ? indictorImage_ : indictorDisableImage_);
  indictorView_->setHighlightedImage(indictorHighlightedImage_);
  indictorView_->setHighlighted(isHighlighted());
}

void KRToolBarBackButton::layoutSubviews() {
  // Comes first so that the frames set below have the last word.
  ui::Button::layoutSubviews();
  if (!indictorView_) {
    indictorView_ = std::make_shared<ui::ImageView>();
    indictorView_->setUserInteractionEnabled(false);
    addSubview(indictorView_);
  }
  updateArrow();
  auto image = indictorView_->currentImage();
  // Without a picture the arrow gets an empty frame.
  ui::Size size = image ? image->size() : ui::Size{};
  ui::Rect b = bounds();
  // Centred vertically at the picture's own size: in a button 44 high, a picture 20 high lands at
  // y 12.
  indictorView_->setFrame(ui::Rect(0, (b.height() - size.height) / 2, size.width, size.height));
  if (auto label = titleLabel()) {
    label->setFrame(ui::Rect(size.width + 4, 0, b.width() - size.width + 4, b.height()));
    bringSubviewToFront(label);
  }
}

void KRToolBarBackButton::setHighlighted(bool highlighted) {
  ui::Button::setHighlighted(highlighted);
  // Both pictures are already in the image view, so pressing merely switches between them.
  if (indictorView_) indictorView_->setHighlighted(highlighted);
}

void KRToolBarBackButton::setEnabled(bool enabled) {
  ui::Button::setEnabled(enabled);
  // The plain picture is the one exchanged, since the image view has no picture of its own for the
  // disabled state.
  if (indictorView_) indictorView_->setImage(enabled ? indictorImage_ : indictorDisableImage_);
}

}  // namespace parlix
