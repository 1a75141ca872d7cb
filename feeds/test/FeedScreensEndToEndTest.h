#pragma once
// Feed screens on a client signed in to the local service: the client with
// the feed screens installed, and an empty navigation in the key window on
// which a test pushes the screen it drives.

#include <memory>

#include <gtest/gtest.h>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "feeds/KRFeedsSetup.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix::test {

class FeedScreensEndToEndTest : public LocalServiceTest {
 protected:
  // After the service: starts the client with the feed screens.
  void startClientWithFeedScreens() {
    startClient();
    installFeedsScreens();
  }
  void showNavigation() {
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
  }
  void closeNavigation() {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
  }
  // A subclass lets go of its screens first, then calls this.
  void TearDown() override {
    closeNavigation();
    KRScreenFactories::resetForTesting();
    LocalServiceTest::TearDown();
  }

  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace parlix::test
