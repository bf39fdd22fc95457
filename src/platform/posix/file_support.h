// Helpers shared by the POSIX file implementations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "common/result.h"
#include "platform/extract_files.h"

namespace sfx::platform {

// Every system failure of the POSIX platform code becomes a Status through here, as
// FromWin32 does on Windows: "path: what: the system's text for `error`".
Status FromErrno(const std::string& path, const char* what, int error);

// Reads up to `size` bytes at `offset` of `fd`, fewer only at the end of the file. Failures
// read "name: what: reason".
Result<size_t> ReadAtFd(int fd, int64_t offset, void* buffer, size_t size, const std::string& name,
                        const char* what);

// `time` in the form of futimens and utimensat.
timespec ToTimespec(FileTime time);

}  // namespace sfx::platform
