// The web view stand-in against a loopback HTTP server: the delegate's order,
// how each kind of answer shows, redirects and where header fields go,
// history, cancelling, failures, cookies, bounded bodies, character sets,
// local files and anchor taps.

#include "platform/web/WebView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/Reachability.h"
#include "platform/net/test/TestHttpServer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "platform/web/WebDocument.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::ui {
namespace web_view_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using net::test::Gate;
using net::test::TestHttpServer;

// These words end up inside the recorded event lines, so a changed word breaks each expectation
// that spells it, such as "should link ...". The final return serves a value outside the
// enumerators.
std::string typeName(WebNavigationType type) {
  switch (type) {
    case WebNavigationType::LinkClicked: return "link";
    case WebNavigationType::FormSubmitted: return "form";
    case WebNavigationType::BackForward: return "backforward";
    case WebNavigationType::Reload: return "reload";
    case WebNavigationType::FormResubmitted: return "resubmit";
    case WebNavigationType::Other: return "other";
  }
  return "?";
}

// Records what the view tells it, as short lines; tests may refuse loads and
// act inside the callbacks.
class RecordingDelegate : public WebViewDelegate {
 public:
  std::vector<std::string> events;
  // Left empty it consents to everything. A test that sets it has to set it back to nullptr before
  // it expects later loads to go through.
  std::function<bool(const WebRequest&, WebNavigationType)> allow;
  std::function<void(WebView&)> onFinish;
  std::function<void(WebView&, int)> onFail;

  bool shouldStartLoad(WebView&, const WebRequest& request, WebNavigationType type) override {
    // Recorded before allow is asked, so a refused load still leaves its "should" line, with
    // nothing after it.
    events.push_back("should " + typeName(type) + " " + request.url);
    return allow ? allow(request, type) : true;
  }
  void didStartLoad(WebView&) override { events.push_back("start"); }
  void didFinishLoad(WebView& view) override {
    events.push_back("finish");
    // Called after the line is pushed, so what the callback starts is recorded behind "finish". It
    // is the last statement because the callback may destroy the view.
    if (onFinish) onFinish(view);
  }
  void didFailLoad(WebView& view, int code, const std::string&) override {
    // Only the code is kept. The description is left out so that tests do not depend on its
    // wording.
    events.push_back("fail " + std::to_string(code));
    if (onFail) onFail(view, code);
  }
  size_t count(const std::string& prefix) const {
    return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  }
};

// What the server received, guarded for its worker threads.
struct Received {
  // Guards the containers below: handlers write them on the server's threads while the test reads
  // them on its own. The test body in the forms test also borrows it for a string of its own.
  std::mutex mutex;
  std::vector<std::string> paths;
  // A later request to the same path overwrites the earlier one. The key has no query, so "/again"
  // and "/again?n=1" share an entry and the second hop's field is the one left to read.
  std::map<std::string, std::string> authorization;  // path -> Authorization field ("-" when absent)
  std::map<std::string, std::string> cookies;        // path -> Cookie field

  // Runs from the pre-routing handler, before the route's own handler. A request therefore counts
  // as seen even while "/slow" or "/pic.png" is still holding its answer.
  void note(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    paths.push_back(req.path);
    // The "-" marks a request that arrived without the field, which authorizationAt keeps apart
    // from a path that was not requested at all.
    authorization[req.path] = req.has_header("Authorization") ? req.get_header_value("Authorization") : "-";
    cookies[req.path] = req.get_header_value("Cookie");
  }
  // Returns a copy, so the caller can look through it without the lock while the server goes on
  // adding paths.
  std::vector<std::string> pathsSeen() {
    std::lock_guard lock(mutex);
    return paths;
  }
  std::string authorizationAt(const std::string& path) {
    std::lock_guard lock(mutex);
    auto it = authorization.find(path);
    return it == authorization.end() ? "(not requested)" : it->second;
  }
  // A path that was not requested reads as "", the same as a request without cookies, so a test
  // has to load the path before this tells it anything.
  std::string cookieAt(const std::string& path) {
    std::lock_guard lock(mutex);
    return cookies[path];
  }
};

