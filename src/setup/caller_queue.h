// The synchronous call into a caller's thread, for callers without a message loop of their own
// (the unattended installer, tests): the caller's thread serves the queue while it waits.
#pragma once

#include "common/function_ref.h"
#include "platform/threads.h"

namespace sfx {

class CallerQueue {
 public:
  // From any other thread: runs `work` in the thread that is in Serve, and returns when it has
  // run.
  void Synchronize(FunctionRef<void()> work);

  // In the caller's thread: runs queued work until `finished()` is true, calling `idle` at
  // least every `idle_ms` milliseconds meanwhile (to notice an interrupt, say).
  void Serve(FunctionRef<bool()> finished, FunctionRef<void()> idle, int idle_ms = 50);

 private:
  platform::Mutex mutex_;
  platform::ConditionVariable changed_;
  const FunctionRef<void()>* pending_ = nullptr;  // the one call waiting; callers queue up
  bool done_ = false;
};

}  // namespace sfx
