/*
 * Gives the tests the parent's process id as that of another running process.
 */
#include <unistd.h>

#include "support/running_process.h"

namespace sfx::fixtures {

uint32_t AnotherRunningProcessId() { return static_cast<uint32_t>(::getppid()); }

}  // namespace sfx::fixtures
