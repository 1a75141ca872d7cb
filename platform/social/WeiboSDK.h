#pragma once
// The Weibo SDK as a scriptable stand-in. An authorisation request leaves
// for the Weibo application through a URL of its scheme and comes back
// through a URL of the application's own ("wb<app key>"), handed to
// handleOpenURL. The Weibo application's answer rides in that URL; a URL
// with only a request number carries the response scripted for the tests.
//
// Main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// An authorisation request as the Weibo application reads it from its URL.
struct WBAuthorizeRequestURL {
  std::string appKey;
  std::string redirectURI;
  std::string scope;
  size_t request = 0;
};

class WeiboSDK {
 public:
  // The scheme of the Weibo application's URLs.
  static constexpr std::string_view kWeiboAppScheme = "weibosdk";
  // What a failed authorisation answers (no answer from Weibo).
  static constexpr int kStatusFailed = -2;
  static constexpr int kStatusCancelled = -1;

  static WeiboSDK& shared();
  static void purgeSharedInstance();

  bool registerApp(const std::string& appKey);
  const std::optional<std::string>& registeredAppKey() const { return appKey_; }

  // Leaves for the Weibo application: opens
  // "weibosdk://authorize?client_id=<app key>&redirect_uri=...&scope=...&request=<n>"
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

  // A URL back from the Weibo application: "wb<app key>://response?request=<n>"
  // with the answer's fields. Hands the response of that request to the
  // delegate, once; false for other URLs.
  bool handleOpenURL(const std::string& url, WeiboSDKDelegate* delegate);
  // The URL that answers request `n` with the scripted response.
  std::string responseURLForRequest(size_t n) const;

  // The Weibo application's side: the request in an authorisation URL
  // (nothing for another URL), and the URL that carries its answer back.
  static std::optional<WBAuthorizeRequestURL> parseAuthorizeURL(std::string_view url);
  static std::string responseURL(const std::string& appKey, size_t request, const WBAuthorizeResponse& answer);

 private:
  std::optional<std::string> appKey_;
  std::vector<std::string> requests_;
  std::map<size_t, WBAuthorizeResponse> answers_;
  WBAuthorizeResponse scripted_;
};

}  // namespace parlix::social
