#pragma once
// A stand-in for the engine under the operation families: it records every
// request an operation hands on (the dispatcher, the engine's own HTTP client
// and the client for outside hosts), keeps completion blocks by tag, and can
// refuse requests the way the dispatcher does when the channel is down and
// the network unreachable.
//
//   test::FakeEngine<KorvaleEngineUserApi> api;
//   api.getUserInfoWithUid("7", tag, &error);
//   api.last().url == "/users/show"

#include <cstdint>
#include <functional>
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

struct RecordedRequest {
  enum class Route { Dispatcher, EngineHttp, OutsideHttp };
  Route route = Route::Dispatcher;
  // "GET" or "POST" (a plain HTTP request without a method is a GET).
  std::string method;
  // The operation's path (dispatcher) or whole URL (HTTP clients).
  std::string url;
  // The fields exactly as the operation built them (texts).
  nlohmann::json fields = nlohmann::json::object();
  // Dispatcher: the multipart part name; HTTP: the data part name when data is given.
  std::optional<std::string> fileParam;
  std::optional<base::Data> data;
  int32_t requestType = -1;  // dispatcher only
  int32_t serverType = -1;   // dispatcher only
  bool errorPassed = false;  // dispatcher only: it got an error out-parameter
  bool postValue = false;    // HTTP only
  int32_t tag = 0;
  double timeout = 0;
};

using RecordedReply = std::pair<std::optional<nlohmann::json>, std::optional<base::Error>>;

class ApiRecordingRequester : public virtual KREngineRequester {
 public:
  static constexpr int32_t kFirstInternalTag = 5000;

  static base::Error refusal() { return base::Error::make("internal error!", 10000, "refused by the test"); }

  // --- What the test drives ---
  // While set, the dispatcher and the HTTP clients refuse: false, the error
  // out-parameter filled, and the failure delivered to the tag's block.
  bool refuse = false;
  // Refuse only in the dispatcher (the HTTP clients still send).
  bool refuseDispatcher = false;
  std::vector<RecordedRequest> requests;
  std::string uidValue = "10001";
  std::optional<std::string> wbTokenValue;
  std::optional<std::string> mAuthValue = std::string("MAuth session-token");
  nlohmann::json commonHeaders = {{"X-WVersion", "3.8.18"},
                                  {"Authorization", "MAuth session-token"},
                                  {"X-Client-ID", "1-1-key"}};
  std::string imageBase = "http://img.example";
  std::string apiBase = "http://api.example";
  std::string apiBaseWithPort = "http://api.example:80";
  std::string historyBase = "http://history.example";
  std::string push = "push.example:80";

  // Replies recorded per tag by watch(), in delivery order.
  std::map<int32_t, std::vector<RecordedReply>> delivered;
  // Every failure handed to deliverRequestFailure, in order.
  std::vector<std::pair<int32_t, base::Error>> failures;

  // Runs the tag's block once (as a reply arriving), like the engine does.
  bool complete(int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
    auto it = blocks_.find(tag);
    if (it == blocks_.end()) return false;
    auto block = std::move(it->second);
    blocks_.erase(it);
    block(tag, reply, error);
    return true;
  }
  // Registers a block that records what reaches `tag`.
  void watch(int32_t tag) {
    addOnAppServiceBlock(
        [this](int32_t t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
          delivered[t].emplace_back(reply, error);
        },
        tag);
  }
  bool hasBlock(int32_t tag) const { return blocks_.count(tag) != 0; }
  const RecordedRequest& last() const { return requests.back(); }

  // --- KREngineRequester ---
  nlohmann::json getRequestJsonWithUrl(const std::string& url, int requestType, int serverType,
                                       const nlohmann::json& parameters,
                                       const std::optional<std::string>& fileParam) override {
    nlohmann::json description = {
        {"url", url}, {"requestType", requestType}, {"serverType", serverType}, {"params", parameters}};
    if (fileParam) description["fileParam"] = *fileParam;
    return description;
  }
  using KREngineRequester::getRequestJsonWithUrl;

