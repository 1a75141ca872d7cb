#pragma once
// Fixture for the chat screen on mock time: the account "10001" signed in
// with the shared message manager logged in (no channel), the screen pushed
// on a navigation stack in the key window, the UI driver, messages stored
// or delivered through the manager, and a screenshot helper.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/KRRoundImageView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgDataBase.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class ChatScreenTest : public LoggedInMsgManagerTest {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  static constexpr uint64_t kT0 = 1700000000;

 protected:

  void SetUp() override {
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    LoggedInMsgManagerTest::SetUp();
  }
  void TearDown() override {
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    chat.reset();
    env_.runUntilIdle();
    LoggedInMsgManagerTest::TearDown();
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
  }

 public:
  // A message of `peer` (a one-to-one peer id or "G" + group id).
  MsgPtr msg(const std::string& peer, int type, const std::string& body, uint64_t time, bool sender,
             const std::string& senderId = "20002") {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = ++nextId_;
    m->peerUserId = peer;
    m->msgType = type;
    // Typed bodies travel as {"id": type, "body": {...}}; anything else is kept as given.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (type != KRMsgType::kText && parsed.is_object())
      m->setMsgBody(nlohmann::json({{"id", type}, {"body", parsed}}).dump());
    else
      m->setMsgBody(body);
    m->createTime = time;
    m->isSender = sender;
    m->isGroupMsg = !peer.empty() && peer[0] == 'G';
    m->senderUserId = sender ? std::string(kUid) : senderId;
    m->msgStatus = sender ? KRMsgItemInfo::kStatusSent : KRMsgItemInfo::kStatusRead;
    return m;
  }
  MsgPtr text(const std::string& peer, const std::string& body, uint64_t time, bool sender,
              const std::string& senderId = "20002") {
    return msg(peer, KRMsgType::kText, body, time, sender, senderId);
  }

 protected:
  void store(const std::vector<MsgPtr>& msgs) {
    ASSERT_TRUE(manager_->msgDataBase()->saveMessages(msgs));
  }

  // Takes messages in as the receive pipeline does (stored, then told to listeners).
  void deliver(const std::vector<MsgPtr>& msgs) {
    for (const auto& m : msgs) {
      auto conversation = manager_->getAndCreateConversationByUserId(*m->peerUserId);
      manager_->handleNewMsg(m, conversation);
    }
    manager_->doHandleNewMsg(true);
    env_.runUntilIdle();
    driver.settle();
  }

  // Pushes `screen` over a root screen and lays it out.
  void show(std::shared_ptr<ChatViewController> screen) {
    chat = std::move(screen);
    auto root = std::make_shared<ui::ViewController>();
    nav = KRNavigationController::make(root);
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
    nav->pushViewController(chat, false);
    driver.settle();
  }
  void open(const std::string& peer, const std::string& name, int viewType = 0) {
    show(ChatViewController::make(peer, name, std::nullopt, viewType));
  }

  std::shared_ptr<ChatMsgBaseCell> cellAt(int row) {
    chat->tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<ChatMsgBaseCell>(chat->tableView->cellForRowAtIndexPath({0, row}));
  }
  double rowHeight(int row) { return chat->tableViewHeightForRowAtIndexPath(*chat->tableView, {0, row}); }

  void screenshot(const std::string& name) { uitest::keepScreenshot(driver, name); }

  // The engine's recorded short requests to `url`, oldest first.
  std::vector<KorvaleEngine::ShortRequest> requestsTo(const std::string& url) const {
    std::vector<KorvaleEngine::ShortRequest> out;
    for (const auto& r : sent_)
      if (r.url == url) out.push_back(r);
    return out;
  }
  // Answers the last request to `url` as the engine would, then settles.
  void answerLast(const std::string& url, const std::optional<nlohmann::json>& reply) {
    auto requests = requestsTo(url);
    ASSERT_FALSE(requests.empty()) << url;
    const int32_t tag = requests.back().tag;
    auto block = engine_->getonAppServiceBlockByTag(tag);
    ASSERT_TRUE(block) << url;
    engine_->removeOnAppServiceBlockForTag(tag);
    block(tag, reply, std::nullopt);
    env_.runUntilIdle();
    driver.settle();
  }

  uitest::UIDriver driver{env_};
  std::shared_ptr<ChatViewController> chat;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;

 private:
  uint64_t nextId_ = 5000;
};

}  // namespace parlix::test
