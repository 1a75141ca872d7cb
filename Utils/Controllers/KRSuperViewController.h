#pragma once
// A base screen that can go back: the back button, dragging the screen away
// to the right (system 7 and later, inside a navigation stack) or a right
// swipe otherwise, portrait only, and the screen paths being recorded.

#include <memory>

#include "Utils/Controllers/KRBaseSuperViewController.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"

namespace parlix::ui {
class PanGestureRecognizer;
class ScreenEdgePanGestureRecognizer;
class SwipeGestureRecognizer;
}  // namespace parlix::ui

namespace parlix {

class KRCommonVcTransition;

class KRSuperViewController : public KRBaseSuperViewController {
 public:
  KRSuperViewController();
  std::string className() const override { return "KRSuperViewController"; }

  // A drag finishes the pop beyond half the width, or faster than this
  // (points per second, rightwards and more than vertically).
  static constexpr double kFinishFraction = 0.5;
  static constexpr double kFinishVelocity = 500;
  static constexpr double kCompletionSpeed = 0.8;

  bool disablePan() const { return disablePan_; }
  void setDisablePan(bool disable);
  bool useEdgePan() const { return useEdgePan_; }
  void setUseEdgePan(bool use);
  std::shared_ptr<ui::PanGestureRecognizer> popRecognizer() const { return popRecognizer_; }
  std::shared_ptr<ui::ScreenEdgePanGestureRecognizer> edgeGes() const { return edgeGes_; }
  std::shared_ptr<ui::SwipeGestureRecognizer> swipeRecognizer() const { return swipe_; }
  std::shared_ptr<KRCommonVcTransition> interactivePopTransition() const { return interactivePopTransition_; }

  void handlePopRecognizer(ui::GestureRecognizer& recognizer);
  void swipeRight(ui::GestureRecognizer* recognizer);
  // Pops this screen when it is in a navigation stack, else dismisses it.
  virtual void backAction(ui::Control* sender);

  bool shouldAutorotate() const override { return false; }
  bool shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation o) const {
    return o == ui::DeviceOrientation::Portrait;
  }
  unsigned supportedInterfaceOrientations() const override { return ui::InterfaceOrientationMask::Portrait; }

  void viewDidLoad() override;

 private:
  class PanDelegate;
  std::shared_ptr<PanDelegate> panDelegate_;
  bool disablePan_ = false;
  bool useEdgePan_ = false;
  std::shared_ptr<ui::PanGestureRecognizer> popRecognizer_;
  std::shared_ptr<ui::ScreenEdgePanGestureRecognizer> edgeGes_;
  std::shared_ptr<ui::SwipeGestureRecognizer> swipe_;
  std::shared_ptr<KRCommonVcTransition> interactivePopTransition_;
};

}  // namespace parlix
