// The SDK's analytics and log-upload clients against the local statistics
// endpoints: real HTTP on 127.0.0.1, mock time for the client's queues.

#include "service/StatsServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include <httplib.h>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Url.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Library/Metrova/Metrova.h"
#include "sdk/Library/Metrova/Tallyhub.h"

namespace parlix::service {
namespace stats_server_test {

using nlohmann::json;

// Whole seconds, because the tests compare it with times stored as integer text.
constexpr int64_t kStart = static_cast<int64_t>(base::test::TaskEnvironment::kDefaultWallStart);

// Combines a real socket server with mock time for the client. Members are destroyed in reverse
// order, so env_ outlives the sandbox and the server.
class StatsFixture : public ::testing::Test {
 protected:
  // The managers are process-wide singletons, so what an earlier test left in them is purged
  // before the test configures its own.
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    DeploymentSettings::reset();
    CoreManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    ConnectionQueue::setBackgroundTaskHooks({});
  }
  // The reporting clients go first, then the idle run lets work they had posted finish while the
  // managers it may use still exist; those are purged after it.
  void TearDown() override {
    Metrova::purgeSharedInstance();
    Tallyhub::purgeSharedInstance();
    ConnectionQueue::setBackgroundTaskHooks({});
    env_.runUntilIdle();
    AnalysisManager::purgeSharedInstance();
    CoreManager::purgeSharedInstance();
    DeploymentSettings::reset();
  }

  bool waitFor(const std::function<bool()>& done) { return env_.runUntil(done, 10.0); }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  StatsServer server_;
};

TEST(StatsServerTest, ARunningServiceKeepsOnlyTheNewestRequests) {
  StatsServer server;
  ASSERT_TRUE(server.start());
  server.setRequestLimit(2);
  httplib::Client client("127.0.0.1", server.port());
  for (const char* body : {"n=1", "n=2", "n=3"})
    ASSERT_TRUE(client.Post(std::string(kStatsAnalyticsPath), body, "application/x-www-form-urlencoded")) << body;
  auto kept = server.requests();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].body, "n=2");
  EXPECT_EQ(kept[1].body, "n=3");
}

// --- Analytics reports ----------------------------------------------------------

class MetrovaServiceTest : public StatsFixture {
 protected:
  // A started client with three reports queued (session begin, ten events,
  // session end) and none sent yet: it learns the host only afterwards.
  std::shared_ptr<Metrova> clientWithThreeReports() {
    auto client = Metrova::make();
    // The empty host keeps the reports queued, which lets a test copy or count them before traffic
    // starts.
    client->start("app-key", "");
    for (int i = 0; i < 10; ++i) client->recordEvent("event" + std::to_string(i), 1);
    // These 30 mock seconds become the session_duration of 30 that the last report carries.
    env_.advance(30);
    // Going to the background is what ends the session, which queues the third report.
    base::NotificationCenter::defaultCenter().post(kMetrovaDidEnterBackgroundNotification);
    env_.runUntilIdle();
    client->connectionQueue().setAppHost(server_.baseUrl());
    return client;
  }
};

