#pragma once
// Fixtures for the shell's sign-in and binding screens: a recording
// application delegate, a key window with the application's navigation
// stack, the UI driver on the engine tests' mock time, and a screenshot
// helper. ShellEngineTest runs an engine whose requests are recorded;
// ShellServiceTest runs the real engine against the local service.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/test/KorvaleEngineTestSupport.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "platform/base/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

// Keeps every log line, verbose ones included, while it lives.
class ScopedLogCapture {
 public:
  ScopedLogCapture() {
    base::Log::setMinLevel(base::LogLevel::verbose);
    base::Log::addCaptureSink();
    base::Log::clearCaptured();
  }
  ~ScopedLogCapture() {
    base::Log::removeCaptureSink();
    base::Log::setMinLevel(base::LogLevel::info);
  }
  // The lines that contain `text`.
  static std::vector<std::string> linesWith(const std::string& text) {
    std::vector<std::string> found;
    for (auto& line : base::Log::capturedLines()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

// What every shell flow test has besides its engine.
template <class Base>
class ShellFlowTest : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    KRAppDelegateInterface::install(app);
  }
  void TearDown() override {
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
    KRAppDelegateInterface::install(nullptr);
    KRShellHooks::reset();
    Base::TearDown();
  }

  void showInNavigation(ui::ViewControllerPtr root) {
    nav = KRNavigationController::make(std::move(root));
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
  }

  // Renders the screen once to a PNG in a temporary folder (kept in
  // $PARLIX_KEEP_SCREENSHOTS when set) and checks it was written.
  void screenshot(const std::string& name) { uitest::keepScreenshot(driver, name); }

  std::shared_ptr<RecordingAppDelegate> app = std::make_shared<RecordingAppDelegate>();
  uitest::UIDriver driver{this->env_};
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

// The engine's short requests are recorded in sent_; its hosts are closed ports.
using ShellEngineTest = ShellFlowTest<EngineTest>;
using ShellServiceTest = ShellFlowTest<LocalServiceTest>;

}  // namespace parlix::test
