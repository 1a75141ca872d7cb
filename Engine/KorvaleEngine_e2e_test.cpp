// The engine over the real SDK against the local gateway and API service:
// sign-in, short requests reaching their blocks, time-outs, requests made
// before the sign-in ended, and the configuration fetched at start.

#include <gtest/gtest.h>

#include "Engine/Api/test/ServedEngineTest.h"
#include "platform/base/FileUtil.h"
#include "platform/base/PropertyList.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/ApiServer.h"
#include "service/Gateway.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace korvale_engine_e2e_test {

using service::ApiServer;

// Runs the engine against a local API server and checks both ends: what the server received and
// what the block was given. Each test takes a tag, registers a block that records into a
// Delivered, issues a request and waits until the block has run. Most sign in first; one
// deliberately issues its request while the sign-in is still going on. Canned replies have to be
// set before the request that needs them, and the configuration reply even before the engine
// starts.
struct Delivered {
  int calls = 0;
  std::optional<nlohmann::json> reply;
  std::optional<base::Error> error;
};

class EngineServiceTest : public test::ServedEngineTest {
 protected:
  // The engine asks for its configuration as it starts, so this reply would come too late if a
  // test body set it.
  void beforeEngineStarts() override {
    api_.setReply("GET", "/common/config", ApiServer::success({{"limits", {{"message", {{"max", 77}}}}}}));
  }
  void adjustEngineOptions(KorvaleEngine::Options& options) override { options.fetchGlobalConfigOnInit = true; }

  // The block keeps a reference, so the Delivered must outlive the request. Counting the calls,
  // rather than setting a flag, lets a test tell one delivery from two.
  KRCompletionBlock into(Delivered& d) {
    return [&d](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
      ++d.calls;
      d.reply = reply;
      d.error = error;
    };
  }
};

TEST_F(EngineServiceTest, StartFetchesAndStoresTheConfiguration) {
  // The request count alone would not do: the server sees the request before the engine has
  // written the file.
  ASSERT_TRUE(waitFor([&] { return api_.requestCount("/common/config") == 1 && base::file::exists(engine_->getGlobalDefaultConfigPath()); }));
  // The value in memory is awaited separately, then the file is read back, so 77 must show up in
  // both places.
  ASSERT_TRUE(waitFor([&] { return engine_->globalDefaultConfig()["limits"]["message"]["max"] == 77; }));
  auto stored = base::PropertyList::readFile(engine_->getGlobalDefaultConfigPath());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->toJson()["limits"]["message"]["max"], 77);
  auto request = api_.lastRequest("/common/config");
  EXPECT_EQ(request->header("X-Client-ID"), engine_->clientId());
}

TEST_F(EngineServiceTest, RequestMadeBeforeSignInIsSentAfterItAndTheReplyReachesItsBlock) {
  api_.setReply("GET", "/weiboport/get_token", ApiServer::success({{"access_token", "wb"}}));
  api_.setReply("POST", "/users/update/avatar", ApiServer::success({{"avatar", "v2"}}));
  // This returns while the sign-in is still running, which is the state the next request needs in
  // order to be queued.
  ASSERT_TRUE(engine_->loginYondaWithAccount(kUser, kPassword, nullptr));

  Delivered token, avatar;
  int32_t tokenTag = engine_->getConnectTag();
  ASSERT_TRUE(engine_->getTokenWithTag(tokenTag, nullptr));
  // Registering after the request is fine here, since the queued request cannot be answered until
  // the main loop runs again.
  engine_->addOnAppServiceBlock(into(token), tokenTag);
  // One request waiting and none at the server: the true returned above meant accepted, not sent.
  EXPECT_EQ(engine_->unAuthoredRequestCountForTesting(), 1u);
  EXPECT_EQ(api_.requestCount("/weiboport/get_token"), 0u);

  // Waiting lets the sign-in finish, which sends the queue; the reply then comes back to the block
  // under the original tag.
  ASSERT_TRUE(waitFor([&] { return token.calls == 1; }));
  EXPECT_TRUE(engine_->isAuthed());
  EXPECT_FALSE(token.error);
  EXPECT_EQ(token.reply, ApiServer::success({{"access_token", "wb"}}));
  auto sent = api_.lastRequest("/weiboport/get_token");
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->header("Authorization").starts_with("MAuth "));
  EXPECT_EQ(sent->header("X-Client-ID"), engine_->clientId());

  // After the sign-in: an upload carries its picture as the "pic" part.
  int32_t avatarTag = engine_->getConnectTag();
  // This time the block is registered first, the other order that the engine accepts.
  engine_->addOnAppServiceBlock(into(avatar), avatarTag);
  ASSERT_TRUE(engine_->uploadAvatarWithContent(base::Data{0xFF, 0xD8, 0x01}, 1, avatarTag, nullptr));
  ASSERT_TRUE(waitFor([&] { return avatar.calls == 1; }));
  EXPECT_EQ((*avatar.reply)["result"]["avatar"], "v2");
  auto upload = api_.lastRequest("/users/update/avatar");
  ASSERT_TRUE(upload && upload->part("pic"));
  // The bytes are compared with an explicit length, so the part must hold exactly these three and
  // nothing more.
  EXPECT_EQ(upload->part("pic")->content, std::string("\xFF\xD8\x01", 3));
  EXPECT_EQ(upload->formValue("type"), "1");
}

