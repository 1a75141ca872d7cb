#include "platform/view/DeviceView.h"

#include <httplib.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/net/HttpHeaders.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/view/DeviceInput.h"
#include "platform/view/FrameCounter.h"
#include "platform/view/FramePatches.h"
#include "platform/view/FramePicture.h"
#include "platform/view/ScreenDump.h"
#include "platform/view/ViewRequest.h"

namespace parlix::view {

namespace device_view {
constexpr double kRenderScale = 2;
// An idle event stream sends a comment this often, so a closed tab is noticed.
constexpr auto kKeepAlive = std::chrono::seconds(10);
}  // namespace device_view

// Main-queue side: only touched by tasks of the main queue.
struct MainSide {
  FrameCounter counter;
  DeviceInput input;
  std::shared_ptr<base::Timer> timer;
  // The kept picture the pages' patches are cut from; made on first use.
  std::unique_ptr<FrameSource> source;
};

struct DeviceView::State : std::enable_shared_from_this<DeviceView::State> {
  DeviceViewOptions options;
  std::string page;
  // Cookies ignore ports: each view's cookie is named after its port, so
  // two clients in two tabs of one browser keep their own keys.
  std::string cookieName;
  httplib::Server server;
  std::thread thread;
  std::shared_ptr<MainSide> main = std::make_shared<MainSide>();

  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  uint64_t frame = 0;
  ui::Size screen;
  // The newest PNG and the frame it shows.
  uint64_t pngFrame = 0;
  std::shared_ptr<const std::string> png;
  // Open event streams, oldest first; a stream whose id is gone ends.
  std::deque<uint64_t> streams;
  uint64_t nextStream = 1;

  // A new stream's id; ends the oldest beyond the limit.
  uint64_t openStream() {
    uint64_t id;
    {
      std::lock_guard lock(mutex);
      id = nextStream++;
      streams.push_back(id);
      while (streams.size() > std::max<size_t>(1, options.maxStreams)) streams.pop_front();
    }
    changed.notify_all();
    return id;
  }

  void closeStream(uint64_t id) {
    std::lock_guard lock(mutex);
    streams.erase(std::remove(streams.begin(), streams.end(), id), streams.end());
  }

  // Under `mutex`.
  bool streamOpen(uint64_t id) const { return std::find(streams.begin(), streams.end(), id) != streams.end(); }

  // Main thread: publishes the counter's frame and the screen size.
  void publish(uint64_t newFrame, ui::Size size) {
    {
      std::lock_guard lock(mutex);
      frame = newFrame;
      screen = size;
    }
    changed.notify_all();
  }

  ui::Size screenSize() {
    std::lock_guard lock(mutex);
    return screen;
  }

  bool isStopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Runs `fn` on the main queue and waits for its result; empty when the
  // main queue did not answer in time or the view is stopping.
  template <class T>
  std::optional<T> onMain(std::function<T(State&)> fn) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    // The task keeps the state alive: it may run after stop().
    base::MainQueue::shared().async([promise, fn = std::move(fn), self = shared_from_this()] {
      try {
        promise->set_value(fn(*self));
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.mainQueueTimeout);
    // In slices, so that stop() on the main thread never waits for a full time-out.
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() >= deadline || isStopping()) return std::nullopt;
    }
    return future.get();
  }
};

