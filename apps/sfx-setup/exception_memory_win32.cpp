// Where the stub's C++ exceptions live: the memory of a thrown object and each thread's record
// of the exceptions in flight (the C++ ABI's __cxa_allocate_exception and __cxa_get_globals
// families). libstdc++'s own keep a 64 KiB emergency pool behind a lock for exceptions thrown
// when the heap is exhausted, and the per-thread record in compiler-emulated thread-local
// storage, which with its threads layer costs the stub about 5 KiB. These use the heap with a
// small reserve for one exception at a time (enough for the bad_alloc of an exhausted heap), and
// a fiber-local slot whose destructor frees a thread's record when the thread ends.
#include <windows.h>

#include <unwind.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace {

// The C++ ABI's exception header, which the run-time places before each thrown object; only its
// size matters here (the rest of the run-time reads it).
struct ExceptionHeader {
  std::type_info* exception_type;
  void (*exception_destructor)(void*);
  std::terminate_handler unexpected_handler;
  std::terminate_handler terminate_handler;
  ExceptionHeader* next_exception;
  int handler_count;
  int handler_switch_value;
  const unsigned char* action_record;
  const unsigned char* language_specific_data;
  _Unwind_Ptr catch_temp;
  void* adjusted_pointer;
  _Unwind_Exception unwind_header;
};
struct RefCountedExceptionHeader {
  int reference_count;
  ExceptionHeader exception;
};
// The header of an exception rethrown from an exception_ptr: the same size, its own layout.
using DependentException = ExceptionHeader;

// The per-thread record.
struct ExceptionGlobals {
  void* caught_exceptions;
  unsigned int uncaught_exceptions;
};

// One thrown object of up to this size can live here when the heap has no room.
constexpr size_t kReserveSize = 1024;
alignas(16) unsigned char reserve[kReserveSize];
std::atomic<bool> reserve_taken{false};

DWORD globals_slot = FLS_OUT_OF_INDEXES;

void* AllocateZeroed(size_t size) {
  if (void* memory = std::calloc(1, size)) return memory;
  if (size <= kReserveSize && !reserve_taken.exchange(true, std::memory_order_acquire)) {
    std::memset(reserve, 0, size);
    return reserve;
  }
  std::terminate();
}

void Free(void* memory) {
  if (memory == reserve) {
    reserve_taken.store(false, std::memory_order_release);
  } else {
    std::free(memory);
  }
}

void WINAPI FreeThreadGlobals(void* globals) { std::free(globals); }

}  // namespace

// Called once by the entry point, before any code that may throw.
void PrepareExceptionGlobals() { globals_slot = FlsAlloc(FreeThreadGlobals); }

// NOLINTBEGIN(bugprone-reserved-identifier): the C++ ABI's names, replacing libstdc++'s.
extern "C" void* __cxa_allocate_exception(size_t thrown_size) noexcept {
  auto* header =
      static_cast<unsigned char*>(AllocateZeroed(sizeof(RefCountedExceptionHeader) + thrown_size));
  return header + sizeof(RefCountedExceptionHeader);
}

extern "C" void __cxa_free_exception(void* thrown_object) noexcept {
  Free(static_cast<unsigned char*>(thrown_object) - sizeof(RefCountedExceptionHeader));
}

extern "C" DependentException* __cxa_allocate_dependent_exception() noexcept {
  return static_cast<DependentException*>(AllocateZeroed(sizeof(DependentException)));
}

extern "C" void __cxa_free_dependent_exception(DependentException* exception) noexcept {
  Free(exception);
}

extern "C" ExceptionGlobals* __cxa_get_globals_fast() noexcept {
  auto* globals = static_cast<ExceptionGlobals*>(FlsGetValue(globals_slot));
  if (globals == nullptr) {
    globals = static_cast<ExceptionGlobals*>(std::calloc(1, sizeof(ExceptionGlobals)));
    if (globals == nullptr || !FlsSetValue(globals_slot, globals)) std::terminate();
  }
  return globals;
}

extern "C" ExceptionGlobals* __cxa_get_globals() noexcept { return __cxa_get_globals_fast(); }
// NOLINTEND(bugprone-reserved-identifier)
