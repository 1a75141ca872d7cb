/*
 * Implements the view tree: geometry, hierarchy changes, hit testing, coordinate conversion,
 * layout, gesture attachment and animation bookkeeping. A parent holds its children in subviews_,
 * back to front, and a child points up through the weak superview_. Size changes and insertions
 * set layout marks that climb to the root, and a single queued pass per window then walks down the
 * marked branches with layoutIfNeeded(). Animation closures run at once, and only the completion
 * and the in-flight count wait for the duration to pass.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

namespace view {
// State shared by all views. endTime is on the Clock::uptime() scale and holds the latest end
// among the animations in flight.
struct AnimationGlobals {
  bool enabled = true;
  std::vector<double> blockDurations;  // nested animation blocks
  int inFlight = 0;
  double endTime = 0;
};
AnimationGlobals& anim() {
  static AnimationGlobals g;
  return g;
}

// Windows with a layout pass waiting on the main queue, each with the token
// its task holds: one pass covers every mark made before it runs, and a task
// dropped unrun (its token gone) does not block the next. Main thread.
using LayoutPasses = std::map<std::weak_ptr<View>, std::weak_ptr<void>, std::owner_less<std::weak_ptr<View>>>;
// Keys are ordered by ownership rather than address, so an entry can still be found and erased
// after its window has been destroyed.
LayoutPasses& pendingLayoutPasses() {
  static LayoutPasses passes;
  return passes;
}
}  // namespace view

View::View() = default;

View::View(const Rect& frame) { setFrame(frame); }

View::~View() {
  // A recognizer may be held elsewhere and outlive the view, so its link back is cleared.
  for (auto& g : gestureRecognizers_) g->view_.reset();
}

// ---- Geometry ----

Rect View::frame() const {
  // Built around (0, 0) so that the transform works about the view's centre. Bounds of 100 x 50
  // centred at (60, 40) give the frame (10, 15, 100, 50); the bounds origin plays no part.
  Rect local(-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height());
  Rect r = transform_.isIdentity() ? local : transform_.apply(local);
  return r.offsetBy(center_.x, center_.y);
}

// Stores the frame as a centre and a bounds size, the inverse of frame().
void View::setFrame(const Rect& f) {
  Size oldSize = bounds_.size;
  Size size = f.size;
  if (!transform_.isIdentity()) {
    // Only a pure scale can be undone; otherwise the size stays.
    if (transform_.b == 0 && transform_.c == 0 && transform_.a != 0 && transform_.d != 0) {
      // With a scale of 2, a frame 100 wide needs bounds 50 wide. The absolute value lets a
      // mirrored view work too.
      size = {f.width() / std::fabs(transform_.a), f.height() / std::fabs(transform_.d)};
    } else {
      size = bounds_.size;
    }
  }
  center_ = {f.x() + f.width() / 2, f.y() + f.height() / 2};
  bounds_.size = size;
  ++treeChanges_;
  // Comes last because the subviews read the new bounds while they resize.
  if (oldSize != size) boundsSizeChanged(oldSize);
}

// The centre stays put, so a new size grows the view evenly on both sides. A change of origin
// alone shifts the content without a layout mark.
void View::setBounds(const Rect& b) {
  Size oldSize = bounds_.size;
  bounds_ = b;
  ++treeChanges_;
  if (oldSize != b.size) boundsSizeChanged(oldSize);
}

void View::setCenter(Point c) {
  center_ = c;
  ++treeChanges_;
}

void View::setTransform(const Transform& t) {
  transform_ = t;
  ++treeChanges_;
}

void View::boundsSizeChanged(Size oldSize) {
  if (autoresizesSubviews_) {
    // A copy, since resizing a subview can run code that changes the list.
    auto subs = subviews_;
    for (auto& s : subs) s->resizeWithOldSuperviewSize(oldSize);
  }
  setNeedsLayout();
  setNeedsDisplay();
}

// Called after the superview has its new size, which is why the old one is passed in. For a view
// at x = 50, 100 wide, in a superview growing from 200 to 300, flexible left and right margins
// take 50 each and x becomes 100. With only the width flexible, it becomes 200.
void View::resizeWithOldSuperviewSize(Size oldSize) {
  auto sup = superview();
  if (!sup || autoresizingMask_ == Autoresizing::None) return;
  Size newSize = sup->bounds().size;
  Rect f = frame();
  // Each axis: the change is shared by the flexible parts in proportion to their size.
  auto axis = [](double pos, double len, double oldSuper, double newSuper, bool flexLead, bool flexLen,
                 bool flexTrail, double& outPos, double& outLen) {
    outPos = pos;
    outLen = len;
    double delta = newSuper - oldSuper;
    if (delta == 0) return;
    double lead = pos, trail = oldSuper - pos - len;
    // A part that is negative, such as the trailing margin of a view sticking out of its
    // superview, counts as zero.
    double total = (flexLead ? std::max(lead, 0.0) : 0) + (flexLen ? std::max(len, 0.0) : 0) +
                   (flexTrail ? std::max(trail, 0.0) : 0);
    int count = int(flexLead) + int(flexLen) + int(flexTrail);
    if (count == 0) return;
    // If the flexible parts are all zero there is no proportion to follow, so they share equally:
    // a change of 30 over two parts gives 15 each.
    auto share = [&](double part) { return total > 0 ? delta * std::max(part, 0.0) / total : delta / count; };
    if (flexLead) outPos += share(lead);
    if (flexLen) outLen += share(len);
  };
  double x, w, y, h;
  unsigned m = autoresizingMask_;
  axis(f.x(), f.width(), oldSize.width, newSize.width, m & Autoresizing::FlexibleLeftMargin,
       m & Autoresizing::FlexibleWidth, m & Autoresizing::FlexibleRightMargin, x, w);
  axis(f.y(), f.height(), oldSize.height, newSize.height, m & Autoresizing::FlexibleTopMargin,
       m & Autoresizing::FlexibleHeight, m & Autoresizing::FlexibleBottomMargin, y, h);
  // Shrinking can overshoot: a flexible width of 100 with a change of -150 comes to -50 and is
  // held at 0.
  setFrame(Rect(x, y, std::max(w, 0.0), std::max(h, 0.0)));
}

// ---- Hierarchy ----

std::shared_ptr<Window> View::window() const {
  const View* root = rootView();
  auto* w = dynamic_cast<const Window*>(root);
  if (!w) return nullptr;
  return std::const_pointer_cast<Window>(w->sharedAs<Window>());
}

// The result is a bare pointer that keeps nothing alive.
const View* View::rootView() const {
  const View* v = this;
  while (true) {
    auto s = v->superview_.lock();
    if (!s) return v;
    v = s.get();
  }
}

// A view counts as its own descendant. Callers rely on this, for example to catch a first
// responder that is itself the view being removed.
bool View::isDescendantOf(const View* view) const {
  if (!view) return false;
  for (const View* v = this; v;) {
    if (v == view) return true;
    auto s = v->superview_.lock();
    v = s.get();
  }
  return false;
}

// Tells a view before its subviews, and is run once before the move and once after it.
void View::propagateWindowChange(View* view, Window* oldWindow, Window* newWindow, bool did) {
  if (did) {
    view->didMoveToWindow();
  } else {
    view->willMoveToWindow(newWindow);
  }
  // Copied because the callback above may add or remove subviews.
  auto subs = view->subviews_;
  for (auto& s : subs) propagateWindowChange(s.get(), oldWindow, newWindow, did);
}

// The addSubview() and insertSubview variants all end here. Null, the view itself and any of its
// own ancestors are refused, as they would make a cycle. A view already in this parent is only
// reordered, without callbacks; otherwise the will callbacks run before the old link is cut and
// the did callbacks after the new one is in place.
void View::insertAt(const ViewPtr& view, size_t index) {
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  ++treeChanges_;
  auto oldSuper = view->superview();
  if (oldSuper.get() == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t from = size_t(it - subviews_.begin());
    subviews_.erase(it);
    // Erasing shifts later views down by one. Moving A to index 2 in [A, B, C] becomes index 1 in
    // [B, C] and gives [B, A, C], still just before C as asked.
    if (index > from) --index;
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + long(index), view);
    return;
  }
  auto oldWindow = view->window();
  auto newWindow = window();
  // Done while the view is still in its old tree, so the responder gives up the role with its old
  // window around it.
  if (oldWindow && oldWindow != newWindow) {
    // A first responder leaving its window gives the role up.
    if (auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder())) {
      if (fr->isDescendantOf(view.get())) fr->resignFirstResponder();
    }
  }
  view->willMoveToSuperview(this);
  bool windowChanges = oldWindow != newWindow;
  if (windowChanges) propagateWindowChange(view.get(), oldWindow.get(), newWindow.get(), false);
  if (oldSuper) {
    oldSuper->willRemoveSubview(view.get());
    auto& v = oldSuper->subviews_;
    v.erase(std::remove(v.begin(), v.end(), view), v.end());
  }
  // Set before the did callbacks, so that window() and superview() give the new answers inside
  // them.
  view->superview_ = self();
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + long(index), view);
  if (windowChanges) propagateWindowChange(view.get(), oldWindow.get(), newWindow.get(), true);
  view->didMoveToSuperview();
  didAddSubview(view.get());
  // Marks made while outside a window had no pass scheduled.
  if (newWindow) view->needsLayout_ = true;
  // layoutIfNeeded() only goes down through marked parents, so marks brought along with the view
  // must be made known to its new ancestors.
  if (view->needsLayout_ || view->subviewNeedsLayout_) view->markAncestorsForLayout();
  if (newWindow) view->scheduleLayoutPass();
}

void View::addSubview(const ViewPtr& view) { insertAt(view, subviews_.size()); }

void View::insertSubview(const ViewPtr& view, size_t index) { insertAt(view, index); }

// If the sibling is not a subview of this one, the view goes on top instead.
void View::insertSubviewBelow(const ViewPtr& view, const ViewPtr& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(view);
  insertAt(view, size_t(it - subviews_.begin()));
}

void View::insertSubviewAbove(const ViewPtr& view, const ViewPtr& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(view);
  insertAt(view, size_t(it - subviews_.begin()) + 1);
}

// The last subview is the front one, which hitTest() tries first. Only the order changes: no
// callbacks and no layout mark.
void View::bringSubviewToFront(const ViewPtr& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.push_back(view);
  ++treeChanges_;
}

void View::sendSubviewToBack(const ViewPtr& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), view);
  ++treeChanges_;
}

void View::exchangeSubviews(size_t i, size_t j) {
  if (i < subviews_.size() && j < subviews_.size()) {
    std::swap(subviews_[i], subviews_[j]);
    ++treeChanges_;
  }
}

void View::removeFromSuperview() { detachFromSuperview(true); }

void View::detachFromSuperview(bool notify) {
  auto sup = superview();
  if (!sup) return;
  ++treeChanges_;
  // The superview's list may hold the last reference. Without this one the view could be destroyed
  // by the erase, before its did callbacks run.
  auto keep = self();
  auto oldWindow = window();
  if (oldWindow) {
    if (auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder())) {
      if (fr->isDescendantOf(this)) fr->resignFirstResponder();
    }
  }
  willMoveToSuperview(nullptr);
  if (oldWindow) propagateWindowChange(this, oldWindow.get(), nullptr, false);
  sup->willRemoveSubview(this);
  auto& v = sup->subviews_;
  v.erase(std::remove(v.begin(), v.end(), keep), v.end());
  superview_.reset();
  if (oldWindow) propagateWindowChange(this, oldWindow.get(), nullptr, true);
  didMoveToSuperview();
}

void View::removeAllSubviews() {
  // Iterates over a copy because each removal edits subviews_.
  auto subs = subviews_;
  for (auto& s : subs) s->removeFromSuperview();
}

// Searches depth first, this view before its subviews and back before front, so the first match
// wins if a tag is used twice.
ViewPtr View::viewWithTag(int tag) {
  if (tag_ == tag) return self();
  for (auto& s : subviews_) {
    if (auto v = s->viewWithTag(tag)) return v;
  }
  return nullptr;
}

// ---- Appearance ----

void View::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  ++treeChanges_;
  // A hidden view, or anything inside it, gives up the first responder role. Showing the view
  // again does not give it back.
  if (hidden) {
    if (auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder())) {
      if (fr->isDescendantOf(this)) fr->resignFirstResponder();
    }
  }
}

void View::setAlpha(double a) {
  alpha_ = std::clamp(a, 0.0, 1.0);
  ++treeChanges_;
}

// The nearest view up the tree with its own tint decides; if none has one, the result is a default
// blue.
Color View::tintColor() const {
  for (const View* v = this; v;) {
    if (v->hasTintColor_) return v->tintColor_;
    auto s = v->superview_.lock();
    v = s.get();
  }
  return Color::rgb255(0, 122, 255);
}

// ---- Hit testing and conversion ----

ViewPtr View::hitTest(Point point, const Event* event) {
  if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
  // Tested before the subviews, so a subview sticking out of its parent gets no touch there unless
  // pointInside() is overridden.
  if (!pointInside(point, event)) return nullptr;
  // Goes from front to back, so where subviews overlap the topmost one gets the touch.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto sub = *it;
    if (auto hit = sub->hitTest(sub->fromSuperview(point), event)) return hit;
  }
  return self();
}

bool View::pointInside(Point point, const Event*) const { return bounds_.contains(point); }

// Measures from the centre of the bounds, transforms, then places the result at center_. With
// bounds (0, 100, 200, 200) and centre (100, 100), the point (50, 150) lands at (50, 50).
Point View::toSuperview(Point p) const {
  Point q{p.x - (bounds_.x() + bounds_.width() / 2), p.y - (bounds_.y() + bounds_.height() / 2)};
  if (!transform_.isIdentity()) q = transform_.apply(q);
  return {center_.x + q.x, center_.y + q.y};
}

// Undoes toSuperview() step by step in the opposite order.
Point View::fromSuperview(Point p) const {
  Point q{p.x - center_.x, p.y - center_.y};
  if (!transform_.isIdentity()) q = transform_.inverted().apply(q);
  return {q.x + bounds_.x() + bounds_.width() / 2, q.y + bounds_.y() + bounds_.height() / 2};
}

namespace view {
// The view whose coordinates "null" means: the window, else the tree's root.
const View* nullTarget(const View* from) {
  if (auto w = from->window()) return w.get();
  const View* v = from;
  while (auto s = v->superview()) v = s.get();
  return v;
}

}  // namespace view

Point View::convertPointTo(Point point, const View* view) const {
  if (view == this) return point;
  if (!view) view = view::nullTarget(this);
  if (view == this) return point;
  // Up from this view to the root space...
  Point p = point;
  const View* v = this;
  while (true) {
    // When the target is an ancestor the climb ends here and no way down is needed.
    if (v == view) return p;
    p = v->toSuperview(p);
    auto s = v->superview_.lock();
    if (!s) break;
    v = s.get();
  }
  // ...then down to the target.
  std::vector<const View*> chain;
  for (const View* t = view; t;) {
    chain.push_back(t);
    auto s = t->superview_.lock();
    t = s.get();
  }
  // The climb also applied the root's own toSuperview(), so the way down starts with a root as
  // well. In one tree the two cancel out; between two windows the point passes through the space
  // that contains them both.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
  return p;
}

Point View::convertPointFrom(Point point, const View* view) const {
  if (!view) view = view::nullTarget(this);
  return view->convertPointTo(point, this);
}

Rect View::convertRectTo(const Rect& r, const View* view) const {
  // Converts all four corners and returns the upright box around them, since a rotation may swap
  // the extremes: 100 x 50 turned by a quarter becomes 50 x 100.
  Point p[4] = {convertPointTo({r.minX(), r.minY()}, view), convertPointTo({r.maxX(), r.minY()}, view),
                convertPointTo({r.minX(), r.maxY()}, view), convertPointTo({r.maxX(), r.maxY()}, view)};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect View::convertRectFrom(const Rect& r, const View* view) const {
  if (!view) view = view::nullTarget(this);
  return view->convertRectTo(r, this);
}

// ---- Layout ----

void View::layoutSubviews() {}

void View::setNeedsLayout() {
  bool was = needsLayout_;
  needsLayout_ = true;
  ++treeChanges_;
  markAncestorsForLayout();
  // A view already marked doesn't ask again, so repeated marks cost no search for the window.
  if (!was) scheduleLayoutPass();
}

void View::markAncestorsForLayout() {
  // Stops at the first ancestor already marked and takes those above it as marked too, which keeps
  // repeated marks cheap.
  for (auto v = superview_.lock(); v && !v->subviewNeedsLayout_; v = v->superview_.lock())
    v->subviewNeedsLayout_ = true;
}

void View::scheduleLayoutPass() {
  auto w = window();
  if (!w) return;
  std::weak_ptr<View> weakWindow = w;
  auto& pending = view::pendingLayoutPasses();
  if (auto it = pending.find(weakWindow); it != pending.end() && !it->second.expired()) return;
  // Sweeps out entries whose window or task is gone, so that the map doesn't keep growing.
  if (pending.size() > 64)
    std::erase_if(pending, [](const auto& e) { return e.first.expired() || e.second.expired(); });
  auto token = std::make_shared<char>();
  pending[weakWindow] = token;
  base::MainQueue::shared().async([weakWindow, token] {
    // Erased before the layout runs, so that a mark made during the pass can queue another one.
    view::pendingLayoutPasses().erase(weakWindow);
    if (auto win = weakWindow.lock()) win->layoutIfNeeded();
  });
}

void View::layoutIfNeeded() {
  // Keeps the view alive through the callbacks. Unlike shared_from_this(), this gives null instead
  // of throwing when no shared_ptr owns the view.
  auto keep = weak_from_this().lock();
  if (needsLayout_) {
    // Cleared before the callbacks, so a mark made inside them survives for a later pass. The view
    // is laid out before its subviews, which then see the sizes it gave them.
    needsLayout_ = false;
    auto vc = viewController();
    if (vc) vc->viewWillLayoutSubviews();
    layoutSubviews();
    if (vc) vc->viewDidLayoutSubviews();
  }
  // Cleared first: marks made while the subviews are laid out set it again.
  if (!std::exchange(subviewNeedsLayout_, false)) return;
  auto subs = subviews_;
  for (auto& s : subs) s->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
  Rect f = frame();
  Size s = sizeThatFits(bounds_.size);
  // The frame's origin is kept, so an untransformed view grows to the right and downwards.
  setFrame(Rect(f.origin, s));
}

// ---- Gestures ----

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  if (!g) return;
  // A recognizer belongs to one view at a time, so adding it here first takes it off the other.
  if (auto old = g->view(); old && old.get() != this) old->removeGestureRecognizer(g);
  if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), g) != gestureRecognizers_.end()) return;
  gestureRecognizers_.push_back(g);
  g->view_ = self();
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), g);
  if (it == gestureRecognizers_.end()) return;
  gestureRecognizers_.erase(it);
  // A gesture under way is cancelled before the reset. The link to the view goes last, so both
  // steps still run with it set.
  if (g->state() == GestureRecognizerState::Began || g->state() == GestureRecognizerState::Changed) {
    g->setState(GestureRecognizerState::Cancelled);
  }
  g->resetNow();
  g->view_.reset();
}

// ---- Editing and responder ----

bool View::endEditing(bool force) {
  auto fr = Responder::currentFirstResponder();
  auto frView = std::dynamic_pointer_cast<View>(fr);
  if (!frView || !frView->isDescendantOf(this)) return false;
  if (force) {
    frView->forceResignFirstResponder();
    return true;
  }
  return frView->resignFirstResponder();
}

std::shared_ptr<Responder> View::nextResponder() const {
  // A view with a controller hands over to it, and other views go straight to their superview.
  if (auto vc = viewController_.lock()) return vc;
  return superview();
}

bool View::becomeFirstResponder() {
  if (!window()) return false;
  return Responder::becomeFirstResponder();
}

// ---- Animations ----

void View::animate(double duration, double delay, unsigned options, std::function<void()> animations,
                   std::function<void(bool)> completion) {
  auto& g = view::anim();
  // With animations disabled the times become 0, yet the completion still goes through the main
  // queue and not straight from this call.
  double d = g.enabled ? std::max(duration, 0.0) : 0;
  double dl = g.enabled ? std::max(delay, 0.0) : 0;
  // Lets code in the closure read its duration through currentAnimationDuration(); a nested block
  // puts its own on top until it returns.
  g.blockDurations.push_back(d);
  if (animations) animations();
  g.blockDurations.pop_back();
  double total = d + dl;
  noteAnimationStarted(base::Clock::uptime() + total);
  base::MainQueue::shared().after(total, [completion = std::move(completion)] {
    // Counted down first, so the completion no longer sees its own animation in flight. A duration
    // of 0.3 with a delay of 0.2 gets here after 0.5 seconds.
    noteAnimationFinished();
    if (completion) completion(true);
  });
}

void View::animate(double duration, std::function<void()> animations, std::function<void(bool)> completion) {
  animate(duration, 0, 0, std::move(animations), std::move(completion));
}

void View::transitionWithView(const ViewPtr& view, double duration, unsigned options,
                              std::function<void()> animations, std::function<void(bool)> completion) {
  if (view) view->setNeedsDisplay();
  animate(duration, 0, options, std::move(animations), std::move(completion));
}

void View::transitionFromView(const ViewPtr& from, const ViewPtr& to, double duration, unsigned options,
                              std::function<void(bool)> completion) {
  animate(
      duration, 0, options,
      [from, to] {
        // If either view is missing, or the old one has no superview, nothing is swapped, but the
        // completion still runs.
        if (!from || !to) return;
        if (auto sup = from->superview()) {
          // Inserted while the old view is still there to mark the place; the new one takes over
          // its position once that is removed.
          sup->insertSubviewAbove(to, from);
          from->removeFromSuperview();
        }
      },
      std::move(completion));
}

void View::setAnimationsEnabled(bool enabled) { view::anim().enabled = enabled; }
bool View::areAnimationsEnabled() { return view::anim().enabled; }

// Pushes a zero duration, so that an enclosing animation's duration isn't seen by the actions. The
// earlier setting is put back afterwards, which lets calls nest.
void View::performWithoutAnimation(const std::function<void()>& actions) {
  bool was = view::anim().enabled;
  view::anim().enabled = false;
  view::anim().blockDurations.push_back(0);
  if (actions) actions();
  view::anim().blockDurations.pop_back();
  view::anim().enabled = was;
}

double View::currentAnimationDuration() {
  auto& g = view::anim();
  return g.blockDurations.empty() ? 0 : g.blockDurations.back();
}

bool View::isInsideAnimationBlock() { return !view::anim().blockDurations.empty(); }

int View::animationsInFlight() { return view::anim().inFlight; }
double View::animationsEndTime() { return view::anim().endTime; }

void View::noteAnimationStarted(double endTime) {
  auto& g = view::anim();
  ++g.inFlight;
  // Keeps the later end: with one animation ending at 2.0, a new one ending at 1.5 leaves 2.0.
  g.endTime = std::max(g.endTime, endTime);
}

void View::resetAnimationBookkeeping() {
  auto& g = view::anim();
  g.inFlight = 0;
  g.endTime = 0;
  g.blockDurations.clear();
  g.enabled = true;
}

void View::noteAnimationFinished() {
  auto& g = view::anim();
  // Completions queued before resetAnimationBookkeeping() can still arrive after it, and the count
  // must not drop below zero.
  if (g.inFlight > 0) --g.inFlight;
  if (g.inFlight == 0) g.endTime = 0;
}

}  // namespace parlix::ui
