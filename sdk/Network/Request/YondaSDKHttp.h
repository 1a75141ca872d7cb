#pragma once
// The SDK's synchronous HTTP request and the decoding of history replies.
// The SDK facade offers both as its own class operations.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "sdk/Network/Request/HttpRequest.h"

namespace parlix::base {
struct Error;
}

namespace parlix {

class YondaSDKHttp {
 public:
  // Locally produced errors.
  static constexpr std::string_view kInternalErrorDomain = "internal error!";
  static constexpr int kInternalErrorCode = 10000;

  // Sends the request on the calling thread and waits for it. `url` is a full
  // URL; `body` (a dictionary, or null for none) goes out as JSON; `customHeader`
  // maps header names to values. The headers and the token rule are those of
  // HttpRequest. Returns the reply body; nothing with `error` filled when the
  // transfer failed or timed out (`timeout` seconds, 10 when 0 or less), or
  // nothing and no error when the reply had no body. Refused on the main thread.
  static std::optional<base::Data> sendRequestWithMethod(const std::string& method, const std::string& url,
                                                         const nlohmann::json& body,
                                                         const nlohmann::json& customHeader, double timeout,
                                                         base::Error* error, const RequestClient& client);

  // The items of a history reply (a serialised SyncResp): its serverChanges
  // in order (clientChanges only confirm the client's own sends), each as a
  // dictionary:
  //   "messageId", "fromUid", "toUid", "spanId"   text (index, from, to, spanId)
  //   "time", "sequenceNo"                        numbers
  //   "fileType", "content"                       binary (type bytes, content bytes)
  //   "fileId"                                    text: the content as UTF-8; absent
  //                                               when the content is not UTF-8
  //   "extContent"                                binary: the raw extension, when present
  //   "extBody", "thumbnail"                      binary: from the parsed extension, when set
  //   "filelength", "pieceSize"                   numbers from the extension, 0 without one
  // An extension that does not parse is kept raw only. Bytes that are not a
  // SyncResp give an empty list.
  static nlohmann::json PBdecode(const base::Data& bytes);
};

}  // namespace parlix
