#pragma once
// The SDK's log-upload client. Diagnostic records go into "tallyhub.db" in
// Documents and are posted in batches of 20 (oldest first, form-encoded as
// "s=<json>") to the log host's report URL. Two failed uploads in a row
// switch uploading off for a day (user defaults "shouldUpload" /
// "lastUploadTime"); a successful upload switches it on again.
//
// One batch is in flight at a time. The cursor (tagUpload) moves past each
// batch when it is read, and the next upload waits until 20 records have come
// in above it. A batch's records are deleted only when the host confirms that
// batch; a failed batch is read again (the same records, the same tag) as the
// next upload the switch allows, ahead of newer records, and no record of a
// confirmed batch is ever sent again. So a failed upload is not followed at
// once by another one because of its own failure record.
//
// Threads: recordlog() may be called from any thread; it hops to the
// client's serial queue, where everything else runs (call the other
// operations there; upload completions arrive there too).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix::base {
class Queue;
}

namespace parlix {

class Tallyhub : public std::enable_shared_from_this<Tallyhub> {
 public:
  static constexpr std::string_view kDatabaseFileName = "tallyhub.db";
  static constexpr std::string_view kShouldUploadKey = "shouldUpload";
  static constexpr std::string_view kLastUploadTimeKey = "lastUploadTime";
  static constexpr std::string_view kUploadOpen = "open";
  static constexpr std::string_view kUploadOff = "off";
  static constexpr std::string_view kSuccessCode = "10000";
  static constexpr int32_t kBatchSize = 20;
  static constexpr int64_t kOffInterval = 86400;
  static constexpr int32_t kFailuresToSwitchOff = 2;
  static constexpr double kRequestTimeout = 60;
  // Longest reply text kept in a failure record.
  static constexpr size_t kMaxReplyInRecord = 1024;

  static Tallyhub& sharedInstance();
  static std::shared_ptr<Tallyhub> sharedInstancePtr();
  // Drops the client and cancels its upload in flight.
  static void purgeSharedInstance();

  // A client working on `queue` (a new serial queue when null).
  static std::shared_ptr<Tallyhub> make(std::shared_ptr<base::Queue> queue = nullptr);
  ~Tallyhub();
  Tallyhub(const Tallyhub&) = delete;
  Tallyhub& operator=(const Tallyhub&) = delete;

  // "<Documents>/tallyhub.db".
  static std::string databasePath();

  // Any thread. Stores one record ("uid", "platform", "net", "log", "time",
  // "sdk", "cli", "ext"); dropped while no client version is set.
  // `extension`: an object, or null for none.
  void recordlog(std::string message, nlohmann::json extension = nullptr);

  // Where batches go: CoreHelper::tallyhubUrl() unless set here (tests point
  // it at a local server; an empty text goes back to the default). Only
  // http(s) URLs with a host are used. Any thread.
  void setReportUrl(std::string url);
  std::string reportUrl() const;

  // --- On queue() ---
  int32_t recordCount() const { return recordCount_; }
  // Stores the count, then sends a batch when allowed.
  void setRecordCount(int32_t count);
  // 20 or more records waiting, no batch in flight, and the switch allows it.
  bool isSendRequest() const;
  // "shouldUpload" reads "open".
  static bool checkUploadOpenOrOff();
  // No "lastUploadTime", or a day has passed since it.
  static bool checkUploadTimeInterval();

  // The next batch's body ("s=" and the form-encoded JSON): the failed batch
  // waiting to be sent again, else the (at most 20) oldest records above the
  // cursor, which then moves past them; nothing when there are no records.
  std::optional<std::string> getDBRecord();
  void sendRequest(const base::Data& body);
  // The upload's outcome: `statusCode` 0 without a response.
  void receiveResponse(int statusCode, const base::Data& data, const std::optional<base::Error>& error);
  void sendRequestFailed(int statusCode, std::optional<std::string> responseJson);

  void insertDBRecord(const nlohmann::json& record);
  void deleteDBRecord(const std::vector<std::string>& ids);
  // Records above the cursor.
  int32_t countDBRecord();

  int32_t uploadFailedTime() const { return uploadFailedTime_; }
  int64_t tagUpload() const { return tagUpload_; }
  bool isUploading() const { return inFlightTag_.has_value(); }
  // Scrambles stored records with CryptUtil; off unless set.
  void setEncryptRecord(bool on) { isEncryptRecord_ = on; }

  std::shared_ptr<base::Queue> queue() const { return queue_; }

 private:
  explicit Tallyhub(std::shared_ptr<base::Queue> queue);
  // Ends the batch in flight: forgotten when confirmed, kept to be sent again
  // otherwise.
  void finishBatch(bool confirmed);

  std::shared_ptr<base::Queue> queue_;
  std::string iosVersion_;
  std::string deviceModal_;
  std::string sdkVersion_;
  std::string clientVersion_;
  std::string udid_;
  mutable std::mutex urlMutex_;
  std::string reportUrlOverride_;
  bool isEncryptRecord_ = false;
  int32_t uploadFailedTime_ = 0;
  // Highest id read into a batch. Every record at or below it is in flight,
  // waiting to be sent again, or deleted.
  int64_t tagUpload_ = 0;
  std::map<std::string, std::vector<std::string>> tagDictionary_;
  std::optional<std::string> inFlightTag_;
  // The failed batch that goes out before any newer one.
  std::optional<std::string> retryTag_;
  uint64_t requestId_ = 0;
  int32_t recordCount_ = 0;
};

}  // namespace parlix
