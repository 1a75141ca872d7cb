// The application's turn of the interface: the frontmost screen decides, the
// shown screens hear of it in order, the window and presented views take the
// turned bounds, and a screen that stands only upright turns it back.

#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {
namespace interface_rotation_test {

// A screen with fixed answers that writes down each rotation notice as text, so one comparison
// checks the calls, their order and their arguments.
class Turning : public ViewController {
 public:
  explicit Turning(unsigned mask, bool autorotate = true) : mask_(mask), autorotate_(autorotate) {}
  bool shouldAutorotate() const override { return autorotate_; }
  unsigned supportedInterfaceOrientations() const override { return mask_; }
  void willRotateToInterfaceOrientation(InterfaceOrientation o, double) override {
    heard.push_back("will " + std::to_string(int(o)));
  }
  void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double) override {
    // The width is read during the call, which shows whether the view already had its turned size
    // by then.
    heard.push_back("animate " + std::to_string(int(o)) + " " + std::to_string(int(view()->bounds().width())));
  }
  void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
    heard.push_back("did from " + std::to_string(int(from)));
  }
  std::vector<std::string> heard;

 private:
  unsigned mask_;
  bool autorotate_;
};

class InterfaceRotationTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::purgeSharedInstance(); }
  void TearDown() override {
    // The current device is shared as well, so a turned one would carry over into the next test.
    Device::currentDevice().setOrientation(DeviceOrientation::Portrait);
    Application::purgeSharedInstance();
  }
  // Lets the turn's and the presentations' completions run.
  void settle() { env.advance(1.0); }
  void show(ViewControllerPtr root) {
    window = Window::make();
    window->setRootViewController(std::move(root));
    window->makeKeyAndVisible();
    settle();
  }
  // Settling lets the turn's completion run; without it the "did" notice would not have been heard
  // yet.
  void turnDevice(DeviceOrientation o) {
    Device::currentDevice().setOrientation(o);
    settle();
  }
  Size windowSize() const { return window->bounds().size; }

  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window;
};

// Each case shows a screen in a fresh window, turns the device once and checks orientation, sizes
// and notices. Orientation names cross over: the device's LandscapeLeft is the interface's
// LandscapeRight.
TEST_F(InterfaceRotationTest, TheFrontmostScreenDecidesWhetherTheInterfaceFollowsTheDevice) {
  struct Case {
    const char* name;
    unsigned mask;
    bool autorotate;
    DeviceOrientation device;
    InterfaceOrientation expected;
  } cases[] = {
      {"all", InterfaceOrientationMask::All, true, DeviceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight},
      {"all-right", InterfaceOrientationMask::All, true, DeviceOrientation::LandscapeRight,
       InterfaceOrientation::LandscapeLeft},
      {"refuses", InterfaceOrientationMask::All, false, DeviceOrientation::LandscapeLeft, InterfaceOrientation::Portrait},
      {"upright-only", InterfaceOrientationMask::Portrait, true, DeviceOrientation::LandscapeLeft,
       InterfaceOrientation::Portrait},
      {"not-upside-down", InterfaceOrientationMask::AllButUpsideDown, true, DeviceOrientation::PortraitUpsideDown,
       InterfaceOrientation::Portrait},
      {"face-up", InterfaceOrientationMask::All, true, DeviceOrientation::FaceUp, InterfaceOrientation::Portrait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = std::make_shared<Turning>(c.mask, c.autorotate);
    // The container is what the application asks here, so these cases also need it to pass on its
    // top screen's mask and autorotate answer.
    show(NavigationController::withRoot(screen));
    turnDevice(c.device);
    EXPECT_EQ(Application::shared().statusBarOrientation(), c.expected);
    const bool landscape = isLandscape(c.expected);
    EXPECT_EQ(windowSize(), landscape ? (Size{568, 320}) : (Size{320, 568}));
    EXPECT_EQ(screen->view()->bounds().width(), landscape ? 568 : 320);
    if (landscape) {
      // For the first case, LandscapeRight has the value 3, giving "will 3", "animate 3 568" and
      // "did from 1", where 1 is Portrait.
      EXPECT_EQ(screen->heard, (std::vector<std::string>{"will " + std::to_string(int(c.expected)),
                                                          "animate " + std::to_string(int(c.expected)) + " 568",
                                                          "did from 1"}));
    } else {
      // Where the orientation stays the same no turn begins, so not even the first notice may
      // arrive.
      EXPECT_TRUE(screen->heard.empty());
    }
    // The cases share one application and device, so each ends upright, with its window hidden,
    // before the next begins.
    turnDevice(DeviceOrientation::Portrait);
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::Portrait);
    window->setHidden(true);
  }
}

TEST_F(InterfaceRotationTest, PresentedAndNewTopScreensThatStandUprightTurnTheInterfaceBack) {
  // The device is turned to landscape once and stays there; from then on only the change of
  // frontmost screen moves the interface.
  auto below = std::make_shared<Turning>(InterfaceOrientationMask::Portrait);
  auto turning = std::make_shared<Turning>(InterfaceOrientationMask::All);
  auto nav = NavigationController::withRoot(below);
  show(nav);
  nav->pushViewController(turning, false);
  settle();
  turnDevice(DeviceOrientation::LandscapeLeft);
  // The steps below mean something only if the interface is turned by now, hence an assertion that
  // stops the test.
  ASSERT_EQ(windowSize(), (Size{568, 320}));

  // A presented screen that stands upright turns it back, and covers the window.
  auto upright = std::make_shared<Turning>(InterfaceOrientationMask::Portrait);
  nav->presentViewController(upright, false);
  settle();
  // The mask allows neither the device's landscape nor the interface's present one, so the
  // fallback picks Portrait, the first orientation it tries.
  EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::Portrait);
  // The presented view must have the turned-back window's full bounds, not the landscape ones it
  // was presented in.
  EXPECT_EQ(upright->view()->frame(), Rect(0, 0, 320, 568));
  // Dismissed, the turning screen follows the device again and its stack fits the window.
  upright->dismissViewController(false);
  settle();
  // The device was never turned back, so once the screen that allows every orientation is in front
  // again, its landscape applies.
  EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(nav->view()->frame().size, (Size{568, 320}));

  // Popped while turned: the screen below stands upright.
  nav->popViewController(false);
  settle();
  // The pop alone must start the turn: the device still reports landscape, but the screen now on
  // top allows only Portrait.
  EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::Portrait);
  EXPECT_EQ(windowSize(), (Size{320, 568}));
  // This screen lay covered while the window was 568 wide, so its view must have been fitted again
  // to 320.
  EXPECT_EQ(below->view()->bounds().width(), 320);
}

}  // namespace interface_rotation_test
}  // namespace parlix::ui