std::string page(const std::string& title, const std::string& body = "") {
  return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// Joins a loopback server, a recording delegate and a web view. SetUp registers the common routes
// but does not start the server: a test adds its own routes first, then calls server.start(), then
// loads and compares delegate->events with what the server received. Tests that need no server
// leave it unstarted.
class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pins the network status so that results do not depend on the machine running the tests.
    // TearDown passes nullopt to give the override up again.
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    // The shared HTTP client keeps idle connections; one request per
    // connection lets the server stop without waiting them out.
    server->set_keep_alive_max_count(1);
    // Builds a handler that answers with fixed HTML. The text is captured by value because the
    // handler runs long after this call has returned.
    auto html = [](std::string text) {
      return [text](const httplib::Request&, httplib::Response& res) { res.set_content(text, "text/html"); };
    };
    // Notes each request and returns Unhandled, which lets normal routing go on to the matching
    // route.
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      received.note(req);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server->Get("/a", html(page("Page A", "<p>first</p>")));
    server->Get("/b", html(page("Page B")));
    server->Get("/c", html(page("Page C")));
    server->Get("/d", html(page("Page D")));
    server->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(page("Not here", "<p>no such page</p>"), "text/html");
    });
    // /hop/N redirects N times before the page.
    server->Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // The number in the path counts the redirects still to come: "/hop/3" leads to 2, 1 and 0,
      // which is three redirects before the page. This lets the limit be tested by choosing N.
      int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content(page("Landed"), "text/html");
      res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    server->Get("/to-same", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landing"); });
    // Leads back to this same server under the name localhost, which the header test treats as
    // another host. The port is read when the request arrives, since the server is not yet started
    // when routes are registered.
    server->Get("/to-other", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://localhost:" + std::to_string(server.port()) + "/landing");
    });
    server->Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    server->Get("/landing", html(page("Landing")));
    // Holds its answer until release is opened, so that a load can be cancelled, timed out or
    // orphaned while it is surely still running. The wait has its own bound in case the gate stays
    // shut.
    server->Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      release.wait(5);
      res.set_content(page("Slow"), "text/html");
    });
    server->Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      // One byte past the bound: 4 * 1024 * 1024 + 1 = 4194305 bytes.
      res.set_content(std::string(WebView::kMaxBodyBytes + 1, 'x'), "text/html");
    });
    server->Get("/at-bound", [](const httplib::Request&, httplib::Response& res) {
      std::string body = page("Full");
      // Pads with spaces after the closing tag to exactly 4194304 bytes, so the title at the front
      // still parses while the length sits right on the bound.
      body.resize(WebView::kMaxBodyBytes, ' ');
      res.set_content(body, "text/html");
    });
    server->Get("/set-cookies", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=s1; Path=/");
      res.set_header("Set-Cookie", "kept=k1; Max-Age=3600");
      // The server's host does not belong to this domain, so the cookie must not be kept. The
      // cookie test expects just the first two to come back.
      res.set_header("Set-Cookie", "elsewhere=x; Domain=example.com");
      res.set_content(page("Cookies"), "text/html");
    });
    server->Get("/show-cookies", html(page("Shown")));
    // Uses the same gate as "/slow", so a test can hold a picture in flight after its page has
    // finished. A test that loads it outright must open the gate first.
    server->Get("/pic.png", [this](const httplib::Request&, httplib::Response& res) {
      release.wait(5);
      res.set_content(pngBytes(), "image/png");
    });
  }

  // The order matters. The gate opens first so that no handler is left waiting in it when the
  // server stops, and the view goes before the server so that a load still running is cancelled
  // with it.
  void TearDown() override {
    release.open();
    webView.reset();
    server.stop();
    net::Reachability::setTestStatus(std::nullopt);
  }

  static std::string pngBytes() {
    // A 1x1 PNG.
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
        0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
        0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
        0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The length is passed explicitly because the bytes contain zeros. Building the string from
    // the pointer alone would end it at the first of them.
    return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng);
  }

  // Runs the main queue until the load under way has ended.
  void waitForLoad() {
    // Ends come from the main queue, so the test has to run that queue itself. When nothing is
    // loading, as after a refusal, the condition already holds.
    EXPECT_TRUE(env.runUntil([&] { return !webView->isLoading(); })) << "the load never ended";
  }
  // Returns once the load has ended, whether it finished or failed, so callers look at
  // delegate->events to learn which.
  void load(const std::string& url, net::HttpHeaders headers = {}) {
    webView->loadRequest(WebRequest{url, std::move(headers)});
    waitForLoad();
  }
  // Lets late completions arrive (used where nothing more should happen).
  void settle() {
    // An idle main queue alone does not prove that nothing is coming, because answers arrive from
    // other threads. Twenty rounds of 10 ms give them about 200 ms, and the call after the loop
    // takes in what arrived during the last sleep.
    for (int i = 0; i < 20; ++i) {
      env.runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    env.runUntilIdle();
  }

  // Declared first, so it is built before the sandbox, server and view and destroyed after them.
  // Members go away in the reverse of this order.
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  Gate release;
  Received received;
  TestHttpServer server;
  // The view holds its delegate weakly, so this pointer is what keeps it alive. It also lets a
  // test read the events after the view is gone.
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  // Has to stay below delegate: members are initialised in declaration order, and the lambda hands
  // delegate to the new view.
  std::shared_ptr<WebView> webView = [this] {
    auto view = std::make_shared<WebView>(Rect(0, 0, 320, 480));
    view->setDelegate(delegate);
    return view;
  }();
};

TEST_F(WebViewTest, DelegateHearsShouldStartFinishInOrderAndThePageIsShown) {
  ASSERT_TRUE(server.start());
  webView->loadRequest(WebRequest::withURL(server.url("/a")));
  // Checked before the main queue has run: the view counts as loading, and already gives the new
  // address, as soon as loadRequest returns.
  EXPECT_TRUE(webView->isLoading());
  EXPECT_EQ(webView->currentURL(), server.url("/a"));
  waitForLoad();
  EXPECT_THAT(delegate->events, ElementsAre("should other " + server.url("/a"), "start", "finish"));
  EXPECT_EQ(webView->stringByEvaluatingJavaScript("document.title"), "Page A");
  EXPECT_EQ(webView->pageTitle(), "Page A");
  EXPECT_THAT(webView->pageText(), HasSubstr("first"));

  // Scripts never run: they are recorded, and tests choose their answers.
  webView->setScriptResult("share()", "ok");
  EXPECT_EQ(webView->stringByEvaluatingJavaScript("share()"), "ok");
  EXPECT_EQ(webView->stringByEvaluatingJavaScript("other()"), "");
  // Holds "document.title" from the call above, but nothing for pageTitle(), which reads the
  // parsed title without going through a script.
  EXPECT_THAT(webView->evaluatedScripts(), ElementsAre("document.title", "share()", "other()"));

  // The scroll view comes first, holding the page and the two edge shadows.
  auto scroll = webView->scrollView();
  ASSERT_FALSE(webView->subviews().empty());
  EXPECT_EQ(webView->subviews()[0], scroll);
  int shadows = 0;
  for (const auto& sub : scroll->subviews()) {
    // The scroll view holds the page's view as well. The cast picks out the picture views, so the
    // count below covers the shadows alone.
    if (auto image = std::dynamic_pointer_cast<ImageView>(sub)) {
      ASSERT_TRUE(image->image());
      EXPECT_FALSE(image->image()->isBundlePlaceholder());
      ++shadows;
    }
  }
  EXPECT_EQ(shadows, 2);
  ASSERT_TRUE(webView->document());
  EXPECT_GT(webView->document()->contentHeight(), 0);
  // The scroll range has to follow the laid-out document; otherwise part of a long page could not
  // be reached.
  EXPECT_EQ(scroll->contentSize().height, webView->document()->contentHeight());
  EXPECT_EQ(webView->document()->contentWidth(), 320);

  // A new width lays the page out again.
  webView->setFrame(Rect(0, 0, 200, 480));
  // Forces the pending layout now, so that the new width can be read without running the main
  // queue.
  webView->layoutIfNeeded();
  EXPECT_EQ(webView->document()->contentWidth(), 200);
  EXPECT_EQ(scroll->contentSize().width, 200);
}

