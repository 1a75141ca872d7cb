#pragma once
// The SDK's single statistics entry. Analytics events go to the analytics
// client Metrova (or to the event hook, when one is set); byte counts go to
// the traffic counter, which keeps them per day and network kind in
// "traffic.db" and reports finished days as events through this facade.
// The facade also keeps process-wide totals of the four channel and HTTP
// counts, whatever the network kind.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace parlix {

class TrafficStatistics;

class AnalysisManager : public std::enable_shared_from_this<AnalysisManager> {
 public:
  // One recorded event as the facade hands it on.
  struct Event {
    std::string key;
    std::optional<nlohmann::json> segmentation;  // the segmented forms only
    int32_t count = 0;
    std::optional<double> sum;  // the forms with a sum only
    bool operator==(const Event&) const = default;
  };
  // Receives every event instead of the analytics client (tests, tools).
  using EventHook = std::function<void(const Event&)>;

  static AnalysisManager& sharedInstance();
  static AnalysisManager& shareInstance() { return sharedInstance(); }
  static std::shared_ptr<AnalysisManager> sharedInstancePtr();
  // Drops the traffic counter, then the instance (the SDK's teardown).
  static void purgeSharedInstance();

  AnalysisManager() = default;
  virtual ~AnalysisManager() = default;
  AnalysisManager(const AnalysisManager&) = delete;
  AnalysisManager& operator=(const AnalysisManager&) = delete;

  // --- Events ---------------------------------------------------------------
  virtual void recordEvent(std::string_view key, int32_t count);
  virtual void recordEvent(std::string_view key, int32_t count, double sum);
  virtual void recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count);
  virtual void recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count, double sum);

  // While set, events go to `hook` and not to the analytics client.
  void setEventHookForTesting(EventHook hook);

  // --- Traffic (bytes) ------------------------------------------------------
  // SDK HTTP requests sent / responses received.
  virtual void recordAPIRequestBytes(int64_t bytes);
  virtual void recordAPIResponseBytes(int64_t bytes);
  // Written to / read from the gateway channel.
  virtual void recordChatRequestBytes(int64_t bytes);
  virtual void recordChatResponseBytes(int64_t bytes);
  // Analytics uploads, images, other services, anything else.
  virtual void recordAnalysisDataBytes(int64_t bytes);
  virtual void recordImageBytes(int64_t bytes);
  virtual void recordThirdBytes(int64_t bytes);
  virtual void recordOtherBytes(int64_t bytes);

  // The traffic counter, created on first use. Null for an instance not
  // held by a shared_ptr.
  std::shared_ptr<TrafficStatistics> trafficStatistics();

  // Totals since this instance was created.
  int64_t apiRequestBytes() const { return apiRequest_.load(); }
  int64_t apiResponseBytes() const { return apiResponse_.load(); }
  int64_t chatRequestBytes() const { return chatRequest_.load(); }
  int64_t chatResponseBytes() const { return chatResponse_.load(); }

 private:
  void forward(Event event);
  void dropTrafficStatistics();

  std::atomic<int64_t> apiRequest_{0};
  std::atomic<int64_t> apiResponse_{0};
  std::atomic<int64_t> chatRequest_{0};
  std::atomic<int64_t> chatResponse_{0};

  std::mutex mutex_;
  std::shared_ptr<TrafficStatistics> trafficStatistics_;
  EventHook eventHook_;
};

}  // namespace parlix
