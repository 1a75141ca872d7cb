/*
 * Checks which requests the open API operations make, using a fake engine that records them
 * instead of sending them and plays replies back by tag. A Weibo post or follow is driven through
 * its two steps: the recorded token request is completed under its internal tag, and the request
 * to Weibo then appears as the second entry. Hosts come from the deployment settings, which are
 * shared state, so the fixture overrides them before each test and resets them afterwards. Only
 * the synchronous download runs over real HTTP, against a server inside the test.
 */
#include "Engine/Api/KorvaleEngineOpenApi.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "Engine/Api/test/ApiCaseRunner.h"
#include "Engine/Api/test/Gunzip.h"
#include "Engine/Api/test/KorvaleEngineOpenApiCases.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/net/IoThread.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {
namespace korvale_engine_open_api_test {

using test::kCaseTag;
using test::RecordedRequest;
using Json = nlohmann::json;

using OpenEngine = test::FakeEngine<KorvaleEngineOpenApi>;

// The engine member is built before SetUp runs. That works because the Weibo host is looked up
// when a request is made, not when the engine is constructed.
class KorvaleEngineOpenApiTest : public ::testing::Test {
 protected:
  void SetUp() override { DeploymentSettings::overrideForTests(test::caseWeiboSettings()); }
  void TearDown() override { DeploymentSettings::reset(); }

  // The first tag a fresh fake hands out for its own use. Tests that build another engine can use
  // the same value, since its token request is again the first to draw one.
  const int32_t tokenTag_ = test::ApiRecordingRequester::kFirstInternalTag;
  OpenEngine engine_;

  // The first step of a post or follow: the token request under its own tag.
  void expectTokenRequest() {
    // Stops the helper before requests[0] is read from an empty list; callers need
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(engine_.requests.size(), 1u);
    const RecordedRequest& r = engine_.requests[0];
    EXPECT_EQ(r.route, RecordedRequest::Route::Dispatcher);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, "/weiboport/get_token");
    // The token request has no parameters of its own.
    EXPECT_EQ(r.fields, Json::object());
    EXPECT_EQ(r.tag, tokenTag_);
  }
  // complete() tells whether a block was waiting under the tag. That block sends the second step
  // before complete() returns, so tests look at requests[1] straight afterwards.
  void answerToken(const std::string& token) {
    ASSERT_TRUE(engine_.complete(tokenTag_, Json{{"apistatus", 1}, {"result", {{"access_token", token}}}},
                                 std::nullopt));
  }
};

TEST_F(KorvaleEngineOpenApiTest, OneStepOperationsSendTheirTableRequests) {
  test::runApiCases(test::openApiCases());
}

TEST_F(KorvaleEngineOpenApiTest, StatusPostFetchesTheTokenThenPostsToWeibo) {
  // Puts a block under the caller's tag, so the end of the test can tell that the token reply did
  // not use it up.
  engine_.watch(kCaseTag);
  // A recognisable value, so that any write to the out-parameter would show in the domain check
  // below.
  base::Error error = base::Error::make("untouched", 1, "");
  EXPECT_TRUE(engine_.weiboStatusesUpdateWithParam(Json{{"status", "from the app"}}, kCaseTag, &error));
  ASSERT_NO_FATAL_FAILURE(expectTokenRequest());

  ASSERT_NO_FATAL_FAILURE(answerToken("wb-token"));
  ASSERT_EQ(engine_.requests.size(), 2u);
  const RecordedRequest& post = engine_.requests[1];
  EXPECT_EQ(post.route, RecordedRequest::Route::OutsideHttp);
  EXPECT_EQ(post.method, "POST");
  EXPECT_TRUE(post.postValue);
  EXPECT_EQ(post.url, "https://weibo-api.example/2/statuses/update.json");
  // The token is added to the caller's own parameters, which go out unchanged.
  EXPECT_EQ(post.fields, (Json{{"status", "from the app"}, {"access_token", "wb-token"}}));
  EXPECT_FALSE(post.data);
  EXPECT_EQ(post.timeout, 20);
  EXPECT_EQ(post.tag, kCaseTag);
  // The token block runs once and is gone; from here on the caller's tag carries the post.
  EXPECT_FALSE(engine_.hasBlock(tokenTag_));
  EXPECT_EQ(error.domain, "untouched");
  // The caller's block is still waiting for Weibo's reply.
  EXPECT_TRUE(engine_.hasBlock(kCaseTag));
}

