// POSIX stub entry point: the same core as the Windows stub, on the console.
#include <cstdio>

#include "package/container_file.h"
#include "platform/system.h"

int main() {
  sfx::TVXContainerFile container;
  if (!container.Open(sfx::platform::ExePath())) {
    std::fputs("Package Corrupted!\n", stderr);
    return 2;
  }
  std::fprintf(stderr, "Setup: the package holds %zu blocks; installing is not available yet.\n",
               container.Blocks().size());
  return 64;
}
