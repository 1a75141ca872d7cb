// The local API service as a client sees it: recorded requests, registered
// replies, the error envelope of unknown paths and stalled requests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <httplib.h>

#include "platform/base/Json.h"
#include "platform/net/test/RawHttp.h"
#include "service/ApiServer.h"
#include "testing/AnswerCount.h"

namespace parlix::service {
namespace api_server_test {

// Runs a real ApiServer on loopback and compares what a client gets back with what the server
// recorded. Each fixture object starts its own server on a free port in SetUp, so replies, limits
// and recorded requests do not carry over between tests. A test registers replies, sends requests
// through client(), a raw exchange or dispatch(), then reads requests(), lastRequest() or
// requestCount(). Handlers run on the server's threads, so the values they share with a test are
// atomic. Clients give up on a silent server after a five second read timeout, which keeps a
// missing answer from blocking the suite.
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
  // An item with an empty file name arrives as a plain field, so "type" is read with formValue()
  // and "pic" with part(). The escape \x02 ends before "j", which is no hex digit, so the content
  // is six bytes.
  httplib::MultipartFormDataItems items = {{"type", "1", "", ""}, {"pic", "\x01\x02jpeg", "fake", "image/jpeg"}};
  ASSERT_TRUE(c.Post("/users/update/avatar", items));

  auto all = server_.requests();
  ASSERT_EQ(all.size(), 3u);

  const auto& get = all[0];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.path, "/users/show");
  EXPECT_EQ(get.query, "uid=7&name=a%20b%26c");
  // Pairs are split before they are decoded: "%26" becomes "&" inside the value. Decoding first
  // would cut the value to "a b" and leave a stray "c".
  EXPECT_EQ(get.queryValue("name"), "a b&c");
  EXPECT_EQ(get.header("x-page"), "Home");
  EXPECT_FALSE(get.hasHeader("X-Referer"));

  const auto& form = all[1];
  EXPECT_EQ(form.body, "phone=138&code=1%2B2");
  // "%2B" must decode to a plus sign; a bare "+" in a form body would mean a space.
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
  // Replies are looked up by method and path together, so the GET reply for /users/show does not
  // answer this POST.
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
  // The request runs on its own thread because Get blocks until release(). If an assertion below
  // returns early, the future's destructor waits for this thread, and the read timeout ends that
  // wait.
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
  // Recording happens before the stall, so the count is already 1 while the client still waits;
  // the zero wait below only polls that it has no answer yet.
  ASSERT_EQ(server_.requestCount("/slow"), 1u);
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  server_.release();
  EXPECT_EQ(answer.get(), 200);
}

// A test that reads what a route did waits for its answer: the request is
// recorded on arrival, the answer counted once the route has returned.
TEST_F(ApiServerTest, AnAnswerIsCountedOnceItsRouteHasReturnedNotWhenTheRequestArrives) {
  // Two flags hold the route at a known point: the handler sets `running` on entry, then loops
  // until the test sets `finish`.
  std::atomic<bool> running{false}, finish{false};
  server_.setHandler("GET", "/hold", [&](const ApiRequest&) {
    running = true;
    while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ApiReply{200, ApiServer::success().dump(), "application/json"};
  });
  // Must come after setHandler: wrapped() reports whether the route had a handler to wrap, and is
  // false for /no-such-route below.
  parlix::test::AnswerCount answered(server_, "GET", "/hold");
  ASSERT_TRUE(answered.wrapped());
  EXPECT_FALSE(parlix::test::AnswerCount(server_, "GET", "/no-such-route").wrapped());
  auto answer = std::async(std::launch::async, [port = server_.port()] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5, 0);
    auto res = c.Get("/hold");
    return res ? res->status : -1;
  });
  for (int i = 0; i < 500 && !running; ++i) answer.wait_for(std::chrono::milliseconds(10));
  // EXPECT rather than ASSERT: returning here would leave `finish` false, the handler looping and
  // the request unanswered.
  EXPECT_TRUE(running);
  EXPECT_EQ(server_.requestCount("/hold"), 1u);
  EXPECT_EQ(answered(), 0u) << "recorded and running, not yet answered";
  finish = true;
  // Waiting for the client's status first guarantees that the route has returned, so the count
  // read next is final.
  EXPECT_EQ(answer.get(), 200);
  EXPECT_EQ(answered(), 1u);
}

