#pragma once
// A round loading indicator: a pie (type 0), a ring (type 1) or a turning
// tenth of a ring (type 2, where the progress is fixed).
//
// Main thread.
#include "platform/ui/View.h"

namespace parlix {

class KRRoundProgressView : public ui::View {
 public:
  static constexpr double kDefaultSide = 43;
  static constexpr std::string_view kRotationKey = "Rotation";
  enum Type { kPie = 0, kRing = 1, kRotating = 2 };

  explicit KRRoundProgressView(const ui::Rect& frame = {0, 0, kDefaultSide, kDefaultSide});
  std::string className() const override { return "KRRoundProgressView"; }

  double progress() const { return progress_; }
  // Ignored while rotating.
  void setProgress(double progress);
  int progressType() const { return type_; }
  void setProgressType(int type);
  bool isRing() const { return ring_; }
  bool isAnimating() const { return animating_; }
  void startAnimating();
  void stopAnimating();
  bool hidesWhenStopped = false;
  void setProgressTintColor(const ui::Color& color);
  void setBackgroundTintColor(const ui::Color& color);

  void draw(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }

 private:
  double progress_ = 0;
  int type_ = kPie;
  bool ring_ = false;
  bool animating_ = false;
  ui::Color progressTint_ = ui::Color::whiteColor();
  ui::Color backgroundTint_ = ui::Color::white(1, 0.1);
};

}  // namespace parlix
