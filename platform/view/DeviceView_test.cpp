// The device view's server on real threads: a browser's requests on HTTP
// threads, the UI on the main queue run by the test thread. Every wait is
// bounded.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include "platform/base/Allocator.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/net/test/RawHttp.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/view/DeviceView.h"
#include "platform/view/FramePatches.h"
#include "platform/view/ScreenDump.h"
#include "testing/ui/UIDriver.h"

namespace parlix::view {
namespace device_view_test {

using namespace parlix::ui;
using namespace std::chrono_literals;

constexpr double kLimit = 20;  // seconds any one test may take

using net::test::rawHttpExchange;

class DeviceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UIDriver::resetUIState();
    pagePath = ::testing::TempDir() + "/device-view-test-page.html";
    ASSERT_TRUE(base::file::writeAtomically(pagePath, "<html>the page</html>", nullptr));
    window = Window::make();
    button = std::make_shared<Button>(Rect(10, 30, 100, 40));
    button->setTitle("Tap me");
    button->addAction([this] { ++taps; }, ControlEvent::TouchUpInside);
    label = std::make_shared<Label>(Rect(10, 100, 200, 20));
    label->setText("before");
    window->addSubview(button);
    window->addSubview(label);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    view.reset();
    uitest::UIDriver::resetUIState();
  }

  void start(DeviceViewOptions options = {}) {
    if (options.key.empty()) options.key = "test-key";
    options.pagePath = pagePath;
    base::Error error;
    view = DeviceView::start(options, &error);
    ASSERT_TRUE(view) << error.description;
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", view->port());
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
  }
  httplib::Headers withKey() const { return withCookie("test-key"); }
  httplib::Headers withCookie(const std::string& key) const {
    return {{"Cookie", "parlix_view_key_" + std::to_string(view->port()) + "=" + key}};
  }

  // Runs `browser` on its own thread while this (main) thread runs the main
  // queue; fails rather than hang.
  void asBrowser(std::function<void()> browser) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      browser();
      done = true;
    });
    bool finished = base::MainQueue::shared().runFor(kLimit, [&] { return done.load(); });
    EXPECT_TRUE(finished) << "the browser's requests did not finish in time";
    t.join();
  }

  std::string pagePath;
  std::shared_ptr<Window> window;
  std::shared_ptr<Button> button;
  std::shared_ptr<Label> label;
  std::atomic<int> taps{0};
  std::unique_ptr<DeviceView> view;
};

TEST_F(DeviceViewTest, AnswersOnlyWithTheKeyAndALoopbackHost) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(view->address(), "http://127.0.0.1:" + std::to_string(view->port()) + "/?key=test-key");
  asBrowser([&] {
    auto c = client();
    auto noKey = c.Get("/");
    ASSERT_TRUE(noKey);
    EXPECT_EQ(noKey->status, 403);
    EXPECT_EQ(c.Get("/?key=wrong")->status, 403);
    EXPECT_EQ(c.Get("/frame.png", withCookie("wrong"))->status, 403);
    // Another view's cookie (another port) is not ours.
    EXPECT_EQ(c.Get("/frame.png", {{"Cookie", "parlix_view_key_1=test-key"}})->status, 403);

    auto first = c.Get("/?key=test-key");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "<html>the page</html>");
    auto cookie = first->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("parlix_view_key_" + std::to_string(view->port()) + "=test-key"), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_EQ(c.Get("/screen", withKey())->status, 200);

    // A name that resolves to us through someone's DNS is refused, key or not.
    httplib::Headers rebound = withKey();
    rebound.emplace("Host", "attacker.example:80");
    EXPECT_EQ(c.Get("/screen", rebound)->status, 403);
  });
}

