/*
 * Counts transferred bytes per day in a SQLite table, with one row for wifi and one for mobile,
 * and hands finished days to a report callback. Callers on any thread only take the day and the
 * network kind; the database work runs on one serial queue, so writes and the report do not
 * overlap. The first counted bytes also start the check for earlier days, whose rows are reported
 * and then deleted. A mutex guards the flag that lets this check be queued once.
 */
#include "sdk/Core/Manager/TrafficStatistics.h"

#include <nlohmann/json.hpp>

#include <array>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/StatisticsDatabase.h"

namespace parlix {

namespace traffic_statistics {

// Indexed by the Column value, as is the list of update statements below, so both lists and the
// enum must keep the same order. The names also serve as JSON keys and, with a colon in front, as
// the insert's parameters.
constexpr std::array<std::string_view, 8> kCounterColumns = {
    "api_request", "api_response", "chat_request", "chat_response", "stat", "img", "thirdparty", "others"};

// Column names are never taken from outside: they come from this fixed list,
// and the counts, day and type are bound.
constexpr std::array<std::string_view, 8> kUpdateStatements = {
    "UPDATE Traffic SET api_request = api_request + ?, total = total + ? where type = ? and date = ?",
    "UPDATE Traffic SET api_response = api_response + ?, total = total + ? where type = ? and date = ?",
    "UPDATE Traffic SET chat_request = chat_request + ?, total = total + ? where type = ? and date = ?",
    "UPDATE Traffic SET chat_response = chat_response + ?, total = total + ? where type = ? and date = ?",
    "UPDATE Traffic SET stat = stat + ?, total = total + ? where type = ? and date = ?",
    "UPDATE Traffic SET img = img + ?, total = total + ? where type = ? and date = ?",
    "UPDATE Traffic SET thirdparty = thirdparty + ?, total = total + ? where type = ? and date = ?",
    "UPDATE Traffic SET others = others + ?, total = total + ? where type = ? and date = ?",
};

constexpr std::string_view kSelectDay = "SELECT * FROM Traffic where date = ? and type = ?";
constexpr std::string_view kInsertDay =
    "INSERT INTO Traffic (type,date,api_request,api_response,chat_request,chat_response,stat,img,thirdparty,"
    "others,total) values (:type,:date,:api_request,:api_response,:chat_request,:chat_response,:stat,:img,"
    ":thirdparty,:others,:total)";
// The comparison is strict, so rows of the given day itself are neither reported nor deleted while
// they may still grow.
constexpr std::string_view kSelectBefore = "SELECT * from Traffic where date < ?";
constexpr std::string_view kDeleteBefore = "DELETE from Traffic where date < ?";

int64_t todayKey() {
  // CoreHelper::today() is always eight digits.
  return std::stoll(CoreHelper::today());
}

}  // namespace traffic_statistics

std::string_view TrafficStatistics::columnName(Column column) { return traffic_statistics::kCounterColumns[size_t(column)]; }

// The queued work calls shared_from_this(), which needs an object owned by a shared_ptr, as this
// one is.
std::shared_ptr<TrafficStatistics> TrafficStatistics::make(DayReport report) {
  return std::make_shared<TrafficStatistics>(std::move(report));
}

TrafficStatistics::TrafficStatistics(DayReport report)
    : report_(std::move(report)), writeQueue_(base::SerialQueue::make(std::string(kQueueName))) {}

std::string TrafficStatistics::databasePath() { return StatisticsDatabase::pathInDocuments(kDatabaseFileName); }

bool TrafficStatistics::hasCheckUpload() const {
  std::lock_guard lock(mutex_);
  return hasCheckUpload_;
}

// Builds the JSON form of an untouched day: the type, today's key, and zero for the total and for
// each counter column.
nlohmann::json TrafficStatistics::defaultTodayfor(std::string_view type) {
  nlohmann::json row = {{"type", std::string(type)}, {"date", traffic_statistics::todayKey()}, {"total", 0}};
  for (std::string_view column : traffic_statistics::kCounterColumns) row[std::string(column)] = 0;
  return row;
}

void TrafficStatistics::updateWithType(Column column, int64_t bytes) {
  std::optional<std::string> netState = CoreManager::sharedInstance().netState();
  // Without a known network the bytes fit neither row and are dropped, and so are zero or negative
  // counts.
  if (!netState || bytes <= 0) return;
  bool check = false;
  {
    std::lock_guard lock(mutex_);
    // Only a first look: two threads can both see false here, and checkForUpload() tests the flag
    // again under the lock before it queues anything.
    check = !hasCheckUpload_;
  }
  // Queued ahead of this write, so finished days go out before today's first bytes.
  if (check) checkForUpload();
  // A network state other than the wifi one is counted as mobile.
  writeToDB(column, bytes, *netState == kWifiNetState);
}

void TrafficStatistics::checkForUpload() {
  {
    std::lock_guard lock(mutex_);
    if (hasCheckUpload_) return;
    // Set when the check is queued, not when it is done, so calls made in the meantime do not
    // queue a second one.
    hasCheckUpload_ = true;
  }
  int64_t day = traffic_statistics::todayKey();
  auto self = shared_from_this();
  // The day is fixed before queuing: if midnight passes while the block waits, the day that has
  // just ended is not taken as finished. The captured pointer keeps the object alive until the
  // block has run.
  writeQueue_->async([self, day] { self->reportDaysBefore(day); });
}

void TrafficStatistics::writeToDB(Column column, int64_t bytes, bool isWifi) {
  // The day is taken when the bytes moved, not when the queue gets to them.
  int64_t day = traffic_statistics::todayKey();
  auto self = shared_from_this();
  writeQueue_->async([self, column, bytes, isWifi, day] { self->writeDay(column, bytes, isWifi, day); });
}

void TrafficStatistics::writeDay(Column column, int64_t bytes, bool isWifi, int64_t day) {
  // Opened for each write and closed on return, so a file that turns out damaged is replaced at
  // the next write.
  std::unique_ptr<SQLite::Database> db = StatisticsDatabase::open(databasePath(), kCreateTable);
  if (!db) {
    PLX_LOG_WARN("database open failed");
    return;
  }
  // A failed statement loses its part only; the next one still runs.
  for (std::string_view type : {kTypeWifi, kTypeMobile}) {
    try {
      SQLite::Statement select(*db, std::string(traffic_statistics::kSelectDay));
      select.bind(1, day);
      select.bind(2, std::string(type));
      // The row of this day and type exists already; inserting another would make the update below
      // count the bytes twice.
      if (select.executeStep()) continue;
      SQLite::Statement insert(*db, std::string(traffic_statistics::kInsertDay));
      insert.bind(":type", std::string(type));
      insert.bind(":date", day);
      for (std::string_view name : traffic_statistics::kCounterColumns) insert.bind(":" + std::string(name), int64_t(0));
      insert.bind(":total", int64_t(0));
      insert.exec();
    } catch (const std::exception& e) {
      PLX_LOG_WARN("traffic row of {} not created: {}", type, e.what());
    }
  }
  try {
    // 500 wifi bytes for img add 500 to img and 500 to total in the day's wifi row. The amount is
    // bound twice, so the total stays the sum of the counters.
    SQLite::Statement update(*db, std::string(traffic_statistics::kUpdateStatements[size_t(column)]));
    update.bind(1, bytes);
    update.bind(2, bytes);
    update.bind(3, std::string(isWifi ? kTypeWifi : kTypeMobile));
    update.bind(4, day);
    update.exec();
  } catch (const std::exception& e) {
    PLX_LOG_WARN("traffic not counted: {}", e.what());
  }
}

void TrafficStatistics::reportDaysBefore(int64_t day) {
  std::unique_ptr<SQLite::Database> db = StatisticsDatabase::open(databasePath(), kCreateTable);
  if (!db) {
    PLX_LOG_WARN("database open failed");
    return;
  }
  // Rows are gathered in full before the first one is reported, so a read that fails halfway
  // reports nothing and deletes nothing.
  std::vector<std::pair<std::string, nlohmann::json>> rows;
  try {
    SQLite::Statement select(*db, std::string(traffic_statistics::kSelectBefore));
    select.bind(1, day);
    while (select.executeStep()) {
      nlohmann::json row = nlohmann::json::object();
      for (int i = 0; i < select.getColumnCount(); ++i)
        row[select.getColumnName(i)] = StatisticsDatabase::columnValue(select.getColumn(i));
      // A missing or non-text type becomes an empty string, and the row is still reported. It is
      // read before the row is moved away on the next line.
      std::string type = row.value("type", nlohmann::json()).is_string() ? row["type"].get<std::string>() : "";
      rows.emplace_back(std::move(type), std::move(row));
    }
  } catch (const std::exception& e) {
    PLX_LOG_WARN("finished traffic days not read: {}", e.what());
    // Nothing is deleted that was not reported.
    return;
  }
  for (const auto& [type, row] : rows) {
    // Runs on the write queue, so counts queued meanwhile wait until the callback returns.
    if (report_) report_(type, row);
  }
  try {
    // Deleting comes after reporting: if the process ends in between, the days are reported again
    // rather than lost. The same bound day is used as in the select, and no write of this object
    // can come between the two on the serial queue.
    SQLite::Statement remove(*db, std::string(traffic_statistics::kDeleteBefore));
    remove.bind(1, day);
    remove.exec();
  } catch (const std::exception& e) {
    PLX_LOG_WARN("finished traffic days not deleted: {}", e.what());
  }
}

}  // namespace parlix
