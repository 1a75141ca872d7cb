#include "platform/base/SharedInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace parlix::base {
namespace shared_instance_test {

struct Counted {
  static inline std::atomic<int> alive{0};
  Counted() { ++alive; }
  ~Counted() { --alive; }
};

TEST(SharedInstanceTest, MakesOnceResetsAndReplaces) {
  SharedInstance<Counted> slot;
  EXPECT_EQ(slot.peek(), nullptr);
  bool created = false;
  auto first = slot.get([] { return std::make_shared<Counted>(); }, &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(slot.get([] { return std::make_shared<Counted>(); }, &created), first);
  EXPECT_FALSE(created);

  auto installed = std::make_shared<Counted>();
  EXPECT_EQ(slot.set(installed), first);
  EXPECT_EQ(slot.peek(), installed);
  EXPECT_EQ(slot.reset(), installed);
  EXPECT_EQ(slot.peek(), nullptr);
}

// The maker may itself reach the slot (a shared instance whose constructor asks
// for another one) without deadlocking.
TEST(SharedInstanceTest, MakerMayUseTheSlot) {
  SharedInstance<Counted> slot;
  auto made = slot.get([&] {
    EXPECT_EQ(slot.peek(), nullptr);
    return std::make_shared<Counted>();
  });
  EXPECT_NE(made, nullptr);
}

TEST(SharedInstanceTest, RacingThreadsShareOneInstance) {
  SharedInstance<Counted> slot;
  std::atomic<int> creators{0};
  std::vector<std::shared_ptr<Counted>> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      bool created = false;
      seen[i] = slot.get([] { return std::make_shared<Counted>(); }, &created);
      if (created) ++creators;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(creators.load(), 1);
  for (auto& s : seen) EXPECT_EQ(s, seen[0]);
  seen.clear();
  slot.reset();
  EXPECT_EQ(Counted::alive.load(), 0);
}

// At exit, an instance made first whose destructor reaches one made later
// must not find it gone: process slots are never torn down.
struct Later {
  static inline bool destroyed = false;
  ~Later() { destroyed = true; }
};
struct First {
  ~First() {
    if (Later::destroyed) std::_Exit(3);
  }
};

TEST(SharedInstanceTest, AtExitNoInstanceOutlivesOneItsDestructorReaches) {
  EXPECT_EXIT(
      {
        SharedInstance<First>::forProcess().get();
        SharedInstance<Later>::forProcess().get();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace parlix::base
