/*
 * Routes a window's touches to gesture recognizers first and to views second. sendEvent()
 * hit-tests new touches, collects recognizers from the hit view upwards, feeds them, then delivers
 * each touch to its view or defers it while blocks() finds an undecided recognizer that wants the
 * delay. flush() releases deferred deliveries once nothing blocks them, and recognizers reach it
 * through recognizerFailed() and stateChanged(). Flags on each touch record what its view has
 * seen, and dispatching_ marks that an event is still being worked through.
 */
#include "platform/ui/TouchDispatch.h"

#include <algorithm>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

namespace touch_dispatch {
bool isTerminal(GestureRecognizerState s) {
  return s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled ||
         s == GestureRecognizerState::Failed;
}
bool isFinishedPhase(TouchPhase p) { return p == TouchPhase::Ended || p == TouchPhase::Cancelled; }
}  // namespace touch_dispatch

std::vector<std::shared_ptr<GestureRecognizer>> TouchDispatch::activeRecognizers() const {
  std::vector<std::shared_ptr<GestureRecognizer>> out;
  for (auto& w : active_) {
    if (auto g = w.lock()) out.push_back(g);
  }
  return out;
}

bool TouchDispatch::isActive(const GestureRecognizer* g) const {
  for (auto& w : active_) {
    if (w.lock().get() == g) return true;
  }
  return false;
}

bool TouchDispatch::touchesDown() const {
  return std::any_of(touches_.begin(), touches_.end(), [](auto& t) { return !touch_dispatch::isFinishedPhase(t->phase); });
}

bool TouchDispatch::hasPendingWork() const {
  if (touchesDown()) return true;
  for (auto& t : touches_) {
    if (t->beganDeferred_ || t->endDeferred_) return true;
  }
  for (auto& g : activeRecognizers()) {
    if (g->waiting_) return true;
  }
  return false;
}

// Whether a recognizer still deciding holds this touch's delivery back.
bool TouchDispatch::blocks(const Touch& t, bool began) const {
  for (auto& w : t.gestureRecognizers) {
    auto g = w.lock();
    // A recognizer no longer in active_ can't hold a touch back, even though the touch still lists
    // it.
    if (!g || !g->isEnabled() || !isActive(g.get())) continue;
    if (g->state() != GestureRecognizerState::Possible) continue;
    if (began ? g->delaysTouchesBegan : g->delaysTouchesEnded) return true;
  }
  return false;
}

void TouchDispatch::deliverBegan(const TouchPtr& t, const Event* event) {
  t->beganDeferred_ = false;
  auto v = t->view.lock();
  // With the view gone or the touch cancelled, beganDelivered_ stays false, and deliverEnded()
  // then sends nothing either.
  if (!v || t->cancelledForView_) return;
  t->beganDelivered_ = true;
  v->touchesBegan({t}, event);
}

void TouchDispatch::deliverEnded(const TouchPtr& t, const Event* event) {
  t->endDeferred_ = false;
  // Set before the callback, so a flush() or cancelForView() made from inside it skips this touch.
  t->finishedForView_ = true;
  auto v = t->view.lock();
  if (!v || t->cancelledForView_ || !t->beganDelivered_) return;
  if (t->phase == TouchPhase::Cancelled) {
    v->touchesCancelled({t}, event);
  } else {
    v->touchesEnded({t}, event);
  }
}

// Takes the touch away from its view for good. A view that has seen the touch begin gets
// touchesCancelled; one whose began is still deferred hears nothing at all.
void TouchDispatch::cancelForView(const TouchPtr& t) {
  if (t->cancelledForView_ || t->finishedForView_) return;
  t->cancelledForView_ = true;
  t->beganDeferred_ = false;
  t->endDeferred_ = false;
  if (!t->beganDelivered_) return;
  if (auto v = t->view.lock()) v->touchesCancelled({t}, nullptr);
}

void TouchDispatch::flush() {
  // A copy, because the view callbacks below may lead to changes in touches_.
  auto touches = touches_;
  for (auto& t : touches) {
    if (t->cancelledForView_ || t->finishedForView_) continue;
    // For a quick tap with both ends deferred, this clears beganDeferred_ and the test below can
    // then deliver the end in the same pass.
    if (t->beganDeferred_ && !blocks(*t, true)) {
      deliverBegan(t, nullptr);
      // Moves made meanwhile are not replayed; the view sees down then up.
    }
    if (t->endDeferred_ && !t->beganDeferred_ && !blocks(*t, false)) deliverEnded(t, nullptr);
  }
  // During an event a lifted touch may not have endDeferred_ set yet. Forgetting it then would
  // lose it before the view step of sendEvent() can defer its end, and no later flush() would find
  // it.
  if (dispatching_ == 0) forgetFinished();
}

