/*
 * Passes analytics events and byte counts on to their receivers. The recordEvent() forms pack
 * their arguments into an Event, which forward() gives to the hook or to the matching client call.
 * The byte methods feed a traffic counter that trafficStatistics() creates on first use and whose
 * rows come back through recordEvent(). mutex_ guards the hook and the counter pointer, and is not
 * held while an event is delivered.
 */
#include "sdk/Core/Manager/AnalysisManager.h"
#include "platform/base/SharedInstance.h"

#include "sdk/Core/Manager/TrafficStatistics.h"
#include "sdk/Library/Metrova/Metrova.h"

namespace parlix {

namespace analysis_manager {

base::SharedInstance<AnalysisManager>& slot() {
  static auto& instance = base::SharedInstance<AnalysisManager>::forProcess();
  return instance;
}

}  // namespace analysis_manager

std::shared_ptr<AnalysisManager> AnalysisManager::sharedInstancePtr() { return analysis_manager::slot().get(); }

// The reference does not keep the instance alive. Code that may run across a purge should hold
// sharedInstancePtr() instead.
AnalysisManager& AnalysisManager::sharedInstance() { return *sharedInstancePtr(); }

// `old` keeps the instance alive until its counter is gone. The explicit drop matters when others
// still hold the instance, as the counter would otherwise live on with them.
void AnalysisManager::purgeSharedInstance() {
  std::shared_ptr<AnalysisManager> old = analysis_manager::slot().reset();
  if (old) old->dropTrafficStatistics();
}

void AnalysisManager::dropTrafficStatistics() {
  // Declared before the lock and so destroyed after it: if this is the last reference, the
  // counter's destructor runs with the mutex free and may call back into this object.
  std::shared_ptr<TrafficStatistics> traffic;
  std::lock_guard lock(mutex_);
  traffic.swap(trafficStatistics_);
}

std::shared_ptr<TrafficStatistics> AnalysisManager::trafficStatistics() {
  std::lock_guard lock(mutex_);
  if (!trafficStatistics_) {
    // A shared pointer in the callback would form a cycle, manager to counter to manager, and
    // neither would be freed.
    std::weak_ptr<AnalysisManager> weak = weak_from_this();
    if (weak.expired()) return nullptr;
    // Weak: tasks still queued on "writetoDB" after a purge report nowhere.
    trafficStatistics_ = TrafficStatistics::make([weak](const std::string& type, const nlohmann::json& row) {
      if (auto self = weak.lock()) self->recordEvent(type, row, 1);
    });
  }
  return trafficStatistics_;
}

void AnalysisManager::setEventHookForTesting(EventHook hook) {
  std::lock_guard lock(mutex_);
  eventHook_ = std::move(hook);
}

void AnalysisManager::forward(Event event) {
  // The hook is copied and called without the lock, because a hook that records an event or sets
  // another hook would otherwise deadlock.
  EventHook hook;
  {
    std::lock_guard lock(mutex_);
    hook = eventHook_;
  }
  if (hook) {
    hook(event);
    return;
  }
  Metrova& client = Metrova::sharedInstance();
  // The four client forms are not interchangeable. An event without segmentation can merge into a
  // pending segmented one, so an empty segmentation must not be filled in here.
  if (event.segmentation && event.sum)
    client.recordEvent(event.key, *event.segmentation, event.count, *event.sum);
  else if (event.segmentation)
    client.recordEvent(event.key, *event.segmentation, event.count);
  else if (event.sum)
    client.recordEvent(event.key, event.count, *event.sum);
  else
    client.recordEvent(event.key, event.count);
}

void AnalysisManager::recordEvent(std::string_view key, int32_t count) {
  forward(Event{std::string(key), std::nullopt, count, std::nullopt});
}

void AnalysisManager::recordEvent(std::string_view key, int32_t count, double sum) {
  forward(Event{std::string(key), std::nullopt, count, sum});
}

void AnalysisManager::recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count) {
  forward(Event{std::string(key), segmentation, count, std::nullopt});
}

void AnalysisManager::recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count,
                                  double sum) {
  forward(Event{std::string(key), segmentation, count, sum});
}

void AnalysisManager::recordAPIRequestBytes(int64_t bytes) {
  // The total is updated first and does not depend on the counter, so it stays right even when
  // trafficStatistics() gives null.
  apiRequest_ += bytes;
  if (auto traffic = trafficStatistics()) traffic->recordAPIRequestBytes(bytes);
}

void AnalysisManager::recordAPIResponseBytes(int64_t bytes) {
  apiResponse_ += bytes;
  if (auto traffic = trafficStatistics()) traffic->recordAPIResponseBytes(bytes);
}

void AnalysisManager::recordChatRequestBytes(int64_t bytes) {
  chatRequest_ += bytes;
  if (auto traffic = trafficStatistics()) traffic->recordChatRequestBytes(bytes);
}

void AnalysisManager::recordChatResponseBytes(int64_t bytes) {
  chatResponse_ += bytes;
  if (auto traffic = trafficStatistics()) traffic->recordChatResponseBytes(bytes);
}

// This method and the three below keep no total; their bytes go to the counter alone.
void AnalysisManager::recordAnalysisDataBytes(int64_t bytes) {
  if (auto traffic = trafficStatistics()) traffic->recordAnalysisDataBytes(bytes);
}

void AnalysisManager::recordImageBytes(int64_t bytes) {
  if (auto traffic = trafficStatistics()) traffic->recordImageBytes(bytes);
}

void AnalysisManager::recordThirdBytes(int64_t bytes) {
  if (auto traffic = trafficStatistics()) traffic->recordThirdBytes(bytes);
}

void AnalysisManager::recordOtherBytes(int64_t bytes) {
  if (auto traffic = trafficStatistics()) traffic->recordOtherBytes(bytes);
}

}  // namespace parlix
