#pragma once
// A signed-in client against the local service with the groups feature's
// screens installed and a navigation stack in a key window, as the
// application has them: the fixture of the group screens' end-to-end tests.

#include <memory>
#include <string>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "groups/KRGroupsSetup.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class GroupScreensTest : public MsgManagerServiceTest {
 protected:
  // After startWithAccounts: signs in and shows an empty navigation stack.
  void showSignedIn(const std::string& account, const std::string& password, const std::string& uid) {
    installGroupsScreens();
    groups_ = KRGroupsManager::shareInstancePtr();
    signIn(account, password, uid);
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
  }

  // The same on the application's root stack: the tab controller at the
  // bottom of the navigation stack, reachable through the application
  // delegate as the screens that replace the stack look for it.
  void showSignedInUnderTabs(const std::string& account, const std::string& password, const std::string& uid) {
    showSignedIn(account, password, uid);
    tabs_ = std::make_shared<KRTabBarViewController>();
    tabs_->viewControllers = {std::make_shared<ui::ViewController>()};
    nav_ = KRNavigationController::make(tabs_);
    app_ = std::make_shared<RecordingAppDelegate>();
    app_->tabs = tabs_;
    KRAppDelegateInterface::install(app_);
    window_->setRootViewController(nav_);
    driver_.settle();
  }

  // Signs the client out and in again as another account, as on a phone:
  // fresh shared managers, an empty navigation stack.
  void switchAccount(const std::string& account, const std::string& password, const std::string& uid) {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    manager_.reset();
    groups_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
    KRGroupsManager::purgeSharedInstance();
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    showSignedIn(account, password, uid);
  }

  void TearDown() override {
    if (app_) KRAppDelegateInterface::install(nullptr);
    app_.reset();
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    tabs_.reset();
    KRScreenFactories::resetForTesting();
    groups_.reset();
    MsgManagerServiceTest::TearDown();
    KRGroupsManager::purgeSharedInstance();
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRGroupsManager> groups_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<KRTabBarViewController> tabs_;
  std::shared_ptr<RecordingAppDelegate> app_;
};

}  // namespace parlix::test
