// The camera preview: the session's frames filling the view, points of the
// view as the camera's points of interest by the clean aperture, and the
// plain full-screen video screen.

#include <gtest/gtest.h>

#include "media/KRPreVideoViewController.h"
#include "media/LensoPreviewView.h"
#include "platform/av/CaptureSession.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "testing/ui/NavigationScreenTest.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace lenso_preview_view_test {

using Gravity = LensoPreviewView::Gravity;

// Feeds the static mapping directly, with no session or view, so each row fixes the gravity and
// aperture by itself. The y expected for a row comes from the view's x, counted from the right: in
// the resize row 142/568 is 0.25 and 1 - 80/320 is 0.75.
TEST(LensoPreviewViewPointTest, PointsOfTheViewAsPointsOfInterest) {
  const ui::Size phone{320, 568};
  // The two shapes fall on either side of the phone's 320/568, about 0.5634: 1080/1920 is 0.5625,
  // so the view is just wider and the fill crops top and bottom, while 480/640 is 0.75 and the
  // fill crops the sides.
  const av::CleanAperture wide{1920, 1080}, fourThirds{640, 480};
  struct Case {
    const char* what;
    ui::Point point;
    Gravity gravity;
    std::optional<av::CleanAperture> aperture;
    double x, y;
  } cases[] = {
      {"resize needs no aperture", {80, 142}, Gravity::Resize, std::nullopt, 0.25, 0.75},
      {"no aperture: the centre", {10, 10}, Gravity::AspectFill, std::nullopt, 0.5, 0.5},
      {"fill, the view narrower than the picture", {0, 284}, Gravity::AspectFill, fourThirds, 0.5, 1 - 53.0 / 426},
      {"fill, the view a little wider", {160, 284}, Gravity::AspectFill, wide, 0.5, 0.5},
      {"fit, inside the picture", {0, 284}, Gravity::Aspect, fourThirds, 0.5, 1.0},
      {"fit, on the bar above the picture", {160, 50}, Gravity::Aspect, fourThirds, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the checks below are the same lines for all rows.
    SCOPED_TRACE(c.what);
    const auto p = LensoPreviewView::pointOfInterest(c.point, phone, c.gravity, c.aperture);
    EXPECT_NEAR(p.x, c.x, 0.002);
    EXPECT_NEAR(p.y, c.y, 0.002);
  }
}

// Gives the camera pictures drawn on the spot and written to a sandbox folder, so the tests need
// no real camera or stored images.
class LensoPreviewViewTest : public uitest::NavigationScreenTest {
 protected:
  // Pictures are queued through static calls on the device class, so it is reset on both sides of
  // a test to keep one test's frames out of the next.
  void SetUp() override { av::CaptureDevice::resetForTesting(); }
  void TearDown() override { av::CaptureDevice::resetForTesting(); }
  // A landscape camera picture: blue on the left half, yellow on the right.
  std::string cameraPicture(int w, int h) {
    auto g = ui::GraphicsContext::makeBitmap({double(w), double(h)}, 1, true);
    g->setFillColor(ui::Color::rgba(0.1, 0.3, 0.9, 1));
    // Dividing by 2.0 keeps the halves equal for an odd width, where integer division would leave
    // a strip unpainted.
    g->fillRect({0, 0, w / 2.0, double(h)});
    g->setFillColor(ui::Color::rgba(0.95, 0.8, 0.1, 1));
    g->fillRect({w / 2.0, 0, w / 2.0, double(h)});
    auto image = g->image();
    // The counter gives each picture its own file, so a later one does not overwrite a file the
    // camera was already given.
    const std::string path = sandbox.root() + "/cam" + std::to_string(++count) + ".png";
    // EXPECT and not ASSERT, which returns without a value and so cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(base::file::writeAtomically(path, image->pngData()));
    return path;
  }
  base::test::ScopedSandbox sandbox;
  int count = 0;
};

// Follows one preview from creation to release: the picture it starts with, the frame that
// replaces it, and its end while the session is still alive.
TEST_F(LensoPreviewViewTest, ThePreviewFillsTheViewWithEachFrameAndKnowsTheAperture) {
  auto camera = av::CaptureDevice::defaultVideoDevice();
  ASSERT_TRUE(camera);
  camera->setFrameFiles({cameraPicture(640, 480)});
  auto session = av::CaptureSession::make();
  session->addInput(av::CaptureDeviceInput::deviceInputWithDevice(camera, nullptr));
  auto ports = session->inputs().front()->ports();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].cleanAperture, (av::CleanAperture{640, 480}));

  auto screen = std::make_shared<ui::ViewController>();
  showInNavigation(screen);
  // The session is not running yet, so the image checked below can only come from the factory's
  // read of the current frame.
  auto preview = LensoPreviewView::layerWithSession(session, screen->view()->bounds());
  screen->view()->addSubview(preview);
  ASSERT_TRUE(preview->image()) << "the camera's picture before the first frame";
  EXPECT_EQ(preview->contentMode(), ui::ContentMode::ScaleAspectFill);
  EXPECT_EQ(preview->image()->size(), (ui::Size{640, 480}));
  // The overhang is split evenly between both sides, so the middle of the view is the middle of
  // the picture whatever the crop.
  const auto centre = preview->captureDevicePointOfInterestForPoint(preview->bounds().center());
  EXPECT_NEAR(centre.x, 0.5, 0.01);
  EXPECT_NEAR(centre.y, 0.5, 0.01);

  session->startRunning();
  // The sides are swapped from the first picture, so the size alone tells that the new frame
  // arrived.
  av::CaptureDevice::queueFrameFile(cameraPicture(480, 640));
  // One and a half intervals is past the first frame time but short of the second.
  env.advance(av::CaptureSession::kFrameInterval * 1.5);
  ASSERT_TRUE(preview->image());
  EXPECT_EQ(preview->image()->size(), (ui::Size{480, 640})) << "each frame replaces the last";
  uitest::keepScreenshot(driver, "camera-preview");
  session->stopRunning();
  std::weak_ptr<LensoPreviewView> weak = preview;
  // The superview holds a reference too, so both it and the local one must go before the weak
  // pointer can expire.
  preview->removeFromSuperview();
  preview.reset();
  EXPECT_TRUE(weak.expired()) << "the session does not keep its preview";
}

// Pushes the video screen and pops it again, checking that both bars go and come back.
TEST_F(LensoPreviewViewTest, TheVideoScreenHidesTheBarsWhileItShows) {
  auto& app = ui::Application::shared();
  // Starts from a visible status bar, so that a hidden one later is the screen's doing.
  app.setStatusBarHidden(false);
  showInNavigation(std::make_shared<ui::ViewController>());
  auto screen = std::make_shared<KRPreVideoViewController>();
  nav->pushViewController(screen, false);
  driver.settle();
  EXPECT_TRUE(app.isStatusBarHidden());
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_FALSE(screen->shouldAutorotate());
  EXPECT_EQ(screen->supportedInterfaceOrientations(), 2u);
  nav->popViewController(false);
  driver.settle();
  EXPECT_FALSE(app.isStatusBarHidden());
  EXPECT_FALSE(nav->isNavigationBarHidden());
}

}  // namespace lenso_preview_view_test
}  // namespace parlix
