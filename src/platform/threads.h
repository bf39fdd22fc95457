// Threads, locks and condition variables, one implementation per system. The Windows stub is
// built by a compiler whose standard library has no std::thread, std::mutex or
// std::condition_variable (it would need a POSIX threads layer that costs the stub tens of KiB),
// so the code that runs in the stub uses these instead. `Mutex` meets the standard's
// BasicLockable, so std::lock_guard and std::unique_lock work with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#if !defined(_WIN32)
#include <condition_variable>
#include <thread>
#endif

namespace sfx::platform {

// A clock that never goes back, for deadlines and rates, in milliseconds. The Windows
// toolchain's std::chrono::steady_clock reads the wall clock, which the user or a time
// synchronisation may set back or forward; this one counts from the system's start.
struct MonotonicClock {
  using duration = std::chrono::milliseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<MonotonicClock>;
  static constexpr bool is_steady = true;
  static time_point now();
};

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();

 private:
  friend class ConditionVariable;
#if defined(_WIN32)
  void* lock_ = nullptr;  // an SRWLOCK, which needs no destruction
#else
  std::mutex lock_;
#endif
};

class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // `lock` must hold its mutex; it is released while waiting and held again on return.
  // Wakes may be spurious: callers wait in a loop or through the predicate forms.
  void Wait(std::unique_lock<Mutex>& lock);
  // False when `timeout` passed without a wake.
  bool WaitFor(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout);

  template <typename Predicate>
  void Wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) Wait(lock);
  }
  // The predicate's value at return: false only when `timeout` passed with it still false.
  template <typename Predicate>
  bool WaitFor(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout, Predicate ready) {
    const auto deadline = MonotonicClock::now() + timeout;
    while (!ready()) {
      const std::chrono::milliseconds left = deadline - MonotonicClock::now();
      if (left.count() <= 0) return ready();
      WaitFor(lock, left);
    }
    return true;
  }

  void NotifyOne();
  void NotifyAll();

 private:
#if defined(_WIN32)
  void* condition_ = nullptr;  // a CONDITION_VARIABLE, which needs no destruction
#else
  std::condition_variable condition_;
#endif
};

// A thread of execution running `body`. As with std::thread, a `Thread` that still runs a body
// must be joined or detached before it is destroyed or assigned to (the program ends otherwise).
class Thread {
 public:
  Thread() = default;
  explicit Thread(std::function<void()> body);
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread();

  bool Joinable() const;
  void Join();
  void Detach();

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  std::thread thread_;
#endif
};

// The number of processors the system offers this process; at least 1.
unsigned ProcessorCount();

// An id of the calling thread, unique among the threads that run at the same time.
uint64_t CurrentThreadId();

void SleepFor(std::chrono::milliseconds pause);

}  // namespace sfx::platform
