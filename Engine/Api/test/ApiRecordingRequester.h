#pragma once
// A stand-in for the engine under the API operation families: it records
// every request description, file part, tag and time-out handed to the
// dispatcher, and can fail every dispatch at once with a given error, as the
// real dispatcher does when the channel is down and the network unreachable.
//
//   struct Api : KorvaleEngineUserApi, test::ApiRecordingRequester {};

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix::test {

class ApiRecordingRequester : public virtual KREngineRequester {
 public:
  struct Dispatch {
    std::string method;  // "GET" for request type 1, else "POST"
    int requestType = 0;
    int serverType = 0;
    std::string url;
    std::map<std::string, std::string> fields;  // texts only; other values show as JSON
    std::optional<std::string> fileParam;
    std::optional<base::Data> data;
    int32_t tag = 0;
    double timeout = 0;
    bool errorPassed = false;  // the dispatcher got an error out-parameter
  };
  struct PlainHttp {
    std::string url;
    nlohmann::json params;
    std::optional<std::string> method;
    bool postValue = false;
    std::optional<base::Data> data;
    std::string dataName;
    double timeout = 0;
    int32_t tag = 0;
    bool outside = false;
  };

  std::vector<Dispatch> dispatches;
  std::vector<PlainHttp> plainRequests;
  std::vector<std::pair<int32_t, base::Error>> deliveredFailures;
  std::vector<int32_t> registeredBlockTags;
  std::optional<base::Error> failDispatchWith;  // set: every dispatch fails with it
  int32_t nextTag = 100;
  std::string signedInUid = "10001";

  nlohmann::json getRequestJsonWithUrl(const std::string& url, int requestType, int serverType,
                                       const nlohmann::json& parameters,
                                       const std::optional<std::string>& fileParam) override {
    nlohmann::json description = {{"url", url},
                                  {"requestType", requestType},
                                  {"serverType", serverType},
                                  {"fields", parameters}};
    if (fileParam) description["fileParam"] = *fileParam;
    return description;
  }

  bool reDirectFenroCommonWithFormatDic(const nlohmann::json& description, const base::Data* data,
                                        int32_t tag, double timeout,
                                        base::Error* error) override {
    Dispatch d;
    d.requestType = description.value("requestType", -1);
    d.method = d.requestType == 1 ? "GET" : "POST";
    d.serverType = description.value("serverType", -1);
    d.url = description.value("url", "");
    if (auto it = description.find("fields"); it != description.end() && it->is_object()) {
      for (auto field = it->begin(); field != it->end(); ++field) {
        d.fields[field.key()] =
            field->is_string() ? field->get<std::string>() : field->dump();
      }
    }
    if (description.contains("fileParam")) d.fileParam = description["fileParam"].get<std::string>();
    if (data) d.data = *data;
    d.tag = tag;
    d.timeout = timeout;
    d.errorPassed = error != nullptr;
    dispatches.push_back(std::move(d));
    if (failDispatchWith) {
      base::setError(error, *failDispatchWith);
      return false;
    }
    return true;
  }

  bool sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                              const std::optional<std::string>& requestMethod, bool postValue,
                              const base::Data* data, const std::string& dataName, double timeout,
                              int32_t tag) override {
    plainRequests.push_back({url, params, requestMethod, postValue,
                             data ? std::optional<base::Data>(*data) : std::nullopt, dataName,
                             timeout, tag, false});
    return true;
  }

  bool sendOutsideHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                                     const std::optional<std::string>& requestMethod,
                                     bool postValue, const base::Data* data,
                                     const std::string& dataName, double timeout,
                                     int32_t tag) override {
    plainRequests.push_back({url, params, requestMethod, postValue,
                             data ? std::optional<base::Data>(*data) : std::nullopt, dataName,
                             timeout, tag, true});
    return true;
  }

  std::string uid() const override { return signedInUid; }
  std::string baseUrl() const override { return "http://img.test"; }
  std::string pushHost() const override { return "push.test"; }
  std::string apiBaseUrlWithPort() const override { return "http://api.test:80"; }
  std::string apiBaseUrl() const override { return "http://api.test"; }
  std::string historyBaseUrl() const override { return "http://history.test"; }
  bool debugMode() const override { return false; }

  int32_t getConnectTag() override { return nextTag++; }
  void addOnAppServiceBlock(std::function<void(int32_t, const std::optional<nlohmann::json>&,
                                               const std::optional<base::Error>&)>,
                            int32_t tag) override {
    registeredBlockTags.push_back(tag);
  }
  void deliverRequestFailure(int32_t tag, const base::Error& error) override {
    deliveredFailures.emplace_back(tag, error);
  }
  std::string clientId() const override { return "1-1-test"; }
  const std::optional<std::string>& wbToken() const override { return wbToken_; }
  nlohmann::json getHttpRequestCommonHeader() const override {
    return {{"X-Client-ID", clientId()}};
  }
  std::optional<std::string> currentMAuth() const override { return std::nullopt; }

 private:
  std::optional<std::string> wbToken_;
};

}  // namespace parlix::test
