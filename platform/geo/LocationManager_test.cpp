// Position requests answered by injected fixes, failures and empty updates.

#include "platform/geo/LocationManager.h"

#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::geo {
namespace location_manager_test {

// Checks who hears a report, when, and in what form, and tests the distance and coordinate parsing
// helpers against tables of known results. The manager tests build their own manager inside a
// simulated main queue, inject reports or set a device position, then drain the queue or advance
// the clock before looking at what was heard. Listeners write short strings, so order and content
// are compared together.
TEST(LocationManagerTest, WaitingRequestsGetTheNextAnswerOnTheMainQueue) {
  base::test::TaskEnvironment env;
  LocationManager manager;
  std::vector<std::string> heard;
  auto record = [&](const std::optional<Coordinate>& fix, const std::optional<base::Error>& error) {
    heard.push_back(fix ? std::to_string(int(fix->latitude)) : error ? "error" : "empty");
  };
  manager.injectFix({1, 1});  // nobody waits: dropped
  manager.requestLocation(record);
  manager.requestLocation(record);
  manager.injectFix({39.9, 116.4});
  // The handlers have already left the waiting list but their answer is still on the queue, so
  // nothing is heard until it is drained.
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(manager.pendingRequestCount(), 0u);
  env.runUntilIdle();
  // record cuts the latitude to a whole number, so 39.9 shows as "39".
  EXPECT_EQ(heard, (std::vector<std::string>{"39", "39"}));
  manager.requestLocation(record);
  manager.injectFailure(base::Error::make("geo", 1, "denied"));
  // This request is made after the failure was injected, so it gets the empty update and not the
  // error, although both are still queued.
  manager.requestLocation(record);
  manager.injectEmptyUpdate();
  env.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"39", "39", "error", "empty"}));
}

}  // namespace
}  // namespace parlix::geo

