/*
 * Numbers each authorisation request, keeps a pending answer under that number and sends the
 * request out as a URL. A returning URL is matched by scheme, host and number, its pending answer
 * is removed, and the delegate gets either the fields in the URL or the scripted copy. The static
 * pair parseAuthorizeURL and responseURL does the other application's half, so the query names
 * must agree in both directions.
 */
#include "platform/social/WeiboSDK.h"

#include <charconv>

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
  // Numbers start at 1 and are not reused, because requests_ keeps its entries even after their
  // answers are erased.
  const size_t n = requests_.size() + 1;
  requests_.push_back(request.redirectURI + " " + request.scope);
  // Copies the script as it stands now, so a later setScriptedResponse affects only later
  // requests.
  WBAuthorizeResponse answer = scripted_;
  answer.requestUserInfo = request.userInfo;
  // Stored before openURL runs, so an opener that answers straight away through handleOpenURL
  // finds the request.
  answers_[n] = std::move(answer);
  const std::string url = std::string(kWeiboAppScheme) + "://authorize?" +
                          base::buildQuery({{"client_id", *appKey_},
                                            {"redirect_uri", request.redirectURI},
                                            {"scope", request.scope},
                                            {"request", std::to_string(n)}});
  // With no opener given, the request counts as opened.
  return openURL ? openURL(url) : true;
}

std::string WeiboSDK::responseURLForRequest(size_t n) const {
  return "wb" + appKey_.value_or("") + "://response?request=" + std::to_string(n);
}

namespace weibo_sdk {

// The value of `key` among `items`; nothing when absent.
std::optional<std::string> item(const base::QueryItems& items, std::string_view key) {
  // The first match wins when a key is repeated.
  for (const auto& [k, v] : items)
    if (k == key) return v;
  return std::nullopt;
}

// A whole decimal number; nothing for anything else.
template <class T>
std::optional<T> number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // Both checks are needed: "12x" parses as 12 but stops early, while a value too large for the
  // type reports an error. For an unsigned type "-1" is refused too.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace weibo_sdk

bool WeiboSDK::handleOpenURL(const std::string& url, WeiboSDKDelegate* delegate) {
  if (!appKey_) return false;
  auto parsed = base::Url::parse(url);
  if (!parsed || parsed->scheme != "wb" + *appKey_ || parsed->host != "response") return false;
  const auto items = base::parseQuery(parsed->query);
  const auto n = weibo_sdk::number<size_t>(weibo_sdk::item(items, "request"));
  if (!n) return false;
  auto it = answers_.find(*n);
  if (it == answers_.end()) return false;
  WBAuthorizeResponse response = it->second;
  // Erased before the delegate is called, so handling the same URL again, even from inside the
  // callback, returns false.
  answers_.erase(it);
  // The Weibo application's own answer, when it gave one.
  if (auto status = weibo_sdk::number<int>(weibo_sdk::item(items, "status"))) {
    // Starts empty instead of from the scripted copy, so fields absent from the URL stay absent.
    WBAuthorizeResponse answered;
    answered.statusCode = *status;
    answered.userID = weibo_sdk::item(items, "uid");
    answered.accessToken = weibo_sdk::item(items, "access_token");
    if (auto expiry = weibo_sdk::number<int64_t>(weibo_sdk::item(items, "expiration_date")))
      answered.expirationDate = base::Date(double(*expiry));
    if (answered.userID) answered.userInfo["uid"] = *answered.userID;
    if (auto refresh = weibo_sdk::item(items, "refresh_token")) answered.userInfo["refresh_token"] = *refresh;
    // The user info does not travel in the URL; the pending answer is the only place that still
    // holds the sender's pointer.
    answered.requestUserInfo = response.requestUserInfo;
    response = std::move(answered);
  }
  if (delegate) delegate->didReceiveWeiboResponse(response);
  return true;
}

std::optional<WBAuthorizeRequestURL> WeiboSDK::parseAuthorizeURL(std::string_view url) {
  auto parsed = base::Url::parse(url);
  if (!parsed || parsed->scheme != kWeiboAppScheme || parsed->host != "authorize") return std::nullopt;
  const auto items = base::parseQuery(parsed->query);
  WBAuthorizeRequestURL request;
  request.appKey = weibo_sdk::item(items, "client_id").value_or("");
  request.redirectURI = weibo_sdk::item(items, "redirect_uri").value_or("");
  request.scope = weibo_sdk::item(items, "scope").value_or("");
  const auto n = weibo_sdk::number<size_t>(weibo_sdk::item(items, "request"));
  // A missing redirect or scope becomes an empty string, but without a key or a number there is no
  // way to address an answer.
  if (request.appKey.empty() || !n) return std::nullopt;
  request.request = *n;
  return request;
}

std::string WeiboSDK::responseURL(const std::string& appKey, size_t request, const WBAuthorizeResponse& answer) {
  // The status is written even for success, because its presence makes handleOpenURL prefer the
  // URL's answer over the script.
  base::QueryItems items = {{"request", std::to_string(request)}, {"status", std::to_string(answer.statusCode)}};
  if (answer.userID) items.emplace_back("uid", *answer.userID);
  if (answer.accessToken) items.emplace_back("access_token", *answer.accessToken);
  // Fractions of a second are cut, as the reader accepts whole numbers only: 2000000000.7 travels
  // as 2000000000.
  if (answer.expirationDate)
    items.emplace_back("expiration_date", std::to_string(int64_t(answer.expirationDate->timeIntervalSince1970())));
  // Only this entry of userInfo is sent. The string check matters because get throws on another
  // json type.
  if (auto refresh = answer.userInfo.find("refresh_token"); refresh != answer.userInfo.end() && refresh->is_string())
    items.emplace_back("refresh_token", refresh->get<std::string>());
  return "wb" + appKey + "://response?" + base::buildQuery(items);
}

}  // namespace parlix::social