// Drop and HTTP 500 are run through the same steps because the client treats them differently:
// after Drop the first report stays at the head of the queue and is sent again, after a 500 it
// counts as delivered and is gone.
TEST_F(MetrovaServiceTest, ReportsGoOneAtATimeAndAFailedOneIsSentAgainBeforeLaterOnes) {
  struct Case {
    StatsFailure how;
    bool keptForRetry;  // a transport failure keeps the report; an answer of any status removes it
  };
  for (const Case c : {Case{StatsFailure::Drop, true}, Case{StatsFailure::Status500, false}}) {
    SCOPED_TRACE(static_cast<int>(c.how));
    // The server is shared by both cases, so counts and planned failures of the previous one must
    // not carry over.
    server_.clear();
    int begun = 0, ended = 0;
    // Each start of a background task returns a new number and raises begun; each end raises
    // ended, so the two can be compared with the number of requests.
    ConnectionQueue::setBackgroundTaskHooks({[&](std::function<void()>) { return ConnectionQueue::BackgroundTaskIdentifier(++begun); },
                                             [&](ConnectionQueue::BackgroundTaskIdentifier) { ++ended; }});
    server_.failNext(kStatsAnalyticsPath, 1, c.how);
    // Mock time stands still while the events are recorded, so this one reading is the exact
    // timestamp expected in them.
    const auto recordedAt = static_cast<int64_t>(env_.now());
    auto client = clientWithThreeReports();
    auto& queue = client->connectionQueue();
    // Copied before the first tick, since the queue removes reports as they are dealt with.
    const std::vector<std::string> bodies(queue.pendingReports().begin(), queue.pendingReports().end());
    ASSERT_EQ(bodies.size(), 3u);
    queue.tick();

    if (c.keptForRetry) {
      // The server counts a request before it answers, so the client must also have stopped
      // sending before its queue can be judged.
      ASSERT_TRUE(waitFor([&] { return server_.requestCount() == 1 && !queue.isSending(); }));
      // Nothing behind the failed report went out, and nothing retries on its own.
      EXPECT_EQ(queue.pendingReports().size(), 3u);
      env_.runUntilIdle();
      EXPECT_EQ(server_.requestCount(), 1u);
      // The next timer step (the client is in the background) gives it another
      // try. Mock time stops once it is out: running on to a whole interval
      // would pass the retry's own time-out while the real socket still works.
      ASSERT_TRUE(env_.runUntilAdvancing([&] { return queue.isSending(); }, Metrova::kTimerInterval));
    }
    ASSERT_TRUE(waitFor([&] { return queue.pendingReports().empty() && !queue.isSending(); }));

    auto all = server_.requests(kStatsAnalyticsPath);
    auto accepted = server_.accepted(kStatsAnalyticsPath);
    // Three reports plus one repeat make 4 requests after Drop; after a 500 there is no repeat, so
    // 3.
    ASSERT_EQ(all.size(), c.keptForRetry ? 4u : 3u);
    EXPECT_EQ(all[0].body, bodies[0]);
    ASSERT_EQ(accepted.size(), c.keptForRetry ? 3u : 2u);
    // After Drop accepted[0] is bodies[0]; after a 500 the first report is missing from the
    // accepted ones, so accepted[0] is bodies[1].
    for (size_t i = 0; i < accepted.size(); ++i) EXPECT_EQ(accepted[i].body, bodies[i + (c.keptForRetry ? 0 : 1)]);
    for (const auto& r : all) {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    }
    // The events arrive as the JSON writer wrote them, in one form value.
    auto events = base::json::parse(accepted[accepted.size() - 2].formValue("events").value_or(""));
    // The events report is second to last in both cases: index 1 of 3 accepted, or index 0 of 2.
    ASSERT_TRUE(events && events->is_array());
    EXPECT_EQ(events->size(), 10u);
    EXPECT_EQ((*events)[0], (json{{"key", "event0"}, {"count", 1}, {"timestamp", recordedAt}}));
    EXPECT_EQ(accepted.back().formValue("session_duration"), "30");
    // Every exchange held a background task and gave it back.
    EXPECT_EQ(begun, static_cast<int>(all.size()));
    EXPECT_EQ(ended, begun);
  }
}

// Fires the expiry handler by hand while a report is under way: the task must be given back at
// once, yet the exchange goes on, and its completion must not give the task back again.
TEST_F(MetrovaServiceTest, ExpiredBackgroundTaskLeavesTheReportRunning) {
  std::function<void()> expiry;
  int ended = 0;
  ConnectionQueue::setBackgroundTaskHooks({[&](std::function<void()> onExpiry) {
                                             expiry = std::move(onExpiry);
                                             // The end hook expects this number back, which ties
                                             // the end to the task that was begun.
                                             return ConnectionQueue::BackgroundTaskIdentifier(7);
                                           },
                                           [&](ConnectionQueue::BackgroundTaskIdentifier id) {
                                             EXPECT_EQ(id, 7u);
                                             ++ended;
                                           }});
  auto client = Metrova::make();
  client->start("app-key", "");
  env_.runUntilIdle();
  client->connectionQueue().setAppHost(server_.baseUrl());
  client->connectionQueue().tick();
  ASSERT_TRUE(expiry);
  ASSERT_TRUE(client->connectionQueue().isSending());
  expiry();
  env_.runUntilIdle();
  EXPECT_EQ(ended, 1);
  ASSERT_TRUE(waitFor([&] { return client->connectionQueue().pendingReports().empty(); }));
  EXPECT_EQ(ended, 1);  // not ended twice
  EXPECT_EQ(server_.accepted(kStatsAnalyticsPath).size(), 1u);
}

