#pragma once
// A screen: owns a lazily loaded root view and goes through the appearance
// cycle (will/did appear, will/did disappear) as it is pushed, popped,
// presented, dismissed or switched to in a tab.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Responder.h"

namespace parlix::ui {

class View;
class NavigationController;
class TabBarController;
class ViewController;

using ViewControllerPtr = std::shared_ptr<ViewController>;

enum class StatusBarStyle { Default, LightContent, BlackTranslucent, BlackOpaque };

enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

class ViewController : public Responder {
 public:
  enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

  ViewController();
  ~ViewController() override;
  std::string className() const override { return "ViewController"; }

  template <class T = ViewController, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
  }
  std::shared_ptr<ViewController> self() { return sharedAs<ViewController>(); }

  // ---- The view ----
  // Loads the view on first use: loadView, then viewDidLoad.
  std::shared_ptr<View> view();
  std::shared_ptr<View> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> view);
  // Makes the root view; the default is a plain view of the screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  // After a memory warning dropped an off-screen view.
  virtual void viewDidUnload() {}
  // Drops the view when it is loaded and not in a window (then viewDidUnload).
  virtual void didReceiveMemoryWarning();
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  // ---- Appearance ----
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  AppearanceState appearanceState() const { return appearance_; }
  bool isVisible() const { return appearance_ == AppearanceState::Appeared; }
  // Containers drive their children with these; they call the hooks above
  // once per real change and forward to the children that follow this one.
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();
  // When true (the default), appearance calls reach child controllers whose
  // views are inside this controller's view.
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }

  // ---- Turning ----
  // Asked on the frontmost screen (the window's root, or what it presents)
  // when the device turns. The application stands upright unless a screen
  // says otherwise.
  virtual bool shouldAutorotate() const { return false; }
  virtual unsigned supportedInterfaceOrientations() const { return InterfaceOrientationMask::Portrait; }
  // Told around a turn of the interface, on the asked screen and the screens
  // it shows (a stack's top, a tab's selection, children in its view):
  // before the bounds change, right after it, and once it is over.
  virtual void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) {}
  virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) {}
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) {}
  // The class or one of its bases has the name (class names of subclasses
  // that say so; by default only the screen's own).
  virtual bool isKindOfClass(std::string_view name) const { return name == className(); }
  // The screens that hear about a turn with this one.
  std::vector<ViewControllerPtr> rotationForwardingTargets() const { return appearanceForwardingTargets(); }

  // ---- Titles and items ----
  const std::string& title() const { return title_; }
  // Also the navigation item's title, and the tab item's when it has none.
  virtual void setTitle(std::string title);
  NavigationItem& navigationItem() { return navigationItem_; }
  TabBarItem& tabBarItem() { return tabBarItem_; }
  const std::vector<BarButtonItemPtr>& toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(std::vector<BarButtonItemPtr> items, bool animated = false);
  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated) { editing_ = editing; }

  // ---- Children ----
  const std::vector<ViewControllerPtr>& childViewControllers() const { return children_; }
  // Calls child->willMoveToParentViewController(this); the caller adds the
  // child's view and then calls child->didMoveToParentViewController(this).
  void addChildViewController(const ViewControllerPtr& child);
  // Calls didMoveToParentViewController(null) after removing.
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* parent) {}
  virtual void didMoveToParentViewController(ViewController* parent) {}
  ViewControllerPtr parentViewController() const { return parent_.lock(); }
  // The nearest navigation/tab controller among the parents (and presenters' parents for a nav).
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }

  // ---- Modal presentation ----
  // The presented view covers the presenter's window; the presenter's view
  // leaves the window until dismissal. The completion runs after the
  // animation (through the main queue), or before returning when not animated.
  // Returns false (and logs) when refused: already presenting, the view not
  // in a window, or the controller already shown somewhere.
  bool presentViewController(const ViewControllerPtr& controller, bool animated,
                             std::function<void()> completion = nullptr);
  // Dismisses what this controller presents or, when it presents nothing,
  // this controller itself.
  void dismissViewController(bool animated, std::function<void()> completion = nullptr);
  ViewControllerPtr presentingViewController() const;
  ViewControllerPtr presentedViewController() const { return presented_; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle s) { modalTransitionStyle_ = s; }
  static constexpr double kPresentationDuration = 0.4;

  // ---- Responder ----
  std::shared_ptr<Responder> nextResponder() const override;

 protected:
  // Children that receive this controller's appearance calls.
  virtual std::vector<ViewControllerPtr> appearanceForwardingTargets() const;
  // Lets containers mark movement to/from their stack.
  void setMovingToParent(bool v) { movingToParent_ = v; }
  void setMovingFromParent(bool v) { movingFromParent_ = v; }
  friend class NavigationController;
  friend class TabBarController;

 private:
  void setParent(ViewController* parent);
  void finishPresentation(bool animated, std::function<void()> completion);

  std::shared_ptr<View> view_;
  bool loadingView_ = false;
  AppearanceState appearance_ = AppearanceState::Disappeared;
  bool lastAnimated_ = false;
  std::vector<std::weak_ptr<ViewController>> forwarded_;
  std::string title_;
  NavigationItem navigationItem_;
  TabBarItem tabBarItem_;
  std::vector<BarButtonItemPtr> toolbarItems_;
  bool hidesBottomBarWhenPushed_ = false;
  bool editing_ = false;
  std::vector<ViewControllerPtr> children_;
  std::weak_ptr<ViewController> parent_;
  bool movingToParent_ = false;
  bool movingFromParent_ = false;
  ViewControllerPtr presented_;
  std::weak_ptr<ViewController> presenting_;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
  // Where the presenter's view was, to put it back on dismissal.
  std::weak_ptr<View> hiddenPresenterSuperview_;
  size_t hiddenPresenterIndex_ = 0;
};

}  // namespace parlix::ui
