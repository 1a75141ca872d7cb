// The program: sets up the sandbox, the log and the deployment settings,
// hands the application to AppDelegate and runs the main queue until it is
// told to stop (SIGINT, SIGTERM or --quit-after), then goes through the
// background and close path so the store is closed cleanly. With --view-port
// it also serves the device view, a page that shows and drives the screen.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/Api/KorvaleEngineOpenApi.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/KRUtilsSetup.h"
#include "Utils/Shell/KRServicePlaceGeocoder.h"
#include "app/AppDelegate.h"
#include "data/KRMsgManager.h"
#include "platform/base/Digest.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/apps/WeiboApplication.h"
#include "platform/base/Allocator.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/base/Sandbox.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/DevicePushToken.h"
#include "platform/view/DeviceView.h"
#include "platform/view/SampleScreen.h"
#include "platform/view/ScreenDump.h"
#include "platform/web/WebView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace {

std::atomic<bool> gStopRequested{false};

void onSignal(int) { gStopRequested.store(true); }

struct Options {
  std::string sandbox;
  std::optional<std::string> settingsFile;
  std::optional<double> quitAfter;
  // The device's WGS-84 position, answered to every location request.
  std::optional<parlix::geo::Coordinate> location;
  // The device view: wanted once a port is given (0 picks a free one).
  bool viewWanted = false;
  // What the microphone hears (a WAV or CAF file); the bundle's voice when not given.
  std::optional<std::string> microphone;
  // A folder of PNG pictures the camera shows in turn; none: the camera
  // shows what tests queue.
  std::optional<std::string> camera;
  // A screen to try the view on instead of the application's.
  bool viewSample = false;
  parlix::view::DeviceViewOptions view;
};

void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--bundle DIR] [--generated-bundle DIR] [--sandbox DIR] [--settings FILE]"
               " [--quit-after SECONDS] [--location LAT,LON] [--microphone WAV] [--camera DIR] [--view-port N]"
               " [--view-key KEY]"
               " [--view-sample]\n",
               program);
}

// Every command-line option is read here.
bool parseOptions(int argc, char** argv, Options& options) {
  using namespace parlix;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--view-sample") {
      options.viewSample = true;
      continue;
    }
    const bool hasValue = i + 1 < argc;
    if (!hasValue) {
      usage(argv[0]);
      return false;
    }
    if (arg == "--bundle") base::Sandbox::setBundlePath(argv[++i]);
    else if (arg == "--generated-bundle") base::Sandbox::setGeneratedBundlePath(argv[++i]);
    else if (arg == "--sandbox") options.sandbox = argv[++i];
    else if (arg == "--settings") options.settingsFile = argv[++i];
    else if (arg == "--quit-after") {
      char* end = nullptr;
      const double seconds = std::strtod(argv[++i], &end);
      if (!end || *end != '\0' || seconds < 0) {
        std::fprintf(stderr, "--quit-after needs a number of seconds\n");
        return false;
      }
      options.quitAfter = seconds;
    } else if (arg == "--location") {
      options.location = geo::parseCoordinate(argv[++i]);
      if (!options.location) {
        std::fprintf(stderr, "--location needs LAT,LON in degrees (latitude within 90, longitude within 180)\n");
        return false;
      }
    } else if (arg == "--microphone") {
      options.microphone = argv[++i];
    } else if (arg == "--camera") {
      options.camera = argv[++i];
    } else if (arg == "--view-port") {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "--view-port needs a port number\n");
        return false;
      }
      options.viewWanted = true;
      options.view.port = static_cast<uint16_t>(port);
    } else if (arg == "--view-key") {
      options.view.key = argv[++i];
      options.view.dumpEnabled = true;  // tests drive the view and read the screen as text
    } else {
      usage(argv[0]);
      return false;
    }
  }
  return true;
}

