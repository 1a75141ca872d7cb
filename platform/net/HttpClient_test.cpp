/*
 * Exercises HttpClient over real loopback connections to a test HTTP server, with one check of
 * HttpHeaders on its own. A test registers its handlers, starts the server, sends a request and
 * pumps the test thread's queues until the completion has filled an Outcome, which it then
 * inspects. Handlers run on the server's threads and completions on the test thread, so state that
 * both touch is atomic, locked, or read after the response that follows the write. Tests that hold
 * a request in flight block its handler, and the fixture's teardown opens the shared gate before
 * it drops the client and stops the server.
 */
#include "platform/net/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/test/TestHttpServer.h"

namespace parlix::net {
namespace http_client_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::Gate;
using test::TestHttpServer;

// What a request's completion delivered. The count, rather than a flag, lets a test catch a
// completion that runs twice; at zero the other two fields still hold their defaults.
struct Outcome {
  int calls = 0;
  HttpResponse response;
  std::optional<base::Error> error;
};

std::string gzip(const std::string& text) {
  z_stream zs{};
  // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of its own
  // wrapper, which is the format Content-Encoding: gzip announces.
  EXPECT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The worst-case size is reserved up front so that one deflate call can finish the stream; the
  // string is cut to the bytes really written afterwards. deflateBound needs the initialised
  // stream, as its answer depends on the settings above.
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  // zlib's input pointer is not const by default, though deflate only reads through it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A bound but never listening socket: connecting to its port is refused,
// and no other process can take the port while the test runs.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Zero asks the kernel for any free port. bind leaves addr unchanged, so getsockname below has
    // to read back which port was chosen.
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  // Closing gives the port up, so the object must outlive the requests that are meant to be
  // refused.
  ~RefusingPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Gives each test its own client and a server with a few common routes. The server is not started
// here, so a test can add routes first and must call start itself.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Echo: method, one request header and the body come back.
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Echo-Header", req.get_header_value("X-Test"));
      res.set_header("X-Content-Type", req.get_header_value("Content-Type"));
      res.set_content(req.body, "application/octet-stream");
    };
    // httplib also answers HEAD from the Get handlers, which the HEAD test relies on.
    server->Get("/echo", echo);
    server->Post("/echo", echo);
    server->Put("/echo", echo);
    server->Delete("/echo", echo);
    server->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    // set_redirect answers 302 unless told otherwise, and the relative Location has to be resolved
    // against the request's URL.
    server->Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/echo");
    });
  }

  // Sends and runs the test thread's queues until the completion arrived.
  Outcome fetch(HttpRequest request, std::shared_ptr<base::Queue> queue = nullptr) {
    Outcome out;
    client->send(std::move(request), std::move(queue), [&](HttpResponse r, std::optional<base::Error> e) {
      ++out.calls;
      out.response = std::move(r);
      out.error = std::move(e);
    });
    // Waiting for more than zero calls, not exactly one, lets a doubled completion end the wait
    // and show up in the caller's check. ASSERT_TRUE cannot be used here, since it returns nothing
    // from a function that must return an Outcome.
    EXPECT_TRUE(env.runUntil([&] { return out.calls > 0; }));
    return out;
  }

  // Handlers still blocked finish here, before the test's state goes away.
  // The client goes first, closing its connections, so the server's workers
  // are not left waiting on them.
  void TearDown() override {
    release.open();
    // Resetting an empty pointer does nothing, so the test that destroys its client itself can
    // share this teardown.
    client.reset();
    server.stop();
  }

  // Declared first and therefore destroyed last, after the client and the server.
  base::test::TaskEnvironment env;
  // Handlers that block wait on this; it outlives the server. Handlers use
  // only fixture members or what they own, since a failed assertion can end
  // the test while they still run.
  Gate release;
  // Handlers raise this on a server thread and the test polls it, hence the atomic. It tells a
  // test that a request has reached its handler and is not merely queued in the client.
  std::atomic<int> started{0};
  TestHttpServer server;
  std::unique_ptr<HttpClient> client = std::make_unique<HttpClient>();
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReportsBytes) {
  ASSERT_TRUE(server.start());
  struct Case {
    HttpMethod method;
    std::string body;
    std::string expectedMethod;
  };
  // The length of 13 keeps the zero byte in the second case: 6 characters, the zero, then 6 more.
  // Built from the literal alone, the string would end after "hello ".
  const Case cases[] = {
      {HttpMethod::Get, "", "GET"},
      {HttpMethod::Post, std::string("hello \0 world", 13), "POST"},
      {HttpMethod::Post, "", "POST"},
      {HttpMethod::Put, std::string(200000, 'p'), "PUT"},  // large enough for several writes
      {HttpMethod::Delete, "gone", "DELETE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedMethod + " with " + std::to_string(c.body.size()) + " bytes");
    HttpRequest r;
    r.method = c.method;
    r.url = server.url("/echo");
    r.headers.add("X-Test", "value 1");
    r.headers.add("Content-Type", "application/x-test");
    r.body = base::dataFromString(c.body);
    Outcome out = fetch(r);
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.response.statusCode, 200);
    EXPECT_EQ(out.response.headers.value("x-method"), c.expectedMethod);  // lookup ignores case
    EXPECT_EQ(out.response.headers.value("X-ECHO-HEADER"), "value 1");
    // The content type is left open for a GET, but the POST with an empty body must still send it.
    if (c.method != HttpMethod::Get) {
      EXPECT_EQ(out.response.headers.value("X-Content-Type"), "application/x-test");
    }
    EXPECT_EQ(out.response.bodyString(), c.body);
    EXPECT_EQ(out.response.url, server.url("/echo"));

    // Request line + headers + body went out; status line + headers + body came back.
    const int64_t size = static_cast<int64_t>(c.body.size());
    // The limits pin down what the counters include. For the 200000 byte PUT the count must lie
    // from 200041 to 201023: less would mean the head was left out, and counting the body twice
    // would go far beyond.
    EXPECT_GT(out.response.requestBytes, size + 40);
    EXPECT_LT(out.response.requestBytes, size + 1024);
    EXPECT_GT(out.response.responseBytes, size + 40);
    EXPECT_LT(out.response.responseBytes, size + 1024);
  }
}

