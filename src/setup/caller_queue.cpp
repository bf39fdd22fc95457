/*
 * Hands one call at a time from worker threads to the thread in Serve. All waiters share one
 * condition, hence NotifyAll throughout.
 */
#include "setup/caller_queue.h"

#include <chrono>

namespace sfx {

void CallerQueue::Synchronize(FunctionRef<void()> work) {
  std::unique_lock<platform::Mutex> lock(mutex_);
  changed_.Wait(lock, [this] { return pending_ == nullptr; });
  // Points into the caller's frame, which stays valid because Synchronize returns only after done_
  // is set.
  pending_ = &work;
  done_ = false;
  changed_.NotifyAll();
  changed_.Wait(lock, [this, &work] { return pending_ != &work || done_; });
  pending_ = nullptr;
  done_ = false;
  changed_.NotifyAll();
}

void CallerQueue::Serve(FunctionRef<bool()> finished, FunctionRef<void()> idle, int idle_ms) {
  std::unique_lock<platform::Mutex> lock(mutex_);
  while (!finished()) {
    if (pending_ != nullptr && !done_) {
      const FunctionRef<void()>* work = pending_;
      // Unlocked, so other callers can reach their wait while the work runs.
      lock.unlock();
      (*work)();
      lock.lock();
      done_ = true;
      changed_.NotifyAll();
      continue;
    }
    lock.unlock();
    idle();
    lock.lock();
    if (finished()) break;
    changed_.WaitFor(lock, std::chrono::milliseconds(idle_ms),
                     [this] { return pending_ != nullptr && !done_; });
  }
}

}  // namespace sfx
