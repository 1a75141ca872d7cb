#pragma once
// The channel's connection state: 1 not connected, 4 connecting, 2 connected,
// 3 receiving (the first unread folder after a reset). `isReceived` says that
// state 3 was entered since the last reset, so it is shown once per reset.
// SessionManager::changeState() stores a change here and reports it to the
// delegate. For tests, the latest changes are kept (at most
// kMaxChangesForTesting) and handed to an optional observer. The fields are
// single words read without a lock; only the shared instance is created
// under one.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace parlix {

class StateManager {
 public:
  static constexpr int kStateDisconnected = 1;
  static constexpr int kStateConnected = 2;
  static constexpr int kStateReceiving = 3;
  static constexpr int kStateConnecting = 4;
  static constexpr size_t kMaxChangesForTesting = 64;

  static StateManager& sharedInstance();
  static StateManager& shareInstance() { return sharedInstance(); }
  static std::shared_ptr<StateManager> sharedInstancePtr();
  // Puts the instance back to its start (state 1, no changes, no observer);
  // whoever holds it keeps a live object.
  static void purgeSharedInstance();

  StateManager() = default;
  StateManager(const StateManager&) = delete;
  StateManager& operator=(const StateManager&) = delete;

  int state() const { return state_.load(); }
  bool isReceived() const { return isReceived_.load(); }

  // 1 resets first (isReceived off); 3 sets isReceived; then stores the value.
  void setState(int state);
  // State 1 and isReceived off, told to nobody.
  void resetState();

  // setState() that is also recorded and reported to the observer, in call
  // order, repeated values included.
  void changeState(int state);
  // The latest values passed to changeState() (at most
  // kMaxChangesForTesting, oldest first) since creation or the last clear.
  std::vector<int> changesForTesting() const;
  void clearChangesForTesting();
  // Called after each changeState() with the new value (on the caller's queue).
  void setChangeObserverForTesting(std::function<void(int)> observer);

 private:
  void restoreStart();

  std::atomic<int> state_{kStateDisconnected};
  std::atomic<bool> isReceived_{false};
  mutable std::mutex mutex_;
  std::deque<int> changes_;
  std::function<void(int)> observer_;
};

}  // namespace parlix
