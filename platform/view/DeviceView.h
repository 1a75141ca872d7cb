#pragma once
// The device view: a small HTTP server inside the client that shows the
// screen in a browser and takes its mouse and keyboard as touches and keys.
//
// Binds 127.0.0.1 only and answers only requests whose Host is 127.0.0.1 or
// localhost and that carry the key (the "key" query parameter, or the cookie
// the page gets on its first load, named after the port), checked before any
// body is read; encoded and chunked bodies are refused. Input is taken only
// from the view's own page: a JSON body, and no other origin (cookies treat
// every port of 127.0.0.1 as one site, so the cookie alone proves nothing). Routes: "/" the page, "/screen" its size
// and frame number, "/frame.png" the screen at @2x drawn whole, "/patches?since=N" what a page showing frame N
// needs to show the newest one (FramePatches.h), "/events" server-sent
// events with the frame number each time the screen changes, "/input" (POST)
// one input event, "/dump" the screen as text when enabled (tests), then the
// line "heap-in-use: BYTES" (what the allocator has handed out and not had
// back), ending with the line "bundle-placeholders: N" (grey boxes drawn so
// far for bundle pictures without a drawing).
//
// All UI work happens on the main queue: the server's threads hand it over
// with async and wait for the answer with a time-out (503 when the main
// queue is busy for longer), never the other way round.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/net/HttpServerLimits.h"

namespace parlix::view {

struct DeviceViewOptions {
  uint16_t port = 0;         // 0: any free port
  std::string key;           // empty: a random one
  std::string pagePath;      // the page's HTML file
  bool dumpEnabled = false;  // "/dump" for tests
  double mainQueueTimeout = 5;
  double tickInterval = 1.0 / 60;  // how often the screen is looked at for changes
  // Event streams open at once; a new one beyond it ends the oldest (a tab
  // closed without notice, or one tab too many).
  size_t maxStreams = 8;
  net::HttpServerLimits limits = {.maxWorkers = 64};
};

class DeviceView {
 public:
  // On the main thread. Null, with the reason, when the page can't be read
  // or the port can't be bound.
  static std::unique_ptr<DeviceView> start(DeviceViewOptions options, base::Error* error = nullptr);
  ~DeviceView();
  DeviceView(const DeviceView&) = delete;
  DeviceView& operator=(const DeviceView&) = delete;

  uint16_t port() const { return port_; }
  const std::string& key() const { return key_; }
  // "http://127.0.0.1:PORT/?key=KEY"
  std::string address() const;
  // Main thread. Wakes the event streams, stops the server and its threads.
  void stop();

  struct State;

 private:
  DeviceView() = default;

  uint16_t port_ = 0;
  std::string key_;
  std::shared_ptr<State> state_;
};

}  // namespace parlix::view
