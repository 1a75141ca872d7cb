/*
 * Runs the log client against a real SQLite file in a sandbox, with uploads going to a small HTTP
 * server on the local machine. Most tests record a few messages, let the queue run dry and then
 * take the batch body directly, which also moves the cursor and marks a batch in flight. The
 * upload tests record at least 20 messages so that the client sends by itself, then compare what
 * the server received with the rows left in the file.
 */
#include "sdk/Library/Metrova/Tallyhub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/test/TestHttpServer.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {
namespace tallyhub_test {

using nlohmann::json;

constexpr int64_t kStart = static_cast<int64_t>(base::test::TaskEnvironment::kDefaultWallStart);

// Undoes the form encoding and parses the JSON. Without an "s" field or with broken JSON it
// returns null, so the caller's comparisons fail. It uses EXPECT because ASSERT can't be used in a
// function that returns a value.
json decodeBody(const std::string& body) {
  EXPECT_TRUE(body.starts_with("s="));
  for (auto& [k, v] : base::parseQuery(body))
    if (k == "s") return base::json::parse(v).value_or(json());
  return json();
}

// Counts all rows, including those at or below the cursor that countDBRecord() leaves out.
// SQLiteCpp opens read-only by default, so the client must have created the file already.
int64_t rowsInFile() {
  SQLite::Database db(Tallyhub::databasePath());
  SQLite::Statement count(db, "SELECT count(*) FROM Logs");
  return count.executeStep() ? count.getColumn(0).getInt64() : -1;
}

// Most of these tests keep fewer than 20 records, so nothing is uploaded;
// uploads are tested against the local service and the recorder below.
class TallyhubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreManager::purgeSharedInstance();
    DeploymentSettings::reset();
    // Needed because recordlog() drops records without a client version. The client is made last,
    // since its constructor reads the core manager.
    CoreManager::sharedInstance().setClientVersion("2.4.0");
    hub_ = Tallyhub::make();
  }
  // The client goes before the queue is drained, so leftover tasks find their weak pointer empty
  // and store nothing.
  void TearDown() override {
    hub_.reset();
    env_.runUntilIdle();
    DeploymentSettings::reset();
    CoreManager::purgeSharedInstance();
  }

  // Declared first so that it is destroyed last, after the sandbox and the client that work with
  // it.
  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<Tallyhub> hub_;
};

TEST_F(TallyhubTest, RecordsCarryTheSettingsAndTheMessageVerbatim) {
  auto& core = CoreManager::sharedInstance();
  core.setUserId("u42");
  core.setNetState("WWAN");
  core.setPlatform(2);
  // Holds a quote, SQL and form characters at once: the first two try the insert, the rest the
  // encoding of the body.
  const std::string hostile = "x'); DROP TABLE Logs;-- & a+b=c";
  hub_->recordlog(hostile, json{{"k", 1}});
  hub_->recordlog("no extension");
  // An array is not an object, so an empty object is stored in its place.
  hub_->recordlog("not an object", json::array({1}));
  env_.runUntilIdle();
  EXPECT_EQ(hub_->recordCount(), 3);

  auto body = hub_->getDBRecord();
  ASSERT_TRUE(body);
  json batch = decodeBody(*body);
  EXPECT_EQ(batch["device"], (json{{"os", "7.0"}, {"device", "iPhone"}, {"udid", core.udid().value_or("")}}));
  ASSERT_EQ(batch["data"].size(), 3u);
  EXPECT_EQ(batch["data"][0], (json{{"uid", "u42"},
                                    {"platform", "2"},
                                    {"net", "WWAN"},
                                    {"log", hostile},
                                    {"time", std::to_string(kStart)},
                                    {"sdk", "3.8.18"},
                                    {"cli", "2.4.0"},
                                    {"ext", {{"k", 1}}}}));
  EXPECT_EQ(batch["data"][1]["ext"], json::object());
  EXPECT_EQ(batch["data"][2]["ext"], json::object());
  // The tag is the highest row id as text, and the first three rows of a new table have ids 1 to
  // 3.
  EXPECT_EQ(batch["tag"], "3");
  EXPECT_EQ(hub_->tagUpload(), 3);
  EXPECT_EQ(hub_->countDBRecord(), 0);  // nothing above the cursor
}

