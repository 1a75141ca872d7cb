/*
 * Declares a spinner view that begins stopped and hidden, and shows itself when started.
 */
#pragma once
// The spinning wheel.

#include "platform/ui/View.h"

namespace parlix::ui {

// WhiteLarge is 37 points square, the others 20; Gray draws in grey, the others in white.
enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicator : public View {
 public:
  explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
  std::string className() const override { return "ActivityIndicator"; }

  ActivityIndicatorStyle style() const { return style_; }
  void setStyle(ActivityIndicatorStyle s);
  Color color() const { return color_; }
  // Holds until the next setStyle(), which puts the style's colour back.
  void setColor(const Color& c) {
    color_ = c;
    setNeedsDisplay();
  }
  // Hidden while stopped (the default).
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // Depends on the style alone; the size offered is ignored.
  Size sizeThatFits(Size) const override;
  // Twelve spokes in its colour, fading round the wheel.
  bool hasCustomDrawing() const override { return true; }
  void draw(GraphicsContext& ctx, const Rect& rect) override;

  // Names the layer animation, so stopAnimating() removes the one startAnimating() added.
  static constexpr std::string_view kSpinKey = "spin";

 private:
  ActivityIndicatorStyle style_;
  Color color_ = Color::whiteColor();
  bool hidesWhenStopped_ = true;
  // Changed by startAnimating() and stopAnimating(), not read back from the layer.
  bool animating_ = false;
};

}  // namespace parlix::ui
