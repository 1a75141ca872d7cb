// The genie transition on mock time.

#include <gtest/gtest.h>

#include "platform/ui/GenieTransition.h"
#include "platform/ui/Layer.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::ui {
namespace genie_transition_test {

TEST(GenieTransitionTest, SqueezesTheViewAtOnceAndCompletesAfterItsDuration) {
  base::test::TaskEnvironment env;
  // The count is the process's: earlier tests may have left animations in it.
  const int before = View::animationsInFlight();
  auto view = View::make(Rect{10, 20, 100, 80});
  std::vector<bool> completions;
  genieInTransition(view, 1.0, Rect{200, 30, 20, 20}, GenieEdge::Bottom,
                    [&](bool finished) { completions.push_back(finished); });
  EXPECT_EQ(view->frame(), (Rect{200, 30, 20, 20}));
  const LayerAnimation* running = view->layer().animationForKey(kGenieAnimationKey);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->duration, 1.0);
  EXPECT_EQ(running->fromValue, nlohmann::json({10, 20, 100, 80}));
  EXPECT_EQ(running->toValue, nlohmann::json({{"rect", {200, 30, 20, 20}}, {"edge", 2}}));
  EXPECT_EQ(View::animationsInFlight(), before + 1);

  env.advance(0.9);
  EXPECT_TRUE(completions.empty());
  env.advance(0.2);
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_FALSE(view->layer().animationForKey(kGenieAnimationKey));
  EXPECT_EQ(View::animationsInFlight(), before);
}

TEST(GenieTransitionTest, ARemovedTransitionCompletesUnfinishedAndNoViewDoesNothing) {
  base::test::TaskEnvironment env;
  auto view = View::make(Rect{0, 0, 50, 50});
  std::vector<bool> completions;
  genieInTransition(view, 1.0, Rect{5, 5, 5, 5}, GenieEdge::Top, [&](bool f) { completions.push_back(f); });
  view->layer().removeAnimation(kGenieAnimationKey);
  env.advance(2);
  EXPECT_EQ(completions, std::vector<bool>{false});

  genieInTransition(nullptr, 1.0, Rect{}, GenieEdge::Top, [&](bool f) { completions.push_back(f); });
  env.advance(2);
  EXPECT_EQ(completions.size(), 1u);
}

}  // namespace
}  // namespace parlix::ui
