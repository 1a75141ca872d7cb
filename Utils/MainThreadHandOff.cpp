#include "Utils/MainThreadHandOff.h"

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"

namespace parlix {

MainThreadHandOff& MainThreadHandOff::shared() {
  static MainThreadHandOff handOff;
  return handOff;
}

void MainThreadHandOff::run(const std::function<void()>& work) {
  if (base::isMainThread()) {
    drain();  // work handed earlier goes first
    work();
    return;
  }
  if (base::isMainThreadId()) {
    // Mock time runs every queue on this thread: the main queue's sync runs
    // the work inline, as a main-queue task.
    base::mainQueue().sync(work);
    return;
  }
  Item item{&work};
  std::unique_lock lock(mutex_);
  waiting_.push_back(&item);
  lock.unlock();
  base::mainQueue().async([this] { drain(); });
  lock.lock();
  done_.wait(lock, [&] { return item.done; });
}

void MainThreadHandOff::drain() {
  std::unique_lock lock(mutex_);
  while (!waiting_.empty()) {
    Item* item = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    try {
      (*item->work)();
    } catch (const std::exception& e) {
      PLX_LOG_ERROR("hand-over to the main thread threw: {}", e.what());
    }
    lock.lock();
    item->done = true;
    done_.notify_all();
  }
}

}  // namespace parlix
