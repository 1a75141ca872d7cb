#include <gtest/gtest.h>

#include "platform/base/Dispatch.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  parlix::base::markMainThread();
  return RUN_ALL_TESTS();
}