TEST_F(EngineServiceTest, AnUnknownPathAnswersWithTheServiceErrorEnvelope) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  Delivered d;
  int32_t tag = engine_->getConnectTag();
  engine_->addOnAppServiceBlock(into(d), tag);
  // The type -1 stands for no type and is left out of the query, which is why the server sees only
  // "limit=5".
  ASSERT_TRUE(engine_->pluginGetWithType(-1, 5, tag, nullptr));
  ASSERT_TRUE(waitFor([&] { return d.calls == 1; }));
  EXPECT_EQ(api_.lastRequest("/plugin/get")->query, "limit=5");
  // A refusal by the service still arrives as a reply. The message and the code have to be read
  // from its envelope, and the code comes out as text.
  ASSERT_TRUE(d.reply);
  EXPECT_TRUE(KorvaleEngine::getErrorMsgWithReponseDic(d.reply));
  EXPECT_EQ(KorvaleEngine::getErrorCodeWithReponseDic(d.reply), "404");
}

TEST_F(EngineServiceTest, AShortRequestWithoutAnswerTimesOutInItsBlock) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // The server takes the request but holds back the answer, so only the time-out can end it.
  api_.stall("GET", "/account/has_set_password");
  Delivered d;
  int32_t tag = engine_->getConnectTag();
  engine_->addOnAppServiceBlock(into(d), tag);
  ASSERT_TRUE(engine_->hasManualSetPwd(tag, nullptr));
  // The clock may move only once the request has reached the server; otherwise the steps below
  // would not measure the wait for an answer.
  ASSERT_TRUE(waitFor([&] { return api_.requestCount("/account/has_set_password") == 1; }));
  // After 19 nothing may have happened, and after 2 more, 21 in all, the time-out must have fired.
  // The limit is thus pinned between the two without depending on its exact value.
  env_.advance(19);
  EXPECT_EQ(d.calls, 0);
  env_.advance(2);
  ASSERT_TRUE(waitFor([&] { return d.calls == 1; }));
  // The time-out arrives as an error alone; the SDK's own reply text must not reach the block.
  EXPECT_FALSE(d.reply);
  ASSERT_TRUE(d.error);
  EXPECT_EQ(d.error->domain, "Short Request timeout");
  EXPECT_EQ(d.error->code, 504);
  // Lets go of the answer held back by stall().
  api_.release();
}

