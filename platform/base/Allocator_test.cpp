#include "platform/base/Allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace parlix::base {
namespace allocator_test {

// Writes the block where the compiler cannot leave the writing (or the block) out.
void fill(void* block, int value, size_t bytes) {
  std::memset(block, value, bytes);
  asm volatile("" : : "r"(block) : "memory");
}

// Anonymous resident bytes of this process.
long residentAnonymous() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8)) * 1024;
  return -1;
}

TEST(AllocatorTest, ALargeBlockGoesBackToTheSystemWhenFreedEvenAfterALargerOne) {
  if (!base::kSystemAllocator) GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks for a while";
  giveLargeBlocksTheirOwnPages();
  constexpr size_t kScreen = 640 * 1136 * 4;
  // A larger block freed first: left to itself the allocator would take the
  // next ones from its heap from then on.
  void* larger = std::malloc(kScreen + 64 * 1024);
  ASSERT_TRUE(larger);
  fill(larger, 1, kScreen);
  std::free(larger);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto* block = static_cast<char*>(std::malloc(kScreen));
    ASSERT_TRUE(block);
    fill(block, 2, kScreen);
    const long held = residentAnonymous();
    std::free(block);
    const long after = residentAnonymous();
    EXPECT_GE(held - after, long(kScreen) * 9 / 10) << "held " << held << ", after freeing " << after;
  }
}

}  // namespace allocator_test
}  // namespace parlix::base
