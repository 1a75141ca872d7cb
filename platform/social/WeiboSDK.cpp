#include "platform/social/WeiboSDK.h"

#include "platform/base/SharedInstance.h"
#include "platform/base/Url.h"

namespace parlix::social {

namespace weibo_sdk {
base::SharedInstance<WeiboSDK>& slot() {
  static auto& s = base::SharedInstance<WeiboSDK>::forProcess();
  return s;
}
}  // namespace weibo_sdk

WeiboSDK& WeiboSDK::shared() { return *weibo_sdk::slot().get(); }

void WeiboSDK::purgeSharedInstance() { weibo_sdk::slot().reset(); }

bool WeiboSDK::registerApp(const std::string& appKey) {
  if (appKey.empty()) return false;
  appKey_ = appKey;
  return true;
}

bool WeiboSDK::sendAuthorizeRequest(const std::string& redirectURI, const std::string& scope,
                                    const std::function<bool(const std::string& url)>& openURL) {
  return sendAuthorizeRequest(WBAuthorizeRequest{redirectURI, scope, nullptr}, openURL);
}

bool WeiboSDK::sendAuthorizeRequest(const WBAuthorizeRequest& request,
                                    const std::function<bool(const std::string& url)>& openURL) {
  if (!appKey_) return false;
  const size_t n = requests_.size() + 1;
  requests_.push_back(request.redirectURI + " " + request.scope);
  WBAuthorizeResponse answer = scripted_;
  answer.requestUserInfo = request.userInfo;
  answers_[n] = std::move(answer);
  const std::string url = "wb" + *appKey_ + "://authorize?request=" + std::to_string(n);
  return openURL ? openURL(url) : true;
}

std::string WeiboSDK::responseURLForRequest(size_t n) const {
  return "wb" + appKey_.value_or("") + "://response?request=" + std::to_string(n);
}

bool WeiboSDK::handleOpenURL(const std::string& url, WeiboSDKDelegate* delegate) {
  if (!appKey_) return false;
  const std::string prefix = "wb" + *appKey_ + "://response?request=";
  if (url.rfind(prefix, 0) != 0) return false;
  size_t n = 0;
  try {
    n = std::stoul(url.substr(prefix.size()));
  } catch (...) {
    return false;
  }
  auto it = answers_.find(n);
  if (it == answers_.end()) return false;
  WBAuthorizeResponse response = it->second;
  answers_.erase(it);
  if (delegate) delegate->didReceiveWeiboResponse(response);
  return true;
}

}  // namespace parlix::social
