// Entry point until the application shell exists: sets up the sandbox and the
// log, runs the main queue for one turn and reports where the data lives.
#include <cstdio>
#include <string>

#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "Utils/KRUtilsSetup.h"

int main(int argc, char** argv) {
  using namespace parlix;
  base::markMainThread();
  std::string sandbox;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--bundle") base::Sandbox::setBundlePath(argv[++i]);
    else if (arg == "--generated-bundle") base::Sandbox::setGeneratedBundlePath(argv[++i]);
    else if (arg == "--sandbox") sandbox = argv[++i];
  }
  base::Error error;
  if (!base::Sandbox::setup(sandbox, &error)) {
    std::fprintf(stderr, "cannot set up the sandbox: %s\n", error.description.c_str());
    return 1;
  }
  KRUtilsSetup::install();
  base::MainQueue::shared().async([] {
    PLX_LOG_INFO("Parlix started; documents in {}", base::Sandbox::documentsPath());
    PLX_LOG_INFO("bundle at {}", base::Sandbox::bundlePath());
    PLX_LOG_INFO("generated bundle at {}", base::Sandbox::generatedBundlePath());
    base::MainQueue::shared().stop();
  });
  base::MainQueue::shared().run();
  base::Log::flush();
  return 0;
}
