/*
 * Builds a control from a label and an image view whose contents follow the control's state.
 * Setters file a value under a state mask and call refresh(), which fetches the current title,
 * colours and picture and hands them to the two subviews; a state change takes the same path.
 * Layout then treats picture and title as one block, side by side. The two rect methods work out
 * the block's width separately but by the same sums, so a change to one has to be made in the
 * other.
 */
#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix::ui {

namespace button {
constexpr Color kSystemBlue = Color::rgb255(0, 122, 255);
}  // namespace button

Button::Button(ButtonType type) : type_(type) { init(); }

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) { init(); }

// These four kinds start with a 22 by 22 frame; other kinds keep the frame the constructor gave
// them.
std::shared_ptr<Button> Button::withType(ButtonType type) {
  auto b = std::make_shared<Button>(type);
  if (type == ButtonType::DetailDisclosure || type == ButtonType::InfoLight || type == ButtonType::InfoDark ||
      type == ButtonType::ContactAdd) {
    b->setFrame(Rect(0, 0, 22, 22));
  }
  return b;
}

// Both subviews must exist before refresh() runs at the end, since it uses them without a check.
void Button::init() {
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::systemFont(15));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
  imageView_ = std::make_shared<ImageView>();
  imageView_->setContentMode(ContentMode::Center);
  // A custom button gets no colours here, so its title falls back to the white in
  // titleColorForState() until one is set.
  if (type_ != ButtonType::Custom) {
    titleColors_[ControlState::Normal] = button::kSystemBlue;
    titleColors_[ControlState::Highlighted] = button::kSystemBlue.withAlpha(0.2);
    titleColors_[ControlState::Disabled] = Color::white(0.5, 0.5);
  }
  // The subviews are added on first layout so that the constructor needs no shared_from_this.
  refresh();
}

// Keys are whole state masks, so the exact mask is tried first. Selected and Highlighted together
// then try Selected, and the last resort is Normal before the fallback. With entries for Normal
// and Selected only, Selected|Highlighted gives the Selected one, while Highlighted alone gives
// Normal.
template <class T>
T Button::lookup(const std::map<unsigned, T>& m, unsigned state, const T& fallback) {
  auto it = m.find(state);
  if (it != m.end()) return it->second;
  if ((state & ControlState::Selected) && (state & ControlState::Highlighted)) {
    it = m.find(ControlState::Selected);
    if (it != m.end()) return it->second;
  }
  it = m.find(ControlState::Normal);
  return it != m.end() ? it->second : fallback;
}

// An empty title is stored like any other and counts as found, so it hides the Normal title in
// that state.
void Button::setTitle(std::string title, unsigned state) {
  titles_[state] = std::move(title);
  refresh();
}

std::string Button::titleForState(unsigned state) const { return lookup(titles_, state, std::string()); }

void Button::setTitleColor(const Color& color, unsigned state) {
  titleColors_[state] = color;
  refresh();
}

Color Button::titleColorForState(unsigned state) const { return lookup(titleColors_, state, Color::whiteColor()); }

void Button::setTitleShadowColor(const Color& color, unsigned state) {
  shadowColors_[state] = color;
  refresh();
}

Color Button::titleShadowColorForState(unsigned state) const { return lookup(shadowColors_, state, Color::clear()); }

// A null picture also counts as an entry: it shows nothing in that state and does not fall back to
// Normal.
void Button::setImage(ConstImagePtr image, unsigned state) {
  images_[state] = std::move(image);
  refresh();
}

ConstImagePtr Button::imageForState(unsigned state) const { return lookup(images_, state, ConstImagePtr()); }

void Button::setBackgroundImage(ConstImagePtr image, unsigned state) {
  backgrounds_[state] = std::move(image);
  refresh();
}

ConstImagePtr Button::backgroundImageForState(unsigned state) const {
  return lookup(backgrounds_, state, ConstImagePtr());
}

// The font does not vary by state, so no refresh() is needed, but the title's size changes and the
// rects must be worked out again.
void Button::setFont(const Font& font) {
  titleLabel_->setFont(font);
  setNeedsLayout();
}

void Button::stateDidChange() { refresh(); }

void Button::refresh() {
  titleLabel_->setText(currentTitle());
  titleLabel_->setTextColor(currentTitleColor());
  titleLabel_->setShadowColor(currentTitleShadowColor());
  titleLabel_->setHidden(titleLabel_->text().empty());
  imageView_->setImage(currentImage());
  imageView_->setHidden(!currentImage());
  // Without a picture of its own, a disabled button greys its normal one.
  const bool dim = !isEnabled() && adjustsImageWhenDisabled && !images_.count(ControlState::Disabled);
  // Written on both paths, so a button enabled again gets its full alpha back. Only the presence
  // of a Disabled entry matters above; even a null one stops the dimming.
  imageView_->setAlpha(dim ? kDisabledImageAlpha : 1);
  setNeedsLayout();
  setNeedsDisplay();
}

