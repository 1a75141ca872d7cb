/*
 * Checks how the client merges events, opens and closes sessions and words its reports, by reading
 * the reports left in its queue. Some tests drive an event queue on its own; others start a
 * client, move the simulated clock and post app notifications. The helpers run pending tasks
 * before they return, so a test can look at the result straight away. A bare clock advance or
 * recordEvent() needs its own idle run or a later helper call before the reports are read.
 */
#include "sdk/Library/Metrova/Metrova.h"

#include <gtest/gtest.h>

#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Url.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {
namespace metrova_test {

using nlohmann::json;

// Cut to whole seconds because the expected timestamps are written as integers in the report text.
constexpr int64_t kStart = static_cast<int64_t>(base::test::TaskEnvironment::kDefaultWallStart);

// Decodes a report body into its fields. A repeated name keeps its last value, and asking the
// result for an absent name gives an empty text, so a missing field shows up as a failed
// comparison.
std::map<std::string, std::string> formOf(const std::string& body) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : base::parseQuery(body)) out[k] = v;
  return out;
}

// These tests never reach a network: the client starts without a usable
// host, so every report stays in its queue where the test can read it.
class MetrovaTest : public ::testing::Test {
 protected:
  // The shared managers go first, so a user id or network state set by an earlier test can't reach
  // the new client's reports.
  void SetUp() override {
    CoreManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    client_ = Metrova::make();
  }
  // The client is released before the remaining tasks run, and the managers are purged only once
  // nothing is left to run.
  void TearDown() override {
    client_.reset();
    env_.runUntilIdle();
    AnalysisManager::purgeSharedInstance();
    CoreManager::purgeSharedInstance();
  }

  // On return the session begin report is already queued, so tests that call this count it as
  // report 0.
  void start(const std::string& key = "app-key") {
    client_->start(key, "");
    env_.runUntilIdle();
  }
  // Returns a copy, so a list taken earlier stays as it was while the client queues more.
  std::vector<std::string> reports() const {
    const auto& q = client_->connectionQueue().pendingReports();
    return {q.begin(), q.end()};
  }
  void post(std::string_view name) {
    base::NotificationCenter::defaultCenter().post(name);
    env_.runUntilIdle();
  }

  // Declared first and so destroyed last: the clock and task runner outlive the sandbox and the
  // client.
  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<Metrova> client_;
};

