#pragma once
// The picture of a zooming page: reports single, double and triple taps (by
// the touch's tap count) to its tap delegate, then passes the touches on.
//
// Main thread.
#include <memory>

#include "platform/ui/ImageView.h"

namespace parlix {

class VTTapDetectingImageViewDelegate {
 public:
  virtual ~VTTapDetectingImageViewDelegate() = default;
  virtual void imageViewSingleTapDetected(ui::ImageView& view, const ui::Touch& touch) {}
  virtual void imageViewDoubleTapDetected(ui::ImageView& view, const ui::Touch& touch) {}
  virtual void imageViewTripleTapDetected(ui::ImageView& view, const ui::Touch& touch) {}
};

class VTTapDetectingImageView : public ui::ImageView {
 public:
  explicit VTTapDetectingImageView(const ui::Rect& frame = {});
  std::string className() const override { return "VTTapDetectingImageView"; }
  std::weak_ptr<VTTapDetectingImageViewDelegate> tapDelegate;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
};

}  // namespace parlix
