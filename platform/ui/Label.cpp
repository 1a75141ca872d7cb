/*
 * Stores a label's text and style and measures them through TextLayout. The text is either plain
 * or attributed, and text() hides the difference from the measuring methods. Placement and
 * displayed lines use the font after shrinking, while sizeThatFits measures with the full font.
 * The setters here only store the value and ask for a redraw; only withText also sizes the label.
 */
#include "platform/ui/Label.h"

#include <algorithm>

#include "platform/ui/AttributedString.h"

namespace parlix::ui {

Label::Label() {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

std::shared_ptr<Label> Label::withText(std::string text, const Font& font) {
  auto l = std::make_shared<Label>();
  l->setFont(font);
  l->setText(std::move(text));
  l->sizeToFit();
  return l;
}

const std::string& Label::text() const { return attributedText_ ? attributedText_->string() : text_; }

void Label::setText(std::string text) {
  // text() prefers the attributed string, so leaving it set would hide the new plain text.
  attributedText_.reset();
  text_ = std::move(text);
  setNeedsDisplay();
}

void Label::setAttributedText(std::shared_ptr<const AttributedString> text) {
  attributedText_ = std::move(text);
  // Keeps a plain copy, so a later null attributed text leaves these characters in place.
  if (attributedText_) text_ = attributedText_->string();
  setNeedsDisplay();
}

void Label::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
  numberOfLines_ = std::max(n, 0);
  setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m) {
  lineBreakMode_ = m;
  setNeedsDisplay();
}

Color Label::currentTextColor() const {
  // Disabled wins over highlighted: the normal colour at half its alpha.
  if (!enabled_) return textColor_.withAlpha(textColor_.alpha * 0.5);
  if (highlighted_ && !highlightedTextColor_.isClear()) return highlightedTextColor_;
  return textColor_;
}

Font Label::displayFont() const {
  if (!adjustsFontSize_ || numberOfLines_ != 1 || text().empty() || bounds().width() <= 0) return font_;
  // A scale factor wins over the minimum size: 17 points at 0.5 stops at 8.5. With neither set the
  // floor is 6 points, or the font's own size if that is smaller.
  double minSize = minimumScaleFactor_ > 0 ? font_.pointSize * minimumScaleFactor_ : minimumFontSize_;
  if (minSize <= 0) minSize = std::min(font_.pointSize, 6.0);
  Font f = font_;
  // Shrink in half points until the line fits or the minimum is reached.
  while (f.pointSize > minSize &&
         TextLayout::sizeWithFont(text(), f).width > bounds().width()) {
    // The clamp lands exactly on the minimum, which ends the loop even if the text is still too
    // wide.
    f = f.withSize(std::max(minSize, f.pointSize - 0.5));
  }
  return f;
}

Size Label::sizeThatFits(Size size) const {
  if (text().empty()) return {0, 0};
  Font f = font_;
  // One line reports its natural width, which may exceed the offered one.
  if (numberOfLines_ == 1) return TextLayout::sizeWithFont(text(), f);
  double width = size.width > 0 ? size.width : (preferredMaxLayoutWidth > 0 ? preferredMaxLayoutWidth : kTextUnconstrained);
  return TextLayout::sizeWithFont(text(), f, {width, kTextUnconstrained}, lineBreakMode_, numberOfLines_);
}

Rect Label::textRectForBounds(const Rect& b, int lines) const {
  if (text().empty()) return Rect(b.origin, {0, 0});
  Font f = displayFont();
  // Allows at least one line height, so a very low rectangle still measures a line.
  Size s = TextLayout::sizeWithFont(text(), f, {b.width(), std::max(b.height(), TextLayout::lineHeight(f))},
                                    lineBreakMode_, lines);
  s.width = std::min(s.width, b.width());
  double x = b.x();
  switch (alignment_) {
    case TextAlignment::Center: x = b.x() + (b.width() - s.width) / 2; break;
    case TextAlignment::Right: x = b.maxX() - s.width; break;
    default: break;
  }
  // Text taller than the rectangle starts at its top instead of above it.
  double y = b.y() + std::max(0.0, (b.height() - s.height) / 2);
  return Rect(x, y, s.width, s.height);
}

std::vector<std::string> Label::displayedLines() const {
  if (text().empty()) return {};
  Font f = displayFont();
  Size limit{bounds().width() > 0 ? bounds().width() : kTextUnconstrained,
             std::max(bounds().height(), TextLayout::lineHeight(f))};
  return TextLayout::displayedLines(text(), f, limit, lineBreakMode_, numberOfLines_);
}

}  // namespace parlix::ui