TEST_F(MetrovaTest, RecordingsMergeByKeyAndSegmentation) {
  // Picks the recordEvent overload a step calls. Plain and Seg steps pass no sum, so the sum in
  // their row is unused.
  enum Kind { Plain, Sum, Seg, SegSum };
  struct Step {
    Kind kind;
    std::string key;
    json segmentation;
    int count;
    double sum;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Pending events after the steps: key, has segmentation, count, sum.
    std::vector<std::tuple<std::string, bool, int, double>> expected;
  };
  const json a = {{"k", "a"}}, b = {{"k", "b"}};
  // Order matters for mixed steps. Segmented count 1 followed by plain count 4 leaves one
  // segmented entry with 5, while plain followed by segmented leaves two entries, because a plain
  // entry doesn't take on a segmentation.
  const std::vector<Case> cases = {
      {"same key adds counts", {{Plain, "x", nullptr, 1, 0}, {Plain, "x", nullptr, 2, 0}}, {{"x", false, 3, 0}}},
      {"sums add", {{Sum, "x", nullptr, 1, 1.5}, {Sum, "x", nullptr, 1, 2.0}}, {{"x", false, 2, 3.5}}},
      {"plain merges into segmented", {{Seg, "x", a, 1, 0}, {Plain, "x", nullptr, 4, 0}}, {{"x", true, 5, 0}}},
      {"segmented never merges into plain",
       {{Plain, "x", nullptr, 1, 0}, {Seg, "x", a, 1, 0}},
       {{"x", false, 1, 0}, {"x", true, 1, 0}}},
      {"different segmentation appends", {{Seg, "x", a, 1, 0}, {SegSum, "x", b, 1, 2}}, {{"x", true, 1, 0}, {"x", true, 1, 2}}},
      {"equal segmentation merges", {{Seg, "x", a, 1, 0}, {SegSum, "x", a, 2, 2}}, {{"x", true, 3, 2}}},
      {"other keys keep first-recorded order",
       {{Plain, "b", nullptr, 1, 0}, {Plain, "a", nullptr, 1, 0}, {Plain, "b", nullptr, 1, 0}},
       {{"b", false, 2, 0}, {"a", false, 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue for each case, so entries of the case before can't merge into this one.
    EventQueue q;
    for (const auto& s : c.steps) {
      switch (s.kind) {
        case Plain: q.recordEvent(s.key, s.count); break;
        case Sum: q.recordEvent(s.key, s.count, s.sum); break;
        case Seg: q.recordEvent(s.key, s.segmentation, s.count); break;
        case SegSum: q.recordEvent(s.key, s.segmentation, s.count, s.sum); break;
      }
    }
    auto pending = q.pending();
    // Stops here on a wrong size, since the loop below indexes the expected list by the pending
    // entries.
    ASSERT_EQ(pending.size(), c.expected.size());
    for (size_t i = 0; i < pending.size(); ++i) {
      EXPECT_EQ(pending[i].key, std::get<0>(c.expected[i]));
      EXPECT_EQ(pending[i].segmentation.has_value(), std::get<1>(c.expected[i]));
      EXPECT_EQ(pending[i].count, std::get<2>(c.expected[i]));
      EXPECT_DOUBLE_EQ(pending[i].sum, std::get<3>(c.expected[i]));
    }
  }
}

TEST_F(MetrovaTest, MergedTimestampIsTheMeanOfTheFirstAndTheLatestRecording) {
  EventQueue q;
  q.recordEvent("x", 1);
  env_.advance(10);
  q.recordEvent("x", 1);
  ASSERT_EQ(q.pending().size(), 1u);
  EXPECT_DOUBLE_EQ(q.pending()[0].timestamp, kStart + 5.0);
  env_.advance(20);
  q.recordEvent("x", 1);
  // The third recording comes at 30 seconds and is averaged with the merged stamp of 5, giving
  // 17.5. It isn't the mean of all three recordings (0, 10 and 30), which would be about 13.3.
  EXPECT_DOUBLE_EQ(q.pending()[0].timestamp, (kStart + 5.0 + kStart + 30.0) / 2);
}

TEST_F(MetrovaTest, EventsTextIsEscapedJsonAndEmptiesTheQueue) {
  EventQueue q;
  q.recordEvent("say \"hi\"", json{{"who\"", "a\\b"}, {"n", 3}}, 2, 1.25);
  q.recordEvent("plain", 1, -4.0);  // no sum member for 0 or less
  std::string text = q.events();
  // The text is compared exactly, so member order counts: names come out alphabetically, in the
  // segmentation too. The segmentation number 3 is written as the text "3", and the timestamp has
  // no fraction.
  EXPECT_EQ(text,
            "[{\"count\":2,\"key\":\"say \\\"hi\\\"\",\"segmentation\":{\"n\":\"3\",\"who\\\"\":\"a\\\\b\"},"
            "\"sum\":1.25,\"timestamp\":" + std::to_string(kStart) + "},"
            "{\"count\":1,\"key\":\"plain\",\"timestamp\":" + std::to_string(kStart) + "}]");
  auto parsed = base::json::parse(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)[0]["key"], "say \"hi\"");
  // Reading the text took the entries out, so a second read yields an empty array rather than the
  // same events again.
  EXPECT_EQ(q.count(), 0u);
  EXPECT_EQ(q.events(), "[]");
}

TEST_F(MetrovaTest, TenthDistinctEventQueuesAnEventsReport) {
  start();
  ASSERT_EQ(reports().size(), 1u);  // the session begin
  // Nine different keys stay one below the limit of ten, so nothing is sent yet.
  for (int i = 0; i < 9; ++i) client_->recordEvent("e" + std::to_string(i), 1);
  for (int i = 0; i < 20; ++i) client_->recordEvent("e0", 1);  // known keys never flush
  env_.runUntilIdle();
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(client_->eventQueue().count(), 9u);

  // The tenth key triggers the report and is itself part of it, in last place.
  client_->recordEvent("e9", json{{"s", "v"}}, 1);
  env_.runUntilIdle();
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_EQ(client_->eventQueue().count(), 0u);
  auto events = base::json::parse(formOf(reports()[1])["events"]);
  ASSERT_TRUE(events && events->is_array());
  ASSERT_EQ(events->size(), 10u);
  // One recording from the first loop and twenty from the second, merged under "e0".
  EXPECT_EQ((*events)[0]["count"], 21);
  EXPECT_EQ((*events)[9]["segmentation"], (json{{"s", "v"}}));
}

TEST_F(MetrovaTest, ReportBodiesAreFormEncodedWithUidOnlyWhenSignedIn) {
  // Set before the start, because the session begin report carries the metrics and they name the
  // network.
  CoreManager::sharedInstance().setNetState("WiFi");
  start("k&y=1 +");
  client_->recordEvent("a&b", 1);
  env_.advance(60);  // the timer step sends the pending events
  // Set after two reports are queued, so only the session end can carry a uid. Queued reports are
  // not rewritten.
  CoreManager::sharedInstance().setUserId("u 1&2");
  post(kMetrovaDidEnterBackgroundNotification);

  auto r = reports();
  ASSERT_EQ(r.size(), 3u);
  const std::string udid = CoreManager::sharedInstance().udid().value_or("");
  ASSERT_FALSE(udid.empty());
  // The key holds each character that could break a form value: '&' becomes %26, '=' %3D, the
  // space %20 and '+' %2B.
  const std::string head = "app_key=k%26y%3D1%20%2B&device_id=" + base::percentEncode(udid, base::CharacterSet::urlFormValueAllowed());

  // Begin: metrics JSON as one form value, no uid yet.
  EXPECT_EQ(r[0], head + "&timestamp=" + std::to_string(kStart) + "&sdk_version=1.1&begin_session=1&metrics=" +
                      base::percentEncode(DeviceInfo::metrics(), base::CharacterSet::urlFormValueAllowed()));
  auto metrics = base::json::parse(formOf(r[0])["metrics"]);
  ASSERT_TRUE(metrics);
  EXPECT_EQ((*metrics)["_network"], "WiFi");
  EXPECT_EQ((*metrics)["_os"], "iOS");
  EXPECT_FALSE(metrics->contains("_carrier"));

  // Two times appear here: the report is stamped at 60 seconds, when the timer sent it, while the
  // event inside keeps the time it was recorded.
  EXPECT_EQ(r[1], head + "&timestamp=" + std::to_string(kStart + 60) + "&events=" +
                      base::percentEncode("[{\"count\":1,\"key\":\"a&b\",\"timestamp\":" + std::to_string(kStart) + "}]",
                                          base::CharacterSet::urlFormValueAllowed()));
  EXPECT_EQ(r[2], head + "&timestamp=" + std::to_string(kStart + 60) +
                      "&end_session=1&session_duration=60&uid=u%201%262");
  EXPECT_EQ(formOf(r[2])["uid"], "u 1&2");
}

TEST_F(MetrovaTest, SessionCycleKeepsAccruedSecondsAcrossTimerSteps) {
  start();
  env_.advance(3 * 60 + 30.5);  // three timer steps, then half a minute more
  // Only the full timer steps have been added so far, 3 times 60. The last 30.5 seconds are added
  // when the app goes to the background.
  EXPECT_DOUBLE_EQ(client_->unsentSessionLength(), 180);
  // Three keys are too few to send themselves, so the background notice has to flush them.
  for (int i = 0; i < 3; ++i) client_->recordEvent("pending" + std::to_string(i), 1);
  post(kMetrovaDidEnterBackgroundNotification);

  auto r = reports();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(formOf(r[0])["begin_session"], "1");
  // Pending events go out before the session end.
  EXPECT_TRUE(formOf(r[1]).count("events"));
  EXPECT_EQ(formOf(r[2])["end_session"], "1");
  EXPECT_EQ(formOf(r[2])["session_duration"], "210");
  // 180 plus 30.5 is 210.5. The report takes the whole 210 and the half second stays for the next
  // session.
  EXPECT_DOUBLE_EQ(client_->unsentSessionLength(), 0.5);
  EXPECT_TRUE(client_->isSuspended());

  // In the background the timer adds nothing and a second notice changes nothing.
  env_.advance(600);
  post(kMetrovaDidEnterBackgroundNotification);
  EXPECT_EQ(reports().size(), 3u);

  post(kMetrovaWillEnterForegroundNotification);
  post(kMetrovaWillEnterForegroundNotification);  // already in the foreground
  r = reports();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(formOf(r[3])["begin_session"], "1");
  // The clock stands at 810.5 seconds after the start, and the timestamp drops the fraction.
  EXPECT_EQ(formOf(r[3])["timestamp"], std::to_string(kStart + 210 + 600));
  EXPECT_FALSE(client_->isSuspended());

  // The new session counts from the foreground, plus the half second left over.
  env_.advance(60 + 29.5);
  post(kMetrovaDidEnterBackgroundNotification);
  r = reports();
  ASSERT_EQ(r.size(), 5u);
  // The timer step adds 60, the background notice 29.5, and the carried 0.5 makes 90. Without the
  // carry the report would say 89.
  EXPECT_EQ(formOf(r[4])["session_duration"], "90");

  post(kMetrovaWillTerminateNotification);  // does nothing
  EXPECT_EQ(reports().size(), 5u);
}

TEST_F(MetrovaTest, BackgroundWithoutEventsQueuesOnlyTheSessionEnd) {
  start();
  // Shorter than a timer step, so the five seconds come entirely from the background notice.
  env_.advance(5);
  post(kMetrovaDidEnterBackgroundNotification);
  auto r = reports();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(formOf(r[1])["session_duration"], "5");
  EXPECT_FALSE(formOf(r[1]).count("events"));
}

TEST_F(MetrovaTest, UnusableHostsKeepReportsQueued) {
  // In order: no host, no scheme, a scheme other than http, user details in the URL, and a query.
  for (const char* host : {"", "analytics.example", "ftp://127.0.0.1/x", "http://user:pw@127.0.0.1:1",
                           "http://127.0.0.1:1?x=1"}) {
    SCOPED_TRACE(host);
    auto client = Metrova::make();
    client->start("k", host);
    env_.runUntilIdle();
    EXPECT_FALSE(client->connectionQueue().isSending());
    // The one report is the session begin, still waiting because no send was started.
    EXPECT_EQ(client->connectionQueue().pendingReports().size(), 1u);
  }
}

TEST_F(MetrovaTest, ScreenAndCarrierGoIntoTheMetrics) {
  DeviceInfo::setScreen(375, 667, 2);
  DeviceInfo::setCarrier("Carrier & Co");
  json m = DeviceInfo::metricsJson();
  DeviceInfo::setScreen(320, 568, 0);  // no scale counts as 1
  json unscaled = DeviceInfo::metricsJson();
  // The screen and carrier are set through static calls and don't belong to a client, so they are
  // put back before the checks for the tests that follow.
  DeviceInfo::setScreen(320, 568, 2);
  DeviceInfo::setCarrier(std::nullopt);

  // Points times scale: 375 by 2 is 750, and 667 by 2 is 1334.
  EXPECT_EQ(m["_resolution"], "750x1334");
  EXPECT_EQ(m["_carrier"], "Carrier & Co");
  EXPECT_EQ(unscaled["_resolution"], "320x568");
  EXPECT_FALSE(m.contains("_network"));  // no network reported yet
}

}  // namespace
}  // namespace parlix
