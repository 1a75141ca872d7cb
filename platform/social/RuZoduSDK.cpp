/*
 * Records requests and answers returning URLs with a scripted response, both only once an app id
 * is registered.
 */
#include "platform/social/RuZoduSDK.h"

#include "platform/base/SharedInstance.h"

namespace parlix::social {

namespace ru_zodu_sdk {
base::SharedInstance<RuZoduSDK>& slot() {
  static auto& s = base::SharedInstance<RuZoduSDK>::forProcess();
  return s;
}
}  // namespace ru_zodu_sdk

RuZoduSDK& RuZoduSDK::shared() { return *ru_zodu_sdk::slot().get(); }

void RuZoduSDK::purgeSharedInstance() { ru_zodu_sdk::slot().reset(); }

bool RuZoduSDK::registerApp(const std::string& appId, const std::string& description) {
  if (appId.empty()) return false;
  appId_ = appId;
  description_ = description;
  return true;
}

bool RuZoduSDK::handleOpenURL(const std::string& url, RuZoduSDKDelegate* delegate) {
  if (!appId_ || url.rfind(*appId_ + "://", 0) != 0) return false;
  handled_.push_back(url);
  // The response is not used up, so later URLs deliver it again until respondWith replaces it.
  if (delegate) delegate->onResp(next_);
  return true;
}

bool RuZoduSDK::sendReq(const nlohmann::json& request) {
  if (!appId_) return false;
  sent_.push_back(request);
  return true;
}

}  // namespace parlix::social
