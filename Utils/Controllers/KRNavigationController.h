#pragma once
// The application's navigation stack. Pushes (and animated pops) are queued:
// a change requested while a push runs waits for it instead of being lost.
// Pops never hold the queue. Pushing a screen that is already on the stack
// goes back to it. Drives the drag-away pop of the application's screens,
// keeps the new-message banner out of the way while the stack changes hands,
// and lets only the photo browser and the in-app web page (and pages made
// from it) rotate.

#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

class KRCommonVcTransition;

namespace InterfaceOrientationMask = ui::InterfaceOrientationMask;

class KRNavigationController : public ui::NavigationController, public ui::NavigationControllerDelegate {
 public:
  // Screens that may rotate, looked up by class name.
  static constexpr std::string_view kPhotoBrowserClassName = "KRVTPhotoBrowser";
  static constexpr std::string_view kCommonWebVcClassName = "KRCommonWebVc";

  explicit KRNavigationController(ui::ViewControllerPtr root = nullptr);
  // The stack with its root adopted, its own delegate, the system bar hidden.
  static std::shared_ptr<KRNavigationController> make(ui::ViewControllerPtr root);
  std::string className() const override { return "KRNavigationController"; }

  // A waiting stack change.
  struct Entry {
    bool pop = false;
    ui::ViewControllerPtr viewController;
    bool animated = false;
  };

  // Queued; answers true (the push happens when its turn comes).
  bool pushViewController(const ui::ViewControllerPtr& vc, bool animated) override;
  // Animated: queued, answers the top controller right after queuing (the
  // new top when the pop ran at once). Not animated: the pop at once.
  ui::ViewControllerPtr popViewController(bool animated) override;
  // The pop at once, bypassing the queue; with a screen being dragged away
  // its transition drives the pop.
  ui::ViewControllerPtr KRpopViewControllerAnimated(bool animated);
  // At once; every removed controller but the former top (which the stack
  // informs itself) is told viewDidDisappear.
  std::vector<ui::ViewControllerPtr> popToViewController(const ui::ViewControllerPtr& vc, bool animated) override;

  void addToQueueWithMethod(bool pop, const ui::ViewControllerPtr& vc, bool animated);
  void doPushViewController();
  const std::deque<Entry>& needPushArray() const { return needPushArray_; }
  bool isPushing() const { return isPushing_; }

  // ---- Rotation ----
  bool shouldSupportRotate() const;
  bool shouldAutorotate() const override { return shouldSupportRotate(); }
  bool shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation orientation) const;
  unsigned supportedInterfaceOrientations() const override;

  // ---- Delegate ----
  void didShowViewController(ui::NavigationController& nav, ui::ViewController& vc, bool animated) override;
  // The transition that drives a pop from `from`, or null for the stack's own animation.
  std::shared_ptr<KRCommonVcTransition> animationControllerForPop(const ui::ViewControllerPtr& from);
  std::shared_ptr<KRCommonVcTransition> interactionControllerForAnimationController(
      const std::shared_ptr<KRCommonVcTransition>& animationController) const;
  std::shared_ptr<KRCommonVcTransition> tempTransition() const { return tempTransition_; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  // Releases the queue after a push that did not happen and goes on.
  void releaseQueue();
  bool runInteractivePop(const std::shared_ptr<KRCommonVcTransition>& transition);

  std::deque<Entry> needPushArray_;
  bool isPushing_ = false;
  uint64_t pushGeneration_ = 0;
  std::shared_ptr<KRCommonVcTransition> tempTransition_;
};

}  // namespace parlix
