// Helpers shared by the POSIX file implementations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/extract_files.h"
#include "platform/file.h"

namespace sfx::platform {

// How an output file reaches its two names: the temporary one it was created under, and the
// final one it gets when published. Paths, or names in a folder reached anew at each use.
class OutputNames {
 public:
  virtual ~OutputNames() = default;
  // Gives the temporary file its final name: over an existing file when `replace`, else never
  // over anything that took the name. Failures name `display` (the final path).
  virtual Status Publish(const std::string& display, bool replace) = 0;
  // Removes the temporary file, best effort: the output was not published.
  virtual void RemoveTemporary() = 0;
};

// The output file written through `fd` (owned), with failures naming `display`; `durable`:
// Finish puts the data on the disk (a whole file, not an extracted one).
std::unique_ptr<OutputFile> NewOutputFile(int fd, std::string display,
                                          std::unique_ptr<OutputNames> names, bool replace,
                                          bool durable);

// Renames `from` in the folder `from_dir` to `to` in `to_dir` (AT_FDCWD: the names are paths)
// unless something has the name `to`; 0 or the errno value.
int RenameNoReplaceAt(int from_dir, const char* from, int to_dir, const char* to);

// "path: what: the system's text for `error`".
std::string FromErrno(const std::string& path, const char* what, int error);

// Reads up to `size` bytes at `offset` of `fd`, fewer only at the end of the file. Failures
// read "name: what: reason".
Result<size_t> ReadAtFd(int fd, int64_t offset, void* buffer, size_t size, const std::string& name,
                        const char* what);

// `time` in the form of futimens and utimensat.
timespec ToTimespec(FileTime time);

}  // namespace sfx::platform