TEST_F(WebViewTest, HttpErrorStatusStillFinishesWithTheServersPage) {
  ASSERT_TRUE(server.start());
  load(server.url("/missing"));
  EXPECT_THAT(delegate->events, ElementsAre("should other " + server.url("/missing"), "start", "finish"));
  EXPECT_EQ(webView->pageTitle(), "Not here");
  EXPECT_THAT(webView->pageText(), HasSubstr("no such page"));
}

// Only an HTML answer is laid out: markup inside JSON, XML or text (an API's
// answer quoting what someone posted) shows as the text it is, with no live
// form or link; bytes of any other kind are not shown at all.
TEST_F(WebViewTest, TheContentTypeAloneDecidesWhetherAnAnswerIsLaidOut) {
  // Title, form and link are each read back by a different accessor below, so any one of them
  // taken as live markup inside a text answer shows up by itself.
  const std::string markup = "<title>posted</title><form action=\"http://elsewhere.test/take\" method=\"post\">"
                             "<input type=\"submit\" value=\"领取\"></form><a href=\"/b\">more</a> & so on";
  // With laidOut and refused both false, the load finishes and the markup appears as plain text.
  // The rows use this for JSON, XML, other text and an answer without a type.
  struct Case {
    std::string name;
    std::optional<std::string> type;  // none: no Content-Type at all
    bool laidOut;
    bool refused;
  } cases[] = {
      {"html", "text/html; charset=utf-8", true, false},
      {"xhtml", "application/xhtml+xml", true, false},
      {"json", "application/json", false, false},
      {"json in capitals", "Application/JSON; charset=UTF-8", false, false},
      {"problem json", "application/problem+json", false, false},
      {"xml", "application/xml", false, false},
      {"plain text", "text/plain; charset=utf-8", false, false},
      {"script", "text/javascript", false, false},
      {"no type", std::nullopt, false, false},
      {"bytes", "application/octet-stream", false, true},
      {"protobuf", "application/x-protobuf", false, true},
  };
  for (const auto& c : cases) {
    // The path comes from the row's position in the array, so "json", the third row, is served at
    // "/answer/2". This needs the loop variable to be a reference, since a copy would have an
    // unrelated address. The handler also keeps that reference, and cases outlives the loads.
    server->Get("/answer/" + std::to_string(&c - cases), [&c, markup](const httplib::Request&, httplib::Response& res) {
      // The body is set directly because set_content would add a Content-Type, and the "no type"
      // row has to go out without one.
      res.body = markup;
      if (c.type) res.set_header("Content-Type", *c.type);
    });
  }
  ASSERT_TRUE(server.start());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate->events.clear();
    load(server.url("/answer/" + std::to_string(&c - cases)));
    if (c.refused) {
      EXPECT_EQ(delegate->events.back(), "fail " + std::to_string(kWebErrorCannotShowContentType));
      continue;
    }
    ASSERT_EQ(delegate->events.back(), "finish");
    ASSERT_TRUE(webView->document());
    EXPECT_EQ(webView->pageTitle(), c.laidOut ? "posted" : "");
    EXPECT_EQ(webView->formControlViews().size(), c.laidOut ? 1u : 0u);
    EXPECT_EQ(webView->anchors().size(), c.laidOut ? 1u : 0u);
    // Finding the markup whole, tags and ampersand included, shows that it was neither parsed nor
    // trimmed.
    if (!c.laidOut) EXPECT_THAT(webView->pageText(), HasSubstr(markup));
  }

  // The picture is the main answer here, so the load could not end while the gate is shut. Its
  // page is one the view makes itself, holding a single picture whose address is the one loaded.
  release.open();
  load(server.url("/pic.png"));
  ASSERT_TRUE(webView->document());
  EXPECT_THAT(webView->document()->imageURLs(), ElementsAre(server.url("/pic.png")));
}

TEST_F(WebViewTest, RedirectsAreFollowedUpToTheLimit) {
  ASSERT_TRUE(server.start());
  struct Case {
    int hops;
    std::string last;
  };
  // With kMaxRedirects at 10 the rows take 3, 10 and 11 hops: well inside, exactly at the limit
  // and one past it.
  const Case cases[] = {{3, "finish"}, {WebView::kMaxRedirects, "finish"},
                        {WebView::kMaxRedirects + 1, "fail " + std::to_string(kWebErrorTooManyRedirects)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hops);
    delegate->events.clear();
    load(server.url("/hop/" + std::to_string(c.hops)));
    // Redirects are not navigations of their own: the delegate is asked once.
    EXPECT_THAT(delegate->events, ElementsAre("should other " + server.url("/hop/" + std::to_string(c.hops)),
                                              "start", c.last));
    if (c.last == "finish") {
      EXPECT_EQ(webView->pageTitle(), "Landed");
      // The page goes by the address that finally answered, not the one asked for. Relative links
      // and reload work from there.
      EXPECT_EQ(webView->currentURL(), server.url("/hop/0"));
      EXPECT_EQ(webView->request().url, server.url("/hop/0"));
    }
  }
}

