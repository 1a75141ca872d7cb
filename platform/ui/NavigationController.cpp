/*
 * Keeps a stack of view controllers and moves their views in and out of one container as the stack
 * changes. Push, pop and set edit stack_ first, then hand the old top to transition, which starts
 * the change; completeTransition ends it, at once or when the animation is over. There is one
 * transition_ at a time: a new change first ends the one under way, while a change asked for from
 * inside the starting calls is queued and run afterwards. The edge swipe takes its own path and
 * edits the stack when the finger lifts and the pop goes through.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"

namespace parlix::ui {

// The record of one change, from its start to its completion. It owns the controllers involved, so
// a popped one stays alive until its view has slid away. from is null when the top stays the same;
// to is null when the stack has emptied.
struct NavigationController::Transition {
  ViewControllerPtr from, to;
  std::vector<ViewControllerPtr> removed;
  bool push = false;
  bool animated = false;
  // Whether the navigation controller was on screen at the start. It decides if appearance calls
  // are made, so it is stored rather than asked again at the end.
  bool shown = false;
  bool interactive = false;
  double fraction = 0;
  // Lets the end of an animation recognise whether its own transition is still the current one.
  uint64_t generation = 0;
};

namespace navigation_controller {
// The back button's title below a screen without one, as a phone set to
// Simplified Chinese shows it.
constexpr std::string_view kBackTitleWithoutTitle = "返回";

// Lets the edge swipe start only when there is something to pop.
class EdgePanDelegate : public GestureRecognizerDelegate {
 public:
  explicit EdgePanDelegate(std::weak_ptr<NavigationController> nav) : nav_(std::move(nav)) {}
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
    auto nav = nav_.lock();
    return nav && nav->viewControllers().size() > 1 && !nav->isTransitioning();
  }

 private:
  std::weak_ptr<NavigationController> nav_;
};

// Counts the calls under way for as long as it lives.
struct CallDepth {
  explicit CallDepth(int& depth) : depth_(depth) { ++depth_; }
  ~CallDepth() { --depth_; }
  CallDepth(const CallDepth&) = delete;
  CallDepth& operator=(const CallDepth&) = delete;
  int& depth_;
};
}  // namespace navigation_controller

NavigationController::NavigationController() = default;

NavigationController::NavigationController(ViewControllerPtr root) {
  if (root) {
    // No shared_ptr owns the object inside its constructor, so the root goes on the stack without
    // a parent and ensureRootAdopted attaches it later.
    stack_.push_back(root);
    pendingRoot_ = root;
  }
}

NavigationController::~NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::withRoot(ViewControllerPtr root) {
  auto nav = std::make_shared<NavigationController>(std::move(root));
  nav->ensureRootAdopted();
  return nav;
}

// Leaves out didMoveToParentViewController; callers see to it that it is sent at the right moment.
void NavigationController::adopt(const ViewControllerPtr& vc) {
  if (vc->parentViewController().get() != this) addChildViewController(vc);
}

ViewControllerPtr NavigationController::visibleViewController() const {
  auto top = topViewController();
  if (top && top->presentedViewController()) return top->presentedViewController();
  return top;
}

bool NavigationController::isShown() const {
  auto s = appearanceState();
  return isViewLoaded() && (s == AppearanceState::Appeared || s == AppearanceState::Appearing);
}

// The area between the bars. A 320 by 480 view whose bar ends at 64, with the toolbar hidden,
// gives y 64 and height 416. Before the view loads, the screen's bounds stand in. A hidden bar
// frees the strip above it too.
Rect NavigationController::contentFrame() const {
  auto v = viewIfLoaded();
  Rect b = v ? v->bounds() : Screen::mainScreen().bounds();
  double top = 0, bottom = b.height();
  if (!barHidden_ && bar_) top = bar_->frame().maxY();
  if (!toolbarHidden_ && toolbar_) bottom -= kToolbarHeight;
  return Rect(b.x(), b.y() + top, b.width(), std::max(0.0, bottom - top));
}

void NavigationController::loadView() {
  ensureRootAdopted();
  auto v = std::make_shared<View>(Screen::mainScreen().bounds());
  v->setAutoresizingMask(Autoresizing::FlexibleSize);
  v->setClipsToBounds(true);
  setView(v);
  Rect b = v->bounds();
  container_ = std::make_shared<View>(b);
  container_->setAutoresizingMask(Autoresizing::FlexibleSize);
  // The container goes in before the bars, so views sliding inside it pass beneath them.
  v->addSubview(container_);
  // Either bar may already exist, since the getters make them on demand. The navigation bar must
  // have its frame before the top view is placed, because contentFrame reads it.
  navigationBar();
  toolbar();
  double barY = Application::shared().isStatusBarHidden() ? 0 : 20;
  bar_->setFrame(Rect(0, barY, b.width(), kBarHeight));
  bar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
  bar_->setHidden(barHidden_);
  v->addSubview(bar_);
  toolbar_->setFrame(Rect(0, b.height() - kToolbarHeight, b.width(), kToolbarHeight));
  toolbar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
  toolbar_->setHidden(toolbarHidden_);
  v->addSubview(toolbar_);
  edgePan_ = std::make_shared<ScreenEdgePanGestureRecognizer>();
  edgePan_->edges = RectEdgeLeft;
  edgePanDelegate_ = std::make_shared<navigation_controller::EdgePanDelegate>(weakAs<NavigationController>());
  edgePan_->setDelegate(edgePanDelegate_);
  // The controller owns the recogniser and the recogniser owns this callback; a strong pointer
  // would keep the controller alive for good.
  std::weak_ptr<NavigationController> weak = weakAs<NavigationController>();
  edgePan_->addTarget([weak](GestureRecognizer&) {
    if (auto nav = weak.lock()) nav->onEdgePan();
  });
  v->addGestureRecognizer(edgePan_);
  if (auto top = topViewController()) {
    auto tv = top->view();
    tv->setFrame(contentFrame());
    tv->setAutoresizingMask(Autoresizing::FlexibleSize);
    container_->addSubview(tv);
  }
  updateBars();
}

void NavigationController::ensureRootAdopted() {
  if (auto root = pendingRoot_.lock()) {
    // Cleared before the calls out, so that coming back here from one of them does nothing.
    pendingRoot_.reset();
    if (root->parentViewController().get() != this) {
      addChildViewController(root);
      root->didMoveToParentViewController(this);
    }
  }
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
  if (!bar_) {
    bar_ = std::make_shared<NavigationBar>();
    std::weak_ptr<NavigationController> weak = weakAs<NavigationController>();
    bar_->onBack = [weak] {
      if (auto nav = weak.lock()) nav->popViewController(true);
    };
  }
  return bar_;
}

std::shared_ptr<Toolbar> NavigationController::toolbar() {
  if (!toolbar_) toolbar_ = std::make_shared<Toolbar>();
  return toolbar_;
}

void NavigationController::layoutContainer() {
  if (!isViewLoaded()) return;
  Rect cf = contentFrame();
  if (auto top = topViewController(); top && top->isViewLoaded()) {
    auto tv = top->viewIfLoaded();
    if (tv->superview() == container_) tv->setFrame(cf);
  }
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  barHidden_ = hidden;
  if (bar_) bar_->setHidden(hidden);
  layoutContainer();
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
  toolbarHidden_ = hidden;
  if (toolbar_) toolbar_->setHidden(hidden);
  layoutContainer();
}

void NavigationController::updateBars() {
  ensureRootAdopted();
  auto top = topViewController();
  if (bar_) {
    std::string backTitle;
    bool showsBack = stack_.size() > 1;
    if (showsBack) {
      auto& prev = stack_[stack_.size() - 2];
      // The back title comes from the screen below: its back item first, then its title, then the
      // fixed word. Above a screen titled Home with no back item, the button reads Home.
      if (auto back = prev->navigationItem().backBarButtonItem()) {
        backTitle = back->title();
      } else {
        backTitle = prev->navigationItem().title().empty() ? std::string(navigation_controller::kBackTitleWithoutTitle) : prev->navigationItem().title();
      }
    }
    bar_->showItem(top ? &top->navigationItem() : nullptr, showsBack, backTitle);
  }
  if (toolbar_) toolbar_->setItems(top ? top->toolbarItems() : std::vector<BarButtonItemPtr>{});
  if (top) {
    std::weak_ptr<NavigationController> weak = weakAs<NavigationController>();
    std::weak_ptr<ViewController> weakTop = top;
    // The handler stays on a controller after another covers it, so it checks that its controller
    // is still on top. Both pointers are weak because the item holding the handler belongs to a
    // controller that this stack owns; strong ones would form a cycle.
    top->navigationItem().setChangeHandler([weak, weakTop] {
      auto nav = weak.lock();
      if (nav && nav->topViewController() == weakTop.lock()) nav->updateBars();
    });
  }
}

void NavigationController::updateTabBarVisibility() {
  auto tabs = tabBarController();
  if (!tabs || tabs->selectedViewController().get() != this) return;
  bool hide = false;
  // Starts at 1, so the root's own wish does not count. One asking controller anywhere above it
  // keeps the tab bar hidden: with root, A and B, where A asks, it stays hidden under B and
  // returns once A is popped.
  for (size_t i = 1; i < stack_.size(); ++i) hide = hide || stack_[i]->hidesBottomBarWhenPushed();
  tabs->setTabBarHidden(hide);
}

std::vector<ViewControllerPtr> NavigationController::appearanceForwardingTargets() const {
  if (transition_) {
    // The controller that ends up on top follows this one.
    if (transition_->interactive) return {transition_->from};
    return {transition_->to};
  }
  if (auto top = topViewController()) return {top};
  return {};
}

// ---- Stack changes ----

bool NavigationController::pushViewController(const ViewControllerPtr& vc, bool animated) {
  if (!vc) return false;
  ensureRootAdopted();
  if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) {
    PLX_LOG_WARN("pushing {} refused: it is already in the navigation stack", vc->className());
    return false;
  }
  if (vc->parentViewController() && vc->parentViewController().get() != this) {
    PLX_LOG_WARN("pushing {} refused: it belongs to {}", vc->className(), vc->parentViewController()->className());
    return false;
  }
  if (vc.get() == this) return false;
  // Refusals come before the queue, so true here means accepted; the push runs later and repeats
  // the checks. The qualified call runs this version directly, past any override in a subclass.
  if (deferWhileTransitionCalls([this, vc, animated] { NavigationController::pushViewController(vc, animated); })) {
    return true;
  }
  // Settles the previous change first, because its callbacks may alter the stack that oldTop is
  // read from.
  if (transition_) completeTransition();
  auto oldTop = topViewController();
  adopt(vc);
  // Set before the transition so the appearance calls can see it; completeTransition clears it.
  vc->setMovingToParent(true);
  stack_.push_back(vc);
  transition(oldTop, {}, animated && oldTop != nullptr, true);
  return true;
}

ViewControllerPtr NavigationController::popViewController(bool animated) {
  ensureRootAdopted();
  if (deferWhileTransitionCalls([this, animated] { NavigationController::popViewController(animated); })) {
    return stack_.size() < 2 ? nullptr : stack_.back();
  }
  if (transition_) completeTransition();
  if (stack_.size() < 2) return nullptr;
  auto oldTop = stack_.back();
  stack_.pop_back();
  // The parent link is still in place here; completeTransition cuts it once the view is out of the
  // container.
  oldTop->willMoveToParentViewController(nullptr);
  oldTop->setMovingFromParent(true);
  transition(oldTop, {oldTop}, animated, false);
  return oldTop;
}

std::vector<ViewControllerPtr> NavigationController::popToViewController(const ViewControllerPtr& vc, bool animated) {
  ensureRootAdopted();
  auto it = std::find(stack_.begin(), stack_.end(), vc);
  if (deferWhileTransitionCalls([this, vc, animated] { NavigationController::popToViewController(vc, animated); })) {
    if (it == stack_.end()) return {};
    return std::vector<ViewControllerPtr>(it + 1, stack_.end());
  }
  if (transition_) completeTransition();
  // Searched again because completing a transition can run callbacks that change stack_ and leave
  // the first iterator dangling.
  it = std::find(stack_.begin(), stack_.end(), vc);
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  // With A, B, C and D, popping to B removes C and D, and D's view is the one that slides, as the
  // old top.
  std::vector<ViewControllerPtr> removed(it + 1, stack_.end());
  auto oldTop = stack_.back();
  stack_.erase(it + 1, stack_.end());
  for (auto& r : removed) {
    r->willMoveToParentViewController(nullptr);
    r->setMovingFromParent(true);
  }
  transition(oldTop, removed, animated, false);
  return removed;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewController(bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated) {
  ensureRootAdopted();
  if (deferWhileTransitionCalls([this, controllers, animated] { setViewControllers(controllers, animated); })) return;
  if (transition_) completeTransition();
  // No controller twice.
  std::vector<ViewControllerPtr> unique;
  for (auto& c : controllers) {
    if (c && std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
  }
  auto oldTop = topViewController();
  auto oldStack = stack_;
  std::vector<ViewControllerPtr> removed;
  for (auto& c : oldStack) {
    if (std::find(unique.begin(), unique.end(), c) == unique.end()) removed.push_back(c);
  }
  stack_ = unique;
  auto newTop = topViewController();
  // Replacing A, B, C by A, D removes B and C and slides D in as a push; replacing it by A, B
  // slides C off as a pop.
  bool topIsNew = newTop && std::find(oldStack.begin(), oldStack.end(), newTop) == oldStack.end();
  for (auto& c : unique) {
    if (c->parentViewController().get() == this) continue;
    adopt(c);
    // A newcomer below the top takes no part in the transition, so it is told now; a new top hears
    // it from completeTransition.
    if (c != newTop || !topIsNew) {
      c->didMoveToParentViewController(this);
    } else {
      c->setMovingToParent(true);
    }
  }
  for (auto& r : removed) {
    r->willMoveToParentViewController(nullptr);
    r->setMovingFromParent(true);
  }
  transition(oldTop, removed, animated && oldTop && newTop, topIsNew);
}

bool NavigationController::deferWhileTransitionCalls(std::function<void()> change) {
  // True means the change was queued and the caller must leave the stack alone.
  if (transitionCallDepth_ == 0) return false;
  deferredChanges_.push_back(std::move(change));
  return true;
}

void NavigationController::runDeferredChanges() {
  // A change may drop the last outside reference to this controller; this copy holds it until the
  // loop ends.
  auto keep = weak_from_this().lock();
  // Runs in the order asked. A change that starts an animation sets transition_ and stops the
  // loop; the rest wait for completeTransition.
  while (!deferredChanges_.empty() && !transition_ && transitionCallDepth_ == 0) {
    auto change = std::move(deferredChanges_.front());
    deferredChanges_.erase(deferredChanges_.begin());
    change();
  }
}

void NavigationController::transition(const ViewControllerPtr& oldTop, std::vector<ViewControllerPtr> removed,
                                      bool animated, bool push) {
  // The appearance calls and the delegate may ask for another change; it
  // must not end this transition under its own feet.
  {
    navigation_controller::CallDepth depth(transitionCallDepth_);
    startTransition(oldTop, std::move(removed), animated, push);
  }
  // The count must be back down before the queue can run, which is why it lives in the inner
  // scope. After an animated start transition_ is still set, and the queue waits for its end.
  if (!transition_) runDeferredChanges();
}

void NavigationController::startTransition(const ViewControllerPtr& oldTop, std::vector<ViewControllerPtr> removed,
                                           bool animated, bool push) {
  auto newTop = topViewController();
  auto t = std::make_unique<Transition>();
  // Null for an unchanged top keeps completeTransition from taking its view out.
  t->from = oldTop == newTop ? nullptr : oldTop;
  t->to = newTop;
  t->removed = std::move(removed);
  t->push = push;
  t->shown = isShown();
  t->animated = animated && t->shown;
  t->generation = ++transitionGeneration_;
  if (oldTop == newTop || !newTop) {
    // Only controllers below the top changed (or the stack emptied).
    transition_ = std::move(t);
    completeTransition();
    return;
  }
  if (auto d = delegate()) d->willShowViewController(*this, *newTop, t->animated);
  transition_ = std::move(t);
  auto* tr = transition_.get();
  if (isViewLoaded()) {
    auto nv = newTop->view();
    Rect cf = contentFrame();
    // The final frame comes before the appearance calls, so their code sees the real size; the
    // starting offset for the slide is set later.
    nv->setFrame(cf);
    nv->setAutoresizingMask(Autoresizing::FlexibleSize);
    if (tr->shown) {
      if (tr->from) tr->from->beginAppearanceTransition(false, tr->animated);
      newTop->beginAppearanceTransition(true, tr->animated);
    }
    auto ov = tr->from ? tr->from->viewIfLoaded() : nullptr;
    if (ov && ov->superview() == container_) {
      if (push) {
        container_->insertSubviewAbove(nv, ov);
      } else {
        container_->insertSubviewBelow(nv, ov);
      }
    } else {
      container_->addSubview(nv);
    }
    updateBars();
    updateTabBarVisibility();
    if (tr->animated) {
      double w = cf.width();
      // At width 300 a push brings the new view from 300 to 0 while the old drifts from 0 to -100.
      // A pop moves the new top from -100 to 0 and the old from 0 to 300.
      if (push) {
        nv->setFrame(cf.offsetBy(w, 0));
      } else {
        nv->setFrame(cf.offsetBy(-w / 3, 0));
      }
      std::weak_ptr<NavigationController> weak = weakAs<NavigationController>();
      // Another change may complete this transition early and start its own. The late end of this
      // animation then finds a different number and leaves the newer one alone.
      uint64_t gen = tr->generation;
      View::animate(
          kTransitionDuration,
          [nv, ov, cf, w, push] {
            nv->setFrame(cf);
            if (ov) ov->setFrame(push ? cf.offsetBy(-w / 3, 0) : cf.offsetBy(w, 0));
          },
          [weak, gen](bool) {
            auto nav = weak.lock();
            if (nav && nav->transition_ && nav->transition_->generation == gen) nav->completeTransition();
          });
      return;
    }
  }
  completeTransition();
}

void NavigationController::completeTransition() {
  if (!transition_) return;
  // The record leaves transition_ before the calls out, so a change asked for by them does not
  // complete it a second time.
  auto t = std::move(transition_);
  transition_.reset();
  auto keep = weak_from_this().lock();
  Rect cf = contentFrame();
  // Views of controllers no longer on top leave the container.
  if (t->from) {
    if (auto ov = t->from->viewIfLoaded(); ov && ov->superview() == container_) {
      ov->removeFromSuperview();
      // The slide may have left the view off to one side; it gets its normal place back.
      ov->setFrame(cf);
    }
  }
  for (auto& r : t->removed) {
    if (auto rv = r->viewIfLoaded(); rv && rv->superview() == container_) rv->removeFromSuperview();
  }
  if (t->to) {
    if (auto nv = t->to->viewIfLoaded(); nv && nv->superview() == container_) nv->setFrame(cf);
  }
  // shown dates from the start, so appearance calls begun there are ended even if the whole
  // controller has left the screen since.
  if (t->shown && t->to) {
    if (t->from) t->from->endAppearanceTransition();
    t->to->endAppearanceTransition();
  }
  for (auto& r : t->removed) {
    r->removeFromParentViewController();
    r->setMovingFromParent(false);
  }
  if (t->push && t->to) {
    t->to->didMoveToParentViewController(this);
    t->to->setMovingToParent(false);
  }
  if (isViewLoaded()) {
    // An edge swipe leaves the bars showing the old top until this point.
    updateBars();
    updateTabBarVisibility();
  }
  if (t->to && t->from) {
    // The new top may stand only upright, or turn with the device.
    if (auto app = Application::existing()) app->attemptRotationToDeviceOrientation();
    if (auto d = delegate()) d->didShowViewController(*this, *t->to, t->animated);
  }
  // When this runs inside transition the count is still above 0, and that function runs the queue
  // itself.
  if (transitionCallDepth_ == 0) runDeferredChanges();
}

// ---- Interactive pop ----

bool NavigationController::isInteractivePopActive() const { return transition_ && transition_->interactive; }

bool NavigationController::beginInteractivePop() {
  if (transition_ || stack_.size() < 2 || !isViewLoaded()) return false;
  // stack_ keeps both controllers during the swipe, so a cancel has nothing to restore there and
  // topViewController still gives the one being dragged.
  auto from = stack_.back();
  auto to = stack_[stack_.size() - 2];
  auto t = std::make_unique<Transition>();
  t->from = from;
  t->to = to;
  t->removed = {from};
  t->interactive = true;
  t->animated = true;
  t->shown = isShown();
  t->generation = ++transitionGeneration_;
  from->willMoveToParentViewController(nullptr);
  from->setMovingFromParent(true);
  if (auto d = delegate()) d->willShowViewController(*this, *to, true);
  transition_ = std::move(t);
  auto tv = to->view();
  Rect cf = contentFrame();
  tv->setFrame(cf.offsetBy(-cf.width() / 3, 0));
  tv->setAutoresizingMask(Autoresizing::FlexibleSize);
  auto fv = from->viewIfLoaded();
  if (fv && fv->superview() == container_) {
    container_->insertSubviewBelow(tv, fv);
  } else {
    container_->insertSubview(tv, 0);
  }
  if (transition_->shown) {
    from->beginAppearanceTransition(false, true);
    to->beginAppearanceTransition(true, true);
  }
  return true;
}

void NavigationController::updateInteractivePop(double fraction) {
  if (!isInteractivePopActive()) return;
  auto& t = *transition_;
  // Clamped so that dragging back past the start cannot pull the top view left of its place.
  t.fraction = std::clamp(fraction, 0.0, 1.0);
  Rect cf = contentFrame();
  double w = cf.width();
  // At width 300 and fraction 0.4 the top sits at 120 and the one below at -60, up from its start
  // at -100.
  if (auto fv = t.from->viewIfLoaded()) fv->setFrame(cf.offsetBy(w * t.fraction, 0));
  if (auto tv = t.to->viewIfLoaded()) tv->setFrame(cf.offsetBy(-w / 3 * (1 - t.fraction), 0));
}

void NavigationController::finishInteractivePop() {
  if (!isInteractivePopActive()) return;
  auto& t = *transition_;
  // The stack changes now; views and appearance finish with the animation.
  stack_.pop_back();
  t.interactive = false;
  Rect cf = contentFrame();
  auto fv = t.from->viewIfLoaded();
  auto tv = t.to->viewIfLoaded();
  uint64_t gen = t.generation;
  std::weak_ptr<NavigationController> weak = weakAs<NavigationController>();
  // The time matches the distance left: released at 0.75, the slide takes a quarter of the full
  // duration.
  View::animate(
      kTransitionDuration * (1 - t.fraction),
      [fv, tv, cf] {
        if (fv) fv->setFrame(cf.offsetBy(cf.width(), 0));
        if (tv) tv->setFrame(cf);
      },
      [weak, gen](bool) {
        auto nav = weak.lock();
        if (nav && nav->transition_ && nav->transition_->generation == gen) nav->completeTransition();
      });
}

void NavigationController::cancelInteractivePop() {
  if (!isInteractivePopActive()) return;
  auto& t = *transition_;
  auto from = t.from, to = t.to;
  bool shown = t.shown;
  // What the person sees reverses: the top controller comes back.
  if (shown) {
    from->beginAppearanceTransition(true, true);
    to->beginAppearanceTransition(false, true);
  }
  Rect cf = contentFrame();
  auto fv = from->viewIfLoaded();
  auto tv = to->viewIfLoaded();
  uint64_t gen = t.generation;
  t.interactive = false;
  // The top remains a child, so nothing may be left listed for removal.
  t.removed.clear();
  std::weak_ptr<NavigationController> weak = weakAs<NavigationController>();
  // The time matches the way back: let go at 0.2, it takes a fifth of the full duration.
  View::animate(
      kTransitionDuration * t.fraction,
      [fv, tv, cf] {
        if (fv) fv->setFrame(cf);
        if (tv) tv->setFrame(cf.offsetBy(-cf.width() / 3, 0));
      },
      [weak, gen, from, to, tv, shown](bool) {
        auto nav = weak.lock();
        if (!nav || !nav->transition_ || nav->transition_->generation != gen) return;
        // Does not go through completeTransition, which would take out the top's view; here the
        // lower view leaves and the top stays.
        nav->transition_.reset();
        if (tv && tv->superview() == nav->container_) tv->removeFromSuperview();
        if (shown) {
          to->endAppearanceTransition();
          from->endAppearanceTransition();
        }
        from->setMovingFromParent(false);
        nav->runDeferredChanges();
      });
}

void NavigationController::onEdgePan() {
  auto g = edgePan_;
  if (!g || !isViewLoaded()) return;
  double width = view()->bounds().width();
  switch (g->state()) {
    case GestureRecognizerState::Began:
      beginInteractivePop();
      break;
    case GestureRecognizerState::Changed:
      updateInteractivePop(g->translationInView(view().get()).x / width);
      break;
    case GestureRecognizerState::Ended: {
      // beginInteractivePop may have refused, so a gesture can end without a pop under way.
      if (!isInteractivePopActive()) break;
      double fraction = g->translationInView(view().get()).x / width;
      double velocity = g->velocityInView(view().get()).x;
      // At width 320 a drag of 100 gives about 0.31, so it needs a velocity above 500 to finish; a
      // drag of 170 gives 0.53 and finishes at any speed.
      if (fraction > 0.5 || velocity > 500) {
        finishInteractivePop();
      } else {
        cancelInteractivePop();
      }
      break;
    }
    case GestureRecognizerState::Cancelled:
      cancelInteractivePop();
      break;
    default:
      break;
  }
}

}  // namespace parlix::ui

namespace parlix::ui {

// The top controller decides for the stack, so the answer can change with a push or pop; an empty
// stack uses the base class's answer.
bool NavigationController::shouldAutorotate() const {
  auto top = topViewController();
  return top ? top->shouldAutorotate() : ViewController::shouldAutorotate();
}

unsigned NavigationController::supportedInterfaceOrientations() const {
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

}  // namespace parlix::ui
