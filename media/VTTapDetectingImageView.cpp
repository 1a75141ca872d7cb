/*
 * Turns the end of a touch into at most one delegate call, chosen by the tap count of the first
 * touch in the set; counts other than 1 to 3 call nothing. The base image view gets the touches
 * even when the delegate is gone.
 */
#include "media/VTTapDetectingImageView.h"

#include "platform/ui/Event.h"

namespace parlix {

VTTapDetectingImageView::VTTapDetectingImageView(const ui::Rect& frame) : ui::ImageView(frame) {
  setUserInteractionEnabled(true);
}

void VTTapDetectingImageView::touchesEnded(const ui::TouchSet& touches, const ui::Event* event) {
  if (!touches.empty()) {
    const ui::Touch& touch = **touches.begin();
    if (auto d = tapDelegate.lock()) {
      switch (touch.tapCount) {
        case 1:
          d->imageViewSingleTapDetected(*this, touch);
          break;
        case 2:
          d->imageViewDoubleTapDetected(*this, touch);
          break;
        case 3:
          d->imageViewTripleTapDetected(*this, touch);
          break;
        default:
          break;
      }
    }
  }
  ui::ImageView::touchesEnded(touches, event);
}

}  // namespace parlix