TEST_F(KorvaleEngineOpenApiTest, StatusPostWithoutTokenStillGoesOut) {
  // A token request refused at once: the post follows at once, without a token.
  engine_.refuseDispatcher = true;
  // The call reports true although the token request was refused. The refused request is still
  // recorded as entry 0, which is why the post is entry 1.
  EXPECT_TRUE(engine_.weiboStatusesUpdateWithParam(Json{{"status", "x"}}, kCaseTag, nullptr));
  ASSERT_EQ(engine_.requests.size(), 2u);
  EXPECT_EQ(engine_.requests[1].fields, (Json{{"status", "x"}}));
  EXPECT_EQ(engine_.requests[1].tag, kCaseTag);

  // A token request that fails later, or a reply without a token.
  for (auto reply : {std::optional<Json>{}, std::optional<Json>{Json{{"apistatus", 0}, {"result", {{"error", "no"}}}}}}) {
    // A new engine for each reply keeps the token tag and the request positions the same in both
    // rounds.
    OpenEngine engine;
    engine.weiboStatusesUpdateWithParam(Json{{"status", "y"}}, kCaseTag, nullptr);
    // The first round delivers an error alone, the second an error together with a reply whose
    // result holds no "access_token". Both must end in the same post with only the status.
    ASSERT_TRUE(engine.complete(tokenTag_, reply, base::Error::make("timeout", 408, "")));
    ASSERT_EQ(engine.requests.size(), 2u);
    EXPECT_EQ(engine.requests[1].fields, (Json{{"status", "y"}}));
  }
}

