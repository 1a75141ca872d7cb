// Entry point until the application shell exists: sets up the sandbox and the
// log, runs the main queue for one turn and reports where the data lives.
// With --view-port it serves the device view and runs until SIGINT/SIGTERM.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/view/DeviceView.h"
#include "platform/view/SampleScreen.h"
#include "Utils/KRUtilsSetup.h"

int main(int argc, char** argv) {
  using namespace parlix;
  base::markMainThread();
  std::string sandbox;
  // ---- device view options ----
  bool viewWanted = false;
  bool viewSample = false;
  view::DeviceViewOptions viewOptions;
  // A screen to try the view on while the client shows none.
  for (int i = 1; i < argc; ++i) viewSample = viewSample || std::string(argv[i]) == "--view-sample";
  // ----
  for (int i = 1; i + 1 < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--bundle") base::Sandbox::setBundlePath(argv[++i]);
    else if (arg == "--generated-bundle") base::Sandbox::setGeneratedBundlePath(argv[++i]);
    else if (arg == "--sandbox") sandbox = argv[++i];
    // ---- device view options ----
    else if (arg == "--view-port") {
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "--view-port needs a port number\n");
        return 2;
      }
      viewWanted = true;
      viewOptions.port = uint16_t(port);
    } else if (arg == "--view-key") {
      viewOptions.key = argv[++i];
      viewOptions.dumpEnabled = true;  // tests drive the view and read the screen as text
    }
    // ----
  }
  // ---- device view: stop signals go to one waiting thread (blocked before any thread starts) ----
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  if (viewWanted) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // ----
  base::Error error;
  if (!base::Sandbox::setup(sandbox, &error)) {
    std::fprintf(stderr, "cannot set up the sandbox: %s\n", error.description.c_str());
    return 1;
  }
  KRUtilsSetup::install();
  base::MainQueue::shared().async([viewWanted] {
    PLX_LOG_INFO("Parlix started; documents in {}", base::Sandbox::documentsPath());
    PLX_LOG_INFO("bundle at {}", base::Sandbox::bundlePath());
    PLX_LOG_INFO("generated bundle at {}", base::Sandbox::generatedBundlePath());
    if (!viewWanted) base::MainQueue::shared().stop();
  });
  // ---- device view: start, print the address, run until a stop signal ----
  std::unique_ptr<view::DeviceView> deviceView;
  if (viewWanted) {
    viewOptions.pagePath = base::Sandbox::bundlePath() + "/device-view.html";
    deviceView = view::DeviceView::start(viewOptions, &error);
    if (!deviceView) {
      std::fprintf(stderr, "cannot start the device view: %s\n", error.description.c_str());
      return 1;
    }
    if (viewSample) view::showSampleScreen();
    std::printf("open %s\n", deviceView->address().c_str());
    std::fflush(stdout);
    std::thread([stopSignals] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      base::MainQueue::shared().async([] { base::MainQueue::shared().stop(); });
    }).detach();
  }
  // ----
  base::MainQueue::shared().run();
  if (deviceView) deviceView->stop();
  base::Log::flush();
  return 0;
}