TEST_F(HttpClientTest, HeadReturnsHeadersWithoutBody) {
  ASSERT_TRUE(server.start());
  HttpRequest r = HttpRequest::get(server.url("/echo"));
  r.method = HttpMethod::Head;
  r.headers.add("X-Test", "head");
  Outcome out = fetch(r);
  ASSERT_FALSE(out.error) << *out.error;
  EXPECT_EQ(out.response.statusCode, 200);
  // The echoed method shows that the server really saw HEAD, not a GET whose body was thrown away
  // by the client.
  EXPECT_EQ(out.response.headers.value("X-Method"), "HEAD");
  EXPECT_TRUE(out.response.body.empty());
}

// A 404 is a completed exchange, so it arrives as a response without an error. The response's url
// names the page that finally answered: /echo once the redirect is followed, /redirect when the
// 302 is itself the result.
TEST_F(HttpClientTest, StatusesAndRedirectsAreResultsNotErrors) {
  ASSERT_TRUE(server.start());
  struct Case {
    std::string path;
    bool followRedirects;
    int status;
    std::string finalPath;
  };
  const Case cases[] = {
      {"/missing", true, 404, "/missing"},
      {"/redirect", true, 200, "/echo"},
      {"/redirect", false, 302, "/redirect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.followRedirects ? " following" : " not following"));
    HttpRequest r = HttpRequest::get(server.url(c.path));
    r.followRedirects = c.followRedirects;
    Outcome out = fetch(r);
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.response.statusCode, c.status);
    EXPECT_EQ(out.response.url, server.url(c.finalPath));
    if (c.status == 302) {
      EXPECT_EQ(out.response.headers.value("Location"), "/echo");
    } else {
      // Only the final response's headers are kept.
      EXPECT_FALSE(out.response.headers.has("Location"));
    }
  }
}

