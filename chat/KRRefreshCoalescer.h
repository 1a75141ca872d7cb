#pragma once
// How the conversation lists fold bursts of changes into few rebuilds: the
// first request refreshes at once; the ones after it wait for one more
// request made `delay` seconds later by the owner (`again`), with the count
// started over.
#include <functional>
#include <memory>

#include "platform/base/Dispatch.h"

namespace parlix {

class KRRefreshCoalescer {
 public:
  explicit KRRefreshCoalescer(double delay) : delay_(delay) {}
  ~KRRefreshCoalescer() {
    if (timer_) timer_->invalidate();
  }
  KRRefreshCoalescer(const KRRefreshCoalescer&) = delete;
  KRRefreshCoalescer& operator=(const KRRefreshCoalescer&) = delete;

  // True when the caller refreshes now. Otherwise `again` (which should call
  // startOver() and request again, holding its owner weakly) runs after the
  // delay, unless a later run is already pending.
  bool request(std::function<void()> again) {
    if (requests_++ < 1) return true;
    if (!timer_) timer_ = base::Timer::scheduled(delay_, false, [again = std::move(again)](base::Timer&) { again(); });
    return false;
  }
  void startOver() {
    requests_ = 0;
    timer_.reset();
  }
  int requests() const { return requests_; }

 private:
  double delay_;
  int requests_ = 0;
  std::shared_ptr<base::Timer> timer_;
};

}  // namespace parlix
