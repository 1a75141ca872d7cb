/*
 * Runs short HTTP requests against loopback servers and checks both ends: the method, URL, headers
 * and body the server received, and the reports the sender got back. The fixture's send helper
 * takes the request client from the SDK context, and the recording delegate stores the outcome
 * while the task environment runs until enough reports are in. The core manager, analysis manager,
 * request queue and deployment settings are process-wide, so the fixture drops them before and
 * after each of its tests. Cases on time-outs and concurrency use a second server that holds
 * requests unanswered, so the test decides when a reply arrives.
 */
#include "sdk/Network/Request/HttpRequest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/HttpClient.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Helper/YondaHelper.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Network/Request/HttpRequestQueue.h"
#include "sdk/Network/Request/ShortRequestDelegate.h"
#include "sdk/Network/Request/test/LoopbackHttpServer.h"

namespace parlix {
namespace http_request_test {

using Json = nlohmann::json;
using test::LoopbackHttpServer;
using test::LoopbackRequest;
using test::LoopbackResponse;

// Keeps reports in arrival order, one list per kind. The inherited onShortProgress stays unset, so
// a test that wants progress has to assign it before sending.
class RecordingInstance : public ShortRequestDelegate {
 public:
  struct Response {
    std::optional<std::string> text;
    int32_t callbackId;
    std::optional<base::Error> error;
  };
  void onTimeout(int32_t callbackId, const base::Error& error) override {
    timeouts.push_back({callbackId, error});
  }
  void onShortResponse(const std::optional<std::string>& response, int32_t callbackId,
                       const std::optional<base::Error>& error) override {
    responses.push_back({response, callbackId, error});
  }
  // Adds both kinds, so a wait ends whichever one arrives, and a second report of the other kind
  // shows up as a count above one.
  size_t reports() const { return timeouts.size() + responses.size(); }

  std::vector<std::pair<int32_t, base::Error>> timeouts;
  std::vector<Response> responses;
};

class HttpRequestTest : public ::testing::Test {
 protected:
  // The purges come first so that no token, byte count or queue from an earlier test is picked up.
  // The server has to be started before the override, because the API base URL is built from its
  // origin.
  void SetUp() override {
    CoreManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    HttpRequestQueue::purgeSharedInstance();
    DeploymentSettings::reset();
    ASSERT_TRUE(server_.start());
    // Platform "1" gets the loopback server as API host. The gateway name is only compared with
    // request hosts; these tests send nothing to it.
    DeploymentSettings::overrideForTests(
        {{"platforms", {{"1", {{"apiBaseUrl", server_.origin() + "/api"}, {"gatewayHosts", {"gw.parlix.test"}}}}}}});
    // These values come back in the expected headers: the token in "Authorization", the client id
    // in "X-Client-ID", and the version and channel inside "X-WVersion".
    CoreManager& settings = CoreManager::sharedInstance();
    settings.setToken("MAuth session-token");
    settings.setClientId("client-7");
    settings.setClientVersion("2.4.0");
    settings.setChannel("store");
    instance_ = std::make_shared<RecordingInstance>();
  }

  // Drops the same process-wide objects as SetUp, so the overrides and session values set here do
  // not reach tests outside this fixture.
  void TearDown() override {
    server_.stop();
    HttpRequestQueue::purgeSharedInstance();
    DeploymentSettings::reset();
    CoreManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
  }

  // The request client is read from the SDK context on each call, so settings changed between two
  // sends take effect. The instance is handed over as a weak pointer, so this call does not keep
  // it alive. The default time-out of 30 seconds stays clear of tests that do not advance the
  // clock that far.
  void send(const std::string& method, const std::string& request, const std::string& params,
            std::optional<base::Data> file = std::nullopt, const Json& headers = nullptr, int32_t id = 1,
            double timeout = 30, const std::string& fileType = "") {
    HttpRequest::sendAsyncRequestWithMethod(method, request, params, fileType, file, headers, id, timeout,
                                            instance_, SdkContext::shareInstance()->requestClient());
  }