TEST_F(KorvaleEngineOpenApiTest, PictureAndPictureAddressPosts) {
  // An empty `data` means that no file part is expected; the expected part name is derived from it
  // too.
  struct Case {
    const char* name;
    std::function<void(OpenEngine&)> call;
    std::string url;
    Json fields;
    std::optional<base::Data> data;
  };
  // The escape \xd8 ends by itself because "j" is not a hex digit. A letter from a to f in its
  // place would be read as part of the escape.
  const base::Data jpeg = test::bytes("\xff\xd8jpeg");
  const Case cases[] = {
      {"with a picture",
       [&](OpenEngine& e) { e.weiboStatusesUpdateWithParam(Json{{"status", "s"}}, &jpeg, kCaseTag, nullptr); },
       "https://weibo-upload.example/2/statuses/upload.json", {{"status", "s"}, {"access_token", "tk"}}, jpeg},
      {"with no picture after all",
       [&](OpenEngine& e) {
         // The cast names the picture overload. A null picture keeps the upload address and the
         // 300 seconds and drops just the file part.
         e.weiboStatusesUpdateWithParam(Json{{"status", "s"}}, static_cast<const base::Data*>(nullptr), kCaseTag,
                                        nullptr);
       },
       "https://weibo-upload.example/2/statuses/upload.json", {{"status", "s"}, {"access_token", "tk"}},
       std::nullopt},
      {"with a picture address",
       [&](OpenEngine& e) {
         // A picture address goes to the API host, not the upload host, because no picture bytes
         // are sent.
         e.weiboStatusesUpdateWithParam(Json{{"status", "s"}}, std::optional<std::string>("http://p/1.jpg"), kCaseTag,
                                        nullptr);
       },
       "https://weibo-api.example/2/statuses/upload_url_text.json",
       {{"status", "s"}, {"access_token", "tk"}, {"url", "http://p/1.jpg"}}, std::nullopt},
      {"with no picture address",
       [&](OpenEngine& e) {
         // An empty address changes neither path nor timeout; the "url" field is simply missing.
         e.weiboStatusesUpdateWithParam(Json{{"status", "s"}}, std::optional<std::string>(), kCaseTag, nullptr);
       },
       "https://weibo-api.example/2/statuses/upload_url_text.json", {{"status", "s"}, {"access_token", "tk"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenEngine engine;
    c.call(engine);
    ASSERT_EQ(engine.requests.size(), 1u);
    // This reply has no "apistatus", and its token is used all the same.
    ASSERT_TRUE(engine.complete(tokenTag_, Json{{"result", {{"access_token", "tk"}}}}, std::nullopt));
    ASSERT_EQ(engine.requests.size(), 2u);
    const RecordedRequest& post = engine.requests[1];
    EXPECT_EQ(post.url, c.url);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.fields, c.fields);
    EXPECT_EQ(post.data, c.data);
    EXPECT_EQ(post.fileParam, c.data ? std::optional<std::string>("pic") : std::nullopt);
    EXPECT_EQ(post.timeout, 300);
    EXPECT_EQ(post.tag, kCaseTag);
  }
}

TEST_F(KorvaleEngineOpenApiTest, FollowGoesOutUnderTheTokenTagAndIsHeardByNoOne) {
  // The follow takes no tag from its caller, so it draws one with getConnectTag() and uses it for
  // both steps.
  EXPECT_TRUE(engine_.weiboFollowFriend("Ann", "wb5"));
  ASSERT_NO_FATAL_FAILURE(expectTokenRequest());
  ASSERT_NO_FATAL_FAILURE(answerToken("tk"));
  ASSERT_EQ(engine_.requests.size(), 2u);
  const RecordedRequest& follow = engine_.requests[1];
  EXPECT_EQ(follow.url, "https://weibo-api.example/2/friendships/create.json");
  EXPECT_EQ(follow.method, "POST");
  EXPECT_EQ(follow.fields, (Json{{"access_token", "tk"}, {"screen_name", "Ann"}, {"uid", "wb5"}}));
  EXPECT_EQ(follow.tag, tokenTag_);
  // The block under this tag was used up by the token reply, so a reply to the follow finds none
  // and complete() returns false.
  EXPECT_FALSE(engine_.complete(tokenTag_, Json::object(), std::nullopt)) << "no block waits for the follow";

  // Without a screen name the follow still goes out.
  OpenEngine engine;
  EXPECT_TRUE(engine.weiboFollowFriend(std::nullopt, "wb6"));
  ASSERT_TRUE(engine.complete(tokenTag_, std::nullopt, base::Error::make("timeout", 408, "")));
  ASSERT_EQ(engine.requests.size(), 2u);
  // With neither a screen name nor a token, the user id is the only field left.
  EXPECT_EQ(engine.requests[1].fields, (Json{{"uid", "wb6"}}));
}

TEST_F(KorvaleEngineOpenApiTest, UserReadsSendTheStoredTokenWhenThereIsOne) {
  engine_.wbTokenValue = "stored";
  engine_.weiboShowUserInfo("wb1", kCaseTag);
  // An empty id list still sends "uids", as an empty string.
  engine_.weiboUsersShowBatchWithUids({}, kCaseTag);
  ASSERT_EQ(engine_.requests.size(), 2u);
  EXPECT_EQ(engine_.requests[0].fields, (Json{{"access_token", "stored"}, {"source", "1234567890"}, {"uid", "wb1"}}));
  EXPECT_EQ(engine_.requests[1].fields,
            (Json{{"access_token", "stored"}, {"source", "1234567890"}, {"uids", ""}, {"trim_status", "1"}}));
  // Reads must not be marked as form posts, unlike the status posts above.
  for (const auto& r : engine_.requests) EXPECT_FALSE(r.postValue);
}

// Weibo requests carry user tokens: a host setting that is not HTTPS is refused
// (a loopback host is fine for local tests), and the caller hears of it.
TEST_F(KorvaleEngineOpenApiTest, WeiboHostsMustBeHttps) {
  struct Case {
    const char* base;
    bool sent;
  };
  const Case cases[] = {{"https://weibo-api.example", true},
                        {"https://weibo-api.example/", true},
                        {"http://127.0.0.1:8123", true},
                        {"http://weibo-api.example", false},
                        {"ftp://weibo-api.example", false},
                        {"", false},
                        {"weibo-api.example", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // Set before the call under test, and replaced in each round by the host of that case.
    DeploymentSettings::overrideForTests({{"weibo", {{"apiBaseUrl", c.base}}}});
    OpenEngine engine;
    engine.watch(kCaseTag);
    EXPECT_EQ(engine.weiboShowUserInfo("wb1", kCaseTag), c.sent);
    EXPECT_EQ(engine.requests.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(engine.last().url.find("//", 8), std::string::npos) << engine.last().url;
    } else {
      // A refused host does more than return false: the block under the caller's tag runs once,
      // with the error as the second half of the pair.
      ASSERT_EQ(engine.delivered[kCaseTag].size(), 1u);
      EXPECT_TRUE(engine.delivered[kCaseTag][0].second);
    }
  }

  // The second step of a post hears of it too.
  DeploymentSettings::overrideForTests({{"weibo", {{"apiBaseUrl", "http://weibo-api.example"}}}});
  OpenEngine engine;
  engine.watch(kCaseTag);
  engine.weiboStatusesUpdateWithParam(Json{{"status", "s"}}, kCaseTag, nullptr);
  ASSERT_TRUE(engine.complete(tokenTag_, Json{{"result", {{"access_token", "tk"}}}}, std::nullopt));
  // The single request is the token request. The post failed at the host check, so the caller's
  // tag gets its one delivery without anything going to Weibo.
  EXPECT_EQ(engine.requests.size(), 1u);
  EXPECT_EQ(engine.delivered[kCaseTag].size(), 1u);
}

TEST_F(KorvaleEngineOpenApiTest, PhoneBookBodyDecompressesToTheContactsInOrder) {
  // The plus sign, the Chinese name and the "&" have to come through as they are, because the body
  // is JSON and not a form.
  engine_.phoneBookMatchWithPhones({"+8613800000001", "13900000002"}, {"李雷", "Han & Mei"}, kCaseTag, nullptr);
  ASSERT_EQ(engine_.requests.size(), 1u);
  ASSERT_TRUE(engine_.last().data);
  const base::Data& body = *engine_.last().data;
  ASSERT_GE(body.size(), 2u);
  // These two bytes open every gzip stream, so a bare deflate or zlib body would fail here.
  EXPECT_EQ(body[0], 0x1f);
  EXPECT_EQ(body[1], 0x8b);
  auto parsed = base::json::parse(test::gunzip(body));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (Json{{"contacts",
                            {{{"tel", "+8613800000001"}, {"mark", "李雷"}}, {{"tel", "13900000002"}, {"mark", "Han & Mei"}}}}}));

  struct Case {
    std::vector<std::string> phones, names;
    Json contacts;
  };
  // The phones decide how many entries there are. Two phones with one name give the second an
  // empty mark, one phone with two names drops "b", and no phones give an empty array rather than
  // a missing key.
  const Case cases[] = {
      {{}, {}, Json::array()},
      {{"1", "2"}, {"a"}, {{{"tel", "1"}, {"mark", "a"}}, {{"tel", "2"}, {"mark", ""}}}},
      {{"1"}, {"a", "b"}, {{{"tel", "1"}, {"mark", "a"}}}},
  };
  for (const auto& c : cases) {
    // Both halves are static, so the body can be checked without an engine or a request.
    auto json = base::json::parse(test::gunzip(KorvaleEngineOpenApi::gzipCompress(
        KorvaleEngineOpenApi::phoneBookMatchJson(c.phones, c.names))));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, (Json{{"contacts", c.contacts}}));
  }
}

TEST_F(KorvaleEngineOpenApiTest, PreparedDownloadIsNotStartedAndKeepsTheTokenForOwnHosts) {
  struct Case {
    const char* url;
    bool authorization;
  };
  // The whole host name has to match, whatever its letter case or port: "IMG.example:8080" counts
  // as the service's own host, while a name that merely begins or ends with "img.example" does
  // not.
  const Case cases[] = {{"http://img.example/pic/p1/0", true},
                        {"http://IMG.example:8080/pic/p1/0", true},
                        {"http://api.example/x.png", true},
                        {"https://tva1.sinaimg.example/large/a.jpg", false},
                        {"http://img.example.evil.example/pic/p1/0", false},
                        {"http://evil-img.example/pic/p1/0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    net::HttpRequest request = engine_.asyncDownLoadImgWithUrl(c.url, "/tmp/dest.jpg");
    EXPECT_EQ(request.method, net::HttpMethod::Get);
    EXPECT_EQ(request.url, c.url);
    EXPECT_EQ(request.downloadPath, "/tmp/dest.jpg");
    EXPECT_EQ(request.timeout, 20);
    // These two headers are expected for every address in the table; only Authorization depends on
    // the host.
    EXPECT_EQ(request.headers.value("X-Client-ID"), "1-1-key");
    EXPECT_EQ(request.headers.value("X-WVersion"), "3.8.18");
    EXPECT_EQ(request.headers.has("Authorization"), c.authorization);
  }
  // Preparing a download must not send anything; starting it is left to the caller.
  EXPECT_TRUE(engine_.requests.empty());
}

// The synchronous download over real HTTP: the picture lands in the file; a
// failed download leaves no file.
TEST_F(KorvaleEngineOpenApiTest, SyncDownloadWritesTheFile) {
  base::test::ScopedSandbox sandbox;
  httplib::Server server;
  // The handler runs on a server thread, so it writes under the lock. The test reads the value
  // only after that thread has been joined.
  std::mutex mutex;
  std::string authorization;
  server.Get("/pic/p1/0", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    authorization = req.get_header_value("Authorization");
    res.set_content("PICTURE-BYTES", "image/jpeg");
  });
  // One request per connection, so stop() need not wait out a keep-alive.
  server.set_keep_alive_max_count(1);
  // Binding comes before the thread starts, because the address built below needs the port.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Makes the local server the engine's image host, which is why the download is expected to carry
  // the session in Authorization.
  engine_.imageBase = base;

  // The port in the name keeps test runs that overlap out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("apib-download-" + std::to_string(port));
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "good.jpg").string();
  const std::string missing = (dir / "missing.jpg").string();
  // Refused on the main thread, so run where callers run it: in the background.
  std::async(std::launch::async, [&] {
    engine_.syncDownloadImgWithUrl(base + "/pic/p1/0", good);
    // The server has no handler for this path and answers 404. The handler above is not called
    // again, so the recorded Authorization still belongs to the first download.
    engine_.syncDownloadImgWithUrl(base + "/pic/none/0", missing);
  }).get();
  // The listening thread returns only after stop(), so joining first would wait forever.
  server.stop();
  thread.join();
  net::IoThread::runSync([] {});

  ASSERT_TRUE(std::filesystem::exists(good));
  // The size has to be the 13 bytes the handler sent.
  EXPECT_EQ(std::filesystem::file_size(good), std::string("PICTURE-BYTES").size());
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(authorization, "MAuth session-token");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace parlix
