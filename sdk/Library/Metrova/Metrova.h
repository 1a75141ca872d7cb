#pragma once
// The SDK's analytics client. It keeps one usage session per foreground
// period, counts named events (optionally segmented, optionally with a sum)
// and posts session and event reports, form-encoded, one at a time to
// "<analytics host>/i". Nothing is persisted.
//
// Threads: events may be recorded from any thread. Everything else (session
// time, the 60 s timer, the report queue and its exchanges) lives on the
// client's own serial queue, so one exchange is in flight at a time and the
// reports keep their order. Background and foreground arrive as the
// application's notifications, observed by name: the SDK does not link the
// UI layer.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix::base {
class Queue;
class Timer;
}  // namespace parlix::base

namespace parlix {

// The application's state notifications (posted by the UI layer's application object).
inline constexpr std::string_view kMetrovaDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view kMetrovaWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view kMetrovaWillTerminateNotification = "UIApplicationWillTerminateNotification";

// Facts about the device that go into the session-begin report. Read afresh
// for every report.
class DeviceInfo {
 public:
  static constexpr std::string_view kOsName = "iOS";

  // The per-device identifier the rest of the SDK uses; empty when there is none.
  static std::string udid();
  // The hardware machine name.
  static std::string device();
  static std::string osVersion();
  // The cellular provider's name; nothing without one.
  static std::optional<std::string> carrier();
  // Screen pixels, "<width>x<height>".
  static std::string resolution();
  static std::string locale();
  static std::string appVersion();
  // The metrics object ("_device", "_os", "_os_version", "_carrier",
  // "_network", "_resolution", "_locale", "_app_version").
  static nlohmann::json metricsJson();
  // Its compact JSON text (not yet form-encoded).
  static std::string metrics();

  // What the application knows and the SDK can't ask for itself: the main
  // screen (points and scale) and the carrier. Thread-safe.
  static void setScreen(double width, double height, double scale);
  static void setCarrier(std::optional<std::string> carrier);
};

// One pending event.
struct MetrovaEvent {
  std::string key;
  std::optional<nlohmann::json> segmentation;
  int32_t count = 0;
  double sum = 0;
  double timestamp = 0;  // seconds since 1970
};

// The pending events, in the order each was first recorded. Thread-safe.
class EventQueue {
 public:
  size_t count() const;
  // The events as compact JSON text (an array of objects: "key",
  // "segmentation" when present, "count", "sum" when above 0, "timestamp");
  // empties the list. Not yet form-encoded.
  std::string events();
  std::vector<MetrovaEvent> pending() const;

  // A recording merges into the first pending event of the same key: the
  // plain forms whatever its segmentation, the segmented forms only when the
  // segmentation is equal. Counts and sums add up; the timestamp becomes the
  // mean of the old one and now.
  void recordEvent(std::string_view key, int32_t count);
  void recordEvent(std::string_view key, int32_t count, double sum);
  void recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count);
  void recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count, double sum);

 private:
  void record(std::string_view key, const nlohmann::json* segmentation, int32_t count, double sum);

  mutable std::mutex mutex_;
  std::vector<MetrovaEvent> events_;
};

// Reports waiting to be sent, oldest first, sent one at a time. Must be used
// on the queue given to the constructor; completions come back there.
class ConnectionQueue : public std::enable_shared_from_this<ConnectionQueue> {
 public:
  static constexpr std::string_view kReportPath = "/i";
  static constexpr std::string_view kSdkVersion = "1.1";
  static constexpr double kRequestTimeout = 30;

  // Lets a report finish after the application left the foreground. The
  // application sets these hooks to its own background-task calls; without
  // them reports simply run. `begin` gets an expiry handler and returns a
  // task id (0 means none); `end` ends a task.
  using BackgroundTaskIdentifier = uint64_t;
  static constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;
  struct BackgroundTaskHooks {
    std::function<BackgroundTaskIdentifier(std::function<void()> expiry)> begin;
    std::function<void(BackgroundTaskIdentifier)> end;
  };
  static void setBackgroundTaskHooks(BackgroundTaskHooks hooks);

  explicit ConnectionQueue(std::shared_ptr<base::Queue> queue);
  ~ConnectionQueue();  // cancels an exchange in flight
  ConnectionQueue(const ConnectionQueue&) = delete;
  ConnectionQueue& operator=(const ConnectionQueue&) = delete;

