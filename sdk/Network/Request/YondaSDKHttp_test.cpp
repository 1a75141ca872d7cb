/*
 * Checks the synchronous request against a real loopback server and the history decoder against
 * messages built in memory. The request tests share a fixture that resets the SDK's singletons and
 * sets a token; sendOffMain runs the call on a second thread and hands back body and error
 * together, and the server's record shows what was sent. The decoder tests need no fixture: they
 * serialise a SyncResp, or take malformed bytes, and compare the resulting JSON.
 */
#include "sdk/Network/Request/YondaSDKHttp.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/base/Error.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/net/HttpClient.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Network/Request/HttpRequestQueue.h"
#include "sdk/Network/Request/test/LoopbackHttpServer.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {
namespace yonda_sdk_http_test {

using Json = nlohmann::json;
using test::LoopbackHttpServer;
using test::LoopbackRequest;
using test::LoopbackResponse;

// Carries both outcomes back from the worker thread, so a test can tell a failure (no body, error
// filled) from an empty reply (no body, error untouched).
struct SyncResult {
  std::optional<base::Data> body;
  base::Error error;
};

// The synchronous request must run off the main thread, as its callers do.
SyncResult sendOffMain(const std::string& method, const std::string& url, const Json& body, const Json& headers) {
  // launch::async forces a new thread; the default policy could run the lambda inside get(), on
  // the main thread, where the request is refused. get() waits for the end, so the captured
  // references stay valid.
  return std::async(std::launch::async, [&] {
           SyncResult r;
           r.body = YondaSDKHttp::sendRequestWithMethod(method, url, body, headers, 5, &r.error,
                                                        SdkContext::shareInstance()->requestClient());
           return r;
         })
      .get();
}

class YondaSDKHttpTest : public ::testing::Test {
 protected:
  // The singletons outlive a single test, so they are purged before as well as after each one. The
  // token is set last, on the fresh CoreManager.
  void SetUp() override {
    CoreManager::purgeSharedInstance();
    HttpRequestQueue::purgeSharedInstance();
    DeploymentSettings::reset();
    CoreManager::sharedInstance().setToken("MAuth tok");
  }
  void TearDown() override {
    HttpRequestQueue::purgeSharedInstance();
    DeploymentSettings::reset();
    CoreManager::purgeSharedInstance();
  }
  base::test::ScopedSandbox sandbox_;
};

TEST_F(YondaSDKHttpTest, SendsSynchronouslyOffTheMainThread) {
  LoopbackHttpServer server([](const LoopbackRequest& r) {
    return std::optional<LoopbackResponse>(LoopbackResponse{200, "reply:" + r.bodyString()});
  });
  ASSERT_TRUE(server.start());
  // The API base URL is the server's own origin, which is what lets the token go out with the
  // request; the next test sets another host and sees no token.
  DeploymentSettings::overrideForTests({{"platforms", {{"1", {{"apiBaseUrl", server.origin()}}}}}});

  SyncResult r = sendOffMain("POST", server.url("/history?tid=5"), {{"k", "v"}}, {{"X-Page", "chat"}});
  ASSERT_TRUE(r.body);
  EXPECT_EQ(base::stringFromData(*r.body), "reply:{\"k\":\"v\"}");
  EXPECT_TRUE(r.error.domain.empty());

  // The server records a request before it answers, so the entry is there once the reply has
  // arrived.
  auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/history?tid=5");
  EXPECT_EQ(req.headers.value("Content-Type"), "application/json");
  EXPECT_EQ(req.headers.value("Authorization"), "MAuth tok");
  EXPECT_EQ(req.headers.value("X-Page"), "chat");
}

TEST_F(YondaSDKHttpTest, TokenStaysAwayFromForeignHosts) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.start());
  // The base URL names another host, so the loopback server counts as foreign although the same
  // token is set.
  DeploymentSettings::overrideForTests({{"platforms", {{"1", {{"apiBaseUrl", "https://api.parlix.test"}}}}}});
  SyncResult r = sendOffMain("GET", server.url("/x"), nullptr, nullptr);
  ASSERT_TRUE(r.body);
  EXPECT_FALSE(server.requests().at(0).headers.has("Authorization"));
}

