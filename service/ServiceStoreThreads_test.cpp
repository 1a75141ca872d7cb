// The store's kept statements on real threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service/FeedStore.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace service_store_threads_test {

using nlohmann::json;

// The store's one connection serves the API's threads: readers of users,
// memberships, black lists and friends' timelines, each through kept
// statements, on several threads while another writes, each reading what
// is stored.
TEST(ServiceStoreThreadsTest, KeptStatementsServeReadersOnManyThreadsWhileOneWrites) {
  auto store = ServiceStore::openTemporary();
  ASSERT_TRUE(store);
  FeedStore feeds(*store);
  // Each of the four readers runs 2000 rounds, and the writer keeps going until the last of them
  // is done.
  constexpr int kReaders = 4, kRounds = 2000;
  const std::string group = store->createGroup("20000", json::object());
  for (int i = 0; i < kReaders; ++i) {
    const std::string uid = std::to_string(20001 + i);
    store->putUser(uid, {{"name", "reader " + uid}});
    store->addMember(group, uid);
    store->follow(uid, "20000");
    feeds.addFeed({.uid = uid, .text = "own " + uid});
  }
  // Only reader 20002 is on the black list of 20000, so its timeline must lack "shared" although
  // it follows 20000 like the others.
  store->addToBlacklist("20000", "20002");
  // Added after the readers' own feeds, so it stands first in the timelines expected below.
  feeds.addFeed({.uid = "20000", .text = "shared"});
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread writer([&] {
    // The writes stay within users 30000 to 30049, apart from the rows the readers compare, so a
    // mismatch cannot come from the data having rightly changed.
    for (int n = 0; !stop; ++n) {
      store->putUser(std::to_string(30000 + n % 50), {{"name", "w"}});
      store->follow("20000", std::to_string(30000 + n % 50));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      const std::string uid = std::to_string(20001 + i);
      const bool blackListed = uid == "20002";
      const auto expected = blackListed ? std::vector<std::string>{"own " + uid}
                                        : std::vector<std::string>{"shared", "own " + uid};
      for (int round = 0; round < kRounds; ++round) {
        auto profile = store->user(uid);
        auto member = store->member(group, uid);
        if (!profile || (*profile)["name"] != "reader " + uid || !member || member->uid != uid ||
            store->isBlacklisted("20000", uid) != blackListed) {
          ++wrong;
        }
        // The timeline is read in rounds 0, 10, 20 and so on, 200 times per reader; the lookups
        // above run in every round.
        if (round % 10 != 0) continue;
        std::vector<std::string> texts;
        for (const auto& f : feeds.friendsTimeline(uid, {}).rows) texts.push_back(f.text);
        if (texts != expected) ++wrong;
      }
    });
  }
  // The readers are joined first, so writes go on during all their rounds. The writer ends only
  // once stop is set, so joining it before that would wait forever.
  for (auto& t : readers) t.join();
  stop = true;
  writer.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace service_store_threads_test
}  // namespace parlix::service
