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
constexpr const char* kRedirectURI = "https://api.weibo.com/oauth2/default.html";
constexpr const char* kScope = "all";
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
  social::WeiboSDK::shared().sendAuthorizeRequest(
      kr_weibo_auth_manager::kRedirectURI, kr_weibo_auth_manager::kScope, [](const std::string& url) { return ui::Application::shared().openURL(url); });
}

void KRWeiboAuthManager::didReceiveWeiboResponse(const social::WBAuthorizeResponse& response) {
  authResponse_ = response;
  AuthBlock block = std::move(pending_);
  pending_ = nullptr;
  if (block) block(response);
}

}  // namespace parlix