TEST_F(DeviceViewTest, BadInputGets400AndTheClientGoesOn) {
  ASSERT_NO_FATAL_FAILURE(start());
  asBrowser([&] {
    auto c = client();
    const char* bad[] = {"", "not json", R"({"type":"pointer","phase":"down","x":9999,"y":1})",
                         R"({"type":"text","text":""})"};
    for (const char* body : bad) {
      auto r = c.Post("/input", withKey(), body, "application/json");
      ASSERT_TRUE(r) << body;
      EXPECT_EQ(r->status, 400) << body;
    }
    auto big = c.Post("/input", withKey(), std::string(64 * 1024, 'x'), "application/json");
    ASSERT_TRUE(big);
    EXPECT_GE(big->status, 400);
    // Still answering.
    EXPECT_EQ(c.Get("/screen", withKey())->status, 200);
  });
}

TEST_F(DeviceViewTest, AClickOnThePictureTapsTheButtonOnTheMainQueue) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::atomic<bool> tappedOnMain{false};
  button->addAction([&] { tappedOnMain = base::isMainThread(); }, ControlEvent::TouchUpInside);
  asBrowser([&] {
    auto c = client();
    auto down = c.Post("/input", withKey(), R"({"type":"pointer","phase":"down","x":60,"y":50})", "application/json");
    auto up = c.Post("/input", withKey(), R"({"type":"pointer","phase":"up","x":60,"y":50})", "application/json");
    ASSERT_TRUE(down && up);
    EXPECT_EQ(down->status, 200);
    EXPECT_EQ(up->body, R"({"applied":true})");
  });
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(tappedOnMain);
}

TEST_F(DeviceViewTest, ServesTheScreenAt2xAndItsDumpWhenEnabled) {
  ASSERT_NO_FATAL_FAILURE(start());
  asBrowser([&] {
    auto c = client();
    auto png = c.Get("/frame.png", withKey());
    ASSERT_TRUE(png);
    ASSERT_EQ(png->status, 200);
    ASSERT_GT(png->body.size(), 24u);
    EXPECT_EQ(png->body.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
      auto b = reinterpret_cast<const unsigned char*>(png->body.data()) + at;
      return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    };
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 1136u);
    EXPECT_EQ(c.Get("/dump", withKey())->status, 404);  // off unless asked for
  });
  view.reset();
  DeviceViewOptions options;
  options.dumpEnabled = true;
  ASSERT_NO_FATAL_FAILURE(start(options));
  asBrowser([&] {
    auto c = client();
    EXPECT_EQ(c.Get("/dump")->status, 403);
    auto dump = c.Get("/dump", withKey());
    ASSERT_TRUE(dump);
    EXPECT_NE(dump->body.find("Button (10,30,100,40) @60,50 \"Tap me\""), std::string::npos) << dump->body;
  });
}

// A view whose links are parts of it rather than views, as a web page's.
class LinkedView : public View {
 public:
  using View::View;
  std::vector<DumpLink> links{{Rect(10, 300, 100, 20), "购买", "parlix://purchase?data=%7B%7D"},
                              {Rect(10, 340, 60, 20), "", ""}};
};

