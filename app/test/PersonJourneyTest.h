#pragma once
// Journeys of several people against the local service: one signed-in device
// at a time (each sign-out takes the device's shared state with it), and a
// wait that lets mock time tick while the real network threads answer.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "data/KRMsgManager.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/Device.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix::test {

class PersonJourneyTest : public LocalServiceTest {
 protected:
  // The service on a fresh device; the first step of SetUp.
  void startJourney(service::ServiceHostOptions options = {}) {
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    LocalServiceTest::SetUp();
    startService(std::move(options));
  }
  // The last step of TearDown. A journey that stopped early signs its person
  // out here, so the next test's device starts empty.
  void endJourney() {
    if (manager_) signOut();
    LocalServiceTest::TearDown();
    KRShellHooks::reset();
  }
  void putPerson(const std::string& account, const std::string& password, const std::string& uid,
                 const nlohmann::json& fields) {
    host_->store().putAccount({account, password, uid});
    host_->store().updateUser(uid, fields);
  }

  void signInAs(const std::string& account, const std::string& password, const std::string& uid) {
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
  }
  void signOut() {
    manager_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
    // The next person's device.
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
  }

  std::shared_ptr<KRMsgManager> manager_;
};

}  // namespace parlix::test