TEST_F(HttpClientTest, FormFieldsArePercentEncoded) {
  server->Post("/form", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_param_value("a b") + "|" + req.get_param_value("text") + "|" +
                        req.get_header_value("Content-Type"),
                    "text/plain");
  });
  ASSERT_TRUE(server.start());
  HttpRequest r;
  r.method = HttpMethod::Post;
  r.url = server.url("/form");
  // These values hold characters with a meaning in a form body, along with multi-byte UTF-8. Left
  // unescaped, "x&y=z" would reach the server as the value "x" and a second field y.
  r.formFields = {{"a b", "x&y=z"}, {"text", "你好 100%"}};
  Outcome out = fetch(r);
  ASSERT_FALSE(out.error) << *out.error;
  // The test adds no Content-Type, so the one echoed here has to come from the client's handling
  // of formFields.
  EXPECT_EQ(out.response.bodyString(), "x&y=z|你好 100%|application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, MultipartUploadIsParsedByTheServer) {
  // Written on a server thread and read once fetch has returned, by which time the response sent
  // after the write has arrived.
  std::string seen;
  server->Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
    if (!req.is_multipart_form_data()) {
      res.status = 400;
      return;
    }
    auto photo = req.get_file_value("photo");
    auto caption = req.get_file_value("caption");
    seen = photo.filename + "|" + photo.content_type + "|" + std::to_string(photo.content.size()) + "|" +
           caption.content + "|" + caption.filename;
    res.set_content(photo.content, "application/octet-stream");
  });
  ASSERT_TRUE(server.start());

  base::Data picture(70000);
  // Stepping by 7 runs through all 256 byte values before it repeats, so zeros, carriage returns
  // and line feeds must all survive the multipart framing.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
  HttpRequest r;
  r.method = HttpMethod::Post;
  r.url = server.url("/upload");
  r.multipart = {MultipartPart::field("caption", "at the lake"),
                 MultipartPart::file("photo", picture, "lake.jpg", "image/jpeg")};
  Outcome out = fetch(r);
  ASSERT_FALSE(out.error) << *out.error;
  EXPECT_EQ(out.response.statusCode, 200);
  // The bar at the end means the caption came without a file name, so it was sent as a plain field
  // and not as a file.
  EXPECT_EQ(seen, "lake.jpg|image/jpeg|70000|at the lake|");
  EXPECT_EQ(out.response.body, picture);
}

TEST_F(HttpClientTest, GzipBodyIsDecodedOnlyWhenAccepted) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 10) + " of a compressible body\n";
  const std::string packed = gzip(text);
  // The sizes must lie far apart for the byte counts below to tell packed from plain traffic. The
  // text is 2000 lines of 30 bytes, 60000 in all, so packed stays under 6000 and an accepted
  // response under 7024.
  ASSERT_LT(packed.size() * 10, text.size());
  server->Get("/text", [&](const httplib::Request& req, httplib::Response& res) {
    // Reflecting the request header lets the test see what the client offered in either mode.
    res.set_header("X-Accept-Encoding", req.get_header_value("Accept-Encoding"));
    if (req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(packed, "application/octet-stream");  // not a type the server would compress itself
    } else {
      res.set_content(text, "application/octet-stream");
    }
  });
  ASSERT_TRUE(server.start());

  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepting gzip" : "not accepting gzip");
    HttpRequest r = HttpRequest::get(server.url("/text"));
    r.acceptGzip = accept;
    Outcome out = fetch(r);
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.response.bodyString(), text);
    if (accept) {
      EXPECT_THAT(out.response.headers.value("X-Accept-Encoding"), HasSubstr("deflate"));
      // The header is kept as the server sent it although the body is already decoded, so its
      // presence does not tell a caller to decode again.
      EXPECT_EQ(out.response.headers.value("Content-Encoding"), "gzip");
      // Traffic counts what crossed the wire, not the decoded size.
      EXPECT_LT(out.response.responseBytes, static_cast<int64_t>(packed.size()) + 1024);
    } else {
      // value() gives the same empty string for an empty and a missing field; either way the
      // client offered no encoding.
      EXPECT_EQ(out.response.headers.value("X-Accept-Encoding"), "");
      EXPECT_GT(out.response.responseBytes, static_cast<int64_t>(text.size()));
    }
  }
}