namespace device_view {

using State = DeviceView::State;

void plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// A refusal may leave a body unread: the connection ends with it.
void refuse(httplib::Response& res, int status, const std::string& text) {
  plain(res, status, text);
  res.set_header("Connection", "close");
}

// Every request, before its body is read: a loopback Host and the key; no
// encoded or chunked body; input only from the view's own page. Answers the
// refusal itself.
bool admitted(State& s, const httplib::Request& req, httplib::Response& res) {
  if (!isAllowedHost(req.get_header_value("Host"))) {
    refuse(res, 403, "this view answers only to 127.0.0.1 and localhost");
    return false;
  }
  const std::string& key = s.options.key;
  if (!keyMatches(req.get_param_value("key"), key) &&
      !keyMatches(cookieValue(req.get_header_value("Cookie"), s.cookieName), key)) {
    refuse(res, 403, "open the address the client printed at start (it carries the key)");
    return false;
  }
  if (net::hasEncodedBody(req.get_header_value("Content-Encoding"))) {
    refuse(res, 415, "encoded bodies are not taken");
    return false;
  }
  if (req.has_header("Transfer-Encoding")) {
    refuse(res, 411, "a body needs its length");
    return false;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    if (!isOwnPageRequest(req.get_header_value("Origin"), req.get_header_value("Sec-Fetch-Site"),
                          req.get_header_value("Host"))) {
      refuse(res, 403, "input is taken only from the view's own page");
      return false;
    }
    if (!isJsonContentType(req.get_header_value("Content-Type"))) {
      refuse(res, 415, "input is a JSON body");
      return false;
    }
  }
  return true;
}

void noStore(httplib::Response& res) { res.set_header("Cache-Control", "no-store"); }

void ticks(const std::shared_ptr<State>& s) {
  std::weak_ptr<State> weak = s;
  s->main->timer = base::Timer::scheduled(s->options.tickInterval, true, [weak](base::Timer& timer) {
    auto state = weak.lock();
    if (!state) return timer.invalidate();
    if (state->main->counter.tick()) state->publish(state->main->counter.frame(), ui::Screen::mainScreen().bounds().size);
  });
}

struct Rendered {
  uint64_t frame = 0;
  std::shared_ptr<FramePicture> picture;  // null: the cached PNG still shows this frame
};

void routes(const std::shared_ptr<State>& s) {
  auto& svr = s->server;
  State* st = s.get();  // the server, and so every handler, lives inside the state

  svr.set_pre_routing_handler([st](const httplib::Request& req, httplib::Response& res) {
    return admitted(*st, req, res) ? httplib::Server::HandlerResponse::Unhandled
                                   : httplib::Server::HandlerResponse::Handled;
  });

  svr.Get("/", [st](const httplib::Request& req, httplib::Response& res) {
    noStore(res);
    res.set_header("Set-Cookie",
                   st->cookieName + "=" + st->options.key + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("X-Frame-Options", "DENY");
    res.set_content(st->page, "text/html; charset=utf-8");
  });

  svr.Get("/screen", [st](const httplib::Request& req, httplib::Response& res) {
    noStore(res);
    ui::Size size;
    uint64_t frame;
    {
      std::lock_guard lock(st->mutex);
      size = st->screen;
      frame = st->frame;
    }
    nlohmann::json j = {{"width", size.width}, {"height", size.height}, {"scale", kRenderScale}, {"frame", frame}};
    res.set_content(j.dump(), "application/json");
  });

  svr.Get("/frame.png", [st](const httplib::Request& req, httplib::Response& res) {
    noStore(res);
    uint64_t cachedFrame;
    {
      std::lock_guard lock(st->mutex);
      cachedFrame = st->png ? st->pngFrame : 0;
    }
    auto rendered = st->onMain<Rendered>([cachedFrame](State& state) {
      auto& side = *state.main;
      if (side.counter.tick()) state.publish(side.counter.frame(), ui::Screen::mainScreen().bounds().size);
      Rendered r;
      r.frame = side.counter.frame();
      if (r.frame == cachedFrame) return r;
      r.picture = FramePicture::render(kRenderScale);
      return r;
    });
    if (!rendered) return plain(res, 503, "the client is busy");
    std::shared_ptr<const std::string> png;
    if (rendered->picture) {
      // Encoded here, off the main queue: the picture is ours alone.
      png = std::make_shared<const std::string>(rendered->picture->png());
      std::lock_guard lock(st->mutex);
      if (rendered->frame >= st->pngFrame) {
        st->pngFrame = rendered->frame;
        st->png = png;
      }
    } else {
      std::lock_guard lock(st->mutex);
      png = st->png;
    }
    if (!png || png->empty()) return plain(res, 500, "the screen could not be rendered");
    res.set_header("X-Frame", std::to_string(rendered->frame));
    res.set_content(*png, "image/png");
  });

  // What a page showing frame `since` needs to show the newest one (see
  // FramePatches.h): drawn on the main queue, encoded here.
  svr.Get("/patches", [st](const httplib::Request& req, httplib::Response& res) {
    noStore(res);
    const std::string text = req.get_param_value("since");
    uint64_t since = 0;
    if (!text.empty() && text.size() <= 18 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      since = std::stoull(text);
    }
    auto set = st->onMain<std::shared_ptr<PatchSet>>([since](State& state) {
      auto& side = *state.main;
      if (side.counter.tick()) state.publish(side.counter.frame(), ui::Screen::mainScreen().bounds().size);
      if (!side.source) side.source = std::make_unique<FrameSource>(kRenderScale);
      if (side.counter.frame() > side.source->frame()) side.source->update(side.counter.frame());
      return std::make_shared<PatchSet>(side.source->patchesSince(since));
    });
    if (!set) return plain(res, 503, "the client is busy");
    res.set_header("X-Frame", std::to_string((*set)->frame));
    res.set_content((*set)->encode(), "application/octet-stream");
  });

  svr.Get("/events", [st](const httplib::Request& req, httplib::Response& res) {
    noStore(res);
    auto sent = std::make_shared<uint64_t>(0);
    const uint64_t stream = st->openStream();
    res.set_chunked_content_provider(
        "text/event-stream",
        [st, sent, stream](size_t, httplib::DataSink& sink) {
          uint64_t frame;
          {
            std::unique_lock lock(st->mutex);
            auto ended = [&] { return st->stopping || !st->streamOpen(stream); };
            st->changed.wait_for(lock, kKeepAlive, [&] { return ended() || st->frame != *sent; });
            if (ended()) {
              lock.unlock();
              sink.done();
              return true;
            }
            frame = st->frame;
          }
          std::string message = frame != *sent ? "data: " + std::to_string(frame) + "\n\n" : ": keep-alive\n\n";
          *sent = frame;
          return sink.write(message.data(), message.size());
        },
        [st, stream](bool) { st->closeStream(stream); });
  });

  svr.Post("/input", [st](const httplib::Request& req, httplib::Response& res) {
    noStore(res);
    std::string why;
    auto event = parseInputEvent(req.body, st->screenSize(), &why);
    if (!event) return plain(res, 400, "bad input event: " + why);
    auto applied = st->onMain<bool>([e = *event](State& state) { return state.main->input.apply(e); });
    if (!applied) return plain(res, 503, "the client is busy");
    res.set_content(nlohmann::json({{"applied", *applied}}).dump(), "application/json");
  });

  svr.Get("/dump", [st](const httplib::Request& req, httplib::Response& res) {
    if (!st->options.dumpEnabled) return plain(res, 404, "not enabled");
    noStore(res);
    auto text = st->onMain<std::string>([](State&) { return dumpScreen(); });
    if (!text) return plain(res, 503, "the client is busy");
    // What the heap holds, for memory measurements of a running client.
    const struct mallinfo2 heap = mallinfo2();
    *text += "heap-in-use: " + std::to_string(heap.uordblks + heap.hblkhd) + "\n";
    // Browser cases read this last line to find bundle pictures without a drawing.
    *text += "bundle-placeholders: " + std::to_string(ui::Renderer::bundlePlaceholdersDrawn()) + "\n";
    res.set_content(*text, "text/plain; charset=utf-8");
  });

  svr.set_payload_max_length(kMaxRequestBody);
}

}  // namespace device_view

std::unique_ptr<DeviceView> DeviceView::start(DeviceViewOptions options, base::Error* error) {
  auto fail = [error](std::string why) -> std::unique_ptr<DeviceView> {
    if (error) *error = base::Error{"DeviceView", 1, std::move(why), nullptr};
    return nullptr;
  };
  auto page = base::file::readString(options.pagePath);
  if (!page) return fail("cannot read the page " + options.pagePath);
  if (options.key.empty()) options.key = makeRandomKey();
  if (options.key.empty()) return fail("no random key");

  auto state = std::make_shared<device_view::State>();
  state->options = std::move(options);
  state->page = std::move(*page);
  state->publish(0, ui::Screen::mainScreen().bounds().size);
  device_view::routes(state);

  auto& svr = state->server;
  net::applyLimits(svr, state->options.limits);
  const int port = net::bindWithBacklog(svr, "127.0.0.1", state->options.port, state->options.limits.listenBacklog);
  if (port <= 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(state->options.port));
  state->cookieName = std::string(kKeyCookie) + "_" + std::to_string(port);
  device_view::State* raw = state.get();
  state->thread = std::thread([raw] { raw->server.listen_after_bind(); });
  // The socket listens already; wait (bounded) until the accept loop runs so stop() can end it.
  for (int i = 0; i < 2000 && !svr.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  device_view::ticks(state);
  std::unique_ptr<DeviceView> view(new DeviceView());
  view->port_ = uint16_t(port);
  view->key_ = state->options.key;
  view->state_ = std::move(state);
  return view;
}

DeviceView::~DeviceView() { stop(); }

std::string DeviceView::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?key=" + key_;
}

void DeviceView::stop() {
  if (!state_) return;
  if (state_->main->timer) state_->main->timer->invalidate();
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
}

}  // namespace parlix::view
