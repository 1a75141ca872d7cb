// When the device view counts a new frame.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/base/Clock.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/view/FrameCounter.h"
#include "testing/ui/UIDriver.h"

namespace parlix::view {
namespace frame_counter_test {

using namespace parlix::ui;

// Fixture holding a small window whose build-up changes are already counted, so a test starts from
// a screen at rest and each later tick answers only for what the test did. Members are public
// because the case lambdas reach them through a FrameCounterTest reference, which protected access
// from a derived test class would not allow.
class FrameCounterTest : public ::testing::Test {
 public:
  void SetUp() override {
    window = Window::make();
    label = std::make_shared<Label>(Rect(10, 40, 200, 20));
    label->setText("one");
    box = std::make_shared<View>(Rect(10, 80, 50, 50));
    window->addSubview(label);
    window->addSubview(box);
    window->makeKeyAndVisible();
    env.runUntilIdle();
    // The first look counts whatever the screen shows, so the frame number is at least 1 from here
    // on.
    counter.tick();
    counter.tick();  // layout passes of the first turn
  }

  // Declared before the driver, which is built from it; members are initialised in this order and
  // destroyed in reverse.
  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<Window> window;
  std::shared_ptr<Label> label;
  std::shared_ptr<View> box;
  FrameCounter counter;
};

TEST_F(FrameCounterTest, AStillScreenMakesNoFrames) {
  uint64_t frame = counter.frame();
  EXPECT_GE(frame, 1u);
  env.advance(1);
  EXPECT_FALSE(counter.tick());
  EXPECT_FALSE(counter.tick());
  EXPECT_EQ(counter.frame(), frame);
}

TEST_F(FrameCounterTest, EveryVisibleChangeMakesOneFrame) {
  struct Case {
    const char* what;
    std::function<void(FrameCounterTest&)> change;
  };
  // Each value differs from what SetUp gave the box or label. The box was added last, so sending
  // it to the back does reorder the two; the redraw case alters no property at all.
  const Case cases[] = {
      {"text", [](FrameCounterTest& t) { t.label->setText("two"); }},
      {"frame", [](FrameCounterTest& t) { t.box->setFrame({20, 80, 50, 50}); }},
      {"centre", [](FrameCounterTest& t) { t.box->setCenter({100, 100}); }},
      {"bounds", [](FrameCounterTest& t) { t.box->setBounds({0, 10, 50, 50}); }},
      {"transform", [](FrameCounterTest& t) { t.box->setTransform(Transform::scale(2, 2)); }},
      {"hidden", [](FrameCounterTest& t) { t.box->setHidden(true); }},
      {"alpha", [](FrameCounterTest& t) { t.box->setAlpha(0.5); }},
      {"colour", [](FrameCounterTest& t) { t.box->setBackgroundColor(Color::redColor()); }},
      {"added", [](FrameCounterTest& t) { t.box->addSubview(std::make_shared<View>(Rect(0, 0, 5, 5))); }},
      {"removed", [](FrameCounterTest& t) { t.box->removeFromSuperview(); }},
      {"to front", [](FrameCounterTest& t) { t.window->sendSubviewToBack(t.box); }},
      {"redraw", [](FrameCounterTest& t) { t.box->setNeedsDisplay(); }},
  };
  for (const auto& c : cases) {
    // Fresh views for each case, so a box hidden or removed by one does not affect the next. The
    // counter carries on, which is why its number is read afterwards and compared relatively.
    SetUp();
    uint64_t before = counter.frame();
    c.change(*this);
    // Layout that the change sets off must run before the look, or it could count as a second
    // frame.
    env.runUntilIdle();
    EXPECT_TRUE(counter.tick()) << c.what;
    EXPECT_FALSE(counter.tick()) << c.what;  // once per change, not per look
    EXPECT_EQ(counter.frame(), before + 1) << c.what;
  }
}

TEST_F(FrameCounterTest, TheStatusBarMakesAFrameEachMinuteAndWhenItChanges) {
  auto& app = Application::shared();
  // With the clock at 125 this advances 60 - 5 + 1 = 56 to 181, one second into a minute; the two
  // steps of 30 then reach 211, in the same minute, and 241, in the next.
  env.advance(60 - std::fmod(base::Clock::now(), 60) + 1);  // just past a minute's start
  counter.tick();
  env.advance(30);
  EXPECT_FALSE(counter.tick());
  env.advance(30);
  EXPECT_TRUE(counter.tick());  // the clock shows the next minute
  app.setStatusBarStyle(StatusBarStyle::LightContent);
  EXPECT_TRUE(counter.tick());
  app.setStatusBarHidden(true);
  EXPECT_TRUE(counter.tick());
  env.advance(120);
  EXPECT_FALSE(counter.tick());  // a hidden bar shows no time
}

TEST_F(FrameCounterTest, ARunningAnimationMakesAFrameEachLookUntilItEnds) {
  driver.setSettlesAnimations(false);
  View::animate(0.3, [this] { box->setAlpha(0.2); });
  int frames = 0;
  // Ten looks cover 0.2 of the 0.3 seconds, so each finds the animation in flight.
  for (int i = 0; i < 10; ++i) {
    env.advance(0.02);
    if (counter.tick()) ++frames;
  }
  EXPECT_EQ(frames, 10);
  env.advance(0.5);
  counter.tick();  // the completion's turn
  EXPECT_FALSE(counter.tick());
}

TEST_F(FrameCounterTest, TheCaretBlinksOnlyWhileEditing) {
  auto field = std::make_shared<TextField>(Rect(10, 200, 200, 30));
  window->addSubview(field);
  env.runUntilIdle();
  counter.tick();
  // An odd number of half cycles ends in the opposite half, so a caret phase counted here would
  // show as a change.
  env.advance(FrameCounter::kCaretBlinkInterval * 3);
  EXPECT_FALSE(counter.tick());  // no caret without editing

  ASSERT_TRUE(field->becomeFirstResponder());
  env.runUntilIdle();
  // Takes in the focus change and the phase leaving -1, so the loop counts blinks alone.
  counter.tick();
  int blinks = 0;
  // Four blink halves looked at 30 times a second.
  for (int i = 0; i < 60; ++i) {
    env.advance(1.0 / 30);
    if (counter.tick()) ++blinks;
  }
  // Two seconds hold about four phase flips; one either way is tolerated.
  EXPECT_GE(blinks, 3);
  EXPECT_LE(blinks, 5);

  field->resignFirstResponder();
  env.runUntilIdle();
  counter.tick();
  env.advance(FrameCounter::kCaretBlinkInterval * 3);
  EXPECT_FALSE(counter.tick());
}

TEST_F(FrameCounterTest, EachBlinkFrameShowsTheCaretTurnedOnOrOff) {
  auto field = std::make_shared<TextField>(Rect(10, 200, 200, 30));
  field->setText("typing");
  window->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  env.runUntilIdle();
  counter.tick();
  // The caret's colour (the default tint) somewhere in the field.
  auto caretShows = [&] {
    auto image = Renderer::renderApplication();
    // The field's rectangle in pixels at 2x: y 200 to 230 becomes 400 to 460, x 10 to 210 becomes
    // 20 to 420.
    for (int y = 400; y < 460; ++y)
      for (int x = 20; x < 420; ++x) {
        Color c = image->pixelAt(x, y);
        if (c.blue > 0.8 && c.red < 0.3 && c.green > 0.3 && c.green < 0.7) return true;
      }
    return false;
  };
  bool shown = caretShows();
  int frames = 0;
  for (int i = 0; i < 60; ++i) {
    env.advance(1.0 / 30);
    const uint64_t before = counter.frame();
    const bool counted = counter.tick();
    EXPECT_EQ(counter.frame(), before + (counted ? 1 : 0));
    // Rendered at the same clock time as the look, so picture and count refer to the same blink
    // phase.
    const bool now = caretShows();
    // A picture that changed is always a counted frame.
    if (now != shown) EXPECT_TRUE(counted) << "at look " << i;
    frames += counted;
    shown = now;
  }
  EXPECT_GE(frames, 3);
}

}  // namespace
}  // namespace parlix::view
