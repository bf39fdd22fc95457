// A process other than the test program that runs while the tests do, one implementation per
// system (tests/platform/posix/running_process_posix.cpp, .../win32/running_process_win32.cpp).
#pragma once

#include <cstdint>

namespace sfx::fixtures {

// POSIX: the parent process. Windows: the parent when it still runs, else another process of
// the system's list that runs. 0 when there is none.
uint32_t AnotherRunningProcessId();

}  // namespace sfx::fixtures
