#pragma once
// The edit menu as the screen shows it: a dark rounded bar of item buttons
// with an arrow at the target, above the target or below it, kept on screen.
// MenuController puts it in a window of its own.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/MenuController.h"
#include "platform/ui/View.h"

namespace parlix::ui {

class Button;

class EditMenuView : public View {
 public:
  static constexpr double kBarHeight = 36;
  static constexpr double kArrowHeight = 8;
  static constexpr double kArrowWidth = 16;
  static constexpr double kItemPadding = 12;
  static constexpr double kMinItemWidth = 44;
  static constexpr double kCornerRadius = 6;
  // Kept from the screen's sides, and below the status bar.
  static constexpr double kScreenMargin = 4;
  static constexpr double kTopLimit = 20;
  static constexpr double kFontSize = 14;

  // `chosen` gets the index of the tapped item.
  static std::shared_ptr<EditMenuView> make(const std::vector<std::string>& titles,
                                            std::function<void(std::size_t index)> chosen);
  std::string className() const override { return "EditMenuView"; }

  // Sets the frame (screen coordinates) for a target rectangle in screen
  // coordinates: above it when asked (Down) or by default where there is
  // room, below it when asked (Up) or when the top has no room; on screen.
  void placeFor(const Rect& target, const Rect& screen, MenuArrowDirection direction);
  // The arrow points down at a target below the bar.
  bool pointsDown() const { return pointsDown_; }
  // Where the arrow's tip is, in this view's coordinates.
  Point arrowTip() const;
  const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

  void layoutSubviews() override;
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }

 private:
  double barWidth() const;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::vector<double> widths_;
  bool pointsDown_ = true;
  double arrowX_ = 0;
};

}  // namespace parlix::ui
