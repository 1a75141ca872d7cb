#pragma once
// Fixture for the conversation lists and notice screens: mock time, a
// temporary sandbox, an engine with the account "10001" signed in (short
// requests recorded, answered by the test), the message manager logged in,
// and a key window with a navigation stack driven by the UI driver.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "chat/test/ClosedImageHost.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class ChatListTest : public EngineTest {
 protected:
  static constexpr const char* kUid = "10001";

  void SetUp() override {
    EngineTest::SetUp();
    pointPicturesAtAClosedPort();
    engine_ = makeEngine();
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    engine_->setUid(kUid);
    manager = KRMsgManager::shareInstancePtr();
    manager->login();
  }

  void TearDown() override {
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    env_.runUntilIdle();
    manager.reset();
    KRMsgManager::purgeSharedInstance();
    KRGroupsManager::purgeSharedInstance();
    KRContactsManager::purgeSharedInstance();
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    env_.runUntilIdle();
    EngineTest::TearDown();
  }

  void showInNavigation(ui::ViewControllerPtr root) {
    nav = KRNavigationController::make(std::move(root));
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
  }

  // A stored message of `peer`, received unless `own`.
  std::shared_ptr<KRMsgItemInfo> message(const std::string& peer, uint64_t time, const nlohmann::json& content,
                                         int32_t type = KRMsgType::kEventBody, bool own = false) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = manager->getMsgId();
    m->createTime = time;
    m->peerUserId = peer;
    m->senderUserId = own ? std::string(kUid) : peer;
    m->isSender = own;
    m->msgType = type;
    m->msgStatus = own ? KRMsgItemInfo::kStatusSent : 0;
    m->setMsgBody(content.is_string() ? content.get<std::string>() : content.dump());
    return m;
  }

  // Renders the key window once to a PNG in a temporary folder (kept in
  // $PARLIX_KEEP_SCREENSHOTS when set) and checks it was written.
  void screenshot(const std::string& name) { uitest::keepScreenshot(driver, name); }

  std::shared_ptr<KRMsgManager> manager;
  uitest::UIDriver driver{env_};
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

}  // namespace parlix::test