void TouchDispatch::forgetFinished() {
  // Touches with nothing left to deliver are forgotten.
  touches_.erase(std::remove_if(touches_.begin(), touches_.end(),
                                [](auto& t) {
                                  return touch_dispatch::isFinishedPhase(t->phase) && !t->beganDeferred_ && !t->endDeferred_;
                                }),
                 touches_.end());
}

// Resets ended, cancelled and failed recognizers and takes them out of active_. As blocks() skips
// recognizers not listed there, the flush at the end can release touches whatever state the reset
// leaves them in.
void TouchDispatch::resetFinished() {
  auto active = activeRecognizers();
  bool changed = false;
  for (auto& g : active) {
    if (touch_dispatch::isTerminal(g->state())) {
      g->resetNow();
      changed = true;
      active_.erase(std::remove_if(active_.begin(), active_.end(),
                                   [&](auto& w) { return w.lock() == g || w.expired(); }),
                    active_.end());
    }
  }
  if (changed) flush();
}

void TouchDispatch::prune() {
  // A new gesture starts: recognizers left undecided by the last one (and not
  // waiting on another) are no longer part of it.
  active_.erase(std::remove_if(active_.begin(), active_.end(),
                               [](auto& w) {
                                 auto g = w.lock();
                                 return !g || (g->state() == GestureRecognizerState::Possible && !g->waiting_ &&
                                               g->numberOfTouches() == 0);
                               }),
                active_.end());
}

// Covers state changes that arrive outside an event. During one it does nothing, since sendEvent()
// makes the same check when it finishes.
void TouchDispatch::stateChanged() {
  if (dispatching_ == 0 && !touchesDown()) resetFinished();
}

// Settles the contest once g begins: other active recognizers still undecided fail, and those
// already under way are cancelled. One is spared if g can run beside it and it doesn't require g
// to fail.
void TouchDispatch::recognizerBegan(GestureRecognizer& g) {
  // Holds g alive while the state changes and view callbacks below run.
  auto keep = g.shared_from_this();
  for (auto& o : activeRecognizers()) {
    if (o.get() == &g || touch_dispatch::isTerminal(o->state())) continue;
    bool requiresG = std::any_of(o->requiredToFail_.begin(), o->requiredToFail_.end(),
                                 [&](auto& w) { return w.lock().get() == &g; });
    // Requiring g to fail outweighs permission to run together, because that requirement can't be
    // met now.
    if (!requiresG && g.canRecognizeSimultaneouslyWith(*o)) continue;
    if (o->state() == GestureRecognizerState::Possible) {
      // Cleared first, or recognizerFailed() could still pick it up and commit its waitingState_.
      o->waiting_ = false;
      o->commitState(GestureRecognizerState::Failed);
    } else {
      o->commitState(GestureRecognizerState::Cancelled);
    }
  }
  if (g.cancelsTouchesInView) {
    for (auto& t : touches_) {
      // Touches that g was never given stay with their views.
      bool mine = std::any_of(t->gestureRecognizers.begin(), t->gestureRecognizers.end(),
                              [&](auto& w) { return w.lock().get() == &g; });
      if (mine) cancelForView(t);
    }
  }
}

void TouchDispatch::recognizerFailed(GestureRecognizer& g) {
  auto keep = g.shared_from_this();
  // Recognizers that waited for this one may go ahead now.
  for (auto& o : activeRecognizers()) {
    if (!o->waiting_ || o->requirementsPending()) continue;
    o->waiting_ = false;
    o->commitState(o->waitingState_);
  }
  // The failed recognizer no longer counts as undecided, so touches it held back may be due now.
  flush();
}

