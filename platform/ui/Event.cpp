#include "platform/ui/Event.h"

#include <algorithm>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

Point Touch::locationInView(const View* inView) const {
  auto w = window.lock();
  if (!inView || !w) return windowLocation;
  return inView->convertPointFrom(windowLocation, w.get());
}

Point Touch::previousLocationInView(const View* inView) const {
  auto w = window.lock();
  if (!inView || !w) return previousWindowLocation;
  return inView->convertPointFrom(previousWindowLocation, w.get());
}

TouchSet Event::touchesForView(const View* v) const {
  TouchSet out;
  for (auto& t : allTouches) {
    if (t->view.lock().get() == v) out.push_back(t);
  }
  return out;
}

TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* g) const {
  TouchSet out;
  for (auto& t : allTouches) {
    for (auto& w : t->gestureRecognizers) {
      if (w.lock().get() == g) {
        out.push_back(t);
        break;
      }
    }
  }
  return out;
}

}  // namespace parlix::ui
