#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  parlix::base::markMainThread();
  // What a test reaches without a sandbox of its own (a shared instance made
  // after its sandbox went away) lands in a folder of this run, never in the
  // user's data.
  const char* tmp = ::getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/parlix-tests-XXXXXX";
  const bool made = ::mkdtemp(root.data()) != nullptr;
  if (made) ::setenv(std::string(parlix::base::Sandbox::kRootEnvironmentVariable).c_str(), root.c_str(), 1);
  int result = RUN_ALL_TESTS();
  if (made) parlix::base::file::remove(root);
  return result;
}
