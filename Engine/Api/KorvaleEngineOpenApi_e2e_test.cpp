// The open-API and message families on the real engine against the local HTTP
// service: the Weibo two-step post (token through the dispatcher, then the
// post over the engine's own client), Weibo reads, the gzip phone-book match
// and the picture upload.

#include <gtest/gtest.h>

#include "Engine/Api/test/Gunzip.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "platform/base/Json.h"
#include "service/ApiServer.h"

namespace parlix {
namespace korvale_engine_open_api_e2e_test {

using Json = nlohmann::json;
using service::ApiRequest;
using service::ApiServer;

// One local server plays both Weibo and the service's HTTP hosts, while requests the dispatcher
// hands to the SDK land in sent_ and wait there for a hand-made answer. A test can therefore hold
// a post between its two steps and look at either side.
class OpenApiEndToEndTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(server_.start());
    const std::string base = server_.baseUrl();
    // The server has to be running before its address can go into the settings, and the settings
    // have to be in place before the engine is made. Weibo's two hosts may point here because a
    // loopback host need not be HTTPS.
    DeploymentSettings::overrideForTests(
        {{"platforms",
          {{"1",
            {{"imageBaseUrl", base}, {"apiBaseUrlWithPort", base}, {"engineApiBaseUrl", base}, {"historyBaseUrl", base}}}}},
         {"weibo", {{"apiBaseUrl", base}, {"uploadBaseUrl", base}, {"appKey", "1234567890"}}}});
    apiEngine_ = KorvaleEngine::make(recordingEngineOptions(sent_));
    ASSERT_EQ(apiEngine_->apiBaseUrlWithPort(), base);
  }
  void TearDown() override {
    // Teardown runs in the reverse order of setup: the engine is let go while its server still
    // answers, and the base fixture goes last.
    apiEngine_.reset();
    server_.stop();
    EngineTest::TearDown();
  }

  // Waits (in real time) for the block of `tag` to run.
  std::vector<test::BlockCall> awaitBlock(int32_t tag) {
    std::vector<test::BlockCall> calls;
    // A wait that runs out only records a failure and returns an empty vector, so callers assert
    // the size before they read calls[0].
    apiEngine_->addOnAppServiceBlock(recorder(calls), tag);
    EXPECT_TRUE(env_.runUntil([&] { return !calls.empty(); }));
    return calls;
  }
  // Answers the token request the dispatcher handed to the SDK.
  void answerTokenRequest(const std::optional<std::string>& reply, const std::optional<base::Error>& error) {
    // A fatal assertion leaves only this helper, not the test, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].url, "/weiboport/get_token");
    EXPECT_EQ(sent_[0].method, "GET");
    // The answer goes back under the tag of the token request, not the caller's; that is what sets
    // off the second step.
    apiEngine_->onShortResponse(nullptr, reply, sent_[0].tag, error);
  }
  static void expectNoServiceHeaders(const ApiRequest& r) {
    EXPECT_FALSE(r.hasHeader("X-Client-ID"));
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("X-WVersion"));
  }

  ApiServer server_;
  std::shared_ptr<KorvaleEngine> apiEngine_;
};

TEST_F(OpenApiEndToEndTest, StatusPostCarriesTheTokenFromTheService) {
  server_.setReply("POST", "/2/statuses/update.json", Json{{"id", 3456}});
  const int32_t tag = apiEngine_->getConnectTag();
  EXPECT_TRUE(apiEngine_->weiboStatusesUpdateWithParam(Json{{"status", "晚饭 & more"}}, tag, nullptr));
  // Gives a post sent too early the chance to show up; without this the zero below would prove
  // little.
  env_.runUntilIdle();
  EXPECT_EQ(server_.requestCount(), 0u) << "nothing goes to Weibo before the token";

  ASSERT_NO_FATAL_FAILURE(answerTokenRequest(R"({"apistatus":1,"result":{"access_token":"wb-tok"}})", std::nullopt));
  auto calls = awaitBlock(tag);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].reply);
  EXPECT_EQ((*calls[0].reply)["id"], 3456);

  auto post = server_.lastRequest("/2/statuses/update.json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->method, "POST");
  // The "&" tests the form encoding: sent raw, it would cut the value off after "晚饭 " and start a
  // new field, which the field count below would also catch.
  EXPECT_EQ(post->formValue("status"), "晚饭 & more");
  EXPECT_EQ(post->formValue("access_token"), "wb-tok");
  EXPECT_EQ(post->formFields.size(), 2u);
  expectNoServiceHeaders(*post);
}

