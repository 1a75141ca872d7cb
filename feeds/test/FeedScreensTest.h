#pragma once
// Feed screens on mock time with a signed-in engine: the feed screens
// installed and an empty navigation in the key window on which a test pushes
// the screen it drives.

#include <memory>

#include "Utils/Controllers/KRNavigationController.h"
#include "data/test/SignedInDataTest.h"
#include "feeds/KRFeedsSetup.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace parlix::test {

class FeedScreensTest : public SignedInDataTest {
 protected:
  void showNavigation() {
    installFeedsScreens();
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

  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace parlix::test
