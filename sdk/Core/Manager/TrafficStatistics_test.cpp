/*
 * Checks the per-day traffic counts from the outside: bytes go in through the AnalysisManager
 * facade, and the results are read back from the database file with a separate read-only
 * connection. Writes are queued, so each test calls runUntilIdle() before it looks at rows, files
 * or events. The fixture keeps the simulated clock, a sandbox and the captured events. Purging
 * AnalysisManager and hooking it again stands for a new run of the application, while CoreManager
 * and its network kind stay as they are.
 */
#include "sdk/Core/Manager/TrafficStatistics.h"

#include <filesystem>
#include <fstream>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {
namespace traffic_statistics_test {

using Json = nlohmann::json;
using Event = AnalysisManager::Event;

// Seconds in a day. One advance from noon lands on the next noon, so today() moves by exactly one
// day.
constexpr double kDay = 86400;

// env_ is declared first and so destroyed last, after the sandbox and the event list that queued
// work may still use.
class TrafficStatisticsTest : public ::testing::Test {
 protected:
  // Both singletons outlive a test, so they are purged here as well as in TearDown; a network kind
  // or a finished upload check left by another test would change what gets counted or reported.
  void SetUp() override {
    // Noon, so that whole-day steps never land near a midnight.
    env_.setWallClock(base::test::TaskEnvironment::kDefaultWallStart + 12 * 3600);
    CoreManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    hookFacade();
  }

  // The queue is drained before the purge because the hook installed by hookFacade() writes into
  // events_, which must still exist when the last queued report arrives.
  void TearDown() override {
    env_.runUntilIdle();
    AnalysisManager::purgeSharedInstance();
    CoreManager::purgeSharedInstance();
  }

  // The facade as a new run of the application would create it.
  void hookFacade() {
    // The hook belongs to the current AnalysisManager instance, so it has to be installed again
    // after each purge; otherwise the new instance's events would not reach events_.
    AnalysisManager::sharedInstance().setEventHookForTesting([this](const Event& e) { events_.push_back(e); });
  }

  static void setNet(std::optional<std::string> net) { CoreManager::sharedInstance().setNetState(std::move(net)); }
  static int64_t today() { return std::stoll(CoreHelper::today()); }

