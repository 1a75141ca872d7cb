#pragma once
// The slot behind a class's shared instance (`shareInstance()` /
// `purgeSharedInstance()`): made on first use, replaceable, and reset without
// destroying the old instance under the lock (its destructor may reach other
// shared instances).

#include <memory>
#include <mutex>
#include <utility>

namespace parlix::base {

template <class T>
class SharedInstance {
 public:
  // The instance, made by `make()` the first time. `make` runs outside the
  // lock, so it may itself use shared instances; when two threads race, the
  // first stored wins and `*created` tells the caller whether it was its own.
  template <class Make>
  std::shared_ptr<T> get(Make&& make, bool* created = nullptr) {
    if (created) *created = false;
    if (auto current = peek()) return current;
    std::shared_ptr<T> made = make();
    std::lock_guard lock(mutex_);
    if (!instance_) {
      instance_ = std::move(made);
      if (created) *created = true;
    }
    return instance_;
  }

  std::shared_ptr<T> get() {
    return get([] { return std::make_shared<T>(); });
  }

  // The instance if one exists; never makes one.
  std::shared_ptr<T> peek() const {
    std::lock_guard lock(mutex_);
    return instance_;
  }

  // Installs `instance` and hands back the one it replaced.
  std::shared_ptr<T> set(std::shared_ptr<T> instance) {
    std::lock_guard lock(mutex_);
    std::swap(instance_, instance);
    return instance;
  }

  // Empties the slot and hands back what it held; that object is destroyed
  // when the caller drops it, outside the lock.
  std::shared_ptr<T> reset() { return set(nullptr); }

  // The slot of T's shared instance for the whole process. It is never
  // destroyed: at exit, static slots would go in reverse order of first use
  // while a destructor of one instance still reaches another (a call's media
  // manager unhooking from an audio session already gone kept the program
  // from ending). What must close at exit is closed by the program's own
  // leaving path.
  static SharedInstance& forProcess() {
    static auto* slot = new SharedInstance;
    return *slot;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> instance_;
};

}  // namespace parlix::base
