#include "sdk/Core/Manager/StateManager.h"

namespace parlix {

namespace {

std::mutex& instanceMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<StateManager>& instanceSlot() {
  static std::shared_ptr<StateManager> instance;
  return instance;
}

}  // namespace

std::shared_ptr<StateManager> StateManager::sharedInstancePtr() {
  std::lock_guard lock(instanceMutex());
  auto& slot = instanceSlot();
  if (!slot) slot = std::make_shared<StateManager>();
  return slot;
}

StateManager& StateManager::sharedInstance() { return *sharedInstancePtr(); }

void StateManager::purgeSharedInstance() {
  std::shared_ptr<StateManager> old;
  {
    std::lock_guard lock(instanceMutex());
    old.swap(instanceSlot());
  }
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
    observer = observer_;
  }
  if (observer) observer(state);
}

std::vector<int> StateManager::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

void StateManager::clearChanges() {
  std::lock_guard lock(mutex_);
  changes_.clear();
}

void StateManager::setChangeObserver(std::function<void(int)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

}  // namespace parlix
