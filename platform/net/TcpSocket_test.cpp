/*
 * Exercises TcpSocket over real loopback connections against a blocking peer that follows a small
 * script on its own thread. In the fixture tests the body queues reads and writes, then drives
 * env_ until callbacks on the delegate queue have set local flags, while atomics and promises
 * carry progress back from the peer's thread. Disconnect results gather in one list shared by the
 * fixture, so tests that loop over cases empty it between connections. Checks that something did
 * not happen first flush the I/O thread and then the delegate queue. The last test does without
 * the fixture and blocks on a future while a real queue thread runs the callbacks.
 */
#include "platform/net/TcpSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"

namespace parlix::net {
namespace tcp_socket_test {

using asio::ip::tcp;
using base::Data;

// A plain blocking peer on 127.0.0.1 that accepts one connection and runs a
// script on its own thread. Tearing it down unblocks and joins the script.
class Peer {
 public:
  using Script = std::function<void(tcp::socket&)>;

  // Binds to port 0, so the system picks a free port that port() reports. Listening starts here,
  // not in serve(), so a client can finish its handshake before, or without, any accept.
  explicit Peer(int backlog = asio::socket_base::max_listen_connections) : acceptor_(io_) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen(backlog);
  }

  // Shutting down the listening socket ends a blocked accept, and shutting down the accepted one
  // ends a blocked read or write, so the join does not wait for a script stuck in I/O. A peer
  // whose serve() was never called has no thread to join.
  ~Peer() {
    {
      // The lock must be released before the join: the script thread takes the same mutex to clear
      // socket_ and would otherwise never finish.
      std::lock_guard lock(mutex_);
      ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
      // The pointer refers to a local of the script thread. It is used only under the mutex, and
      // that thread clears it there before the socket goes out of scope.
      if (socket_) ::shutdown(socket_->native_handle(), SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
  }

  uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // Call at most once per peer: assigning to thread_ while it is still joinable would terminate
  // the process.
  void serve(Script script) {
    thread_ = std::thread([this, script = std::move(script)] {
      tcp::socket socket(io_);
      asio::error_code ec;
      // The error_code form matters because the destructor's shutdown makes accept fail, and an
      // exception leaving the thread function would terminate the process.
      acceptor_.accept(socket, ec);
      if (ec) return;
      {
        std::lock_guard lock(mutex_);
        socket_ = &socket;
      }
      try {
        script(socket);
      } catch (const std::exception&) {
        // The test saw the connection end early; its own checks report it.
      }
      // This lock is declared after the socket and so is released before the socket is destroyed.
      // The destructor sees either a live socket or null.
      std::lock_guard lock(mutex_);
      socket_ = nullptr;
    });
  }

  // Script helpers.
  static std::string readN(tcp::socket& s, size_t n) {
    // Blocks until all n bytes are there. If the stream ends sooner, asio::read throws, which ends
    // the script through the catch in serve().
    std::string out(n, '\0');
    asio::read(s, asio::buffer(out));
    return out;
  }
  static void send(tcp::socket& s, const std::string& bytes) { asio::write(s, asio::buffer(bytes)); }
  // Everything until the other side closes.
  static std::string readToEnd(tcp::socket& s) {
    std::string out;
    char chunk[65536];
    asio::error_code ec;
    // Any error ends the loop, a reset as well as a clean end of stream. The bytes are appended
    // before the error is looked at; a failed read_some reports 0, so that append adds nothing.
    while (true) {
      size_t n = s.read_some(asio::buffer(chunk), ec);
      out.append(chunk, n);
      if (ec) return out;
    }
  }

 private:
  // Must stay ahead of acceptor_, which is constructed from it and has to be destroyed before it.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::mutex mutex_;
  tcp::socket* socket_ = nullptr;
  std::thread thread_;
};

// Frames as the gateway sends them: a 6-byte header whose last four bytes
// are the big-endian body length, then the body.
std::string frame(uint16_t type, const std::string& body) {
  // For example, frame(0x0202, "xyz") gives the bytes 02 02 00 00 00 03 followed by "xyz", nine in
  // all.
  std::string out;
  out.push_back(char(type >> 8));
  out.push_back(char(type & 0xff));
  uint32_t n = uint32_t(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((n >> shift) & 0xff));
  return out + body;
}

// Inverse of the length part of frame(): header bytes 00 00 00 0a at offsets 2 to 5 give 10. The
// header must hold at least six bytes, as nothing here checks it. The casts come before the shifts
// so that a large top byte is not shifted into the sign bit of an int.
uint32_t bodyLength(const Data& header) {
  return (uint32_t(header[2]) << 24) | (uint32_t(header[3]) << 16) | (uint32_t(header[4]) << 8) | header[5];
}

std::string str(const Data& d) { return base::stringFromData(d); }

// Holds the mock environment, the delegate queue and the record of disconnects. Callbacks capture
// the fixture or test locals by reference, so a test has to wait for them, or silence them, before
// those locals go.
class TcpSocketTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(callbacksOffQueue_, 0) << "a callback ran off the delegate queue";
    // The sockets of the test are gone; let the I/O thread finish closing them
    // before the mock queues it posts to are torn down.
    IoThread::runSync([] {});
  }

