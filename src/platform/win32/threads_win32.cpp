/*
 * Implements the locks, condition variables, threads and clock on plain Win32 calls. Mutex and
 * condition keep their Windows object inside a pointer-sized member, which the two cast helpers
 * reinterpret in place. A thread's body travels to RunBody on the heap, and its handle must be
 * given up by Join or Detach before the Thread is destroyed or assigned to, or the program aborts.
 */
#include "platform/threads.h"

#include <windows.h>

#include <cstdlib>
#include <memory>

namespace sfx::platform {

static_assert(sizeof(void*) == sizeof(SRWLOCK) && sizeof(void*) == sizeof(CONDITION_VARIABLE),
              "the lock and the condition live in one pointer each, zero meaning initialised");

namespace {

PSRWLOCK Srw(void*& storage) { return reinterpret_cast<PSRWLOCK>(&storage); }
PCONDITION_VARIABLE Condition(void*& storage) {
  return reinterpret_cast<PCONDITION_VARIABLE>(&storage);
}

DWORD WINAPI RunBody(void* parameter) {
  // Takes over the body released by the constructor, so it is freed when the thread ends.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
  (*body)();
  return 0;
}

}  // namespace

void Mutex::lock() { AcquireSRWLockExclusive(Srw(lock_)); }
void Mutex::unlock() { ReleaseSRWLockExclusive(Srw(lock_)); }

void ConditionVariable::Wait(std::unique_lock<Mutex>& lock) {
  // Releases the lock while sleeping and holds it again on return; wake-ups may be spurious, so
  // the caller must test its condition again.
  SleepConditionVariableSRW(Condition(condition_), Srw(lock.mutex()->lock_), INFINITE, 0);
}

bool ConditionVariable::WaitFor(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout) {
  const auto count = timeout.count();
  // Stops one short of INFINITE, so a huge timeout still ends: -5 becomes 0, 5000000000 becomes
  // 4294967294.
  const DWORD wait = count <= 0 ? 0 : count >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(count);
  return SleepConditionVariableSRW(Condition(condition_), Srw(lock.mutex()->lock_), wait, 0) !=
         FALSE;
}

void ConditionVariable::NotifyOne() { WakeConditionVariable(Condition(condition_)); }
void ConditionVariable::NotifyAll() { WakeAllConditionVariable(Condition(condition_)); }

Thread::Thread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  handle_ = CreateThread(nullptr, 0, RunBody, owned.get(), 0, nullptr);
  // Without a thread the program cannot do what it was asked; std::thread would throw here.
  if (handle_ == nullptr) std::abort();
  static_cast<void>(owned.release());  // the thread owns the body now
}

// The source is emptied so that its destructor does not abort and the handle has one owner.
Thread::Thread(Thread&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

Thread& Thread::operator=(Thread&& other) noexcept {
  if (handle_ != nullptr) std::abort();
  handle_ = other.handle_;
  other.handle_ = nullptr;
  return *this;
}

Thread::~Thread() {
  if (handle_ != nullptr) std::abort();
}

bool Thread::Joinable() const { return handle_ != nullptr; }

void Thread::Join() {
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  handle_ = nullptr;
}

void Thread::Detach() {
  // Closing the handle does not stop the thread.
  CloseHandle(handle_);
  handle_ = nullptr;
}

MonotonicClock::time_point MonotonicClock::now() { return time_point(duration(GetTickCount64())); }

unsigned ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

uint64_t CurrentThreadId() { return GetCurrentThreadId(); }

void SleepFor(std::chrono::milliseconds pause) {
  Sleep(pause.count() <= 0 ? 0 : static_cast<DWORD>(pause.count()));
}

}  // namespace sfx::platform
