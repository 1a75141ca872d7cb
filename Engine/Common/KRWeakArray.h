#pragma once
// An ordered list of listeners held weakly: the list never keeps a listener
// alive and never hands out one that has gone. Managers notify by walking a
// snapshot (copy()), which holds the live listeners strongly for the pass, so
// a listener may add or remove listeners, itself included, or go away during
// a notification without disturbing it; changes show from the next copy().
//
// Entries whose listener has gone stay (and count) until copy() sweeps them
// all or removeObject() takes one. Identity, not equality, decides matches.
// Not thread-safe: the managers use their lists on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace parlix {

namespace weak_array_detail {

using GoneEntryReporter = std::function<void(const std::string& report)>;

struct ReporterSlot {
  std::mutex mutex;
  GoneEntryReporter reporter;
};

inline ReporterSlot& reporterSlot() {
  static ReporterSlot slot;
  return slot;
}

}  // namespace weak_array_detail

// Installs the process-wide diagnostics hook called by copy() once for every
// gone entry it sweeps (the engine sends these reports in debug mode); an
// empty function removes it.
inline void setKRWeakArrayGoneEntryReporter(weak_array_detail::GoneEntryReporter reporter) {
  auto& slot = weak_array_detail::reporterSlot();
  std::lock_guard lock(slot.mutex);
  slot.reporter = std::move(reporter);
}

template <class T>
class KRWeakArray {
 public:
  using Pointer = std::shared_ptr<T>;

  KRWeakArray() = default;
  explicit KRWeakArray(size_t capacity) { weakRefs_.reserve(capacity); }
  // initWithObjects:count: null objects are skipped.
  KRWeakArray(std::initializer_list<Pointer> objects) {
    weakRefs_.reserve(objects.size());
    for (const Pointer& object : objects) addObject(object);
  }

  // Entries, gone ones included.
  uint32_t count() const { return static_cast<uint32_t>(weakRefs_.size()); }
  // The listener at `index`, or null when it has gone or the index is out of range.
  Pointer objectAtIndex(uint32_t index) const {
    return index < weakRefs_.size() ? weakRefs_[index].lock() : nullptr;
  }
  // Whether `object` has a live entry.
  bool containsObject(const T* object) const {
    if (!object) return false;
    for (const auto& ref : weakRefs_)
      if (ref.lock().get() == object) return true;
    return false;
  }

  // The same object may be added more than once; null is ignored.
  void addObject(const Pointer& object) {
    if (object) weakRefs_.emplace_back(object);
  }
  // An index past the end appends; null is ignored.
  void insertObject(const Pointer& object, uint32_t index) {
    if (!object) return;
    auto at = index < weakRefs_.size() ? weakRefs_.begin() + index : weakRefs_.end();
    weakRefs_.emplace(at, object);
  }
  // Null, or an index out of range, leaves the list unchanged.
  void replaceObjectAtIndex(uint32_t index, const Pointer& object) {
    if (object && index < weakRefs_.size()) weakRefs_[index] = object;
  }

  // Removes the first entry of `object`; when it has none, the first gone
  // entry instead (a listener unregistering from its destructor finds its own
  // entry already gone). At most one entry goes. A gone entry before the
  // object's own must not leave the object registered.
  void removeObject(const T* object) {
    auto firstGone = weakRefs_.end();
    for (auto it = weakRefs_.begin(); it != weakRefs_.end(); ++it) {
      Pointer target = it->lock();
      if (object && target.get() == object) {
        weakRefs_.erase(it);
        return;
      }
      if (!target && firstGone == weakRefs_.end()) firstGone = it;
    }
    if (firstGone != weakRefs_.end()) weakRefs_.erase(firstGone);
  }
  void removeObject(const Pointer& object) { removeObject(object.get()); }
  void removeLastObject() {
    if (!weakRefs_.empty()) weakRefs_.pop_back();
  }
  void removeObjectAtIndex(uint32_t index) {
    if (index < weakRefs_.size()) weakRefs_.erase(weakRefs_.begin() + index);
  }
  void removeAllObjects() { weakRefs_.clear(); }

  // The live listeners in order, held strongly; sweeps the gone entries.
  std::vector<Pointer> copy() {
    std::vector<Pointer> live;
    live.reserve(weakRefs_.size());
    size_t gone = 0;
    for (const auto& ref : weakRefs_) {
      if (Pointer target = ref.lock())
        live.push_back(std::move(target));
      else
        ++gone;
    }
    if (gone == 0) return live;
    weak_array_detail::GoneEntryReporter reporter;
    {
      auto& slot = weak_array_detail::reporterSlot();
      std::lock_guard lock(slot.mutex);
      reporter = slot.reporter;
    }
    if (reporter) {
      const std::string report = "target=nil，[obj class]=(null),_weakRefs=" + description();
      for (size_t i = 0; i < gone; ++i) reporter(report);
    }
    std::erase_if(weakRefs_, [](const std::weak_ptr<T>& ref) { return ref.expired(); });
    return live;
  }

 private:
  // "(live, nil, ...)": the state of each entry, for the diagnostics report.
  std::string description() const {
    std::string out = "(";
    for (size_t i = 0; i < weakRefs_.size(); ++i) {
      if (i) out += ", ";
      out += weakRefs_[i].expired() ? "nil" : "live";
    }
    return out + ")";
  }

  std::vector<std::weak_ptr<T>> weakRefs_;
};

}  // namespace parlix
