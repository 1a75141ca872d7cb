/*
 * Turns raw socket bytes into recorded requests and writes back scripted answers. An accepted
 * socket becomes a Connection, read appends to its buffer until parse finds a whole request, and
 * the handler then decides between an answer and a place in the held list. All of this works on a
 * State that the server owns and the socket callbacks reach through weak pointers, so a late event
 * after destruction does nothing. A mutex guards the lists, which tests read from their own
 * thread. start() has to succeed before port(), url() or respondToHeld() is useful.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the SDK's request tests, built on
// net::TcpServer so that it needs nothing beyond the SDK's own libraries. It
// keeps every request as received (raw body bytes included) and answers with
// the handler's response, or holds the request unanswered until the test
// calls respondToHeld(). One request per connection ("Connection: close").
//
// Its sockets deliver on a serial queue: under a TaskEnvironment they run
// inside env.runUntil(), otherwise on the queue's own thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Data.h"
#include "platform/base/Dispatch.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/TcpSocket.h"

namespace parlix::test {

// For the target "/history?tid=5", path() gives "/history" and query() gives "tid=5". Without a
// '?', find returns npos, so path() is the whole target and query() is empty.
struct LoopbackRequest {
  std::string method;
  std::string target;  // path and query as sent
  net::HttpHeaders headers;
  base::Data body;

  std::string path() const { return target.substr(0, target.find('?')); }
  std::string query() const {
    auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
  }
  std::string bodyString() const { return base::stringFromData(body); }
};

// The extra headers are written after Content-Length and Connection, which write adds by itself.
struct LoopbackResponse {
  LoopbackResponse() = default;
  LoopbackResponse(int s, std::string b) : status(s), body(std::move(b)) {}

  int status = 200;
  std::string body = "ok";
  std::vector<std::pair<std::string, std::string>> headers;
};

class LoopbackHttpServer {
 public:
  // Nothing: hold the request.
  using Handler = std::function<std::optional<LoopbackResponse>(const LoopbackRequest&)>;

  // Without a handler each request gets the default response, status 200 with the body "ok". State
  // exists from here on, so the counters can be read before start().
  explicit LoopbackHttpServer(Handler handler = nullptr) : state_(std::make_shared<State>()) {
    state_->handler = handler ? std::move(handler)
                              : [](const LoopbackRequest&) { return std::optional<LoopbackResponse>(LoopbackResponse{}); };
  }
  ~LoopbackHttpServer() { stop(); }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool start() {
    state_->queue = base::SerialQueue::make("loopback-http");
    server_ = net::TcpServer::make(state_->queue);
    std::weak_ptr<State> weak = state_;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // port() reads the choice. The weak pointer keeps the accept callback from extending the life
    // of State.
    auto error = server_->listen("127.0.0.1", 0, [weak](std::shared_ptr<net::TcpSocket> socket) {
      if (auto s = weak.lock()) State::accept(s, std::move(socket));
    });
    return !error;
  }

  // May run twice, by hand and from the destructor: the second time there is no server and both
  // lists are empty.
  void stop() {
    if (server_) server_->close();
    server_.reset();
    // The sockets are copied out under the lock and disconnected after it is released, so that
    // nothing triggered by a disconnect can wait for a mutex this thread still holds.
    std::vector<std::shared_ptr<net::TcpSocket>> open;
    {
      std::lock_guard lock(state_->mutex);
      for (auto& h : state_->held) open.push_back(h);
      for (auto& c : state_->connections) open.push_back(c->socket);
      state_->held.clear();
      state_->connections.clear();
    }
    for (auto& socket : open) socket->disconnect();
  }

  // 0 before start() and after stop(), so a test that needs the number later has to save it first.
  uint16_t port() const { return server_ ? server_->port() : 0; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::string url(std::string_view path) const { return origin() + std::string(path); }

  // Returns a copy, because the queue may append to the list as soon as the lock is released.
  std::vector<LoopbackRequest> requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
  }
  size_t requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
  }
  size_t heldCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->held.size();
  }

  // Answers every held request with `response` (from the server's queue).
  void respondToHeld(LoopbackResponse response = {}) {
    // The swap empties the list under the lock, so a second call cannot answer the same socket
    // again. The writes then run on the queue, where the captured pointers keep the sockets alive.
    std::vector<std::shared_ptr<net::TcpSocket>> sockets;
    {
      std::lock_guard lock(state_->mutex);
      sockets.swap(state_->held);
    }
    state_->queue->async([sockets, response] {
      for (const auto& socket : sockets) State::write(*socket, response);
    });
  }

 private:
  // One client's socket and the bytes received so far; a request may arrive in several pieces.
  struct Connection {
    std::shared_ptr<net::TcpSocket> socket;
    std::string buffer;
  };

  // The mutex covers requests, held and connections. handler and queue are set before listening
  // begins and are read without it.
  struct State {
    std::mutex mutex;
    Handler handler;
    base::QueuePtr queue;
    std::vector<LoopbackRequest> requests;
    std::vector<std::shared_ptr<net::TcpSocket>> held;
    std::vector<std::shared_ptr<Connection>> connections;  // kept open while reading

    static void accept(const std::shared_ptr<State>& s, std::shared_ptr<net::TcpSocket> socket) {
      auto c = std::make_shared<Connection>();
      c->socket = std::move(socket);
      {
        std::lock_guard lock(s->mutex);
        // Listed before the first read, so that stop() can find and disconnect a client that has
        // not sent a whole request yet.
        s->connections.push_back(c);
      }
      read(s, c);
    }

    // Asks for one batch of bytes and asks again only while the request is incomplete. Once parse
    // succeeds nothing more is read, which gives one request per connection.
    static void read(const std::weak_ptr<State>& weak, const std::shared_ptr<Connection>& c) {
      c->socket->readAvailable(net::kNoTimeout, 0, [weak, c](base::Data data, long) {
        auto s = weak.lock();
        if (!s) return;
        c->buffer.append(data.begin(), data.end());
        if (!parse(s, c)) read(s, c);
      });
    }

    // True once a whole request was taken from the buffer.
    static bool parse(const std::shared_ptr<State>& s, const std::shared_ptr<Connection>& c) {
      // The blank line ends the head. For "GET /x HTTP/1.1", then "Host: a" and the blank line,
      // end is 24 (15 + 2 + 7) and the body would start at 28.
      size_t end = c->buffer.find("\r\n\r\n");
      if (end == std::string::npos) return false;
      LoopbackRequest r;
      std::string_view head(c->buffer.data(), end);
      size_t lineEnd = head.find("\r\n");
      std::string_view requestLine = head.substr(0, lineEnd);
      size_t sp1 = requestLine.find(' ');
      size_t sp2 = requestLine.find(' ', sp1 + 1);
      r.method = std::string(requestLine.substr(0, sp1));
      // With "GET /x HTTP/1.1" the spaces are at 3 and 6, so the target is two characters from
      // position 4: "/x".
      r.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
      // A head of just the request line has no line break, so pos starts at its end and the header
      // loop is skipped.
      size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
      while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        std::string_view line = head.substr(pos, next == std::string_view::npos ? head.npos : next - pos);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
          std::string_view value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
          r.headers.add(std::string(line.substr(0, colon)), std::string(value));
        }
        if (next == std::string_view::npos) break;
        pos = next + 2;
      }
      size_t length = 0;
      if (auto cl = r.headers.get("Content-Length")) length = std::stoul(*cl);
      // Nothing is taken from the buffer yet, so the next read parses again from the start. With
      // end 24 and a length of 5, 33 bytes are needed.
      if (c->buffer.size() < end + 4 + length) return false;
      r.body.assign(c->buffer.begin() + static_cast<long>(end + 4),
                    c->buffer.begin() + static_cast<long>(end + 4 + length));

      // Called outside the lock, so a handler may itself use requests() or heldCount(). The
      // current request is not in the list at that point.
      std::optional<LoopbackResponse> response = s->handler(r);
      {
        std::lock_guard lock(s->mutex);
        // Recorded before the answer is written, so a client that has its reply finds the request
        // in the list.
        s->requests.push_back(r);
        if (!response) s->held.push_back(c->socket);
        std::erase(s->connections, c);
      }
      if (response) write(*c->socket, *response);
      return true;
    }

    static void write(net::TcpSocket& socket, const LoopbackResponse& response) {
      std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n";
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
      out += "Connection: close\r\n";
      for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
      out += "\r\n";
      out += response.body;
      socket.write(base::dataFromString(out), 5.0, 0);
      // Closes only once the queued bytes are out; an immediate disconnect could cut the response
      // short.
      socket.disconnectAfterWriting();
    }
  };

  std::shared_ptr<State> state_;
  std::shared_ptr<net::TcpServer> server_;
};

}  // namespace parlix::test
