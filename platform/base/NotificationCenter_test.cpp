/*
 * Exercises delivery, filtering, removal and re-entrancy of the notification center. Each test
 * builds its own center on the stack, so registrations don't leak from one test to another, and
 * the handlers record their calls in local counters or logs that the test then compares.
 */
#include "platform/base/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace parlix::base {
namespace notification_center_test {

TEST(NotificationCenter, DeliversByNameAndSenderWithPayload) {
  NotificationCenter center;
  int senderA = 0, senderB = 0;
  std::vector<std::string> log;
  center.addObserver(this, "changed", nullptr, [&](const Notification& n) {
    log.push_back("any:" + n.userInfo.value("k", std::string()));
  });
  // The any_cast needs exactly the type that was posted, a shared_ptr to int, and throws on any
  // other.
  center.addObserver(this, "changed", &senderA, [&](const Notification& n) {
    log.push_back("a:" + std::to_string(*std::any_cast<std::shared_ptr<int>>(n.object)));
  });
  center.addObserver(this, "other", nullptr, [&](const Notification&) { log.push_back("other"); });

  center.post("changed", &senderA, {{"k", "v"}}, std::make_shared<int>(7));
  // The sender differs from senderA, so only the unfiltered handler adds to the log.
  center.post("changed", &senderB, {{"k", "w"}}, std::make_shared<int>(8));
  EXPECT_EQ(log, (std::vector<std::string>{"any:v", "a:7", "any:w"}));
}

TEST(NotificationCenter, RemovalByObserverNameAndToken) {
  NotificationCenter center;
  int a = 0, b = 0;
  int hits = 0;
  auto token = center.addObserver("x", nullptr, [&](const Notification&) { hits += 100; });
  center.addObserver(&a, "x", nullptr, [&](const Notification&) { hits += 1; });
  center.addObserver(&a, "y", nullptr, [&](const Notification&) { hits += 10; });
  center.addObserver(&b, "x", nullptr, [&](const Notification&) { hits += 1000; });

  // Leaves the "y" registration of a in place: "x" then adds 100 + 1000 and "y" adds 10, which
  // makes 1110.
  center.removeObserver(&a, "x");
  center.post("x");
  center.post("y");
  EXPECT_EQ(hits, 1110);

  // Takes away the remaining "y" registration, and the token takes away the observer-less one, so
  // only the handler of b is left to add 1000.
  center.removeObserver(&a);
  center.removeObserver(token);
  hits = 0;
  center.post("x");
  center.post("y");
  EXPECT_EQ(hits, 1000);
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, RemovalWhilePostingStopsLaterHandlers) {
  NotificationCenter center;
  int first = 0, second = 0;
  int owner = 0;
  center.addObserver(&owner, "n", nullptr, [&](const Notification&) {
    ++first;
    center.removeObserver(&owner);  // also removes the second, not yet called
  });
  center.addObserver(&owner, "n", nullptr, [&](const Notification&) { ++second; });
  // This post has copied both handlers before the first one runs, so only the cleared flag keeps
  // the second from being called. The next post finds no entries at all.
  center.post("n");
  center.post("n");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST(NotificationCenter, HandlersMayPostAndObserveReentrantly) {
  NotificationCenter center;
  std::vector<std::string> log;
  center.addObserver("outer", nullptr, [&](const Notification&) {
    log.push_back("outer");
    // Registered after the outer post chose its targets, so "late" isn't called by that post.
    center.addObserver("outer", nullptr, [&](const Notification&) { log.push_back("late"); });
    center.post("inner");
  });
  center.addObserver("inner", nullptr, [&](const Notification&) { log.push_back("inner"); });
  center.post("outer");
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

TEST(NotificationCenter, ScopedObservationRemovesOnDestruction) {
  NotificationCenter center;
  int hits = 0;
  {
    // The registration lasts until the closing brace, so the post after it no longer counts.
    ScopedObservation obs(center, center.addObserver("n", nullptr, [&](const Notification&) { ++hits; }));
    center.post("n");
  }
  center.post("n");
  EXPECT_EQ(hits, 1);
}

}  // namespace
}  // namespace parlix::base