TEST_F(HttpClientTest, TransportFailuresUseUrlErrorCodes) {
  server->Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
    // Outlasts the 0.3 second timeout given to this request below; the gate cuts the wait short at
    // teardown.
    release.wait(2.0);
    res.set_content("late", "text/plain");
  });
  ASSERT_TRUE(server.start());
  RefusingPort refusing;

  struct Case {
    std::string name;
    std::string url;
    int code;
  };
  // The .invalid domain is reserved and does not resolve. The last URL lacks the bracket that
  // closes its IPv6 address; it and the file URL share one general code, while the network
  // failures each have their own.
  const Case cases[] = {
      {"time-out", server.url("/slow"), kURLErrorTimedOut},
      {"refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/", kURLErrorCannotConnectToHost},
      {"unknown host", "http://nowhere.invalid/", kURLErrorCannotFindHost},
      {"not a web URL", "file:///etc/hostname", kURLErrorUnknown},
      {"malformed URL", "http://[::1/", kURLErrorUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r = HttpRequest::get(c.url);
    // Only the slow page is meant to time out; a loaded resolver may take longer than that.
    r.timeout = c.code == kURLErrorTimedOut ? 0.3 : 20;
    Outcome out = fetch(r);
    // An ASSERT rather than an EXPECT, since the lines below dereference the optional.
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain, kURLErrorDomain);
    EXPECT_EQ(out.error->code, c.code);
    EXPECT_FALSE(out.error->description.empty());
    EXPECT_EQ(out.calls, 1);
  }
}

TEST_F(HttpClientTest, BodiesOverTheirBoundEndTheTransfer) {
  const std::string body(10000, 'b');
  server->Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  // No declared length: the bound is found while the body arrives.
  server->Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      // httplib calls this repeatedly with the offset reached so far. The 10000 bytes go out in
      // ten pieces of 1000, and the call at offset 10000 ends the stream. A failed write returns
      // false, which stops the provider when the client has hung up.
      if (offset < body.size()) return sink.write(body.data() + offset, std::min<size_t>(1000, body.size() - offset));
      sink.done();
      return true;
    });
  });
  server->Get("/redirect-with-body", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/echo");
    res.set_content(body, "text/plain");
  });
  ASSERT_TRUE(server.start());
  struct Case {
    std::string path;
    // Zero sets no limit, as the 10000 byte body passes under it. The bound itself is still
    // allowed: the same body fits 10000 and fails 9999.
    int64_t bound;
    bool followRedirects;
    bool fits;
  };
  // A followed redirect's own body is dropped, so it does not count.
  const Case cases[] = {
      {"/sized", 0, true, true},        {"/sized", 10000, true, true},
      {"/sized", 9999, true, false},    {"/chunked", 10000, true, true},
      {"/chunked", 5000, true, false},  {"/redirect-with-body", 100, true, true},
      // Not followed, the redirect's body is the response's body.
      {"/redirect-with-body", 100, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.bound));
    HttpRequest r = HttpRequest::get(server.url(c.path));
    r.maxBodyBytes = c.bound;
    r.followRedirects = c.followRedirects;
    // With no encoding in play, the bytes that arrive and the bytes of the body are the same
    // number, so the table's bounds are unambiguous.
    r.acceptGzip = false;
    Outcome out = fetch(r);
    if (c.fits) {
      EXPECT_FALSE(out.error) << out.error->description;
    } else {
      ASSERT_TRUE(out.error);
      EXPECT_EQ(out.error->code, kURLErrorDataLengthExceedsMaximum);
      // Part of the body may be handed over with the error, but not more than the bound.
      EXPECT_LE(static_cast<int64_t>(out.response.body.size()), c.bound);
    }
  }
}

TEST_F(HttpClientTest, LogsNameTheTargetButNeverQueriesHeadersOrBodies) {
  ASSERT_TRUE(server.start());
  RefusingPort refusing;
  base::Log::addCaptureSink();
  base::Log::clearCaptured();
  // The lowest level brings the most detailed lines into the capture as well.
  base::Log::setMinLevel(base::LogLevel::verbose);
  const std::string targets[] = {server.url("/echo"),
                                 "http://127.0.0.1:" + std::to_string(refusing.port()) + "/echo"};
  for (const auto& target : targets) {
    // The query, body and header values share the word SECRET, so one search per line below finds
    // a leak of any of them.
    HttpRequest r = HttpRequest::post(target + "?token=QUERYSECRET", base::dataFromString("password=BODYSECRET"));
    r.headers.add("Authorization", "Bearer HEADERSECRET");
    // The outcome is ignored on purpose: one target answers and the other refuses, and the logging
    // of both paths is what counts.
    fetch(r);
  }
  // The lines are copied and the log is reset before the first check, because its level and sink
  // are global and would carry over into later tests.
  std::vector<std::string> lines = base::Log::capturedLines();
  base::Log::setMinLevel(base::LogLevel::info);
  base::Log::removeCaptureSink();

  int mentions = 0;
  for (const auto& line : lines) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("SECRET")));
    // The expected text has the method, host and path but no port, and it stops before the query.
    if (line.find("POST 127.0.0.1/echo") != std::string::npos) ++mentions;
  }
  EXPECT_GE(mentions, 1);  // the refused request at least
}

