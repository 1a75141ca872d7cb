#pragma once
// Files uploaded that no record names after a while (a picture picked and
// never sent, pictures of a feed never published, a whisper medium never
// sent) are removed. Each sweep looks at the files older than the grace
// period that no sweep looked at, in the order they were kept, for a bounded
// time: whether anything names a file is a costly question to ask of the
// store, and it holds the store meanwhile.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/Dispatch.h"

namespace parlix::service {

class ServiceStore;

class UploadSweep {
 public:
  static constexpr double kInterval = 60;
  static constexpr size_t kBatch = 100;
  static constexpr double kBudgetSeconds = 0.2;

  // Looks at up to `batch` files kept `graceSeconds` ago or earlier that no
  // sweep looked at yet, for about `budgetSeconds` at most (one file at
  // least), and removes those nothing names. How many it removed.
  static size_t sweepOnce(ServiceStore& store, int64_t graceSeconds, size_t batch = kBatch,
                          double budgetSeconds = kBudgetSeconds);

  // Sweeps every kInterval on its own queue while it lives; nothing for a
  // grace of 0 or less.
  static std::unique_ptr<UploadSweep> start(std::shared_ptr<ServiceStore> store, int64_t graceSeconds);
  ~UploadSweep();
  UploadSweep(const UploadSweep&) = delete;
  UploadSweep& operator=(const UploadSweep&) = delete;

 private:
  UploadSweep() = default;
  std::shared_ptr<base::Timer> timer_;
};

}  // namespace parlix::service