  const std::string& appKey() const { return appKey_; }
  void setAppKey(std::string key) { appKey_ = std::move(key); }
  const std::string& appHost() const { return appHost_; }
  // The analytics host's base URL ("http://host[:port]", no trailing "/").
  // Reports go nowhere while it is not a valid http(s) URL. A host that is
  // unusable or does not answer is logged once until a report gets through.
  void setAppHost(std::string host) { appHost_ = std::move(host); }

  void beginSession();
  // Sends nothing of its own: the accrued time goes out with the session end.
  void updateSessionWithDuration(int32_t seconds);
  void endSessionWithDuration(int32_t seconds);
  // `eventsText`: the events JSON text as EventQueue::events() gives it.
  void recordEvents(const std::string& eventsText);
  // Sends the oldest report when nothing is in flight.
  void tick();

  const std::deque<std::string>& pendingReports() const { return queue_; }
  bool isSending() const { return inFlight_; }

 private:
  // "app_key=..&device_id=..&timestamp=.." and the given parameters, plus
  // "&uid=.." when a user is signed in; every value form-encoded.
  std::string makeBody(std::vector<std::pair<std::string, std::string>> params) const;
  void append(std::string body);
  void finished(uint64_t exchange, bool delivered);
  void endBackgroundTask();

  std::shared_ptr<base::Queue> workQueue_;
  std::deque<std::string> queue_;
  std::string appKey_;
  std::string appHost_;
  bool inFlight_ = false;
  // The outage last logged, so each is logged once, not every minute, until
  // a report gets through.
  enum class Outage { None, HostUnusable, NoAnswer };
  Outage outage_ = Outage::None;
  uint64_t exchange_ = 0;  // counts started exchanges; identifies the one in flight
  uint64_t requestId_ = 0;
  BackgroundTaskIdentifier bgTask_ = kInvalidBackgroundTask;
};

class Metrova : public std::enable_shared_from_this<Metrova> {
 public:
  static constexpr double kTimerInterval = 60;
  // Pending distinct events that make an events report at once.
  static constexpr size_t kFlushCount = 10;

  // The client, created and started (analytics key and host of that moment)
  // on first use.
  static Metrova& sharedInstance();
  static std::shared_ptr<Metrova> sharedInstancePtr();
  // Stops it (tests and the SDK's teardown); the next use starts a new one.
  static void purgeSharedInstance();

  // A client that observes the application's notifications but has not
  // started; `queue` is where it works (a new serial queue when null).
  static std::shared_ptr<Metrova> make(std::shared_ptr<base::Queue> queue = nullptr);
  ~Metrova();
  Metrova(const Metrova&) = delete;
  Metrova& operator=(const Metrova&) = delete;

  // Starts the 60 s timer and the first session.
  void start(const std::string& key, const std::string& host);

  // Any thread. Reaching kFlushCount pending events queues an events report.
  void recordEvent(std::string_view key, int32_t count);
  void recordEvent(std::string_view key, int32_t count, double sum);
  void recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count);
  void recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count, double sum);

  // The timer step, the background and foreground steps, termination. Run
  // on queue(); the notification callbacks hop there.
  void onTimer();
  void suspend();
  void resume();
  void exit();
  void didEnterBackgroundCallBack();
  void willEnterForegroundCallBack();
  void willTerminateCallBack();

  std::shared_ptr<base::Queue> queue() const { return queue_; }
  EventQueue& eventQueue() { return eventQueue_; }
  ConnectionQueue& connectionQueue() { return *connectionQueue_; }
  bool isSuspended() const { return isSuspended_; }
  // Session seconds accrued since the session began and not yet reported.
  double unsentSessionLength() const { return unsentSessionLength_; }

 private:
  explicit Metrova(std::shared_ptr<base::Queue> queue);
  void observe();
  void flushIfFull();
  void accrue();

  std::shared_ptr<base::Queue> queue_;
  EventQueue eventQueue_;
  std::shared_ptr<ConnectionQueue> connectionQueue_;
  std::shared_ptr<base::Timer> timer_;
  std::vector<uint64_t> observations_;
  double unsentSessionLength_ = 0;
  double lastTime_ = 0;  // monotonic seconds
  bool isSuspended_ = false;
};

}  // namespace parlix
