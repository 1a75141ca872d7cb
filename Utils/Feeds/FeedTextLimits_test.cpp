/*
 * Sets up an engine with a given configuration and checks which maximum and minimum come out,
 * first for well-formed and odd entries, then across a change of configuration under a running
 * engine.
 */
#include "Utils/Feeds/FeedTextLimits.h"

#include <gtest/gtest.h>

#include <optional>

#include "Utils/Feeds/test/FeedFixtures.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix {
namespace feed_text_limits_test {

using nlohmann::json;

// The limits as the configuration gives them, read afresh at each use.
TEST(FeedTextLimitsTest, ReadsTheConfiguredLimitsLeniently) {
  base::test::TaskEnvironment env;
  const struct {
    const char* what;
    json config;
    int max, min;
  } cases[] = {
      {"numbers", {{"limits", {{"feed", {{"max", 140}, {"min", 2}}}}}}, 140, 2},
      {"numeric text", {{"limits", {{"feed", {{"max", "300"}, {"min", "5"}}}}}}, 300, 5},
      {"no feed entry", {{"limits", {{"comment", {{"max", 70}}}}}}, 0, 0},
      {"no limits", json::object(), 0, 0},
      {"feed not an object", {{"limits", {{"feed", 12}}}}, 0, 0},
      {"words", {{"limits", {{"feed", {{"max", "many"}}}}}}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has an engine scope of its own, which ends with the loop body.
    test::FeedEngineScope engine(c.config);
    EXPECT_EQ(FeedTextLimits::maxLength(), c.max);
    EXPECT_EQ(FeedTextLimits::minLength(), c.min);
  }
  test::FeedEngineScope engine({{"limits", {{"feed", {{"max", 10}}}}}});
  EXPECT_EQ(FeedTextLimits::maxLength(), 10);
  // The same engine stays in place, so 20 can come only from a new read, not from the 10 read
  // above.
  engine.engine().setGlobalDefaultConfig({{"limits", {{"feed", {{"max", 20}}}}}});
  EXPECT_EQ(FeedTextLimits::maxLength(), 20) << "a new configuration counts at once";
}

}  // namespace feed_text_limits_test
}  // namespace parlix
