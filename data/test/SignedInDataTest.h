#pragma once
// A fixture for the per-account managers: mock time, a temporary sandbox, an
// engine with the account "10001" signed in (no channel), short requests
// recorded instead of sent and answered by the test, and every plain HTTP
// host of the engine pointed at a local API service on 127.0.0.1.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "platform/base/Json.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/ApiServer.h"
#include "testing/ServiceHostTestSupport.h"

#include <httplib.h>

namespace parlix::test {

class SignedInDataTest : public EngineTestBase {
 protected:
  static constexpr const char* kUid = "10001";

  void SetUp() override {
    EngineTestBase::SetUp();
    ASSERT_TRUE(api_.start());
    const nlohmann::json platform = localPlatformHosts(api_.baseUrl());
    DeploymentSettings::overrideForTests(
        {{"gateway", {{"port", 9}, {"secondPort", 9}}}, {"platforms", {{"1", platform}, {"2", platform}}}});
    engine_ = KorvaleEngine::make(recordingEngineOptions(sent_));
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    engine_->setUid(kUid);
  }

  void TearDown() override {
    releaseEngine();
    api_.stop();
    finishIo();
  }

  // Makes `profile` the signed-in user's record.
  void setUserRecord(nlohmann::json profile) {
    profile["id"] = kUid;
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(profile);
    engine_->setUserInfo(user);
  }

  // The recorded short requests to `path`.
  std::vector<KorvaleEngine::ShortRequest> sentTo(const std::string& path) const {
    std::vector<KorvaleEngine::ShortRequest> out;
    for (const auto& r : sent_)
      if (r.url == path) out.push_back(r);
    return out;
  }

  // Answers a recorded request as the engine would: its block once, then gone.
  void answer(int32_t tag, const std::optional<nlohmann::json>& reply) {
    auto block = engine_->getonAppServiceBlockByTag(tag);
    ASSERT_TRUE(block) << "no block for tag " << tag;
    engine_->removeOnAppServiceBlockForTag(tag);
    block(tag, reply, std::nullopt);
  }

  std::string accountFile(const std::string& name) const { return engine_->getCurrentAccoutDocDirectory() + "/" + name; }

  bool waitFor(const std::function<bool()>& done) { return env_.runUntil(done, 10.0); }

  // Sends a recorded short request to the local API service as the caller
  // with `token`, and answers it with the service's reply (nullopt when none).
  void forward(const KorvaleEngine::ShortRequest& request, const std::string& token) {
    httplib::Client client("127.0.0.1", api_.port());
    client.set_read_timeout(5, 0);
    httplib::Headers headers = {{"Authorization", "MAuth " + token}};
    auto reply = request.method == "GET"
                     ? client.Get((request.url + (request.params.empty() ? "" : "?" + request.params)).c_str(), headers)
                     : client.Post(request.url.c_str(), headers, request.params, "application/x-www-form-urlencoded");
    answer(request.tag, reply ? base::json::parse(reply->body) : std::nullopt);
  }

  std::vector<KorvaleEngine::ShortRequest> sent_;
  service::ApiServer api_;
};

}  // namespace parlix::test