// Real threads: a server stopped right after it started must not hang its
// owner. The servers are leaked into the worker so a hang fails the test
// instead of blocking the suite.
TEST(ApiServerLifetimeTest, StopRightAfterStartFinishes) {
  // The worker shares ownership of the promise, so it stays valid if the test gives up first. A
  // future taken from a promise does not block in its destructor, unlike one from std::async.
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
  // No reply is registered for these paths; ASSERT_TRUE only checks that a response came back. The
  // 404 answers are recorded like others, so with a limit of 2 "/a" is dropped.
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
  // dispatch() takes its request by value, so the same object can be sent again with only its path
  // changed.
  auto reply = server_.dispatch(request);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(base::json::parse(reply.body), ApiServer::success({{"id", 7}}));
  request.path = "/nowhere";
  EXPECT_EQ(server_.dispatch(request).status, 404);
  EXPECT_EQ(server_.requestCount("/users/show"), 1u);
}

}  // namespace
}  // namespace parlix::service

namespace parlix::service {
namespace api_server_limits_test {

using namespace std::chrono_literals;

using net::test::rawHttpExchange;

// Resident memory of the whole process, test client included. The second field of statm counts
// pages, so 2500 pages of 4096 bytes give 10240000. Linux only.
size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * size_t(::sysconf(_SC_PAGESIZE));
}

// Gives /upload a 64 KiB limit and leaves /form on the lowered default of 4 KiB, so one body size
// can pass on the first and be refused on the second.
class ApiServerLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.setBodyLimit(4 * 1024);
    server_.setBodyLimit("POST", "/upload", 64 * 1024);
    server_.setHandler("POST", "/upload", [this](const ApiRequest& r) {
      // Keeps the size the route itself received, which can exceed the recorded copy's 4096 bytes.
      seen_ = r.isMultipart() ? r.part("pic")->content.size() : r.body.size();
      return ApiReply{200, "{}", "application/json"};
    });
    server_.setHandler("POST", "/form", [](const ApiRequest&) { return ApiReply{200, "{}", "application/json"}; });
    ASSERT_TRUE(server_.start());
    // Built after start(), which picks the port. Raw requests need this header because other Host
    // names are refused with 403 before the behaviour under test is reached.
    host_ = "Host: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n";
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    return c;
  }
  ApiServer server_;
  std::string host_;
  std::atomic<size_t> seen_{0};
};