  // Call first thing in every callback.
  void onQueue() {
    // Counts violations rather than failing on the spot; TearDown turns a non-zero count into one
    // failure per test.
    if (!queue_->isCurrent() || IoThread::isCurrent()) ++callbacksOffQueue_;
  }

  std::shared_ptr<TcpSocket> makeSocket() {
    auto socket = TcpSocket::make(queue_);
    // The handler is installed before any connect, so failures while connecting are recorded too.
    socket->onDisconnect([this](std::optional<base::Error> error) {
      onQueue();
      disconnects_.push_back(std::move(error));
    });
    return socket;
  }

  // Returns the socket even when the connect failed, since ASSERT macros cannot be used in a
  // function that returns a value. The completion refers to the local flag, hence the wait before
  // returning.
  std::shared_ptr<TcpSocket> connectTo(uint16_t port) {
    auto socket = makeSocket();
    bool done = false;
    socket->connect("127.0.0.1", port, 5.0, [&](std::optional<base::Error> error) {
      onQueue();
      // The streamed message is evaluated only when the check fails, which is when the optional
      // holds an error to dereference.
      EXPECT_FALSE(error) << error->description;
      done = true;
    });
    EXPECT_TRUE(env_.runUntil([&] { return done; }, 5.0));
    return socket;
  }

  // Runs until everything the I/O thread has done so far was delivered.
  void flush() {
    // Makes two hops: a task on the I/O thread puts a marker on the delegate queue, behind
    // whatever that thread had already queued there. Once the marker has run, a callback that was
    // wrongly sent has shown itself. A fatal failure returns only from this helper, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    bool flushed = false;
    IoThread::post([this, &flushed] { queue_->async([&flushed] { flushed = true; }); });
    ASSERT_TRUE(env_.runUntil([&] { return flushed; }, 5.0));
  }

  // Any recorded entry satisfies this at once, so clear disconnects_ before waiting for a further
  // connection's end.
  bool waitForDisconnect(double seconds = 5.0) {
    return env_.runUntil([&] { return !disconnects_.empty(); }, seconds);
  }

