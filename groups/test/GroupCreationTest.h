#pragma once
// Creating groups on a signed-in client against the local service: the
// application's root stack (the tab controller the create entry is on, an
// application delegate that hands it out), the way into the creation steps,
// and what a creation left behind on the stack, in the service and on the client.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "groups/create/SetGroupNameVc.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/base/Json.h"

namespace parlix::test {

class GroupCreationTest : public GroupScreensTest {
 protected:
  // After startWithAccounts: signs in with the tab controller at the root of the stack.
  void showSignedInOnTabs(const std::string& account, const std::string& password, const std::string& uid) {
    uid_ = uid;
    tabs_ = std::make_shared<KRTabBarViewController>();
    tabs_->viewControllers = {std::make_shared<ui::ViewController>()};
    ASSERT_NO_FATAL_FAILURE(showSignedIn(account, password, uid, tabs_));
    app_ = std::make_shared<RecordingAppDelegate>();
    app_->tabs = tabs_;
    KRAppDelegateInterface::install(app_);
    driver_.settle();
  }

  void TearDown() override {
    KRAppDelegateInterface::install(nullptr);
    app_.reset();
    tabs_.reset();  // the stack lets it go with the window
    GroupScreensTest::TearDown();
  }

  // The kind screen as the conversation list's create entry opens it.
  std::shared_ptr<SetGroupNameVc> openKindScreen(KRScreenFactories::SetGroupNameArgs args = {}) {
    if (!args.highGroupType) args.highGroupType = 0;
    auto screen = std::dynamic_pointer_cast<SetGroupNameVc>(KRScreenFactories::make(KRScreenFactories::kSetGroupName, args));
    EXPECT_TRUE(screen) << "the real screen is registered";
    if (!screen) return nullptr;
    screen->setHidesBottomBarWhenPushed(true);
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }
  // Kind chosen, next tapped: the name screen on top.
  std::shared_ptr<SetGroupNameVc> openNameScreen(int kind) {
    auto kindScreen = openKindScreen();
    if (!kindScreen) return nullptr;
    driver_.tap(kind == SetGroupNameVc::kPrivate ? kindScreen->secretBtn : kindScreen->publicBtn);
    driver_.tap(kindScreen->nextButton);
    driver_.settle();
    auto name = std::dynamic_pointer_cast<SetGroupNameVc>(nav_->topViewController());
    EXPECT_TRUE(name && name != kindScreen && name->isNewSetNameVc);
    return name != kindScreen ? name : nullptr;
  }

  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(nav_->topViewController());
  }
  bool reachedTop(std::string_view className) {
    return waitTicking([&] { return nav_->topViewController()->className() == className; });
  }
  std::vector<std::string> stackNames() const {
    std::vector<std::string> names;
    for (const auto& screen : nav_->viewControllers()) names.push_back(screen->className());
    return names;
  }

  // The signed-in user's groups of that name as the service stored them.
  std::vector<service::ServiceStore::Group> storedGroupsNamed(const std::string& name) {
    std::vector<service::ServiceStore::Group> found;
    for (const std::string& gid : host_->store().groupsOf(uid_)) {
      auto group = host_->store().group(gid);
      if (group && base::json::stringForKey(group->info, "name") == name) found.push_back(*group);
    }
    return found;
  }
  // The client's record of a group of that name the user is in.
  std::shared_ptr<KRGroupInfo> joinedGroup(const std::string& name) const {
    for (const auto& group : groups_->allGroups())
      if (group && group->name() == name) return group;
    return nullptr;
  }
  bool joined(const std::string& name) const { return joinedGroup(name) != nullptr; }

  std::string uid_;
  std::shared_ptr<KRTabBarViewController> tabs_;
  std::shared_ptr<RecordingAppDelegate> app_;
};

}  // namespace parlix::test
