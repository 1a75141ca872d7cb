#pragma once
// Hands work from a worker thread to the main thread and waits until it has
// run, in the order handed. A main thread that itself waits for that worker
// (a stop waiting for the capture thread) drains the waiting work instead of
// blocking, so the two never wait on each other.
//
// Any thread; drain() on the main thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace parlix {

class MainThreadHandOff {
 public:
  static MainThreadHandOff& shared();

  // Runs `work` on the main thread and returns when it has run; inline on
  // the main thread (and under mock time, where every queue runs there).
  void run(const std::function<void()>& work);
  // Runs the work handed so far, on the main thread.
  void drain();

 private:
  struct Item {
    const std::function<void()>* work;
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Item*> waiting_;
};

}  // namespace parlix