TEST_F(MetrovaServiceTest, SharedClientReportsOnlyToTheHostConfiguredAtItsStart) {
  StatsServer other;
  ASSERT_TRUE(other.start());
  DeploymentSettings::overrideForTests(
      {{"platforms", {{"1", {{"analysisHost", "127.0.0.1:" + std::to_string(server_.port())}}}}}});
  CoreManager::sharedInstance().setClientId("client-7");
  // The shared client takes its host from the settings when it starts, so settings and client id
  // have to be in place before this first sharedInstance() call.
  Metrova::sharedInstance().recordEvent("sdkInit", 1);
  env_.runUntilIdle();
  ASSERT_TRUE(waitFor([&] { return server_.accepted(kStatsAnalyticsPath).size() == 1; }));
  EXPECT_EQ(server_.requests()[0].formValue("app_key"), "client-7");
  EXPECT_EQ(server_.requests()[0].formValue("begin_session"), "1");

  // Settings changed later do not move the reports elsewhere.
  DeploymentSettings::overrideForTests(
      {{"platforms", {{"1", {{"analysisHost", "127.0.0.1:" + std::to_string(other.port())}}}}}});
  base::NotificationCenter::defaultCenter().post(kMetrovaDidEnterBackgroundNotification);
  env_.runUntilIdle();
  auto& queue = Metrova::sharedInstance().connectionQueue();
  ASSERT_TRUE(waitFor([&] { return queue.pendingReports().empty() && !queue.isSending(); }));
  EXPECT_EQ(server_.accepted(kStatsAnalyticsPath).size(), 3u);  // begin, events, end
  EXPECT_EQ(other.requestCount(), 0u);
}

TEST_F(MetrovaServiceTest, AHostThatDoesNotAnswerIsLoggedOnceUntilAReportGetsThrough) {
  base::Log::addCaptureSink();
  base::Log::clearCaptured();
  // Four exchanges end without an answer, one timer step apart; the fifth gets through.
  server_.failNext(kStatsAnalyticsPath, 4, StatsFailure::Drop);
  auto client = clientWithThreeReports();
  auto& queue = client->connectionQueue();
  queue.tick();
  // Each failed try must be counted before mock time moves on, so the outage spans four separate
  // exchanges. Together with the three accepted reports the server sees seven requests.
  for (size_t tries = 1; tries <= 4; ++tries) {
    ASSERT_TRUE(waitFor([&] { return server_.requestCount() == tries && !queue.isSending(); })) << tries;
    env_.advance(Metrova::kTimerInterval);
  }
  ASSERT_TRUE(waitFor([&] { return queue.pendingReports().empty() && !queue.isSending(); }));
  EXPECT_EQ(server_.accepted(kStatsAnalyticsPath).size(), 3u);

  std::vector<std::string> away, back, transfers;
  for (auto& line : base::Log::capturedLines()) {
    if (line.find("does not answer") != std::string::npos) away.push_back(line);
    if (line.find("answers again") != std::string::npos) back.push_back(line);
    if (line.find("/i failed") != std::string::npos) transfers.push_back(line);
  }
  base::Log::removeCaptureSink();
  EXPECT_EQ(away.size(), 1u) << "once for the outage, not once a minute";
  EXPECT_EQ(back.size(), 1u);
  EXPECT_EQ(transfers.size(), 0u);
}

// --- Log batches -----------------------------------------------------------------

class TallyhubServiceTest : public StatsFixture {
 protected:
  // The base SetUp purges CoreManager, so the version is set after it; the hub comes last because
  // its URL needs the port of the running server.
  void SetUp() override {
    StatsFixture::SetUp();
    CoreManager::sharedInstance().setClientVersion("2.4.0");
    hub_ = makeHub();
  }
  void TearDown() override {
    hub_.reset();
    StatsFixture::TearDown();
  }
  std::shared_ptr<Tallyhub> makeHub() {
    auto hub = Tallyhub::make();
    hub->setReportUrl(server_.baseUrl() + std::string(kStatsReportPath));
    return hub;
  }
  // Covers from up to but not including to. The '&' and '+' in the text have a meaning in form
  // bodies, so they show whether the client escapes values.
  void record(Tallyhub& hub, int from, int to) {
    for (int i = from; i < to; ++i) hub.recordlog("log " + std::to_string(i) + " a&b+c");
    env_.runUntilIdle();
  }
  // Waits until the client has no batch in flight and the server has seen `n` batches.
  bool settle(Tallyhub& hub, size_t n) {
    return waitFor([&] { return server_.requestCount(kStatsReportPath) >= n && !hub.isUploading(); });
  }
  static json batchOf(const StatsRequest& r) {
    auto s = r.formValue("s");
    return s ? base::json::parse(*s).value_or(json()) : json();
  }
  static std::vector<std::string> logsOf(const StatsRequest& r) {
    std::vector<std::string> logs;
    const json batch = batchOf(r);
    for (const auto& rec : batch.value("data", json::array())) logs.push_back(rec.value("log", ""));
    return logs;
  }
  static std::string defaultsText(std::string_view key) { return base::UserDefaults::standard().stringForKey(key); }

