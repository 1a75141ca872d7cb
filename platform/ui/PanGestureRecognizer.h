#pragma once
#include "platform/ui/GestureRecognizer.h"

namespace parlix::ui {

// Begins once the touches moved kHysteresis points; translation is measured
// from where the finger went down.
class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  std::string className() const override { return "PanGestureRecognizer"; }

  int minimumNumberOfTouches = 1;
  int maximumNumberOfTouches = 1000;
  static constexpr double kHysteresis = 10;

  // In the coordinates of `view` (null: the window).
  Point translationInView(const View* view) const;
  void setTranslation(Point translation, const View* view);
  // Points per second over the last movement.
  Point velocityInView(const View* view) const;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void reset() override;

 protected:
  // Whether the pan may begin from this first touch-down location (window coordinates).
  virtual bool acceptsStart(Point windowPoint) const { return true; }

 private:
  Point windowDelta(Point windowVector, const View* view) const;
  Point start_;        // window coordinates, moved by setTranslation
  Point current_;
  Point velocity_;     // window coordinates per second
  Point lastPoint_;
  double lastTime_ = 0;
  bool tracking_ = false;
};

enum RectEdge : unsigned {
  RectEdgeNone = 0,
  RectEdgeTop = 1u << 0,
  RectEdgeLeft = 1u << 1,
  RectEdgeBottom = 1u << 2,
  RectEdgeRight = 1u << 3,
  RectEdgeAll = 0xF,
};

// A pan that starts within kEdgeWidth points of one of `edges` of the window.
class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  using PanGestureRecognizer::PanGestureRecognizer;
  std::string className() const override { return "ScreenEdgePanGestureRecognizer"; }
  unsigned edges = RectEdgeLeft;
  static constexpr double kEdgeWidth = 20;

 protected:
  bool acceptsStart(Point windowPoint) const override;
};

}  // namespace parlix::ui
