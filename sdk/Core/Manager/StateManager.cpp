/*
 * Holds the channel's state and received flag in two atomics, and guards the change log and the
 * observer with a mutex. changeState() goes through setState(), then records the value and tells
 * the observer, while setState() and resetState() used alone leave both untouched. A purge works
 * on the existing object, so references taken earlier keep seeing the same instance.
 */
#include "sdk/Core/Manager/StateManager.h"

#include "platform/base/SharedInstance.h"
namespace parlix {

namespace state_manager {

base::SharedInstance<StateManager>& slot() {
  static auto& instance = base::SharedInstance<StateManager>::forProcess();
  return instance;
}

}  // namespace state_manager

std::shared_ptr<StateManager> StateManager::sharedInstancePtr() { return state_manager::slot().get(); }

StateManager& StateManager::sharedInstance() { return *sharedInstancePtr(); }

// The instance is put back to its start, never dropped: the socket and
// callback queues may be inside it, through a reference, while a sign-out
// purges it.
void StateManager::purgeSharedInstance() {
  if (auto current = state_manager::slot().peek()) current->restoreStart();
}

void StateManager::restoreStart() {
  resetState();
  // The mutex covers only the log and the observer; the state and flag reset above are atomics and
  // need no lock.
  std::lock_guard lock(mutex_);
  changes_.clear();
  observer_ = nullptr;
}

void StateManager::setState(int state) {
  if (state == kStateDisconnected) resetState();
  if (state == kStateReceiving) isReceived_ = true;
  state_ = state;
}

void StateManager::resetState() {
  state_ = kStateDisconnected;
  isReceived_ = false;
}

void StateManager::changeState(int state) {
  setState(state);
  std::function<void(int)> observer;
  {
    std::lock_guard lock(mutex_);
    changes_.push_back(state);
    // Each call adds one entry, so removing one is enough: the 65th change drops the first and 64
    // remain.
    if (changes_.size() > kMaxChangesForTesting) changes_.pop_front();
    observer = observer_;
  }
  // Called on a copy with the mutex released, because an observer that reads or clears the log
  // would otherwise lock the same non-recursive mutex twice.
  if (observer) observer(state);
}

std::vector<int> StateManager::changesForTesting() const {
  std::lock_guard lock(mutex_);
  return std::vector<int>(changes_.begin(), changes_.end());
}

void StateManager::clearChangesForTesting() {
  std::lock_guard lock(mutex_);
  changes_.clear();
}

void StateManager::setChangeObserverForTesting(std::function<void(int)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

}  // namespace parlix
