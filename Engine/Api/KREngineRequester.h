#pragma once
// What an API operation needs of the engine: building a request description,
// handing it to the dispatcher, the engine's own HTTP client and the few
// account values the operation tables read. `KorvaleEngine` implements it;
// each family of API operations is a mixin base that derives from it
// virtually, so the operations are members of the engine and tests can run a
// family against a recording fake.

#include <cstdint>
#include <optional>
#include <string>

#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"

namespace parlix {
namespace base {
struct Error;
}

class KREngineRequester {
 public:
  virtual ~KREngineRequester() = default;

  // Request description {"url", "requestType", "serverType", "params", "fileParam"}.
  // requestType 1 is GET; 0 a plain POST, 2 a POST with a file part.
  virtual nlohmann::json getRequestJsonWithUrl(const std::string& url, int requestType,
                                               int serverType, const nlohmann::json& parameters,
                                               const std::optional<std::string>& fileParam) = 0;
  // Server type 1, no file part.
  nlohmann::json getRequestJsonWithUrl(const std::string& url, int requestType,
                                       const nlohmann::json& parameters);

  // The dispatcher: sends through the SDK's short request, queues until
  // sign-in, or fails at once. `data` may be null; `error` may be null.
  virtual bool reDirectFenroCommonWithFormatDic(const nlohmann::json& description,
                                                const base::Data* data, int32_t tag,
                                                double timeout, base::Error* error) = 0;

  // The engine's own HTTP client. `requestMethod` empty means the client's
  // default (GET); `postValue` sends the parameters as a form body instead of
  // the query; `data` (may be null) becomes a multipart part named `dataName`.
  virtual bool sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                                      const std::optional<std::string>& requestMethod,
                                      bool postValue, const base::Data* data,
                                      const std::string& dataName, double timeout,
                                      int32_t tag) = 0;

  // Values the operation tables read.
  virtual std::string uid() const = 0;
  virtual std::string baseUrl() const = 0;  // image host
  virtual std::string pushHost() const = 0;
  virtual std::string apiBaseUrlWithPort() const = 0;
  virtual std::string apiBaseUrl() const = 0;
  virtual std::string historyBaseUrl() const = 0;
  virtual bool debugMode() const = 0;

  // Additions needed by later operation families go below this line, each
  // implemented by KorvaleEngine.

  // --- Feed, open-API, message and other families ---
  // A fresh request tag.
  virtual int32_t getConnectTag() = 0;
  // The completion block of `tag` (KRCompletionBlock of KorvaleEngine.h).
  virtual void addOnAppServiceBlock(
      std::function<void(int32_t tag, const std::optional<nlohmann::json>& reply,
                         const std::optional<base::Error>& error)>
          block,
      int32_t tag) = 0;
  // Delivers a failure found before anything was sent, as the dispatcher does
  // with its own: to the tag's block now, or held until one is registered.
  virtual void deliverRequestFailure(int32_t tag, const base::Error& error) = 0;
  // "1-1-" and the application key.
  virtual std::string clientId() const = 0;
  // The stored Weibo access token.
  virtual const std::optional<std::string>& wbToken() const = 0;
  // {"X-WVersion", "Authorization", "X-Client-ID"}, each when known.
  virtual nlohmann::json getHttpRequestCommonHeader() const = 0;
  // The SDK's current authorisation text ("MAuth " and the token), if any.
  virtual std::optional<std::string> currentMAuth() const = 0;
  // As sendHttpRequestWithUrl, for hosts outside the service (the Weibo open
  // API): no common or page headers, so none of the service's credentials
  // leave for another host. A data part is sent with the file name "file".
  virtual bool sendOutsideHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                                             const std::optional<std::string>& requestMethod,
                                             bool postValue, const base::Data* data,
                                             const std::string& dataName, double timeout,
                                             int32_t tag) = 0;
};

}  // namespace parlix