namespace parlix::geo {
namespace location_manager_test {

// Notes the size of each fix list and the code of each error. The manager holds its delegate
// weakly, so a test must keep the shared pointer for as long as it expects reports.
struct Recorder : LocationManagerDelegate {
  std::vector<std::string> heard;
  void didUpdateLocations(LocationManager&, const std::vector<Location>& fixes) override {
    heard.push_back("fixes:" + std::to_string(fixes.size()));
  }
  void didFailWithError(LocationManager&, const base::Error& error) override {
    heard.push_back("error:" + std::to_string(error.code));
  }
};

TEST(LocationManagerTest, TheDelegateHearsOnlyWhileUpdating) {
  base::test::TaskEnvironment env;
  LocationManager manager;
  auto recorder = std::make_shared<Recorder>();
  manager.setDelegate(recorder);
  manager.injectFix({1, 1});  // idle: dropped
  manager.startUpdatingLocation();
  manager.injectFixes({Location{{1, 1}}, Location{{2, 2}}});
  manager.injectEmptyUpdate();
  manager.injectFailure(base::Error::make("geo", 0, "unknown"));
  env.runUntilIdle();
  // One entry per report, not per fix: two fixes injected together arrive as a single list, and an
  // empty update still reaches the delegate as a list of zero.
  EXPECT_EQ(recorder->heard, (std::vector<std::string>{"fixes:2", "fixes:0", "error:0"}));
  // A report already queued when the manager stops is not delivered.
  manager.injectFix({3, 3});
  manager.stopUpdatingLocation();
  env.runUntilIdle();
  EXPECT_EQ(recorder->heard.size(), 3u);
  EXPECT_EQ(manager.startCountForTesting(), 1);
  EXPECT_EQ(manager.stopCountForTesting(), 1);
}

TEST(LocationManagerTest, TheDevicePositionOrItsAbsenceAnswersEveryStartAndRequest) {
  const struct {
    const char* what;
    std::optional<Coordinate> position;
    const char* heard;
  } cases[] = {{"a position", Coordinate{39.9, 116.4}, "fixes:1"},
               // Without one nobody may wait for ever: the "denied" error, each time.
               {"no position", std::nullopt, "error:1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh queue and manager for each case keep the counts and any queued answers of one case
    // out of the next.
    base::test::TaskEnvironment env;
    LocationManager manager;
    auto recorder = std::make_shared<Recorder>();
    manager.setDelegate(recorder);
    manager.setDevicePosition(c.position);
    manager.startUpdatingLocation();
    int answers = 0;
    std::optional<Coordinate> answered;
    std::optional<base::Error> failed;
    manager.requestLocation([&](const std::optional<Coordinate>& fix, const std::optional<base::Error>& error) {
      ++answers;
      answered = fix;
      failed = error;
    });
    env.runUntilIdle();
    EXPECT_EQ(recorder->heard, (std::vector<std::string>{c.heard}));
    // Draining the queue delivers the delegate's report at once, but the one-shot answer is held
    // back for the standing interval.
    EXPECT_EQ(answers, 0);
    env.advance(LocationManager::kStandingFixInterval);
    ASSERT_EQ(answers, 1);
    EXPECT_EQ(answered, c.position);
    EXPECT_EQ(failed.has_value(), !c.position);
    if (failed) EXPECT_EQ(failed->domain, kLocationErrorDomain);
    // The answered request was never put on the waiting list; the 1 comes from updating_, which is
    // still on.
    EXPECT_EQ(manager.pendingRequestCount(), 1u) << "only the updating";
  }
}

// Expected values follow from the radius of 6371000 m: one degree is 6371000 * pi / 180 =
// 111194.93, and the antipodes are half the circumference, 6371000 * pi = 20015086.8. At latitude
// 60 a degree of longitude is a little under half a degree's length, because the great circle cuts
// inside the parallel.
TEST(LocationManagerTest, GreatCircleDistances) {
  struct Case {
    const char* what;
    Coordinate from, to;
    double metres, within;
  };
  const Case cases[] = {
      {"same point", {39.9, 116.4}, {39.9, 116.4}, 0, 1e-9},
      {"one degree of latitude", {0, 0}, {1, 0}, 111194.93, 0.01},
      {"one degree of longitude at 60", {60, 10}, {60, 11}, 55596.93, 0.01},
      {"across the date line", {0, 179.5}, {0, -179.5}, 111194.93, 0.01},
      {"antipodes", {0, 0}, {0, 180}, 20015086.8, 0.1},
  };
  // Each pair is measured both ways, since the distance must not depend on direction.
  for (const auto& c : cases) {
    EXPECT_NEAR(distanceMetres(c.from, c.to), c.metres, c.within) << c.what;
    EXPECT_NEAR(distanceMetres(c.to, c.from), c.metres, c.within) << c.what;
  }
}

}  // namespace location_manager_test
}  // namespace parlix::geo

namespace parlix::geo {
namespace location_manager_test {

// The limits themselves are accepted (90 and -180) and values just past them are not.
// "39.9,116.4,1" is split at its first comma, so the second part is "116.4,1" and fails as a
// number.
TEST(LocationManagerTest, CoordinatesFromText) {
  struct Case {
    const char* text;
    std::optional<Coordinate> parsed;
  };
  const Case cases[] = {
      {"39.9,116.4", Coordinate{39.9, 116.4}},
      {"-33.87,151.21", Coordinate{-33.87, 151.21}},
      {"90,-180", Coordinate{90, -180}},
      {"90.5,0", std::nullopt},
      {"0,180.01", std::nullopt},
      {"39.9", std::nullopt},
      {"39.9,", std::nullopt},
      {",116.4", std::nullopt},
      {"39.9;116.4", std::nullopt},
      {"39.9,116.4x", std::nullopt},
      {" 39.9,116.4", std::nullopt},
      {"nan,0", std::nullopt},
      {"39.9,116.4,1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCoordinate(c.text), c.parsed) << c.text;
}

}  // namespace location_manager_test
}  // namespace parlix::geo