  // `n` is a lower bound: the wait may end with more reports than asked for, so a test that needs
  // an exact number checks it afterwards. False means the reports did not come.
  bool waitForReports(size_t n) {
    return env_.runUntil([&] { return instance_->reports() >= n; });
  }

  // Members are destroyed in reverse order, so the environment declared first outlives the
  // sandbox, the server and the recording instance.
  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  LoopbackHttpServer server_;
  std::shared_ptr<RecordingInstance> instance_;
};

// For GET the params follow a "?", which is left out when they are empty: "/users/show" with ""
// stays as it is. For POST the URL never carries them, whether it is a path or a full URL.
TEST_F(HttpRequestTest, BuildsTheUrlFromPathOrFullUrl) {
  const std::string base = server_.origin() + "/api";
  struct Case {
    const char* method;
    const char* request;
    const char* params;
    std::string expected;
  } cases[] = {
      {"GET", "/users/show", "uid=1&x=2", base + "/users/show?uid=1&x=2"},
      {"GET", "/users/show", "", base + "/users/show"},
      {"POST", "/users/show", "uid=1", base + "/users/show"},
      {"GET", "http://other.example/p", "a=1", "http://other.example/p?a=1"},
      {"POST", "https://other.example/p", "a=1", "https://other.example/p"},
      // Only a scheme at the very start makes a full URL.
      {"GET", "/redirect?to=http://x", "", base + "/redirect?to=http://x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HttpRequest::requestUrl(c.method, c.request, c.params), c.expected) << c.method << " " << c.request;
  }
}

TEST_F(HttpRequestTest, GetSendsQueryAndServiceHeadersAndDeliversTheBody) {
  // The braced pairs become a JSON object because each has a string first; this is the dictionary
  // form custom headers need.
  send("GET", "/users/show", "uid=42&name=a%20b", std::nullopt, {{"X-Page", "profile"}, {"X-Referer", "home"}}, 77);
  ASSERT_TRUE(waitForReports(1));

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const LoopbackRequest& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path(), "/api/users/show");
  EXPECT_EQ(r.query(), "uid=42&name=a%20b");
  EXPECT_EQ(r.headers.value("Authorization"), "MAuth session-token");
  EXPECT_EQ(r.headers.value("Accept-Encoding"), "gzip,deflate");
  // The udid is not fixed by the test, so it is read back from the manager and placed in the
  // middle of the expected version string.
  std::string udid = CoreManager::sharedInstance().udid().value_or("?");
  EXPECT_EQ(r.headers.value("X-WVersion"), "3.8.18-2.4.0-" + udid + "-iPhone-store");
  EXPECT_EQ(r.headers.value("X-Client-ID"), "client-7");
  EXPECT_EQ(r.headers.value("X-Page"), "profile");
  EXPECT_EQ(r.headers.value("X-Referer"), "home");

  ASSERT_EQ(instance_->responses.size(), 1u);
  EXPECT_EQ(instance_->responses[0].text, "ok");
  EXPECT_EQ(instance_->responses[0].callbackId, 77);
  EXPECT_FALSE(instance_->responses[0].error);
  EXPECT_TRUE(instance_->timeouts.empty());
  // The reply body is "ok", so exactly two bytes are counted; header bytes of the reply are not
  // part of this number.
  EXPECT_EQ(AnalysisManager::sharedInstance().apiResponseBytes(), 2);
}

TEST_F(HttpRequestTest, CustomHeadersReplaceServiceHeadersOfTheSameName) {
  // The second header has a numeric value, which must go out as the text "5".
  send("GET", "/x", "", std::nullopt, {{"X-Client-ID", "override"}, {"X-Num", 5}});
  ASSERT_TRUE(waitForReports(1));
  auto r = server_.requests().at(0);
  EXPECT_EQ(r.headers.value("X-Client-ID"), "override");
  EXPECT_EQ(r.headers.value("X-Num"), "5");
  // Looking up one value would not reveal a duplicate field, so the fields are walked and counted
  // by name.
  int count = 0;
  for (const auto& f : r.headers.fields()) count += f.first == "X-Client-ID";
  EXPECT_EQ(count, 1);
}

// The form body keeps its percent escapes: "%26" arrives as "%26", not as "&", which would split
// the text value in two. Multipart fields differ, as their values are sent decoded.
TEST_F(HttpRequestTest, PostWithoutFileSendsTheQueryAsFormBody) {
  send("POST", "/statuses/update", "text=hi%26there&lat=1.5");
  ASSERT_TRUE(waitForReports(1));
  auto r = server_.requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/statuses/update");
  EXPECT_EQ(r.bodyString(), "text=hi%26there&lat=1.5");
  EXPECT_EQ(r.headers.value("Content-Type"), "application/x-www-form-urlencoded");
  // The body and the header fields the request was built with.
  net::HttpRequest built = HttpRequest::buildRequest("POST", "/statuses/update", "text=hi%26there&lat=1.5", "",
                                                     std::nullopt, nullptr, SdkContext::shareInstance()->requestClient());
  // Rebuilds the count independently: the header fields go into a dictionary whose archived size
  // is added to the body, 23 bytes for "text=hi%26there&lat=1.5". The request is built again from
  // the same client values, so its size must match what the sent one added to the counter.
  nlohmann::json headerDict = nlohmann::json::object();
  for (const auto& [name, value] : built.headers.fields()) headerDict[name] = value;
  const uint64_t headerBytes = YondaHelper::BytesForDictionary(headerDict);
  EXPECT_GT(headerBytes, 0u);
  EXPECT_EQ(HttpRequest::requestBytes(built), 23 + headerBytes);
  EXPECT_EQ(AnalysisManager::sharedInstance().apiRequestBytes(), int64_t(23 + headerBytes));
}

// The boundary is spelled out instead of taken from kBoundary, so a change to that constant makes
// the byte comparisons fail.
constexpr char kBoundaryLine[] = "--0xKhTmLbOuNdArY\r\n";

std::string field(const std::string& name, const std::string& value) {
  return std::string(kBoundaryLine) + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// Ends with the closing delimiter, which has "--" on both sides of the boundary, so this part must
// come last in an expected body.
std::string filePart(const std::string& name, const std::string& bytes) {
  return std::string(kBoundaryLine) + "Content-Disposition: form-data; name=\"" + name +
         "\"; filename=\"fake\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes +
         "\r\n--0xKhTmLbOuNdArY--\r\n";
}

TEST(HttpRequestMultipart, BodyBytesFollowTheFormat) {
  // The explicit length is needed because the bytes begin with a zero, where a plain C string
  // would end. The line break inside checks that file bytes are copied raw, without escaping.
  const std::string file("\x00\x01\xff\r\nend", 7);
  struct Case {
    const char* params;
    const char* fileType;
    std::string expected;
  } cases[] = {
      {"", "", filePart("pic", file)},
      {"picId=9", "", field("picId", "9") + filePart("pic", file)},
      {"id=1&uid=2&text=a b", "file", field("id", "1") + field("uid", "2") + field("text", "a b") + filePart("file", file)},
      // Split at the first "=" only; names and values are sent decoded from the query text.
      {"q=a=b&enc=%E4%BD%A0&at%20the=lake%20side", "pic",
       field("q", "a=b") + field("enc", "\xE4\xBD\xA0") + field("at the", "lake side") + filePart("pic", file)},
      // Empty pieces are skipped; a piece without "=" is a field with an empty value.
      {"a=1&&flag&", "pic", field("a", "1") + field("flag", "") + filePart("pic", file)},
      // A name cannot break out of its quoted parameter.
      {"x\"\r\nEvil: 1=v", "pic", field("x%22%0D%0AEvil: 1", "v") + filePart("pic", file)},
  };
  // Both sides are compared as whole strings with their lengths, so bytes after an embedded zero
  // count too.
  for (const auto& c : cases) {
    base::Data body = HttpRequest::multipartBody(c.params, c.fileType, base::dataFromString(file));
    EXPECT_EQ(base::stringFromData(body), c.expected) << c.params;
  }
}

TEST_F(HttpRequestTest, PostWithFileSendsTheMultipartBodyAsBuilt) {
  base::Data file(70000);
  // As 31 is odd, the pattern runs through all 256 byte values before repeating: index 1 gives 31,
  // and index 9 gives 279, stored as 23. Bytes altered or lost on the way would therefore show.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 31);
  send("POST", "/weiphoto/upload_pic", "picId=5&kind=avatar", file, nullptr, 3, 30, "upload");
  ASSERT_TRUE(waitForReports(1));
  auto r = server_.requests().at(0);
  EXPECT_EQ(r.headers.value("Content-Type"), "multipart/form-data; boundary=0xKhTmLbOuNdArY");
  EXPECT_EQ(r.body, HttpRequest::multipartBody("picId=5&kind=avatar", "upload", file));
  net::HttpRequest built =
      HttpRequest::buildRequest("POST", "/weiphoto/upload_pic", "picId=5&kind=avatar", "upload", file, nullptr,
                                SdkContext::shareInstance()->requestClient());
  EXPECT_EQ(AnalysisManager::sharedInstance().apiRequestBytes(), static_cast<int64_t>(HttpRequest::requestBytes(built)));
  // The count exceeds the body alone because the header fields are added to it.
  EXPECT_GT(HttpRequest::requestBytes(built), r.body.size());
}

TEST_F(HttpRequestTest, SessionTokenGoesOnlyToTheServiceHosts) {
  // "localhost" reaches the same server under another host name.
  const std::string foreign = "http://localhost:" + std::to_string(server_.port()) + "/elsewhere";
  struct Case {
    std::string url;
    Json gatewayHosts;
    bool expectToken;
  } cases[] = {
      {"/own", Json::array({"gw.parlix.test"}), true},
      {server_.url("/own-full"), Json::array({"gw.parlix.test"}), true},
      {foreign, Json::array({"gw.parlix.test"}), false},
      {foreign, Json::array({"localhost"}), true},
      // Look-alike hosts are foreign.
      {"http://127.0.0.1.nip.invalid/x", Json::array({"gw.parlix.test"}), false},
  };
  for (const auto& c : cases) {
    // Only the gateway hosts are replaced here. The first two cases still expect the loopback host
    // to be the service's own, so they rely on the API base URL from SetUp staying in force.
    DeploymentSettings::overrideForTests({{"platforms", {{"1", {{"gatewayHosts", c.gatewayHosts}}}}}});
    // isServiceHost takes a full URL, so "/own" is first turned into the server's "/api/own". The
    // look-alike case begins with the API host's text, which a prefix comparison would accept.
    EXPECT_EQ(HttpRequest::isServiceHost(c.url.starts_with("/") ? server_.url("/api" + c.url) : c.url), c.expectToken)
        << c.url;
  }
  // And on the wire.
  DeploymentSettings::overrideForTests({{"platforms", {{"1", {{"gatewayHosts", {"gw.parlix.test"}}}}}}});
  send("GET", "/own", "", std::nullopt, nullptr, 1);
  send("GET", foreign, "", std::nullopt, nullptr, 2);
  ASSERT_TRUE(waitForReports(2));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Both requests may run at once, so they are told apart by path and not by arrival order. The
  // foreign host still gets "X-Client-ID"; only the token is withheld.
  for (const auto& r : requests) {
    if (r.path() == "/api/own") EXPECT_EQ(r.headers.value("Authorization"), "MAuth session-token");
    else EXPECT_FALSE(r.headers.has("Authorization")) << r.target;
    EXPECT_EQ(r.headers.value("X-Client-ID"), "client-7");
  }
}

TEST_F(HttpRequestTest, TimeoutIsReportedOnceAndTheLateReplyIsDropped) {
  // An empty optional from the handler makes the server hold the request until respondToHeld is
  // called.
  LoopbackHttpServer slow([](const LoopbackRequest&) { return std::optional<LoopbackResponse>(); });
  ASSERT_TRUE(slow.start());
  send("GET", slow.url("/slow"), "", std::nullopt, nullptr, 9, 3);
  // The clock may move only once the server holds the request; otherwise the time-out could fire
  // before anything was sent.
  ASSERT_TRUE(env_.runUntil([&] { return slow.heldCount() == 1; }));

  // 2.9 seconds is just short of the 3-second limit, and the next 0.2 brings the total to 3.1,
  // just past it.
  env_.advance(2.9);
  EXPECT_EQ(instance_->reports(), 0u);
  env_.advance(0.2);
  ASSERT_EQ(instance_->timeouts.size(), 1u);
  EXPECT_EQ(instance_->timeouts[0].first, 9);
  EXPECT_EQ(instance_->timeouts[0].second.domain, "Short Request timeout");
  EXPECT_EQ(instance_->timeouts[0].second.code, 504);
  EXPECT_TRUE(instance_->timeouts[0].second.userInfo.is_null());

  slow.respondToHeld({200, "too late"});
  // Nothing else may come: the transfer was cancelled, a late reply is dropped.
  EXPECT_FALSE(env_.runUntil([&] { return instance_->reports() > 1; }, 0.5));
  // Going far beyond the limit would expose a timer that fires a second time.
  env_.advance(60);
  EXPECT_EQ(instance_->reports(), 1u);
  EXPECT_TRUE(instance_->responses.empty());
}

// A time-out of 0 selects the default: nothing at 9.9 seconds, one report at 10.1.
TEST_F(HttpRequestTest, ZeroTimeoutMeansTenSeconds) {
  LoopbackHttpServer slow([](const LoopbackRequest&) { return std::optional<LoopbackResponse>(); });
  ASSERT_TRUE(slow.start());
  send("GET", slow.url("/slow"), "", std::nullopt, nullptr, 4, 0);
  ASSERT_TRUE(env_.runUntil([&] { return slow.heldCount() == 1; }));
  env_.advance(9.9);
  EXPECT_EQ(instance_->reports(), 0u);
  env_.advance(0.2);
  EXPECT_EQ(instance_->timeouts.size(), 1u);
}

TEST_F(HttpRequestTest, ConnectionErrorIsReportedWithoutTextAndNoTimeoutFollows) {
  uint16_t closedPort;
  {
    // The server lives only in this block. Its port was valid a moment ago and has no listener
    // afterwards, so the connection fails at once instead of running into the time-out.
    LoopbackHttpServer gone;
    ASSERT_TRUE(gone.start());
    closedPort = gone.port();
  }
  send("GET", "http://127.0.0.1:" + std::to_string(closedPort) + "/x", "", std::nullopt, nullptr, 5, 3);
  ASSERT_TRUE(waitForReports(1));
  ASSERT_EQ(instance_->responses.size(), 1u);
  EXPECT_FALSE(instance_->responses[0].text);
  ASSERT_TRUE(instance_->responses[0].error);
  EXPECT_EQ(instance_->responses[0].error->domain, net::kURLErrorDomain);
  EXPECT_EQ(instance_->responses[0].callbackId, 5);
  // Moves past the 3-second limit, since a time-out still pending after the error would make a
  // second report.
  env_.advance(10);
  EXPECT_TRUE(instance_->timeouts.empty());
}

// An HTTP status such as 500 still counts as a reply: its body is delivered as text and no error
// is set. Errors are left to transport failures.
TEST_F(HttpRequestTest, ReplyStatusesAreNotErrors) {
  struct Case {
    LoopbackResponse reply;
    std::optional<std::string> text;
  } cases[] = {
      {{500, "{\"apistatus\":0}"}, "{\"apistatus\":0}"},
      {{200, "\xe4\xbd\xa0\xe5\xa5\xbd"}, "\xe4\xbd\xa0\xe5\xa5\xbd"},
      // A body that is not UTF-8 gives no text, and no error either.
      {{200, "\xff\xfe"}, std::nullopt},
      {{204, ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    LoopbackHttpServer server([&](const LoopbackRequest&) { return std::optional<LoopbackResponse>(c.reply); });
    ASSERT_TRUE(server.start());
    // A fresh instance per case starts the counts at zero, so waiting for one report cannot be
    // satisfied by the previous case.
    instance_ = std::make_shared<RecordingInstance>();
    send("GET", server.url("/r"), "");
    ASSERT_TRUE(waitForReports(1));
    ASSERT_EQ(instance_->responses.size(), 1u);
    EXPECT_EQ(instance_->responses[0].text, c.text) << c.reply.status;
    EXPECT_FALSE(instance_->responses[0].error) << c.reply.status;
  }
}

TEST_F(HttpRequestTest, UploadProgressReachesAnInstanceThatTakesIt) {
  std::vector<std::pair<double, int32_t>> progress;
  // Must be set before sending, because progress is skipped for an instance without this function.
  // Progress calls do not count as reports, so the wait below ends with the response.
  instance_->onShortProgress = [&](double p, int32_t id) { progress.emplace_back(p, id); };
  send("POST", "/upload", "a=1", base::Data(300000, 7), nullptr, 12);
  ASSERT_TRUE(waitForReports(1));
  ASSERT_FALSE(progress.empty());
  double last = 0;
  // Progress may repeat a value but not fall, and it must have reached 1 by the time the response
  // is in.
  for (const auto& [p, id] : progress) {
    EXPECT_EQ(id, 12);
    EXPECT_GE(p, last);
    EXPECT_LE(p, 1.0);
    last = p;
  }
  EXPECT_DOUBLE_EQ(last, 1.0);
}

TEST_F(HttpRequestTest, AtMostFiveRequestsRunAtOnce) {
  LoopbackHttpServer slow([](const LoopbackRequest&) { return std::optional<LoopbackResponse>(); });
  ASSERT_TRUE(slow.start());
  EXPECT_EQ(HttpRequestQueue::sharedInstance().maxConcurrentOperationCount(), 5);
  // The 60-second limit keeps time-outs out of the way while requests are held or queued.
  for (int i = 0; i < 7; ++i) send("GET", slow.url("/q"), "n=" + std::to_string(i), std::nullopt, nullptr, i, 60);
  ASSERT_TRUE(env_.runUntil([&] { return slow.heldCount() == 5; }));
  // Seeing five held is not enough, as the count would also pass through five on its way to seven.
  // The extra half second shows that no sixth request arrives.
  EXPECT_FALSE(env_.runUntil([&] { return slow.requestCount() > 5; }, 0.5));

  // Answering the five frees their slots, so the remaining two go out and are held in turn; the
  // second answer brings the total to seven.
  slow.respondToHeld();
  ASSERT_TRUE(env_.runUntil([&] { return slow.heldCount() == 2; }));
  slow.respondToHeld();
  ASSERT_TRUE(waitForReports(7));
  EXPECT_EQ(instance_->responses.size(), 7u);
}

TEST_F(HttpRequestTest, NothingIsDeliveredToAnInstanceThatIsGone) {
  send("GET", "/x", "");
  std::weak_ptr<RecordingInstance> weak = instance_;
  // Drops the only strong reference the test has while the request is under way.
  instance_.reset();
  // The response bytes are counted before the instance is looked up.
  ASSERT_TRUE(env_.runUntil([&] { return AnalysisManager::sharedInstance().apiResponseBytes() == 2; }));
  // Passes the 30-second time-out as well, so neither the reply nor the timer may depend on the
  // instance being there.
  env_.advance(60);
  EXPECT_TRUE(weak.expired());
}

TEST(HttpRequestQueueTest, IsCreatedOnceUntilPurged) {
  HttpRequestQueue::purgeSharedInstance();
  // Holding the pointer keeps the first queue alive across the purge. Without it the second queue
  // could be allocated at the same address, and the comparison of the two would prove nothing.
  auto first = HttpRequestQueue::sharedInstancePtr();
  EXPECT_EQ(first.get(), &HttpRequestQueue::sharedInstance());
  HttpRequestQueue::purgeSharedInstance();
  auto second = HttpRequestQueue::sharedInstancePtr();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(second->maxConcurrentOperationCount(), HttpRequestQueue::kMaxConcurrentOperationCount);
  HttpRequestQueue::purgeSharedInstance();
}

}  // namespace
}  // namespace parlix
