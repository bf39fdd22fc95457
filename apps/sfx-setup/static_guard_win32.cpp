// The guards of function-local statics (the C++ ABI's __cxa_guard_*). libstdc++'s own serialise
// every first initialisation through one recursive mutex of its threads layer and bring its
// once-calls and error classes into the stub (about 2 KiB). These keep the state in the guard
// itself: the first byte, which the compiler's inline check reads, is set only when the object
// is complete; the second marks an initialisation under way. A thread that finds one under way
// waits for it to end (a first initialisation is rare and short), and initialisations of
// different statics never wait for each other, so one may start another.
#include <windows.h>

#include <cstdint>

namespace {

char* DoneFlag(int64_t* guard) { return reinterpret_cast<char*>(guard); }
char* BusyFlag(int64_t* guard) { return reinterpret_cast<char*>(guard) + 1; }

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier): the C++ ABI's names, replacing libstdc++'s.
extern "C" int __cxa_guard_acquire(int64_t* guard) {
  for (;;) {
    if (__atomic_load_n(DoneFlag(guard), __ATOMIC_ACQUIRE) != 0) return 0;
    char idle = 0;
    if (__atomic_compare_exchange_n(BusyFlag(guard), &idle, 1, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED)) {
      // Another thread may have completed between the two reads.
      if (__atomic_load_n(DoneFlag(guard), __ATOMIC_ACQUIRE) == 0) return 1;
      __atomic_store_n(BusyFlag(guard), 0, __ATOMIC_RELEASE);
      return 0;
    }
    Sleep(1);
  }
}

extern "C" void __cxa_guard_release(int64_t* guard) {
  __atomic_store_n(DoneFlag(guard), 1, __ATOMIC_RELEASE);
  __atomic_store_n(BusyFlag(guard), 0, __ATOMIC_RELEASE);
}

// The initialiser threw: the next use tries again.
extern "C" void __cxa_guard_abort(int64_t* guard) {
  __atomic_store_n(BusyFlag(guard), 0, __ATOMIC_RELEASE);
}
// NOLINTEND(bugprone-reserved-identifier)