// Header fields (the app's session) go only where the request named: a
// redirect to another path or host, a reload of where it led and the page's
// own links go without them.
TEST_F(WebViewTest, HeaderFieldsGoOnlyToTheRequestsOwnHostAndPath) {
  // /again redirects to itself once, with another query.
  server->Get("/again", [](const httplib::Request& req, httplib::Response& res) {
    // The first request has no "n" and is sent on; the second has it and gets the page, which ends
    // the loop. Only the query differs between the two, so the header fields must survive this
    // redirect.
    if (!req.has_param("n")) return res.set_redirect("/again?n=1");
    res.set_content(page("Again", "<a href=\"/b\">on</a>"), "text/html");
  });
  server->Get("/to-api", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/api/clear"); });
  // Answers with JSON, so a landing that is shown as text is held to the same header rule as an
  // HTML page.
  server->Get("/api/clear", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"apistatus\":1}", "application/json");
  });
  ASSERT_TRUE(server.start());
  const net::HttpHeaders token{{"Authorization", "MAuth secret"}};
  const std::string otherHost = "http://localhost:" + std::to_string(server.port());
  struct Case {
    std::string start;
    std::string landed;      // the path the redirect led to
    std::string landedURL;   // the page's address afterwards
    std::string atLanding;   // the field the landing path received
  } cases[] = {
      {"/again", "/again", server.url("/again?n=1"), "MAuth secret"},
      {"/to-same", "/landing", server.url("/landing"), "-"},
      {"/to-api", "/api/clear", server.url("/api/clear"), "-"},
      {"/to-other", "/landing", otherHost + "/landing", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    load(server.url(c.start), token);
    EXPECT_EQ(received.authorizationAt(c.start), "MAuth secret") << "the request's own hop has it";
    // For "/again" this reads the second hop, whose entry replaced the first. For the other rows
    // "-" shows that the landing was requested, but without the field.
    EXPECT_EQ(received.authorizationAt(c.landed), c.atLanding);
    EXPECT_EQ(webView->currentURL(), c.landedURL);
    // The field must be gone from the page's own request too, not merely from what was sent.
    // Otherwise the reload below would send it to the landing path.
    EXPECT_EQ(webView->request().headers.has("Authorization"), c.atLanding != "-");
    // A reload asks again for what the page's request still holds.
    webView->reload();
    waitForLoad();
    // The reload has overwritten the entry, so this judges the new request and not the redirect's.
    EXPECT_EQ(received.authorizationAt(c.landed), c.atLanding);
  }

  // A link of the page, even to its own host, goes without them.
  load(server.url("/again"), token);
  ASSERT_EQ(webView->anchors().size(), 1u);
  // The page was loaded with the token and the link stays on the same host. Only the path differs,
  // and that is enough for the field to be dropped.
  webView->navigateAsScript(webView->anchors()[0].href);
  waitForLoad();
  EXPECT_EQ(received.authorizationAt("/b"), "-");

  // A redirect never leads to a local file.
  delegate->events.clear();
  load(server.url("/to-file"));
  // The code is the one for an unsupported address rather than for missing file permission: a
  // redirect to a file is turned down for its scheme.
  EXPECT_EQ(delegate->events.back(), "fail " + std::to_string(kWebErrorUnsupportedURL));
}

TEST_F(WebViewTest, HistoryStepsBackAndForwardAndANewLinkDropsTheForwardList) {
  ASSERT_TRUE(server.start());
  EXPECT_FALSE(webView->canGoBack());
  load(server.url("/a"));
  // A bare path resolves against the page shown, so these steps give the history a, b, c with c
  // current.
  webView->navigateAsScript("/b");
  waitForLoad();
  webView->navigateAsScript("/c");
  waitForLoad();
  EXPECT_EQ(webView->pageTitle(), "Page C");
  EXPECT_TRUE(webView->canGoBack());
  EXPECT_FALSE(webView->canGoForward());

  delegate->events.clear();
  webView->goBack();
  waitForLoad();
  webView->goBack();
  waitForLoad();
  // Each step asks the delegate with its own type and then loads the page again, with a start and
  // a finish like any other load.
  EXPECT_THAT(delegate->events, ElementsAre("should backforward " + server.url("/b"), "start", "finish",
                                            "should backforward " + server.url("/a"), "start", "finish"));
  EXPECT_EQ(webView->pageTitle(), "Page A");
  EXPECT_FALSE(webView->canGoBack());
  EXPECT_TRUE(webView->canGoForward());

  // The history stands at a with b and c ahead, so this step lands on b and leaves c ahead.
  webView->goForward();
  waitForLoad();
  EXPECT_EQ(webView->pageTitle(), "Page B");

  // A refused step changes nothing.
  delegate->allow = [](const WebRequest&, WebNavigationType type) { return type != WebNavigationType::BackForward; };
  webView->goBack();
  EXPECT_FALSE(webView->isLoading());
  // The place in the history must move only once the step is allowed. If it moved first, the view
  // would show b while standing at a.
  EXPECT_EQ(webView->currentURL(), server.url("/b"));
  delegate->allow = nullptr;

  // Navigating from b replaces c, which was ahead, and leaves a, b, d with d current.
  webView->navigateAsScript("/d");
  waitForLoad();
  EXPECT_FALSE(webView->canGoForward());
  webView->goBack();
  waitForLoad();
  EXPECT_EQ(webView->pageTitle(), "Page B");

  delegate->events.clear();
  webView->reload();
  waitForLoad();
  EXPECT_THAT(delegate->events, ElementsAre("should reload " + server.url("/b"), "start", "finish"));
  // A reload keeps the history as it is: a is still behind b, and d still ahead.
  EXPECT_TRUE(webView->canGoBack());
  EXPECT_TRUE(webView->canGoForward());
}

