// The engine's own HTTP client path and the operations that use it: push
// subscriptions, registration, password reset, country codes, the global
// configuration fetch and version checks.
#include "Engine/KorvaleEngineCore.h"

#include <algorithm>
#include <cctype>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/URLHelper.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "platform/net/HttpClient.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {
namespace korvale_engine_http {

// The reply's text: UTF-8 unless the reply names a character set of its own.
std::string replyText(const net::HttpResponse& response) {
  // Works out which character set to decode the body with. Every path that finds no usable charset
  // ends in the undecoded body, so the caller gets text even when the header is missing or the
  // conversion fails.
  const std::string type = response.headers.value("Content-Type");
  // The lowered copy serves only the search. Lowering replaces one byte with one byte, so a
  // position found in it is also valid in the original header value.
  std::string lower = type;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t at = lower.find("charset=");
  if (at == std::string::npos) return response.bodyString();
  // Skips the 8 characters of "charset=" and cuts at the next semicolon. With `text/html;
  // Charset="GBK"; x=1` the match is at 11, the text from 19 is `"GBK"; x=1`, and after the cut
  // and the removal of quotes and spaces GBK remains. Without a semicolon, find gives npos and
  // substr keeps the whole rest.
  std::string charset = type.substr(at + 8);
  charset = charset.substr(0, charset.find(';'));
  charset.erase(std::remove_if(charset.begin(), charset.end(),
                               [](char c) { return c == '"' || c == '\'' || std::isspace(static_cast<unsigned char>(c)); }),
                charset.end());
  if (charset.empty()) return response.bodyString();
  // A charset that can't be converted yields no text here, and the raw body below is used instead.
  if (auto text = base::text::utf8FromCharset(response.bodyString(), charset)) return *text;
  return response.bodyString();
}

// Passed as the last argument for every data part, whatever dataName the caller gives.
constexpr std::string_view kDefaultDataFileName = "file";

// Matches exactly and in upper case: "GET" is found, while "get" or "PATCH" gives nullopt. The
// caller treats nullopt as "leave the request's own default method", not as an error.
std::optional<net::HttpMethod> methodNamed(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  if (*name == "GET") return net::HttpMethod::Get;
  if (*name == "POST") return net::HttpMethod::Post;
  if (*name == "PUT") return net::HttpMethod::Put;
  if (*name == "DELETE") return net::HttpMethod::Delete;
  if (*name == "HEAD") return net::HttpMethod::Head;
  return std::nullopt;
}

// Fields of a form body: texts as they are, other values by their decimal text.
std::vector<std::pair<std::string, std::string>> formFields(const nlohmann::json& params) {
  std::vector<std::pair<std::string, std::string>> out;
  // Params that aren't an object, null included, give an empty field list rather than a failure.
  if (!params.is_object()) return out;
  for (const auto& [key, value] : params.items()) out.emplace_back(key, base::json::description(value));
  return out;
}

// A phone's new password (sent encrypted) with the code the phone received.
nlohmann::json phonePasswordParams(const std::string& phone, const std::string& password, const std::string& authCode,
                                   bool autoSet) {
  // Registration and password reset share this set of fields. The flag travels as the text "true"
  // or "false", not as a JSON boolean.
  return {{"phone", phone},
          {"encrypted_password", YondaSDK::yondaGetAuthString(password).value_or("")},
          {"auth_code", authCode},
          {"is_temp_password", autoSet ? "true" : "false"}};
}

}  // namespace korvale_engine_http

// Built afresh for each request, so a changed token or version is picked up by the next one.
// Version and Authorization are left out when there is no instance or the value is empty;
// X-Client-ID is set regardless. The Authorization put in here may be taken out again by
// startHttpRequest, depending on the target host.
nlohmann::json KorvaleEngineCore::getHttpRequestCommonHeader() const {
  nlohmann::json headers = nlohmann::json::object();
  if (ruZoduInstance_) {
    std::string version = ruZoduInstance_->getXWVersion();
    if (!version.empty()) headers["X-WVersion"] = version;
    auto auth = ruZoduInstance_->yondaGetMAuth();
    if (auth && !auth->empty()) headers["Authorization"] = *auth;
  }
  headers["X-Client-ID"] = clientId();
  return headers;
}

