#pragma once
// Contacts screens against the local service: a signed-in user "20001" whose
// followings come from the service's stored follows, the followings store
// and the message manager of the client, a key window with the navigation
// stack and the UI driver.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "platform/social/AddressBook.h"
#include "platform/social/MessageComposer.h"
#include "platform/ui/AlertView.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"

namespace parlix::test {

class ContactsServiceTest : public ShellServiceTest {
 protected:
  static constexpr const char* kMe = "20001";
  static constexpr const char* kMyPhone = "13800000001";
  static constexpr const char* kPassword = "pass-contacts";

  struct Person {
    std::string uid;
    std::string name;
    bool followed;    // the user follows them
    bool followsMe;   // they follow the user
  };

  // Five followings under A, B, L, Z and "#"; two follow back. One more
  // account nobody follows.
  static std::vector<Person> people() {
    return {{"20002", "张三", true, true},  {"20003", "alice", true, true}, {"20004", "9号", true, false},
            {"20005", "李四", true, false}, {"20006", "Bob", true, false},  {"20007", "王五", false, false}};
  }

  void SetUp() override {
    ShellServiceTest::SetUp();
    KRScreenFactories::resetForTesting();
    service::ServiceHostOptions options;
    nlohmann::json accounts = nlohmann::json::array();
    nlohmann::json follows = nlohmann::json::array();
    accounts.push_back(account(kMyPhone, kMe, "我"));
    int n = 2;
    for (const auto& p : people()) {
      accounts.push_back(account("1380000000" + std::to_string(n++), p.uid, p.name));
      if (p.followed) follows.push_back({kMe, p.uid});
      if (p.followsMe) follows.push_back({p.uid, kMe});
    }
    options.world = {{"accounts", accounts}, {"follows", follows}, {"users", nlohmann::json::array()}};
    addToWorld(options.world);
    startService(std::move(options));
    if (HasFatalFailure()) return;
    contacts_ = KRContactsManager::shareInstancePtr();
    startClient();
    ASSERT_NO_FATAL_FAILURE(signIn(kMyPhone, kPassword, kMe));
    ASSERT_TRUE(waitFor([&] { return contacts_->contactsHasLoaded() && contacts_->getContacts().size() == 5; }));
  }

  void TearDown() override {
    nav.reset();
    window.reset();
    env_.runUntilIdle();
    stopClient();
    contacts_.reset();
    KRContactsManager::purgeSharedInstance();
    KRMsgManager::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    ShellServiceTest::TearDown();
  }

  // A test adds users and follows of its own before the service starts.
  virtual void addToWorld(nlohmann::json& world) {}

  static nlohmann::json account(const std::string& phone, const std::string& uid, const std::string& name) {
    return {{"username", phone},
            {"password", kPassword},
            {"uid", uid},
            {"userInfo", {{"id", uid}, {"name", name}, {"phone", phone}}}};
  }

  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }

  // What `screen` presented, whichever controller did the presenting.
  ui::ViewControllerPtr presentedOver(const ui::ViewControllerPtr& screen) const {
    if (auto shown = screen->presentedViewController()) return shown;
    return nav ? nav->presentedViewController() : nullptr;
  }

  std::shared_ptr<KRPlaceholderScreen> topPlaceholder() const {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  }

  std::shared_ptr<KRContactsManager> contacts_;
};

// The same with a fresh phone book and text-message composer, and a stack
// to push on.
class PhoneBookServiceTest : public ContactsServiceTest {
 protected:
  void SetUp() override {
    social::AddressBook::shared().resetForTesting();
    social::MessageComposer::resetForTesting();
    ContactsServiceTest::SetUp();
    if (HasFatalFailure()) return;
    showInNavigation(std::make_shared<ui::ViewController>());
  }
  void TearDown() override {
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    ContactsServiceTest::TearDown();
    social::AddressBook::shared().resetForTesting();
    social::MessageComposer::resetForTesting();
  }
};

}  // namespace parlix::test
