#pragma once
// Strikes one red diagonal line through what lies under it.

#include "platform/ui/View.h"

namespace parlix {

class SlashView : public ui::View {
 public:
  SlashView();
  explicit SlashView(const ui::Rect& frame);
  std::string className() const override { return "SlashView"; }

  static constexpr ui::Color kLineColor = ui::Color::rgba(225.0 / 255, 0, 0, 1);

  bool hasCustomDrawing() const override { return true; }
  void draw(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
};

}  // namespace parlix
