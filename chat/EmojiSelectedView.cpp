/*
 * Draws the preview bubble over a pressed sticker and the tab buttons of the expression panel. For
 * the bubble, a picture comes from a file or the web, showPicture() sizes the view around it, and
 * pointAt() places it over the remembered target. Both go through setFrame(), which keeps the
 * bubble within the margins and picks the matching background. The tab button only stores its
 * pictures when they are set; layoutSubviews() and setSelected() put them on the screen.
 */
#include "chat/EmojiSelectedView.h"

#include <algorithm>

#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Text.h"
#include "platform/ui/AnimatedGIF.h"

namespace parlix {

EmojiSelectedView::EmojiSelectedView(ui::Rect frame) : ui::View(frame) {}

std::shared_ptr<EmojiSelectedView> EmojiSelectedView::make(ui::Rect frame) {
  auto view = std::make_shared<EmojiSelectedView>(frame);
  view->backImageView_ = std::make_shared<ui::ImageView>(view->bounds());
  view->addSubview(view->backImageView_);
  view->emojiImageView_ = std::make_shared<ui::ImageView>();
  view->emojiImageView_->setBackgroundColor(ui::Color::clear());
  view->addSubview(view->emojiImageView_);
  return view;
}

// Sizes the bubble first and then places it again, because setFrame() checks the right edge with
// the width the view already has.
void EmojiSelectedView::showPicture(ui::Size size) {
  setFrame({0, 0, size.width + kPadding, size.height + kPadding});
  if (target_) pointAt(*target_);
  setNeedsLayout();
  setNeedsDisplay();
}

// An empty path, an unreadable file or data that is no picture leaves previewImage_ null and the
// frame unchanged.
void EmojiSelectedView::updateSelectImage(const std::string& path) {
  previewImage_.reset();
  if (path.empty()) return;
  auto data = base::file::readData(path);
  if (!data) return;
  const bool gif = base::text::hasSuffix(base::text::lowercase(path), "gif");
  previewImage_ = gif ? ui::AnimatedGIF::animatedImageWithAnimatedGIFData(*data)
                      : ui::Image::fromData(*data, ui::Image::screenScale());
  if (!previewImage_) return;
  emojiImageView_->setImage(previewImage_);
  showPicture(previewImage_->size());
}

void EmojiSelectedView::updateSelectImageWith(const std::string& url) {
  previewImage_.reset();
  if (url.empty()) return;
  // The view may be gone before the picture arrives; the callback then does nothing.
  std::weak_ptr<EmojiSelectedView> weak = sharedAs<EmojiSelectedView>();
  KRImageLoader::shared().setImage(
      emojiImageView_, url, nullptr, [weak](std::shared_ptr<ui::Image> image, std::optional<base::Error>) {
        auto self = weak.lock();
        if (!self) return;
        ui::Size half;
        if (image) {
          // A 200 x 120 picture is shown at 100 x 60, in a bubble of 140 x 100.
          half = {image->size().width / 2, image->size().height / 2};
          self->previewImage_ = utils::KRUIUtils::scaleImage(image, half);
        }
        self->showPicture(half);
      });
}

void EmojiSelectedView::setFrame(const ui::Rect& frame) {
  const double width = this->frame().width();
  double x = frame.x();
  std::string_view bubble = kMiddleBubble;
  // Without make() there is no background to choose, so the frame is taken as it is.
  if (!backImageView_) return ui::View::setFrame(frame);
  if (x < kMargin) {
    bubble = kLeftBubble;
    x = kMargin;
  } else if (x + width > kScreenWidth - kMargin) {
    bubble = kRightBubble;
    // With width 100 and x 250 the right edge would be 350, past 303, so x becomes 203.
    x = kScreenWidth - width - kMargin;
  }
  backImageView_->setImage(ui::Image::named(bubble));
  ui::View::setFrame({x, frame.y(), frame.width(), frame.height()});
}

void EmojiSelectedView::pointAt(const ui::Rect& target) {
  target_ = target;
  const ui::Size s = frame().size;
  // Centres the bubble with its lower edge on the target's top. For a target at x 10, 55 wide, and
  // a bubble of 95, the centred x is -10; it is raised to 0 here and to 17 in setFrame().
  setFrame({std::max(0.0, target.x() + (target.width() - s.width) / 2), target.y() - s.height, s.width, s.height});
}

void EmojiSelectedView::layoutSubviews() {
  ui::View::layoutSubviews();
  if (!backImageView_) return;
  backImageView_->setFrame(bounds());
  // Of the 40 points of padding, 20 go to each side; above the picture there are 12 and below it
  // 28.
  if (previewImage_) emojiImageView_->setFrame({{20, 12}, previewImage_->size()});
}

KREmojiButton::KREmojiButton(ui::Rect frame) : ui::Control(frame) {}

std::shared_ptr<KREmojiButton> KREmojiButton::make(ui::Rect frame) {
  auto button = std::make_shared<KREmojiButton>(frame);
  button->createAndAddSubviews();
  button->defalutBackgroupImage = ui::Image::named(kBackground);
  button->selectedBackgroupImage = ui::Image::named(kSelectedBackground);
  return button;
}

void KREmojiButton::createAndAddSubviews() {
  bgImageView_ = std::make_shared<ui::ImageView>(bounds());
  // Stays hidden until a layout finds a background to show.
  bgImageView_->setHidden(true);
  addSubview(bgImageView_);
  imageView_ = std::make_shared<ui::ImageView>();
  addSubview(imageView_);
}

// Only stores the picture; it appears with the next layout or change of selection.
void KREmojiButton::setImage(const std::string& name, unsigned state) {
  if (!imageView_ || name.empty()) return;
  if (state == kSelected)
    selectedImage = ui::Image::named(name);
  else if (state == kNormal)
    defalutImage = ui::Image::named(name);
}

void KREmojiButton::setBackgroupImage(const std::string& name, unsigned state) {
  if (!bgImageView_ || name.empty()) return;
  if (state == kSelected)
    selectedBackgroupImage = ui::Image::named(name);
  else if (state == kNormal)
    defalutBackgroupImage = ui::Image::named(name);
}

void KREmojiButton::layoutSubviews() {
  ui::Control::layoutSubviews();
  if (!imageView_) return;
  if (defalutBackgroupImage || selectedBackgroupImage) {
    bgImageView_->setHidden(false);
    bgImageView_->setFrame(bounds());
    // Filled only while empty, so a layout does not replace the selected background with the
    // normal one.
    if (!bgImageView_->image()) bgImageView_->setImage(defalutBackgroupImage);
  }
  if (defalutImage) {
    // A picture drawn for a sharper screen than its own shows smaller.
    const double f = std::max(1.0, ui::Image::screenScale() / defalutImage->scale());
    // On a 3x screen a 2x picture gives f = 1.5, so 60 points become 40. A picture sharper than
    // the screen keeps its size, as f is at least 1.
    const ui::Size s{defalutImage->size().width / f, defalutImage->size().height / f};
    imageView_->setFrame({(bounds().width() - s.width) / 2, (bounds().height() - s.height) / 2, s.width, s.height});
  }
  // As with the background, a picture already chosen by setSelected() is kept.
  if (!imageView_->image()) imageView_->setImage(defalutImage);
}

void KREmojiButton::setSelected(bool selected) {
  ui::Control::setSelected(selected);
  if (!imageView_) return;
  imageView_->setImage(selected ? selectedImage : defalutImage);
  const ui::ImagePtr& background = selected ? selectedBackgroupImage : defalutBackgroupImage;
  // With no background for the new state, the current one stays.
  if (background) bgImageView_->setImage(background);
}

}  // namespace parlix
