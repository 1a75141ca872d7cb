/*
 * Reports a finished touch to the delegate by the tap count of one touch from the set, ignoring
 * counts outside 1 to 3. The base view receives the touches in every case, with or without a
 * living delegate.
 */
#include "media/VTTapDetectingView.h"

#include "platform/ui/Event.h"

namespace parlix {

VTTapDetectingView::VTTapDetectingView(const ui::Rect& frame) : ui::View(frame) { setUserInteractionEnabled(true); }

void VTTapDetectingView::touchesEnded(const ui::TouchSet& touches, const ui::Event* event) {
  if (!touches.empty()) {
    const ui::Touch& touch = **touches.begin();
    if (auto d = tapDelegate.lock()) {
      switch (touch.tapCount) {
        case 1:
          d->viewSingleTapDetected(*this, touch);
          break;
        case 2:
          d->viewDoubleTapDetected(*this, touch);
          break;
        case 3:
          d->viewTripleTapDetected(*this, touch);
          break;
        default:
          break;
      }
    }
  }
  ui::View::touchesEnded(touches, event);
}

}  // namespace parlix
