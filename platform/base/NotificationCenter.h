#pragma once
// In-process notifications by name, delivered synchronously on the poster's thread.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix::base {

struct Notification {
  std::string name;
  // Identity of the poster; observers may filter on it. Never dereferenced here.
  const void* sender = nullptr;
  // Optional payload (for example a shared_ptr to a record).
  std::any object;
  nlohmann::json userInfo;
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // `observer` is an identity for removal (usually `this`); `sender` null
  // means any sender. Returns a token usable with removeObserver(token).
  uint64_t addObserver(const void* observer, std::string name, const void* sender, Handler handler);
  // Observer-less form: remove with the returned token.
  uint64_t addObserver(std::string name, const void* sender, Handler handler) {
    return addObserver(nullptr, std::move(name), sender, std::move(handler));
  }

  void removeObserver(uint64_t token);
  // Every registration of `observer`.
  void removeObserver(const void* observer);
  // Registrations of `observer` for `name` (and `sender`, when given).
  void removeObserver(const void* observer, std::string_view name, const void* sender = nullptr);

  // Calls every matching handler in registration order before returning.
  // Handlers removed during the post are not called afterwards.
  void post(std::string_view name, const void* sender = nullptr, nlohmann::json userInfo = nullptr,
            std::any object = {});
  void post(const Notification& notification);

  size_t observerCount() const;

 private:
  struct Entry {
    uint64_t token;
    const void* observer;
    std::string name;
    const void* sender;
    std::shared_ptr<Handler> handler;
    std::shared_ptr<bool> alive;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t nextToken_ = 1;
};

// Removes the registration when destroyed.
class ScopedObservation {
 public:
  ScopedObservation() = default;
  ScopedObservation(NotificationCenter& center, uint64_t token) : center_(&center), token_(token) {}
  ScopedObservation(ScopedObservation&& o) noexcept : center_(o.center_), token_(o.token_) { o.center_ = nullptr; }
  ScopedObservation& operator=(ScopedObservation&& o) noexcept {
    if (this != &o) {
      reset();
      center_ = o.center_;
      token_ = o.token_;
      o.center_ = nullptr;
    }
    return *this;
  }
  ~ScopedObservation() { reset(); }
  void reset() {
    if (center_) center_->removeObserver(token_);
    center_ = nullptr;
  }

 private:
  NotificationCenter* center_ = nullptr;
  uint64_t token_ = 0;
};

}  // namespace parlix::base