  // Declared first, so it is constructed before the queue and outlives it.
  base::test::TaskEnvironment env_;
  base::QueuePtr queue_ = base::SerialQueue::make("syncHttpConnection");
  // One entry per run of the disconnect callback; an empty optional stands for a close without an
  // error.
  std::vector<std::optional<base::Error>> disconnects_;
  int callbacksOffQueue_ = 0;
};

// The stream is 25 bytes: header 0 to 5, body 6 to 15, header 16 to 21, body 22 to 24. The cuts
// are offsets into it, and each layout must yield the same two frames.
TEST_F(TcpSocketTest, ReadsExactFramesHoweverTheBytesAreSplit) {
  const std::string stream = frame(0x0101, "0123456789") + frame(0x0202, "xyz");
  struct Case {
    const char* name;
    std::vector<size_t> cuts;  // offsets where the peer starts a new send
  };
  std::vector<size_t> everyByte;
  // Gives cuts 1 to 24, hence 25 chunks of one byte.
  for (size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
  const Case cases[] = {
      {"one chunk", {}},
      {"mid-header, mid-body, mid-second-header", {3, 8, 20}},
      {"header and body apart", {6, 16, 22}},
      {"byte by byte", everyByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> chunks;
    size_t from = 0;
    // Cuts {3, 8, 20} produce chunks of 3, 5, 12 and 5 bytes, the last one added after the loop.
    // With no cuts the whole stream is a single chunk.
    for (size_t cut : c.cuts) {
      chunks.push_back(stream.substr(from, cut - from));
      from = cut;
    }
    chunks.push_back(stream.substr(from));

    // The peer sends a chunk, then waits for the client's go before the next,
    // so the chunks reach the client apart.
    std::atomic<size_t> sent{0};
    Peer peer;
    peer.serve([&](tcp::socket& s) {
      // Without this, Nagle's algorithm could hold back a small chunk while earlier data is
      // unacknowledged.
      s.set_option(tcp::no_delay(true));
      for (size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0) Peer::readN(s, 1);
        Peer::send(s, chunks[i]);
        // Published after the send, so sent >= i tells the client that chunk i - 1 is out and the
        // go for chunk i may follow.
        sent = i + 1;
      }
      Peer::readToEnd(s);
    });
    auto socket = connectTo(peer.port());
    EXPECT_TRUE(socket->isConnected());
    EXPECT_EQ(socket->connectedHost(), "127.0.0.1");
    EXPECT_EQ(socket->connectedPort(), peer.port());
    EXPECT_NE(socket->localPort(), 0);

    std::vector<std::pair<std::string, std::string>> frames;  // header, body
    // Each header callback queues the body read with the length it has just decoded, and each body
    // callback starts the next frame until two are in. The function captures itself by reference
    // and must outlive the chain.
    std::function<void()> readFrame = [&] {
      socket->readExactly(6, 5.0, 1, [&](Data header, long tag) {
        onQueue();
        EXPECT_EQ(tag, 1);
        ASSERT_EQ(header.size(), 6u);
        // The header is captured by copy because the parameter is gone by the time the body
        // callback runs.
        socket->readExactly(bodyLength(header), 5.0, 2, [&, header](Data body, long tag) {
          onQueue();
          EXPECT_EQ(tag, 2);
          frames.emplace_back(str(header), str(body));
          if (frames.size() < 2) readFrame();
        });
      });
    };
    ASSERT_NO_FATAL_FAILURE(readFrame());
    for (size_t i = 1; i < chunks.size(); ++i) {
      ASSERT_TRUE(env_.runUntil([&] { return sent >= i; }, 5.0));
      socket->write(base::dataFromString("g"), 5.0, 0);
    }
    ASSERT_TRUE(env_.runUntil([&] { return frames.size() == 2; }, 5.0));
    EXPECT_EQ(frames[0].first + frames[0].second, frame(0x0101, "0123456789"));
    EXPECT_EQ(frames[1].first + frames[1].second, frame(0x0202, "xyz"));
    socket->disconnect();
    // Waiting here keeps this connection's disconnect entry out of the next case, where it would
    // be taken for that one's.
    ASSERT_TRUE(waitForDisconnect());
    EXPECT_FALSE(disconnects_.back());
    disconnects_.clear();
  }
}

// The peer first sends 3 of the 5 bytes asked for, then 7 more after the client's go, 10 in total.
TEST_F(TcpSocketTest, ReadAtLeastWaitsForTheMinimumAndReadAvailableTakesTheRest) {
  std::atomic<bool> firstSent{false};
  Peer peer;
  peer.serve([&](tcp::socket& s) {
    s.set_option(tcp::no_delay(true));
    Peer::send(s, "abc");
    firstSent = true;
    Peer::readN(s, 1);
    Peer::send(s, "defghij");
    Peer::readToEnd(s);
  });
  auto socket = connectTo(peer.port());
  std::string got;
  int atLeastCalls = 0;
  socket->readAtLeast(5, 5.0, 7, [&](Data data, long tag) {
    onQueue();
    EXPECT_EQ(tag, 7);
    EXPECT_GE(data.size(), 5u);
    got += str(data);
    ++atLeastCalls;
  });
  ASSERT_TRUE(env_.runUntil([&] { return firstSent.load(); }, 5.0));
  // Gives a read that completed too early the chance to deliver its callback before the count is
  // checked.
  ASSERT_NO_FATAL_FAILURE(flush());
  EXPECT_EQ(atLeastCalls, 0) << "completed with only part of the minimum";
  socket->write(base::dataFromString("g"), 5.0, 0);
  ASSERT_TRUE(env_.runUntil([&] { return atLeastCalls == 1; }, 5.0));
  // The first read may return anything from 5 to 10 bytes, depending on how the second send
  // arrives. If it took "abcdef", this loop collects "ghij", in as many reads as needed.
  while (got.size() < 10) {
    bool done = false;
    socket->readAvailable(5.0, 8, [&](Data data, long tag) {
      onQueue();
      EXPECT_EQ(tag, 8);
      EXPECT_FALSE(data.empty());
      got += str(data);
      done = true;
    });
    ASSERT_TRUE(env_.runUntil([&] { return done; }, 5.0));
  }
  EXPECT_EQ(got, "abcdefghij");
}

TEST_F(TcpSocketTest, QueuedWritesArriveInOrderAndReportTheirTags) {
  std::promise<std::string> received;
  auto receivedFuture = received.get_future();
  Peer peer;
  peer.serve([&](tcp::socket& s) { received.set_value(Peer::readToEnd(s)); });
  auto socket = connectTo(peer.port());

  // Sizes vary from nothing to several times a socket buffer, so some writes
  // need many partial sends while later ones are already queued.
  const size_t sizes[] = {1, 0, 70000, 3, 4 << 20, 12, 0, 65536, 999, 1};
  std::string expected;
  std::vector<long> tags;
  long tag = 100;
  for (size_t n : sizes) {
    std::string chunk(n, '\0');
    // The letter changes every 7 bytes and the starting letter depends on the tag: tag 100 starts
    // at 'w' (100 % 26 = 22), tag 102 at 'y'. Swapped or misplaced pieces therefore change the
    // content, not just the order of tags.
    for (size_t j = 0; j < n; ++j) chunk[j] = char('a' + (tag + j / 7) % 26);
    expected += chunk;
    socket->write(base::dataFromString(chunk), 10.0, tag, [&](long t) {
      onQueue();
      tags.push_back(t);
    });
    ++tag;
  }
  ASSERT_TRUE(env_.runUntil([&] { return tags.size() == std::size(sizes); }, 10.0));
  std::vector<long> expectedTags;
  for (long t = 100; t < tag; ++t) expectedTags.push_back(t);
  EXPECT_EQ(tags, expectedTags);

  // Safe for the data only after the last tag: disconnect() drops writes that are still queued. It
  // also gives the peer the end of stream its script waits for.
  socket->disconnect();
  ASSERT_EQ(receivedFuture.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  std::string got = receivedFuture.get();
  ASSERT_EQ(got.size(), expected.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(got == expected) << "bytes arrived out of order";
}

TEST_F(TcpSocketTest, PeerClosingEndsTheConnectionAfterWhatItSent) {
  struct Case {
    const char* name;
    std::string peerSends;      // then the peer closes
    size_t completeFrames;      // frames the client still gets
    bool bodyReadLeftWaiting;   // a body read was queued and never completed
  };
  const Case cases[] = {
      {"while idle", "", 0, false},
      {"in the middle of a body", frame(1, "0123456789").substr(0, 10), 0, true},
      {"in the middle of a header", frame(1, "0123456789").substr(0, 4), 0, false},
      {"after whole frames", frame(1, "0123456789") + frame(2, "ab"), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disconnects_.clear();
    Peer peer;
    peer.serve([&](tcp::socket& s) {
      if (!c.peerSends.empty()) Peer::send(s, c.peerSends);
      // Ends only the sending direction. The peer then keeps reading until the client closes, so
      // the client sees an orderly end of stream after the data.
      s.shutdown(tcp::socket::shutdown_send);
      Peer::readToEnd(s);
    });
    auto socket = connectTo(peer.port());
    std::vector<std::string> bodies;
    bool bodyQueued = false;
    std::function<void()> readFrame = [&] {
      socket->readExactly(6, 5.0, 1, [&](Data header, long) {
        onQueue();
        // Set when a body read is queued and reset when it completes, so a true value at the end
        // means that read was dropped without its callback.
        bodyQueued = true;
        socket->readExactly(bodyLength(header), 5.0, 2, [&](Data body, long) {
          onQueue();
          bodyQueued = false;
          bodies.push_back(str(body));
          readFrame();
        });
      });
    };
    // Idle: nothing queued, the close must still be noticed.
    if (c.completeFrames > 0 || !c.peerSends.empty()) readFrame();

    ASSERT_TRUE(waitForDisconnect());
    // A second disconnect callback or a late read would be delivered by now, which gives the exact
    // counts below their meaning.
    ASSERT_NO_FATAL_FAILURE(flush());
    ASSERT_EQ(disconnects_.size(), 1u);
    ASSERT_TRUE(disconnects_[0]);
    EXPECT_EQ(disconnects_[0]->domain, kSocketErrorDomain);
    EXPECT_EQ(disconnects_[0]->code, kSocketErrorClosedByPeer);
    EXPECT_EQ(bodies.size(), c.completeFrames);
    EXPECT_EQ(bodyQueued, c.bodyReadLeftWaiting);
    EXPECT_FALSE(socket->isConnected());
  }
}

TEST_F(TcpSocketTest, ConnectRefusedFailsPromptly) {
  uint16_t port;
  {
    // The constructor has the system assign a port and the destructor closes the listener, leaving
    // a port number that refuses connections.
    Peer closed;  // a port that was free a moment ago and has no listener now
    port = closed.port();
  }
  auto socket = makeSocket();
  std::optional<base::Error> result;
  bool done = false;
  socket->connect("127.0.0.1", port, 10.0, [&](std::optional<base::Error> error) {
    onQueue();
    result = error;
    done = true;
  });
  // Well before the 10 s time-out.
  ASSERT_TRUE(env_.runUntil([&] { return done && !disconnects_.empty(); }, 3.0));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->domain, kSocketErrorDomain);
  EXPECT_EQ(result->code, kSocketErrorConnectionRefused);
  ASSERT_NO_FATAL_FAILURE(flush());
  ASSERT_EQ(disconnects_.size(), 1u);
  ASSERT_TRUE(disconnects_[0]);
  EXPECT_EQ(disconnects_[0]->code, kSocketErrorConnectionRefused);
  EXPECT_FALSE(socket->isConnected());
}

TEST_F(TcpSocketTest, ConnectTimesOutWhenTheListenerCannotTakeMore) {
  // A listener with backlog 0 that never accepts holds one finished
  // handshake; Linux drops the SYNs of any further connection, so it hangs.
  Peer full(0);
  asio::io_context io;
  tcp::socket filler(io);
  // Completes in the kernel without an accept and takes the one place in the queue. The filler has
  // to stay open during the test to keep that place.
  filler.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), full.port()));

  auto socket = makeSocket();
  std::optional<base::Error> result;
  bool done = false;
  socket->connect("127.0.0.1", full.port(), 0.3, [&](std::optional<base::Error> error) {
    onQueue();
    result = error;
    done = true;
  });
  ASSERT_TRUE(env_.runUntil([&] { return done; }, 5.0));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->code, kSocketErrorConnectTimeout);
  ASSERT_TRUE(waitForDisconnect());
  ASSERT_TRUE(disconnects_[0]);
  EXPECT_EQ(disconnects_[0]->code, kSocketErrorConnectTimeout);
}

