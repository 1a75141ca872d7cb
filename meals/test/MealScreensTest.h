#pragma once
// Meal invitation screens against the local service: a signed-in client with
// the meals and chat screens installed, a navigation stack in a key window,
// and a world of hosts with invitations around Beijing. 我 (A) is a man with
// a bound phone; B (老板娘) and D (小美) are women, C (大刘) a man. Start
// times are relative to the service clock, so states and "today" hold.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Shell/PhoneAuthViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "meals/KRMealsSetup.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"
#include "testing/FeatureScreens.h"

namespace parlix::test {

class MealScreensTest : public ChatServiceTest {
 protected:
  static constexpr const char* kMe = "13800000851";
  static constexpr const char* kMeUid = "100851";
  static constexpr const char* kHostB = "100852";  // a woman
  static constexpr const char* kHostC = "100853";  // a man
  static constexpr const char* kHostD = "100854";  // a woman
  static constexpr double kHour = 3600;
  // Where A stands: Tian'anmen.
  static constexpr double kMyLatitude = 39.9087;
  static constexpr double kMyLongitude = 116.3975;

  struct Meal {
    std::string host;
    std::string topic;
    int expense = 0;           // 0 the host pays, 1 AA, 2 the guest
    int goal = 2;              // 0 men, 1 women, 2 either
    double startsIn = 3 * kHour;  // from the service clock
    double latitude = 39.91;
    double longitude = 116.40;
    int64_t vflag = 0;
    std::optional<int> state = 6;
    std::string address = "王府井大街1号";
    std::string extraDesc;
    std::vector<std::string> tags;
    nlohmann::json props = nlohmann::json::object();
  };

  void SetUp() override {
    // Rooms of an earlier test's service come back under the same ids.
    KRGroupsManager::purgeSharedInstance();
    ChatServiceTest::SetUp();
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    std::vector<Account> accounts = {{kMe, "pass-a", kMeUid, "阿明"},
                                     {"13800000852", "pass-b", kHostB, "老板娘"},
                                     {"13800000853", "pass-c", kHostC, "大刘"},
                                     {"13800000854", "pass-d", kHostD, "小美"}};
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("meals", accounts, [this](service::ServiceStore& store) {
      store.updateUser(kMeUid, {{"gender", "m"}, {"phone", kMe}});
      store.updateUser(kHostB, {{"gender", "f"}, {"phone", "13800000852"}});
      store.updateUser(kHostC, {{"gender", "m"}, {"phone", "13800000853"}});
      store.updateUser(kHostD, {{"gender", "f"}, {"phone", "13800000854"}});
      service::FeedStore feeds{store};
      for (const auto& meal : meals()) ids_.push_back(addMeal(feeds, meal));
      seedMore(store);
    }));
    ASSERT_NO_FATAL_FAILURE(signIn(kMe, "pass-a", kMeUid));
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    installMealsScreens();
    installChatScreensForFlow();
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    ChatServiceTest::TearDown();
    KRScreenFactories::resetForTesting();
    KRGroupsManager::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
  }

  // The invitations of the world, in the order their ids are kept.
  virtual std::vector<Meal> meals() const { return {}; }
  virtual void seedMore(service::ServiceStore&) {}

  static int64_t addMeal(service::FeedStore& feeds, const Meal& m) {
    nlohmann::json text = {{"topic", m.topic},
                           {"expense", m.expense},
                           {"goal", m.goal},
                           {"start_time", service::serviceDate(int64_t(service::ServiceStore::now() + m.startsIn))},
                           {"status_comment_count", 0}};
    if (m.state) text["state"] = *m.state;
    if (!m.extraDesc.empty()) text["extraDesc"] = m.extraDesc;
    if (!m.tags.empty()) text["tags"] = nlohmann::json(m.tags).dump();
    service::FeedStore::Feed feed;
    feed.uid = m.host;
    feed.text = text.dump();
    feed.latitude = m.latitude;
    feed.longitude = m.longitude;
    feed.address = m.address;
    feed.vflag = m.vflag;
    feed.props = m.props;
    return feeds.addMeal(feed, m.topic);
  }

  // The next fix the location service hands out.
  static void standAt(double latitude, double longitude) {
    geo::LocationManager::shared().injectFix({latitude, longitude});
  }

  // The topics of a list's invitations, in order.
  static std::vector<std::string> topicsOf(const std::optional<std::vector<std::shared_ptr<KRFeedInfo>>>& list) {
    std::vector<std::string> out;
    if (list)
      for (const auto& f : *list) {
        KRRubMealInfo meal;
        meal.setRubMealInfoByText(f->text.value_or(""));
        out.push_back(meal.topic.value_or(""));
      }
    return out;
  }
  // Signs the client out and in again as another account, as on a phone:
  // fresh managers and an empty stack.
  void signInAgainAs(const std::string& account, const std::string& password, const std::string& uid) {
    window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    manager_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
    KRGroupsManager::purgeSharedInstance();
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
  }

  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(nav->topViewController());
  }

  // On the binding screen: types `phone`, asks for a code and enters the one
  // the service sent, as a person would.
  void bindPhoneOnScreen(const std::string& phone) {
    auto bind = top<BindPhoneViewController>();
    ASSERT_TRUE(bind);
    ASSERT_TRUE(driver.tap(bind->phoneTextField));
    ASSERT_TRUE(driver.typeText(phone));
    ASSERT_TRUE(driver.tap(BindPhoneViewController::kGetCodeTitle));
    ASSERT_TRUE(waitTicking([&] { return top<PhoneAuthViewController>() != nullptr; }));
    driver.settle();
    auto auth = top<PhoneAuthViewController>();
    auto code = service::AuthCodes::liveCodeForTesting(host_->store(), auth->phoneNum);
    ASSERT_TRUE(code);
    ASSERT_TRUE(driver.tap(auth->authCodeTextField));
    ASSERT_TRUE(driver.typeText(*code));
    ASSERT_TRUE(driver.tap(PhoneAuthViewController::kSubmitTitle));
  }

  // Waits for the service's answers without moving the mock clock, so a timer
  // an answer starts is still wholly ahead when this returns.
  bool waitClockStill(const std::function<bool()>& done, int rounds = 1000) {
    for (int i = 0; i < rounds; ++i) {
      env_.runUntilIdle();
      if (done()) return true;
      ::usleep(10000);
    }
    return done();
  }

  // How often the service was asked for `path`.
  size_t asked(const std::string& path) { return host_->api().requests(path).size(); }

  std::vector<int64_t> ids_;
};

}  // namespace parlix::test