TEST_F(HttpClientTest, HeaderFieldsThatWouldForgeLinesAreRefused) {
  std::atomic<int> hits{0};
  server->Get("/count", [&](const httplib::Request&, httplib::Response&) { ++hits; });
  ASSERT_TRUE(server.start());
  // A line break in a value would start a header line of its own, and a space, a colon or nothing
  // at all cannot make a valid name. The length of 3 keeps the zero byte inside the second value.
  const std::pair<std::string, std::string> bad[] = {
      {"X-Test", "a\r\nX-Injected: 1"},
      {"X-Test", std::string("a\0b", 3)},
      {"X-Te st", "v"},
      {"X-Test:", "v"},
      {"", "v"},
  };
  for (const auto& [name, value] : bad) {
    SCOPED_TRACE(name);
    HttpRequest r = HttpRequest::get(server.url("/count"));
    r.headers.add(name, value);
    Outcome out = fetch(r);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, kURLErrorUnknown);
  }
  // No hits means the client stopped these requests itself, rather than the server turning them
  // down.
  EXPECT_EQ(hits.load(), 0);
}

TEST_F(HttpClientTest, CancelDeliversCancelledOnceForRunningAndWaitingRequests) {
  server->Get("/block", [this](const httplib::Request&, httplib::Response& res) {
    ++started;
    release.wait(5.0);
    res.set_content("done", "text/plain");
  });
  ASSERT_TRUE(server.start());
  // With a single slot the first request runs and the second has to wait, so the cancels below
  // meet one request in each state.
  client->setMaxConcurrent(1);

  Outcome running, waiting;
  // Makes a completion that fills the given Outcome. fetch would not do here, as it waits for one
  // request to finish before the next could be sent.
  auto record = [](Outcome& o) {
    return [&o](HttpResponse r, std::optional<base::Error> e) {
      ++o.calls;
      o.response = std::move(r);
      o.error = std::move(e);
    };
  };
  RequestId first = client->send(HttpRequest::get(server.url("/block")), nullptr, record(running));
  RequestId second = client->send(HttpRequest::get(server.url("/block")), nullptr, record(waiting));
  EXPECT_NE(first, second);
  ASSERT_TRUE(env.runUntil([&] { return started.load() == 1; }));

  // The waiting request is cancelled first. Cancelling the running one first would free the slot
  // and could let the second reach the server.
  client->cancel(second);
  client->cancel(first);
  ASSERT_TRUE(env.runUntil([&] { return running.calls == 1 && waiting.calls == 1; }));
  for (Outcome* o : {&running, &waiting}) {
    ASSERT_TRUE(o->error);
    EXPECT_EQ(o->error->domain, kURLErrorDomain);
    EXPECT_EQ(o->error->code, kURLErrorCancelled);
  }

  // Cancelling again, or after the fact, changes nothing.
  client->cancel(first);
  release.open();
  // The gate is open, so this handler returns promptly. It also shows that the cancelled transfer
  // gave its slot back, and it accounts for the second of the two starts checked at the end.
  Outcome after = fetch(HttpRequest::get(server.url("/block")));
  client->cancel(first);
  // Runs whatever is still queued, so that a repeated completion would show in the counts below.
  env.runUntilIdle();
  EXPECT_FALSE(after.error);
  EXPECT_EQ(running.calls, 1);
  EXPECT_EQ(waiting.calls, 1);
  // The waiting request never reached the server.
  EXPECT_EQ(started.load(), 2);
}