// A browser case clicks a page's link where the dump says it is: under its
// view, at its centre on the screen after the page has scrolled.
TEST_F(DeviceViewTest, DumpListsLinksInsideAViewAtTheirPlacesOnScreen) {
  auto scroll = std::make_shared<ScrollView>(Rect(0, 64, 320, 400));
  auto page = std::make_shared<LinkedView>(Rect(0, 0, 320, 800));
  scroll->addSubview(page);
  scroll->setContentSize({320, 800});
  scroll->setContentOffset({0, 100});
  window->addSubview(scroll);
  setLinksOfView([](const View& v) {
    auto* linked = dynamic_cast<const LinkedView*>(&v);
    return linked ? linked->links : std::vector<DumpLink>{};
  });
  const std::string dump = dumpScreen();
  setLinksOfView(nullptr);
  EXPECT_NE(dump.find("    Link (10,300,100,20) @60,274 \"购买\" href=\"parlix://purchase?data=%7B%7D\"\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("    Link (10,340,60,20) @40,314\n"), std::string::npos) << dump;
}

// Only the field that takes the keys is marked: a browser case waits for the
// mark before it types into a screen that focuses its field on appearing.
TEST_F(DeviceViewTest, DumpMarksOnlyTheViewThatTakesTheKeys) {
  auto name = std::make_shared<TextField>(Rect(10, 150, 200, 30));
  name->setPlaceholder("name");
  auto note = std::make_shared<TextField>(Rect(10, 200, 200, 30));
  note->setPlaceholder("note");
  window->addSubview(name);
  window->addSubview(note);
  DeviceViewOptions options;
  options.dumpEnabled = true;
  ASSERT_NO_FATAL_FAILURE(start(options));
  auto lineOf = [](const std::string& dump, const std::string& text) {
    size_t at = dump.find("\"" + text + "\"");
    if (at == std::string::npos) return std::string();
    size_t begin = dump.rfind('\n', at) + 1;
    return dump.substr(begin, dump.find('\n', at) - begin);
  };
  auto dump = [&] {
    std::string body;
    asBrowser([&] {
      auto c = client();
      auto r = c.Get("/dump", withKey());
      ASSERT_TRUE(r);
      body = r->body;
    });
    return body;
  };
  std::string before = dump();
  EXPECT_EQ(before.find(" focused"), std::string::npos) << before;
  ASSERT_TRUE(note->becomeFirstResponder());
  std::string after = dump();
  EXPECT_TRUE(lineOf(after, "note").ends_with(" focused")) << after;
  EXPECT_FALSE(lineOf(after, "name").ends_with(" focused")) << after;
  EXPECT_FALSE(lineOf(after, "Tap me").ends_with(" focused")) << after;
}

// A bundle picture without a drawing is drawn as a grey box and counted; a
// missing download is not. The dump's last line says how many were drawn.
TEST_F(DeviceViewTest, DumpEndsWithTheBundlePlaceholdersDrawn) {
  auto missing = std::make_shared<ImageView>(Rect(10, 150, 40, 40));
  missing->setImage(Image::named("no_drawing_for_this_name"));
  auto download = std::make_shared<ImageView>(Rect(60, 150, 40, 40));
  download->setImage(Image::placeholder("https://example.invalid/avatar.jpg"));
  window->addSubview(missing);
  window->addSubview(download);
  DeviceViewOptions options;
  options.dumpEnabled = true;
  ASSERT_NO_FATAL_FAILURE(start(options));
  int64_t before = Renderer::bundlePlaceholdersDrawn();
  asBrowser([&] {
    auto c = client();
    ASSERT_EQ(c.Get("/frame.png", withKey())->status, 200);
    auto dump = c.Get("/dump", withKey());
    ASSERT_TRUE(dump);
    std::string body = dump->body;
    ASSERT_FALSE(body.empty());
    ASSERT_EQ(body.back(), '\n');
    std::string last = body.substr(body.rfind('\n', body.size() - 2) + 1);
    int64_t drawn = Renderer::bundlePlaceholdersDrawn();
    // One frame drew one missing bundle picture (the download is not counted).
    EXPECT_EQ(drawn, before + 1);
    EXPECT_EQ(last, "bundle-placeholders: " + std::to_string(drawn) + "\n") << body;
    // The line before it says what the heap holds: at least the screen's views.
    const auto heap = body.rfind("\nheap-in-use: ");
    ASSERT_NE(heap, std::string::npos) << body;
    if (base::kSystemAllocator) EXPECT_GT(std::stoll(body.substr(heap + 14)), 0);
    EXPECT_EQ(body.find('\n', heap + 1) + 1, body.size() - last.size());
  });
}

TEST_F(DeviceViewTest, EventsPushANewFrameOnlyWhenTheScreenChanges) {
  // The status bar's clock is a change too: its minute turning over while
  // the screen is watched would count a frame, so this screen has no bar.
  auto& app = Application::shared();
  const bool barWasHidden = app.isStatusBarHidden();
  app.setStatusBarHidden(true);
  struct RestoreBar {
    Application& app;
    bool hidden;
    ~RestoreBar() { app.setStatusBarHidden(hidden); }
  } restoreBar{app, barWasHidden};
  ASSERT_NO_FATAL_FAILURE(start());
  std::atomic<int> messages{0};
  std::atomic<uint64_t> lastFrame{0};
  int whenStill = -1, afterStill = -1;
  asBrowser([&] {
    auto c = client();
    std::thread reader([&] {
      std::string buffer;
      c.Get("/events", withKey(), [&](const char* data, size_t n) {
        buffer.append(data, n);
        for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
          if (buffer.rfind("data: ", 0) != 0) continue;
          lastFrame = std::stoull(buffer.substr(6, end - 6));
          ++messages;
        }
        return true;
      });
    });
    auto waitFor = [&](const std::function<bool()>& done) {
      for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
      return done();
    };
    EXPECT_TRUE(waitFor([&] { return messages > 0; })) << "no first frame";
    // The first layout passes settle: on a busy machine they run late, so
    // wait for a quiet spell rather than a fixed time.
    int seen = messages, quiet = 0;
    for (int i = 0; i < 200 && quiet < 6; ++i) {
      std::this_thread::sleep_for(50ms);
      quiet = messages == seen ? quiet + 1 : 0;
      seen = messages;
    }
    whenStill = messages;
    std::this_thread::sleep_for(300ms);  // ~18 looks at a still screen
    afterStill = messages;
    base::MainQueue::shared().async([this] { label->setText("after"); });
    EXPECT_TRUE(waitFor([&] { return messages > afterStill; })) << "no frame for the change";
    c.stop();
    reader.join();
  });
  EXPECT_EQ(afterStill, whenStill) << "frames were pushed while nothing changed";
  EXPECT_GT(lastFrame, 0u);
}

// The page's protocol: the whole picture first, then only the patches of
// what changed; applied in order they show what /frame.png shows.
TEST_F(DeviceViewTest, PatchesBringAPageToWhatTheFramePictureShows) {
  ASSERT_NO_FATAL_FAILURE(start());
  PatchViewer viewer;
  std::string first, second, png;
  auto get = [&](const std::string& path) {
    auto c = client();
    auto r = c.Get(path, withKey());
    EXPECT_TRUE(r && r->status == 200) << path;
    return r ? r->body : std::string();
  };
  asBrowser([&] { first = get("/patches?since=0"); });
  ASSERT_TRUE(viewer.apply(first));
  EXPECT_NE(first.find("\"whole\":true"), std::string::npos);
  label->setText("after");
  asBrowser([&] {
    second = get("/patches?since=" + std::to_string(viewer.frame()));
    png = get("/frame.png");
  });
  EXPECT_NE(second.find("\"whole\":false"), std::string::npos);
  EXPECT_LT(second.size(), first.size() / 4) << "a changed label sends its patch, not the screen";
  ASSERT_TRUE(viewer.apply(second));
  auto picture = Image::fromData(base::Data(png.begin(), png.end()));
  ASSERT_TRUE(picture);
  ASSERT_EQ(viewer.width(), 640);
  int differing = 0;
  for (int y = 0; y < viewer.height(); y += 3) {
    for (int x = 0; x < viewer.width(); x += 3) {
      const uint32_t p = viewer.pixels()[size_t(y) * 640 + size_t(x)];
      const Color c = picture->pixelAt(x, y);
      const auto byte = [](double v) { return uint32_t(std::lround(v * 255)); };
      differing += p != (0xFF000000u | byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue));
    }
  }
  EXPECT_EQ(differing, 0);
  asBrowser([&] {
    EXPECT_EQ(get("/patches?since=x")[0], '{');  // a bad number: the whole picture
  });
}

