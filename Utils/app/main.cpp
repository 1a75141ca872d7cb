// Placeholder entry point until the application shell exists: sets up the
// sandbox, starts the main queue for a moment and reports where data lives.
#include <cstdio>
#include <string>

#include "platform/base/Dispatch.h"

int main(int argc, char** argv) {
  using namespace parlix;
  base::markMainThread();
  std::string bundle;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--bundle") bundle = argv[i + 1];
  }
  base::MainQueue::shared().async([] {
    std::printf("Parlix started.\n");
    base::MainQueue::shared().stop();
  });
  base::MainQueue::shared().run();
  return 0;
}