// The deployment settings of the file, laid over the bundled ones.
bool applySettingsFile(const std::string& path) {
  using namespace parlix;
  auto bytes = base::file::readData(path);
  if (!bytes) {
    std::fprintf(stderr, "cannot read the settings file %s\n", path.c_str());
    return false;
  }
  auto settings = base::json::parse(*bytes).value_or(nullptr);
  if (!settings.is_object()) {
    std::fprintf(stderr, "the settings file %s is not a JSON object\n", path.c_str());
    return false;
  }
  DeploymentSettings::overrideForTests(settings);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace parlix;
  // Pictures go back to the system with the screen that showed them.
  base::giveLargeBlocksTheirOwnPages();
  base::markMainThread();
  Options options;
  if (!parseOptions(argc, argv, options)) return 2;
  base::Error error;
  if (!base::Sandbox::setup(options.sandbox, &error)) {
    std::fprintf(stderr, "cannot set up the sandbox: %s\n", error.description.c_str());
    return 1;
  }
  if (options.settingsFile && !applySettingsFile(*options.settingsFile)) return 1;
  KRUtilsSetup::install();
  KRServicePlaceGeocoder::install();
  geo::LocationManager::shared().setDevicePosition(options.location);
  // There is no sound card: the microphone hears a file, looped.
  const std::string microphone = options.microphone.value_or(base::Sandbox::pathForResource("microphone", "wav"));
  if (microphone.empty() || !av::AudioInputQueue::setMicrophoneFile(microphone)) {
    if (options.microphone) {
      std::fprintf(stderr, "--microphone needs a 16-bit PCM WAV or CAF file: %s\n", microphone.c_str());
      return 2;
    }
    PLX_LOG_WARN("no microphone sound in the bundle: recordings are silent");
  }
  // Nor a camera: it sees the folder's pictures, one after another.
  if (options.camera && av::CaptureDevice::loopFramesOfFolder(*options.camera) == 0) {
    std::fprintf(stderr, "--camera needs a folder of PNG pictures: %s\n", options.camera->c_str());
    return 2;
  }

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  auto& app = ui::Application::shared();
  // One push token per install: the same sandbox keeps it over restarts, and
  // two clients side by side do not share one.
  const std::string root = base::Sandbox::rootPath();
  ui::setDevicePushToken(base::sha256(base::ByteView(root)));
  // The device's Weibo application, which signs on at the Weibo address.
  apps::WeiboApplication::install(DeploymentSettings::text(KorvaleEngineOpenApi::kWeiboApiBaseUrlSetting));
  auto delegate = AppDelegate::make();
  app.setDelegate(delegate);
  auto& queue = base::MainQueue::shared();
  const bool sample = options.viewSample;
  queue.async([&app, sample] {
    PLX_LOG_INFO("Parlix started; documents in {}", base::Sandbox::documentsPath());
    if (sample) view::showSampleScreen();
    else app.launch();
  });

  std::unique_ptr<view::DeviceView> deviceView;
  if (options.viewWanted) {
    options.view.pagePath = base::Sandbox::bundlePath() + "/device-view.html";
    // A web page's links are drawn, not views: the screen's text names them for the tests that click them.
    view::setLinksOfView([](const ui::View& v) {
      std::vector<view::DumpLink> links;
      for (auto& a : ui::WebView::anchorsOfPageView(v))
        if (!a.frame.isEmpty()) links.push_back({a.frame, std::move(a.text), std::move(a.href)});
      return links;
    });
    deviceView = view::DeviceView::start(options.view, &error);
    if (!deviceView) {
      std::fprintf(stderr, "cannot start the device view: %s\n", error.description.c_str());
      return 1;
    }
    std::printf("open %s\n", deviceView->address().c_str());
    std::fflush(stdout);
  }

  // Signals only set a flag; the main queue looks at it between tasks.
  auto watch = base::Timer::scheduled(0.1, true, [&queue](base::Timer&) {
    if (gStopRequested.load()) queue.stop();
  });
  std::shared_ptr<base::Timer> quitTimer;
  if (options.quitAfter) {
    quitTimer = base::Timer::scheduled(*options.quitAfter, false, [&queue](base::Timer&) { queue.stop(); });
  }
  queue.run();
  watch->invalidate();
  if (quitTimer) quitTimer->invalidate();
  // The page's requests wait on the main queue: the view goes first.
  if (deviceView) deviceView->stop();

  // Leaving: the same path as going to the background, then the end.
  PLX_LOG_INFO("Parlix closing");
  app.enterBackground();
  queue.runFor(0.2);
  app.terminate();
  KRMsgManager::purgeSharedInstance();
  KorvaleEngine::purgeSharedInstance();
  queue.runFor(0.2);
  base::Log::flush();
  return 0;
}