TEST_F(YondaSDKHttpTest, FailuresAndEmptyReplies) {
  // A server binds a free port and is destroyed at the end of the inner scope. Its number has to
  // be saved before that, and nothing should be listening there when the request connects.
  uint16_t closedPort;
  {
    LoopbackHttpServer gone;
    ASSERT_TRUE(gone.start());
    closedPort = gone.port();
  }
  SyncResult refused = sendOffMain("GET", "http://127.0.0.1:" + std::to_string(closedPort) + "/x", nullptr, nullptr);
  EXPECT_FALSE(refused.body);
  EXPECT_EQ(refused.error.domain, net::kURLErrorDomain);

  // Status 200 with no body is a success without content: the result is empty, yet the error must
  // stay unfilled.
  LoopbackHttpServer empty([](const LoopbackRequest&) { return std::optional<LoopbackResponse>(LoopbackResponse{200, ""}); });
  ASSERT_TRUE(empty.start());
  SyncResult none = sendOffMain("GET", empty.url("/x"), nullptr, nullptr);
  EXPECT_FALSE(none.body);
  EXPECT_TRUE(none.error.domain.empty());
}

TEST_F(YondaSDKHttpTest, RefusedOnTheMainThread) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.start());
  base::Error error;
  // Called directly and not through sendOffMain, so it runs on the main thread, where the test
  // body executes.
  auto body = YondaSDKHttp::sendRequestWithMethod("GET", server.url("/x"), nullptr, nullptr, 5, &error,
                                                  SdkContext::shareInstance()->requestClient());
  EXPECT_FALSE(body);
  EXPECT_EQ(error.domain, YondaSDKHttp::kInternalErrorDomain);
  EXPECT_EQ(error.code, YondaSDKHttp::kInternalErrorCode);
  // Zero requests shows that the refusal comes before any network traffic.
  EXPECT_EQ(server.requestCount(), 0u);
}

// Builds strings from byte values, so that they can hold 0x00 and bytes above 0x7f without ending
// early at a zero.
std::string bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

// The expected values must be binary too, because nlohmann does not treat a string and a binary
// value as equal, even with the same bytes.
Json bin(const std::string& s) { return Json::binary(std::vector<uint8_t>(s.begin(), s.end())); }

