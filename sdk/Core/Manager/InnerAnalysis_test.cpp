/*
 * Drives the timing records from start to reported event, with a clock the tests advance and a
 * database inside a sandbox. A hook on AnalysisManager collects the events into events_, and the
 * tests compare them with expected ones. Finishes only queue their work, so runUntilIdle() has to
 * run before events or rows are checked. send() performs one whole send and signIn() one whole
 * sign-in, which is also what reports the stored sends and empties the table.
 */
#include "sdk/Core/Manager/InnerAnalysis.h"

#include <filesystem>
#include <fstream>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {
namespace inner_analysis_test {

using Json = nlohmann::json;
using Event = AnalysisManager::Event;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// With sum left out the event is expected to carry none, as for sign-ins and syncs. Summaries
// carry one in both cases: 0.0 for successes, the number of failures otherwise.
Event event(std::string key, std::optional<Json> seg, int32_t count, std::optional<double> sum = std::nullopt) {
  return Event{std::move(key), std::move(seg), count, sum};
}

class InnerAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    InnerAnalysis::purgeSharedInstance();
    // Installed after AnalysisManager's purge, which would drop it.
    AnalysisManager::sharedInstance().setEventHookForTesting([this](const Event& e) { events_.push_back(e); });
    // Comes after CoreManager's purge, which resets the network kind to none.
    setNet("WiFi");
  }

  void TearDown() override {
    // Queued tasks run first, while the objects they report to still exist. The purge of
    // AnalysisManager then removes the hook, which points into this fixture.
    env_.runUntilIdle();
    InnerAnalysis::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    CoreManager::purgeSharedInstance();
  }

  static void setNet(std::optional<std::string> net) { CoreManager::sharedInstance().setNetState(std::move(net)); }
  static InnerAnalysis& ia() { return InnerAnalysis::sharedInstance(); }

  // Runs one send from start to result, `seconds` long.
  void send(void (InnerAnalysis::*start)(const std::string&), const std::string& tag, double seconds, bool ok) {
    (ia().*start)(tag);
    // This advance is the whole measured time, since nothing else moves the clock between start
    // and result.
    env_.advance(seconds);
    ia().finishRecordSend(tag, ok);
    env_.runUntilIdle();
  }

  // A whole sign-in, which reports the stored sends. Returns the events it made.
  std::vector<Event> signIn(bool success = true) {
    events_.clear();
    ia().startRecordLoginWithToken();
    ia().finishRecordLogin(success);
    env_.runUntilIdle();
    std::vector<Event> out = std::move(events_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
    // events arrive.
    events_.clear();
    return out;
  }

  static int64_t storedRows() {
    // Uses a connection of its own, as the code under test closes its connection after each store.
    // Read-only mode doesn't create a missing file but throws, so a test must have opened the
    // database before calling this.
    SQLite::Database db(InnerAnalysis::databasePath(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM Records").getInt64();
  }

  // The summary events of a sign-in, without its "loginTest".
  static std::vector<Event> summaries(std::vector<Event> all) {
    std::erase_if(all, [](const Event& e) { return e.key == InnerAnalysis::kLoginEvent; });
    return all;
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::vector<Event> events_;
};

TEST_F(InnerAnalysisTest, PlainEventsUseTheCurrentNetworkKind) {
  // These events are recorded directly and not through the main queue, so no runUntilIdle() is
  // needed before the check.
  ia().recordSDKInit();
  ia().recordNetworkState();
  setNet("");
  ia().recordNetworkState();
  EXPECT_THAT(events_, ElementsAre(event("sdkInit", std::nullopt, 1),
                                   event("networkState", Json{{"networkState", "WiFi"}}, 1),
                                   event("networkState", Json{{"networkState", "None"}}, 1)));
}

TEST_F(InnerAnalysisTest, SignInIsMeasuredFromTheFirstOfOverlappingStarts) {
  ia().finishRecordLogin(true);
  env_.runUntilIdle();
  EXPECT_THAT(events_, IsEmpty()) << "a result without a start records nothing";

  ia().startRecordLoginWithAccount();
  env_.advance(1.0);
  ia().startRecordLoginWithToken();  // ignored: one is running
  env_.advance(1.5);
  ia().finishRecordLogin(true);
  env_.runUntilIdle();
  ASSERT_EQ(events_.size(), 1u);
  // 1.0 + 1.5 s from the first start. The type is the first start's as well, though a token
  // sign-in was started in between.
  EXPECT_EQ(events_[0], event("loginTest", Json{{"time", "2.500"}, {"type", "password"}, {"net", "WiFi"},
                                                {"result", "success"}},
                              1));

  // The start is kept: an end without a new start measures from it.
  env_.advance(1.0);
  setNet("WWAN");
  ia().finishRecordLogin(false);
  env_.runUntilIdle();
  ASSERT_EQ(events_.size(), 2u);
  // 2.5 s and one more from the same start. The type is still the old one, but the network is the
  // one at the end.
  EXPECT_EQ(*events_[1].segmentation,
            (Json{{"time", "3.500"}, {"type", "password"}, {"net", "WWAN"}, {"result", "failed"}}));

  // The ended measurement lets a new one start.
  ia().startRecordLoginWithToken();
  env_.advance(0.25);
  ia().finishRecordLogin(true);
  env_.runUntilIdle();
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ((*events_[2].segmentation)["type"], "token");
  EXPECT_EQ((*events_[2].segmentation)["time"], "0.250");
}

TEST_F(InnerAnalysisTest, OneSyncMeasurementPerObject) {
  ia().finishRecordSync();
  env_.runUntilIdle();
  EXPECT_THAT(events_, IsEmpty()) << "no start yet";

  ia().startRecordSync();
  env_.advance(1.25);
  ia().finishRecordSync();
  ia().finishRecordSync();  // before the queued report ran
  env_.runUntilIdle();
  // A new start after the report doesn't allow a second one: the single event expected below is
  // the one of 1.250 s.
  ia().startRecordSync();
  ia().finishRecordSync();
  env_.runUntilIdle();
  EXPECT_THAT(events_, ElementsAre(event("syncTest", Json{{"time", "1.250"}, {"net", "WiFi"}}, 1)));

  // The once-only flag belongs to the object, so the new object reports again.
  InnerAnalysis::purgeSharedInstance();
  ia().startRecordSync();
  env_.advance(0.5);
  ia().finishRecordSync();
  env_.runUntilIdle();
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ((*events_[1].segmentation)["time"], "0.500");
}

TEST_F(InnerAnalysisTest, StoredSendsAreSummarisedByKindNetworkAndResultAfterTheNextSignIn) {
  send(&InnerAnalysis::startRecordSendMessage, "101", 0.5, true);
  send(&InnerAnalysis::startRecordSendMessage, "102", 1.0, true);
  send(&InnerAnalysis::startRecordSendMessage, "103", 1.5, true);
  send(&InnerAnalysis::startRecordSendMessage, "104", 2.0, false);
  send(&InnerAnalysis::startRecordSendVoice, "105", 0.75, true);
  setNet(std::nullopt);
  send(&InnerAnalysis::startRecordSendFile, "106", 4.0, false);
  send(&InnerAnalysis::startRecordSendFile, "107", 6.0, false);
  EXPECT_THAT(events_, IsEmpty()) << "sends are reported only after a sign-in";
  // One row for each of the seven sends, failures included.
  EXPECT_EQ(storedRows(), 7);

  std::vector<Event> all = signIn();
  ASSERT_FALSE(all.empty());
  // The order matters only here; SQLite promises no order for the groups, hence the unordered
  // match below.
  EXPECT_EQ(all[0].key, "loginTest") << "the sign-in is reported before the summaries";
  EXPECT_THAT(summaries(all),
              UnorderedElementsAre(
                  event("text-WiFi", Json{{"time", "1.000"}}, 3, 0.0),
                  event("request", Json{{"type", "text"}, {"net", "WiFi"}, {"result", "1"}}, 3, 0.0),
                  event("text-WiFi", Json{{"time", "2.000"}}, 1, 1.0),
                  event("request", Json{{"type", "text"}, {"net", "WiFi"}, {"result", "0"}}, 1, 1.0),
                  event("voice-WiFi", Json{{"time", "0.750"}}, 1, 0.0),
                  event("request", Json{{"type", "voice"}, {"net", "WiFi"}, {"result", "1"}}, 1, 0.0),
                  event("file-None", Json{{"time", "5.000"}}, 1, 2.0),
                  event("request", Json{{"type", "file"}, {"net", "None"}, {"result", "0"}}, 1, 2.0)));
  EXPECT_EQ(storedRows(), 0);
  EXPECT_THAT(summaries(signIn()), IsEmpty()) << "reported once";
}

TEST_F(InnerAnalysisTest, ResultsWithoutAMatchingStartStoreNothing) {
  // Tag "55" has no start, so this must leave no trace in the summaries.
  ia().finishRecordSend("55", true);
  send(&InnerAnalysis::startRecordSendMessage, "56", 1.0, true);
  ia().finishRecordSend("56", false);  // a second result for the same send
  // A start under a tag in use replaces it: the time runs from the new start.
  ia().startRecordSendMessage("57");
  // If the first start were kept, the send would count as a text of 12 s; expected is a file of 2
  // s.
  env_.advance(10);
  send(&InnerAnalysis::startRecordSendFile, "57", 2.0, true);
  env_.runUntilIdle();
  EXPECT_EQ(ia().pendingSendCount(), 0u);
  EXPECT_THAT(summaries(signIn()),
              UnorderedElementsAre(
                  event("text-WiFi", Json{{"time", "1.000"}}, 1, 0.0),
                  event("request", Json{{"type", "text"}, {"net", "WiFi"}, {"result", "1"}}, 1, 0.0),
                  event("file-WiFi", Json{{"time", "2.000"}}, 1, 0.0),
                  event("request", Json{{"type", "file"}, {"net", "WiFi"}, {"result", "1"}}, 1, 0.0)));
}

TEST_F(InnerAnalysisTest, SendsThatNeverFinishExpire) {
  const struct {
    double seconds;
    bool stored;
  } cases[] = {
      {1800, true},  // a picture upload at its full time-out still counts
      {InnerAnalysis::kSendRecordLifetime, true},
      {InnerAnalysis::kSendRecordLifetime + 1, false},
  };
  // The order of the cases matters: storedRows() needs an existing file, and the expired case,
  // which stores nothing, relies on the earlier ones having created it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    ia().startRecordSendFile("9");
    env_.advance(c.seconds);
    ia().finishRecordSend("9", true);
    env_.runUntilIdle();
    EXPECT_EQ(storedRows(), c.stored ? 1 : 0);
    // Reports and deletes the row, so that the next case counts from zero.
    signIn();
  }

  // Sends lost to time-outs and disconnections don't pile up.
  for (int tag = 1; tag <= 50; ++tag) ia().startRecordSendMessage(std::to_string(tag));
  EXPECT_EQ(ia().pendingSendCount(), 50u);
  env_.advance(InnerAnalysis::kSendRecordLifetime + 1);
  // Starting one send expires the 50 old ones, so only this one is left.
  ia().startRecordSendVoice("51");
  EXPECT_EQ(ia().pendingSendCount(), 1u);
  // A result that comes after the lifetime stores nothing.
  ia().startRecordSendMessage("52");
  env_.advance(InnerAnalysis::kSendRecordLifetime + 1);
  // Expires "51" and "52", both 3601 s old by now. Tag "1" was used in the loop above, yet it is
  // measured from this start: 2 s.
  ia().startRecordSendMessage("1");
  env_.advance(2);
  ia().finishRecordSend("1", true);
  ia().finishRecordSend("52", true);
  env_.runUntilIdle();
  EXPECT_THAT(summaries(signIn()),
              UnorderedElementsAre(
                  event("text-WiFi", Json{{"time", "2.000"}}, 1, 0.0),
                  event("request", Json{{"type", "text"}, {"net", "WiFi"}, {"result", "1"}}, 1, 0.0)));
}

TEST_F(InnerAnalysisTest, NetworkTextsReachTheDatabaseOnlyAsBoundValues) {
  // Quotes and SQL words must come back unchanged as the network name and match just their own
  // rows.
  const std::string net = "Wi'Fi\" OR 1=1; DROP TABLE Records;--";
  setNet(net);
  send(&InnerAnalysis::startRecordSendMessage, "1", 1.0, true);
  send(&InnerAnalysis::startRecordSendMessage, "2", 2.0, true);
  setNet("WiFi");
  send(&InnerAnalysis::startRecordSendMessage, "3", 7.0, true);
  EXPECT_EQ(storedRows(), 3);
  // The two sends on the odd network average to 1.500 and the 7 s send stays in its own group. A
  // condition that matched every row would give 3.333 for both.
  EXPECT_THAT(summaries(signIn()),
              UnorderedElementsAre(
                  event("text-" + net, Json{{"time", "1.500"}}, 2, 0.0),
                  event("request", Json{{"type", "text"}, {"net", net}, {"result", "1"}}, 2, 0.0),
                  event("text-WiFi", Json{{"time", "7.000"}}, 1, 0.0),
                  event("request", Json{{"type", "text"}, {"net", "WiFi"}, {"result", "1"}}, 1, 0.0)));
}

TEST_F(InnerAnalysisTest, StoredSendsOutliveAPurgeOfTheSharedObject) {
  ia().startRecordSendMessage("1");  // pending sends are lost with the object
  send(&InnerAnalysis::startRecordSendVoice, "2", 3.0, false);
  InnerAnalysis::purgeSharedInstance();
  // Takes the event hook with it, so the hook is installed again on the new object.
  AnalysisManager::purgeSharedInstance();
  AnalysisManager::sharedInstance().setEventHookForTesting([this](const Event& e) { events_.push_back(e); });

  // The new object knows no start for "1", so the result is ignored and only the stored voice row
  // is reported.
  ia().finishRecordSend("1", true);
  env_.runUntilIdle();
  EXPECT_EQ(ia().pendingSendCount(), 0u);
  EXPECT_THAT(summaries(signIn()),
              UnorderedElementsAre(
                  event("voice-WiFi", Json{{"time", "3.000"}}, 1, 1.0),
                  event("request", Json{{"type", "voice"}, {"net", "WiFi"}, {"result", "0"}}, 1, 1.0)));
}

TEST_F(InnerAnalysisTest, DamagedOrUnopenableDatabaseFiles) {
  {
    // Starts like an SQLite file but goes on with filler bytes, so the damage lies behind a
    // familiar beginning.
    std::ofstream out(InnerAnalysis::databasePath(), std::ios::binary);
    out << "SQLite format 3" << std::string(2000, '\x7f');
  }
  send(&InnerAnalysis::startRecordSendMessage, "1", 1.0, true);
  EXPECT_EQ(storedRows(), 1) << "the damaged file is replaced";

  // A folder in its place: nothing is stored, the sign-in is still reported.
  std::filesystem::remove(InnerAnalysis::databasePath());
  // SQLite can't open a directory as a database, so initDB() returns false both for the insert and
  // for the summary.
  std::filesystem::create_directory(InnerAnalysis::databasePath());
  send(&InnerAnalysis::startRecordSendMessage, "2", 1.0, true);
  std::vector<Event> all = signIn();
  // sendLastTimeRecords() returns before any summary, but "loginTest" was recorded ahead of it.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].key, "loginTest");
  // Replacing a damaged file must not go as far as removing a folder of that name.
  EXPECT_TRUE(std::filesystem::is_directory(InnerAnalysis::databasePath()));
}

}  // namespace
}  // namespace parlix