TEST_F(TcpSocketTest, ConnectRejectsBadArgumentsAndASecondConnect) {
  struct Case {
    std::string host;
    uint16_t port;
  };
  // An empty host and port 0 are each rejected through the completion, like other connect errors,
  // so the test waits for it.
  for (const Case& c : {Case{"", 80}, Case{"127.0.0.1", 0}}) {
    SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
    disconnects_.clear();
    auto socket = makeSocket();
    std::optional<base::Error> result;
    bool done = false;
    socket->connect(c.host, c.port, 5.0, [&](std::optional<base::Error> error) {
      onQueue();
      result = error;
      done = true;
    });
    ASSERT_TRUE(env_.runUntil([&] { return done; }, 5.0));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, kSocketErrorBadParam);
  }

  disconnects_.clear();
  Peer peer;
  // The peer answers only after receiving a byte, so "ok" proves that both directions of the first
  // connection still work after the rejected connect.
  peer.serve([](tcp::socket& s) {
    Peer::readN(s, 1);
    Peer::send(s, "ok");
    Peer::readToEnd(s);
  });
  auto socket = connectTo(peer.port());
  std::optional<base::Error> second;
  bool done = false;
  // This error goes to its own completion only. The disconnect list stays empty because the
  // existing connection has not ended.
  socket->connect("127.0.0.1", peer.port(), 5.0, [&](std::optional<base::Error> error) {
    onQueue();
    second = error;
    done = true;
  });
  ASSERT_TRUE(env_.runUntil([&] { return done; }, 5.0));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->code, kSocketErrorBadParam);
  // The first connection is untouched.
  std::string reply;
  socket->write(base::dataFromString("?"), 5.0, 0);
  socket->readExactly(2, 5.0, 0, [&](Data data, long) {
    onQueue();
    reply = str(data);
  });
  ASSERT_TRUE(env_.runUntil([&] { return !reply.empty(); }, 5.0));
  EXPECT_EQ(reply, "ok");
  EXPECT_TRUE(disconnects_.empty());
}

