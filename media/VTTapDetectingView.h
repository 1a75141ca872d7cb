#pragma once
// The black background of a zooming page: reports single, double and triple
// taps (by the touch's tap count) to its tap delegate, then passes the
// touches on.
//
// Main thread.
#include <memory>

#include "platform/ui/View.h"

namespace parlix {

class VTTapDetectingViewDelegate {
 public:
  virtual ~VTTapDetectingViewDelegate() = default;
  virtual void viewSingleTapDetected(ui::View& view, const ui::Touch& touch) {}
  virtual void viewDoubleTapDetected(ui::View& view, const ui::Touch& touch) {}
  virtual void viewTripleTapDetected(ui::View& view, const ui::Touch& touch) {}
};

class VTTapDetectingView : public ui::View {
 public:
  explicit VTTapDetectingView(const ui::Rect& frame = {});
  std::string className() const override { return "VTTapDetectingView"; }
  std::weak_ptr<VTTapDetectingViewDelegate> tapDelegate;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
};

}  // namespace parlix