// A body above its route's limit is refused: at once when its length is
// announced (nothing of it is read), as soon as it passes the limit when it
// comes in chunks; memory does not grow with what was sent.
TEST_F(ApiServerLimitsTest, BodiesAboveTheirRoutesLimitAreRefusedUnread) {
  auto c = client();
  // 40 KiB is 40960 bytes: below the 65536 of /upload, above the 4096 that /form gets.
  auto upload = c.Post("/upload", std::string(40 * 1024, 'p'), "application/octet-stream");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 200);
  EXPECT_EQ(seen_, 40u * 1024) << "the route gets the whole body";
  EXPECT_EQ(server_.lastRequest("/upload")->body.size(), ApiServer::kRecordedBodyBytes)
      << "the recorder keeps its head";
  EXPECT_EQ(c.Post("/form", std::string(40 * 1024, 'f'), "application/x-www-form-urlencoded")->status, 413);

  const auto began = std::chrono::steady_clock::now();
  std::string announced = rawHttpExchange(server_.port(),
                                      "POST /upload HTTP/1.1\r\n" + host_ + "Content-Length: 20000000\r\n\r\n", 3);
  EXPECT_TRUE(announced.starts_with("HTTP/1.1 413")) << announced;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << "refused before the body";

  const size_t before = residentBytes();
  std::string chunked = rawHttpExchange(server_.port(), "POST /upload HTTP/1.1\r\n" + host_ +
                                                        "Transfer-Encoding: chunked\r\n\r\n",
                                    5, 20 * 1024 * 1024);
  // An empty reply also counts as a refusal: when a server closes while the client is still
  // sending, the connection may be reset and the 413 lost.
  EXPECT_TRUE(chunked.empty() || chunked.starts_with("HTTP/1.1 413")) << chunked.substr(0, 40);
  // The allowance of 8 MiB is well below the 20 MiB body, so buffering it whole would show.
  EXPECT_LT(residentBytes(), before + 8 * 1024 * 1024) << "the chunks were kept";
  // The one recorded request is the accepted 40 KiB upload; refused ones are not recorded.
  EXPECT_EQ(server_.requestCount("/upload"), 1u) << "nothing reached the route";
  // Methods without a counting reader take no chunks at all.
  for (const char* method : {"GET", "DELETE", "PATCH"}) {
    std::string reply = rawHttpExchange(server_.port(), std::string(method) + " /upload HTTP/1.1\r\n" + host_ +
                                                           "Transfer-Encoding: chunked\r\n\r\n",
                                        5, 4 * 1024 * 1024);
    // 411 asks for a Content-Length. These three bodies total 12 MiB, so keeping them would break
    // the 8 MiB bound below.
    EXPECT_TRUE(reply.empty() || reply.starts_with("HTTP/1.1 411")) << method << ": " << reply.substr(0, 40);
  }
  EXPECT_LT(residentBytes(), before + 8 * 1024 * 1024) << "chunks of other methods were kept";
}

// An encoded body is refused on its headers: a small gzip body is never
// inflated into a large one.
TEST_F(ApiServerLimitsTest, EncodedBodiesAreRefusedBeforeInflating) {
  const auto began = std::chrono::steady_clock::now();
  std::string reply = rawHttpExchange(server_.port(),
                                  "POST /upload HTTP/1.1\r\n" + host_ +
                                      "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n",
                                  3);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 415")) << reply;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(ApiServerLimitsTest, OnlyLoopbackHostNamesAreAnsweredAndNothingIsSniffed) {
  auto c = client();
  auto own = c.Post("/form", "a=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  EXPECT_EQ(own->get_header_value("X-Content-Type-Options"), "nosniff");
  // 404 shows that the localhost name was accepted: /form has a POST handler only, so the GET got
  // as far as the route lookup. A refused Host gives 403.
  EXPECT_EQ(c.Get("/form", {{"Host", "localhost:" + std::to_string(server_.port())}})->status, 404);
  auto rebound = c.Get("/form", {{"Host", "attacker.example"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(rebound->get_header_value("X-Content-Type-Options"), "nosniff");
}

// Clients that trickle their headers hold no worker a normal request needs.
TEST_F(ApiServerLimitsTest, ANormalRequestIsAnsweredWhileSlowClientsTrickle) {
  server_.setReply("GET", "/common/config", ApiServer::success());
  std::atomic<bool> stop{false};
  std::vector<std::thread> slow;
  for (int i = 0; i < 30; ++i) {
    // Each thread sends a request head without its closing blank line, then one more header every
    // 300 ms, so the request never completes. MSG_NOSIGNAL turns a connection closed by the server
    // into a failed send, which ends the loop instead of killing the process.
    slow.emplace_back([&] {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(server_.port());
      ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string head = "GET /common/config HTTP/1.1\r\n" + host_;
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        while (!stop && ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) > 0) std::this_thread::sleep_for(300ms);
      }
      ::close(fd);
    });
  }
  // Gives the slow clients time to connect, so the timed request competes with them.
  std::this_thread::sleep_for(300ms);
  auto c = client();
  const auto began = std::chrono::steady_clock::now();
  auto r = c.Get("/common/config");
  const auto took = std::chrono::steady_clock::now() - began;
  // Stop and join before any ASSERT: an early return would destroy joinable threads, which calls
  // std::terminate. The time was taken above, so the joins do not count towards it.
  stop = true;
  for (auto& t : slow) t.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(took, 1s);
}

}  // namespace api_server_limits_test
}  // namespace parlix::service