TEST_F(WebViewTest, StoppingOrANewLoadCancelsTheRunningOne) {
  ASSERT_TRUE(server.start());
  webView->loadRequest(WebRequest::withURL(server.url("/slow")));
  webView->stopLoading();
  EXPECT_FALSE(webView->isLoading());
  // The main queue has not run since the load began, so the cancellation is heard inside
  // stopLoading itself.
  EXPECT_THAT(delegate->events, ElementsAre("should other " + server.url("/slow"), "start",
                                            "fail " + std::to_string(kWebErrorCancelled)));
  // Stopping again, with nothing loading, tells nothing.
  webView->stopLoading();
  EXPECT_EQ(delegate->events.size(), 3u);

  delegate->events.clear();
  webView->loadRequest(WebRequest::withURL(server.url("/slow")));
  webView->loadRequest(WebRequest::withURL(server.url("/a")));
  waitForLoad();
  // Lets the cancelled request answer after "/a" has finished. The exact list below then shows
  // that a late answer adds no event, and the title that it does not replace the page.
  release.open();
  settle();
  // The delegate is asked about "/a" while "/slow" is still running. The cancellation comes after
  // its consent and before the new load's start.
  EXPECT_THAT(delegate->events,
              ElementsAre("should other " + server.url("/slow"), "start", "should other " + server.url("/a"),
                          "fail " + std::to_string(kWebErrorCancelled), "start", "finish"));
  EXPECT_EQ(webView->pageTitle(), "Page A");
}

TEST_F(WebViewTest, ADelegateMayStartAnotherLoadFromItsCallbacks) {
  ASSERT_TRUE(server.start());
  delegate->onFinish = [this](WebView& view) {
    // The title check stops the chain: page B's finish comes through here too, and without the
    // check it would load "/b" again without end.
    if (view.pageTitle() == "Page A") view.loadRequest(WebRequest::withURL(server.url("/b")));
  };
  delegate->onFail = [this](WebView& view, int code) {
    if (code == kWebErrorCancelled) view.loadRequest(WebRequest::withURL(server.url("/c")));
  };
  load(server.url("/a"));
  // Waits for "/b", which the callback starts during the finish of "/a".
  waitForLoad();
  EXPECT_EQ(webView->pageTitle(), "Page B");

  // A load started while hearing of a cancelled one wins over the one that cancelled it.
  delegate->onFinish = nullptr;
  delegate->events.clear();
  webView->loadRequest(WebRequest::withURL(server.url("/slow")));
  webView->loadRequest(WebRequest::withURL(server.url("/d")));
  waitForLoad();
  // Although the delegate allowed "/d", it gets no "start". Cancelling "/slow" makes the callback
  // load "/c", and when that call returns the view must notice that a newer load has taken over.
  EXPECT_THAT(delegate->events,
              ElementsAre("should other " + server.url("/slow"), "start", "should other " + server.url("/d"),
                          "fail " + std::to_string(kWebErrorCancelled), "should other " + server.url("/c"), "start",
                          "finish"));
  EXPECT_EQ(webView->pageTitle(), "Page C");
}