// The overloads are told apart by their number of arguments and all end in startHttpRequest with
// headers switched on. Their result says only that the request was handed over; the outcome
// arrives later through completeTag under the given tag.
bool KorvaleEngineCore::sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                                           const std::optional<std::string>& requestMethod, bool postValue,
                                           const base::Data* data, const std::string& dataName, double timeout,
                                           int32_t tag) {
  return startHttpRequest(url, params, requestMethod, postValue, data, dataName, timeout, tag, true);
}

bool KorvaleEngineCore::sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                                           const std::optional<std::string>& requestMethod, bool postValue,
                                           double timeout, int32_t tag) {
  return startHttpRequest(url, params, requestMethod, postValue, nullptr, {}, timeout, tag, true);
}

bool KorvaleEngineCore::sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                                           const std::optional<std::string>& requestMethod, bool postValue,
                                           int32_t tag) {
  return startHttpRequest(url, params, requestMethod, postValue, nullptr, {}, kDefaultTimeout, tag, true);
}

// With postValue fixed to false, the params go through URLHelper::getURL even when the method is
// "POST". Callers that want a form body must use an overload that takes postValue.
bool KorvaleEngineCore::sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                                           const std::optional<std::string>& requestMethod, int32_t tag) {
  return startHttpRequest(url, params, requestMethod, false, nullptr, {}, kDefaultTimeout, tag, true);
}

// Takes the same path as the full overload but with withHeaders false, so neither the common
// headers nor the short request page headers are added.
bool KorvaleEngineCore::sendOutsideHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                                                  const std::optional<std::string>& requestMethod, bool postValue,
                                                  const base::Data* data, const std::string& dataName,
                                                  double timeout, int32_t tag) {
  return startHttpRequest(url, params, requestMethod, postValue, data, dataName, timeout, tag, false);
}

// Decides whether a request may keep its Authorization header. Only the host comparison counts,
// and a URL that can't be parsed is treated as foreign.
bool KorvaleEngineCore::isServiceUrl(const std::string& url) const {
  auto target = base::Url::parse(url);
  if (!target) return false;
  std::vector<std::string> hosts(std::begin(serverAddresses_), std::end(serverAddresses_));
  // getRegionCodeFromTheWorld uses platform 1 whatever serverPlatform_ is, so that host has to be
  // listed separately from the current server addresses.
  hosts.push_back(DeploymentSettings::platformText(1, "engineApiBaseUrl"));
  hosts.push_back(DeploymentSettings::platformText(serverPlatform_, "upgradeBaseUrl"));
  for (const auto& host : hosts) {
    // The push host is written without a scheme.
    auto known = base::Url::parse(host.find("://") == std::string::npos ? "http://" + host : host);
    // A configured address that doesn't parse is skipped, so one bad or empty entry doesn't stop
    // the others from matching.
    if (known && base::isSameHost(*target, *known)) return true;
  }
  return false;
}

std::optional<std::string> KorvaleEngineCore::currentMAuth() const {
  return ruZoduInstance_ ? ruZoduInstance_->yondaGetMAuth() : std::nullopt;
}

// The common end of all request methods. It picks where the params go, attaches data, adds
// headers, then sends without waiting.
bool KorvaleEngineCore::startHttpRequest(const std::string& url, const nlohmann::json& params,
                                     const std::optional<std::string>& requestMethod, bool postValue,
                                     const base::Data* data, const std::string& dataName, double timeout,
                                     int32_t tag, bool withHeaders) {
  net::HttpRequest request;
  if (postValue) {
    request.url = url;
    if (data) {
      // When data is present the params become multipart fields, so that they travel in the same
      // body as the file part added below; without data they are plain form fields.
      for (auto& [name, value] : korvale_engine_http::formFields(params)) request.multipart.push_back(net::MultipartPart::field(name, value));
    } else {
      request.formFields = korvale_engine_http::formFields(params);
    }
  } else {
    request.url = URLHelper::getURL(url, params);
  }
  // Applies in both modes: with postValue false, the params go through the URL and the data is the
  // only part.
  if (data) {
    request.multipart.push_back(net::MultipartPart::file(dataName, *data, std::string(korvale_engine_http::kDefaultDataFileName)));
  }
  if (withHeaders) {
    // Header sets that aren't objects are ignored. The common headers are applied first, then the
    // short request page headers.
    auto add = [&](const nlohmann::json& headers) {
      if (!headers.is_object()) return;
      for (const auto& [name, value] : headers.items()) request.headers.set(name, base::json::toString(value));
    };
    add(getHttpRequestCommonHeader());
    add(getShortReqPageHeaders());
    // Must come after both header sets, since either could supply Authorization. It checks the
    // final request URL, so the token goes only to hosts that isServiceUrl knows.
    if (!isServiceUrl(request.url)) request.headers.remove("Authorization");
  }
  // An absent or unknown method name leaves the default of HttpRequest in place.
  if (auto method = korvale_engine_http::methodNamed(requestMethod)) request.method = *method;
  request.timeout = timeout;

  // The callback doesn't keep the engine alive: if the engine is gone when the reply comes, the
  // reply is dropped and no tag is completed. The engine must be owned by a shared_ptr, otherwise
  // this pointer is empty from the start and every reply is dropped.
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  httpClient().send(std::move(request), base::MainQueue::sharedPtr(),
                    [weak, tag](net::HttpResponse response, std::optional<base::Error> error) {
                      auto self = weak.lock();
                      if (!self) return;
                      // Only the error value chooses the branch; the HTTP status isn't looked at
                      // here. An error completes the tag directly and bypasses the global
                      // configuration handling.
                      if (error) {
                        self->completeTag(tag, std::nullopt, error);
                      } else {
                        self->handleHttpFinished(tag, korvale_engine_http::replyText(response));
                      }
                    });
  return true;
}