TEST_F(HttpClientTest, CancelAfterCompletionKeepsTheResult) {
  ASSERT_TRUE(server.start());
  Outcome out;
  RequestId id = client->send(HttpRequest::get(server.url("/echo")), nullptr,
                              [&](HttpResponse r, std::optional<base::Error> e) {
                                ++out.calls;
                                out.response = std::move(r);
                                out.error = std::move(e);
                              });
  ASSERT_TRUE(env.runUntil([&] { return out.calls == 1; }));
  // The id is stale by now. Acting on it would run the completion again and show as a second call
  // or as a cancelled error.
  client->cancel(id);
  // A later request's completion proves the worker has handled the cancel.
  fetch(HttpRequest::get(server.url("/echo")));
  EXPECT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.response.statusCode, 200);
}

TEST_F(HttpClientTest, DestroyingTheClientCancelsWhatIsPending) {
  server->Get("/block", [this](const httplib::Request&, httplib::Response&) {
    ++started;
    release.wait(5.0);
  });
  ASSERT_TRUE(server.start());
  Outcome out;
  client->send(HttpRequest::get(server.url("/block")), nullptr, [&](HttpResponse, std::optional<base::Error> e) {
    ++out.calls;
    out.error = std::move(e);
  });
  ASSERT_TRUE(env.runUntil([&] { return started.load() == 1; }));
  client.reset();
  // The completion may still sit in the main queue when the client is gone, so the queue is pumped
  // until it runs. A pending request must report its cancellation, not vanish.
  ASSERT_TRUE(env.runUntil([&] { return out.calls == 1; }));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, kURLErrorCancelled);
}

