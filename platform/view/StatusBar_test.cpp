// The status bar's ink follows the screen on show: dark on a light screen,
// light where a screen asks for it, whatever the application set for itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/base/FileUtil.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/view/FramePicture.h"
#include "platform/view/StatusBar.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::view {
namespace status_bar_test {

using namespace parlix::ui;

// A plain screen of one colour that asks for a status bar style.
class Screen : public ViewController {
 public:
  Screen(Color colour, StatusBarStyle style) : colour_(colour), style_(style) {}
  StatusBarStyle preferredStatusBarStyle() const override { return style_; }
  void loadView() override {
    // The base class runs first so that there is a view to colour.
    ViewController::loadView();
    view()->setBackgroundColor(colour_);
  }

 private:
  Color colour_;
  StatusBarStyle style_;
};

// Gives each test a key window without a root controller and an application style of LightContent.
// A test that expects Default therefore fails if the application's style is used by mistake.
class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What the application sets for itself is overruled by the screens.
    Application::shared().setStatusBarStyle(StatusBarStyle::LightContent);
    window = Window::make();
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // The fixture lets go of its window before the shared application is dropped, so the next test
    // starts with neither.
    window.reset();
    Application::purgeSharedInstance();
  }

  // The luminance of the darkest and the lightest pixel of the top 20 points.
  std::pair<double, double> barInkRange() {
    // Pending work is finished first, so the picture shows the current screen and not the one
    // before it.
    driver.settle();
    auto picture = FramePicture::render(2);
    std::string png = picture->png();
    // The frame goes through PNG and back, so the pixels measured are those of the encoded
    // picture.
    auto image = Image::fromData(base::Data(png.begin(), png.end()));
    // Starting at the opposite ends lets the first pixel set both values.
    double darkest = 1, lightest = 0;
    // At scale 2 the bar's 20 points are 40 rows of pixels.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < image->pixelWidth(); ++x) {
        Color c = image->pixelAt(x, y);
        // The Rec. 709 weights add up to 1, so white gives 1 and black gives 0, and the thresholds
        // in the tests are fractions of full brightness.
        double l = 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
        darkest = std::min(darkest, l);
        lightest = std::max(lightest, l);
      }
    return {darkest, lightest};
  }

  void keep(const std::string& name) {
    // Renders a frame of its own when the callback runs, so it does not depend on barInkRange().
    uitest::keepScreenshot(name, [](const std::string& path) {
      auto picture = FramePicture::render(2);
      std::string png = picture->png();
      return base::file::writeAtomically(path, std::string_view(png));
    });
  }

  // Declared before the driver, which is built from it; members are destroyed in reverse, so it
  // also outlives the driver.
  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<Window> window;
};

TEST_F(StatusBarTest, TheInkFollowsTheScreenOnShowThroughPushesAndPresentations) {
  auto light = std::make_shared<Screen>(Color::whiteColor(), StatusBarStyle::Default);
  // The ground's luminance is about 0.08, just under the limit of 0.1 checked below.
  auto dark = std::make_shared<Screen>(Color::rgb255(20, 20, 30), StatusBarStyle::LightContent);
  auto nav = NavigationController::withRoot(light);
  // With the navigation bar hidden, the screen's own colour lies under the status bar and can be
  // measured there.
  nav->setNavigationBarHidden(true);
  window->setRootViewController(nav);
  EXPECT_EQ(shownStatusBarStyle(), StatusBarStyle::Default);
  auto [darkInk, paper] = barInkRange();
  EXPECT_LT(darkInk, 0.3) << "dark text on the light screen";
  EXPECT_GT(paper, 0.9);
  keep("status-bar-light-screen");

  nav->pushViewController(dark, false);
  EXPECT_EQ(shownStatusBarStyle(), StatusBarStyle::LightContent);
  // The pair is always darkest, then lightest. On this screen the darkest pixel is the ground and
  // the lightest is the ink, the reverse of the light screen.
  auto [ground, lightInk] = barInkRange();
  EXPECT_GT(lightInk, 0.8) << "light text on the dark screen";
  EXPECT_LT(ground, 0.1);
  keep("status-bar-dark-screen");

  // Popping must bring the first style back, which shows that the style is looked up afresh and
  // not kept from the push.
  nav->popViewController(false);
  EXPECT_EQ(shownStatusBarStyle(), StatusBarStyle::Default);
  // A presented screen decides while it is up.
  ASSERT_TRUE(light->presentViewController(std::make_shared<Screen>(Color::black(), StatusBarStyle::LightContent),
                                           false));
  // Settled before the check so that the presented screen has come up; the dismissal below waits
  // in the same way.
  driver.settle();
  EXPECT_EQ(shownStatusBarStyle(), StatusBarStyle::LightContent);
  light->dismissViewController(false);
  driver.settle();
  EXPECT_EQ(shownStatusBarStyle(), StatusBarStyle::Default);
}

TEST_F(StatusBarTest, WithoutAScreenTheApplicationsOwnStyleCounts) {
  // The window is visible but has no root controller, so the search finds no screen and falls back
  // to the application's style, first the one from SetUp(), then the one set here.
  EXPECT_EQ(shownStatusBarStyle(), StatusBarStyle::LightContent);
  Application::shared().setStatusBarStyle(StatusBarStyle::Default);
  EXPECT_EQ(shownStatusBarStyle(), StatusBarStyle::Default);
}

}  // namespace status_bar_test
}  // namespace parlix::view
