#pragma once
// A picture filling the view, aspect-filled and clipped with corners
// rounded at a radius of 2.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class ImageView;
}

class KRRoundImageView : public ui::View {
 public:
  static constexpr double kCornerRadius = 2;
  KRRoundImageView();
  explicit KRRoundImageView(const ui::Rect& frame);
  std::string className() const override { return "KRRoundImageView"; }
  void didMoveToSuperview() override;
  std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }

 private:
  // Subviews join the view once it is owned (a constructor cannot hand itself out).
  void attachSubviewsIfNeeded();
  bool attached_ = false;
  void build();
  std::shared_ptr<ui::ImageView> imageView_;
};

// A plain view the pop menus are built in.
class KRPopMenuView : public ui::View {
 public:
  using ui::View::View;
  std::string className() const override { return "KRPopMenuView"; }
};

}  // namespace parlix