TEST_F(HttpClientTest, AtMostMaxConcurrentTransfersRunAndTheRestStartInOrder) {
  // Owned by the handler too, which may still run after a failed assertion.
  struct Slots {
    // Guards all the fields below, which the handlers on the server's threads share with the test.
    std::mutex mutex;
    std::condition_variable permitted;
    // How many blocked handlers may finish; the test hands permits out and each handler takes one.
    int permits = 0;
    int active = 0;
    int maxActive = 0;
    std::vector<int> startOrder;
  };
  auto slots = std::make_shared<Slots>();
  server->Get(R"(/slot/(\d+))", [slots](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(slots->mutex);
    ++slots->active;
    slots->maxActive = std::max(slots->maxActive, slots->active);
    slots->startOrder.push_back(std::stoi(req.matches[1]));
    // wait_for gives up the lock while it waits, so other handlers can enter and be counted;
    // otherwise no more than one could ever be active. The time limit lets a handler finish even
    // if the test ended without granting its permit.
    if (slots->permitted.wait_for(lock, std::chrono::seconds(5), [&] { return slots->permits > 0; })) {
      --slots->permits;
    }
    --slots->active;  // before the response goes out, so the client cannot start the next one earlier
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(server.start());

  for (int limit : {1, 2}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    {
      // permits and active need no reset: after a full round each permit has been taken and each
      // handler has left.
      std::lock_guard lock(slots->mutex);
      slots->maxActive = 0;
      slots->startOrder.clear();
    }
    // The same client serves both rounds, so the second also checks that the limit can be raised
    // after use.
    client->setMaxConcurrent(limit);
    EXPECT_EQ(client->maxConcurrent(), limit);
    constexpr int kRequests = 6;
    int finished = 0;
    for (int i = 0; i < kRequests; ++i) {
      client->send(HttpRequest::get(server.url("/slot/" + std::to_string(i))), nullptr,
                   [&](HttpResponse r, std::optional<base::Error> e) {
                     EXPECT_FALSE(e);
                     EXPECT_EQ(r.statusCode, 200);
                     ++finished;
                   });
    }
    auto startedCount = [&] {
      std::lock_guard lock(slots->mutex);
      return static_cast<int>(slots->startOrder.size());
    };
    // Until this many handlers are blocked together no permit is given, which makes sure that
    // maxActive can reach the limit.
    ASSERT_TRUE(env.runUntil([&] { return startedCount() >= limit; }));
    // Let them finish one at a time; a client ignoring the limit would have
    // started the others meanwhile.
    for (int done = 1; done <= kRequests; ++done) {
      {
        std::lock_guard lock(slots->mutex);
        ++slots->permits;
        // This wakes all the waiting handlers, but the first to take the lock uses up the permit
        // and the rest go back to waiting.
        slots->permitted.notify_all();
      }
      ASSERT_TRUE(env.runUntil([&] { return finished == done; }));
    }
    std::lock_guard lock(slots->mutex);
    EXPECT_EQ(slots->maxActive, limit);
    // The loop below indexes by position, so the size has to be right first. With a limit of 2,
    // position 0 may hold request 0 or 1, as they can reach the server in either order, but not 2.
    // With a limit of 1 the order must match exactly.
    ASSERT_EQ(slots->startOrder.size(), static_cast<size_t>(kRequests));
    // First in, first started: the i-th to start was among the first i + limit sent.
    for (int i = 0; i < kRequests; ++i) EXPECT_LT(slots->startOrder[i], i + limit) << "position " << i;
  }
}

// Adds a fresh temporary directory, so that a listing shows exactly what a download left behind,
// stray partial files included.
class HttpDownloadTest : public HttpClientTest {
 protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    // mkdtemp overwrites the X characters in place, so this must be a writable array, and dir can
    // be set only after the call.
    char pattern[] = "/tmp/parlix-http-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // The client must be gone before the directory it writes into is removed.
    HttpClientTest::TearDown();
    std::filesystem::remove_all(dir);
  }

  std::vector<std::string> filesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, while ElementsAre compares position by position.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path dir;
};

TEST_F(HttpDownloadTest, DownloadGoesToTheFileWithProgressAndLeavesNothingOnFailure) {
  std::string blob(300000, '\0');
  // A period of 251 does not line up with power-of-two buffer sizes, so a dropped, repeated or
  // swapped chunk would show when the file is compared.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i % 251);
  server->Get("/blob", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(blob, "application/octet-stream");
  });
  // This handler owns a copy of blob because it can still be running after the client has timed
  // out and the test body has returned.
  server->Get("/stall", [this, blob](const httplib::Request&, httplib::Response& res) {
    release.wait(2.0);
    res.set_content(blob, "application/octet-stream");
  });
  ASSERT_TRUE(server.start());

  struct Case {
    std::string path;
    bool saved;
    // Stays 0 when the time-out strikes before a status line has arrived.
    int status;
    int errorCode;  // 0: none
  };
  const Case cases[] = {
      {"/blob", true, 200, 0},
      {"/missing", false, 404, 0},
      {"/stall", false, 0, kURLErrorTimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::pair<int64_t, int64_t>> progress;
    HttpRequest r = HttpRequest::get(server.url(c.path));
    if (c.errorCode) r.timeout = 0.3;
    r.downloadPath = (dir / "file.bin").string();
    r.downloadProgress = [&](int64_t done, int64_t total) { progress.emplace_back(done, total); };
    Outcome out = fetch(r);
    EXPECT_EQ(out.response.statusCode, c.status);
    EXPECT_EQ(out.error ? out.error->code : 0, c.errorCode);
    // Empty in each case: a saved download lives only in its file, and the text of the 404 is kept
    // neither there nor in the response.
    EXPECT_TRUE(out.response.body.empty());
    if (c.saved) {
      EXPECT_THAT(filesInDir(), ElementsAre("file.bin"));
      std::ifstream in(dir / "file.bin", std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes twice.
      EXPECT_TRUE(content == blob);
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>{300000, 300000}));
      // The same count may be reported twice, but progress must not step back.
      for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
      // The following cases expect an empty directory, so the saved file has to go.
      std::filesystem::remove(dir / "file.bin");
    } else {
      EXPECT_THAT(filesInDir(), ElementsAre());
    }
  }

  // A folder that does not exist cannot take the download.
  HttpRequest r = HttpRequest::get(server.url("/blob"));
  r.downloadPath = (dir / "no-such-folder" / "file.bin").string();
  Outcome out = fetch(r);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, kURLErrorCannotCreateFile);
}

TEST_F(HttpClientTest, UploadProgressReachesTheBodySize) {
  server->Post("/sink", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  ASSERT_TRUE(server.start());
  std::vector<std::pair<int64_t, int64_t>> progress;
  HttpRequest r = HttpRequest::post(server.url("/sink"), base::Data(500000, 'u'), "application/octet-stream");
  // These counts cover the body alone and end at 500000 of 500000, whereas requestBytes below
  // includes the request's head and must come out higher.
  r.uploadProgress = [&](int64_t done, int64_t total) { progress.emplace_back(done, total); };
  Outcome out = fetch(r);
  ASSERT_FALSE(out.error) << *out.error;
  EXPECT_EQ(out.response.bodyString(), "500000");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>{500000, 500000}));
  EXPECT_GT(out.response.requestBytes, 500000);
}

