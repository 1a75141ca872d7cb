#pragma once
// A signed-in client against the local service with the groups feature's
// screens installed and a navigation stack in a key window, as the
// application has them: the fixture of the group screens' end-to-end tests.

#include <memory>
#include <string>
#include <utility>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "groups/KRGroupsSetup.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class GroupScreensTest : public MsgManagerServiceTest {
 protected:
  // After startWithAccounts: signs in and shows a navigation stack over `root`,
  // an empty screen unless given.
  void showSignedIn(const std::string& account, const std::string& password, const std::string& uid,
                    ui::ViewControllerPtr root = nullptr) {
    installGroupsScreens();
    groups_ = KRGroupsManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    nav_ = KRNavigationController::make(root ? std::move(root) : std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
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
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    KRScreenFactories::resetForTesting();
    groups_.reset();
    MsgManagerServiceTest::TearDown();
    KRGroupsManager::purgeSharedInstance();
    // A screen that reached the contacts made the device's manager; the next test's device starts without it.
    KRContactsManager::purgeSharedInstance();
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRGroupsManager> groups_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace parlix::test
