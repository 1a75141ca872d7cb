/*
 * Turns touch movement into a pan with a translation and a velocity. The first touch sets an
 * anchor, moves update the current point and the speed, and the state goes from Possible to Began
 * once the distance reaches the hysteresis, then to Changed and Ended. Everything is stored in
 * window coordinates and converted only when a caller asks for a view's. The edge variant changes
 * nothing but where a pan may start.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

// Without a view or a window the vector comes back unchanged. Subtracting the converted origin
// cancels the view's offset, which must not shift a distance.
Point PanGestureRecognizer::windowDelta(Point v, const View* view) const {
  if (!view) return v;
  auto w = view->window();
  if (!w) return v;
  // Vectors convert as the difference of two converted points.
  Point a = view->convertPointFrom({0, 0}, w.get());
  Point b = view->convertPointFrom(v, w.get());
  return {b.x - a.x, b.y - a.y};
}

Point PanGestureRecognizer::translationInView(const View* view) const {
  return windowDelta({current_.x - start_.x, current_.y - start_.y}, view);
}

// Moves the anchor, not the finger: with the finger at 150, a translation of 0 puts the start at
// 150, and a move to 160 then reads 10.
void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
  Point t = windowDelta(translation, view);
  // Only exact for views without rotation; enough for pans that reset to zero.
  start_ = {current_.x - t.x, current_.y - t.y};
  velocity_ = {0, 0};
}

Point PanGestureRecognizer::velocityInView(const View* view) const { return windowDelta(velocity_, view); }

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  Point p = locationInView(nullptr);
  if (!tracking_) {
    if (!acceptsStart(p)) {
      setState(GestureRecognizerState::Failed);
      return;
    }
    tracking_ = true;
    start_ = p;
    current_ = p;
    lastPoint_ = p;
    lastTime_ = event.timestamp;
    velocity_ = {0, 0};
    return;
  }
  // Another finger: keep the translation continuous.
  start_ = {start_.x + (p.x - current_.x), start_.y + (p.y - current_.y)};
  // If the start was 80 and the location jumps from 100 to 150, the start is now 130 and the
  // translation still 20. Moving lastPoint_ too keeps the jump out of the next velocity.
  current_ = p;
  lastPoint_ = p;
  if (int(trackedTouches().size()) > maximumNumberOfTouches && state() == GestureRecognizerState::Possible) {
    setState(GestureRecognizerState::Failed);
  }
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  Point p = locationInView(nullptr);
  double dt = event.timestamp - lastTime_;
  // Events with equal timestamps keep the previous speed instead of dividing by zero.
  if (dt > 0) velocity_ = {(p.x - lastPoint_.x) / dt, (p.y - lastPoint_.y) / dt};
  lastPoint_ = p;
  lastTime_ = event.timestamp;
  current_ = p;
  int n = int(trackedTouches().size());
  if (state() == GestureRecognizerState::Possible) {
    // Stays Possible rather than failing, so a finger that joins later can still start the pan.
    if (n < minimumNumberOfTouches || n > maximumNumberOfTouches) return;
    if (std::hypot(current_.x - start_.x, current_.y - start_.y) >= kHysteresis) {
      setState(GestureRecognizerState::Began);
    }
  } else {
    setState(GestureRecognizerState::Changed);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
  if (touches.size() < trackedTouches().size()) return;  // fingers remain
  // A pause before lifting leaves no speed.
  if (event.timestamp - lastTime_ > 0.1) velocity_ = {0, 0};
  // Lifting before the hysteresis was reached was no pan, so it fails instead of ending.
  if (state() == GestureRecognizerState::Possible) {
    setState(GestureRecognizerState::Failed);
  } else {
    setState(GestureRecognizerState::Ended);
  }
}

void PanGestureRecognizer::reset() {
  // The next touch down is then checked by acceptsStart again and sets a new anchor.
  tracking_ = false;
  // The translation stays readable after the gesture until the next one begins.
}

bool ScreenEdgePanGestureRecognizer::acceptsStart(Point p) const {
  auto v = view();
  auto w = v ? v->window() : nullptr;
  Rect b = w ? w->bounds() : Rect(0, 0, 320, 568);
  // One matching edge is enough. In a window 320 wide, the right edge takes x from 300 up.
  if ((edges & RectEdgeLeft) && p.x - b.minX() <= kEdgeWidth) return true;
  if ((edges & RectEdgeRight) && b.maxX() - p.x <= kEdgeWidth) return true;
  if ((edges & RectEdgeTop) && p.y - b.minY() <= kEdgeWidth) return true;
  if ((edges & RectEdgeBottom) && b.maxY() - p.y <= kEdgeWidth) return true;
  return false;
}

}  // namespace parlix::ui