TEST_F(OpenApiEndToEndTest, StatusPostWithAFailedTokenRequestGoesOutWithoutToken) {
  server_.setReply("POST", "/2/statuses/upload.json", Json{{"error", "auth faild!"}, {"error_code", 21301}});
  const int32_t tag = apiEngine_->getConnectTag();
  const base::Data jpeg = {0xff, 0xd8, 0xff, 0xe0};
  apiEngine_->weiboStatusesUpdateWithParam(Json{{"status", "pic"}}, &jpeg, tag, nullptr);
  // An error without a reply leaves no token to find, yet the second step must still run.
  ASSERT_NO_FATAL_FAILURE(answerTokenRequest(std::nullopt, base::Error::make("Short Request timeout", 504, "")));
  auto calls = awaitBlock(tag);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].reply) << "Weibo's refusal arrives as an ordinary reply";
  EXPECT_EQ((*calls[0].reply)["error_code"], 21301);

  auto post = server_.lastRequest("/2/statuses/upload.json");
  ASSERT_TRUE(post);
  ASSERT_TRUE(post->isMultipart());
  EXPECT_EQ(post->param("status"), "pic");
  // The field is left out altogether rather than sent empty.
  EXPECT_FALSE(post->param("access_token"));
  const ApiRequest::Part* pic = post->part("pic");
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->fileName, "file");
  EXPECT_EQ(pic->content, std::string("\xff\xd8\xff\xe0", 4));
  expectNoServiceHeaders(*post);
}

TEST_F(OpenApiEndToEndTest, UserReadGoesStraightToWeiboWithTheAppKey) {
  server_.setReply("GET", "/2/users/show_batch.json", Json{{"users", Json::array()}});
  // Reads take the token stored on the engine, so this has to come before the call.
  apiEngine_->setWbToken("stored-wb");
  const int32_t tag = apiEngine_->getConnectTag();
  apiEngine_->weiboUsersShowBatchWithUids({"11", "22"}, tag);
  auto calls = awaitBlock(tag);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].reply);
  // An empty list proves that a read has one step only: no token was asked of the service.
  EXPECT_TRUE(sent_.empty());

  auto read = server_.lastRequest("/2/users/show_batch.json");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->method, "GET");
  // The whole parameter set is compared, so an extra parameter fails the test as well. The two ids
  // arrive joined by a comma in one value.
  EXPECT_EQ(read->params(), (Json{{"access_token", "stored-wb"}, {"source", "1234567890"}, {"uids", "11,22"},
                                  {"trim_status", "1"}}));
  expectNoServiceHeaders(*read);
}

TEST_F(OpenApiEndToEndTest, PhoneBookMatchUploadsTheCompressedContacts) {
  server_.setReply("POST", "/contact/matchgzip", ApiServer::success({{"matched", Json::array()}}));
  const int32_t tag = apiEngine_->getConnectTag();
  EXPECT_TRUE(apiEngine_->phoneBookMatchWithPhones({"13800000001", "13900000002"}, {"Ann", "Bo"}, tag, nullptr));
  auto calls = awaitBlock(tag);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].reply);
  EXPECT_EQ((*calls[0].reply)["apistatus"], 1);

  auto upload = server_.lastRequest("/contact/matchgzip");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->method, "POST");
  const ApiRequest::Part* part = upload->part("contactszip");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->fileName, "file");
  // The body is compared as parsed JSON, so neither key order nor the exact compressed bytes
  // matter.
  auto body = base::json::parse(test::gunzip(part->content));
  ASSERT_TRUE(body);
  // The order of the array does count: Ann's number comes first because it was passed first, and
  // each name sits with the phone at its own position.
  EXPECT_EQ(*body, (Json{{"contacts", {{{"tel", "13800000001"}, {"mark", "Ann"}}, {{"tel", "13900000002"}, {"mark", "Bo"}}}}}));
  EXPECT_EQ(upload->header("X-Client-ID"), apiEngine_->clientId()) << "the service's own host gets its headers";
}

TEST_F(OpenApiEndToEndTest, PictureUploadGoesToTheImageHost) {
  server_.setReply("POST", "/weiphoto/upload_pic", ApiServer::success({{"pid", "p-1"}}));
  const int32_t tag = apiEngine_->getConnectTag();
  EXPECT_TRUE(apiEngine_->uploadPicWithData(base::Data{'G', 'I', 'F'}, "local-7", tag, nullptr));
  auto calls = awaitBlock(tag);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].reply);

  auto upload = server_.lastRequest("/weiphoto/upload_pic");
  ASSERT_TRUE(upload);
  // The caller's own picture id travels in the same upload as the picture, in a part beside it.
  EXPECT_EQ(upload->param("picId"), "local-7");
  const ApiRequest::Part* pic = upload->part("pic");
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->content, "GIF");
}

}  // namespace
}  // namespace parlix
