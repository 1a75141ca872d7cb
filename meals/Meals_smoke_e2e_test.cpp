// The meal screens open from their registered kinds.

#include <gtest/gtest.h>

#include "meals/RubMealMainViewController.h"
#include "meals/test/MealScreensTest.h"

namespace parlix {
namespace meals_smoke_e2e_test {

// Seeds a single meal hosted by kHostB, makes the screen registered as kRubMealMain without
// arguments and checks its type by a downcast. The screen isn't pushed; ids_ having one entry
// shows the seeding ran.
class MealsSmokeTest : public test::MealScreensTest {
 protected:
  std::vector<Meal> meals() const override { return {{kHostB, "火锅走起", 1, 2}}; }
};

TEST_F(MealsSmokeTest, TheListKindOpensTheListScreen) {
  auto screen = KRScreenFactories::make(KRScreenFactories::kRubMealMain, KRScreenFactories::NoArgs{});
  EXPECT_TRUE(std::dynamic_pointer_cast<RubMealMainViewController>(screen));
  EXPECT_EQ(ids_.size(), 1u);
}

}  // namespace meals_smoke_e2e_test
}  // namespace parlix