TEST_F(HttpClientTest, CompletionRunsOnTheGivenQueue) {
  ASSERT_TRUE(server.start());
  const auto testThread = std::this_thread::get_id();
  struct Case {
    std::string name;
    std::shared_ptr<base::Queue> queue;  // null: the main queue
  };
  const Case cases[] = {
      {"serial queue", base::SerialQueue::make("http.test.callbacks")},
      {"main queue", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool done = false, onQueue = false, onTestThread = false;
    // A null queue stands for the main queue, so the expected one is resolved here. The table
    // keeps its own reference to the serial queue, which keeps this raw pointer valid.
    base::Queue* expected = c.queue ? c.queue.get() : &base::MainQueue::shared();
    client->send(HttpRequest::get(server.url("/echo")), c.queue, [&](HttpResponse, std::optional<base::Error>) {
      // The thread alone cannot tell the queues apart, since both run on the test thread here;
      // isCurrent can.
      onQueue = expected->isCurrent();
      onTestThread = std::this_thread::get_id() == testThread;
      done = true;
    });
    ASSERT_TRUE(env.runUntil([&] { return done; }));
    EXPECT_TRUE(onQueue);
    EXPECT_TRUE(onTestThread);  // mock queues run on the test thread
  }
}

TEST_F(HttpClientTest, SendSyncIsRefusedOnTheMainThreadAndWorksElsewhere) {
  std::atomic<int> hits{0};
  server->Get("/count", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("counted", "text/plain");
  });
  ASSERT_TRUE(server.start());

  // Checks the premise of the first half: the refusal below is expected because the test thread
  // counts as the main thread.
  ASSERT_TRUE(base::isMainThread());
  base::Error error;
  // The refusal comes back through the error argument with a default response, and the hit count
  // shows that nothing was sent.
  HttpResponse refused = client->sendSync(HttpRequest::get(server.url("/count")), &error);
  EXPECT_EQ(error.domain, kURLErrorDomain);
  EXPECT_NE(error.code, 0);
  EXPECT_EQ(refused.statusCode, 0);
  EXPECT_EQ(hits.load(), 0);

  HttpResponse fetched;
  base::Error workerError;
  base::Error failedError;
  std::thread worker([&] {
    fetched = client->sendSync(HttpRequest::get(server.url("/count")), &workerError);
    RefusingPort refusing;
    client->sendSync(HttpRequest::get("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"), &failedError);
  });
  // While this blocks, nobody pumps the main queue, so sendSync has to finish without its help.
  // The join also makes the worker's plain writes visible to the checks below.
  worker.join();
  EXPECT_EQ(workerError.code, 0);
  EXPECT_EQ(fetched.statusCode, 200);
  EXPECT_EQ(fetched.bodyString(), "counted");
  EXPECT_EQ(failedError.code, kURLErrorCannotConnectToHost);
  EXPECT_EQ(hits.load(), 1);
}

TEST(HttpHeadersTest, LookupIgnoresCaseAndSetReplacesEveryField) {
  HttpHeaders h{{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}, {"Content-Type", "text/plain"}};
  // Of several fields with the same name, the first one added is returned.
  EXPECT_EQ(h.value("SET-COOKIE"), "a=1");
  // get tells a missing field from an empty one, which value below does not.
  EXPECT_EQ(h.get("x-missing"), std::nullopt);
  EXPECT_EQ(h.value("x-missing"), "");
  // Both cookie fields go and the new one is appended with the caller's spelling, which is why it
  // comes after Content-Type.
  h.set("SET-COOKIE", "c=3");
  EXPECT_THAT(h.fields(), ElementsAre(std::make_pair(std::string("Content-Type"), std::string("text/plain")),
                                      std::make_pair(std::string("SET-COOKIE"), std::string("c=3"))));
  h.remove("content-type");
  EXPECT_EQ(h.size(), 1u);
}

}  // namespace
}  // namespace parlix::net
