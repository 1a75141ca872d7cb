#pragma once
// The setting of a call screen test: the shell's navigation over the tab
// bar, the engine signed in as 10001, the message manager and the call
// manager logged in over a recording media facade, and no screen factories
// but those the test registers.

#include <memory>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/Shell/test/RecordingVoiceCallFacade.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "data/KRMsgManager.h"
#include "platform/av/MusicPlayer.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/NavigationController.h"

namespace parlix::test {

class CallScreenTest : public ShellEngineTest {
 protected:
  void SetUp() override {
    ShellEngineTest::SetUp();
    KRScreenFactories::resetForTesting();
    VoicemediaManager::purgeSharedInstance();
    KRMsgManager::purgeSharedInstance();
    av::MusicPlayer::purgeSharedInstance();
    VoicemediaManager::setFacadeMaker([this] { return facade; });
    base::UserDefaults::standard().setBool(true, VoicemediaManager::kMediaSwitchOnKey);
    engine_->setUid("10001");
    KRMsgManager::shareInstance().login();
    VoicemediaManager::shareInstance().login();
    tabs = std::make_shared<KRTabBarViewController>();
    app->tabs = tabs;
    showInNavigation(tabs);
  }
  // Derived fixtures drop their screen first.
  void TearDown() override {
    nav->popToRootViewController(false);
    VoicemediaManager::purgeSharedInstance();
    VoicemediaManager::setFacadeMaker(nullptr);
    base::UserDefaults::standard().removeObjectForKey(VoicemediaManager::kMediaSwitchOnKey);
    KRMsgManager::shareInstance().logout();
    KRMsgManager::purgeSharedInstance();
    env_.runUntilIdle();
    ShellEngineTest::TearDown();
  }

  std::shared_ptr<RecordingFacade> facade = std::make_shared<RecordingFacade>();
  std::shared_ptr<KRTabBarViewController> tabs;
};

}  // namespace parlix::test
