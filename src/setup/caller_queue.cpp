#include "setup/caller_queue.h"

#include <chrono>

namespace sfx {

void TCallerQueue::Synchronize(const std::function<void()>& work) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return pending_ == nullptr; });
  pending_ = &work;
  done_ = false;
  changed_.notify_all();
  changed_.wait(lock, [this, &work] { return pending_ != &work || done_; });
  pending_ = nullptr;
  done_ = false;
  changed_.notify_all();
}

void TCallerQueue::Serve(const std::function<bool()>& finished, const std::function<void()>& idle,
                         int idle_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished()) {
    if (pending_ != nullptr && !done_) {
      const std::function<void()>* work = pending_;
      lock.unlock();
      (*work)();
      lock.lock();
      done_ = true;
      changed_.notify_all();
      continue;
    }
    lock.unlock();
    idle();
    lock.lock();
    if (finished()) break;
    changed_.wait_for(lock, std::chrono::milliseconds(idle_ms),
                      [this] { return pending_ != nullptr && !done_; });
  }
}

}  // namespace sfx
