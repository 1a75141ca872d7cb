#pragma once
// The pop animation of the application's screens: the leaving screen slides
// right over the one below, which comes in from a third of the width to the
// left under a fading black shade. One object is both the animation and,
// while the user drags a screen away, its percent-driven interaction.

#include <functional>
#include <memory>

#include "platform/ui/View.h"

namespace parlix {

class KRCommonVcTransition : public std::enable_shared_from_this<KRCommonVcTransition> {
 public:
  struct Context {
    ui::ViewPtr fromView;
    ui::ViewPtr toView;
    ui::ViewPtr containerView;
    // Told once: true when the pop took place, false when it was cancelled.
    std::function<void(bool finished)> completeTransition;
  };

  static constexpr double kDuration = 0.25;
  static constexpr double kShadeAlpha = 0.2;

  double transitionDuration() const { return kDuration; }
  // Sets the views up and runs the whole animation (not driven by a finger).
  void animateTransition(Context context);
  void animationEnded(bool) {}
  // Answers itself.
  std::shared_ptr<KRCommonVcTransition> animationControllerForPresentedController() { return shared_from_this(); }

  // ---- Driven by a finger ----
  void startInteractiveTransition(Context context);
  // 0..1 of the way.
  void updateInteractiveTransition(double percent);
  // The rest of the way runs at `completionSpeed` times the normal pace.
  void finishInteractiveTransition();
  void cancelInteractiveTransition();
  double percentComplete() const { return percent_; }
  double completionSpeed = 1;
  bool isInteractive() const { return interactive_; }
  bool isCancelled() const { return cancelled_; }

  ui::ViewPtr shadeViewForTesting() const { return shade_; }

 private:
  void setUp();
  void place(double percent);
  void end(bool finish);

  Context context_;
  ui::ViewPtr shade_;
  ui::Rect fromFrame_;
  ui::Rect toFrame_;
  double percent_ = 0;
  bool interactive_ = false;
  bool cancelled_ = false;
  bool ended_ = false;
};

}  // namespace parlix
