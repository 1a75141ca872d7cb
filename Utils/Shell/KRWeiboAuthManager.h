#pragma once
// Weibo single sign-on: starts the authorisation in the Weibo application and
// hands the response that comes back (through the application's URL
// handling) to the block given at the start.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>

#include "Engine/Services/EngineServices.h"
#include "platform/social/WeiboSDK.h"

namespace parlix {

class KRWeiboAuthManager : public social::WeiboSDKDelegate, public KRPurgeableService {
 public:
  using AuthBlock = std::function<void(const social::WBAuthorizeResponse& response)>;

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

  void didReceiveWeiboResponse(const social::WBAuthorizeResponse& response) override;
  void purgeSharedInstance() override { purgeShared(); }

 private:
  AuthBlock pending_;
  std::optional<social::WBAuthorizeResponse> authResponse_;
};

}  // namespace parlix
