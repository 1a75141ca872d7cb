/*
 * Records events through the shared manager and looks at where they land: in the analytics
 * client's queue or, with a hook set, in the hook alone. The fixture purges the shared managers
 * before and after each test, so pending events and hooks don't carry over.
 */
#include "sdk/Core/Manager/AnalysisManager.h"

#include <gtest/gtest.h>

#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Library/Metrova/Metrova.h"

namespace parlix {
namespace analysis_manager_test {

using Json = nlohmann::json;

// Without a hook the facade feeds the analytics client. The client starts
// without a usable host, so nothing leaves the process.
class AnalysisManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the purges, so that whatever the test creates afterwards starts with these hosts.
    DeploymentSettings::overrideForTests({{"platforms", {{"1", {{"analysisHost", ""}}}, {"2", {{"analysisHost", ""}}}}}});
    CoreManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    Metrova::purgeSharedInstance();
  }
  void TearDown() override {
    // The client goes first, then the queued tasks run while the other managers and the overrides
    // are still in place.
    Metrova::purgeSharedInstance();
    env_.runUntilIdle();
    AnalysisManager::purgeSharedInstance();
    CoreManager::purgeSharedInstance();
    DeploymentSettings::reset();
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
};

TEST_F(AnalysisManagerTest, EachEventFormReachesTheSameFormOfTheAnalyticsClient) {
  AnalysisManager& stats = AnalysisManager::sharedInstance();
  stats.recordEvent("plain", 2);
  stats.recordEvent("summed", 3, 1.5);
  stats.recordEvent("segmented", Json{{"a", "1"}}, 4);
  stats.recordEvent("both", Json{{"b", 2}}, 5, 2.5);
  // The plain form merges into a pending segmented event of its key; the
  // segmented form would have appended a second one.
  stats.recordEvent("segmented", 1);
  // Lets queued work finish before the pending events are read.
  env_.runUntilIdle();

  std::vector<MetrovaEvent> pending = Metrova::sharedInstance().eventQueue().pending();
  // Five calls leave four entries, as the last one adds its 1 to the pending 4 of "segmented". The
  // check must be fatal: the loop below indexes `expected` by the size of `pending`.
  ASSERT_EQ(pending.size(), 4u);
  const struct {
    const char* key;
    std::optional<Json> segmentation;
    int32_t count;
    // The client's events have a plain number here, so a form recorded without a sum is expected
    // as 0.
    double sum;
  } expected[] = {
      {"plain", std::nullopt, 2, 0},
      {"summed", std::nullopt, 3, 1.5},
      {"segmented", Json{{"a", "1"}}, 5, 0},
      {"both", Json{{"b", 2}}, 5, 2.5},
  };
  for (size_t i = 0; i < pending.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(pending[i].key, expected[i].key);
    EXPECT_EQ(pending[i].segmentation, expected[i].segmentation);
    EXPECT_EQ(pending[i].count, expected[i].count);
    EXPECT_EQ(pending[i].sum, expected[i].sum);
  }
}

TEST_F(AnalysisManagerTest, AHookTakesTheEventsInsteadOfTheClient) {
  std::vector<AnalysisManager::Event> seen;
  AnalysisManager::sharedInstance().setEventHookForTesting([&](const AnalysisManager::Event& e) { seen.push_back(e); });
  AnalysisManager::sharedInstance().recordEvent("k", Json{{"x", "y"}}, 1, 4.0);
  // The hook runs inside recordEvent(), so the event is there at once and no tasks need to run
  // first.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (AnalysisManager::Event{"k", Json{{"x", "y"}}, 1, 4.0}));
  // forward() returns after the hook, so the client's queue stays empty.
  EXPECT_TRUE(Metrova::sharedInstance().eventQueue().pending().empty());
}

}  // namespace
}  // namespace parlix
