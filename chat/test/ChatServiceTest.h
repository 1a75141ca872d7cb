#pragma once
// Chat screens against the local service: the message-manager fixture with
// the shell hooks and the device reset, a navigation stack in a key window,
// the UI driver, and the own clients of a second and a third user.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/ChatViewController.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/ChannelTransport.h"
#include "testing/SdkTestSupport.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class ChatServiceTest : public MsgManagerServiceTest {
 protected:
  // A conversation the recipient chooser lists: one holding a message; a
  // group's name is also its local group name, which the chooser shows.
  void listRecentChat(const std::string& peerId, const std::string& name) {
    auto message = std::make_shared<KRMsgItemInfo>();
    message->isGroupMsg = !peerId.empty() && peerId[0] == 'G';
    manager_->createConversationWithUserId(peerId, name)->setLatestMsg(message);
    if (message->isGroupMsg) manager_->setLocalGcvsNameByGid(peerId.substr(1), name);
  }
  void SetUp() override {
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    MsgManagerServiceTest::SetUp();
  }
  void TearDown() override {
    for (auto& other : others_) {
      if (!other.sdk) continue;
      other.sdk->unInityonda();
      env_.runUntilIdle();
      other.sdk.reset();
    }
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    chat.reset();
    env_.runUntilIdle();
    MsgManagerServiceTest::TearDown();
    KRShellHooks::reset();
  }

  // `top` pushed on a navigation stack over a plain root, in a key window.
  void showOnStack(const ui::ViewControllerPtr& top) {
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(top, false);
    driver.settle();
  }
  void openChat(const std::string& peer, const std::optional<std::string>& name) {
    chat = ChatViewController::make(peer, name, std::nullopt);
    showOnStack(chat);
  }
  // Closes the chat and lets what it released finish.
  void closeChat() {
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    chat.reset();
    env_.runUntilIdle();
  }

  // Sends one engine request and waits for its reply (nullopt when none).
  std::optional<nlohmann::json> ask(const std::function<bool(int32_t tag)>& send) {
    std::optional<nlohmann::json> reply;
    bool done = false;
    const int32_t tag = engine_->getConnectTag();
    engine_->addOnAppServiceBlock(
        [&](int32_t, const std::optional<nlohmann::json>& r, const std::optional<base::Error>&) {
          reply = r;
          done = true;
        },
        tag);
    EXPECT_TRUE(send(tag));
    EXPECT_TRUE(waitTicking([&] { return done; }));
    return reply;
  }

  // Another user's own client over TCP, signed in as `account` (password
  // "pw"), keeping every group item it hears; `listen` adds callbacks.
  void connectSecondClient(const std::string& account, const std::function<void(YondaSDKDelegate&)>& listen = {}) {
    connectOtherClient(0, account, listen);
  }
  const std::shared_ptr<YondaSDK>& secondClient() const { return others_[0].sdk; }
  // The group items the second client heard, as (group id, item), oldest first.
  std::vector<std::pair<std::string, nlohmann::json>> secondClientHeard() { return others_[0].heardItems(); }

  // A third user's own client, as the second.
  void connectThirdClient(const std::string& account, const std::function<void(YondaSDKDelegate&)>& listen = {}) {
    connectOtherClient(1, account, listen);
  }
  const std::shared_ptr<YondaSDK>& thirdClient() const { return others_[1].sdk; }
  std::vector<std::pair<std::string, nlohmann::json>> thirdClientHeard() { return others_[1].heardItems(); }

  uitest::UIDriver driver{env_};
  std::shared_ptr<ChatViewController> chat;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;

 private:
  // One other user's client: its SDK and what it heard (its own lock, the
  // SDK calls back on its threads).
  struct OtherClient {
    std::shared_ptr<YondaSDK> sdk;
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<bool> authed = std::make_shared<bool>(false);
    std::shared_ptr<std::vector<std::pair<std::string, nlohmann::json>>> heard =
        std::make_shared<std::vector<std::pair<std::string, nlohmann::json>>>();
    std::vector<std::pair<std::string, nlohmann::json>> heardItems() const {
      std::lock_guard lock(*mutex);
      return *heard;
    }
  };

  // Client `index` (0 the second, 1 the third) in a folder of its own.
  void connectOtherClient(size_t index, const std::string& account,
                          const std::function<void(YondaSDKDelegate&)>& listen) {
    OtherClient& other = others_[index];
    auto heard = std::make_shared<YondaSDKDelegate>();
    if (listen) listen(*heard);
    heard->onyondaAuth = [mutex = other.mutex, authed = other.authed](YondaSDK*, const nlohmann::json&,
                                                                      const YondaSDKDelegate::Err&) {
      std::lock_guard lock(*mutex);
      *authed = true;
    };
    heard->onRecvGroupMsg = [mutex = other.mutex, items = other.heard](
                                YondaSDK*, const std::string&, const std::string& groupId, const std::string&,
                                int32_t, int32_t, const base::Data& content, const base::Data&,
                                const YondaSDKDelegate::Err&) {
      auto item = base::json::parse(std::string(content.begin(), content.end())).value_or(nlohmann::json::object());
      std::lock_guard lock(*mutex);
      items->emplace_back(groupId, std::move(item));
    };
    YondaSDK::Options options = service::test::separateSdkOptions();
    options.transportFactory = makeTcpChannelTransport;
    other.sdk = YondaSDK::make(options);
    const std::string folder = sandbox_.root() + (index == 0 ? "/member" : "/member-" + std::to_string(index + 2));
    ASSERT_TRUE(base::file::createDirectories(folder));
    base::Error error;
    const std::string device = "client-" + std::to_string(index + 2);
    ASSERT_TRUE(other.sdk->init(folder, 1, "test", device, "2.4.0", "CN", heard, &error)) << error.description;
    ASSERT_TRUE(other.sdk->yondaLogin(account, "pw", false, 10, nullptr));
    ASSERT_TRUE(waitFor([&] {
      std::lock_guard lock(*other.mutex);
      return *other.authed;
    }));
  }

  OtherClient others_[2];
};

}  // namespace parlix::test
