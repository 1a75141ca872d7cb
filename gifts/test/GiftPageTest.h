#pragma once
// Fixture for the gift pages on mock time: the engine signed in as "10001"
// with its requests recorded, a screen in the application's navigation
// stack in the key window, the driver, a picture host that never answers,
// and answers to recorded requests as
// the engine gives them.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "platform/ui/Device.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/SilentListener.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class GiftPageTest : public EngineTest {
 public:
  static constexpr const char* kUid = "10001";
  using json = nlohmann::json;

  static json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
  static json failed(const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error_zh_CN", text}, {"error_code", "40001"}}}};
  }
  // A received-gift entry as "/gift/user/info" lists it.
  static json received(int i, json count = "2") {
    return {{"gift", {{"id", "g" + std::to_string(i)}, {"name", "礼物" + std::to_string(i)},
                      {"images", {{"effect_meta", "meta" + std::to_string(i)}}}}},
            {"received_count", std::move(count)}};
  }
  static json receivedPage(int from, int n) {
    json out = json::array();
    for (int i = from; i < from + n; ++i) out.push_back(received(i));
    return out;
  }

 protected:
  void SetUp() override {
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    EngineTest::SetUp();
    // Pictures load from a host that never answers: a load stays pending
    // while the test looks, however fast a refusal would come.
    const std::string pictures = "http://127.0.0.1:" + std::to_string(pictureHost_.port());
    DeploymentSettings::overrideForTests(
        {{"platforms", {{"1", {{"imageBaseUrl", pictures}}}, {"2", {{"imageBaseUrl", pictures}}}}}});
    engine_ = makeEngine();
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    engine_->setUid(kUid);
    auto me = std::make_shared<KRUserInfo>();
    me->uid = kUid;
    me->avatarId = "av1";
    me->setNickName(std::string("小林"));
    engine_->setUserInfo(me);
  }
  void TearDown() override {
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    env_.runUntilIdle();
    KRImageLoader::purgeSharedInstance();
    EngineTest::TearDown();
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
  }

  // Profiles opened from now on are recorded by uid (a plain screen stands in).
  void recordOpenedProfiles() {
    KRScreenFactories::registerFactory(KRScreenFactories::kProfile,
                                       [this](const KRScreenFactories::ProfileArgs& args) -> ui::ViewControllerPtr {
                                         profiles.push_back(args.uid.value_or(""));
                                         return std::make_shared<ui::ViewController>();
                                       });
  }
  std::vector<std::string> profiles;

  void showInNavigation(ui::ViewControllerPtr root) {
    nav = KRNavigationController::make(std::move(root));
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
  }

  std::vector<KorvaleEngine::ShortRequest> requestsTo(const std::string& url) const {
    std::vector<KorvaleEngine::ShortRequest> out;
    for (const auto& r : sent_)
      if (r.url.find(url) != std::string::npos) out.push_back(r);
    return out;
  }
  // The query fields of a request.
  static std::map<std::string, std::string> params(const KorvaleEngine::ShortRequest& request) {
    std::map<std::string, std::string> out;
    std::string rest = request.params;
    if (const size_t q = request.url.find('?'); rest.empty() && q != std::string::npos)
      rest = request.url.substr(q + 1);
    while (!rest.empty()) {
      const size_t amp = rest.find('&');
      const std::string pair = rest.substr(0, amp);
      if (const size_t eq = pair.find('='); eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
      rest = amp == std::string::npos ? "" : rest.substr(amp + 1);
    }
    return out;
  }
  // Answers one recorded request as the engine would, then settles.
  void answer(const KorvaleEngine::ShortRequest& request, const std::optional<json>& reply) {
    auto block = engine_->getonAppServiceBlockByTag(request.tag);
    ASSERT_TRUE(block) << request.url;
    engine_->removeOnAppServiceBlockForTag(request.tag);
    block(request.tag, reply, std::nullopt);
    env_.runUntilIdle();
    driver.settle();
  }
  void answerLast(const std::string& url, const std::optional<json>& reply) {
    auto requests = requestsTo(url);
    ASSERT_FALSE(requests.empty()) << url;
    answer(requests.back(), reply);
  }

  // The texts of the tips and indicators shown over `view`.
  static std::string hudTexts(const ui::ViewPtr& view) {
    std::string out;
    for (const auto& sub : view->subviews())
      if (auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(sub); hud && !hud->isHidden())
        out += hud->labelText() + hud->detailsLabelText() + "|";
    return out;
  }

  void screenshot(const std::string& name) { uitest::keepScreenshot(driver, name); }

  SilentListener pictureHost_;
  uitest::UIDriver driver{env_};
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

}  // namespace parlix::test
