#pragma once
// A fixture for the application delegate: the signed-in data fixture (mock
// time, a temporary sandbox, an engine without channel whose HTTP hosts are
// one local API service), the UI driver, an application with the delegate
// installed and the channel's operations recorded instead of sent. Every
// shared instance the delegate touches is discarded afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/KRInputAlert.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/KRUtilsSetup.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/WelcomeViewController.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRLaunchTasks.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Shell/KRProductManager.h"
#include "Utils/Shell/KRUserActionPathManager.h"
#include "Utils/Shell/KRWeiboAuthManager.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "app/AppDelegate.h"
#include "data/KRContactsManager.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRPbMatchManager.h"
#include "data/KRSettingConfig.h"
#include "data/test/SignedInDataTest.h"
#include "platform/base/UserDefaults.h"
#include "platform/geo/LocationManager.h"
#include "platform/net/Reachability.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/social/WeiboSDK.h"
#include "platform/sys/CrashReporter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

// Discards every shared instance the application touches.
inline void purgeApplicationSingletons() {
  KRAppDelegateInterface::install(nullptr);
  KRAppDelegateInterface::screenshotWatchState() = 0;
  KRAppDelegateInterface::screenshotSuspected() = false;
  KRMsgManager::purgeSharedInstance();
  // Before the process ends: its sounds are released into a registry that
  // may already be gone then.
  KRMediaPlayer::purgeSharedInstance();
  KRGroupsManager::purgeSharedInstance();
  KRContactsManager::purgeSharedInstance();
  KRFeedPulishManager::purgeSharedInstance();
  KRPbMatchManager::purgeSharedInstance();
  KRSettingConfig::logout();
  KRSettingConfig::setLocationFetcher(nullptr);
  KRSettingConfig::resetVersionCacheForTesting();
  KRInputAlert::setNormalPublicGroupsProvider(nullptr);
  VoicemediaManager::purgeSharedInstance();
  KRProductManager::purgeSharedInstance();
  KRWeiboAuthManager::purgeShared();
  MyStatusBarManager::logout();
  MyStatusBarOverlay::purgeSharedInstance();
  WelcomeViewController::setWeiboAuthorizer(nullptr);
  XKIntroViewController::setWeiboAuthorizedUidProvider(nullptr);
  KRTabBarViewController::setBannerHider(nullptr);
  KRUserActionPathManager::purgeSharedInstance();
  KRLocationServiceUtil::purgeSharedInstance();
  KRLaunchTasks::reset();
  KRScreenFactories::resetForTesting();
  KRShellHooks::reset();
  sys::CrashReporter::purgeSharedInstance();
  social::RuZoduSDK::purgeSharedInstance();
  social::WeiboSDK::purgeSharedInstance();
  geo::LocationManager::purgeSharedInstance();
  ui::Pasteboard::purgeSharedInstance();
  net::Reachability::setTestStatus(std::nullopt);
  // The messages tab's menu guide covers the window until seen; these flows
  // tap past it (the list's own tests show it).
  base::UserDefaults::standard().setObject(base::PlistValue("YES"), "MsgMainViewController_1");
}

class AppDelegateTest : public SignedInDataTest {
 protected:
  struct ChannelCall {
    std::string op;
    double value = 0;
  };

  void SetUp() override {
    SignedInDataTest::SetUp();
    purgeApplicationSingletons();
    KRUtilsSetup::install();
    net::Reachability::setTestStatus(net::ReachableViaWWAN);
    delegate_ = AppDelegate::make();
    AppDelegate::Channel channel;
    channel.preClose = [this](double t) { channelCalls_.push_back({"preClose", t}); };
    channel.close = [this](double t) { channelCalls_.push_back({"close", t}); };
    channel.keepAlive = [this](double t) { channelCalls_.push_back({"keepAlive", t}); };
    channel.reconnect = [this] { channelCalls_.push_back({"reconnect", 0}); };
    channel.setUnreadNumber = [this](int32_t n, int32_t) {
      channelCalls_.push_back({"unread", double(n)});
      return true;
    };
    channel.isRunning = [this] { return sdkRunning_; };
    delegate_->setChannelForTesting(channel);
    ui::Application::shared().setDelegate(delegate_);
  }

  void TearDown() override {
    ui::Application::shared().setDelegate(nullptr);
    delegate_.reset();
    env_.runUntilIdle();
    purgeApplicationSingletons();
    ui::Application::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }

  // A stored account with a nickname, as a previous run leaves it.
  void storeSignedInAccount(const std::string& nickname = "Ann") {
    engine_->setAccountID("ann");
    engine_->setUserPassword("secret-pw");
    setUserRecord({{"nickname", nickname}, {"screen_name", nickname}});
  }

  // The version counts as started before.
  static void versionStartedBefore() {
    KRSettingConfig::saveEnterVersion();
    KRSettingConfig::resetVersionCacheForTesting();
  }

  bool launch() {
    bool ok = ui::Application::shared().launch();
    env_.runUntilIdle();
    return ok;
  }

  // The class name of the screen at the bottom of the window's root navigation.
  std::string rootKind() const {
    auto window = delegate_->window();
    if (!window || !window->rootViewController()) return "none";
    auto root = window->rootViewController();
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root)) {
      auto controllers = nav->viewControllers();
      return controllers.empty() ? "empty" : controllers.front()->className();
    }
    return root->className();
  }

  std::vector<std::string> channelOps() const {
    std::vector<std::string> out;
    for (const auto& c : channelCalls_) out.push_back(c.op + "(" + std::to_string(int(c.value)) + ")");
    return out;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<AppDelegate> delegate_;
  std::vector<ChannelCall> channelCalls_;
  bool sdkRunning_ = true;
};

}  // namespace parlix::test