TEST_F(TallyhubTest, RecordsWithoutClientVersionAreDropped) {
  // An empty version and an unset one both count as missing.
  CoreManager::sharedInstance().setClientVersion(std::string());
  hub_->recordlog("lost");
  CoreManager::sharedInstance().setClientVersion(std::nullopt);
  hub_->recordlog("lost too");
  env_.runUntilIdle();
  // Counting opens the database and creates the table itself, so this works although no record was
  // ever stored.
  EXPECT_EQ(hub_->countDBRecord(), 0);
  EXPECT_FALSE(hub_->getDBRecord());
}

TEST_F(TallyhubTest, BatchBodyIsOneFormValue) {
  hub_->recordlog("a&b+c=d %");
  env_.runUntilIdle();
  auto body = hub_->getDBRecord();
  ASSERT_TRUE(body);
  // Only "s=" is raw; the JSON is encoded, so '&', '+' and '=' can't split it.
  EXPECT_EQ(body->find('&'), std::string::npos);
  EXPECT_EQ(body->find('+'), std::string::npos);
  // The search starts at 2 to pass over the one raw '=' in "s=".
  EXPECT_EQ(body->find('=', 2), std::string::npos);
  EXPECT_EQ(decodeBody(*body)["data"][0]["log"], "a&b+c=d %");
}

TEST_F(TallyhubTest, ScrambledRecordsReadBack) {
  // Has to be on before the record is stored and still on when the batch is read, since both steps
  // look at the setting.
  hub_->setEncryptRecord(true);
  hub_->recordlog("secret-free text");
  env_.runUntilIdle();
  {
    SQLite::Database db(Tallyhub::databasePath());
    SQLite::Statement select(db, "SELECT log FROM Logs");
    ASSERT_TRUE(select.executeStep());
    // Reads the stored bytes past the client, to show that the message isn't there in plain form.
    std::string raw = select.getColumn(0).getString();
    EXPECT_EQ(raw.find("secret-free text"), std::string::npos);
  }
  auto body = hub_->getDBRecord();
  ASSERT_TRUE(body);
  EXPECT_EQ(decodeBody(*body)["data"][0]["log"], "secret-free text");
}

TEST_F(TallyhubTest, UnreadableRowsAreListedForDeletionButNotSent) {
  hub_->recordlog("first");
  env_.runUntilIdle();
  {
    // Writing needs the explicit flag. The block closes this connection before the client stores
    // its next record.
    SQLite::Database db(Tallyhub::databasePath(), SQLite::OPEN_READWRITE);
    SQLite::Statement insert(db, "INSERT INTO Logs (log) VALUES (?)");
    // The length covers two control bytes and the eight characters after them.
    insert.bind(1, "\x01\x02not json", 10);
    insert.exec();
  }
  hub_->recordlog("third");
  env_.runUntilIdle();
  auto body = hub_->getDBRecord();
  ASSERT_TRUE(body);
  json batch = decodeBody(*body);
  ASSERT_EQ(batch["data"].size(), 2u);
  EXPECT_EQ(batch["data"][1]["log"], "third");
  // Row 2 is left out of the data, yet the tag covers rows 1 to 3, so a confirmation would delete
  // the unreadable row as well.
  EXPECT_EQ(batch["tag"], "3");
}

