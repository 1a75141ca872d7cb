#pragma once
// The SDK's short HTTP requests to the service's API.
//
// A request path is taken relative to the API base URL of the configured
// platform unless it is a full "http://" or "https://" URL. "GET" and
// "HEAD" carry the query text after "?"; "POST", "PUT" and "DELETE" carry it
// as a form body, or, with file bytes, as a multipart body of one field per
// "name=value" pair plus the file part. Any other method name is sent as GET.
//
// The session token goes only to the service's own hosts: the API base URL's
// host and the gateway hosts, matched exactly.

#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "platform/net/HttpRequest.h"

namespace parlix {

class ShortRequestDelegate;

// What a request takes from the client that sends it: the session token
// ("MAuth ...", sent only to the service's own hosts), the values of
// "X-WVersion" and "X-Client-ID", and where its traffic is counted.
struct RequestClient {
  std::optional<std::string> token;
  std::string xwVersion;
  std::string clientId;
  std::function<void(int64_t)> recordRequestBytes;
  std::function<void(int64_t)> recordResponseBytes;
};

class HttpRequest {
 public:
  static constexpr std::string_view kBoundary = "0xKhTmLbOuNdArY";
  static constexpr std::string_view kDefaultFileType = "pic";
  static constexpr std::string_view kFileName = "fake";
  static constexpr double kDefaultTimeout = 10.0;
  static constexpr std::string_view kTimeoutErrorDomain = "Short Request timeout";
  static constexpr int kTimeoutErrorCode = 504;
  static constexpr std::string_view kAcceptEncoding = "gzip,deflate";

  // Sends the request from the main queue. Exactly one report reaches
  // `instance` (when it still exists), on the main queue: onShortResponse, or
  // onTimeout when no reply came within `timeout` seconds (10 when 0 or less)
  // and the request is then cancelled. Upload progress goes to
  // instance->onShortProgress when set. `fileType` empty means "pic";
  // `customHeader` is a dictionary of header names to values (or null).
  static void sendAsyncRequestWithMethod(const std::string& method, const std::string& request,
                                         const std::string& params, const std::string& fileType,
                                         const std::optional<base::Data>& fileData,
                                         const nlohmann::json& customHeader, int32_t callbackId,
                                         double timeout, std::weak_ptr<ShortRequestDelegate> instance,
                                         RequestClient client);

  // The request as it goes out (time-out not set). Used by the synchronous
  // request too.
  static net::HttpRequest buildRequest(const std::string& method, const std::string& request,
                                       const std::string& params, const std::string& fileType,
                                       const std::optional<base::Data>& fileData,
                                       const nlohmann::json& customHeader, const RequestClient& client);
  // The bytes a request counts as sent: its body and its header fields (as
  // the keyed archive of a dictionary of them, YondaHelper).
  static uint64_t requestBytes(const net::HttpRequest& request);
  // The full URL of `request`, with the query appended for "GET" / "HEAD".
  static std::string requestUrl(std::string_view method, std::string_view request, std::string_view params);
  // The multipart/form-data body with kBoundary.
  static base::Data multipartBody(std::string_view params, std::string_view fileType, const base::Data& fileData);
  // "Authorization" (own hosts only), "Accept-Encoding", "X-WVersion",
  // "X-Client-ID", then the custom headers, which replace earlier fields of
  // the same name.
  static void addServiceHeaders(net::HttpHeaders& headers, std::string_view url, const nlohmann::json& customHeader,
                                const RequestClient& client);
  // True when `url`'s host is the API host or a gateway host of the platform.
  static bool isServiceHost(std::string_view url);
};

}  // namespace parlix
