// Gesture recognizers driven by touches as a person makes them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::uitest {
namespace gestures_test {

using namespace parlix::ui;
using ::testing::ElementsAre;
using States = std::vector<std::string>;

// A view that records the touches it is given.
class TouchLog : public View {
 public:
  using View::View;
  // In order of arrival. Tests empty it between gestures when they want to see one gesture alone.
  std::vector<std::string> calls;
  void touchesBegan(const TouchSet&, const Event*) override { calls.push_back("began"); }
  void touchesMoved(const TouchSet&, const Event*) override {
    // Moves in a row count as one entry, so the expected lists do not depend on how many steps a
    // drag takes.
    if (calls.empty() || calls.back() != "moved") calls.push_back("moved");
  }
  void touchesEnded(const TouchSet&, const Event*) override { calls.push_back("ended"); }
  void touchesCancelled(const TouchSet&, const Event*) override { calls.push_back("cancelled"); }
};

// Sends the same touches to a view and to the recognizers attached to it, so a test can compare
// two logs: the states a recognizer reports to its action, and the touches the view was left with.
// The target starts at y = 100 and is 320 by 300, so its centre is (160, 250) on screen and (160,
// 150) in its own coordinates.
class GestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make();
    target = std::make_shared<TouchLog>(Rect(0, 100, 320, 300));
    window->addSubview(target);
    window->makeKeyAndVisible();
  }
  // Records each state the recognizer reports to its action.
  template <class R>
  std::shared_ptr<R> add(States* states, const ViewPtr& on = nullptr) {
    // Comes back attached but with its default settings, so a test adjusts it before sending
    // touches.
    auto g = std::make_shared<R>();
    // Only states that reach the action are written down. A recognizer that fails leaves the list
    // empty, which is how the tests tell. The list must outlive the recognizer's use, as only its
    // address is kept.
    g->addTarget([states](GestureRecognizer& r) { states->push_back(toString(r.state())); });
    (on ? on : target)->addGestureRecognizer(g);
    return g;
  }
  // Worked out anew on each call, so it stays right after the target has been transformed.
  Point center() const { return UIDriver::screenCenterOf(*target); }

  base::test::TaskEnvironment env;
  UIDriver driver{env};
  std::shared_ptr<Window> window;
  std::shared_ptr<TouchLog> target;
};

TEST_F(GestureTest, TapRecognizesAndCancelsTheViewsTouches) {
  States states;
  auto tap = add<TapGestureRecognizer>(&states);
  driver.tap(target);
  EXPECT_THAT(states, ElementsAre("Ended"));
  // Once the tap is recognized, the view gets a cancel in place of the normal end.
  EXPECT_THAT(target->calls, ElementsAre("began", "cancelled"));
  EXPECT_EQ(tap->state(), GestureRecognizerState::Possible);  // ready again
  // Still available after the gesture is over, and given in the target's coordinates: half of 320
  // by 300.
  Point where = tap->locationInView(target.get());
  EXPECT_EQ(where, (Point{160, 150}));
  // Without cancelsTouchesInView the view sees the whole touch.
  target->calls.clear();
  tap->cancelsTouchesInView = false;
  driver.tap(target);
  EXPECT_THAT(target->calls, ElementsAre("began", "ended"));
}

TEST_F(GestureTest, TapFailsWhenTheFingerMovesTooFar) {
  States states;
  add<TapGestureRecognizer>(&states);
  Point c = center();
  driver.drag(c, {c.x + 30, c.y}, 3);
  EXPECT_TRUE(states.empty());
  // A failed recognizer takes nothing from the view, which sees the touch through to its normal
  // end.
  EXPECT_THAT(target->calls, ElementsAre("began", "moved", "ended"));
}

TEST_F(GestureTest, DoubleTapWinsOverASingleTapThatWaitsForIt) {
  States single, dbl;
  auto one = add<TapGestureRecognizer>(&single);
  auto two = add<TapGestureRecognizer>(&dbl);
  two->numberOfTapsRequired = 2;
  // Makes the single tap wait. Without it the first tap of a double tap would already set it off.
  one->requireGestureRecognizerToFail(two);

  driver.doubleTap(target);
  EXPECT_THAT(dbl, ElementsAre("Ended"));
  EXPECT_TRUE(single.empty());

  // One tap: the single tap fires once the double tap gave up.
  driver.setSettlesAnimations(false);
  driver.tap(target);
  EXPECT_TRUE(single.empty());
  // Moves the clock by the longest gap allowed between two taps. The double tap then gives up, and
  // that releases the waiting single tap.
  env.advance(TapGestureRecognizer::kMaximumTapInterval);
  EXPECT_THAT(single, ElementsAre("Ended"));
  // The one entry is left from the first round; the lone tap added none.
  EXPECT_THAT(dbl, ElementsAre("Ended"));
}

