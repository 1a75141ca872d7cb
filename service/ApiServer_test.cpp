// The local API service as a client sees it: recorded requests, registered
// replies, the error envelope of unknown paths and stalled requests.

#include <gtest/gtest.h>

#include <future>

#include <httplib.h>

#include "platform/base/Json.h"
#include "service/ApiServer.h"

namespace parlix::service {
namespace {

class ApiServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    return c;
  }
  ApiServer server_;
};

TEST_F(ApiServerTest, RecordsQueryFormAndMultipartRequestsAsSent) {
  auto c = client();
  ASSERT_TRUE(c.Get("/users/show?uid=7&name=a%20b%26c", {{"X-Page", "Home"}}));
  ASSERT_TRUE(c.Post("/register/by_phone", "phone=138&code=1%2B2", "application/x-www-form-urlencoded"));
  httplib::MultipartFormDataItems items = {{"type", "1", "", ""}, {"pic", "\x01\x02jpeg", "fake", "image/jpeg"}};
  ASSERT_TRUE(c.Post("/users/update/avatar", items));

  auto all = server_.requests();
  ASSERT_EQ(all.size(), 3u);

  const auto& get = all[0];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.path, "/users/show");
  EXPECT_EQ(get.query, "uid=7&name=a%20b%26c");
  EXPECT_EQ(get.queryValue("name"), "a b&c");
  EXPECT_EQ(get.header("x-page"), "Home");
  EXPECT_FALSE(get.hasHeader("X-Referer"));

  const auto& form = all[1];
  EXPECT_EQ(form.body, "phone=138&code=1%2B2");
  EXPECT_EQ(form.formValue("code"), "1+2");
  EXPECT_EQ(form.param("phone"), "138");
  EXPECT_EQ(form.params(), (nlohmann::json{{"phone", "138"}, {"code", "1+2"}}));

  const auto& upload = all[2];
  ASSERT_TRUE(upload.isMultipart());
  EXPECT_EQ(upload.formValue("type"), "1");
  ASSERT_NE(upload.part("pic"), nullptr);
  EXPECT_EQ(upload.part("pic")->fileName, "fake");
  EXPECT_EQ(upload.part("pic")->contentType, "image/jpeg");
  EXPECT_EQ(upload.part("pic")->content, "\x01\x02jpeg");
  EXPECT_EQ(server_.lastRequest("/users/show")->path, "/users/show");
  EXPECT_EQ(server_.requestCount("/nothing"), 0u);
}

TEST_F(ApiServerTest, AnswersByMethodAndPathAndUnknownOnesWithTheErrorEnvelope) {
  server_.setReply("GET", "/users/show", ApiServer::success({{"id", 7}}));
  server_.setRawReply("GET", "/ios/checkVersion.txt", "2.0.1");
  server_.setHandler("POST", "/echo", [](const ApiRequest& r) {
    return ApiReply{200, base::json::write(ApiServer::success(r.params())), "application/json"};
  });
  auto c = client();

  auto shown = c.Get("/users/show");
  ASSERT_TRUE(shown);
  EXPECT_EQ(base::json::parse(shown->body), ApiServer::success({{"id", 7}}));
  EXPECT_EQ(c.Get("/ios/checkVersion.txt")->body, "2.0.1");
  EXPECT_EQ(base::json::parse(c.Post("/echo", "a=1", "application/x-www-form-urlencoded")->body),
            ApiServer::success({{"a", "1"}}));

  // The same path with another method, and a path nobody registered.
  std::vector<httplib::Result> unanswered;
  unanswered.push_back(c.Post("/users/show", "", "text/plain"));
  unanswered.push_back(c.Get("/nowhere"));
  for (const auto& res : unanswered) {
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    auto body = base::json::parse(res->body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["apistatus"], 0);
    EXPECT_EQ((*body)["result"]["error_code"], "404");
    EXPECT_TRUE((*body)["result"]["error"].is_string());
  }
}

TEST_F(ApiServerTest, StalledRequestIsRecordedAndAnsweredOnlyAfterRelease) {
  server_.setReply("GET", "/slow", ApiServer::success());
  server_.stall("GET", "/slow");
  auto answer = std::async(std::launch::async, [port = server_.port()] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5, 0);
    auto res = c.Get("/slow");
    return res ? res->status : -1;
  });
  // Real network: wait for the request to arrive, not for a fixed time.
  for (int i = 0; i < 500 && server_.requestCount("/slow") == 0; ++i) {
    std::this_thread::yield();
    answer.wait_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server_.requestCount("/slow"), 1u);
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  server_.release();
  EXPECT_EQ(answer.get(), 200);
}

// Real threads: a server stopped right after it started must not hang its
// owner. The servers are leaked into the worker so a hang fails the test
// instead of blocking the suite.
TEST(ApiServerLifetimeTest, StopRightAfterStartFinishes) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([done] {
    for (int i = 0; i < 50; ++i) {
      auto* server = new ApiServer;
      if (!server->start()) continue;
      server->stop();
      delete server;
    }
    done->set_value();
  }).detach();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST_F(ApiServerTest, KeepsOnlyTheNewestRequestsUpToTheLimit) {
  EXPECT_EQ(server_.requests().size(), 0u);
  server_.setRequestLimit(2);
  auto c = client();
  for (const char* path : {"/a", "/b", "/c"}) ASSERT_TRUE(c.Get(path));
  auto kept = server_.requests();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].path, "/b");
  EXPECT_EQ(kept[1].path, "/c");
  // Lowering the limit drops the oldest at once.
  server_.setRequestLimit(1);
  EXPECT_EQ(server_.lastRequest()->path, "/c");
  EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(ApiServerTest, DispatchAnswersAndRecordsWithoutTheNetwork) {
  server_.setReply("GET", "/users/show", ApiServer::success({{"id", 7}}));
  ApiRequest request;
  request.method = "GET";
  request.path = "/users/show";
  auto reply = server_.dispatch(request);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(base::json::parse(reply.body), ApiServer::success({{"id", 7}}));
  request.path = "/nowhere";
  EXPECT_EQ(server_.dispatch(request).status, 404);
  EXPECT_EQ(server_.requestCount("/users/show"), 1u);
}

}  // namespace
}  // namespace parlix::service