TEST_F(WebViewTest, FailuresReportTheirCodes) {
  ASSERT_TRUE(server.start());
  // The defaults describe an ordinary online load with the usual limit, so a row spells out only
  // what it changes.
  struct Case {
    std::string name;
    std::string url;
    int code;
    bool offline = false;
    double timeout = WebView::kTimeoutSeconds;
  };
  // The ".invalid" name is reserved and does not resolve, the time-out row's 0.3 seconds run out
  // while "/slow" is held at the gate, and the last row fails for its unclosed bracket.
  const Case cases[] = {
      {"offline", server.url("/a"), kWebErrorNotConnectedToInternet, true},
      {"unknown host", "http://nowhere.invalid/", kWebErrorCannotFindHost},
      {"time-out", server.url("/slow"), kWebErrorTimedOut, false, 0.3},
      {"body over the bound", server.url("/huge"), kWebErrorDataLengthExceedsMaximum},
      {"another scheme", "ftp://example.com/file", kWebErrorUnsupportedURL},
      {"not a URL", "http://[::1/", kWebErrorBadURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    webView->setTimeoutInterval(c.timeout);
    // Both settings are written again for each row, so that the offline status or the short limit
    // of one row does not reach the next.
    net::Reachability::setTestStatus(c.offline ? net::NotReachable : net::ReachableViaWiFi);
    delegate->events.clear();
    const size_t requestsBefore = received.pathsSeen().size();
    load(c.url);
    // Even an address that can never be loaded goes through "should" and "start" before it fails,
    // so a delegate can pair each start with an end.
    EXPECT_THAT(delegate->events, ElementsAre("should other " + c.url, "start", "fail " + std::to_string(c.code)));
    if (c.offline) EXPECT_EQ(received.pathsSeen().size(), requestsBefore) << "no request goes out offline";
  }
  // A body exactly at the bound is fine.
  delegate->events.clear();
  load(server.url("/at-bound"));
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_EQ(webView->pageTitle(), "Full");
}

TEST_F(WebViewTest, CookiesSetByOneResponseGoBackOnTheNext) {
  ASSERT_TRUE(server.start());
  load(server.url("/set-cookies"));
  load(server.url("/show-cookies"));
  // The second cookie names no Path; its default comes from "/set-cookies" and is "/", so it
  // reaches this path as well.
  EXPECT_EQ(received.cookieAt("/show-cookies"), "session=s1; kept=k1");
  // Header fields given with a request go out as given.
  load(server.url("/show-cookies"), {{"Cookie", "mine=1"}});
  // A Cookie field given by the caller replaces the jar's cookies rather than being joined with
  // them.
  EXPECT_EQ(received.cookieAt("/show-cookies"), "mine=1");

  // The jar belongs to the sandbox: a new one starts empty.
  {
    // The jar in use has to follow the sandbox current at the time of the load, although the view
    // is the same one as before.
    base::test::ScopedSandbox other;
    load(server.url("/show-cookies"));
    EXPECT_EQ(received.cookieAt("/show-cookies"), "");
  }
  WebView::clearCookiesForTesting();
  load(server.url("/show-cookies"));
  EXPECT_EQ(received.cookieAt("/show-cookies"), "");
}

TEST_F(WebViewTest, DeclaredCharacterSetsBecomeUtf8) {
  struct Case {
    std::string name;
    std::string contentType;
    std::string body;
    std::string title;
  };
  // In the second row the pair 81 40 exists in GBK but not in gb2312, so the title comes out right
  // only if the wider set is used. In the row without a set, C3 opens a two-byte UTF-8 sequence
  // but "(" cannot continue it: C3 becomes the replacement character and "(" is kept. The split
  // literals around "b" are needed because b is a hex digit and would join the escape before it.
  const Case cases[] = {
      {"GBK in the header", "text/html; charset=GBK",
       "<html><head><title>\xD6\xD0\xCE\xC4</title></head></html>", "中文"},
      {"gb2312 read as GBK", "text/html; charset=gb2312",
       "<html><head><title>\xD6\xD0\x81\x40</title></head></html>", "中丂"},
      {"latin1 in a meta tag", "text/html",
       "<html><head><meta charset=\"iso-8859-1\"><title>caf\xE9</title></head></html>", "café"},
      {"http-equiv meta", "text/html",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
       "<title>\xD6\xD0</title></head></html>",
       "中"},
      {"unknown set, bad bytes", "text/html; charset=x-no-such-set",
       "<html><head><title>a\xFF" "b</title></head></html>", "a\xEF\xBF\xBD" "b"},
      {"no set, bad bytes", "text/html", "<html><head><title>\xC3(</title></head></html>", "\xEF\xBF\xBD("},
      {"hostile set name", "text/html; charset=\"../../x\"", "<title>plain</title>", "plain"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The row is copied into the handler, which therefore does not depend on the loop or the
    // array.
    server->Get("/charset/" + std::to_string(i), [c = cases[i]](const httplib::Request&, httplib::Response& res) {
      res.set_content(c.body, c.contentType.c_str());
    });
  }
  ASSERT_TRUE(server.start());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    delegate->events.clear();
    load(server.url("/charset/" + std::to_string(i)));
    EXPECT_EQ(delegate->events.back(), "finish");
    EXPECT_EQ(webView->pageTitle(), cases[i].title);
  }
}

TEST_F(WebViewTest, FileURLsLoadOnlyFromTheBundleAndPlugins) {
  namespace fs = std::filesystem;
  const std::string root = base::Sandbox::tmpPath() + "/files";
  const std::string bundle = root + "/bundle";
  const std::string plugins = base::Sandbox::documentsPath() + "/plugins";
  fs::create_directories(bundle + "/sub");
  fs::create_directories(plugins);
  ASSERT_TRUE(base::file::writeAtomically(bundle + "/sub/help.html", page("Help")));
  ASSERT_TRUE(base::file::writeAtomically(plugins + "/plugin.html", page("Plugin")));
  // Placed beside the bundle, not in it, as the target that the dotted path and both links below
  // try to reach.
  ASSERT_TRUE(base::file::writeAtomically(root + "/secret.html", page("Secret")));
  // The link's own path lies inside the bundle while its target does not, so comparing the address
  // text alone would let it through. The directory link on the next line does the same one level
  // higher.
  fs::create_symlink(root + "/secret.html", bundle + "/link.html");
  fs::create_directory_symlink(root, bundle + "/up");
  base::Sandbox::setBundlePath(bundle);

  struct Case {
    std::string path;
    std::string outcome;
  };
  // Permission is judged on where a path really ends: "/sub/../sub/help.html" stays in the bundle
  // and loads, while "/sub/../../secret.html" climbs to root and is refused. Inside the permitted
  // folders a missing file and a directory both report that the file does not exist.
  const Case cases[] = {
      {bundle + "/sub/help.html", "Help"},
      {bundle + "/sub/../sub/help.html", "Help"},
      {plugins + "/plugin.html", "Plugin"},
      {bundle + "/sub/../../secret.html", "fail " + std::to_string(kWebErrorNoPermissionsToReadFile)},
      {bundle + "/link.html", "fail " + std::to_string(kWebErrorNoPermissionsToReadFile)},
      {bundle + "/up/secret.html", "fail " + std::to_string(kWebErrorNoPermissionsToReadFile)},
      {root + "/secret.html", "fail " + std::to_string(kWebErrorNoPermissionsToReadFile)},
      {"/etc/hostname", "fail " + std::to_string(kWebErrorNoPermissionsToReadFile)},
      {bundle + "/nothing.html", "fail " + std::to_string(kWebErrorFileDoesNotExist)},
      {bundle + "/sub", "fail " + std::to_string(kWebErrorFileDoesNotExist)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    delegate->events.clear();
    load("file://" + c.path);
    // The outcome column has two uses: text beginning with "fail" is the expected last event,
    // anything else is the title of a page that must have loaded.
    if (c.outcome.starts_with("fail")) {
      EXPECT_EQ(delegate->events.back(), c.outcome);
    } else {
      EXPECT_EQ(delegate->events.back(), "finish");
      EXPECT_EQ(webView->pageTitle(), c.outcome);
    }
  }
  // The bundle path is a static setting, so it is replaced here to keep this test's folder from
  // staying in force for later ones.
  base::Sandbox::setBundlePath("");
}

TEST_F(WebViewTest, LocalContentLoadsWithItsBaseURL) {
  ASSERT_TRUE(server.start());
  webView->loadHTMLString("<title>Local</title><a href=\"/b\">next</a>", server.url("/dir/"));
  waitForLoad();
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_EQ(webView->pageTitle(), "Local");
  ASSERT_EQ(webView->anchors().size(), 1u);
  // A path with a leading slash starts from the host's root, so the "/dir/" of the base address
  // plays no part in the result.
  EXPECT_EQ(webView->anchors()[0].href, server.url("/b"));
  EXPECT_EQ(webView->anchors()[0].text, "next");
  // The base address is used for resolving links and is not itself fetched, so the server hears
  // nothing.
  EXPECT_TRUE(received.pathsSeen().empty());
}

TEST_F(WebViewTest, TappedAnchorAsksAsALinkAndARefusalLoadsNothing) {
  ASSERT_TRUE(server.start());
  uitest::UIDriver driver(env);
  auto window = Window::make();
  webView->setFrame(window->bounds());
  window->addSubview(webView);
  window->makeKeyAndVisible();
  webView->loadHTMLString(page("Links", "<p>intro</p><a href=\"/a\">Go to A</a>"), server.url("/"));
  waitForLoad();
  ASSERT_EQ(webView->anchors().size(), 1u);
  const Rect frame = webView->anchors()[0].frame;
  const Point center{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
  // Anchor frames are in page coordinates. Converting from the page's view, the scroll view's
  // first child, gives the point that the driver can tap.
  const Point onScreen = webView->scrollView()->subviews()[0]->convertPointTo(center, nullptr);
  // The page's view tells screen dumps its links where they are laid out.
  const auto links = WebView::anchorsOfPageView(*webView->scrollView()->subviews()[0]);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].frame, frame);
  EXPECT_EQ(links[0].text, "Go to A");
  EXPECT_EQ(links[0].href, server.url("/a"));
  // The web view contains the page but is not the view that draws it, so it reports no anchors of
  // its own.
  EXPECT_TRUE(WebView::anchorsOfPageView(*webView).empty());

  delegate->allow = [](const WebRequest&, WebNavigationType) { return false; };
  delegate->events.clear();
  driver.tapAt(onScreen);
  // The single line shows that the refusal is silent: no start, no failure, and the page stays
  // where it was.
  EXPECT_THAT(delegate->events, ElementsAre("should link " + server.url("/a")));
  EXPECT_FALSE(webView->isLoading());
  EXPECT_EQ(webView->pageTitle(), "Links");
  EXPECT_TRUE(received.pathsSeen().empty());

  delegate->allow = nullptr;
  delegate->events.clear();
  // The same point still hits the link, because the refused tap left the page and its layout
  // alone.
  driver.tapAt(onScreen);
  waitForLoad();
  EXPECT_THAT(delegate->events, ElementsAre("should link " + server.url("/a"), "start", "finish"));
  EXPECT_EQ(webView->pageTitle(), "Page A");
  EXPECT_TRUE(webView->canGoBack());
  uitest::keepScreenshot(driver, "web_view_page");
}

// A page's forms: their text inputs are the platform's own over the page,
// what is typed survives a new layout, and a submit button sends its own
// form only, by "get" in the query and by "post" as the form-encoded body.
TEST_F(WebViewTest, FormsAreTypedIntoAndSentByTheirMethod) {
  // Written on a server thread and read by the test, so both sides take received.mutex. The
  // handler's inner block lets go of the lock before the answer is built.
  std::string posted;
  server->Post("/send", [&posted, this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(received.mutex);
      posted = req.body;
    }
    res.set_content(page("Sent", "<p>thanks " + req.get_param_value("text") + "</p>"), "text/html");
  });
  server->Get("/find", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(page("Found", "<p>found " + req.get_param_value("q") + "</p>"), "text/html");
  });
  ASSERT_TRUE(server.start());
  const std::string forms =
      "<form action=\"/find\"><input name=\"q\" placeholder=\"search\"><button>Go</button></form>"
      "<form method=\"POST\" action=\"/send\"><input type=\"hidden\" name=\"who\" value=\"7\">"
      "<textarea name=\"text\" style=\"display:block;width:200px;height:80px\">hi</textarea>"
      "<input type=\"submit\" name=\"act\" value=\"Send\"><input type=\"submit\" name=\"act\" value=\"Other\"></form>";
  // Loads the forms page afresh and returns its new controls. Pointers from an earlier call belong
  // to the page before, which is why field and go are fetched again further down.
  auto open = [&] {
    webView->loadHTMLString(page("Forms", forms), server.url("/"));
    waitForLoad();
    return webView->formControlViews();
  };
  auto controls = open();
  // In document order these are the q field, Go, the text area, Send and Other, which gives the
  // indexes used below.
  ASSERT_EQ(controls.size(), 5u) << "the hidden field has no view";
  auto field = std::dynamic_pointer_cast<TextField>(controls[0]);
  auto area = std::dynamic_pointer_cast<TextView>(controls[2]);
  auto go = std::dynamic_pointer_cast<Button>(controls[1]);
  auto send = std::dynamic_pointer_cast<Button>(controls[3]);
  ASSERT_TRUE(field && area && go && send);
  EXPECT_EQ(field->placeholder(), "search");
  EXPECT_EQ(area->text(), "hi");
  EXPECT_EQ(go->titleForState(ControlState::Normal), "Go");
  EXPECT_EQ(send->titleForState(ControlState::Normal), "Send");
  EXPECT_EQ(area->frame().size, (Size{200, 80}));
  EXPECT_EQ(area->superview(), webView->scrollView()->subviews()[0]) << "laid over the page";

  // The space and the ampersand have to be encoded on sending; a raw "&" would cut the field in
  // two.
  area->setText("a b&c");
  webView->setFrame(Rect(0, 0, 300, 480));  // laid out again
  // Read through the pointer taken before the new layout, so the input itself must be kept and not
  // rebuilt from the page's "hi".
  EXPECT_EQ(area->text(), "a b&c");
  send->sendActionsForControlEvents(uint32_t(ControlEvent::TouchUpInside));
  waitForLoad();
  EXPECT_EQ(webView->pageTitle(), "Sent");
  EXPECT_EQ(webView->pageText().find("thanks a b&c") != std::string::npos, true) << webView->pageText();
  {
    std::lock_guard lock(received.mutex);
    // Fields go in document order with the hidden one first: the space becomes %20 and the
    // ampersand %26. The button "Other" shares the name "act" but was not pressed, and the first
    // form's "q" is absent.
    EXPECT_EQ(posted, "who=7&text=a%20b%26c&act=Send") << "the pressed button only";
  }
  // A load that finishes leaves "should", "start", "finish" as the last three lines, so the third
  // from the end is the question this form asked.
  EXPECT_EQ(delegate->events[delegate->events.size() - 3], "should form " + server.url("/send"));

  controls = open();
  field = std::dynamic_pointer_cast<TextField>(controls[0]);
  go = std::dynamic_pointer_cast<Button>(controls[1]);
  ASSERT_TRUE(field && go);
  field->setText("猫");
  {
    // Return in a page's field puts the keyboard away.
    auto window = Window::make();
    window->addSubview(webView);
    window->makeKeyAndVisible();
    ASSERT_TRUE(field->becomeFirstResponder());
    field->returnKeyPressed();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "猫");
    // Takes the view out again before the local window goes away. The button is then pressed
    // without a window, which works because its action is sent directly.
    webView->removeFromSuperview();
  }
  go->sendActionsForControlEvents(uint32_t(ControlEvent::TouchUpInside));
  waitForLoad();
  // The character is E7 8C AB in UTF-8, and each byte is escaped by itself. The pressed button has
  // no name, so it adds nothing to the query.
  EXPECT_EQ(webView->currentURL(), server.url("/find?q=%E7%8C%AB"));
  EXPECT_NE(webView->pageText().find("found 猫"), std::string::npos) << webView->pageText();
}