TEST_F(GestureTest, LongPressBeginsAfterTheMinimumDurationOnMockTime) {
  States states;
  auto press = add<LongPressGestureRecognizer>(&states);
  press->minimumPressDuration = 0.8;
  // Too short: fails, the view gets its touch.
  driver.longPress(target, 0.5);
  EXPECT_TRUE(states.empty());
  EXPECT_THAT(target->calls, ElementsAre("began", "ended"));
  target->calls.clear();
  // Exactly the minimum is long enough.
  driver.longPress(target, 0.8);
  // "Began" comes while the finger is still down, which is why the view's touch is cancelled and
  // not ended.
  EXPECT_THAT(states, ElementsAre("Began", "Ended"));
  EXPECT_THAT(target->calls, ElementsAre("began", "cancelled"));
}

TEST_F(GestureTest, LongPressFailsWhenMovedBeyondTheAllowance) {
  States states;
  add<LongPressGestureRecognizer>(&states);
  Point c = center();
  driver.drag(c, {c.x, c.y + 40}, 4, 0.2);  // 0.8 s in all, but moving
  EXPECT_TRUE(states.empty());
}

TEST_F(GestureTest, PanReportsTranslationAndVelocity) {
  States states;
  auto pan = add<PanGestureRecognizer>(&states);
  std::vector<Point> translations;
  Point velocity;
  // A second action beside the one that records states; both are called. The cast holds because it
  // is attached to a pan recognizer only.
  pan->addTarget([&](GestureRecognizer& g) {
    auto& p = static_cast<PanGestureRecognizer&>(g);
    translations.push_back(p.translationInView(target.get()));
    velocity = p.velocityInView(target.get());
  });
  Point c = center();
  driver.drag(c, {c.x + 100, c.y - 50}, 10, 0.01);
  // Stops the test when it fails, since reading the front and back of an empty list is undefined.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front(), "Began");
  EXPECT_EQ(states.back(), "Ended");
  // The translation is measured from where the finger came down: the distance moved before the pan
  // was recognized is included, or this would fall short of 100.
  EXPECT_NEAR(translations.back().x, 100, 1e-9);
  EXPECT_NEAR(translations.back().y, -50, 1e-9);
  EXPECT_NEAR(velocity.x, 1000, 1e-6);  // 10 pt every 0.01 s
  EXPECT_NEAR(velocity.y, -500, 1e-6);
  EXPECT_THAT(target->calls, ElementsAre("began", "cancelled"));
  // A scaled view sees the translation in its own units.
  target->setTransform(Transform::scale(2, 2));
  translations.clear();
  // At twice the size, 40 points on screen are 20 of the view's own.
  driver.drag(center(), {center().x + 40, center().y}, 4, 0.01);
  EXPECT_NEAR(translations.back().x, 20, 1e-9);
}

TEST_F(GestureTest, SwipeRecognizesOnlyItsDirections) {
  struct Case {
    Direction swipe;
    // A mask, so one recognizer can accept several directions, while the swipe itself goes in just
    // one.
    unsigned allowed;
    bool recognized;
  } cases[] = {
      {Direction::Right, SwipeDirection::Right, true},
      {Direction::Left, SwipeDirection::Right, false},
      {Direction::Left, SwipeDirection::Left | SwipeDirection::Right, true},
      {Direction::Up, SwipeDirection::Up, true},
      {Direction::Down, SwipeDirection::Left, false},
  };
  for (auto& c : cases) {
    States states;
    auto swipe = add<SwipeGestureRecognizer>(&states);
    swipe->direction = c.allowed;
    driver.swipe(target, c.swipe);
    EXPECT_EQ(!states.empty(), c.recognized) << int(c.swipe) << " allowed " << c.allowed;
    // Must be removed before the round ends: it writes to a list that lives only for this round,
    // and it would also compete with the next case's recognizer.
    target->removeGestureRecognizer(swipe);
  }
}

