#pragma once
// A plain view that draws a text with 18-point expression pictures by its own
// line breaking (18-point lines), and measures texts the same way. Its pieces
// are the engine's (KRCommonUtils::splitExpressionText), so what it draws as
// an expression is what the sending limits count as one. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace parlix {

class ExpressionLabel : public ui::View {
 public:
  static constexpr double kLineHeight = 18;
  static constexpr double kDefaultFontSize = 15;

  ExpressionLabel() = default;
  explicit ExpressionLabel(const ui::Rect& frame) : ui::View(frame) {}
  std::string className() const override { return "ExpressionLabel"; }

  // Plain runs and bracketed tokens (at most seven units, brackets
  // included), in order; an empty text gives an empty list.
  static std::vector<std::string> splitText(std::string_view text);
  // Consumers take an element for a token when it begins with "[" and ends with "]".
  static bool isToken(std::string_view element);

  void setText(std::string_view text);
  const std::vector<std::string>& splitList() const { return split_; }
  const std::optional<ui::Font>& font() const { return font_; }
  void setFont(std::optional<ui::Font> font) { font_ = std::move(font); setNeedsDisplay(); }
  const std::optional<ui::Color>& color() const { return color_; }
  void setColor(std::optional<ui::Color> color) { color_ = std::move(color); setNeedsDisplay(); }

  // The size the text takes within maxWidth: 18 a line; maxWidth wide when
  // it wraps, else the width of its one line (0 x 18 for an empty text).
  static ui::Size sizeForText(std::string_view text, const std::optional<ui::Font>& font, int maxWidth);

  // One piece as placed: a token's picture or a composed character.
  struct Placed {
    std::string text;
    bool token = false;
    ui::Rect rect;
  };
  // Where each piece of the current text goes in the current bounds (what
  // draw() draws), stopping below the view's height.
  std::vector<Placed> placedPieces() const;

  void draw(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }

 private:
  std::vector<std::string> split_;
  std::optional<ui::Font> font_;
  std::optional<ui::Color> color_;
};

}  // namespace parlix
