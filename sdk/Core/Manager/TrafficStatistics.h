#pragma once
// Bytes the SDK moves, counted per day, per category and per network kind
// (Wi-Fi or mobile) in "traffic.db". Every database access runs in call
// order on the serial queue "writetoDB". The first counted traffic of a run
// reports each finished day once, through the report callback, and deletes
// it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

namespace base {
class SerialQueue;
}

class TrafficStatistics : public std::enable_shared_from_this<TrafficStatistics> {
 public:
  static constexpr std::string_view kQueueName = "writetoDB";
  static constexpr std::string_view kDatabaseFileName = "traffic.db";
  static constexpr std::string_view kTypeWifi = "traffic_wifi";
  static constexpr std::string_view kTypeMobile = "traffic_mobile";
  // The network kind text that counts as Wi-Fi; every other known kind,
  // including the empty text (not reachable), counts as mobile.
  static constexpr std::string_view kWifiNetState = "WiFi";

  static constexpr std::string_view kCreateTable =
      "CREATE TABLE IF NOT EXISTS Traffic (ID INTEGER PRIMARY KEY,type text,date integer,api_request "
      "long,api_response long,chat_request long,chat_response long,stat long,img long,thirdparty long,others "
      "long,total long)";

  // The counted categories, one column each.
  enum class Column { apiRequest, apiResponse, chatRequest, chatResponse, stat, img, thirdparty, others };
  static std::string_view columnName(Column column);

  // Receives each finished day's row (every column by name, "ID" included)
  // with the row's type as the event key. Called on "writetoDB".
  using DayReport = std::function<void(const std::string& type, const nlohmann::json& row)>;

  static std::shared_ptr<TrafficStatistics> make(DayReport report);
  explicit TrafficStatistics(DayReport report);
  TrafficStatistics(const TrafficStatistics&) = delete;
  TrafficStatistics& operator=(const TrafficStatistics&) = delete;

  void recordAPIRequestBytes(int64_t bytes) { updateWithType(Column::apiRequest, bytes); }
  void recordAPIResponseBytes(int64_t bytes) { updateWithType(Column::apiResponse, bytes); }
  void recordChatRequestBytes(int64_t bytes) { updateWithType(Column::chatRequest, bytes); }
  void recordChatResponseBytes(int64_t bytes) { updateWithType(Column::chatResponse, bytes); }
  void recordAnalysisDataBytes(int64_t bytes) { updateWithType(Column::stat, bytes); }
  void recordImageBytes(int64_t bytes) { updateWithType(Column::img, bytes); }
  void recordThirdBytes(int64_t bytes) { updateWithType(Column::thirdparty, bytes); }
  void recordOtherBytes(int64_t bytes) { updateWithType(Column::others, bytes); }

  // Counts `bytes` in today's row of the current network kind. Nothing is
  // counted while the network kind is unknown or the count is not positive.
  // Any thread.
  void updateWithType(Column column, int64_t bytes);
  // Queues the report of finished days (once per object).
  void checkForUpload();
  // Queues the write of `bytes` into today's row.
  void writeToDB(Column column, int64_t bytes, bool isWifi);

  // Today's zeroed row of `type`: every column but "ID".
  static nlohmann::json defaultTodayfor(std::string_view type);

  bool hasCheckUpload() const;
  static std::string databasePath();

 private:
  void writeDay(Column column, int64_t bytes, bool isWifi, int64_t day);
  void reportDaysBefore(int64_t day);

  DayReport report_;
  std::shared_ptr<base::SerialQueue> writeQueue_;
  mutable std::mutex mutex_;
  bool hasCheckUpload_ = false;
};

}  // namespace parlix