TEST_F(GestureTest, SimultaneousRecognitionOnlyWhenTheDelegateAllows) {
  States pan, swipe;
  auto p = add<PanGestureRecognizer>(&pan);
  auto s = add<SwipeGestureRecognizer>(&swipe);
  Point c = center();
  // 120 points in 0.12 seconds, a movement that suits both recognizers, so only the rule about
  // sharing decides between them.
  driver.drag(c, {c.x + 120, c.y}, 6, 0.02);
  // The pan began first and the swipe, not allowed alongside, never fired.
  EXPECT_FALSE(pan.empty());
  EXPECT_TRUE(swipe.empty());

  struct Both : GestureRecognizerDelegate {
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }
  };
  auto both = std::make_shared<Both>();
  // Set on the swipe alone; a yes from one side is enough for both to run.
  s->setDelegate(both);
  pan.clear();
  driver.drag(c, {c.x + 120, c.y}, 6, 0.02);
  // Letting the swipe in does not cost the pan its own end.
  EXPECT_EQ(pan.back(), "Ended");
  EXPECT_THAT(swipe, ElementsAre("Ended"));
}

TEST_F(GestureTest, DelegateCanStopARecognizerFromBeginningOrSeeingTouches) {
  States states;
  auto tap = add<TapGestureRecognizer>(&states);
  struct Gate : GestureRecognizerDelegate {
    bool begin = true, receive = true;
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
    bool shouldReceiveTouch(GestureRecognizer&, const Touch&) override { return receive; }
  };
  auto gate = std::make_shared<Gate>();
  tap->setDelegate(gate);
  gate->begin = false;
  driver.tap(target);
  EXPECT_TRUE(states.empty());
  // Refused permission to begin, the tap does not count as recognized, so the view's touch is not
  // cancelled.
  EXPECT_THAT(target->calls, ElementsAre("began", "ended"));
  gate->begin = true;
  // The other gate: permission to begin is back, but the recognizer is not given the touch at all.
  gate->receive = false;
  driver.tap(target);
  EXPECT_TRUE(states.empty());
  gate->receive = true;
  driver.tap(target);
  // One entry for three taps, so neither of the refused ones was reported late.
  EXPECT_THAT(states, ElementsAre("Ended"));
}

TEST_F(GestureTest, ButtonsKeepTheirTapsFromSingleTapRecognizersAbove) {
  States states;
  add<TapGestureRecognizer>(&states);
  auto button = std::make_shared<Button>(Rect(10, 10, 100, 44));
  button->setTitle("Send");
  target->addSubview(button);
  int sent = 0;
  button->addAction([&] { ++sent; }, ControlEvent::TouchUpInside);
  driver.tap(button);
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(states.empty());
  // Lands at the target's centre, (160, 150), well clear of the button, which ends at (110, 54).
  driver.tap(target);  // elsewhere the recognizer still works
  EXPECT_THAT(states, ElementsAre("Ended"));
}

TEST_F(GestureTest, PinchScalesWithTheDistanceBetweenFingers) {
  States states;
  auto pinch = add<PinchGestureRecognizer>(&states);
  // Starts at a value the check below rejects, so an action that did not run cannot pass.
  double lastScale = 0;
  pinch->addTarget([&](GestureRecognizer& g) { lastScale = static_cast<PinchGestureRecognizer&>(g).scale(); });
  driver.pinch(target, 2.5);
  EXPECT_EQ(states.front(), "Began");
  EXPECT_EQ(states.back(), "Ended");
  // The scale is the ratio of the final distance between the fingers to the one they started with.
  EXPECT_NEAR(lastScale, 2.5, 1e-9);
}

TEST_F(GestureTest, RecognizersOfAncestorsSeeTouchesOfDescendants) {
  States states;
  // Attached two levels above the view that is touched.
  add<TapGestureRecognizer>(&states, window);
  auto inner = std::make_shared<TouchLog>(Rect(20, 20, 50, 50));
  target->addSubview(inner);
  driver.tap(inner);
  EXPECT_THAT(states, ElementsAre("Ended"));
  // The cancel reaches the touched view even though the recognizer belongs to an ancestor.
  EXPECT_THAT(inner->calls, ElementsAre("began", "cancelled"));
  // The view in between hears nothing: the touch goes to the innermost view, whose overrides do
  // not pass it on.
  EXPECT_TRUE(target->calls.empty());
}

}  // namespace
}  // namespace parlix::uitest