// Turns a reply into JSON and completes its tag. The global configuration tag first passes through
// handleGlobalConfigReply.
void KorvaleEngineCore::handleHttpFinished(int32_t tag, const std::optional<std::string>& text) {
  if (tag == globalDefaultConfigTag_) {
    // Starts as false, so the handler must set it for the tag to go on. If it stays false, this
    // method returns without calling completeTag.
    bool usable = false;
    handleGlobalConfigReply(text, &usable);
    if (!usable) return;
  }
  std::optional<nlohmann::json> reply;
  // Empty text leaves the reply unset, yet the tag is still completed, with neither a reply nor an
  // error. Receivers must cope with both being absent.
  if (text && !text->empty()) reply = base::json::parse(*text);
  completeTag(tag, reply, std::nullopt);
}

// ---- Push subscriptions ------------------------------------------------------------------------

bool KorvaleEngineCore::setPushDeviceToken(const std::string& deviceToken, int32_t startTime, int32_t stopTime,
                                       int32_t dataType, int32_t tag) {
  nlohmann::json params = {{"device_token", deviceToken}};
  // For the two times and the data type, -1 means "not given" and leaves the key out. A startTime
  // of 22 with a stopTime of -1 sends start_time "22" and no end_time.
  if (startTime != -1) params["start_time"] = std::to_string(startTime);
  if (stopTime != -1) params["end_time"] = std::to_string(stopTime);
  if (dataType != -1) params["data_type"] = std::to_string(dataType);
  params["user_id"] = uid_;
  return sendHttpRequestWithUrl("http://" + pushHost() + "/push/ios/subscribe/create", params, "POST", tag);
}

bool KorvaleEngineCore::updatePushDeviceToken(const std::string& deviceToken, int32_t startTime, int32_t stopTime,
                                          int32_t tag) {
  // There is no "not given" value here: both times are always sent, so -1 would go out as "-1".
  nlohmann::json params = {{"device_token", deviceToken},
                           {"start_time", std::to_string(startTime)},
                           {"end_time", std::to_string(stopTime)},
                           {"user_id", uid_}};
  return sendHttpRequestWithUrl("http://" + pushHost() + "/push/ios/subscribe/update", params, "POST", tag);
}

bool KorvaleEngineCore::getPushSubscribeWithtag(int32_t tag) {
  return sendHttpRequestWithUrl("http://" + pushHost() + "/push/ios/subscribe/show", {{"user_id", uid_}}, "GET",
                                tag);
}

bool KorvaleEngineCore::removePushSubscribeWithtag(int32_t tag) {
  return sendHttpRequestWithUrl("http://" + pushHost() + "/push/ios/subscribe/delete", {{"user_id", uid_}}, "POST",
                                tag);
}