TEST_F(TallyhubTest, UploadSwitchFollowsTheStoredDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> should;
    std::optional<int64_t> stampAgo;  // seconds before now
    bool open;
    bool interval;
  };
  // The client uploads when either column is true. A fresh install may therefore send although the
  // switch isn't "open", and "open" wins over a recent stamp. The two "off" rows around a day pin
  // the limit: 86399 seconds is too soon, 86400 is enough.
  const std::vector<Case> cases = {
      {"fresh install", std::nullopt, std::nullopt, false, true},
      {"open", "open", std::nullopt, true, true},
      {"off just now", "off", 0, false, false},
      {"off almost a day", "off", 86399, false, false},
      {"off a day ago", "off", 86400, false, true},
      {"open with an old stamp", "open", 10, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& d = base::UserDefaults::standard();
    // Both keys are cleared first, because a case without a value means the key is absent, not
    // left over from the case before.
    d.removeObjectForKey(Tallyhub::kShouldUploadKey);
    d.removeObjectForKey(Tallyhub::kLastUploadTimeKey);
    if (c.should) d.setObject(base::PlistValue(*c.should), Tallyhub::kShouldUploadKey);
    // Written as text, the way the client stores its own stamp.
    if (c.stampAgo) d.setObject(base::PlistValue(std::to_string(kStart - *c.stampAgo)), Tallyhub::kLastUploadTimeKey);
    EXPECT_EQ(Tallyhub::checkUploadOpenOrOff(), c.open);
    EXPECT_EQ(Tallyhub::checkUploadTimeInterval(), c.interval);
  }
}

TEST_F(TallyhubTest, ReportUrlIsPort81OfTheLogHostUnlessSet) {
  EXPECT_EQ(hub_->reportUrl(), "http://log.parlix.example:81/report");
  // The URL is worked out at each call, so a change of platform shows at once on a client that
  // already exists.
  CoreManager::sharedInstance().setPlatform(2);
  EXPECT_EQ(hub_->reportUrl(), "http://log.test.parlix.example:81/report");
  hub_->setReportUrl("http://127.0.0.1:5000/report");
  EXPECT_EQ(hub_->reportUrl(), "http://127.0.0.1:5000/report");
  hub_->setReportUrl("");
  EXPECT_EQ(hub_->reportUrl(), "http://log.test.parlix.example:81/report");
}

TEST_F(TallyhubTest, UnusableReportUrlSendsNothingAndKeepsTheRecords) {
  int round = 0;
  for (const char* url : {"", "log.example/report", "file:///tmp/report", "http://user:pw@127.0.0.1:1/report"}) {
    SCOPED_TRACE(url);
    ++round;
    // With the platform's log host emptied, the first case, which falls back to the default URL,
    // has no usable host either.
    DeploymentSettings::overrideForTests({{"platforms", {{"1", {{"logHost", ""}}}}}});
    hub_->setReportUrl(url);
    for (int i = 0; i < Tallyhub::kBatchSize; ++i) hub_->recordlog("r" + std::to_string(i));
    env_.runUntilIdle();
    EXPECT_FALSE(hub_->isUploading());
    // The first batch was read and kept for the next try; the cursor stays past it.
    EXPECT_EQ(hub_->tagUpload(), Tallyhub::kBatchSize);
    // The rows grow by exactly 20 a round because an unusable URL writes no failure record. The
    // cursor stays at 20 in later rounds since the first batch is always tried again before newer
    // rows are read.
    EXPECT_EQ(rowsInFile(), round * Tallyhub::kBatchSize);
  }
}

// A log recorder on 127.0.0.1 that answers 500 while `down`, and confirms
// each batch by its tag otherwise. It keeps every batch it was sent.
class Recorder {
 public:
  struct Batch {
    std::string tag;
    std::vector<std::string> logs;
    bool accepted = false;
  };

  Recorder() {
    // The handler runs on the server's side, apart from the test's own thread, hence the mutex
    // around the batches and the atomic switch.
    server_->Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
      Batch batch;
      for (auto& [k, v] : base::parseQuery(req.body)) {
        if (k != "s") continue;
        json body = base::json::parse(v).value_or(json());
        batch.tag = body.value("tag", "");
        for (const auto& record : body.value("data", json::array())) batch.logs.push_back(record.value("log", ""));
      }
      // Read once, so the answer sent and the result noted agree even if the test flips the switch
      // meanwhile.
      batch.accepted = !down;
      {
        // Noted before the answer goes out, so a batch the client has finished is already in the
        // list.
        std::lock_guard lock(mutex_);
        batches_.push_back(batch);
      }
      if (batch.accepted)
        res.set_content(json{{"code", 10000}, {"result", {{"tag", batch.tag}}}}.dump(), "application/json");
      else
        res.status = 500;
    });
    // Kept for the test to assert on, as a constructor can't use ASSERT.
    started_ = server_.start();
  }

  bool started() const { return started_; }
  std::string url() const { return server_.url("/report"); }
  // Returns a copy taken under the lock, which the test can read while the server goes on.
  std::vector<Batch> batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }

  std::atomic<bool> down{false};

 private:
  net::test::TestHttpServer server_;
  bool started_ = false;
  mutable std::mutex mutex_;
  std::vector<Batch> batches_;
};

