/*
 * Runs a screen controller's life: loading its root view on demand, passing appearance calls down
 * to children, linking parents with children, and presenting or dismissing screens modally.
 * Appearance is a two-step state machine: a begin call fires the will hook, the matching end call
 * fires the did hook, and both presentation and dismissal wrap their view changes in such pairs.
 * Ownership runs downwards through strong children_ and presented_ links, while parent_ and
 * presenting_ are weak and serve the upward searches. Animated presentations finish in a
 * completion callback, so their last steps recheck the links before acting on them.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

ViewController::ViewController() = default;

ViewController::~ViewController() {
  if (view_) view_->viewController_.reset();
}

// ---- The view ----

std::shared_ptr<View> ViewController::view() {
  // loadingView_ stops recursion: a loadView override that calls view() gets the current pointer,
  // possibly null, instead of starting another load. The flag is cleared before viewDidLoad, by
  // which time view_ is set.
  if (!view_ && !loadingView_) {
    loadingView_ = true;
    loadView();
    if (!view_) setView(std::make_shared<View>(Screen::mainScreen().bounds()));
    loadingView_ = false;
    viewDidLoad();
  }
  return view_;
}

// Null is accepted and drops the view, so the next view() call loads again. The old view's back
// link is cut first, since others may still hold that view.
void ViewController::setView(std::shared_ptr<View> view) {
  if (view_ == view) return;
  if (view_) view_->viewController_.reset();
  view_ = std::move(view);
  if (view_) view_->viewController_ = weakAs<ViewController>();
}

void ViewController::loadView() {
  auto v = std::make_shared<View>(Screen::mainScreen().bounds());
  v->setAutoresizingMask(Autoresizing::FlexibleSize);
  setView(v);
}

void ViewController::didReceiveMemoryWarning() {
  // A presentation takes the presenter's view (with the views inside it) off
  // the window until it ends and then puts that same view back: it stays.
  for (const ViewController* vc = this; vc && view_; vc = vc->parent_.lock().get())
    if (vc->presented_ && vc->view_ && view_->isDescendantOf(vc->view_.get())) return;
  // After this drop the next view() call runs loadView and viewDidLoad again, so both must
  // tolerate repeated runs.
  if (view_ && !view_->window()) {
    view_->viewController_.reset();
    view_.reset();
    viewDidUnload();
  }
}

// ---- Appearance ----

std::vector<ViewControllerPtr> ViewController::appearanceForwardingTargets() const {
  std::vector<ViewControllerPtr> out;
  if (!shouldAutomaticallyForwardAppearanceMethods() || !view_) return out;
  // Uses viewIfLoaded so that working out the targets never loads a child's view.
  for (auto& c : children_) {
    auto v = c->viewIfLoaded();
    if (v && v->isDescendantOf(view_.get())) out.push_back(c);
  }
  return out;
}

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  // Holds a reference across the hooks, which may release the last outside one. The lock gives
  // null, without throwing, if no shared_ptr owns this controller.
  auto keep = weak_from_this().lock();
  if (isAppearing) {
    // Only a repeat in the same direction is ignored. Reversing midway is allowed: Appearing goes
    // to Disappearing, and the next end call then fires viewDidDisappear with no viewDidAppear
    // before it.
    if (appearance_ == AppearanceState::Appearing || appearance_ == AppearanceState::Appeared) return;
    // Loading comes before the state change, so viewDidLoad runs ahead of viewWillAppear.
    view();
    appearance_ = AppearanceState::Appearing;
    lastAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == AppearanceState::Disappearing || appearance_ == AppearanceState::Disappeared) return;
    appearance_ = AppearanceState::Disappearing;
    lastAnimated_ = animated;
    viewWillDisappear(animated);
  }
  // Targets are gathered after this controller's own hook, so children added there are included.
  // Remembering them lets the end call reach the same children even if the hierarchy changes
  // meanwhile.
  forwarded_.clear();
  for (auto& c : appearanceForwardingTargets()) {
    forwarded_.push_back(c);
    c->beginAppearanceTransition(isAppearing, animated);
  }
}

void ViewController::endAppearanceTransition() {
  auto keep = weak_from_this().lock();
  if (appearance_ == AppearanceState::Appearing) {
    appearance_ = AppearanceState::Appeared;
    viewDidAppear(lastAnimated_);
  } else if (appearance_ == AppearanceState::Disappearing) {
    appearance_ = AppearanceState::Disappeared;
    viewDidDisappear(lastAnimated_);
  } else {
    return;
  }
  // Iterates over a local list because a child's hook may begin a new transition here, which
  // refills forwarded_.
  auto forwarded = std::move(forwarded_);
  forwarded_.clear();
  for (auto& w : forwarded) {
    if (auto c = w.lock()) c->endAppearanceTransition();
  }
}

// ---- Titles and items ----

void ViewController::setTitle(std::string title) {
  title_ = title;
  navigationItem_.setTitle(title);
  if (tabBarItem_.title().empty()) tabBarItem_.setTitle(title);
}

void ViewController::setToolbarItems(std::vector<BarButtonItemPtr> items, bool animated) {
  toolbarItems_ = std::move(items);
  if (auto nav = navigationController()) nav->updateBars();
}

// ---- Children ----

void ViewController::addChildViewController(const ViewControllerPtr& child) {
  if (!child || child.get() == this) return;
  if (child->parentViewController().get() == this) return;
  // The old parent lets go first, so the child hears didMove(null) before willMove(this), and its
  // parent is still null during the latter.
  if (child->parentViewController()) child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = weakAs<ViewController>();
}

void ViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  if (!parent) return;
  // The parent's children_ may hold the last reference; without this one, the erase could destroy
  // the controller before parent_ is reset.
  auto keep = weak_from_this().lock();
  auto& c = parent->children_;
  c.erase(std::remove_if(c.begin(), c.end(), [&](auto& p) { return p.get() == this; }), c.end());
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  // Starts at the parent, so a navigation controller does not find itself.
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
  }
  return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (auto tab = std::dynamic_pointer_cast<TabBarController>(p)) return tab;
  }
  return nullptr;
}

// ---- Modal presentation ----

ViewControllerPtr ViewController::presentingViewController() const {
  // Climbs through the containers, so a child inside a presented container finds that container's
  // presenter.
  for (const ViewController* vc = this; vc;) {
    if (auto p = vc->presenting_.lock()) return p;
    auto parent = vc->parent_.lock();
    vc = parent.get();
  }
  return nullptr;
}

bool ViewController::presentViewController(const ViewControllerPtr& controller, bool animated,
                                           std::function<void()> completion) {
  if (!controller) return false;
  // The whole screen is presented over: the outermost container presents.
  ViewControllerPtr presenter = self();
  while (auto p = presenter->parentViewController()) presenter = p;
  if (presenter->presented_) {
    PLX_LOG_WARN("{} is already presenting {}; {} not presented", presenter->className(),
                 presenter->presented_->className(), controller->className());
    return false;
  }
  if (controller->presenting_.lock() || controller->parentViewController() || controller == presenter) {
    PLX_LOG_WARN("{} is already shown elsewhere; not presented", controller->className());
    return false;
  }
  auto pv = presenter->viewIfLoaded();
  auto window = pv ? pv->window() : nullptr;
  if (!window) {
    PLX_LOG_WARN("{} is not in a window; cannot present {}", presenter->className(), controller->className());
    return false;
  }
  // Linked before view() is called, so the controller's loadView and viewDidLoad can already see
  // their presenter and isBeingPresented().
  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  controller->beingPresented_ = true;
  auto v = controller->view();
  v->setFrame(window->bounds());
  v->setAutoresizingMask(Autoresizing::FlexibleSize);
  presenter->beginAppearanceTransition(false, animated);
  controller->beginAppearanceTransition(true, animated);
  window->addSubview(v);
  std::weak_ptr<ViewController> weakPresenter = presenter;
  auto finish = [weakPresenter, controller, completion = std::move(completion)] {
    auto presenter = weakPresenter.lock();
    // A dismissal that has already finished cleared presented_, and the presenter's view must then
    // stay in place.
    if (presenter && presenter->presented_ == controller) {
      // The presenter's view leaves the window until the dismissal; when
      // the dismissal began while sliding in, it has already put it back.
      if (auto pv = controller->beingDismissed_ ? nullptr : presenter->viewIfLoaded()) {
        if (auto sup = pv->superview()) {
          auto& subs = sup->subviews();
          // The index has to be taken before the removal, because subs refers to the live list.
          presenter->hiddenPresenterIndex_ =
              size_t(std::find(subs.begin(), subs.end(), pv) - subs.begin());
          presenter->hiddenPresenterSuperview_ = sup;
          pv->removeFromSuperview();
        }
      }
      presenter->endAppearanceTransition();
    }
    controller->endAppearanceTransition();
    controller->beingPresented_ = false;
    // The presented screen may stand only upright.
    if (auto app = Application::existing()) app->attemptRotationToDeviceOrientation();
    if (completion) completion();
  };
  if (animated) {
    // The slide starts one height down: with a 480-high window the view goes from y = 480 to y =
    // 0.
    Rect end = v->frame();
    v->setFrame(end.offsetBy(0, end.height()));
    View::animate(kPresentationDuration, [v, end] { v->setFrame(end); }, [finish](bool) { finish(); });
  } else {
    finish();
  }
  return true;
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  // What this controller (or its container) presents goes first; otherwise
  // this controller's own presentation ends.
  ViewControllerPtr presenter;
  for (auto vc = self(); vc && !presenter; vc = vc->parentViewController()) {
    if (vc->presented_) presenter = vc;
  }
  if (!presenter) presenter = presentingViewController();
  // With nothing to dismiss, completion is not called; the same holds below when a dismissal is
  // already running.
  if (!presenter || !presenter->presented_) return;
  auto first = presenter->presented_;
  std::vector<ViewControllerPtr> chain;  // first .. top
  // If A presents B and B presents C, dismissing from A gives the chain B, C. Only C slides out,
  // but finish removes and unlinks both.
  for (auto c = first; c; c = c->presented_) chain.push_back(c);
  auto top = chain.back();
  if (top->beingDismissed_) return;
  top->beingDismissed_ = true;
  // The presenter's view comes back where it was.
  if (auto pv = presenter->viewIfLoaded()) {
    if (auto sup = presenter->hiddenPresenterSuperview_.lock(); sup && !pv->superview()) {
      // The index is clamped because siblings may have gone: a saved 2 with one subview left
      // inserts at 1.
      sup->insertSubview(pv, std::min(presenter->hiddenPresenterIndex_, sup->subviews().size()));
      // The window may have turned while the view was away.
      if (auto window = std::dynamic_pointer_cast<Window>(sup)) {
        auto root = window->rootViewController();
        if (root && root->viewIfLoaded() == pv)
          window->fitRootView();
        else
          pv->setFrame(window->bounds());
      }
      if (auto tv = top->viewIfLoaded()) {
        // Keeps the outgoing view above the restored one, so its slide stays visible.
        if (tv->superview() == sup) sup->bringSubviewToFront(tv);
      }
    }
  }
  presenter->hiddenPresenterSuperview_.reset();
  top->beginAppearanceTransition(false, animated);
  presenter->beginAppearanceTransition(true, animated);
  std::weak_ptr<ViewController> weakPresenter = presenter;
  auto finish = [weakPresenter, chain, top, completion = std::move(completion)] {
    for (auto& c : chain) {
      if (auto v = c->viewIfLoaded()) v->removeFromSuperview();
      c->hiddenPresenterSuperview_.reset();
    }
    auto presenter = weakPresenter.lock();
    if (presenter && presenter->presented_ == chain.front()) presenter->presented_.reset();
    // The links are cut before the did hooks and completion run, so those can present again. The
    // captured chain keeps the controllers alive until then.
    for (auto& c : chain) {
      c->presenting_.reset();
      c->presented_.reset();
    }
    top->endAppearanceTransition();
    if (presenter) presenter->endAppearanceTransition();
    top->beingDismissed_ = false;
    // The screen shown again may stand only upright, or turn with the device.
    if (auto app = Application::existing()) app->attemptRotationToDeviceOrientation();
    if (completion) completion();
  };
  if (animated) {
    auto tv = top->viewIfLoaded();
    View::animate(
        kPresentationDuration,
        [tv] {
          if (tv) tv->setFrame(tv->frame().offsetBy(0, tv->frame().height()));
        },
        [finish](bool) { finish(); });
  } else {
    finish();
  }
}

// ---- Responder ----

std::shared_ptr<Responder> ViewController::nextResponder() const {
  // Reads view_ directly so that walking the responder chain never loads a view. Without a
  // superview, the parent comes before the presenter.
  if (view_) {
    if (auto s = view_->superview()) return s;
  }
  if (auto p = parent_.lock()) return p;
  return presenting_.lock();
}

}  // namespace parlix::ui
