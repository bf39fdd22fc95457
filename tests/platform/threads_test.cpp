/*
 * Checks the clock and the condition variable against real time. Lower bounds are looser than the
 * waits, 40 ms for 60 ms, so that a coarse clock does not fail them.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace sfx::platform {
namespace {

using std::chrono::milliseconds;

TEST(MonotonicClockTest, MovesWithTimeAndNeverBack) {
  const MonotonicClock::time_point start = MonotonicClock::now();
  MonotonicClock::time_point last = start;
  for (int i = 0; i < 1000; ++i) {
    const MonotonicClock::time_point now = MonotonicClock::now();
    EXPECT_GE(now, last);
    last = now;
  }
  SleepFor(milliseconds(60));
  // The Windows tick is about 16 ms.
  EXPECT_GE(MonotonicClock::now() - start, milliseconds(40));
}

TEST(ConditionVariableTest, WaitForWithAPredicate) {
  Mutex mutex;
  ConditionVariable condition;
  bool ready = false;

  std::unique_lock<Mutex> lock(mutex);
  const MonotonicClock::time_point start = MonotonicClock::now();
  EXPECT_FALSE(condition.WaitFor(lock, milliseconds(60), [&] { return ready; }));
  EXPECT_GE(MonotonicClock::now() - start, milliseconds(40));

  // The lock is still held here, so the thread cannot set ready until WaitFor releases the mutex.
  Thread notifier([&] {
    const std::lock_guard<Mutex> guard(mutex);
    ready = true;
    condition.NotifyAll();
  });
  EXPECT_TRUE(condition.WaitFor(lock, milliseconds(60'000), [&] { return ready; }));
  // Had the wait timed out, the notifier might still need the mutex, and joining it with the lock
  // held would deadlock.
  lock.unlock();
  notifier.Join();
}

}  // namespace
}  // namespace sfx::platform
