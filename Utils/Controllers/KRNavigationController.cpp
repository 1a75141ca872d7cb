/*
 * Runs the stack changes of a navigation controller through a queue so that a push waits until the
 * previous one has been shown. Pushes and animated pops enter through addToQueueWithMethod, and
 * doPushViewController takes one entry at a time while isPushing_ marks a running push.
 * didShowViewController clears that mark and starts the next entry, which is why the controller
 * must be its own delegate. Pops without animation, KRpopViewControllerAnimated and
 * popToViewController act at once, past the queue.
 */
#include "Utils/Controllers/KRNavigationController.h"

#include <algorithm>
#include <exception>

#include "Utils/Controllers/KRCommonVcTransition.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Log.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/View.h"

namespace parlix {

KRNavigationController::KRNavigationController(ui::ViewControllerPtr root)
    : ui::NavigationController(std::move(root)) {
  setNavigationBarHidden(true);
}

std::shared_ptr<KRNavigationController> KRNavigationController::make(ui::ViewControllerPtr root) {
  auto nav = std::make_shared<KRNavigationController>(std::move(root));
  // Done here and not in the constructor, where no shared pointer owns the object yet.
  nav->setDelegate(nav);
  // Adopts the root, so that it finds its navigation controller at once.
  nav->updateBars();
  return nav;
}

void KRNavigationController::loadView() {
  ui::NavigationController::loadView();
  // Covers a stack built without make(): lacking a delegate it would get no didShowViewController,
  // and the first animated push would hold the queue.
  if (!delegate()) setDelegate(weakAs<KRNavigationController>());
  // The screens drag themselves away; the stack's own edge swipe would pop twice.
  if (auto edge = interactivePopGestureRecognizer()) edge->setEnabled(false);
}

// ---- Queue ----

bool KRNavigationController::pushViewController(const ui::ViewControllerPtr& vc, bool animated) {
  addToQueueWithMethod(false, vc, animated);
  return true;
}

ui::ViewControllerPtr KRNavigationController::popViewController(bool animated) {
  if (!animated) return ui::NavigationController::popViewController(false);
  addToQueueWithMethod(true, nullptr, true);
  // If a push is still running, the pop only waits, and this answers the screen that is on top for
  // now.
  return topViewController();
}

ui::ViewControllerPtr KRNavigationController::KRpopViewControllerAnimated(bool animated) {
  // At least two screens are needed, because runInteractivePop reads the one below the top.
  if (animated && viewControllers().size() > 1) {
    auto from = topViewController();
    if (auto transition = animationControllerForPop(from)) {
      if (auto interaction = interactionControllerForAnimationController(transition)) {
        if (runInteractivePop(interaction)) return from;
      }
    }
  }
  // Reached when the pop is not animated, the stack has one screen, the top has no transition of
  // its own, or the interactive pop could not begin.
  return ui::NavigationController::popViewController(animated);
}

bool KRNavigationController::runInteractivePop(const std::shared_ptr<KRCommonVcTransition>& transition) {
  auto from = topViewController();
  const auto& stack = viewControllers();
  auto to = stack[stack.size() - 2];
  if (!beginInteractivePop()) return false;
  // The transition keeps this callback, so it holds the controller weakly; if the stack is gone
  // when the transition ends, nothing is left to update.
  std::weak_ptr<KRNavigationController> weak = weakAs<KRNavigationController>();
  KRCommonVcTransition::Context context;
  context.fromView = from->viewIfLoaded();
  context.toView = to->viewIfLoaded();
  context.containerView = context.fromView ? context.fromView->superview() : nullptr;
  context.completeTransition = [weak](bool finished) {
    auto nav = weak.lock();
    if (!nav) return;
    // The views already stand where the transition put them; the stack
    // catches up without moving them again.
    if (finished) {
      nav->updateInteractivePop(1);
      nav->finishInteractivePop();
    } else {
      nav->updateInteractivePop(0);
      nav->cancelInteractivePop();
    }
    nav->tempTransition_.reset();
  };
  transition->startInteractiveTransition(std::move(context));
  return true;
}

std::vector<ui::ViewControllerPtr> KRNavigationController::popToViewController(const ui::ViewControllerPtr& vc,
                                                                               bool animated) {
  auto removed = ui::NavigationController::popToViewController(vc, animated);
  // The last removed screen is the former top and is skipped, since the stack informs it. For
  // removed a, b, c the loop tells a and b. Writing i + 1 < size() also holds for an empty list,
  // where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < removed.size(); ++i) removed[i]->viewDidDisappear(false);
  return removed;
}

void KRNavigationController::addToQueueWithMethod(bool pop, const ui::ViewControllerPtr& vc, bool animated) {
  needPushArray_.push_back(Entry{pop, vc, animated});
  if (!isPushing_) doPushViewController();
}

void KRNavigationController::doPushViewController() {
  if (needPushArray_.empty() || isPushing_) return;
  isPushing_ = true;
  // Numbers this push so that the checks below can tell whether the hold is still its own. If push
  // 5 is reported as shown inside the base call and push 6 starts from there, 5 no longer matches
  // and the hold of push 6 stays.
  uint64_t generation = ++pushGeneration_;
  Entry entry = std::move(needPushArray_.front());
  needPushArray_.pop_front();
  if (entry.pop) {
    // A pop does not hold the queue.
    isPushing_ = false;
    // Calls the base class by name: the override would put an animated pop back into the queue and
    // end up here again without end.
    ui::NavigationController::popViewController(entry.animated);
    return;
  }
  bool pushed = false;
  // Starts as true and is cleared only after the base call returns, so both catch branches leave
  // it set. A throw is thereby told apart from a refusal, and only a refusal leads to the search
  // for the screen on the stack.
  bool threw = true;
  const auto& vc = entry.viewController;
  try {
    // A null screen stops before the base call and counts as not pushed; it is then dropped and
    // the queue released.
    pushed = vc && ui::NavigationController::pushViewController(vc, entry.animated);
    threw = false;
  } catch (const std::exception& e) {
    PLX_LOG_ERROR("push of {} failed: {}", vc ? vc->className() : "nothing", e.what());
  } catch (...) {
    PLX_LOG_ERROR("push of {} failed", vc ? vc->className() : "nothing");
  }
  if (!pushed) {
    const auto& stack = viewControllers();
    if (!threw && vc && std::find(stack.begin(), stack.end(), vc) != stack.end()) {
      // The stack refuses a second push of the same screen: go back to it instead.
      PLX_LOG_INFO("{} is already on the stack: popping back to it", vc->className());
      ui::NavigationController::popToViewController(vc, false);
    }
    if (generation == pushGeneration_ && isPushing_) releaseQueue();
    return;
  }
  // A push that finished without the stack reporting a shown screen (the
  // first screen of an empty stack) must not hold the queue either.
  if (generation == pushGeneration_ && isPushing_ && !isTransitioning()) releaseQueue();
}

void KRNavigationController::releaseQueue() {
  isPushing_ = false;
  if (!needPushArray_.empty()) doPushViewController();
}

// The stack's report that a screen is shown ends the hold of the running push and starts the next
// waiting entry.
void KRNavigationController::didShowViewController(ui::NavigationController&, ui::ViewController&, bool) {
  isPushing_ = false;
  if (!needPushArray_.empty()) doPushViewController();
}

std::shared_ptr<KRCommonVcTransition> KRNavigationController::animationControllerForPop(
    const ui::ViewControllerPtr& from) {
  auto screen = std::dynamic_pointer_cast<KRSuperViewController>(from);
  if (!screen) return nullptr;
  // Kept in a member because interactionControllerForAnimationController hands out the same object
  // afterwards; runInteractivePop drops it when the transition completes.
  tempTransition_ = screen->interactivePopTransition();
  return tempTransition_;
}

std::shared_ptr<KRCommonVcTransition> KRNavigationController::interactionControllerForAnimationController(
    const std::shared_ptr<KRCommonVcTransition>& animationController) const {
  return animationController ? tempTransition_ : nullptr;
}

// ---- Rotation ----

bool KRNavigationController::shouldSupportRotate() const {
  auto top = topViewController();
  if (!top) return false;
  return top->isKindOfClass(kPhotoBrowserClassName) || top->isKindOfClass(kCommonWebVcClassName);
}

// Portrait is accepted for each screen, so one that may not rotate can still turn back upright.
bool KRNavigationController::shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation orientation) const {
  return shouldSupportRotate() || orientation == ui::DeviceOrientation::Portrait;
}

unsigned KRNavigationController::supportedInterfaceOrientations() const {
  return shouldSupportRotate() ? InterfaceOrientationMask::All : InterfaceOrientationMask::Portrait;
}

// ---- Banner ----

void KRNavigationController::viewWillAppear(bool animated) {
  ui::NavigationController::viewWillAppear(animated);
  auto& hooks = KRShellHooks::shared();
  // Each hook is optional and is checked first, because calling an empty function object would
  // throw.
  if (hooks.showStatusBarFromTemporaryHide) hooks.showStatusBarFromTemporaryHide();
  if (hooks.showDelayStatusBar) hooks.showDelayStatusBar();
}

void KRNavigationController::viewWillDisappear(bool animated) {
  ui::NavigationController::viewWillDisappear(animated);
  if (auto& hide = KRShellHooks::shared().hideStatusBarTemporary) hide();
}

}  // namespace parlix