TEST_F(TcpSocketTest, TimeOutsDisconnectWithTheirError) {
  struct Case {
    const char* name;
    std::function<void(TcpSocket&, bool& completed)> start;
    int expectedCode;
  };
  const Case cases[] = {
      {"read nobody answers",
       [](TcpSocket& s, bool& completed) {
         // These callbacks only set the flag, which must still be false at the end: a timed-out
         // operation ends in the disconnect callback, not in its own.
         s.readExactly(6, 0.3, 1, [&completed](Data, long) { completed = true; });
       },
       kSocketErrorReadTimeout},
      {"write nobody reads",
       // More than the socket buffers of both ends hold while nobody reads.
       [](TcpSocket& s, bool& completed) {
         s.write(Data(8 << 20, 'x'), 0.3, 1, [&completed](long) { completed = true; });
       },
       kSocketErrorWriteTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disconnects_.clear();
    Peer peer;
    std::promise<void> release;  // destroyed before the peer, which then returns
    // A std::function needs a copyable callable, so the script captures a shared_future instead of
    // a move-only future.
    peer.serve([released = release.get_future().share()](tcp::socket&) {
      // Neither sends nor reads until the test is done.
      released.wait_for(std::chrono::seconds(10));
    });
    auto socket = connectTo(peer.port());
    bool completed = false;
    c.start(*socket, completed);
    ASSERT_TRUE(waitForDisconnect());
    // Released only after the disconnect. Were the peer to close earlier, the client could report
    // kSocketErrorClosedByPeer instead of the time-out.
    release.set_value();
    ASSERT_TRUE(disconnects_[0]);
    EXPECT_EQ(disconnects_[0]->code, c.expectedCode);
    ASSERT_NO_FATAL_FAILURE(flush());
    EXPECT_FALSE(completed);
    EXPECT_EQ(disconnects_.size(), 1u);
  }
}

TEST_F(TcpSocketTest, AReadServedInTimeLeavesNoTimeOutBehind) {
  Peer peer;
  peer.serve([](tcp::socket& s) {
    Peer::send(s, "123456");
    Peer::readToEnd(s);
  });
  auto socket = connectTo(peer.port());
  bool first = false;
  socket->readExactly(6, 0.2, 1, [&](Data, long) {
    onQueue();
    first = true;
  });
  ASSERT_TRUE(env_.runUntil([&] { return first; }, 5.0));
  // This read has no time-out of its own and the peer stays silent, so a time-out disconnect in
  // the next half second could come only from the first read's 0.2 s timer.
  socket->readExactly(6, kNoTimeout, 2, [&](Data, long) { onQueue(); });
  // Longer than the first read's time-out: its timer must not fire any more.
  EXPECT_FALSE(env_.runUntil([&] { return !disconnects_.empty(); }, 0.5));
  EXPECT_TRUE(socket->isConnected());
}

TEST_F(TcpSocketTest, DisconnectReportsNoErrorAndSilencesEverythingElse) {
  std::atomic<bool> peerSawEnd{false};
  Peer peer;
  peer.serve([&](tcp::socket& s) {
    Peer::send(s, "1234567");  // one segment: the client buffers it all at once
    Peer::readToEnd(s);
    peerSawEnd = true;
  });
  auto socket = connectTo(peer.port());
  bool late = false;
  bool first = false;
  // Takes 1 of the 7 bytes and leaves exactly the 6 that the nested read asks for.
  socket->readExactly(1, 5.0, 1, [&](Data, long) {
    onQueue();
    first = true;
    // Both would complete at once from what is buffered; disconnect() must
    // win even though the I/O thread handles them before the close.
    socket->readExactly(6, 5.0, 2, [&](Data, long) { late = true; });
    socket->write(base::dataFromString("x"), 5.0, 3, [&](long) { late = true; });
    socket->disconnect();
    // The state must change inside disconnect() itself, before the disconnect callback has run.
    EXPECT_FALSE(socket->isConnected());
  });
  ASSERT_TRUE(waitForDisconnect());
  EXPECT_TRUE(first);
  ASSERT_NO_FATAL_FAILURE(flush());
  ASSERT_EQ(disconnects_.size(), 1u);
  EXPECT_FALSE(disconnects_[0]) << disconnects_[0]->description;
  EXPECT_FALSE(late);
  EXPECT_TRUE(env_.runUntil([&] { return peerSawEnd.load(); }, 5.0));

  // A second disconnect, and reads after it, change nothing.
  socket->disconnect();
  socket->readExactly(1, 5.0, 4, [&](Data, long) { late = true; });
  ASSERT_NO_FATAL_FAILURE(flush());
  EXPECT_EQ(disconnects_.size(), 1u);
  EXPECT_FALSE(late);
}

// With no time-out and a listener that cannot answer, disconnect() is what ends the attempt. The
// connect completion must then stay silent.
TEST_F(TcpSocketTest, DisconnectWhileConnectingReportsOnceWithoutError) {
  Peer full(0);
  asio::io_context io;
  tcp::socket filler(io);
  filler.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), full.port()));

  auto socket = makeSocket();
  bool completed = false;
  socket->connect("127.0.0.1", full.port(), kNoTimeout, [&](std::optional<base::Error>) { completed = true; });
  socket->disconnect();
  ASSERT_TRUE(waitForDisconnect());
  ASSERT_NO_FATAL_FAILURE(flush());
  ASSERT_EQ(disconnects_.size(), 1u);
  EXPECT_FALSE(disconnects_[0]);
  EXPECT_FALSE(completed);
}

