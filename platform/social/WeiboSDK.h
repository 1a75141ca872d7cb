#pragma once
// The Weibo SDK as a scriptable stand-in. An authorisation request would
// leave for the Weibo application and come back through a URL; here the
// response the "Weibo application" gives is scripted, and it returns through
// handleOpenURL like the real one (the URL carries only a request number).
//
// Main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Date.h"

namespace parlix::social {

struct WBAuthorizeResponse {
  // 0 success, -1 cancelled by the user, other values failures.
  int statusCode = 0;
  std::optional<std::string> userID;
  std::optional<std::string> accessToken;
  std::optional<base::Date> expirationDate;
  // What the Weibo application adds ("refresh_token", "uid", ...).
  nlohmann::json userInfo = nlohmann::json::object();
  // The user info the request was sent with, the very object (null for a
  // request sent without one): the sender tells its own answers by it.
  std::shared_ptr<const nlohmann::json> requestUserInfo;
};

struct WBAuthorizeRequest {
  std::string redirectURI;
  std::string scope;
  std::shared_ptr<const nlohmann::json> userInfo;
};

class WeiboSDKDelegate {
 public:
  virtual ~WeiboSDKDelegate() = default;
  virtual void didReceiveWeiboResponse(const WBAuthorizeResponse& response) {}
};

class WeiboSDK {
 public:
  static WeiboSDK& shared();
  static void purgeSharedInstance();

  bool registerApp(const std::string& appKey);
  const std::optional<std::string>& registeredAppKey() const { return appKey_; }

  // Leaves for the Weibo application: opens "wb<app key>://authorize?request=<n>"
  // through `openURL` (the application opening another one) and answers
  // whether it could. The response comes back through handleOpenURL.
  bool sendAuthorizeRequest(const std::string& redirectURI, const std::string& scope,
                            const std::function<bool(const std::string& url)>& openURL);
  // As above; the response carries `request.userInfo` back as requestUserInfo.
  bool sendAuthorizeRequest(const WBAuthorizeRequest& request,
                            const std::function<bool(const std::string& url)>& openURL);
  const std::vector<std::string>& authorizeRequests() const { return requests_; }

  // What the Weibo application answers the next requests.
  void setScriptedResponse(WBAuthorizeResponse response) { scripted_ = std::move(response); }

  // A URL back from the Weibo application: "wb<app key>://response?request=<n>".
  // Hands the response of that request to the delegate; false for other URLs.
  bool handleOpenURL(const std::string& url, WeiboSDKDelegate* delegate);
  // The URL the Weibo application opens to answer request `n`.
  std::string responseURLForRequest(size_t n) const;

 private:
  std::optional<std::string> appKey_;
  std::vector<std::string> requests_;
  std::map<size_t, WBAuthorizeResponse> answers_;
  WBAuthorizeResponse scripted_;
};

}  // namespace parlix::social
