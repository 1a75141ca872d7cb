// The timed long press: its delay on lift and when a move fails it, on
// mock time through real touches.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/JDLongPressGestureRecognizer.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/base/Clock.h"

namespace parlix {
namespace jd_long_press_gesture_recognizer_test {

using ::testing::Each;
using ::testing::ElementsAre;
using State = ui::GestureRecognizerState;

class Timing : public JDLongPressDelegate {
 public:
  std::vector<std::string> calls;
  std::vector<State> statesOnMove;
  double delay = -1;
  void JDLongPressBegain(JDLongPressGestureRecognizer&) override { calls.push_back("begin"); }
  void JDLongPressMove(JDLongPressGestureRecognizer& r) override {
    if (calls.empty() || calls.back() != "move") calls.push_back("move");
    statesOnMove.push_back(r.state());
  }
  void JDLongPressEnd(JDLongPressGestureRecognizer&, double d) override {
    calls.push_back("end");
    delay = d;
  }
};

class JDLongPressTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    cell = std::make_shared<ui::View>(ui::Rect(0, 100, 320, 60));
    root->addSubview(cell);
    recognizer = std::make_shared<JDLongPressGestureRecognizer>();
    recognizer->lpdelegate = timing;
    cell->addGestureRecognizer(recognizer);
  }
  std::shared_ptr<ui::View> cell;
  std::shared_ptr<JDLongPressGestureRecognizer> recognizer;
  std::shared_ptr<Timing> timing = std::make_shared<Timing>();
};

TEST_F(JDLongPressTest, LiftReportsTheRestOfTheMinimumPressedTime) {
  struct Case {
    double press;
    double delay;
  };
  for (const Case& c : {Case{0.05, 0.10}, Case{0.149, 0.001}, Case{0.15, 0}, Case{0.6, 0}}) {
    SCOPED_TRACE(c.press);
    timing->calls.clear();
    double before = base::Clock::uptime();
    ASSERT_TRUE(driver.longPress(cell, c.press));
    EXPECT_THAT(timing->calls, ElementsAre("begin", "end"));
    EXPECT_NEAR(timing->delay, c.delay, 1e-4);
    EXPECT_NEAR(recognizer->startTs, before, 1e-6);
    EXPECT_NEAR(recognizer->endTs - recognizer->startTs, c.press, 1e-6);
  }
}

TEST_F(JDLongPressTest, MovingLeftOrVerticallyFailsAndMovingRightGoesOn) {
  // Left: fails while still waiting.
  driver.drag({200, 130}, {150, 130}, 5, 0.02);
  EXPECT_THAT(timing->statesOnMove, Each(State::Failed));

  // Down by more than a point per move: fails too.
  timing->statesOnMove.clear();
  driver.drag({200, 120}, {200, 140}, 5, 0.02);
  EXPECT_THAT(timing->statesOnMove, Each(State::Failed));

  // Right and level after the press began: the gesture changes and ends.
  recognizer->minimumPressDuration = 0.01;
  timing->statesOnMove.clear();
  std::vector<State> actions;
  recognizer->addTarget([&](ui::GestureRecognizer& g) { actions.push_back(g.state()); });
  driver.drag({100, 130}, {160, 130}, 10, 0.02);  // 0.2 s: past the minimum
  EXPECT_THAT(timing->statesOnMove, Each(State::Changed));
  EXPECT_EQ(actions.front(), State::Began);
  EXPECT_EQ(actions.back(), State::Ended);
  EXPECT_EQ(timing->delay, 0);

  // Left once the press has begun: called off, and the lift is not reported.
  timing->calls.clear();
  timing->statesOnMove.clear();
  actions.clear();
  driver.drag({160, 130}, {100, 130}, 10, 0.02);
  EXPECT_THAT(timing->statesOnMove, ElementsAre(State::Cancelled));
  EXPECT_THAT(timing->calls, ElementsAre("begin", "move"));
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions.front(), State::Began);
  EXPECT_EQ(actions.back(), State::Cancelled);
}

}  // namespace
}  // namespace parlix
