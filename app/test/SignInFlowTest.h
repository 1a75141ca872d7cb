#pragma once
// The phone sign-in screens against the local service: the application
// launched signed out (the welcome screen at the root), the real engine and
// SDK over loopback, the Weibo open API at the same local service, the
// analytics events captured, and helpers that read the SMS inbox and find the
// screen on top.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/ui/Screenshots.h"
#include "app/test/AppDelegateTestSupport.h"

#include "platform/social/AddressBook.h"
#include "platform/ui/Device.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "service/AuthCodes.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix::test {

class SignInFlowTest : public LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    purgeApplicationSingletons();
    KRUtilsSetup::install();
    net::Reachability::setTestStatus(net::ReachableViaWWAN);
    social::AddressBook::shared().resetForTesting();
    ui::Device::purgeSharedInstance();
    service::ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    DeploymentSettings::overrideForTests({{"weibo", {{"apiBaseUrl", host_->apiBaseUrl()}}}});
    startClient();
  }

  void TearDown() override {
    AnalysisManager::shareInstance().setEventHookForTesting(nullptr);
    ui::Application::shared().setDelegate(nullptr);
    delegate_.reset();
    env_.runUntilIdle();
    social::AddressBook::shared().resetForTesting();
    ui::Device::purgeSharedInstance();
    purgeApplicationSingletons();
    ui::Application::purgeSharedInstance();
    LocalServiceTest::TearDown();
  }

  // The application launched signed out, as after an earlier start of this
  // version: the welcome screen at the root.
  void launchSignedOut() {
    KRSettingConfig::saveEnterVersion();
    KRSettingConfig::resetVersionCacheForTesting();
    delegate_ = AppDelegate::make();
    ui::Application::shared().setDelegate(delegate_);
    ASSERT_TRUE(ui::Application::shared().launch());
    env_.advance(1);
    ASSERT_EQ(rootKind(), "WelcomeViewController");
    AnalysisManager::shareInstance().setEventHookForTesting(
        [this](const AnalysisManager::Event& event) { events_.push_back(event); });
  }

  // The application started again with the signed-in account, as after its
  // process ended: the tab bar at the root once the session is up.
  void relaunchSignedIn() {
    KRSettingConfig::saveEnterVersion();
    ui::Application::shared().setDelegate(nullptr);
    delegate_.reset();
    purgeApplicationSingletons();
    releaseEngine();
    startClient();
    KRSettingConfig::resetVersionCacheForTesting();
    delegate_ = AppDelegate::make();
    ui::Application::shared().setDelegate(delegate_);
    ASSERT_TRUE(ui::Application::shared().launch());
    env_.runUntilIdle();
    ASSERT_TRUE(waitFor([&] { return engine_->isAuthed() && engine_->connectState() != 1; }));
    ASSERT_EQ(rootKind(), "KRTabBarViewController");
  }

  std::shared_ptr<KRNavigationController> nav() const { return delegate_->rootNavigation(); }

  std::string rootKind() const {
    auto n = nav();
    if (!n || n->viewControllers().empty()) return "none";
    return n->viewControllers().front()->className();
  }

  // The screen on top of the root navigation, or what it presents.
  ui::ViewControllerPtr topScreen() const {
    auto n = nav();
    if (!n) return nullptr;
    auto top = n->topViewController();
    if (auto presented = n->presentedViewController()) top = presented;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
  }

  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(topScreen());
  }

  // Waits until a screen of class T is on top.
  template <class T>
  std::shared_ptr<T> waitTop() {
    waitFor([&] { return top<T>() != nullptr; });
    env_.advance(1);
    return top<T>();
  }

  bool waitKind(const std::string& kind) {
    const bool ok = waitFor([&] { return topScreen() && topScreen()->className() == kind; });
    env_.advance(1);
    return ok;
  }

  // Taps the field and types into it.
  bool typeInto(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
    if (!driver_.tap(field)) return false;
    return driver_.typeText(text);
  }

  // The code the service sent by SMS to the number.
  std::string smsCode(const std::string& phone) {
    std::optional<std::string> code;
    waitFor([&] { return (code = service::AuthCodes::liveCodeForTesting(host_->store(), phone)).has_value(); });
    return code.value_or("");
  }

  std::vector<std::string> events(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.key == key && e.segmentation) out.push_back(e.segmentation->dump());
    return out;
  }

  // Renders the window once to a PNG (kept in $PARLIX_KEEP_SCREENSHOTS).
  void screenshot(const std::string& name) { uitest::keepScreenshot(driver_, name); }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<AppDelegate> delegate_;
  std::vector<AnalysisManager::Event> events_;
};

}  // namespace parlix::test