// Four server items cover the cases: text with an extension body, a file with a thumbnail and
// sizes, non-UTF-8 content without an extension, and an extension that does not parse. One client
// change is added that must not show up.
TEST(PBdecodeTest, DecodesEveryServerItemInOrder) {
  wire::SyncResp resp;
  resp.set_folderid("u1-conv-u2");
  resp.set_nextkey("k9");

  wire::Meta* text = resp.add_serverchanges();
  text->set_index("m-1");
  text->set_type(bytes({1}));
  text->set_from("u2");
  text->set_to("u1");
  text->set_time(1700000000);
  text->set_content("{\"id\":1,\"body\":\"hi\"}");
  wire::ExtContent textExt;
  textExt.set_content("{\"at\":[]}");
  text->set_contentext(textExt.SerializeAsString());

  wire::Meta* file = resp.add_serverchanges();
  file->set_index("m-2");
  file->set_type(bytes({4}));
  file->set_from("u1");
  file->set_to("u2");
  file->set_time(1700000100);
  file->set_content("fid-77");
  wire::ExtContent fileExt;
  fileExt.set_thumbnail(bytes({0xff, 0xd8, 0x00}));
  // The field is 32 bits wide and the result 64, so -2 has to come out as -2 and not as
  // 4294967294.
  fileExt.set_length(-2);  // sign-widened
  fileExt.set_piecesize(51200);
  file->set_contentext(fileExt.SerializeAsString());

  wire::Meta* voice = resp.add_serverchanges();
  voice->set_index("m-3");
  voice->set_type(bytes({2}));
  voice->set_from("u2");
  voice->set_time(5);
  // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the check fails and
  // fileId must be absent.
  voice->set_content(bytes({0x23, 0x21, 0xc3, 0x28}));  // AMR bytes, not UTF-8
  voice->set_spanid("span-1");
  voice->set_sequenceno(3);

  wire::Meta* broken = resp.add_serverchanges();
  broken->set_index("m-4");
  broken->set_type(bytes({1}));
  // Each byte has its high bit set, so the first varint never ends and parsing fails. The raw
  // bytes must still appear as extContent.
  broken->set_contentext(bytes({0xff, 0xff, 0xff}));

  wire::Meta* own = resp.add_clientchanges();
  own->set_index("10001");
  own->set_content("m-srv");

  std::string wireBytes = resp.SerializeAsString();
  Json items = YondaSDKHttp::PBdecode(base::Data(wireBytes.begin(), wireBytes.end()));
  // Five changes were added, four from the server and one from the client; only the four come
  // back.
  ASSERT_EQ(items.size(), 4u);

  const Json& t = items[0];
  EXPECT_EQ(t["messageId"], "m-1");
  EXPECT_EQ(t["fromUid"], "u2");
  EXPECT_EQ(t["toUid"], "u1");
  EXPECT_EQ(t["time"], 1700000000);
  EXPECT_EQ(t["fileType"], bin(bytes({1})));
  EXPECT_EQ(t["content"], bin("{\"id\":1,\"body\":\"hi\"}"));
  EXPECT_EQ(t["extBody"], bin("{\"at\":[]}"));
  EXPECT_EQ(t["extContent"], bin(textExt.SerializeAsString()));
  EXPECT_FALSE(t.contains("thumbnail"));
  // Fields that were not set still appear, with the protobuf defaults: empty text and 0.
  EXPECT_EQ(t["spanId"], "");
  EXPECT_EQ(t["sequenceNo"], 0);

  const Json& f = items[1];
  EXPECT_EQ(f["fileId"], "fid-77");
  EXPECT_EQ(f["thumbnail"], bin(bytes({0xff, 0xd8, 0x00})));
  EXPECT_EQ(f["filelength"], -2);
  EXPECT_EQ(f["pieceSize"], 51200);
  EXPECT_FALSE(f.contains("extBody"));

  const Json& v = items[2];
  EXPECT_EQ(v["spanId"], "span-1");
  EXPECT_EQ(v["sequenceNo"], 3);
  EXPECT_FALSE(v.contains("fileId"));
  EXPECT_FALSE(v.contains("extContent"));
  EXPECT_EQ(v["filelength"], 0);
  EXPECT_EQ(v["pieceSize"], 0);

  const Json& b = items[3];
  EXPECT_EQ(b["extContent"], bin(bytes({0xff, 0xff, 0xff})));
  EXPECT_FALSE(b.contains("extBody"));
  EXPECT_EQ(b["filelength"], 0);

  // These ten keys are present in each item, even the broken one; fileId, extContent, extBody and
  // thumbnail depend on the data.
  for (const Json& item : items) {
    for (const char* key : {"fileType", "time", "pieceSize", "content", "messageId", "fromUid", "filelength",
                            "toUid", "spanId", "sequenceNo"}) {
      EXPECT_TRUE(item.contains(key)) << key;
    }
  }
}

// In the third input, 0x10 announces 16 bytes while one follows. The first input is empty and
// returns before any parsing.
TEST(PBdecodeTest, BytesThatAreNotASyncReplyGiveAnEmptyList) {
  const std::vector<base::Data> inputs = {
      {},
      {0xff, 0xff, 0xff, 0xff},
      {0x22, 0x10, 0x0a},  // a field that claims more bytes than there are
      base::dataFromString("{\"not\":\"protobuf\"}"),
  };
  for (const auto& in : inputs) {
    Json items = YondaSDKHttp::PBdecode(in);
    // Checked apart from empty(), since a null JSON value is empty as well.
    EXPECT_TRUE(items.is_array());
    EXPECT_TRUE(items.empty()) << in.size();
  }
}

}  // namespace
}  // namespace parlix
