// Checks of the stub's own run-time pieces: its entry point, where thrown exceptions and each
// thread's record of them live, and the guards of function-local statics. Each failed check
// prints a line with FAILED; "all checks passed" ends a good run, and a static object's
// destructor then prints its line at exit.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

namespace {

int failures = 0;

void Print(std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

void Check(bool condition, std::string_view what) {
  if (condition) return;
  ++failures;
  Print("FAILED: ");
  Print(what);
  Print("\n");
}

struct Problem {
  int code;
};
struct LargeProblem {
  unsigned char bytes[8192];
};

// Records how many exceptions were in flight on this thread when it is destroyed.
struct InFlightProbe {
  int* seen;
  ~InFlightProbe() { *seen = std::uncaught_exceptions(); }
};

void ThrowProblem(int code, int* in_flight) {
  InFlightProbe probe{in_flight};
  throw Problem{code};
}

void ThrowAndCatch() {
  int in_flight = -1;
  try {
    ThrowProblem(41, &in_flight);
    Check(false, "a throw returned");
  } catch (const Problem& problem) {
    Check(problem.code == 41, "the caught object has the thrown value");
    Check(in_flight == 1, "one exception in flight while unwinding");
  }
  Check(std::uncaught_exceptions() == 0, "no exception in flight after the catch");
}

void NestedAndRethrown() {
  std::exception_ptr saved;
  try {
    try {
      throw Problem{1};
    } catch (const Problem&) {
      try {
        throw Problem{2};
      } catch (const Problem& inner) {
        Check(inner.code == 2, "an exception thrown inside a handler");
      }
      saved = std::current_exception();
      throw;
    }
  } catch (const Problem& outer) {
    Check(outer.code == 1, "a rethrown exception keeps its value");
  }
  try {
    std::rethrow_exception(saved);
  } catch (const Problem& again) {
    Check(again.code == 1, "an exception rethrown from an exception_ptr");
  }
}

void LargeObject() {
  try {
    LargeProblem problem;
    std::memset(problem.bytes, 0x5a, sizeof problem.bytes);
    throw problem;
  } catch (const LargeProblem& problem) {
    bool intact = true;
    for (unsigned char byte : problem.bytes) intact = intact && byte == 0x5a;
    Check(intact, "a thrown object of 8 KiB arrives whole");
  }
}

void OutOfMemory() {
  volatile size_t huge = SIZE_MAX / 4;
  bool caught = false;
  try {
    // Kept in a volatile so that the compiler cannot drop the unused allocation.
    char* volatile memory = new char[huge];
    delete[] memory;
  } catch (const std::bad_alloc&) {
    caught = true;
  }
  Check(caught, "an impossible allocation throws bad_alloc");
}

// Threads throwing at once: each thread's record counts only its own exceptions.
constexpr int kThreads = 4;
constexpr int kThrowsPerThread = 2000;

DWORD WINAPI ThrowMany(void* parameter) {
  const int thread = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
  int wrong = 0;
  for (int i = 0; i < kThrowsPerThread; ++i) {
    int in_flight = -1;
    try {
      ThrowProblem(thread * kThrowsPerThread + i, &in_flight);
    } catch (const Problem& problem) {
      if (problem.code != thread * kThrowsPerThread + i || in_flight != 1) ++wrong;
    }
    if (std::uncaught_exceptions() != 0) ++wrong;
  }
  return static_cast<DWORD>(wrong);
}

// Starts `body` on kThreads threads at once (each made suspended, then all resumed); the sum of
// their exit codes.
DWORD RunThreads(LPTHREAD_START_ROUTINE body) {
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    threads[i] = CreateThread(nullptr, 0, body, reinterpret_cast<void*>(intptr_t{i}),
                              CREATE_SUSPENDED, nullptr);
  }
  for (HANDLE thread : threads) ResumeThread(thread);
  WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
  DWORD total = 0;
  for (HANDLE thread : threads) {
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    total += code;
    CloseHandle(thread);
  }
  return total;
}

// A slow first initialisation that several threads reach together.
std::atomic<int> slow_initialisations{0};

int SlowValue() {
  static const int value = [] {
    ++slow_initialisations;
    Sleep(100);
    return 1234;
  }();
  return value;
}

DWORD WINAPI ReadSlowValue(void*) { return SlowValue() == 1234 ? 0 : 1; }

// An initialiser that fails once, and one that starts another static's initialisation.
int failing_attempts = 0;

int FlakyValue() {
  static const int value = [] {
    if (++failing_attempts == 1) throw Problem{7};
    return 99;
  }();
  return value;
}

int InnerValue() {
  static const int value = 5;
  static const int doubled = [] { return value * 2; }();
  return doubled;
}

int OuterValue() {
  static const int value = InnerValue() + 1;
  return value;
}

void StaticGuards() {
  Check(RunThreads(ReadSlowValue) == 0, "every thread sees the static's value");
  Check(slow_initialisations == 1, "threads arriving together initialise a static once");

  bool first_failed = false;
  try {
    FlakyValue();
  } catch (const Problem&) {
    first_failed = true;
  }
  Check(first_failed, "the initialiser's exception reaches the caller");
  Check(FlakyValue() == 99 && failing_attempts == 2,
        "a static whose initialiser threw is initialised at the next use");
  Check(OuterValue() == 11, "an initialiser may initialise another static");
}

struct AtExit {
  ~AtExit() { Print("static destructors ran\n"); }
};
AtExit at_exit;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // "--exit-status N": return N at once.
  const std::wstring_view command_line = GetCommandLineW();
  const size_t option = command_line.find(L"--exit-status ");
  if (option != std::wstring_view::npos) return _wtoi(command_line.data() + option + 14);

  ThrowAndCatch();
  NestedAndRethrown();
  LargeObject();
  OutOfMemory();
  Check(RunThreads(ThrowMany) == 0, "threads throwing at once each catch their own exceptions");
  StaticGuards();
  if (failures == 0) Print("all checks passed\n");
  return failures;
}
