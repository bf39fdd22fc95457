#include "platform/threads.h"

#include <functional>

namespace sfx::platform {

void Mutex::lock() { lock_.lock(); }
void Mutex::unlock() { lock_.unlock(); }

void ConditionVariable::Wait(std::unique_lock<Mutex>& lock) {
  std::unique_lock<std::mutex> inner(lock.mutex()->lock_, std::adopt_lock);
  condition_.wait(inner);
  inner.release();
}

bool ConditionVariable::WaitFor(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> inner(lock.mutex()->lock_, std::adopt_lock);
  const bool woken = condition_.wait_for(inner, timeout) == std::cv_status::no_timeout;
  inner.release();
  return woken;
}

void ConditionVariable::NotifyOne() { condition_.notify_one(); }
void ConditionVariable::NotifyAll() { condition_.notify_all(); }

Thread::Thread(std::function<void()> body) : thread_(std::move(body)) {}
Thread::Thread(Thread&& other) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept = default;
Thread::~Thread() = default;

bool Thread::Joinable() const { return thread_.joinable(); }
void Thread::Join() { thread_.join(); }
void Thread::Detach() { thread_.detach(); }

MonotonicClock::time_point MonotonicClock::now() {
  return time_point(
      std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

unsigned ProcessorCount() {
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

uint64_t CurrentThreadId() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }

void SleepFor(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

}  // namespace sfx::platform
