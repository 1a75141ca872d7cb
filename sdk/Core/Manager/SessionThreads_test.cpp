// The session on real threads (no TaskEnvironment): the main queue is run by
// the test thread, the connection and callback queues are real serial
// queues. Mock time runs `sync` inline and cannot show a wait between queues.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/Dispatch.h"
#include "platform/base/test/ScopedSandbox.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/proto/Fenro.pb.h"
#include "testing/SdkTestSupport.h"

namespace parlix {
namespace session_threads_test {

// Ends the process when a scenario does not finish in time: a wait between
// queues cannot be interrupted, and the suite must never hang.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit, const char* what)
      : thread_([this, limit, what] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: %s did not finish in %lld s (queues wait on each other)\n", what,
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// What the delegate saw; touched on the main queue only.
struct Seen {
  std::vector<std::string> items;
  int keepAlives = 0;
  int closes = 0;
  int timeouts = 0;
};

wire::SyncResp oneItem(int i) {
  wire::SyncResp response;
  response.set_folderid("1001-conv-2002");
  response.set_nextkey("k" + std::to_string(i));
  auto* meta = response.add_serverchanges();
  meta->set_index(std::to_string(i));
  meta->set_type(std::string(1, char(1)));
  meta->set_from("2002");
  meta->set_to("1001");
  meta->set_content("m" + std::to_string(i));
  return response;
}

class SessionThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { service::test::resetSdkSingletons(); }
  void TearDown() override { service::test::resetSdkSingletons(); }
  base::test::ScopedSandbox sandbox_;
};

// The engine hands each received item from the callback queue to the main
// queue and waits there; meanwhile keep-alive and close time-outs fire on
// the main queue and report on the callback queue. Nothing may wait in a
// circle: every item arrives, in order, and the time-outs are reported.
TEST_F(SessionThreadsTest, TimeoutsOnMainQueueAndItemsWaitingForMainQueueDoNotDeadlock) {
  Watchdog watchdog(std::chrono::seconds(60), "receive stream with main-queue time-outs");
  constexpr int kItems = 300;
  auto seen = std::make_shared<Seen>();
  auto& main = base::MainQueue::shared();

  auto delegate = std::make_shared<YondaSDKDelegate>();
  delegate->onRecvMsg = [seen, &main](YondaSDK*, const std::string& index, const std::string&, const std::string&,
                                      int32_t, int32_t, const base::Data&, const base::Data&,
                                      const YondaSDKDelegate::Err&) {
    main.sync([&] { seen->items.push_back(index); });
  };
  delegate->onKeepAlive = [seen, &main](YondaSDK*, const YondaSDKDelegate::Err&) {
    main.sync([&] { ++seen->keepAlives; });
  };
  delegate->onClose = [seen, &main](YondaSDK*, const YondaSDKDelegate::Err&) { main.sync([&] { ++seen->closes; }); };
  delegate->onTimeout = [seen](YondaSDK*, int32_t, const base::Error&) { ++seen->timeouts; };  // on main

  auto connectionQueue = base::SerialQueue::make("syncHttpConnection");
  auto session = std::make_shared<SessionManager>();
  session->initWithCachePath(sandbox_.root(), connectionQueue, nullptr);
  session->setDelegate(delegate);
  session->setUserInfo("1001");

  // Time-outs that keep firing on the main queue while the items flow.
  long nextTag = 500;
  auto rearm = base::Timer::scheduled(base::MainQueue::sharedPtr(), 0.001, true, [&](base::Timer&) {
    if (!session->isLive(std::to_string(SessionManager::kKeepAliveTag)))
      session->setupTimerWithTimeout(0.001, SessionManager::kKeepAliveTag);
    if (!session->isLive(std::to_string(SessionManager::kCloseTag)))
      session->setupTimerWithTimeout(0.002, SessionManager::kCloseTag);
    session->setupTimerWithTimeout(0.001, nextTag++);
  });

  for (int i = 0; i < kItems; ++i)
    connectionQueue->async([session, i] { session->doSyncContentFlow(oneItem(i)); });

  bool finished = main.runFor(50, [&] {
    return int(seen->items.size()) == kItems && seen->keepAlives >= 5 && seen->closes >= 5 && seen->timeouts >= 5;
  });
  rearm->invalidate();
  EXPECT_TRUE(finished) << "items " << seen->items.size() << ", keep-alives " << seen->keepAlives;

  std::vector<std::string> expected;
  for (int i = 0; i < kItems; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(seen->items, expected);

  // Let the queues drain while the main queue keeps running for them.
  auto drained = std::make_shared<std::atomic<bool>>(false);
  connectionQueue->async([queue = session->serverCallbackQueue(), drained] {
    queue->async([drained] { *drained = true; });
  });
  main.runFor(10, [&] { return drained->load(); });
  session->setDelegate(nullptr);
  main.runFor(0.05);
}

// Replies arrive on the connection queue at about the moment the requests'
// timers fire on the main queue. Each request ends exactly once: by its
// reply (onSendMsg) or by its time-out (onTimeout), never both, never neither.
TEST_F(SessionThreadsTest, ReplyAndTimeoutOfTheSameRequestEndItExactlyOnce) {
  Watchdog watchdog(std::chrono::seconds(60), "replies racing time-outs");
  const bool checks = SessionManager::setQueueChecksForTesting(true);
  const size_t violationsBefore = SessionManager::queueViolationsForTesting();
  constexpr int kRequests = 3000;
  constexpr long kFirstTag = 1000;
  auto ends = std::make_shared<std::vector<std::atomic<int>>>(kRequests);
  auto total = std::make_shared<std::atomic<int>>(0);
  auto replies = std::make_shared<std::atomic<int>>(0);
  auto timeouts = std::make_shared<std::atomic<int>>(0);
  auto& main = base::MainQueue::shared();

  auto delegate = std::make_shared<YondaSDKDelegate>();
  auto end = [ends, total](int32_t tag) {
    long i = tag - kFirstTag;
    if (i >= 0 && i < kRequests) (*ends)[size_t(i)]++;
    ++*total;
  };
  delegate->onSendMsg = [end, replies](YondaSDK*, int32_t tag, int32_t, const std::optional<std::string>&,
                                       const YondaSDKDelegate::Err&) {
    ++*replies;
    end(tag);
  };
  delegate->onTimeout = [end, timeouts](YondaSDK*, int32_t tag, const base::Error&) {
    ++*timeouts;
    end(tag);
  };

  auto connectionQueue = base::SerialQueue::make("syncHttpConnection");
  auto session = std::make_shared<SessionManager>();
  session->initWithCachePath(sandbox_.root(), connectionQueue, nullptr);
  session->setDelegate(delegate);
  session->setUserInfo("1001");

  // In waves, so that timers and replies keep meeting while the main queue runs.
  for (int wave = 0; wave < kRequests / 100; ++wave) {
    connectionQueue->async([session, connectionQueue, wave] {
      for (int i = wave * 100; i < (wave + 1) * 100; ++i) {
        long tag = kFirstTag + i;
        double delay = 0.002 + 0.0001 * (i % 10);
        session->setupTimerWithTimeout(delay, tag);
        connectionQueue->after(delay, [session, tag] {
          session->doSendMsgWithTag(std::to_string(tag), 1, std::string("m"), std::nullopt);
        });
      }
    });
    main.runFor(0.003);
  }

  bool finished = main.runFor(40, [&] { return total->load() >= kRequests; });
  EXPECT_TRUE(finished) << "ended " << total->load() << " of " << kRequests;
  // Let any second end that is still on its way arrive.
  auto drained = std::make_shared<std::atomic<bool>>(false);
  connectionQueue->after(0.05, [drained] { *drained = true; });
  main.runFor(10, [&] { return drained->load(); });
  main.runFor(0.05);

  int twice = 0, never = 0;
  for (auto& n : *ends) {
    if (n.load() > 1) ++twice;
    if (n.load() == 0) ++never;
  }
  EXPECT_EQ(twice, 0) << "replies " << replies->load() << ", time-outs " << timeouts->load();
  EXPECT_EQ(never, 0);
  EXPECT_EQ(total->load(), kRequests);
  EXPECT_EQ(SessionManager::queueViolationsForTesting(), violationsBefore) << "every end ran on the connection queue";
  EXPECT_EQ(session->pendingCounts().timers, 0u);
  session->setDelegate(nullptr);
  SessionManager::setQueueChecksForTesting(checks);
}

// Each reply's items go from the callback queue to the main queue, and the
// question whether they are kept follows them there and is answered from
// another queue, as the message manager answers after its store write. The
// folder goes on from a reply's key only once its items are kept; a reply
// that is not kept leaves the key where it was. Every question comes after
// its reply's item and is answered once, without a wait between queues.
TEST_F(SessionThreadsTest, AReplysKeyIsTakenOnlyOnceItsItemsAreKept) {
  Watchdog watchdog(std::chrono::seconds(60), "replies waiting for their items to be kept");
  constexpr int kReplies = 300;
  const std::string folder = "1001-conv-2002";
  auto seen = std::make_shared<Seen>();
  auto& main = base::MainQueue::shared();
  auto store = base::SerialQueue::make("store");
  auto answered = std::make_shared<std::atomic<int>>(0);
  auto early = std::make_shared<std::atomic<int>>(0);
  // Kept: every reply but each third.
  auto kept = [](int reply) { return reply % 3 != 1; };

  auto delegate = std::make_shared<YondaSDKDelegate>();
  delegate->onRecvMsg = [seen, &main](YondaSDK*, const std::string& index, const std::string&, const std::string&,
                                      int32_t, int32_t, const base::Data&, const base::Data&,
                                      const YondaSDKDelegate::Err&) {
    main.async([seen, index] { seen->items.push_back(index); });
  };
  // Each reply's items are announced ahead of them, after the items before.
  auto announced = std::make_shared<int>(0);   // main queue only
  auto misplaced = std::make_shared<int>(0);   // main queue only
  delegate->onSyncItemsArriving = [seen, announced, misplaced, &main](
                                      YondaSDK*, const std::vector<YondaSDKDelegate::ArrivingItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.messageId + " " + item.fromUid + ">" + item.toUid);
    main.async([seen, announced, misplaced, ids] {
      const int reply = (*announced)++;
      if (int(seen->items.size()) != reply ||
          ids != std::vector<std::string>{std::to_string(reply) + " 2002>1001"})
        ++*misplaced;
    });
  };
  auto asked = std::make_shared<int>(0);  // main queue only
  delegate->onSyncItemsHanded = [seen, asked, store, answered, early, kept, &main](YondaSDK*,
                                                                                  std::function<void(bool)> answer) {
    main.async([seen, asked, store, answered, early, kept, answer = std::move(answer)] {
      const int reply = (*asked)++;
      if (int(seen->items.size()) < reply + 1) ++*early;
      store->async([answered, kept, reply, answer] {
        answer(kept(reply));
        ++*answered;
      });
    });
  };

  auto connectionQueue = base::SerialQueue::make("syncHttpConnection");
  auto session = std::make_shared<SessionManager>();
  session->initWithCachePath(sandbox_.root(), connectionQueue, nullptr);
  session->setDelegate(delegate);
  session->setUserInfo("1001");
  session->addSyncKey("start", folder);

  for (int i = 0; i < kReplies; ++i)
    connectionQueue->async([session, i] { session->doSyncContentFlow(oneItem(i)); });
  bool finished = main.runFor(50, [&] { return answered->load() == kReplies; });
  EXPECT_TRUE(finished) << "answered " << answered->load();
  // The answers end on the connection queue after the store queue.
  auto drained = std::make_shared<std::atomic<bool>>(false);
  connectionQueue->async([drained] { *drained = true; });
  main.runFor(10, [&] { return drained->load(); });

  EXPECT_EQ(early->load(), 0) << "a question came before its reply's item";
  EXPECT_EQ(*announced, kReplies);
  EXPECT_EQ(*misplaced, 0) << "an announcement came out of its place";
  EXPECT_EQ(int(seen->items.size()), kReplies);
  // The last reply (299) was kept: the folder goes on from its key.
  EXPECT_EQ(session->syncKey(folder), "k299");
  EXPECT_TRUE(session->unkeptFoldersForTesting().empty());

  // One more that is not kept: the key stays, and the folder is listed to be
  // synced again.
  delegate->onSyncItemsHanded = [](YondaSDK*, std::function<void(bool)> answer) { answer(false); };
  connectionQueue->async([session] { session->doSyncContentFlow(oneItem(kReplies)); });
  main.runFor(10, [&] { return !session->unkeptFoldersForTesting().empty(); });
  EXPECT_EQ(session->syncKey(folder), "k299");
  EXPECT_EQ(session->unkeptFoldersForTesting(), std::set<std::string>{folder});
  session->setDelegate(nullptr);
  main.runFor(0.05);
}

}  // namespace
}  // namespace parlix