TEST_F(TcpSocketTest, DisconnectAfterWritingSendsEverythingQueuedFirst) {
  std::promise<std::string> received;
  auto receivedFuture = received.get_future();
  Peer peer;
  peer.serve([&](tcp::socket& s) { received.set_value(Peer::readToEnd(s)); });
  auto socket = connectTo(peer.port());
  std::vector<long> tags;
  std::string big(2 << 20, 'b');
  socket->write(base::dataFromString("head-"), 5.0, 1, [&](long t) { onQueue(); tags.push_back(t); });
  socket->write(base::dataFromString(big), 5.0, 2, [&](long t) { onQueue(); tags.push_back(t); });
  socket->write(base::dataFromString("-tail"), 5.0, 3, [&](long t) { onQueue(); tags.push_back(t); });
  socket->disconnectAfterWriting();
  // Queued after the socket stopped accepting writes, so neither tag 4 nor its bytes may appear.
  socket->write(base::dataFromString("refused"), 5.0, 4, [&](long t) { onQueue(); tags.push_back(t); });

  ASSERT_TRUE(waitForDisconnect());
  ASSERT_NO_FATAL_FAILURE(flush());
  ASSERT_EQ(disconnects_.size(), 1u);
  EXPECT_FALSE(disconnects_[0]);
  EXPECT_EQ(tags, (std::vector<long>{1, 2, 3}));
  ASSERT_EQ(receivedFuture.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(receivedFuture.get() == "head-" + big + "-tail");
}

TEST_F(TcpSocketTest, DroppingTheSocketClosesItSilently) {
  std::atomic<bool> peerSawEnd{false};
  Peer peer;
  peer.serve([&](tcp::socket& s) {
    Peer::readToEnd(s);
    peerSawEnd = true;
  });
  auto socket = connectTo(peer.port());
  bool late = false;
  socket->readExactly(10, 5.0, 1, [&](Data, long) { late = true; });
  // Releases the only reference while a read is pending. The peer must see the end of stream, yet
  // neither the read nor the disconnect callback may run.
  socket.reset();
  ASSERT_TRUE(env_.runUntil([&] { return peerSawEnd.load(); }, 5.0));
  ASSERT_NO_FATAL_FAILURE(flush());
  EXPECT_TRUE(disconnects_.empty());
  EXPECT_FALSE(late);
}

TEST_F(TcpSocketTest, ConnectsAgainAfterADisconnect) {
  auto echoOnce = [](tcp::socket& s) {
    Peer::send(s, Peer::readN(s, 3));
    Peer::readToEnd(s);
  };
  // Two peers are needed because each accepts a single connection.
  Peer first, second;
  first.serve(echoOnce);
  second.serve(echoOnce);
  auto socket = connectTo(first.port());
  socket->disconnect();
  // The count of 1 at the end of the test relies on this entry: the second connection must add
  // none.
  ASSERT_TRUE(waitForDisconnect());

  bool connected = false;
  socket->connect("127.0.0.1", second.port(), 5.0, [&](std::optional<base::Error> error) {
    onQueue();
    EXPECT_FALSE(error);
    connected = true;
  });
  ASSERT_TRUE(env_.runUntil([&] { return connected; }, 5.0));
  EXPECT_EQ(socket->connectedPort(), second.port());
  std::string echoed;
  socket->write(base::dataFromString("abc"), 5.0, 0);
  socket->readExactly(3, 5.0, 0, [&](Data data, long) {
    onQueue();
    echoed = str(data);
  });
  ASSERT_TRUE(env_.runUntil([&] { return !echoed.empty(); }, 5.0));
  EXPECT_EQ(echoed, "abc");
  EXPECT_EQ(disconnects_.size(), 1u);
}

// Without mock time: callbacks run on the queue's own thread.
TEST(TcpSocketRealQueue, CallbacksRunOnTheDelegateQueueThread) {
  Peer peer;
  peer.serve([](tcp::socket& s) {
    Peer::send(s, Peer::readN(s, 4));
    Peer::readToEnd(s);
  });
  auto queue = base::SerialQueue::make("syncHttpConnection");
  auto socket = TcpSocket::make(queue);
  // Set before connecting, which takes the path where options are kept and applied to the later
  // connection.
  socket->setNoDelay(true);
  socket->setKeepAlive(true);
  std::promise<std::string> echoed;
  std::atomic<int> offQueue{0};
  // Same check as the fixture's onQueue(), but with an atomic counter, because callbacks run on
  // the queue's thread while the test thread reads the count.
  auto check = [&] {
    if (!queue->isCurrent() || IoThread::isCurrent()) ++offQueue;
  };
  socket->connect("127.0.0.1", peer.port(), 5.0, [&](std::optional<base::Error> error) {
    check();
    EXPECT_FALSE(error);
    socket->write(base::dataFromString("ping"), 5.0, 1, [&](long) { check(); });
    socket->readExactly(4, 5.0, 2, [&](Data data, long) {
      check();
      echoed.set_value(str(data));
    });
  });
  auto future = echoed.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get(), "ping");
  EXPECT_EQ(offQueue.load(), 0);
  socket->disconnect();
  queue->sync([] {});  // let a callback still running finish before locals go
}

}  // namespace
}  // namespace parlix::net
