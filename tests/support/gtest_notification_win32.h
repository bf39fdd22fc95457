// GoogleTest's Notification is built on std::mutex and std::condition_variable, which the
// win32 thread-model compiler of the Windows build does not have. This header is included
// ahead of every test source of that build (and of GoogleTest's own) and gives GoogleTest the
// class in a form that needs neither. GoogleTest uses it only to hold a new thread until its
// creator is ready, so waiting by short sleeps is enough.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_ = true; }
  void WaitForNotification() {
    while (!notified_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
