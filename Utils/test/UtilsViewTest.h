#pragma once
// A test fixture for the shared views: mock time, the UI driver, a key
// window holding a plain root view, the interface files and the device
// provider of Utils/ and the shell's hooks installed (and put back after the
// test). setSystemVersion("6.1") switches to the old look.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/KRUtilsSetup.h"
#include "Utils/Views/KRVTLoadingOriginalImageView.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Device.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class UtilsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedBarFactory_ = KRVTLoadingOriginalImageView::progressBarFactory();
    KRUtilsSetup::install();
    window = ui::Window::make();
    window->setBackgroundColor(ui::Color::whiteColor());
    root = std::make_shared<ui::View>(window->bounds());
    root->setBackgroundColor(ui::Color::white(0.94));
    window->addSubview(root);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    KRCommonUtils::setDeviceInfoProvider(nullptr);
    KRShellHooks::reset();
    KRVTLoadingOriginalImageView::progressBarFactory() = savedBarFactory_;
  }

  static void setSystemVersion(std::string version) {
    ui::Device::currentDevice().systemVersion = std::move(version);
  }

  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::View> root;

 private:
  std::function<std::shared_ptr<KRLoadingProgressBar>(const ui::Rect&)> savedBarFactory_;
};

}  // namespace parlix::test