  bool reDirectFenroCommonWithFormatDic(const nlohmann::json& description, const base::Data* data, int32_t tag,
                                        double timeout, base::Error* error) override {
    RecordedRequest r;
    r.route = RecordedRequest::Route::Dispatcher;
    r.requestType = description.value("requestType", -1);
    r.serverType = description.value("serverType", -1);
    r.method = r.requestType == 1 ? "GET" : "POST";
    r.url = description.value("url", "");
    r.fields = description.value("params", nlohmann::json::object());
    if (description.contains("fileParam")) r.fileParam = description["fileParam"].get<std::string>();
    if (data) r.data = *data;
    r.errorPassed = error != nullptr;
    r.tag = tag;
    r.timeout = timeout;
    requests.push_back(std::move(r));
    if (refuseDispatcher && !refuse) {
      base::setError(error, refusal());
      deliverRequestFailure(tag, refusal());
      return false;
    }
    return answer(tag, error);
  }

  bool sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                              const std::optional<std::string>& requestMethod, bool postValue,
                              const base::Data* data, const std::string& dataName, double timeout,
                              int32_t tag) override {
    recordHttp(RecordedRequest::Route::EngineHttp, url, params, requestMethod, postValue, data, dataName, timeout,
               tag);
    return answer(tag, nullptr);
  }
  bool sendOutsideHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                                     const std::optional<std::string>& requestMethod, bool postValue,
                                     const base::Data* data, const std::string& dataName, double timeout,
                                     int32_t tag) override {
    recordHttp(RecordedRequest::Route::OutsideHttp, url, params, requestMethod, postValue, data, dataName, timeout,
               tag);
    return answer(tag, nullptr);
  }

  std::string uid() const override { return uidValue; }
  std::string baseUrl() const override { return imageBase; }
  std::string pushHost() const override { return push; }
  std::string apiBaseUrlWithPort() const override { return apiBaseWithPort; }
  std::string apiBaseUrl() const override { return apiBase; }
  std::string historyBaseUrl() const override { return historyBase; }
  bool debugMode() const override { return false; }

  int32_t getConnectTag() override { return nextTag_++; }
  void addOnAppServiceBlock(std::function<void(int32_t, const std::optional<nlohmann::json>&,
                                               const std::optional<base::Error>&)>
                                block,
                            int32_t tag) override {
    if (auto held = held_.find(tag); held != held_.end()) {
      base::Error error = held->second;
      held_.erase(held);
      block(tag, std::nullopt, error);
      return;
    }
    blocks_[tag] = std::move(block);
  }
  void deliverRequestFailure(int32_t tag, const base::Error& error) override {
    failures.emplace_back(tag, error);
    if (auto it = blocks_.find(tag); it != blocks_.end()) {
      auto block = std::move(it->second);
      blocks_.erase(it);
      block(tag, std::nullopt, error);
      return;
    }
    held_[tag] = error;
  }
  std::string clientId() const override { return "1-1-key"; }
  const std::optional<std::string>& wbToken() const override { return wbTokenValue; }
  nlohmann::json getHttpRequestCommonHeader() const override { return commonHeaders; }
  std::optional<std::string> currentMAuth() const override { return mAuthValue; }

 private:
  void recordHttp(RecordedRequest::Route route, const std::string& url, const nlohmann::json& params,
                  const std::optional<std::string>& requestMethod, bool postValue, const base::Data* data,
                  const std::string& dataName, double timeout, int32_t tag) {
    RecordedRequest r;
    r.route = route;
    r.method = requestMethod.value_or("GET");
    r.url = url;
    r.fields = params.is_object() ? params : nlohmann::json::object();
    if (data) {
      r.data = *data;
      r.fileParam = dataName;
    }
    r.postValue = postValue;
    r.tag = tag;
    r.timeout = timeout;
    requests.push_back(std::move(r));
  }
  bool answer(int32_t tag, base::Error* error) {
    if (!refuse) return true;
    base::setError(error, refusal());
    deliverRequestFailure(tag, refusal());
    return false;
  }

  int32_t nextTag_ = kFirstInternalTag;
  std::map<int32_t, std::function<void(int32_t, const std::optional<nlohmann::json>&,
                                       const std::optional<base::Error>&)>>
      blocks_;
  std::map<int32_t, base::Error> held_;
};

// A family of operations over the recording requester.
template <class Family>
class FakeEngine : public ApiRecordingRequester, public Family {};

}  // namespace parlix::test