TEST_F(EngineServiceTest, PlainRepliesAreReadInTheCharacterSetTheyName) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  const std::string gbk = "{\"notice\":\"\xC4\xE3\xBA\xC3\"}";  // "你好" in GBK
  // The rows cover a plain character set name, one in quotes with a capitalised key, none at all,
  // where the body is read as UTF-8, and an unknown one. The last body is plain ASCII, so that row
  // shows only that an unknown name does not lose the reply.
  const struct {
    const char* contentType;
    const char* body;
    std::optional<nlohmann::json> reply;
  } cases[] = {
      {"application/json; charset=GBK", gbk.c_str(), nlohmann::json{{"notice", "你好"}}},
      {"text/plain; Charset=\"gb2312\"", gbk.c_str(), nlohmann::json{{"notice", "你好"}}},
      {"application/json", "{\"notice\":\"你好\"}", nlohmann::json{{"notice", "你好"}}},
      {"application/json; charset=no-such-set", "{\"a\":1}", nlohmann::json{{"a", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    api_.setRawReply("GET", "/ios/checkVersion.txt", c.body, c.contentType);
    Delivered d;
    // A new tag for each row ties every reply to its own Delivered.
    int32_t tag = engine_->getConnectTag();
    engine_->addOnAppServiceBlock(into(d), tag);
    ASSERT_TRUE(engine_->getAppNewVersionWithtag(tag, nullptr));
    ASSERT_TRUE(waitFor([&] { return d.calls == 1; }));
    EXPECT_EQ(d.reply, c.reply);
    EXPECT_FALSE(d.error);
  }
}

TEST_F(EngineServiceTest, PlainRequestsGoOutInTheirFormsAndTheTokenOnlyToServiceHosts) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // This is the same API server under the name localhost, so the request is still recorded while
  // its address counts as outside the service.
  const std::string outside = "http://localhost:" + std::to_string(api_.port());
  api_.setRawReply("GET", "/ios/checkVersion.txt", "2.0.1");
  struct Case {
    const char* name;
    std::function<bool(int32_t)> call;
    std::string method;
    std::string path;
    nlohmann::json query;
    nlohmann::json form;
    // Cases expect the token unless they say otherwise; only the one for the other host does.
    bool authorized = true;
  };
  // The expected values show the rewriting done on the way: quiet hours of -1 are left out, and
  // the peer id "G55" becomes type "group" with sender_id "55". The push call is a POST, yet its
  // parameters belong in the query and its form stays empty.
  const Case cases[] = {
      {"push with open quiet hours",
       [&](int32_t t) { return engine_->setPushDeviceToken("tok", -1, -1, 3, t); }, "POST",
       "/push/ios/subscribe/create", {{"device_token", "tok"}, {"data_type", "3"}, {"user_id", kUid}},
       nlohmann::json::object()},
      {"group black-list entry", [&](int32_t t) { return engine_->addApnBlackMemeber("G55", 1, t); }, "GET",
       "/push/ios/offlinenotice/blackmember/add", {{"type", "group"}, {"reciver_id", kUid}, {"sender_id", "55"}},
       nlohmann::json::object()},
      {"auth code", [&](int32_t t) { return engine_->getRegiterAuthCodeWithPhone("138", t); }, "POST",
       "/register/auth_code", nlohmann::json::object(), {{"phone", "138"}}},
      {"version file", [&](int32_t t) { return engine_->getAppNewVersionWithtag(t, nullptr); }, "GET",
       "/ios/checkVersion.txt", nlohmann::json::object(), nlohmann::json::object()},
      {"another host",
       [&](int32_t t) {
         return engine_->sendHttpRequestWithUrl(outside + "/elsewhere", {{"a", "1"}}, "GET", t);
       },
       "GET", "/elsewhere", {{"a", "1"}}, nlohmann::json::object(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, lastRequest() could return a request from before this case.
    api_.clearRequests();
    Delivered d;
    int32_t tag = engine_->getConnectTag();
    engine_->addOnAppServiceBlock(into(d), tag);
    ASSERT_TRUE(c.call(tag));
    ASSERT_TRUE(waitFor([&] { return d.calls == 1; }));
    auto r = api_.lastRequest(c.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, c.method);
    // Collecting the fields into objects makes the comparison independent of their order, while an
    // unexpected extra field still fails it.
    nlohmann::json query = nlohmann::json::object();
    for (const auto& [k, v] : r->queryItems) query[k] = v;
    nlohmann::json form = nlohmann::json::object();
    for (const auto& [k, v] : r->formFields) form[k] = v;
    EXPECT_EQ(query, c.query);
    EXPECT_EQ(form, c.form);
    EXPECT_EQ(r->hasHeader("Authorization"), c.authorized);
    // Unlike the token, the client id is expected on every request, including the one to the other
    // host.
    EXPECT_EQ(r->header("X-Client-ID"), engine_->clientId());
  }

  // Registration sends the credential text, never the password.
  Delivered d;
  int32_t tag = engine_->getConnectTag();
  engine_->addOnAppServiceBlock(into(d), tag);
  ASSERT_TRUE(engine_->regiterWithPhone("138", "clear-pw", "9999", tag, true));
  ASSERT_TRUE(waitFor([&] { return d.calls == 1; }));
  auto r = api_.lastRequest("/register/by_phone");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->formValue("is_temp_password"), "true");
  // The whole body is searched, so the password would be found under any field name.
  EXPECT_EQ(r->body.find("clear-pw"), std::string::npos);
  // A missing field is read as empty text and fails the check just as an empty one does.
  EXPECT_FALSE(r->formValue("encrypted_password").value_or("").empty());
}

}  // namespace
}  // namespace parlix