bool KorvaleEngineCore::addApnBlackMemeber(const std::string& peerId, int32_t ptype, int32_t tag) {
  // A ptype of 1 means group and every other value means single. The peer id goes through
  // GroupIdFromGroupChatId in both cases. delApnBlackMember builds the same three keys, and the
  // two must stay alike for an entry to be found again.
  nlohmann::json params = {{"type", ptype == 1 ? "group" : "single"},
                           {"reciver_id", uid_},
                           {"sender_id", KRCommonUtils::GroupIdFromGroupChatId(peerId)}};
  // No method is named, so the default of HttpRequest applies.
  return sendHttpRequestWithUrl("http://" + pushHost() + "/push/ios/offlinenotice/blackmember/add", params,
                                std::nullopt, tag);
}

bool KorvaleEngineCore::delApnBlackMember(const std::string& peerId, int32_t ptype, int32_t tag) {
  nlohmann::json params = {{"type", ptype == 1 ? "group" : "single"},
                           {"reciver_id", uid_},
                           {"sender_id", KRCommonUtils::GroupIdFromGroupChatId(peerId)}};
  return sendHttpRequestWithUrl("http://" + pushHost() + "/push/ios/offlinenotice/blackmember/del", params, "GET",
                                tag);
}

// The peer id is ignored: the query names only the current user as receiver.
bool KorvaleEngineCore::getApnBlackMember(const std::string&, int32_t tag) {
  return sendHttpRequestWithUrl("http://" + pushHost() + "/push/ios/offlinenotice/blackmember/get",
                                {{"reciver_id", uid_}}, "GET", tag);
}

// ---- Registration and passwords -------------------------------------------------------------------

bool KorvaleEngineCore::getRegionCodeFromTheWorld(int32_t tag) {
  // The production list serves every platform.
  return sendHttpRequestWithUrl(DeploymentSettings::platformText(1, "engineApiBaseUrl") + "/common/phone_code",
                                nlohmann::json::object(), "GET", tag);
}

// First step of registering: the code requested here is what regiterWithPhone later expects as
// authCode. Passing postValue as true keeps the phone number in the form body instead of the URL.
bool KorvaleEngineCore::getRegiterAuthCodeWithPhone(const std::string& phone, int32_t tag) {
  return sendHttpRequestWithUrl(apiBaseUrlWithPort() + "/register/auth_code", {{"phone", phone}}, "POST", true, tag);
}

bool KorvaleEngineCore::regiterWithPhone(const std::string& phone, const std::string& password,
                                     const std::string& authCode, int32_t tag, bool autoSet) {
  return sendHttpRequestWithUrl(apiBaseUrlWithPort() + "/register/by_phone",
                                korvale_engine_http::phonePasswordParams(phone, password, authCode, autoSet), "POST", true, tag);
}

bool KorvaleEngineCore::resetPasswordNotifyWithPhone(const std::string& phone, int32_t tag) {
  return sendHttpRequestWithUrl(apiBaseUrlWithPort() + "/account/reset_password/notify", {{"phone", phone}}, "POST",
                                true, tag);
}

// Second step after resetPasswordNotifyWithPhone, with the code the phone received. It sends the
// same fields as registration, so a change to phonePasswordParams affects both.
bool KorvaleEngineCore::resetPasswordUpdateWithPhone(const std::string& phone, const std::string& password,
                                                 const std::string& authCode, int32_t tag, bool autoSet) {
  return sendHttpRequestWithUrl(apiBaseUrlWithPort() + "/account/reset_password/update",
                                korvale_engine_http::phonePasswordParams(phone, password, authCode, autoSet), "POST", true, tag);
}

// ---- Versions -------------------------------------------------------------------------------------------

bool KorvaleEngineCore::getAppInItunsInfoWithtag(int32_t tag, base::Error*) {
  // The store's public lookup gets none of the service's headers.
  return startHttpRequest(DeploymentSettings::text("application.storeLookupUrl"),
                          {{"id", DeploymentSettings::text("application.storeAppId")}},
                          "GET", false, nullptr, {}, kDefaultTimeout, tag, false);
}

// The error pointer is never written; failures are reported through completeTag. Although the path
// ends in .txt, the reply goes through the same JSON parsing as any other. The upgrade host is on
// the isServiceUrl list, so Authorization is kept.
bool KorvaleEngineCore::getAppNewVersionWithtag(int32_t tag, base::Error*) {
  std::string path = debugMode_ ? "/ios/checkVersionDebug.txt" : "/ios/checkVersion.txt";
  return sendHttpRequestWithUrl(DeploymentSettings::platformText(serverPlatform_, "upgradeBaseUrl") + path,
                                nlohmann::json::object(), "GET", tag);
}

}  // namespace parlix
