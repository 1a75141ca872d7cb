#pragma once
// A stack of screens with a navigation bar (title, back, left and right
// items) and an optional toolbar; pushes and pops run the appearance cycle.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace parlix::ui {

class NavigationBar;
class Toolbar;
class ScreenEdgePanGestureRecognizer;
class NavigationController;

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void willShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
  virtual void didShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
};

class NavigationController : public ViewController {
 public:
  NavigationController();
  explicit NavigationController(ViewControllerPtr root);
  // With the root already adopted as a child (navigationController() works at once).
  static std::shared_ptr<NavigationController> withRoot(ViewControllerPtr root);
  ~NavigationController() override;
  std::string className() const override { return "NavigationController"; }

  static constexpr double kTransitionDuration = 0.35;
  static constexpr double kBarHeight = 44;
  static constexpr double kToolbarHeight = 44;

  const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
  ViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // Turning: as the top screen answers.
  bool shouldAutorotate() const override;
  unsigned supportedInterfaceOrientations() const override;
  // The top one, or what it presents.
  ViewControllerPtr visibleViewController() const;

  // Virtual so that a stack which queues its changes keeps callers that
  // only know the platform class in the queue.
  // A change asked for while a transition makes its own calls (a screen that
  // pops itself as it appears) waits until that transition has ended; it
  // answers what it would do on the stack as it stands then.
  // False (logged, nothing changes) when the controller is already in the
  // stack or belongs to another container.
  virtual bool pushViewController(const ViewControllerPtr& vc, bool animated);
  // The popped controller, or null at the root.
  virtual ViewControllerPtr popViewController(bool animated);
  // The popped controllers, bottom to top; empty when vc is not in the stack.
  virtual std::vector<ViewControllerPtr> popToViewController(const ViewControllerPtr& vc, bool animated);
  std::vector<ViewControllerPtr> popToRootViewController(bool animated);
  void setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated);
  // A transition (push, pop or interactive pop) is under way.
  bool isTransitioning() const { return transition_ != nullptr; }

  // ---- Interactive pop (the swipe from the left edge) ----
  // The top controller starts leaving: will-disappear for it, will-appear
  // for the one below. False when there is nothing to pop.
  bool beginInteractivePop();
  // 0..1: how far the top view has moved right.
  void updateInteractivePop(double fraction);
  void finishInteractivePop();
  void cancelInteractivePop();
  bool isInteractivePopActive() const;
  std::shared_ptr<ScreenEdgePanGestureRecognizer> interactivePopGestureRecognizer() const { return edgePan_; }

  // ---- Bars ----
  std::shared_ptr<NavigationBar> navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  std::shared_ptr<Toolbar> toolbar();
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated = false);
  // Refreshes the bars from the top controller's items.
  void updateBars();
  // Hides the tab bar around this stack while a pushed controller asks for it.
  void updateTabBarVisibility();

  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }

  void loadView() override;
  bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }

 protected:
  std::vector<ViewControllerPtr> appearanceForwardingTargets() const override;

 private:
  struct Transition;
  Rect contentFrame() const;
  void layoutContainer();
  // Changes the stack from `oldTop` to the current top, with appearance calls when shown.
  void transition(const ViewControllerPtr& oldTop, std::vector<ViewControllerPtr> removed, bool animated, bool push);
  void startTransition(const ViewControllerPtr& oldTop, std::vector<ViewControllerPtr> removed, bool animated,
                       bool push);
  void completeTransition();
  // Keeps `change` for later when a transition is making its calls.
  bool deferWhileTransitionCalls(std::function<void()> change);
  // Runs the changes that waited, until one starts an animated transition.
  void runDeferredChanges();
  void adopt(const ViewControllerPtr& vc);
  bool isShown() const;
  void onEdgePan();
  // The root given to the constructor joins as a child on first use (no
  // shared_from_this inside a constructor).
  void ensureRootAdopted();

  std::vector<ViewControllerPtr> stack_;
  std::shared_ptr<View> container_;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<Toolbar> toolbar_;
  bool barHidden_ = false;
  bool toolbarHidden_ = true;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
  std::unique_ptr<Transition> transition_;
  uint64_t transitionGeneration_ = 0;
  int transitionCallDepth_ = 0;
  std::vector<std::function<void()>> deferredChanges_;
  std::shared_ptr<ScreenEdgePanGestureRecognizer> edgePan_;
  std::shared_ptr<class GestureRecognizerDelegate> edgePanDelegate_;
  std::weak_ptr<ViewController> pendingRoot_;
};

using NavigationControllerPtr = std::shared_ptr<NavigationController>;

}  // namespace parlix::ui
