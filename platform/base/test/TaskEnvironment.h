#pragma once
// Deterministic queues and mock time for tests.
//
// While one exists, every queue (main, serial, global) posts into one scheduler
// and tasks run on the test thread only inside runUntilIdle/advance/runUntil,
// in deadline order (FIFO for equal deadlines). `sync` runs inline.

#include <cstddef>
#include <functional>
#include <memory>

namespace parlix::base::test {

class TaskEnvironment {
 public:
  // Mock wall clock starts at `wallStart` (seconds since 1970).
  static constexpr double kDefaultWallStart = 1796083200.0;  // 2026-12-01 00:00:00 UTC
  explicit TaskEnvironment(double wallStart = kDefaultWallStart);
  ~TaskEnvironment();
  TaskEnvironment(const TaskEnvironment&) = delete;
  TaskEnvironment& operator=(const TaskEnvironment&) = delete;

  // Runs every task that is due now, including tasks they post, until none is due.
  void runUntilIdle();
  // Moves mock time forward by `seconds`, running tasks in deadline order;
  // each task sees the clock at its own deadline.
  void advance(double seconds);
  // Runs due tasks and waits (in real time) for tasks posted by other threads,
  // e.g. network completions, until `done` answers true. Mock time stands still.
  bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = 10.0);
  // Like runUntil, but also advances mock time to the next deadline when idle.
  bool runUntilAdvancing(const std::function<bool()>& done, double maxMockSeconds = 3600.0,
                         double realTimeoutSeconds = 10.0);

  void setWallClock(double seconds);
  double now() const;
  double uptime() const;
  size_t pendingTaskCount() const;
  // Seconds until the earliest pending task, or -1 when there is none.
  double nextTaskDelay() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace parlix::base::test
