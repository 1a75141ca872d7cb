#pragma once
// Tabs: one child shown at a time above a tab bar of items with badges.

#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace parlix::ui {

class TabBar;
class TabBarController;

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool shouldSelectViewController(TabBarController& tabs, ViewController& vc) { return true; }
  virtual void didSelectViewController(TabBarController& tabs, ViewController& vc) {}
};

class TabBarController : public ViewController {
 public:
  TabBarController();
  ~TabBarController() override;
  std::string className() const override { return "TabBarController"; }

  static constexpr double kTabBarHeight = 49;

  const std::vector<ViewControllerPtr>& viewControllers() const { return tabs_; }
  void setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated = false);
  ViewControllerPtr selectedViewController() const;
  // Turning: as the selected screen answers.
  bool shouldAutorotate() const override;
  unsigned supportedInterfaceOrientations() const override;
  void setSelectedViewController(const ViewControllerPtr& vc);
  // -1 when there are no tabs.
  int selectedIndex() const { return selected_; }
  // Switching from code: appearance calls, no delegate questions.
  void setSelectedIndex(int index);
  // What a tap on a tab does: asks the delegate, switches, tells it.
  void userSelectedIndex(int index);

  std::shared_ptr<TabBar> tabBar();
  bool isTabBarHidden() const { return tabBarHidden_; }
  void setTabBarHidden(bool hidden);
  // Refreshes titles, pictures and badges from the children's items.
  void updateTabBar();

  std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }

  void loadView() override;
  bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }

 protected:
  std::vector<ViewControllerPtr> appearanceForwardingTargets() const override;

 private:
  friend class NavigationController;
  void layoutTabs();
  void showSelected();
  Rect contentFrame() const;

  std::vector<ViewControllerPtr> tabs_;
  int selected_ = -1;
  std::shared_ptr<TabBar> bar_;
  bool tabBarHidden_ = false;
  std::weak_ptr<TabBarControllerDelegate> delegate_;
};

using TabBarControllerPtr = std::shared_ptr<TabBarController>;

}  // namespace parlix::ui