  std::shared_ptr<Tallyhub> hub_;
};

TEST_F(TallyhubServiceTest, TwentiethRecordSendsABatchThatIsDeletedWhenConfirmed) {
  // Nineteen records, one short of a batch, must cause no traffic; the next one completes it.
  record(*hub_, 0, 19);
  env_.runUntilIdle();
  EXPECT_FALSE(hub_->isUploading());
  EXPECT_EQ(server_.requestCount(), 0u);

  record(*hub_, 19, 20);
  ASSERT_TRUE(settle(*hub_, 1));
  auto reqs = server_.requests(kStatsReportPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_TRUE(reqs[0].body.starts_with("s="));
  json batch = batchOf(reqs[0]);
  EXPECT_EQ(batch["tag"], "20");
  auto logs = logsOf(reqs[0]);
  ASSERT_EQ(logs.size(), 20u);
  EXPECT_EQ(logs.front(), "log 0 a&b+c");  // '&' and '+' arrive as they were
  EXPECT_EQ(logs.back(), "log 19 a&b+c");

  EXPECT_EQ(hub_->countDBRecord(), 0);
  EXPECT_EQ(defaultsText(Tallyhub::kShouldUploadKey), "open");
  EXPECT_EQ(hub_->uploadFailedTime(), 0);
}

TEST_F(TallyhubServiceTest, RecordsLeftByAnEarlierRunGoOutOldestFirstInBatchesOfTwenty) {
  // The earlier run: uploads switched off, 45 records kept.
  auto& defaults = base::UserDefaults::standard();
  // "off" with a fresh last-upload time holds uploads back, so the 45 records pile up in the
  // store.
  defaults.setObject(base::PlistValue(std::string("off")), Tallyhub::kShouldUploadKey);
  defaults.setObject(base::PlistValue(std::to_string(kStart)), Tallyhub::kLastUploadTimeKey);
  record(*hub_, 0, 45);
  EXPECT_EQ(server_.requestCount(), 0u);
  // Dropping the hub stands for the end of the run; the records have to come back from storage
  // once makeHub() creates the next one.
  hub_.reset();
  env_.runUntilIdle();

  defaults.removeObjectForKey(Tallyhub::kShouldUploadKey);
  defaults.removeObjectForKey(Tallyhub::kLastUploadTimeKey);
  hub_ = makeHub();
  // One more record sets off the upload: 46 kept records give two batches of 20 and leave 6.
  record(*hub_, 45, 46);
  ASSERT_TRUE(settle(*hub_, 2));
  env_.runUntilIdle();

  auto reqs = server_.accepted(kStatsReportPath);
  ASSERT_EQ(reqs.size(), 2u);
  std::vector<std::string> sent;
  for (const auto& r : reqs)
    for (auto& log : logsOf(r)) sent.push_back(log);
  ASSERT_EQ(sent.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(sent[i], "log " + std::to_string(i) + " a&b+c");
  EXPECT_EQ(batchOf(reqs[0])["tag"], "20");
  EXPECT_EQ(batchOf(reqs[1])["tag"], "40");
  EXPECT_EQ(hub_->countDBRecord(), 6);  // waits for later records
  EXPECT_EQ(server_.requestCount(), 2u);
}

TEST_F(TallyhubServiceTest, FailedBatchIsSentAgainAndLaterBatchesStillFlow) {
  struct Case {
    StatsFailure how;
    std::string recorded;  // what the failure record says
  };
  // The texts mirror the answers of StatsServer, code 10001 and "bad request" included, so a
  // change there must be made here too. For Drop the status code is left out of the match.
  const std::vector<Case> cases = {
      {StatsFailure::Status500, "when send logs return nil with statusCode :500 , response Json: (null)"},
      {StatsFailure::RefuseCode,
       "when send logs return nil with statusCode :200 , response Json: {\"code\":10001,\"message\":\"bad request\"}"},
      {StatsFailure::Drop, "response Json: (null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    // Each case starts afresh: the hub is let go and its pending work run before the database file
    // is removed, and the new hub starts without old records.
    hub_.reset();
    env_.runUntilIdle();
    std::remove(Tallyhub::databasePath().c_str());
    base::UserDefaults::standard().removeObjectForKey(Tallyhub::kShouldUploadKey);
    server_.clear();
    hub_ = makeHub();

    server_.failNext(kStatsReportPath, 1, c.how);
    record(*hub_, 0, 20);
    // The failure becomes a record of its own, but the failed batch waits
    // for 20 newer records.
    ASSERT_TRUE(settle(*hub_, 1));
    env_.runUntilIdle();
    EXPECT_EQ(server_.requestCount(kStatsReportPath), 1u);
    // Counts failures in a row; a confirmed batch sets it back to 0, as checked further down.
    EXPECT_EQ(hub_->uploadFailedTime(), 1);
    EXPECT_EQ(hub_->countDBRecord(), 1);  // the failure record

    // Then the same batch goes again first, and the newer records after it;
    // nothing confirmed is sent again.
    record(*hub_, 20, 39);
    ASSERT_TRUE(settle(*hub_, 3));
    auto reqs = server_.requests(kStatsReportPath);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_TRUE(reqs[0].failed);
    EXPECT_FALSE(reqs[1].failed);
    EXPECT_EQ(batchOf(reqs[1]), batchOf(reqs[0]));
    EXPECT_EQ(hub_->uploadFailedTime(), 0);
    EXPECT_EQ(defaultsText(Tallyhub::kShouldUploadKey), "open");
    auto accepted = server_.accepted(kStatsReportPath);
    ASSERT_EQ(accepted.size(), 2u);
    auto second = logsOf(accepted[1]);
    ASSERT_EQ(second.size(), 20u);
    // The failure was recorded before logs 20 to 38, so it leads the second accepted batch.
    EXPECT_NE(second[0].find(c.recorded), std::string::npos) << second[0];
    std::set<std::string> seen;
    for (const auto& r : accepted)
      for (auto& log : logsOf(r)) EXPECT_TRUE(seen.insert(log).second) << "sent twice: " << log;
    EXPECT_EQ(hub_->countDBRecord(), 0);
    EXPECT_EQ(server_.requestCount(kStatsReportPath), 3u);
  }
}

// Walks the switch through its whole cycle: two failures set it to "off", records pile up for the
// interval, and the first record after it restarts uploads, whose success sets it back to "open".
TEST_F(TallyhubServiceTest, TwoFailuresInARowSwitchUploadsOffForADay) {
  server_.failNext(kStatsReportPath, 2, StatsFailure::Status500);
  record(*hub_, 0, 20);
  ASSERT_TRUE(settle(*hub_, 1));
  // The second try comes with 20 newer records (the failure record among them).
  record(*hub_, 20, 39);
  ASSERT_TRUE(settle(*hub_, 2));
  env_.runUntilIdle();
  EXPECT_EQ(server_.requestCount(), 2u);
  EXPECT_EQ(hub_->uploadFailedTime(), 2);
  EXPECT_EQ(defaultsText(Tallyhub::kShouldUploadKey), "off");
  // Mock time has not been advanced yet, so the stored time is still the start.
  EXPECT_EQ(defaultsText(Tallyhub::kLastUploadTimeKey), std::to_string(kStart));

  // 21 records above the cursor now (two failure records), but the switch
  // holds them back.
  record(*hub_, 39, 44);
  // One second short of the interval the switch must still hold, even with a new record to prompt
  // an upload.
  env_.advance(Tallyhub::kOffInterval - 1);
  record(*hub_, 44, 45);
  EXPECT_FALSE(hub_->isUploading());
  EXPECT_EQ(server_.requestCount(), 2u);

  // The last second completes the interval, and the record after it prompts the hub to try again.
  env_.advance(1);
  record(*hub_, 45, 46);
  // The batch that failed twice comes first, then the next 20 at once.
  ASSERT_TRUE(settle(*hub_, 4));
  auto accepted = server_.accepted(kStatsReportPath);
  ASSERT_EQ(accepted.size(), 2u);
  auto logs = logsOf(accepted[0]);
  ASSERT_EQ(logs.size(), 20u);
  EXPECT_EQ(logs[0], "log 0 a&b+c");
  std::set<std::string> seen;
  for (const auto& r : accepted)
    for (auto& log : logsOf(r)) EXPECT_TRUE(seen.insert(log).second) << "sent twice: " << log;
  // 46 logs and two failure records make 48; 40 were confirmed, so 8 remain.
  EXPECT_EQ(hub_->countDBRecord(), 8);  // wait for later records
  EXPECT_EQ(defaultsText(Tallyhub::kShouldUploadKey), "open");
  EXPECT_EQ(hub_->uploadFailedTime(), 0);
}

}  // namespace
}  // namespace parlix::service
