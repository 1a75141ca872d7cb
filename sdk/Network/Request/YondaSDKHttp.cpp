/*
 * Blocks the calling thread for one HTTP exchange and, separately, turns a protobuf history reply
 * into JSON. HttpRequest builds the request, which then gets its body and timeout, is counted
 * through the client's byte callbacks and is sent by the shared queue's client; the outcome is a
 * body, an error or neither. PBdecode does no networking: it parses the bytes it is handed and
 * passes each server change to itemDictionary, which also reads the nested extension.
 */
#include "sdk/Network/Request/YondaSDKHttp.h"

#include <nlohmann/json.hpp>

#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/net/HttpClient.h"
#include "sdk/Network/Request/HttpRequest.h"
#include "sdk/Network/Request/HttpRequestQueue.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {
namespace yonda_sdk_http {

using Json = nlohmann::json;

// Keeps the bytes in nlohmann's binary type; a JSON string would have to be UTF-8 when written
// out.
Json binary(const std::string& bytes) {
  return Json::binary(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

Json itemDictionary(const wire::Meta& meta) {
  Json item = Json::object();
  item["messageId"] = meta.index();
  item["fromUid"] = meta.from();
  item["toUid"] = meta.to();
  item["time"] = meta.time();
  item["fileType"] = binary(meta.type());
  item["content"] = binary(meta.content());
  // nlohmann's dump() throws by default on a string that is not UTF-8, so the text copy is added
  // only after this check.
  if (base::text::isValidUtf8(meta.content())) item["fileId"] = meta.content();
  item["spanId"] = meta.spanid();
  item["sequenceNo"] = meta.sequenceno();
  // Both stay 0 without an extension and also when it fails to parse, since they are assigned only
  // after a successful parse.
  int64_t fileLength = 0;
  int32_t pieceSize = 0;
  if (meta.has_contentext()) {
    item["extContent"] = binary(meta.contentext());
    wire::ExtContent ext;
    if (ext.ParseFromString(meta.contentext())) {
      if (ext.has_content()) item["extBody"] = binary(ext.content());
      if (ext.has_thumbnail()) item["thumbnail"] = binary(ext.thumbnail());
      fileLength = ext.length();  // 32-bit on the wire, widened with its sign
      pieceSize = ext.piecesize();
    } else {
      PLX_LOG_WARN("PBdecode: extension of item {} does not parse", meta.index());
    }
  }
  item["filelength"] = fileLength;
  item["pieceSize"] = pieceSize;
  return item;
}

}  // namespace yonda_sdk_http

std::optional<base::Data> YondaSDKHttp::sendRequestWithMethod(const std::string& method, const std::string& url,
                                                              const yonda_sdk_http::Json& body, const yonda_sdk_http::Json& customHeader,
                                                              double timeout, base::Error* error,
                                                              const RequestClient& client) {
  // Waiting here would stall the main thread, so the call is turned away before anything is built
  // or counted.
  if (base::isMainThread()) {
    PLX_LOG_ERROR("sendRequestWithMethod called on the main thread");
    base::setError(error, base::Error::make(std::string(kInternalErrorDomain), kInternalErrorCode,
                                            "synchronous request on the main thread"));
    return std::nullopt;
  }
  // A full URL is expected; the query, if any, is already part of it.
  net::HttpRequest http = HttpRequest::buildRequest(method, url, "", "", std::nullopt, customHeader, client);
  // A null body leaves the body and the Content-Type as buildRequest made them.
  if (body.is_object()) {
    http.body = base::dataFromString(base::json::write(body));
    http.headers.set("Content-Type", "application/json");
  }
  http.timeout = timeout > 0 ? timeout : HttpRequest::kDefaultTimeout;
  // Counted before the send, because the send moves http away.
  if (client.recordRequestBytes) client.recordRequestBytes(static_cast<int64_t>(HttpRequest::requestBytes(http)));

  auto queue = HttpRequestQueue::sharedInstancePtr();
  base::Error transportError;
  net::HttpResponse response = queue->client().sendSync(std::move(http), &transportError);
  // Runs ahead of the error check, so any body that came with a failed transfer counts too.
  if (client.recordResponseBytes) client.recordResponseBytes(static_cast<int64_t>(response.body.size()));
  // An empty domain is how transportError says that nothing went wrong.
  if (!transportError.domain.empty()) {
    PLX_LOG_WARN("request {} failed: {}", method, base::toString(transportError));
    base::setError(error, std::move(transportError));
    return std::nullopt;
  }
  if (response.body.empty()) return std::nullopt;
  return std::move(response.body);
}

yonda_sdk_http::Json YondaSDKHttp::PBdecode(const base::Data& bytes) {
  yonda_sdk_http::Json items = yonda_sdk_http::Json::array();
  wire::SyncResp resp;
  // Empty input gives the empty list silently; the warning is kept for bytes that fail to parse.
  if (bytes.empty() || !resp.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    if (!bytes.empty()) PLX_LOG_WARN("PBdecode: {} bytes are not a sync reply", bytes.size());
    return items;
  }
  for (const auto& meta : resp.serverchanges()) items.push_back(yonda_sdk_http::itemDictionary(meta));
  return items;
}

}  // namespace parlix
