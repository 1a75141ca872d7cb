#include "Utils/Shell/KRWeiboAuthManager.h"

#include "Engine/Api/KorvaleEngineOpenApi.h"
#include "platform/base/Log.h"
#include "platform/base/SharedInstance.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "platform/ui/Application.h"

namespace parlix {

namespace kr_weibo_auth_manager {
base::SharedInstance<KRWeiboAuthManager>& slot() {
  static auto& s = base::SharedInstance<KRWeiboAuthManager>::forProcess();
  return s;
}
}  // namespace kr_weibo_auth_manager

KRWeiboAuthManager::KRWeiboAuthManager() {
  const std::string key = DeploymentSettings::text(KorvaleEngineOpenApi::kWeiboAppKeySetting);
  if (!social::WeiboSDK::shared().registerApp(key)) PLX_LOG_WARN("no Weibo app key to register");
}

KRWeiboAuthManager& KRWeiboAuthManager::shareInstance() { return *kr_weibo_auth_manager::slot().get(); }
std::shared_ptr<KRWeiboAuthManager> KRWeiboAuthManager::shareInstancePtr() { return kr_weibo_auth_manager::slot().get(); }
void KRWeiboAuthManager::purgeShared() { kr_weibo_auth_manager::slot().reset(); }

void KRWeiboAuthManager::registerService() { EngineServices::setWeiboAuthManager(shareInstancePtr()); }

void KRWeiboAuthManager::authWithResult(AuthBlock result) {
  pending_ = std::move(result);
  // A fresh object each time: only the answer to this request matches it.
  userInfo_ = std::make_shared<const nlohmann::json>(nlohmann::json::object());
  social::WBAuthorizeRequest request{DeploymentSettings::text(kRedirectUrlSetting), std::string(kScope), userInfo_};
  social::WeiboSDK::shared().sendAuthorizeRequest(
      request, [](const std::string& url) { return ui::Application::shared().openURL(url); });
}

void KRWeiboAuthManager::didReceiveWeiboResponse(const social::WBAuthorizeResponse& response) {
  if (!pending_ || !userInfo_ || response.requestUserInfo != userInfo_) {
    PLX_LOG_INFO("a Weibo authorisation answer not of the waiting request is dropped");
    return;
  }
  authResponse_ = response;
  AuthBlock block = std::move(pending_);
  pending_ = nullptr;
  if (block) block(response);
}

}  // namespace parlix