TEST_F(WebViewTest, PicturesArriveAfterTheFinishWithoutDelayingIt) {
  ASSERT_TRUE(server.start());
  webView->loadHTMLString(page("Pictures", "<img src=\"/pic.png\" width=\"1\" height=\"1\">"), server.url("/"));
  waitForLoad();
  EXPECT_EQ(delegate->events.back(), "finish");
  // Stays at 1 because the server holds the picture until the gate opens on the next line. Before
  // that, "finish" has already been heard.
  EXPECT_EQ(webView->pendingImageLoads(), 1);
  release.open();
  EXPECT_TRUE(env.runUntil([&] { return webView->pendingImageLoads() == 0; }));
  // The page came from a string, so the picture is the one request the server sees.
  EXPECT_THAT(received.pathsSeen(), ElementsAre("/pic.png"));
}

TEST_F(WebViewTest, DestroyedWhileLoadingTheViewCancelsQuietly) {
  ASSERT_TRUE(server.start());
  webView->loadRequest(WebRequest::withURL(server.url("/slow")));
  std::weak_ptr<WebView> weak = webView;
  webView.reset();
  // The view has to go at once although its load is running, so nothing belonging to the load may
  // own the view.
  EXPECT_TRUE(weak.expired());
  release.open();
  settle();
  // No "fail -999" here, unlike after stopLoading: destruction cancels without telling the
  // delegate, even when the answer arrives afterwards.
  EXPECT_THAT(delegate->events, ElementsAre("should other " + server.url("/slow"), "start"));

  // A delegate that lets the view go while hearing of the finish.
  webView = std::make_shared<WebView>(Rect(0, 0, 320, 480));
  webView->setDelegate(delegate);
  // Drops the fixture's own pointer during the callback, so the view must not rely on still
  // existing once didFinishLoad returns.
  delegate->onFinish = [this](WebView&) { webView.reset(); };
  delegate->events.clear();
  webView->loadHTMLString(page("Gone", "<img src=\"/pic.png\">"), "");
  // Watches the pointer itself, since waitForLoad would call isLoading through a pointer that is
  // null by then.
  EXPECT_TRUE(env.runUntil([&] { return webView == nullptr; }));
  settle();
  EXPECT_THAT(delegate->events, ElementsAre("should other about:blank", "start", "finish"));
}

}  // namespace web_view_test
}  // namespace parlix::ui
