#pragma once
// The RuZodu SDK as a scriptable stand-in: the application registers its app
// id; URLs that come back from the RuZodu application are handed to it with a
// response delegate; requests the application sends are recorded. What the
// RuZodu application answers is scripted by tests (respondWith).
//
// Main thread.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix::social {

struct RuZoduResponse {
  int errCode = 0;
  std::string errStr;
  nlohmann::json body = nlohmann::json::object();
};

class RuZoduSDKDelegate {
 public:
  virtual ~RuZoduSDKDelegate() = default;
  virtual void onResp(const RuZoduResponse& response) {}
};

class RuZoduSDK {
 public:
  static RuZoduSDK& shared();
  static void purgeSharedInstance();

  bool registerApp(const std::string& appId, const std::string& description);
  const std::optional<std::string>& appId() const { return appId_; }
  const std::optional<std::string>& appDescription() const { return description_; }

  // A URL back from the RuZodu application. Only URLs of the registered app
  // id's scheme are handled: the next scripted response goes to the delegate.
  bool handleOpenURL(const std::string& url, RuZoduSDKDelegate* delegate);
  const std::vector<std::string>& handledURLs() const { return handled_; }

  // A request sent to the RuZodu application (recorded).
  bool sendReq(const nlohmann::json& request);
  const std::vector<nlohmann::json>& sentRequests() const { return sent_; }

  // What the RuZodu application answers next.
  void respondWith(RuZoduResponse response) { next_ = std::move(response); }

  // Whether the RuZodu application is on the device and takes this SDK's
  // requests; both scripted by tests, neither there by default.
  bool isAppInstalled() const { return appInstalled_; }
  bool isAppSupportApi() const { return appSupportsApi_; }
  void setAppInstalled(bool installed) { appInstalled_ = installed; }
  void setAppSupportsApi(bool supports) { appSupportsApi_ = supports; }

 private:
  std::optional<std::string> appId_;
  std::optional<std::string> description_;
  std::vector<std::string> handled_;
  std::vector<nlohmann::json> sent_;
  RuZoduResponse next_;
  bool appInstalled_ = false;
  bool appSupportsApi_ = false;
};

}  // namespace parlix::social
