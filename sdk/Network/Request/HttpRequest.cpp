/*
 * Sends short HTTP requests and reports the outcome to a weakly held delegate.
 * sendAsyncRequestWithMethod moves the work to the main queue, where buildRequest assembles URL,
 * body and headers, a timer is started and the request goes to the client of the shared
 * HttpRequestQueue. The reply and the timer then race: whichever comes first sets the finished
 * flag, and the other is ignored. That flag has no lock, so the handlers must stay on the main
 * queue.
 */
#include "sdk/Network/Request/HttpRequest.h"

#include <nlohmann/json.hpp>

#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/LogPrivate.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "platform/net/HttpClient.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Helper/YondaHelper.h"
#include "sdk/Network/Request/HttpRequestQueue.h"
#include "sdk/Network/Request/ShortRequestDelegate.h"

namespace parlix {
namespace http_request {

using Json = nlohmann::json;

// The HTTP client's own deadline, only a backstop behind the request timer.
constexpr double kTransportGrace = 30.0;

bool isFullUrl(std::string_view request) {
  return request.starts_with("http://") || request.starts_with("https://");
}

// Any method name other than these is sent as a GET.
net::HttpMethod methodFor(std::string_view method) {
  if (method == "POST") return net::HttpMethod::Post;
  if (method == "PUT") return net::HttpMethod::Put;
  if (method == "DELETE") return net::HttpMethod::Delete;
  if (method == "HEAD") return net::HttpMethod::Head;
  return net::HttpMethod::Get;
}

// Unknown methods map to GET, so their parameters go into the URL too.
bool sendsQueryInUrl(std::string_view method) {
  net::HttpMethod m = methodFor(method);
  return m == net::HttpMethod::Get || m == net::HttpMethod::Head;
}

void append(base::Data& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A field name goes inside a quoted header parameter: quotes and line breaks
// are escaped so that a name can never start a header or a part of its own.
std::string quotedName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// One in-flight short request; touched only on the main queue.
struct ShortRequest {
  // Weak, so a pending request does not keep its delegate alive; if the delegate is gone, the
  // outcome is dropped.
  std::weak_ptr<ShortRequestDelegate> instance;
  int32_t callbackId = 0;
  bool finished = false;
  std::shared_ptr<base::Timer> timer;
  // Held so that the client is still there when a timeout has to cancel the request.
  std::shared_ptr<HttpRequestQueue> queue;
  net::RequestId requestId = 0;
  std::function<void(int64_t)> recordResponseBytes;

  void stopTimer() {
    if (timer) timer->invalidate();
    timer.reset();
  }
};

void onTimedOut(const std::shared_ptr<ShortRequest>& r) {
  if (r->finished) return;
  // Set before the cancel, so that a completion caused by it finds the request already finished
  // and reports nothing.
  r->finished = true;
  r->stopTimer();
  PLX_LOG_WARN("short request {} timed out", r->callbackId);
  r->queue->client().cancel(r->requestId);
  if (auto instance = r->instance.lock()) {
    instance->onTimeout(r->callbackId,
                        base::Error::make(std::string(HttpRequest::kTimeoutErrorDomain), HttpRequest::kTimeoutErrorCode,
                                          std::string(HttpRequest::kTimeoutErrorDomain)));
  }
}

void onCompleted(const std::shared_ptr<ShortRequest>& r, const net::HttpResponse& response,
                 const std::optional<base::Error>& error) {
  if (r->finished) return;  // the timer came first; this is the cancellation
  r->finished = true;
  r->stopTimer();
  // Counted before the delegate is looked up, so received bytes are recorded even if nobody waits
  // for the reply any more.
  if (r->recordResponseBytes) r->recordResponseBytes(static_cast<int64_t>(response.body.size()));
  auto instance = r->instance.lock();
  if (!instance) return;
  // A reply with a body is delivered without the error, even if one was given; the error is passed
  // on only when the body is empty.
  if (!response.body.empty()) {
    std::string text = response.bodyString();
    std::optional<std::string> utf8;
    if (base::text::isValidUtf8(text)) utf8 = std::move(text);
    else PLX_LOG_WARN("short request {}: reply is not UTF-8", r->callbackId);
    instance->onShortResponse(utf8, r->callbackId, std::nullopt);
  } else {
    if (error) PLX_LOG_WARN("short request {} failed: {}", r->callbackId, base::toString(*error));
    instance->onShortResponse(std::nullopt, r->callbackId, error);
  }
}

}  // namespace http_request

// A full http or https address is taken as it is, and anything else is appended to the API base.
// The parameters must already be encoded, as they are added unchanged.
std::string HttpRequest::requestUrl(std::string_view method, std::string_view request, std::string_view params) {
  std::string url = http_request::isFullUrl(request) ? std::string(request) : CoreHelper::apiBaseUrl() + std::string(request);
  if (http_request::sendsQueryInUrl(method) && !params.empty()) {
    url += '?';
    url += params;
  }
  return url;
}

base::Data HttpRequest::multipartBody(std::string_view params, std::string_view fileType,
                                      const base::Data& fileData) {
  const std::string boundaryLine = "--" + std::string(kBoundary) + "\r\n";
  base::Data body;
  size_t start = 0;
  // Splits before decoding, so an encoded "&" or "=" stays inside its value. With "a=1&&b", a gets
  // "1", the empty pair is skipped and b gets an empty value. The <= lets a trailing "&" end on an
  // empty pair.
  while (start <= params.size()) {
    size_t amp = params.find('&', start);
    std::string_view pair = params.substr(start, amp == std::string_view::npos ? params.npos : amp - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      // Only the first "=" separates, so "k=a=b" gives the value "a=b".
      std::string_view name = pair.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      // The parameters arrive as query text; a multipart field carries the plain value.
      http_request::append(body, boundaryLine);
      http_request::append(body, "Content-Disposition: form-data; name=\"" + http_request::quotedName(base::percentDecode(name)) +
                       "\"\r\n\r\n");
      http_request::append(body, base::percentDecode(value));
      http_request::append(body, "\r\n");
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  std::string_view part = fileType.empty() ? kDefaultFileType : fileType;
  http_request::append(body, boundaryLine);
  http_request::append(body, "Content-Disposition: form-data; name=\"" + http_request::quotedName(part) + "\"; filename=\"" +
                   std::string(kFileName) + "\"\r\n");
  http_request::append(body, "Content-Type: application/octet-stream\r\n\r\n");
  body.insert(body.end(), fileData.begin(), fileData.end());
  // The leading line break ends the file bytes, and the two dashes after the boundary mark the end
  // of the whole body.
  http_request::append(body, "\r\n--" + std::string(kBoundary) + "--\r\n");
  return body;
}

// Decides whether a URL may receive the session token: its host must match the API base or one of
// the gateway hosts.
bool HttpRequest::isServiceHost(std::string_view url) {
  if (base::isSameHost(url, CoreHelper::apiBaseUrl())) return true;
  for (const auto& host : CoreHelper::gatewayHosts()) {
    if (base::isSameHost(url, host)) return true;
  }
  return false;
}

// Adds the body size to the helper's figure for the headers; the URL is not counted.
uint64_t HttpRequest::requestBytes(const net::HttpRequest& request) {
  http_request::Json headerDict = http_request::Json::object();
  for (const auto& [name, value] : request.headers.fields()) headerDict[name] = value;
  return request.body.size() + YondaHelper::BytesForDictionary(headerDict);
}

void HttpRequest::addServiceHeaders(net::HttpHeaders& headers, std::string_view url, const http_request::Json& customHeader,
                                    const RequestClient& client) {
  if (const auto& token = client.token; token && !token->empty()) {
    if (isServiceHost(url)) headers.set("Authorization", *token);
    else PLX_LOG_VERBOSE("no session token for a foreign host");
  }
  headers.set("Accept-Encoding", std::string(kAcceptEncoding));
  headers.set("X-WVersion", client.xwVersion);
  headers.set("X-Client-ID", client.clientId);
  // Custom headers are applied after the standard ones. A null value skips its header, and other
  // values are turned into text.
  if (customHeader.is_object()) {
    for (const auto& [name, value] : customHeader.items()) {
      if (value.is_null()) continue;
      headers.set(name, base::json::toString(value));
    }
  }
}

// GET and HEAD get no body, so file data passed with them is not used. Otherwise a file selects
// multipart, and without one the parameters are sent as a form.
net::HttpRequest HttpRequest::buildRequest(const std::string& method, const std::string& request,
                                           const std::string& params, const std::string& fileType,
                                           const std::optional<base::Data>& fileData, const http_request::Json& customHeader,
                                           const RequestClient& client) {
  net::HttpRequest out;
  out.method = http_request::methodFor(method);
  out.url = requestUrl(method, request, params);
  if (!http_request::sendsQueryInUrl(method)) {
    if (fileData) {
      out.body = multipartBody(params, fileType, *fileData);
      out.headers.set("Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary));
    } else {
      out.body = base::dataFromString(params);
      out.headers.set("Content-Type", "application/x-www-form-urlencoded");
    }
  }
  // Needs the final URL, because the token check looks at its host.
  addServiceHeaders(out.headers, out.url, customHeader, client);
  return out;
}

void HttpRequest::sendAsyncRequestWithMethod(const std::string& method, const std::string& request,
                                             const std::string& params, const std::string& fileType,
                                             const std::optional<base::Data>& fileData, const http_request::Json& customHeader,
                                             int32_t callbackId, double timeout,
                                             std::weak_ptr<ShortRequestDelegate> instance, RequestClient client) {
  // Captures copies, so the caller's strings may go away before the block runs. The timeout also
  // starts there, not at the call.
  base::mainQueue().async([=, instance = std::move(instance), client = std::move(client)] {
    double seconds = timeout > 0 ? timeout : kDefaultTimeout;
    net::HttpRequest http = buildRequest(method, request, params, fileType, fileData, customHeader, client);
    // With a timeout of 10 seconds the timer fires at 10 and the client's own deadline is 40, so
    // the timer normally decides.
    http.timeout = seconds + http_request::kTransportGrace;
    // The query may hold phone numbers and texts.
    PLX_LOG_VERBOSE("short request {}: {}", callbackId, method);
    PLX_LOG_PRIVATE("short request {}: {}", callbackId, http.url);

    auto r = std::make_shared<http_request::ShortRequest>();
    r->instance = instance;
    r->callbackId = callbackId;
    r->queue = HttpRequestQueue::sharedInstancePtr();
    r->recordResponseBytes = client.recordResponseBytes;

    std::weak_ptr<http_request::ShortRequest> weak = r;
    http.uploadProgress = [weak](int64_t done, int64_t total) {
      auto r = weak.lock();
      // An unknown total is skipped, which also avoids dividing by zero.
      if (!r || r->finished || total <= 0) return;
      if (auto inst = r->instance.lock(); inst && inst->onShortProgress) {
        inst->onShortProgress(static_cast<double>(done) / static_cast<double>(total), r->callbackId);
      }
    };
    if (client.recordRequestBytes) client.recordRequestBytes(static_cast<int64_t>(requestBytes(http)));

    // The timer belongs to the record, so its handler holds it weakly; a strong reference would
    // form a cycle until the timer was stopped.
    r->timer = base::Timer::scheduled(base::MainQueue::sharedPtr(), seconds, false,
                                      [weak](base::Timer&) {
                                        if (auto r = weak.lock()) http_request::onTimedOut(r);
                                      });
    // The completion handler holds the strong reference that keeps the record alive while the
    // request is pending. The returned id is stored for the timeout's cancel.
    r->requestId = r->queue->client().send(
        std::move(http), base::MainQueue::sharedPtr(),
        [r](net::HttpResponse response, std::optional<base::Error> error) { http_request::onCompleted(r, response, error); });
  });
}

}  // namespace parlix