Size Button::titleSize() const {
  auto t = currentTitle();
  if (t.empty()) return {0, 0};
  return TextLayout::sizeWithFont(t, titleLabel_->font());
}

Size Button::imageSize() const {
  auto img = currentImage();
  return img ? img->size() : Size{0, 0};
}

Rect Button::contentRectForBounds(const Rect& b) const { return b.inset(contentInsets_); }

namespace button {
// Places a block of `size` inside `area` by the control's alignments.
double alignH(ContentHorizontalAlignment a, const Rect& area, double w) {
  switch (a) {
    case ContentHorizontalAlignment::Left: return area.x();
    case ContentHorizontalAlignment::Right: return area.maxX() - w;
    // Fill lands here too and is centred; the callers then override it. An area at x 10, 100 wide,
    // puts a block of 40 at 10 + 30 = 40.
    default: return area.x() + (area.width() - w) / 2;
  }
}
double alignV(ContentVerticalAlignment a, const Rect& area, double h) {
  switch (a) {
    case ContentVerticalAlignment::Top: return area.y();
    case ContentVerticalAlignment::Bottom: return area.maxY() - h;
    default: return area.y() + (area.height() - h) / 2;
  }
}
}  // namespace button

// The picture takes its width first and the title gets what is left. In a content width of 100
// with a picture of 30 and a title of 40, the centred block is 70 wide, so the picture starts at
// 15 and the title at 45. A title of 90 is cut to 70 and the block fills the width.
Rect Button::imageRectForContentRect(const Rect& c) const {
  Size img = imageSize();
  Size title = titleSize();
  double avail = c.width();
  Size is{std::min(img.width, avail), std::min(img.height, c.height())};
  double tw = std::min(title.width, std::max(0.0, avail - is.width));
  double x = button::alignH(contentHorizontalAlignment(), c, is.width + tw);
  // Fill moves the picture to the left edge but keeps its width; the title is what stretches.
  if (contentHorizontalAlignment() == ContentHorizontalAlignment::Fill) x = c.x();
  double y = button::alignV(contentVerticalAlignment(), c, is.height);
  if (contentVerticalAlignment() == ContentVerticalAlignment::Fill) {
    y = c.y();
    is.height = c.height();
  }
  // Insets come after placement, so they change the picture's rect without moving the title.
  return Rect(x, y, is.width, is.height).inset(imageInsets_);
}

Rect Button::titleRectForContentRect(const Rect& c) const {
  Size img = imageSize();
  Size title = titleSize();
  double iw = std::min(img.width, c.width());
  double tw = std::min(title.width, std::max(0.0, c.width() - iw));
  double th = std::min(title.height, c.height());
  // The block is placed as a whole, then the picture's width is added to reach the title's left
  // edge.
  double x = button::alignH(contentHorizontalAlignment(), c, iw + tw) + iw;
  if (contentHorizontalAlignment() == ContentHorizontalAlignment::Fill) {
    x = c.x() + iw;
    tw = std::max(0.0, c.width() - iw);
  }
  double y = button::alignV(contentVerticalAlignment(), c, th);
  if (contentVerticalAlignment() == ContentVerticalAlignment::Fill) {
    y = c.y();
    th = c.height();
  }
  return Rect(x, y, tw, th).inset(titleInsets_);
}

// The proposed size is ignored, and so are the title and image insets. A 60 by 18 title, a 20 by
// 20 picture and content insets of 5 on each side give 90 by 30; a background of 100 by 24 widens
// that to 100 by 30.
Size Button::sizeThatFits(Size) const {
  Size t = titleSize(), i = imageSize();
  double w = t.width + i.width + contentInsets_.left + contentInsets_.right;
  double h = std::max(t.height, i.height) + contentInsets_.top + contentInsets_.bottom;
  if (auto bg = currentBackgroundImage()) {
    w = std::max(w, bg->size().width);
    h = std::max(h, bg->size().height);
  }
  // Keeps a system button without a title from becoming lower than 30 points.
  if (type_ == ButtonType::System && !t.width) h = std::max(h, 30.0);
  return {w, h};
}

// Can be called again at no cost: the superview checks skip a view already in place. The picture
// goes in first, at the back, because the label is positioned relative to it.
void Button::attachSubviews() {
  if (imageView_->superview().get() != this) insertSubview(imageView_, 0);
  if (titleLabel_->superview().get() != this) insertSubviewAbove(titleLabel_, imageView_);
}

void Button::didMoveToSuperview() { attachSubviews(); }

void Button::layoutSubviews() {
  // Covers a layout that comes before the button has been put in a superview.
  attachSubviews();
  Rect c = contentRectForBounds(bounds());
  imageView_->setFrame(imageRectForContentRect(c));
  titleLabel_->setFrame(titleRectForContentRect(c));
}

}  // namespace parlix::ui
