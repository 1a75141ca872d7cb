#pragma once
// Read-only text: one line or several, measured with TextLayout.

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace parlix::ui {

class AttributedString;

class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);
  static std::shared_ptr<Label> withText(std::string text, const Font& font = Font::systemFont(17));
  std::string className() const override { return "Label"; }

  // The attributed text's characters when one is set.
  const std::string& text() const;
  virtual void setText(std::string text);
  std::shared_ptr<const AttributedString> attributedText() const { return attributedText_; }
  virtual void setAttributedText(std::shared_ptr<const AttributedString> text);

  const Font& font() const { return font_; }
  virtual void setFont(const Font& font);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(); }
  // Unset (clear) means the text colour is used.
  Color highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(const Color& c) { highlightedTextColor_ = c; setNeedsDisplay(); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; setNeedsDisplay(); }
  // The colour the text is drawn in now.
  Color currentTextColor() const;
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; setNeedsDisplay(); }
  // 0: as many as needed.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int n);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode m);
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool v) { adjustsFontSize_ = v; setNeedsDisplay(); }
  double minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(double s) { minimumFontSize_ = s; }
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double f) { minimumScaleFactor_ = f; }
  Color shadowColor() const { return shadowColor_; }
  void setShadowColor(const Color& c) { shadowColor_ = c; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { shadowOffset_ = s; }
  double preferredMaxLayoutWidth = 0;

  // The font after shrinking to fit the width (one-line labels that adjust).
  Font displayFont() const;
  Size sizeThatFits(Size size) const override;
  // Where the text is drawn inside `bounds`, centred vertically.
  Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
  // The lines as shown in the current bounds (with "…" where cut).
  std::vector<std::string> displayedLines() const;

 private:
  std::string text_;
  std::shared_ptr<const AttributedString> attributedText_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  Color highlightedTextColor_ = Color::clear();
  bool highlighted_ = false;
  bool enabled_ = true;
  TextAlignment alignment_ = TextAlignment::Left;
  int numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
  bool adjustsFontSize_ = false;
  double minimumFontSize_ = 0;
  double minimumScaleFactor_ = 0;
  Color shadowColor_ = Color::clear();
  Size shadowOffset_{0, -1};
};

using LabelPtr = std::shared_ptr<Label>;

}  // namespace parlix::ui