// A burst of changes (a thousand messages arriving) is coalesced: the
// stream carries a few frames, not one per change, and the newest picture
// shows the end state.
TEST_F(DeviceViewTest, ABurstOfChangesIsCoalescedIntoFewFrames) {
  DeviceViewOptions options;
  options.dumpEnabled = true;
  ASSERT_NO_FATAL_FAILURE(start(options));
  std::atomic<int> messages{0};
  std::string dumpAfter;
  asBrowser([&] {
    auto c = client();
    std::thread reader([&] {
      std::string buffer;
      c.Get("/events", withKey(), [&](const char* data, size_t n) {
        buffer.append(data, n);
        for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
          if (buffer.rfind("data: ", 0) == 0) ++messages;
        }
        return true;
      });
    });
    for (int i = 0; i < 500 && messages == 0; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    int before = messages;
    for (int i = 1; i <= 1000; ++i) {
      base::MainQueue::shared().async([this, i] { label->setText("message " + std::to_string(i)); });
    }
    auto deadline = std::chrono::steady_clock::now() + 10s;
    auto other = client();
    while (std::chrono::steady_clock::now() < deadline) {
      auto d = other.Get("/dump", withKey());
      if (d && d->body.find("\"message 1000\"") != std::string::npos) {
        dumpAfter = d->body;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    // The stream's message for the last frame may come after the dump shows
    // it: wait for it, then a moment for any frame still on its way.
    for (auto end = std::chrono::steady_clock::now() + 10s;
         messages == before && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    int burst = messages - before;
    EXPECT_GE(burst, 1);
    EXPECT_LT(burst, 100) << "one frame per change instead of per look";
    c.stop();
    reader.join();
  });
  EXPECT_FALSE(dumpAfter.empty()) << "the last change never showed";
}

// The main queue stuck in a long task: the server answers 503 in bounded
// time instead of holding its thread; stopping the view while an event
// stream is open ends at once.
TEST_F(DeviceViewTest, ABusyMainQueueGets503AndStopEndsOpenStreams) {
  DeviceViewOptions options;
  options.mainQueueTimeout = 0.3;
  ASSERT_NO_FATAL_FAILURE(start(options));
  std::atomic<bool> streamEnded{false};
  std::thread stream([&] {
    auto c = client();
    c.Get("/events", withKey(), [](const char*, size_t) { return true; });
    streamEnded = true;
  });
  std::promise<int> status;
  auto statusFuture = status.get_future();
  std::thread browser([&] {
    auto c = client();
    auto r = c.Post("/input", withKey(), R"({"type":"home"})", "application/json");
    status.set_value(r ? r->status : -1);
  });
  // The main thread does not run the main queue meanwhile.
  ASSERT_EQ(statusFuture.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(statusFuture.get(), 503);
  browser.join();

  auto began = std::chrono::steady_clock::now();
  view->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  stream.join();
  EXPECT_TRUE(streamEnded);
  // The queued event is still delivered when the main queue gets to it.
  base::MainQueue::shared().runFor(0.5);
}

// A page of another origin (any other port of 127.0.0.1 counts as the same
// site for cookies, so the browser sends the key cookie along) cannot type:
// a plain form or a no-cors fetch has no JSON type, and a JSON one carries
// its foreign Origin. The view's own page still taps.
TEST_F(DeviceViewTest, InputIsTakenOnlyFromTheViewsOwnPage) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string own = "http://127.0.0.1:" + std::to_string(view->port());
  const std::string tap = R"({"type":"pointer","phase":"down","x":60,"y":50})";
  struct Case {
    const char* name;
    httplib::Headers extra;
    const char* contentType;
    int status;
  };
  const Case refused[] = {
      {"form post from another port", {{"Origin", "http://127.0.0.1:8000"}, {"Sec-Fetch-Site", "same-site"}},
       "application/x-www-form-urlencoded", 403},
      {"no-cors text fetch", {{"Origin", "http://127.0.0.1:8000"}}, "text/plain", 403},
      {"JSON from another origin", {{"Origin", "http://localhost:8000"}}, "application/json", 403},
      {"cross-site by fetch metadata", {{"Sec-Fetch-Site", "cross-site"}}, "application/json", 403},
      {"own origin, not JSON", {{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, "text/plain", 415},
  };
  asBrowser([&] {
    auto c = client();
    for (const auto& k : refused) {
      httplib::Headers headers = withKey();
      headers.insert(k.extra.begin(), k.extra.end());
      auto r = c.Post("/input", headers, tap, k.contentType);
      ASSERT_TRUE(r) << k.name;
      EXPECT_EQ(r->status, k.status) << k.name;
    }
    httplib::Headers page = withKey();
    page.emplace("Origin", own);
    page.emplace("Sec-Fetch-Site", "same-origin");
    auto down = c.Post("/input", page, tap, "application/json");
    auto up = c.Post("/input", page, R"({"type":"pointer","phase":"up","x":60,"y":50})", "application/json");
    ASSERT_TRUE(down && up);
    EXPECT_EQ(down->status, 200);
    EXPECT_EQ(up->status, 200);
  });
  EXPECT_EQ(taps, 1) << "only the page's own tap lands";
}

// The refusals come from the headers alone: a body is never read (nor
// inflated) for a request without the key, or with an encoded or chunked
// body. Here no body is sent at all, and the answer still comes at once.
TEST_F(DeviceViewTest, RefusesBeforeReadingABody) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(view->port()) + "\r\n";
  const std::string cookie = "Cookie: parlix_view_key_" + std::to_string(view->port()) + "=test-key\r\n";
  struct Case {
    const char* name;
    std::string head;
    const char* status;
  };
  const Case cases[] = {
      {"no key, a large body announced", "Content-Length: 100000000\r\nContent-Type: application/json\r\n", " 403 "},
      {"gzip, chunked",
       cookie + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n",
       " 415 "},
      {"chunked", cookie + "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n", " 411 "},
  };
  asBrowser([&] {
    for (const auto& k : cases) {
      const auto began = std::chrono::steady_clock::now();
      std::string reply = rawHttpExchange(view->port(), "POST /input HTTP/1.1\r\n" + host + k.head + "\r\n", 3);
      EXPECT_NE(reply.find(k.status), std::string::npos) << k.name << ": " << reply;
      EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << k.name;
    }
  });
  EXPECT_EQ(taps, 0);
}

// Tabs left open: twenty event streams do not take every server thread; the
// page, the screen and its picture still answer, and streams beyond the
// limit end, oldest first.
TEST_F(DeviceViewTest, TwentyOpenStreamsLeaveTheViewUsable) {
  DeviceViewOptions options;
  options.maxStreams = 4;
  ASSERT_NO_FATAL_FAILURE(start(options));
  constexpr int kStreams = 20;
  std::atomic<int> ended{0};
  std::vector<std::unique_ptr<httplib::Client>> clients;
  std::vector<std::thread> readers;
  asBrowser([&] {
    for (int i = 0; i < kStreams; ++i) {
      clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", view->port()));
      clients.back()->set_read_timeout(30);
      readers.emplace_back([&, c = clients.back().get()] {
        c->Get("/events", withKey(), [](const char*, size_t) { return true; });
        ++ended;
      });
      std::this_thread::sleep_for(10ms);  // opened in order
    }
    auto c = client();
    c.set_read_timeout(3);
    const auto began = std::chrono::steady_clock::now();
    for (const char* path : {"/?key=test-key", "/screen?key=test-key", "/frame.png?key=test-key"}) {
      auto r = c.Get(path);
      ASSERT_TRUE(r) << path << " did not answer";
      EXPECT_EQ(r->status, 200) << path;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    for (int i = 0; i < 300 && ended < kStreams - 4; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ended, kStreams - 4) << "the streams beyond the limit end";
  });
  view->stop();
  for (auto& t : readers) t.join();
  EXPECT_EQ(ended, kStreams);
}

}  // namespace
}  // namespace parlix::view
