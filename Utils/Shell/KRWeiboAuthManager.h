#pragma once
// Weibo single sign-on: starts the authorisation in the Weibo application and
// hands the response that comes back (through the application's URL
// handling) to the block given at the start. Only the answer to the latest
// request is taken: it is known by the request's user info, the very object
// the manager sent (an answer to an older request, or to someone else's, is
// dropped and no block hears it).
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Engine/Services/EngineServices.h"
#include "platform/social/WeiboSDK.h"

namespace parlix {

class KRWeiboAuthManager : public social::WeiboSDKDelegate, public KRPurgeableService {
 public:
  using AuthBlock = std::function<void(const social::WBAuthorizeResponse& response)>;
  static constexpr std::string_view kScope = "invitation_write,follow_app_official_microblog";
  // Deployment setting: the product site's address Weibo redirects to, as
  // registered with Weibo.
  static constexpr std::string_view kRedirectUrlSetting = "weibo.redirectUrl";

  // Registers the application with the Weibo SDK under its deployment key.
  KRWeiboAuthManager();

  static KRWeiboAuthManager& shareInstance();
  static std::shared_ptr<KRWeiboAuthManager> shareInstancePtr();
  static void purgeShared();
  // Registers with the engine, whose sign-out discards the shared manager.
  static void registerService();

  // Leaves for the Weibo application; `result` gets its answer.
  void authWithResult(AuthBlock result);
  // The last response received; null before any.
  const std::optional<social::WBAuthorizeResponse>& authResponse() const { return authResponse_; }
  // The user info of the latest request; null before any.
  const std::shared_ptr<const nlohmann::json>& userInfo() const { return userInfo_; }

  void didReceiveWeiboResponse(const social::WBAuthorizeResponse& response) override;
  void purgeSharedInstance() override { purgeShared(); }

 private:
  AuthBlock pending_;
  std::shared_ptr<const nlohmann::json> userInfo_;
  std::optional<social::WBAuthorizeResponse> authResponse_;
};

}  // namespace parlix
