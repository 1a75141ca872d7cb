#include "platform/ui/EditMenuView.h"

#include <algorithm>
#include <numeric>

#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

namespace parlix::ui {

namespace edit_menu_view {
constexpr Color kBarColor = Color::white(0.12, 0.92);
constexpr Color kSeparatorColor = Color::white(1, 0.3);
constexpr Color kHighlightedTitleColor = Color::white(0.6);
}  // namespace edit_menu_view

std::shared_ptr<EditMenuView> EditMenuView::make(const std::vector<std::string>& titles,
                                                 std::function<void(std::size_t)> chosen) {
  auto menu = std::make_shared<EditMenuView>();
  menu->setBackgroundColor(Color::clear());
  const Font font = Font::systemFont(kFontSize);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto b = std::make_shared<Button>(ButtonType::Custom);
    b->setTitle(titles[i]);
    b->setFont(font);
    b->setTitleColor(Color::whiteColor());
    b->setTitleColor(edit_menu_view::kHighlightedTitleColor, ControlState::Highlighted);
    b->addAction([chosen, i] { if (chosen) chosen(i); }, ControlEvent::TouchUpInside);
    menu->widths_.push_back(
        std::max(kMinItemWidth, TextLayout::sizeWithFont(titles[i], font).width + 2 * kItemPadding));
    menu->buttons_.push_back(b);
    menu->addSubview(b);
  }
  return menu;
}

double EditMenuView::barWidth() const {
  // One point of separator between neighbours.
  const double separators = widths_.empty() ? 0 : double(widths_.size() - 1);
  return std::accumulate(widths_.begin(), widths_.end(), 0.0) + separators;
}

void EditMenuView::placeFor(const Rect& target, const Rect& screen, MenuArrowDirection direction) {
  const double total = kBarHeight + kArrowHeight;
  const double topLimit = screen.minY() + kTopLimit;
  const bool roomAbove = target.minY() - total >= topLimit;
  const bool roomBelow = target.maxY() + total <= screen.maxY();
  switch (direction) {
    case MenuArrowDirection::Up:
      pointsDown_ = !roomBelow && roomAbove;
      break;
    case MenuArrowDirection::Down:
    default:
      pointsDown_ = roomAbove || !roomBelow;
      break;
  }
  const double width = std::min(barWidth(), screen.width() - 2 * kScreenMargin);
  double x = target.midX() - width / 2;
  x = std::clamp(x, screen.minX() + kScreenMargin, screen.maxX() - kScreenMargin - width);
  double y = pointsDown_ ? target.minY() - total : target.maxY();
  // A target taller than the room either side: the menu stays on screen.
  y = std::clamp(y, topLimit, screen.maxY() - total);
  // The arrow stays off the rounded ends.
  const double inset = kCornerRadius + kArrowWidth / 2;
  arrowX_ = std::clamp(target.midX() - x, inset, std::max(inset, width - inset));
  setFrame({x, y, width, total});
  setNeedsLayout();
  setNeedsDisplay();
}

Point EditMenuView::arrowTip() const { return {arrowX_, pointsDown_ ? bounds().height() : 0}; }

void EditMenuView::layoutSubviews() {
  View::layoutSubviews();
  const double barTop = pointsDown_ ? 0 : kArrowHeight;
  // Items share a bar narrowed to the screen in proportion to their widths.
  const double natural = barWidth();
  const double scale = natural > 0 ? std::min(1.0, bounds().width() / natural) : 1;
  double x = 0;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const double w = widths_[i] * scale;
    buttons_[i]->setFrame({x, barTop, w, kBarHeight});
    x += w + scale;
  }
}

void EditMenuView::draw(GraphicsContext& ctx, const Rect&) {
  const double width = bounds().width();
  const double barTop = pointsDown_ ? 0 : kArrowHeight;
  ctx.setFillColor(edit_menu_view::kBarColor);
  ctx.beginPath();
  ctx.addRoundedRect({0, barTop, width, kBarHeight}, kCornerRadius);
  ctx.fillPath();
  const Point tip = arrowTip();
  const double base = pointsDown_ ? barTop + kBarHeight : kArrowHeight;
  ctx.beginPath();
  ctx.moveTo({tip.x - kArrowWidth / 2, base});
  ctx.lineTo(tip);
  ctx.lineTo({tip.x + kArrowWidth / 2, base});
  ctx.closePath();
  ctx.fillPath();
  ctx.setFillColor(edit_menu_view::kSeparatorColor);
  for (std::size_t i = 0; i + 1 < buttons_.size(); ++i) {
    const Rect f = buttons_[i]->frame();
    ctx.fillRect({f.maxX(), barTop + 6, 1, kBarHeight - 12});
  }
}

}  // namespace parlix::ui
