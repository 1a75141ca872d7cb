/*
 * Tests the status decision on hand-made interface lists, then the notifier with a test status in
 * place of the host's interfaces. The fixture records each posted notification in `posted`, and
 * the tests move the main queue on through `env`, so a change shows up only after runUntilIdle()
 * or advance(). The test status is process-wide, which is why it is set before and cleared after
 * each notifier test.
 */
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include <any>

#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::net {
namespace reachability_test {

// Each row breaks or keeps one of the conditions for a usable interface: up, running, not
// loopback, with an address. The row's name is printed when its expectation fails.
TEST(ReachabilityStatusTest, InterfacesDecideTheStatus) {
  using I = Reachability::Interface;
  // The flags stand in declaration order: up, running, loopback, hasIpAddress.
  const I loopback{"lo", true, true, true, true};
  const I ethernet{"eth0", true, true, false, true};
  const I wlan{"wlan0", true, true, false, true};
  const I cellular{"rmnet0", true, true, false, true};
  const I modem{"ppp0", true, true, false, true};
  const I wwan{"wwan0", true, true, false, true};
  struct Case {
    std::string name;
    std::vector<I> interfaces;
    NetworkStatus expected;
  };
  const Case cases[] = {
      {"nothing", {}, NotReachable},
      {"loopback only", {loopback}, NotReachable},
      {"ethernet", {loopback, ethernet}, ReachableViaWiFi},
      {"rmnet", {loopback, cellular}, ReachableViaWWAN},
      {"ppp", {modem}, ReachableViaWWAN},
      {"wwan", {wwan}, ReachableViaWWAN},
      {"Wi-Fi wins over cellular", {cellular, wlan}, ReachableViaWiFi},
      {"down", {I{"eth0", false, true, false, true}}, NotReachable},
      {"up but not running", {I{"eth0", true, false, false, true}}, NotReachable},
      {"no address", {I{"eth0", true, true, false, false}}, NotReachable},
      {"cellular down, Wi-Fi without address", {I{"rmnet0", false, false, false, true},
                                               I{"wlan0", true, true, false, false}}, NotReachable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Reachability::statusFromInterfaces(c.interfaces), c.expected) << c.name;
  }
}

// Reads the real interfaces of the machine, so it asserts only what holds for a loopback named
// "lo"; where there is none, the loop checks nothing.
TEST(ReachabilityStatusTest, HostLoopbackIsRecognised) {
  for (const auto& i : Reachability::hostInterfaces()) {
    if (i.name == "lo") {
      EXPECT_TRUE(i.loopback);
      EXPECT_TRUE(i.up);
    }
  }
}

class ReachabilityNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before a notifier starts, so the baseline is Wi-Fi whatever network the test machine
    // has.
    Reachability::setTestStatus(ReachableViaWiFi);
    observation = base::ScopedObservation(
        base::NotificationCenter::defaultCenter(),
        base::NotificationCenter::defaultCenter().addObserver(
            std::string(kReachabilityChangedNotification), nullptr, [this](const base::Notification& n) {
              Posted p;
              p.sender = n.sender;
              p.status = n.userInfo.value("status", -1);
              // The pointer form of any_cast gives null instead of throwing when the object has
              // another type; `object` then stays empty and the comparison in the test fails.
              if (auto r = std::any_cast<std::shared_ptr<Reachability>>(&n.object)) p.object = *r;
              p.onMainQueue = base::MainQueue::shared().isCurrent();
              posted.push_back(p);
            }));
  }
  void TearDown() override { Reachability::setTestStatus(std::nullopt); }

  struct Posted {
    // Only compared with an instance's address, never dereferenced, so it may outlive the sender.
    const void* sender = nullptr;
    int status = -1;
    std::weak_ptr<Reachability> object;  // weak: the test decides how long instances live
    bool onMainQueue = false;
  };

  // Members are destroyed in reverse order: `observation` goes first, while the `posted` vector
  // its callback writes to still exists, and `env` goes last.
  base::test::TaskEnvironment env;
  std::vector<Posted> posted;
  base::ScopedObservation observation;
};

TEST_F(ReachabilityNotifierTest, ChangesArePostedOnTheMainQueueOnlyWhileNotifying) {
  auto reachability = Reachability::forInternetConnection();
  EXPECT_EQ(reachability->currentReachabilityStatus(), ReachableViaWiFi);
  ASSERT_TRUE(reachability->startNotifier());

  // Polling an unchanged status posts nothing.
  env.advance(Reachability::kPollInterval * 5);
  // Five intervals of 3 seconds have passed, and every check compared Wi-Fi with the Wi-Fi
  // baseline.
  EXPECT_TRUE(posted.empty());

  Reachability::setTestStatus(NotReachable);
  EXPECT_TRUE(posted.empty());  // delivered through the main queue, not inside the setter
  env.runUntilIdle();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].status, NotReachable);
  EXPECT_EQ(posted[0].sender, reachability.get());
  EXPECT_EQ(posted[0].object.lock(), reachability);
  EXPECT_TRUE(posted[0].onMainQueue);
  EXPECT_EQ(reachability->currentReachabilityStatus(), NotReachable);

  // The same status again is no change; each real change is one notification.
  Reachability::setTestStatus(NotReachable);
  // Advancing by two intervals covers both ways to check(), the one queued by the setter and the
  // timer's polls.
  env.advance(Reachability::kPollInterval * 2);
  EXPECT_EQ(posted.size(), 1u);
  Reachability::setTestStatus(ReachableViaWWAN);
  env.advance(Reachability::kPollInterval * 2);
  // One change, though the queued check and the polls both saw it: whichever comes first updates
  // the last status, and the others find it equal.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].status, ReachableViaWWAN);

  reachability->stopNotifier();
  EXPECT_FALSE(reachability->isNotifying());
  Reachability::setTestStatus(ReachableViaWiFi);
  env.advance(Reachability::kPollInterval * 2);
  // Neither way is left after the stop: the timer is invalidated and the instance is off the list
  // that setTestStatus() goes through.
  EXPECT_EQ(posted.size(), 2u);
}

TEST_F(ReachabilityNotifierTest, EveryNotifyingInstancePostsAndAGoneOneIsForgotten) {
  auto first = Reachability::forInternetConnection();
  auto second = Reachability::forInternetConnection();
  ASSERT_TRUE(first->startNotifier());
  ASSERT_TRUE(second->startNotifier());
  // Returns early because the timer is still valid, so no second timer is made and the instance is
  // not listed twice.
  EXPECT_TRUE(first->startNotifier());  // starting twice is harmless

  Reachability::setTestStatus(ReachableViaWWAN);
  env.runUntilIdle();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_NE(posted[0].sender, posted[1].sender);

  // This was the last strong reference, since the timer, the shared list and `posted` hold weak
  // ones at most. The instance is destroyed while still notifying, without stopNotifier().
  second.reset();
  Reachability::setTestStatus(NotReachable);
  env.advance(Reachability::kPollInterval * 2);
  // Two from the earlier change and one from `first`; the destroyed instance adds none.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[2].sender, first.get());
}

}  // namespace
}  // namespace parlix::net