  // Every row, ordered by day and type.
  static std::vector<Json> rows() {
    std::vector<Json> out;
    // Opening read-only makes a missing file throw instead of creating an empty database, so a
    // test that expects rows fails when nothing was written.
    SQLite::Database db(TrafficStatistics::databasePath(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT * FROM Traffic ORDER BY date, type");
    while (q.executeStep()) {
      Json row;
      for (int i = 0; i < q.getColumnCount(); ++i) {
        const SQLite::Column c = q.getColumn(i);
        // Text columns become JSON strings and the others 64-bit integers. A NULL would read as 0
        // here, so this helper cannot tell the two apart.
        row[q.getColumnName(i)] = c.isText() ? Json(c.getString()) : Json(c.getInt64());
      }
      out.push_back(row);
    }
    return out;
  }

  static Json row(int64_t day, std::string_view type) {
    for (const Json& r : rows())
      if (r["date"] == day && r["type"] == type) return r;
    // A missing row comes back as JSON null. Indexing that null by a column name gives null again,
    // which equals no number, so even a comparison with 0 proves that the row exists.
    return nullptr;
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::vector<Event> events_;
};

TEST_F(TrafficStatisticsTest, CountsNothingWhileTheNetworkKindIsUnknownOrTheCountIsNotPositive) {
  AnalysisManager& stats = AnalysisManager::sharedInstance();
  stats.recordAPIRequestBytes(100);
  env_.runUntilIdle();
  // The flag is still false because bytes of an unknown network kind are dropped before the
  // once-per-object check is reached; the check is left for the first traffic that counts.
  EXPECT_FALSE(stats.trafficStatistics()->hasCheckUpload()) << "no check before a network kind is known";
  EXPECT_FALSE(std::filesystem::exists(TrafficStatistics::databasePath()));

  setNet("WiFi");
  stats.recordChatRequestBytes(0);
  stats.recordChatResponseBytes(-5);
  env_.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(TrafficStatistics::databasePath()));
  // The process totals the connection reads are kept apart from the day rows.
  EXPECT_EQ(stats.apiRequestBytes(), 100);
}

TEST_F(TrafficStatisticsTest, BytesGoToTheRowOfTheCurrentNetworkKind) {
  // Powers of two: the sums show exactly which kinds went where.
  const struct {
    std::string net;
    int64_t bytes;
  } cases[] = {{"WiFi", 1}, {"WWAN", 2}, {"3G", 4}, {"2G", 8}, {"", 16}, {"wifi", 32}};
  // Only the exact text "WiFi" reaches the Wi-Fi row, which gets 1. Lower-case "wifi" and the
  // empty text count as mobile, which gets 2 + 4 + 8 + 16 + 32 = 62.
  for (const auto& c : cases) {
    setNet(c.net);
    AnalysisManager::sharedInstance().recordAPIRequestBytes(c.bytes);
  }
  env_.runUntilIdle();

  std::vector<Json> all = rows();
  ASSERT_EQ(all.size(), 2u) << "one row per type and day";
  Json wifi = row(today(), TrafficStatistics::kTypeWifi);
  Json mobile = row(today(), TrafficStatistics::kTypeMobile);
  ASSERT_TRUE(wifi.is_object() && mobile.is_object());
  EXPECT_EQ(wifi["api_request"], 1);
  EXPECT_EQ(wifi["total"], 1);
  EXPECT_EQ(mobile["api_request"], 2 + 4 + 8 + 16 + 32);
  EXPECT_EQ(mobile["total"], 2 + 4 + 8 + 16 + 32);
  for (const char* other : {"api_response", "chat_request", "chat_response", "stat", "img", "thirdparty", "others"}) {
    EXPECT_EQ(wifi[other], 0) << other;
    EXPECT_EQ(mobile[other], 0) << other;
  }
}

TEST_F(TrafficStatisticsTest, EachRecordOperationCountsItsOwnColumn) {
  using Record = void (AnalysisManager::*)(int64_t);
  // Each operation has its own prime, so bytes put in a neighbour's column show up as a wrong
  // number. Every amount is recorded twice, which makes 2 * 98 = 196 in total.
  const struct {
    Record record;
    const char* column;
    int64_t bytes;
  } cases[] = {
      {&AnalysisManager::recordAPIRequestBytes, "api_request", 3},
      {&AnalysisManager::recordAPIResponseBytes, "api_response", 5},
      {&AnalysisManager::recordChatRequestBytes, "chat_request", 7},
      {&AnalysisManager::recordChatResponseBytes, "chat_response", 11},
      {&AnalysisManager::recordAnalysisDataBytes, "stat", 13},
      {&AnalysisManager::recordImageBytes, "img", 17},
      {&AnalysisManager::recordThirdBytes, "thirdparty", 19},
      {&AnalysisManager::recordOtherBytes, "others", 23},
  };
  setNet("WiFi");
  int64_t total = 0;
  for (const auto& c : cases) {
    (AnalysisManager::sharedInstance().*c.record)(c.bytes);
    (AnalysisManager::sharedInstance().*c.record)(c.bytes);  // adds up
    total += 2 * c.bytes;
  }
  env_.runUntilIdle();
  Json wifi = row(today(), TrafficStatistics::kTypeWifi);
  ASSERT_TRUE(wifi.is_object());
  for (const auto& c : cases) EXPECT_EQ(wifi[c.column], 2 * c.bytes) << c.column;
  EXPECT_EQ(wifi["total"], total);
  // Only Wi-Fi traffic was recorded, yet the mobile row must exist with zeros: the first write of
  // a day creates the rows of both types.
  EXPECT_EQ(row(today(), TrafficStatistics::kTypeMobile)["total"], 0);
}

TEST_F(TrafficStatisticsTest, FinishedDaysAreReportedOnceByTheNextRunAndDeleted) {
  setNet("WiFi");
  AnalysisManager::sharedInstance().recordAPIRequestBytes(100);
  AnalysisManager::sharedInstance().recordChatResponseBytes(50);
  setNet("WWAN");
  AnalysisManager::sharedInstance().recordChatRequestBytes(30);
  env_.runUntilIdle();
  const int64_t day1 = today();
  EXPECT_TRUE(events_.empty()) << "no finished day yet";

  // Past midnight in the same run: new rows, but nothing reported.
  env_.advance(kDay);
  const int64_t day2 = today();
  ASSERT_NE(day1, day2);
  // The check for finished days already ran with the first bytes of day 1 and runs once per
  // object, so this write adds two rows for day 2 and leaves those of day 1 unreported.
  AnalysisManager::sharedInstance().recordChatRequestBytes(9);
  env_.runUntilIdle();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_EQ(row(day2, TrafficStatistics::kTypeMobile)["chat_request"], 9);

  // A later run on a later day: its first counted traffic reports both days.
  AnalysisManager::purgeSharedInstance();
  hookFacade();
  env_.advance(kDay);
  const int64_t day3 = today();
  setNet("WiFi");
  AnalysisManager::sharedInstance().recordAPIResponseBytes(5);
  env_.runUntilIdle();

  // Two finished days with two types each make four events, including the day 2 Wi-Fi row that
  // holds only zeros.
  ASSERT_EQ(events_.size(), 4u);
  // Keyed by day and type, so the checks below do not depend on the order in which the events
  // arrive.
  std::map<std::pair<int64_t, std::string>, Json> reported;
  for (const Event& e : events_) {
    EXPECT_EQ(e.count, 1);
    EXPECT_FALSE(e.sum.has_value());
    ASSERT_TRUE(e.segmentation.has_value());
    const Json& seg = *e.segmentation;
    EXPECT_EQ(seg["type"], e.key);
    // ID, type and date, the eight categories and the total make 12 columns.
    EXPECT_EQ(seg.size(), 12u) << "the whole row: " << seg.dump();
    EXPECT_TRUE(seg.contains("ID"));
    reported[{seg["date"].get<int64_t>(), e.key}] = seg;
  }
  auto at = [&](int64_t day, const std::string& type) { return reported[{day, type}]; };
  EXPECT_EQ(at(day1, "traffic_wifi")["api_request"], 100);
  EXPECT_EQ(at(day1, "traffic_wifi")["chat_response"], 50);
  EXPECT_EQ(at(day1, "traffic_wifi")["total"], 150);
  EXPECT_EQ(at(day1, "traffic_mobile")["chat_request"], 30);
  EXPECT_EQ(at(day2, "traffic_mobile")["total"], 9);
  EXPECT_EQ(at(day2, "traffic_wifi")["total"], 0);

  // Only today's rows stay, with today's bytes added after the report.
  std::vector<Json> left = rows();
  ASSERT_EQ(left.size(), 2u);
  for (const Json& r : left) EXPECT_EQ(r["date"], day3);
  EXPECT_EQ(row(day3, TrafficStatistics::kTypeWifi)["api_response"], 5);

  // Once reported, never again.
  AnalysisManager::purgeSharedInstance();
  hookFacade();
  AnalysisManager::sharedInstance().recordAPIResponseBytes(1);
  env_.runUntilIdle();
  EXPECT_EQ(events_.size(), 4u);
}

TEST_F(TrafficStatisticsTest, WritesQueuedBeforeAPurgeLandAndANewFacadeReopensTheDatabase) {
  setNet("3G");
  AnalysisManager::sharedInstance().recordChatRequestBytes(40);
  // The old object's write is still queued when its owner goes. The 40 bytes must land all the
  // same and the new instance must add its 2 to the same row, giving 42.
  AnalysisManager::purgeSharedInstance();  // before "writetoDB" ran
  hookFacade();
  AnalysisManager::sharedInstance().recordChatRequestBytes(2);
  env_.runUntilIdle();
  EXPECT_EQ(row(today(), TrafficStatistics::kTypeMobile)["chat_request"], 42);
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_TRUE(events_.empty());
}

TEST_F(TrafficStatisticsTest, ADamagedDatabaseFileIsStartedAfresh) {
  {
    std::ofstream out(TrafficStatistics::databasePath(), std::ios::binary);
    // 4096 bytes of 'x' do not begin with the SQLite file header, so the file exists but cannot be
    // used as a database.
    out << std::string(4096, 'x');
  }
  setNet("WiFi");
  AnalysisManager::sharedInstance().recordOtherBytes(12);
  env_.runUntilIdle();
  EXPECT_EQ(row(today(), TrafficStatistics::kTypeWifi)["others"], 12);
  EXPECT_TRUE(events_.empty());
}

TEST_F(TrafficStatisticsTest, ADatabaseThatCannotBeOpenedLosesTheBytesWithoutHarm) {
  // A directory in the file's place makes the open fail, and unlike a damaged file it must not be
  // deleted to make room.
  std::filesystem::create_directory(TrafficStatistics::databasePath());
  setNet("WiFi");
  AnalysisManager::sharedInstance().recordOtherBytes(12);
  env_.runUntilIdle();
  EXPECT_TRUE(std::filesystem::is_directory(TrafficStatistics::databasePath())) << "not removed";

  std::filesystem::remove(TrafficStatistics::databasePath());
  // The failed write must not block later ones. The result is 3 and not 15, because the first 12
  // bytes were dropped rather than kept for another try.
  AnalysisManager::sharedInstance().recordOtherBytes(3);
  env_.runUntilIdle();
  EXPECT_EQ(row(today(), TrafficStatistics::kTypeWifi)["others"], 3);
}

}  // namespace
}  // namespace parlix