TEST_F(TallyhubTest, OutageThenRecoveryUploadsEveryRecordOnceWithoutSwitchingOff) {
  Recorder recorder;
  ASSERT_TRUE(recorder.started());
  hub_->setReportUrl(recorder.url());
  auto record = [&](int from, int to) {
    for (int i = from; i < to; ++i) hub_->recordlog("log " + std::to_string(i));
  };
  // Waits for both sides: the server has the batches and the client has dealt with the last reply.
  // The first alone would let a test look before rows are deleted.
  auto settled = [&](size_t batches) {
    return env_.runUntil([&] { return recorder.batches().size() >= batches && !hub_->isUploading(); });
  };

  // The recorder is down: the first batch fails, and its failure record does
  // not bring it back at once.
  recorder.down = true;
  // Rows 1 to 20 make up the first batch, and the failure record becomes row 21.
  record(0, 20);
  ASSERT_TRUE(settled(1));
  // No timer brings a retry: an hour passes and the server still has one batch. One failure is
  // also too few to switch uploading off.
  env_.advance(3600);
  EXPECT_EQ(recorder.batches().size(), 1u);
  EXPECT_EQ(hub_->uploadFailedTime(), 1);
  EXPECT_NE(base::UserDefaults::standard().stringForKey(Tallyhub::kShouldUploadKey), "off");
  EXPECT_FALSE(base::UserDefaults::standard().objectForKey(Tallyhub::kLastUploadTimeKey));

  // Back up: once 20 newer records wait, the failed batch goes again as it
  // was, then the newer ones.
  recorder.down = false;
  // These 19 records become rows 22 to 40. With the failure record in row 21 that makes 20 above
  // the cursor, enough to send the failed batch again. Its confirmation deletes rows 1 to 20, and
  // the recount then sends rows 21 to 40.
  record(20, 39);
  ASSERT_TRUE(settled(3));
  auto batches = recorder.batches();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_FALSE(batches[0].accepted);
  EXPECT_TRUE(batches[1].accepted);
  EXPECT_TRUE(batches[2].accepted);
  EXPECT_EQ(batches[1].tag, batches[0].tag);
  EXPECT_EQ(batches[1].logs, batches[0].logs);
  // A multiset, so a record accepted twice would count as 2 instead of vanishing.
  std::multiset<std::string> uploaded;
  for (const auto& b : batches)
    if (b.accepted) uploaded.insert(b.logs.begin(), b.logs.end());
  for (int i = 0; i < 39; ++i) EXPECT_EQ(uploaded.count("log " + std::to_string(i)), 1u) << i;
  ASSERT_EQ(uploaded.size(), 40u);  // and the failure's own record
  EXPECT_EQ(rowsInFile(), 0);
  // The key was missing until now; the first confirmed upload wrote it.
  EXPECT_EQ(base::UserDefaults::standard().stringForKey(Tallyhub::kShouldUploadKey), "open");
  EXPECT_EQ(hub_->uploadFailedTime(), 0);

  // The file is empty, so SQLite hands out ids from 1 again, below the
  // cursor: those records are still uploaded.
  record(100, 120);
  // Deleting the last rows brought the cursor down to 0, so ids 1 to 20 count as waiting. With the
  // cursor left at 40 the count would be 0 and this batch would never leave.
  ASSERT_TRUE(settled(4));
  batches = recorder.batches();
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_TRUE(batches[3].accepted);
  ASSERT_EQ(batches[3].logs.size(), 20u);
  EXPECT_EQ(batches[3].logs.front(), "log 100");
  EXPECT_EQ(rowsInFile(), 0);
}

}  // namespace
}  // namespace parlix