void TouchDispatch::sendEvent(Event& event) {
  ++dispatching_;
  auto window = std::static_pointer_cast<Window>(window_.shared_from_this());
  // New touches: hit test, and hand them to the recognizers on the way up.
  bool starting = !touchesDown();
  std::vector<TouchPtr> began;
  for (auto& t : event.allTouches) {
    if (t->window.lock() != window) continue;
    if (t->phase == TouchPhase::Began) began.push_back(t);
  }
  // Pruning happens when the first finger lands. A second finger joins the gesture in progress, so
  // undecided recognizers must stay in active_.
  if (starting && !began.empty()) prune();
  for (auto& t : began) {
    auto hit = window->hitTest(t->windowLocation, &event);
    t->view = hit;
    t->gestureRecognizers.clear();
    for (auto v = hit; v; v = v->superview()) {
      for (auto& g : v->gestureRecognizers()) {
        // A recognizer that has finished but isn't reset yet, or that waits for another to fail,
        // takes no new touches.
        if (!g->isEnabled() || touch_dispatch::isTerminal(g->state()) || g->waiting_) continue;
        if (auto d = g->delegate(); d && !d->shouldReceiveTouch(*g, *t)) continue;
        t->gestureRecognizers.push_back(g);
        // Two fingers on one view offer the same recognizer twice, but it is listed once.
        if (!isActive(g.get())) active_.push_back(g);
      }
    }
    touches_.push_back(t);
  }

  // Recognizers first.
  for (auto& g : activeRecognizers()) {
    auto relevant = [&](TouchPhase phase) {
      TouchSet out;
      for (auto& t : event.allTouches) {
        if (t->phase != phase || t->window.lock() != window) continue;
        for (auto& w : t->gestureRecognizers) {
          if (w.lock() == g) {
            out.push_back(t);
            break;
          }
        }
      }
      return out;
    };
    // Evaluated afresh before each callback, since the previous one may have ended, disabled or
    // parked the recognizer.
    auto usable = [&] { return g->isEnabled() && !touch_dispatch::isTerminal(g->state()) && !g->waiting_; };
    g->window_ = window;
    if (auto set = relevant(TouchPhase::Began); !set.empty() && usable()) {
      // Added before the centroid is taken, so that the new fingers count in it.
      for (auto& t : set) g->touches_.push_back(t);
      g->lastCentroid_ = g->locationInView(nullptr);
      g->touchesBegan(set, event);
    }
    if (auto set = relevant(TouchPhase::Moved); !set.empty() && usable()) {
      g->lastCentroid_ = g->locationInView(nullptr);
      g->touchesMoved(set, event);
    }
    for (TouchPhase phase : {TouchPhase::Ended, TouchPhase::Cancelled}) {
      auto set = relevant(phase);
      if (set.empty()) continue;
      // Lifted touches are still in g->touches_ here, so the centroid includes them; they are
      // removed after the callback.
      g->lastCentroid_ = g->locationInView(nullptr);
      if (usable()) {
        if (phase == TouchPhase::Ended) {
          g->touchesEnded(set, event);
        } else {
          g->touchesCancelled(set, event);
        }
      }
      // Runs even if the recognizer was not usable, otherwise it would go on counting fingers that
      // have left the screen.
      auto& mine = g->touches_;
      for (auto& t : set) mine.erase(std::remove(mine.begin(), mine.end(), t), mine.end());
    }
  }

  // Then the views.
  for (auto& t : event.allTouches) {
    if (t->window.lock() != window) continue;
    // A recognizer that began in the step above may already have cancelled this touch for its
    // view.
    if (t->cancelledForView_ || t->finishedForView_) continue;
    switch (t->phase) {
      case TouchPhase::Began:
        if (blocks(*t, true)) {
          t->beganDeferred_ = true;
        } else {
          deliverBegan(t, &event);
        }
        break;
      case TouchPhase::Moved:
        // Moves made while the began is deferred are dropped.
        if (t->beganDelivered_) {
          if (auto v = t->view.lock()) v->touchesMoved({t}, &event);
        }
        break;
      case TouchPhase::Ended:
      case TouchPhase::Cancelled:
        // An end never overtakes its deferred began. A cancelled touch otherwise goes out at once,
        // as delaysTouchesEnded holds back only a normal end.
        if (t->beganDeferred_ || (t->phase == TouchPhase::Ended && blocks(*t, false))) {
          t->endDeferred_ = true;
        } else {
          deliverEnded(t, &event);
        }
        break;
      case TouchPhase::Stationary:
        break;
    }
  }
  --dispatching_;
  // Called after the count drops, so that an outermost event also forgets its finished touches.
  flush();
  if (!touchesDown()) resetFinished();
}

}  // namespace parlix::ui
