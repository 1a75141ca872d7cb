#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/TouchDispatch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

const char* toString(GestureRecognizerState state) {
  switch (state) {
    case GestureRecognizerState::Possible: return "Possible";
    case GestureRecognizerState::Began: return "Began";
    case GestureRecognizerState::Changed: return "Changed";
    case GestureRecognizerState::Ended: return "Ended";
    case GestureRecognizerState::Cancelled: return "Cancelled";
    case GestureRecognizerState::Failed: return "Failed";
  }
  return "?";
}

GestureRecognizer::GestureRecognizer() = default;

GestureRecognizer::GestureRecognizer(Action action) { addTarget(std::move(action)); }

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(std::weak_ptr<const void> owner, Action action) {
  if (!action) return;
  Target t;
  std::weak_ptr<const void> empty;
  t.hasOwner = owner.owner_before(empty) || empty.owner_before(owner);
  t.owner = std::move(owner);
  t.action = std::move(action);
  targets_.push_back(std::move(t));
}

void GestureRecognizer::removeTarget(const std::weak_ptr<const void>& owner) {
  auto same = [&](const Target& t) { return !t.owner.owner_before(owner) && !owner.owner_before(t.owner); };
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), same), targets_.end());
}

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!enabled) {
    if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed) {
      commitState(GestureRecognizerState::Cancelled);
    } else if (state_ == GestureRecognizerState::Possible && !touches_.empty()) {
      waiting_ = false;
      commitState(GestureRecognizerState::Failed);
    }
  }
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
  if (other && other.get() != this) requiredToFail_.push_back(other);
}

Point GestureRecognizer::locationInView(const View* view) const {
  Point c = lastCentroid_;
  if (!touches_.empty()) {
    c = {0, 0};
    for (auto& t : touches_) {
      c.x += t->windowLocation.x;
      c.y += t->windowLocation.y;
    }
    c.x /= double(touches_.size());
    c.y /= double(touches_.size());
  }
  auto w = window_.lock();
  if (!view || !w) return c;
  return view->convertPointFrom(c, w.get());
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
  if (index >= touches_.size()) return {};
  return touches_[index]->locationInView(view);
}

void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Cancelled);
  } else if (state_ == GestureRecognizerState::Possible) {
    setState(GestureRecognizerState::Failed);
  }
}

TouchDispatch* GestureRecognizer::dispatch() const {
  auto w = window_.lock();
  return w ? w->dispatch_.get() : nullptr;
}

bool GestureRecognizer::shouldBegin() {
  if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) return false;
  std::vector<View*> asked;
  for (auto& t : touches_) {
    auto v = t->view.lock();
    if (!v || std::find(asked.begin(), asked.end(), v.get()) != asked.end()) continue;
    asked.push_back(v.get());
    if (!v->gestureRecognizerShouldBegin(*this)) return false;
  }
  return true;
}

bool GestureRecognizer::canRecognizeSimultaneouslyWith(GestureRecognizer& other) {
  if (auto d = delegate(); d && d->shouldRecognizeSimultaneously(*this, other)) return true;
  if (auto d = other.delegate(); d && d->shouldRecognizeSimultaneously(other, *this)) return true;
  return false;
}

bool GestureRecognizer::requirementsPending() const {
  for (auto& w : requiredToFail_) {
    auto r = w.lock();
    if (!r || !r->isEnabled() || !r->view()) continue;
    if (r->state() == GestureRecognizerState::Possible) return true;
  }
  return false;
}

bool GestureRecognizer::requirementFailedOrGone() const {
  for (auto& w : requiredToFail_) {
    auto r = w.lock();
    if (!r || !r->isEnabled() || !r->view()) continue;
    auto s = r->state();
    if (s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed ||
        s == GestureRecognizerState::Ended)
      return false;
  }
  return true;
}

void GestureRecognizer::setState(GestureRecognizerState s) {
  using S = GestureRecognizerState;
  auto keep = weak_from_this().lock();
  S old = state_;
  switch (s) {
    case S::Began:
    case S::Ended:
      if (old == S::Possible) {
        if (waiting_) return;
        if (!shouldBegin() || !requirementFailedOrGone()) {
          commitState(S::Failed);
          return;
        }
        if (requirementsPending()) {
          waiting_ = true;
          waitingState_ = s;
          return;
        }
        commitState(s);
      } else if (s == S::Ended && (old == S::Began || old == S::Changed)) {
        commitState(S::Ended);
      }
      return;
    case S::Changed:
      if (old == S::Began || old == S::Changed) commitState(S::Changed);
      return;
    case S::Cancelled:
      if (old == S::Began || old == S::Changed) {
        commitState(S::Cancelled);
      } else if (old == S::Possible) {
        waiting_ = false;
        commitState(S::Failed);
      }
      return;
    case S::Failed:
      if (old == S::Possible) {
        waiting_ = false;
        commitState(S::Failed);
      }
      return;
    case S::Possible:
      resetNow();
      return;
  }
}

void GestureRecognizer::commitState(GestureRecognizerState s) {
  using S = GestureRecognizerState;
  auto keep = weak_from_this().lock();
  S old = state_;
  state_ = s;
  auto* d = dispatch();
  if (old == S::Possible && (s == S::Began || s == S::Ended)) {
    if (d) d->recognizerBegan(*this);
  }
  if (s == S::Failed) {
    if (d) d->recognizerFailed(*this);
  } else {
    sendActions();
  }
  if (d && (s == S::Ended || s == S::Cancelled || s == S::Failed)) d->stateChanged();
}

void GestureRecognizer::sendActions() {
  auto targets = targets_;
  for (auto& t : targets) {
    if (t.hasOwner && t.owner.expired()) continue;
    t.action(*this);
  }
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                [](const Target& t) { return t.hasOwner && t.owner.expired(); }),
                 targets_.end());
}

void GestureRecognizer::resetNow() {
  state_ = GestureRecognizerState::Possible;
  waiting_ = false;
  touches_.clear();
  reset();
}

}  // namespace parlix::ui
