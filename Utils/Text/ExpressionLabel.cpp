/*
 * Splits a text into tokens and plain runs and walks them from left to right in 18-point lines.
 * Measuring and drawing share that walk, so for the same font and width they break lines alike.
 * The split is kept by setText, while placements are worked out anew from the current bounds on
 * each request and so cannot go stale.
 */
#include "Utils/Text/ExpressionLabel.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Text/KRExpressionParser.h"
#include "platform/base/Text.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

namespace parlix {
namespace expression_label {

struct Walk {
  std::vector<ExpressionLabel::Placed> placed;
  int lines = 1;
  double x = 0;
};

// Lays the pieces out within `width`; with a height, stops at the first
// piece whose line starts below it.
Walk walk(const std::vector<std::string>& elements, const ui::Font& font, double width,
          std::optional<double> height) {
  Walk w;
  double y = 0;
  auto place = [&](double pieceWidth) -> bool {
    // The check also applies at the start of a line, so a picture in a width of 10 moves to a
    // second line, leaving the first empty.
    if (w.x + pieceWidth > width) {
      y += ExpressionLabel::kLineHeight;
      w.x = 0;
      ++w.lines;
    }
    // A line starting exactly at the height still counts: with a height of 20, lines at 0 and 18
    // are placed and the one at 36 ends the walk.
    return !(height && y > *height);
  };
  for (const std::string& element : elements) {
    if (ExpressionLabel::isToken(element)) {
      if (!place(ExpressionLabel::kLineHeight)) return w;
      w.placed.push_back({element, true, ui::Rect(w.x, y, ExpressionLabel::kLineHeight, ExpressionLabel::kLineHeight)});
      w.x += ExpressionLabel::kLineHeight;
      continue;
    }
    size_t length = base::text::length16(element);
    for (size_t i = 0; i < length;) {
      base::text::Range r = base::text::composedCharacterRange(element, i);
      // Positions count 16-bit units, and a composed character may span several. An empty range
      // must end the loop, since i would not advance.
      if (r.length == 0) break;
      std::string ch = base::text::substr16(element, r.location, r.length);
      ui::Size size = ui::TextLayout::sizeWithFont(ch, font, {320, 40});
      if (!place(size.width)) return w;
      w.placed.push_back({ch, false, ui::Rect(w.x, y, size.width, size.height)});
      w.x += size.width;
      i = r.end();
    }
  }
  return w;
}

}  // namespace expression_label

std::vector<std::string> ExpressionLabel::splitText(std::string_view text) {
  return KRCommonUtils::splitExpressionText(text);
}

bool ExpressionLabel::isToken(std::string_view element) { return KRCommonUtils::isExpressionToken(element); }

void ExpressionLabel::setText(std::string_view text) {
  split_ = splitText(text);
  setNeedsDisplay();
}

ui::Size ExpressionLabel::sizeForText(std::string_view text, const std::optional<ui::Font>& font, int maxWidth) {
  expression_label::Walk w = expression_label::walk(splitText(text), font ? *font : ui::Font::systemFont(kDefaultFontSize), maxWidth, std::nullopt);
  // After a wrap x holds the last line's width alone, so the full maxWidth is reported.
  return {w.lines > 1 ? static_cast<double>(maxWidth) : w.x, kLineHeight * w.lines};
}

std::vector<ExpressionLabel::Placed> ExpressionLabel::placedPieces() const {
  return expression_label::walk(split_, font_ ? *font_ : ui::Font::systemFont(kDefaultFontSize), bounds().width(), bounds().height())
      .placed;
}

void ExpressionLabel::draw(ui::GraphicsContext& ctx, const ui::Rect&) {
  if (color_) ctx.setFillColor(*color_);
  ui::Font font = font_ ? *font_ : ui::Font::systemFont(kDefaultFontSize);
  // Read after the optional colour is set; without one, the context's current fill colour is used.
  ui::Color textColor = ctx.fillColor();
  for (const Placed& p : placedPieces()) {
    if (p.token) {
      // Unknown names find no picture but keep their space.
      int index = utils::KRUIUtils::getExpressionIndexByMeans(p.text);
      ui::ImagePtr image = ui::Image::named(KRExpressionParser::imageName(KRExpressionParser::kSmallImagePattern, index));
      if (image && image->hasPixels()) ctx.drawImage(*image, p.rect);
    } else {
      ctx.drawText(p.text, font, textColor, p.rect, ui::TextAlignment::Left, ui::LineBreakMode::Clip, 1);
    }
  }
}

}  // namespace parlix
