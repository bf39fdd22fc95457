// The stub's entry point, in place of the mingw run-time's start-up code. That code prepares
// what the stub never uses (argv and the environment for main, the x87 precision, run-time
// pseudo-relocations for data imported from DLLs, an unhandled-exception filter that turns
// faults into signals, error reports through stdio) and costs about 7 KiB of every package.
// The C run-time itself (msvcrt.dll) initialises when it is loaded; what is left to do is to
// prepare the exceptions' per-thread record, run the static constructors, call wWinMain and leave
// through exit(), which runs the static destructors and what was registered with atexit.
#include <windows.h>

#include <cstdlib>

extern "C" {
// libgcc: runs the static constructors once and registers their destructors with atexit.
void __main();  // NOLINT(bugprone-reserved-identifier): the run-time's own name
// msvcrt: how the run-time reports a fatal error (a message box for a windowed program).
void __set_app_type(int type);  // NOLINT(bugprone-reserved-identifier)

// The start-up code defined atexit for the program; msvcrt keeps the program's list, which
// exit() runs. Static objects' destructors are registered here.
int atexit(void (*function)()) {
  return _onexit(reinterpret_cast<_onexit_t>(function)) != nullptr ? 0 : -1;
}
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show);
void PrepareExceptionGlobals();  // exception_memory_win32.cpp

namespace {
constexpr int kWindowedApp = 2;  // msvcrt's _GUI_APP
}  // namespace

// Named as the linker's entry point (apps/sfx-setup/CMakeLists.txt). wWinMain reads the
// command line itself (GetCommandLineW) and shows its windows as the start-up information says.
extern "C" [[noreturn]] void SfxStubStart() {
  __set_app_type(kWindowedApp);
  PrepareExceptionGlobals();
  __main();
  std::exit(wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT));
}
