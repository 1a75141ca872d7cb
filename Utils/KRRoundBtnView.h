#pragma once
// One button filling the view, its picture aspect-filled, corners rounded
// at a radius of 3 on every layout.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class Button;
}

class KRRoundBtnView : public ui::View {
 public:
  static constexpr double kCornerRadius = 3;
  KRRoundBtnView();
  explicit KRRoundBtnView(const ui::Rect& frame);
  std::string className() const override { return "KRRoundBtnView"; }
  void didMoveToSuperview() override;
  std::shared_ptr<ui::Button> button() const { return button_; }
  void layoutSubviews() override;

 private:
  // Subviews join the view once it is owned (a constructor cannot hand itself out).
  void attachSubviewsIfNeeded();
  bool attached_ = false;
  void build();
  std::shared_ptr<ui::Button> button_;
};

}  // namespace parlix
