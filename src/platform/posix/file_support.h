// Helpers shared by the POSIX file implementations.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/extract_files.h"
#include "platform/file.h"

namespace sfx::platform {

// An open file descriptor, owned: closed once, when the object goes or by Close. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any) and holds `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and says how that went, as close does (0, or -1 with errno set): some file
  // systems report write-back errors only there. 0 when nothing is held.
  int Close() {
    const int fd = Release();
    return fd < 0 ? 0 : ::close(fd);
  }

 private:
  int fd_ = -1;
};

// Every system failure of the POSIX platform code becomes a Status through here, as
// FromWin32 does on Windows: "path: what: the system's text for `error`".
Status FromErrno(const std::string& path, const char* what, int error);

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

// Reads up to `size` bytes at `offset` of `fd`, fewer only at the end of the file. Failures
// read "name: what: reason".
Result<size_t> ReadAtFd(int fd, int64_t offset, void* buffer, size_t size, const std::string& name,
                        const char* what);

// `time` in the form of futimens and utimensat.
timespec ToTimespec(FileTime time);

}  // namespace sfx::platform
